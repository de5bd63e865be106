/*
 * Builds the basic shapes as plain vertex and index lists and uploads meshes to the GPU.
 * Renderer::mesh fills in the attributes a mesh lacks, so its vertex buffers have one layout, plus
 * two bone buffers for skinned meshes. Results are kept in meshes_ by handle id and reused while
 * the asset's version stays the same.
 */
#include <algorithm>
#include <cmath>

#include <math/mat3.h>

#include "engine/render_private.hpp"

namespace engine {

// ---- meshes ----

Mesh Mesh::cube(float size) {
  // Faces share no vertices, which keeps normals and uvs separate at the edges: 24 vertices and 36
  // indices.
  Mesh m;
  const float h = size / 2;
  const math::float3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto& n : normals) {
    // Two axes across the face, chosen so that the winding faces outwards.
    math::float3 u = std::abs(n.y) > 0.5f ? math::float3{1, 0, 0} : math::float3{0, 1, 0};
    math::float3 v = cross(n, u);
    auto base = static_cast<std::uint32_t>(m.positions.size());
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      // With size 2, h is 1; the +X face has u = (0, 1, 0) and v = (0, 0, 1), so its first corner
      // lands on (1, -1, -1).
      m.positions.push_back((n + u * c[0] + v * c[1]) * h);
      m.normals.push_back(n);
      m.uvs.push_back({(c[0] + 1) / 2, (c[1] + 1) / 2});
    }
    // Counter-clockwise seen from outside: (u, v) with n = u x v... so reverse when needed.
    bool ccw = dot(cross(u, v), n) > 0;
    if (ccw)
      m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    else
      m.indices.insert(m.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
  }
  return m;
}

Mesh Mesh::plane(float size) {
  Mesh m;
  const float h = size / 2;
  m.positions = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
  m.normals.assign(4, {0, 1, 0});
  m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // This order makes both triangles face +Y, in agreement with the normals.
  m.indices = {0, 2, 1, 0, 3, 2};
  return m;
}

Mesh Mesh::sphere(float radius, int segments) {
  Mesh m;
  // Taken before segments is clamped: 8 segments give 4 rings, while 1 segment gives 2 rings and
  // is then raised to 3 segments.
  const int rings = std::max(segments / 2, 2);
  segments = std::max(segments, 3);
  for (int r = 0; r <= rings; ++r) {
    float phi = static_cast<float>(M_PI) * static_cast<float>(r) / static_cast<float>(rings);
    // The last column repeats the first one's positions with u = 1 instead of 0, so the texture
    // closes at the seam rather than running backwards across one strip.
    for (int s = 0; s <= segments; ++s) {
      float theta = 2.0f * static_cast<float>(M_PI) * static_cast<float>(s) / static_cast<float>(segments);
      math::float3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
      m.positions.push_back(n * radius);
      m.normals.push_back(n);
      m.uvs.push_back({static_cast<float>(s) / static_cast<float>(segments), static_cast<float>(r) / static_cast<float>(rings)});
    }
  }
  const auto stride = static_cast<std::uint32_t>(segments + 1);
  for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(rings); ++r)
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
      // b lies directly below a on the next ring. With 8 segments the stride is 9, so r = 1, s = 2
      // gives a = 11, b = 20 and the triangles 11, 12, 20 and 12, 21, 20.
      std::uint32_t a = r * stride + s, b = a + stride;
      m.indices.insert(m.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
  return m;
}

}  // namespace engine

