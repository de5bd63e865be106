/*
 * Turns the line segments held in the Gizmos resource into Filament line renderables in the shared
 * scene. Renderer::frame runs it before any view is rendered, and gizmo_batches_ keeps each entity
 * and its buffers alive until the next call, so they outlast the drawing.
 */
#include <algorithm>

#include <filament/RenderableManager.h>

#include "engine/gizmos.hpp"
#include "engine/render/render_private.hpp"

namespace engine::render {

// One renderable per group, rebuilt every frame from that frame's lines.
void Renderer::draw_gizmos(World& w) {
  // Emptied ahead of the early return, so last frame's batches go even when the resource is
  // missing.
  gizmo_batches_.clear();
  auto* g = w.try_res<Gizmos>();
  if (!g) return;
  for (auto& [name, lines] : g->lines) {
    if (lines.empty()) continue;
    GizmoGroup settings;
    // A group without an entry of its own draws with GizmoGroup's defaults.
    if (auto it = g->groups.find(name); it != g->groups.end()) settings = it->second;
    if (!settings.enabled) continue;
    fl::Material* mat = package(w, settings.depth_bias <= -1.0f ? "gizmo_top" : "gizmo");
    if (!mat) continue;
    const auto n = static_cast<std::uint32_t>(lines.size() * 2);
    std::vector<math::float3> pos;
    std::vector<std::uint32_t> colors;
    std::vector<std::uint32_t> idx(n);
    pos.reserve(n);
    colors.reserve(n);
    // The box starts inside out, so the first point sets both corners.
    math::float3 lo{1e30f}, hi{-1e30f};
    auto pack = [](Color c) {
      // Clamping keeps a channel from spilling into its neighbour's byte; adding a half rounds, so
      // 0.5 becomes 128.
      auto b = [](float f) { return static_cast<std::uint32_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
      return b(c.r) | (b(c.g) << 8) | (b(c.b) << 16) | (b(c.a) << 24);
    };
    for (auto& l : lines) {
      for (auto p : {l.a, l.b}) {
        pos.push_back(p);
        colors.push_back(pack(l.color));
        lo = min(lo, p);
        hi = max(hi, p);
      }
    }
    // No vertex is shared: three lines give indices 0 to 5, paired 0-1, 2-3, 4-5.
    for (std::uint32_t i = 0; i < n; ++i) idx[i] = i;
    GizmoBatch b;
    b.entity = OwnedEntity(engine_, scene_.get());
    b.vb = {engine_, fl::VertexBuffer::Builder()
                         .vertexCount(n)
                         .bufferCount(2)
                         .attribute(fl::VertexAttribute::POSITION, 0, fl::VertexBuffer::AttributeType::FLOAT3)
                         .attribute(fl::VertexAttribute::COLOR, 1, fl::VertexBuffer::AttributeType::UBYTE4)
                         .normalized(fl::VertexAttribute::COLOR)
                         .build(*engine_)};
    // Filament reads the data after this call returns, when the vectors may be gone, hence heap
    // copies that free_copy releases.
    b.vb->setBufferAt(*engine_, 0, {heap_copy(pos), n * sizeof(math::float3), free_copy});
    b.vb->setBufferAt(*engine_, 1, {heap_copy(colors), n * sizeof(std::uint32_t), free_copy});
    b.ib = {engine_,
            fl::IndexBuffer::Builder().indexCount(n).bufferType(fl::IndexBuffer::IndexType::UINT).build(*engine_)};
    b.ib->setBuffer(*engine_, {heap_copy(idx), n * sizeof(std::uint32_t), free_copy});
    // A line whose ends coincide can leave the box empty, which Filament accepts only with culling
    // and both shadow flags off.
    fl::RenderableManager::Builder(1)
        .boundingBox(fl::Box().set(lo, hi))
        .geometry(0, fl::RenderableManager::PrimitiveType::LINES, b.vb.get(), b.ib.get(), 0, n)
        .material(0, mat->getDefaultInstance())
        .castShadows(false)
        .receiveShadows(false)
        .culling(false)
        .layerMask(0xff, settings.layers)
        .priority(settings.depth_bias <= -1.0f ? 7 : 4)
        .build(*engine_, b.entity.get());
    scene_->addEntity(b.entity.get());
    gizmo_batches_.push_back(std::move(b));
  }
}

}  // namespace engine::render
