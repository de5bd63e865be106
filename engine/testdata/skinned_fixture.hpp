/*
 * Builds a complete glTF document in memory, so tests need no model file. skinned_document
 * computes the vertex, skin and animation arrays and hands each to Buffer::add, which packs the
 * bytes and returns the accessor index that the JSON then refers to. Buffer::into writes the
 * packed data into the document as a base64 URI, so it has to run after the last add. bytes()
 * turns the finished document into the text a loader would read.
 */
#pragma once
// A tiny skinned model written as glTF text with its data inline, for the scene and
// renderer tests. Nodes: "Body" (the skinned column, at the scene root), "Root" (joint 0 at
// the origin), its child "Upper" (joint 1, one metre up) and under that "Tip" (a small cube
// with the material "Eyes", one metre further up). The column is 2 m tall and 0.4 m wide,
// blue at the bottom and yellow at the top (vertex colours), material "Skin"; its bottom
// ring follows Root, its middle ring both joints, its top ring Upper; "Skin" is double-sided.
// Clips: "bend" turns Upper from rest to 90 degrees about +Z over 1 s (linear);
// "twist" holds Upper at -90 degrees about +Z; "lift" steps Root up 1 m at 0.5 s.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fixture {

// Three bytes become four digits of 6 bits each, and a remainder of one or two bytes is padded
// with "=": {77, 97, 110} gives "TWFu", {77, 97} gives "TWE=" and {77} gives "TQ==". The test i +
// 2 < size avoids the wrap-around that size - 2 would have on short input.
inline std::string base64(const std::vector<std::uint8_t>& in) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
  }
  if (i + 1 == in.size()) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Builds one buffer of typed sections and the accessors over them.
class Buffer {
 public:
  // count is the number of elements, not of scalars: 36 floats of type "VEC3" are 12. It is not
  // checked against values, and component_type must match T. Each call appends one view and one
  // accessor, so both share the returned index.
  template <class T>
  int add(const std::vector<T>& values, int component_type, const char* type, std::size_t count, bool minmax = false) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    // Taken after the padding, so a section starts on a multiple of four, as glTF alignment needs
    // for 4-byte components.
    const std::size_t offset = bytes_.size();
    const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
    bytes_.insert(bytes_.end(), p, p + values.size() * sizeof(T));
    views_.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * sizeof(T)}});
    nlohmann::json a = {
        {"bufferView", views_.size() - 1}, {"componentType", component_type}, {"count", count}, {"type", type}};
    // glTF requires these bounds for POSITION. The code fits float VEC3 data only: it reads each
    // value as a float, and i % 3 picks the axis.
    if (minmax) {
      std::array<float, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
      for (std::size_t i = 0; i < values.size(); ++i) {
        float v;
        std::memcpy(&v, &values[i], sizeof v);
        lo[i % 3] = std::min(lo[i % 3], v);
        hi[i % 3] = std::max(hi[i % 3], v);
      }
      a["min"] = lo;
      a["max"] = hi;
    }
    accessors_.push_back(a);
    return static_cast<int>(accessors_.size() - 1);
  }
  void into(nlohmann::json& doc) const {
    doc["buffers"] = {
        {{"byteLength", bytes_.size()}, {"uri", "data:application/octet-stream;base64," + base64(bytes_)}}};
    doc["bufferViews"] = views_;
    doc["accessors"] = accessors_;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  nlohmann::json views_ = nlohmann::json::array(), accessors_ = nlohmann::json::array();
};

// glTF component type codes for the element types passed to Buffer::add.
constexpr int FLOAT = 5126, USHORT = 5123, UINT = 5125;

