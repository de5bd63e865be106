/*
 * Builds cube, plane, sphere and capsule geometry on the CPU, merges meshes, and turns mesh assets
 * into Filament vertex and index buffers. The generators fill positions, normals, uvs and indices;
 * Renderer::mesh reads them, adds defaults for missing attributes and caches the result in meshes_
 * under the handle's id. Vertex attributes pass through driver_block, fill and hand_over, so that
 * the driver ends up owning the memory it reads. An asset's version decides whether a cached entry
 * is still current, while the entry's generation tells its users that the buffers themselves were
 * replaced.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include <math/mat3.h>

#include "engine/render/render_private.hpp"

namespace engine {

// ---- meshes ----

Mesh Mesh::cube(float size) {
  Mesh m;
  const float h = size / 2;
  const math::float3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  // Faces share no vertices, since each corner needs a different normal and uv per face: 6 faces
  // of 4 give 24 vertices and 36 indices.
  for (const auto& n : normals) {
    // Two axes across the face, chosen so that the winding faces outwards.
    math::float3 u = std::abs(n.y) > 0.5f ? math::float3{1, 0, 0} : math::float3{0, 1, 0};
    math::float3 v = cross(n, u);
    auto base = static_cast<std::uint32_t>(m.positions.size());
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      // The corner is built on a cube of half size 1 and then scaled. With size 2 (h = 1) and n =
      // (1, 0, 0), u is (0, 1, 0) and v is (0, 0, 1), so the corner {-1, -1} lands at (1, -1, -1).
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
  // This order makes both triangles counter-clockwise seen from +y, in agreement with the normals.
  m.indices = {0, 2, 1, 0, 3, 2};
  return m;
}

Mesh Mesh::sphere(float radius, int segments) {
  Mesh m;
  // Taken from segments before that is clamped: 16 segments give 8 rings, while 1 segment gives 2
  // rings and is then raised to 3.
  const int rings = std::max(segments / 2, 2);
  segments = std::max(segments, 3);
  for (int r = 0; r <= rings; ++r) {
    float phi = static_cast<float>(M_PI) * static_cast<float>(r) / static_cast<float>(rings);
    // The loop runs to segments inclusive, so the seam column is stored twice, once with u = 0 and
    // once with u = 1. Sharing it would squeeze the whole texture backwards into the last column.
    for (int s = 0; s <= segments; ++s) {
      float theta = 2.0f * static_cast<float>(M_PI) * static_cast<float>(s) / static_cast<float>(segments);
      math::float3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
      m.positions.push_back(n * radius);
      m.normals.push_back(n);
      m.uvs.push_back(
          {static_cast<float>(s) / static_cast<float>(segments), static_cast<float>(r) / static_cast<float>(rings)});
    }
  }
  // Vertices per row, the doubled seam included. The indices below rely on rows being stored one
  // after another without gaps.
  const auto stride = static_cast<std::uint32_t>(segments + 1);
  for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(rings); ++r)
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
      // a is on row r and b straight below it on row r + 1. With 16 segments the stride is 17, so
      // r = 1, s = 2 gives a = 19 and b = 36. At the poles one triangle of each pair has no area,
      // as its row collapses to a point.
      std::uint32_t a = r * stride + s, b = a + stride;
      m.indices.insert(m.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
  return m;
}

Mesh Mesh::uv_sphere(float radius, int sectors, int stacks) {
  Mesh m;
  // Unlike in sphere(), the two counts are independent; the lower limits keep the shape a solid
  // and the divisions below away from zero.
  sectors = std::max(sectors, 3);
  stacks = std::max(stacks, 2);
  for (int r = 0; r <= stacks; ++r) {
    const float phi = static_cast<float>(M_PI) * static_cast<float>(r) / static_cast<float>(stacks);
    for (int s = 0; s <= sectors; ++s) {
      const float theta = 2.0f * static_cast<float>(M_PI) * static_cast<float>(s) / static_cast<float>(sectors);
      const math::float3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
      m.positions.push_back(n * radius);
      m.normals.push_back(n);
      m.uvs.push_back(
          {static_cast<float>(s) / static_cast<float>(sectors), static_cast<float>(r) / static_cast<float>(stacks)});
    }
  }
  const auto stride = static_cast<std::uint32_t>(sectors + 1);
  for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(stacks); ++r)
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(sectors); ++s) {
      const std::uint32_t a = r * stride + s, b = a + stride;
      m.indices.insert(m.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
  return m;
}

Mesh Mesh::capsule(float radius, float half_length, int segments, int rings) {
  Mesh m;
  segments = std::max(segments, 3);
  rings = std::max(rings, 1);
  // Latitude rows from the top pole to the bottom one; the two equator rows of the caps are
  // the ends of the cylinder.
  const int rows = 2 * rings + 2;
  for (int r = 0; r < rows; ++r) {
    const bool upper = r <= rings;
    // The first row of the lower cap repeats the equator's angle instead of advancing it. With
    // rings = 2, rows 0 to 5 get k = 0, 1, 2, 2, 3, 4, which is phi = 0, 45, 90, 90, 135 and 180
    // degrees; rows 2 and 3 differ only in y_offset, and the band between them is the cylinder.
    const int k = upper ? r : r - 1;
    const float phi = static_cast<float>(M_PI) * 0.5f * static_cast<float>(k) / static_cast<float>(rings);
    const float y_offset = upper ? half_length : -half_length;
    for (int s = 0; s <= segments; ++s) {
      const float theta = 2.0f * static_cast<float>(M_PI) * static_cast<float>(s) / static_cast<float>(segments);
      const math::float3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
      // half_length is the cylinder's alone: the whole capsule is 2 * (half_length + radius) tall.
      m.positions.push_back(n * radius + math::float3{0, y_offset, 0});
      m.normals.push_back(n);
      m.uvs.push_back(
          {static_cast<float>(s) / static_cast<float>(segments), static_cast<float>(r) / static_cast<float>(rows - 1)});
    }
  }
  const auto stride = static_cast<std::uint32_t>(segments + 1);
  for (std::uint32_t r = 0; r + 1 < static_cast<std::uint32_t>(rows); ++r)
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
      const std::uint32_t a = r * stride + s, b = a + stride;
      m.indices.insert(m.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
  return m;
}

void Mesh::merge(const Mesh& other, const math::mat4f& place) {
  // Taken before anything is appended, because the other mesh's indices count from its own first
  // vertex. Onto a mesh of 4 vertices, its index 2 becomes 6.
  const auto base = static_cast<std::uint32_t>(positions.size());
  const auto turn = place.upperLeft();
  // Under uneven scaling the plain matrix would tilt normals off their surface; the inverse
  // transpose keeps them perpendicular. It needs a place matrix whose upper 3x3 part can be
  // inverted.
  const auto normal_turn = transpose(inverse(turn));
  for (std::size_t i = 0; i < other.positions.size(); ++i) {
    const auto p = place * math::float4{other.positions[i], 1.0f};
    positions.push_back(p.xyz);
    // Missing normals and uvs are padded so that these arrays gain one entry per appended
    // position. Attributes other than these are not carried over.
    normals.push_back(normalize(normal_turn * (i < other.normals.size() ? other.normals[i] : math::float3{0, 1, 0})));
    uvs.push_back(i < other.uvs.size() ? other.uvs[i] : math::float2{0, 0});
  }
  for (auto index : other.indices) indices.push_back(base + index);
}

}  // namespace engine

namespace engine::render {

void build_quad(fl::Engine* engine, const math::float3 (&corners)[4], Owned<fl::VertexBuffer>& vb,
                Owned<fl::IndexBuffer>& ib) {
  // Static because Filament reads the memory after setBufferAt has returned. The caller's corners
  // are passed without a copy too, so they must stay valid just as long.
  static const math::float2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  static const std::uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
  vb = {engine, fl::VertexBuffer::Builder()
                    .vertexCount(4)
                    .bufferCount(2)
                    .attribute(fl::VertexAttribute::POSITION, 0, fl::VertexBuffer::AttributeType::FLOAT3)
                    .attribute(fl::VertexAttribute::UV0, 1, fl::VertexBuffer::AttributeType::FLOAT2)
                    .build(*engine)};
  vb->setBufferAt(*engine, 0, {corners, sizeof corners});
  vb->setBufferAt(*engine, 1, {uvs, sizeof uvs});
  ib = {engine, fl::IndexBuffer::Builder().indexCount(6).bufferType(fl::IndexBuffer::IndexType::USHORT).build(*engine)};
  ib->setBuffer(*engine, {indices, sizeof indices});
}

namespace {

math::float4 tangent_frame(math::float3 n) {
  // Crossing with the y axis gives nothing usable when the normal is almost parallel to it, so the
  // x axis is taken there. For n = (0, 0, 1), t is (1, 0, 0) and b is (0, 1, 0).
  math::float3 t = std::abs(n.y) < 0.999f ? normalize(cross(math::float3{0, 1, 0}, n)) : math::float3{1, 0, 0};
  math::float3 b = cross(n, t);
  auto q = math::mat3f::packTangentFrame(math::mat3f{t, b, n});
  return q.xyzw;
}

}  // namespace

namespace {

// The tangent frame from a given tangent, orthogonalised against the normal.
math::float4 tangent_frame(math::float3 n, math::float4 given) {
  math::float3 t{given.x, given.y, given.z};
  // Removes the part of the tangent that runs along the normal. If nearly nothing remains, the
  // tangent was zero or parallel to the normal and a made-up frame is used.
  t = t - n * dot(n, t);
  if (dot(t, t) < 1e-12f) return tangent_frame(n);
  t = normalize(t);
  // The sign of w carries the handedness, which mirrored uvs turn negative.
  math::float3 b = cross(n, t) * (given.w < 0 ? -1.0f : 1.0f);
  auto q = math::mat3f::packTangentFrame(math::mat3f{t, b, n});
  return q.xyzw;
}

// Room for a dynamic mesh: the next power of two, so that a mesh that grows frame by frame
// makes new buffers only a few times.
std::uint32_t room_for(std::uint32_t n) {
  // At least 64: 100 elements get room for 128, and 64 get exactly 64.
  std::uint32_t r = 64;
  while (r < n) r *= 2;
  return r;
}

// `n` values for the driver to read and then free.
struct Freed {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
std::unique_ptr<T[], Freed> driver_block(std::uint32_t n) {
  // The memory is uninitialised, so callers must write all n values before handing it over. It
  // comes from malloc, which is why the deleter uses free.
  void* p = std::malloc(std::size_t{n} * sizeof(T));
  if (!p) throw std::bad_alloc();
  return std::unique_ptr<T[], Freed>(static_cast<T*>(p));
}

template <class T>
void hand_over(fl::Engine& engine, fl::VertexBuffer& vb, std::uint8_t slot, std::unique_ptr<T[], Freed> block,
               std::uint32_t n) {
  // release() gives up ownership here; from now on the block is freed through the callback, once
  // the driver has read it.
  vb.setBufferAt(engine, slot, {block.release(), std::size_t{n} * sizeof(T), free_copy});
}

// The first `n` of `v`, filled out with `pad` where it is shorter.
template <class T>
void fill(fl::Engine& engine, fl::VertexBuffer& vb, std::uint8_t slot, const std::vector<T>& v, std::uint32_t n,
          T pad) {
  auto block = driver_block<T>(n);
  const std::size_t given = std::min<std::size_t>(v.size(), n);
  std::copy_n(v.begin(), given, block.get());
  std::fill(block.get() + given, block.get() + n, pad);
  hand_over(engine, vb, slot, std::move(block), n);
}

}  // namespace

GpuMesh* Renderer::mesh(World& w, Handle<Mesh> h) {
  auto* store = w.try_res<Assets<Mesh>>();
  const Mesh* src = store ? store->get(h) : nullptr;
  // Nothing to draw yet: a missing store, an unknown handle or an empty mesh gives null, before a
  // cache entry is made.
  if (!src || src->positions.empty() || src->indices.empty()) return nullptr;
  auto version = store->version(h);
  auto& g = meshes_[h.id];
  if (g.vb && g.version == version) return &g;
  const auto n = static_cast<std::uint32_t>(src->positions.size());
  const auto count = static_cast<std::uint32_t>(src->indices.size());
  // Optional attributes count only when there is one per vertex; otherwise they are treated as
  // absent.
  const bool skinned = src->joints.size() == n && src->weights.size() == n;
  const bool second_uvs = src->uvs2.size() == n;
  // The buffers can be refilled only if the data fits and the attribute layout is unchanged. A
  // dynamic mesh of 100 vertices has room for 128: growing to 120 refills it, growing to 130
  // builds new buffers with room for 256.
  const bool keep = g.vb && src->dynamic && n <= g.vertex_room && count <= g.index_room && skinned == g.skinned &&
                    second_uvs == g.second_uvs;
  if (!keep) {
    const std::uint32_t vertex_room = src->dynamic ? room_for(n) : n;
    const std::uint32_t index_room = src->dynamic ? room_for(count) : count;
    std::uint8_t buffers = 4;
    fl::VertexBuffer::Builder vb;
    vb.vertexCount(vertex_room)
        .attribute(fl::VertexAttribute::POSITION, 0, fl::VertexBuffer::AttributeType::FLOAT3)
        .attribute(fl::VertexAttribute::TANGENTS, 1, fl::VertexBuffer::AttributeType::FLOAT4)
        .attribute(fl::VertexAttribute::UV0, 2, fl::VertexBuffer::AttributeType::FLOAT2)
        .attribute(fl::VertexAttribute::COLOR, 3, fl::VertexBuffer::AttributeType::FLOAT4);
    if (skinned) {
      vb.attribute(fl::VertexAttribute::BONE_INDICES, 4, fl::VertexBuffer::AttributeType::USHORT4)
          .attribute(fl::VertexAttribute::BONE_WEIGHTS, 5, fl::VertexBuffer::AttributeType::FLOAT4);
      buffers = 6;
    }
    // The second uvs take the next free slot: 4 without skinning, 6 with it. The fills further
    // down must count slots in the same order.
    if (second_uvs) vb.attribute(fl::VertexAttribute::UV1, buffers++, fl::VertexBuffer::AttributeType::FLOAT2);
    vb.bufferCount(buffers);
    g.ib.reset();
    g.vb = {engine_, vb.build(*engine_)};
    g.ib = {
        engine_,
        fl::IndexBuffer::Builder().indexCount(index_room).bufferType(fl::IndexBuffer::IndexType::UINT).build(*engine_)};
    g.vertex_room = vertex_room;
    g.index_room = index_room;
    g.skinned = skinned;
    g.second_uvs = second_uvs;
    // sync_drawables compares this number and rebuilds renderables that still refer to the old
    // buffers.
    ++g.generation;
  }
  // Every attribute is written once, into the block the driver reads.
  auto tangents = driver_block<math::float4>(n);
  const bool given = src->tangents.size() == n;
  const auto normal_at = [&](std::uint32_t i) {
    return i < src->normals.size() ? src->normals[i] : math::float3{0, 1, 0};
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    const math::float3 normal = normal_at(i);
    // The corners of a flat quad (every particle, every frame) share one frame: worked out once.
    if (i > 0 && normal == normal_at(i - 1) && (!given || src->tangents[i] == src->tangents[i - 1])) {
      tangents[i] = tangents[i - 1];
      continue;
    }
    tangents[i] = given ? tangent_frame(normal, src->tangents[i]) : tangent_frame(normal);
  }
  fill(*engine_, *g.vb, 0, src->positions, n, math::float3{0});
  hand_over(*engine_, *g.vb, 1, std::move(tangents), n);
  fill(*engine_, *g.vb, 2, src->uvs, n, math::float2{0, 0});
  // Every mesh has colours, white where none are given, for materials that multiply them in.
  fill(*engine_, *g.vb, 3, src->colors, n, math::float4{1});
  std::uint8_t slot = 4;
  if (skinned) {
    fill(*engine_, *g.vb, slot++, src->joints, n, {});
    fill(*engine_, *g.vb, slot++, src->weights, n, {});
  }
  if (second_uvs) fill(*engine_, *g.vb, slot++, src->uvs2, n, {});
  // The real number of indices, not the room, so that drawing stops before any unused tail.
  g.count = count;
  g.ib->setBuffer(*engine_, {heap_copy(src->indices), count * sizeof(std::uint32_t), free_copy});
  // Component by component: the whole-vector min and max stall on their own stores.
  math::float3 lo{1e30f}, hi{-1e30f};
  for (const auto& p : src->positions)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  // The renderer refuses an empty box on anything that meets shadows; a flat or collapsed
  // mesh (a dynamic one with nothing in it yet) gets a sliver of depth.
  hi = max(hi, lo + math::float3{1e-4f});
  // A flat plane of size 2 arrives here with y from 0 to 0.0001.
  g.box = fl::Box().set(lo, hi);
  g.version = version;
  return &g;
}

}  // namespace engine::render