namespace engine::render {

namespace {

math::float4 tangent_frame(math::float3 n) {
  // The cross product with the up axis shrinks to nothing for a vertical normal, so X is used
  // there. The tangent comes from the normal alone and does not follow the uvs.
  math::float3 t = std::abs(n.y) < 0.999f ? normalize(cross(math::float3{0, 1, 0}, n)) : math::float3{1, 0, 0};
  math::float3 b = cross(n, t);
  auto q = math::mat3f::packTangentFrame(math::mat3f{t, b, n});
  return q.xyzw;
}

}  // namespace

GpuMesh* Renderer::mesh(World& w, Handle<Mesh> h) {
  auto* store = w.try_res<Assets<Mesh>>();
  const Mesh* src = store ? store->get(h) : nullptr;
  // Empty meshes count as missing; callers get null and have to skip the draw.
  if (!src || src->positions.empty() || src->indices.empty()) return nullptr;
  auto version = store->version(h);
  auto& g = meshes_[h.id];
  if (g.vb && g.version == version) return &g;
  const auto n = static_cast<std::uint32_t>(src->positions.size());
  std::vector<math::float4> tangents(n);
  for (std::uint32_t i = 0; i < n; ++i)
    tangents[i] = tangent_frame(i < src->normals.size() ? src->normals[i] : math::float3{0, 1, 0});
  std::vector<math::float2> uvs = src->uvs;
  // Cut or padded to exactly n entries, because the upload below reads n of them.
  uvs.resize(n, math::float2{0, 0});
  // Every mesh has colours, white where none are given, for materials that multiply them in.
  std::vector<math::float4> colors = src->colors;
  colors.resize(n, math::float4{1});
  // Joints and weights count only when both cover every vertex; otherwise the mesh is drawn
  // unskinned.
  g.skinned = src->joints.size() == n && src->weights.size() == n;
  fl::VertexBuffer::Builder vb;
  vb.vertexCount(n)
      .bufferCount(g.skinned ? 6 : 4)
      .attribute(fl::VertexAttribute::POSITION, 0, fl::VertexBuffer::AttributeType::FLOAT3)
      .attribute(fl::VertexAttribute::TANGENTS, 1, fl::VertexBuffer::AttributeType::FLOAT4)
      .attribute(fl::VertexAttribute::UV0, 2, fl::VertexBuffer::AttributeType::FLOAT2)
      .attribute(fl::VertexAttribute::COLOR, 3, fl::VertexBuffer::AttributeType::FLOAT4);
  if (g.skinned)
    vb.attribute(fl::VertexAttribute::BONE_INDICES, 4, fl::VertexBuffer::AttributeType::USHORT4)
        .attribute(fl::VertexAttribute::BONE_WEIGHTS, 5, fl::VertexBuffer::AttributeType::FLOAT4);
  g.vb = {engine_, vb.build(*engine_)};
  // Filament reads the data after this call returns, so each buffer gets its own heap copy,
  // released through free_copy.
  g.vb->setBufferAt(*engine_, 0, {heap_copy(src->positions), n * sizeof(math::float3), free_copy});
  g.vb->setBufferAt(*engine_, 1, {heap_copy(tangents), n * sizeof(math::float4), free_copy});
  g.vb->setBufferAt(*engine_, 2, {heap_copy(uvs), n * sizeof(math::float2), free_copy});
  g.vb->setBufferAt(*engine_, 3, {heap_copy(colors), n * sizeof(math::float4), free_copy});
  if (g.skinned) {
    g.vb->setBufferAt(*engine_, 4, {heap_copy(src->joints), n * sizeof(src->joints[0]), free_copy});
    g.vb->setBufferAt(*engine_, 5, {heap_copy(src->weights), n * sizeof(math::float4), free_copy});
  }
  g.count = static_cast<std::uint32_t>(src->indices.size());
  g.ib = {engine_, fl::IndexBuffer::Builder().indexCount(g.count).bufferType(fl::IndexBuffer::IndexType::UINT).build(*engine_)};
  g.ib->setBuffer(*engine_, {heap_copy(src->indices), g.count * sizeof(std::uint32_t), free_copy});
  math::float3 lo{1e30f}, hi{-1e30f};
  for (auto& p : src->positions) {
    lo = min(lo, p);
    hi = max(hi, p);
  }
  g.box = fl::Box().set(lo, hi);
  g.version = version;
  return &g;
}

}  // namespace engine::render