inline nlohmann::json skinned_document() {
  Buffer b;
  std::vector<float> pos, nrm, col, wts;
  std::vector<std::uint16_t> jts;
  const float h = 0.2f;
  const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
  for (int ring = 0; ring < 3; ++ring) {
    const float y = static_cast<float>(ring);
    for (auto& c : corners) {
      pos.insert(pos.end(), {c[0], y, c[1]});
      // Normals point straight out from the column's axis and are shared by neighbouring sides, so
      // the shading is smooth around it.
      const float len = std::sqrt(c[0] * c[0] + c[1] * c[1]);
      nrm.insert(nrm.end(), {c[0] / len, 0, c[1] / len});
      if (ring == 0) col.insert(col.end(), {0.1f, 0.2f, 1.0f, 1.0f});
      if (ring == 1) col.insert(col.end(), {0.6f, 0.6f, 0.6f, 1.0f});
      if (ring == 2) col.insert(col.end(), {1.0f, 0.9f, 0.1f, 1.0f});
      jts.insert(jts.end(), {0, 1, 0, 0});
      // The two weights sum to 1 on each ring; the middle ring's 0.5 and 0.5 make the column bend
      // smoothly between the joints.
      const float up = ring == 0 ? 0.0f : ring == 1 ? 0.5f : 1.0f;
      wts.insert(wts.end(), {1 - up, up, 0, 0});
    }
  }
  std::vector<std::uint32_t> idx;
  for (std::uint32_t ring = 0; ring < 2; ++ring)
    for (std::uint32_t s = 0; s < 4; ++s) {
      // Vertices are numbered ring * 4 + corner, and % 4 joins the last side to the first: ring 0,
      // s = 3 gives a = 3, n = 0 and the triangles 3 7 0 and 0 7 4. They wind counter-clockwise
      // seen from outside.
      std::uint32_t a = ring * 4 + s, n = ring * 4 + (s + 1) % 4;
      idx.insert(idx.end(), {a, a + 4, n, n, a + 4, n + 4});
    }
  // The top and bottom caps reuse the ring vertices, so they keep the horizontal normals.
  idx.insert(idx.end(), {8, 10, 9, 8, 11, 10, 0, 1, 2, 0, 2, 3});
  const int a_pos = b.add(pos, FLOAT, "VEC3", 12, true);
  const int a_nrm = b.add(nrm, FLOAT, "VEC3", 12);
  const int a_col = b.add(col, FLOAT, "VEC4", 12);
  const int a_jts = b.add(jts, USHORT, "VEC4", 12);
  const int a_wts = b.add(wts, FLOAT, "VEC4", 12);
  const int a_idx = b.add(idx, UINT, "SCALAR", idx.size());

  // The cube on the tip: 0.2 m, flat faces, one primitive.
  std::vector<float> cpos, cnrm;
  std::vector<std::uint32_t> cidx;
  const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (auto& n : normals) {
    float u[3] = {n[1] != 0 ? 1.0f : 0.0f, n[1] != 0 ? 0.0f : 1.0f, 0};
    // v is n × u, which makes u × v equal n, so one index pattern winds all six faces outwards.
    // For n = (1, 0, 0), u is (0, 1, 0) and v is (0, 0, 1); the first corner is (0.1, -0.1, -0.1).
    float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    auto base = static_cast<std::uint32_t>(cpos.size() / 3);
    const float quad[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (auto& q : quad) {
      for (int k = 0; k < 3; ++k) cpos.push_back((n[k] + u[k] * q[0] + v[k] * q[1]) * 0.1f);
      cnrm.insert(cnrm.end(), {n[0], n[1], n[2]});
    }
    cidx.insert(cidx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  const int c_pos = b.add(cpos, FLOAT, "VEC3", 24, true);
  const int c_nrm = b.add(cnrm, FLOAT, "VEC3", 24);
  const int c_idx = b.add(cidx, UINT, "SCALAR", cidx.size());

  // Inverse bind matrices (column-major): Root at the origin, Upper one metre up.
  std::vector<float> ibm = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,
                            1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
  // The -1 undoes Upper's rest height: a vertex at y = 2 lies at y = 1 in Upper's own space, so it
  // turns about the joint and not about the origin.
  const int a_ibm = b.add(ibm, FLOAT, "MAT4", 2);

  // Quaternions are stored x, y, z, w and use half the angle: 90 degrees about Z needs sin 45 and
  // cos 45, both sqrt(0.5).
  const float s45 = std::sqrt(0.5f);
  std::vector<float> times = {0, 1}, step_times = {0, 0.5f};
  std::vector<float> bend = {0, 0, 0, 1, 0, 0, s45, s45};
  // Two equal keys keep the pose constant over the whole clip.
  std::vector<float> twist = {0, 0, -s45, s45, 0, 0, -s45, s45};
  std::vector<float> lift = {0, 0, 0, 0, 1, 0};
  const int a_t = b.add(times, FLOAT, "SCALAR", 2);
  const int a_st = b.add(step_times, FLOAT, "SCALAR", 2);
  const int a_bend = b.add(bend, FLOAT, "VEC4", 2);
  const int a_twist = b.add(twist, FLOAT, "VEC4", 2);
  const int a_lift = b.add(lift, FLOAT, "VEC3", 2);

  using J = nlohmann::json;
  J doc;
  doc["asset"] = {{"version", "2.0"}};
  doc["scene"] = 0;
  doc["scenes"] = {{{"nodes", {0, 1}}}};
  // Position in this list is the node number used by the scene, children, skin and animation
  // targets: Body 0, Root 1, Upper 2, Tip 3. Inserting a node shifts them all.
  doc["nodes"] = {{{"name", "Body"}, {"mesh", 0}, {"skin", 0}},
                  {{"name", "Root"}, {"children", {2}}},
                  {{"name", "Upper"}, {"translation", {0, 1, 0}}, {"children", {3}}},
                  {{"name", "Tip"}, {"translation", {0, 1, 0}}, {"mesh", 1}}};
  doc["meshes"] = {
      {{"name", "column"},
       {"primitives",
        {{{"attributes",
           {{"POSITION", a_pos}, {"NORMAL", a_nrm}, {"COLOR_0", a_col}, {"JOINTS_0", a_jts}, {"WEIGHTS_0", a_wts}}},
          {"indices", a_idx},
          {"material", 0}}}}},
      {{"name", "cube"},
       {"primitives",
        {{{"attributes", {{"POSITION", c_pos}, {"NORMAL", c_nrm}}}, {"indices", c_idx}, {"material", 1}}}}}};
  doc["materials"] = {{{"name", "Skin"},
                       {"doubleSided", true},
                       {"pbrMetallicRoughness",
                        {{"baseColorFactor", {1, 1, 1, 1}}, {"metallicFactor", 0.0}, {"roughnessFactor", 0.6}}}},
                      {{"name", "Eyes"},
                       {"pbrMetallicRoughness",
                        {{"baseColorFactor", {0.9, 0.1, 0.1, 1}}, {"metallicFactor", 0.0}, {"roughnessFactor", 0.4}}},
                       {"emissiveFactor", {0.5, 0, 0}}}};
  // JOINTS_0 values index this list, not the nodes: joint 0 is node 1 and joint 1 is node 2. The
  // inverse bind matrices follow the same order.
  doc["skins"] = {{{"joints", {1, 2}}, {"inverseBindMatrices", a_ibm}}};
  doc["animations"] = {{{"name", "bend"},
                        {"samplers", {{{"input", a_t}, {"output", a_bend}, {"interpolation", "LINEAR"}}}},
                        {"channels", {{{"sampler", 0}, {"target", {{"node", 2}, {"path", "rotation"}}}}}}},
                       {{"name", "twist"},
                        {"samplers", {{{"input", a_t}, {"output", a_twist}, {"interpolation", "LINEAR"}}}},
                        {"channels", {{{"sampler", 0}, {"target", {{"node", 2}, {"path", "rotation"}}}}}}},
                       {{"name", "lift"},
                        {"samplers", {{{"input", a_st}, {"output", a_lift}, {"interpolation", "STEP"}}}},
                        {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}}}}}};
  b.into(doc);
  return doc;
}

inline std::vector<std::uint8_t> bytes(const nlohmann::json& doc) {
  auto text = doc.dump();
  return {text.begin(), text.end()};
}

}  // namespace fixture
