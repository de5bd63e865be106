/*
 * Keeps one Filament renderable in drawables_ for each entity that has a mesh, a material and a
 * transform. sync_drawables fetches the GPU mesh and material, rebuilds the renderable when one of
 * its build inputs changed, and then applies the transform, bones, flags and visibility on each
 * run. Entities not drawn in a run lose their renderable at the end.
 */
#include <filament/RenderableManager.h>
#include <filament/TransformManager.h>

#include "engine/log.hpp"
#include "engine/render_private.hpp"
#include "engine/scene.hpp"

namespace engine::render {

// True when the entity or one of its ancestors is hidden.
bool hidden(World& w, Entity e) {
  // The depth limit ends the walk even if parents form a loop. Running into it, or into a parent
  // that is no longer alive, counts as visible.
  for (int depth = 0; depth < 256 && w.alive(e); ++depth) {
    if (auto* v = w.get<Visibility>(e); v && !v->visible) return true;
    auto* p = w.get<Parent>(e);
    if (!p) return false;
    e = p->entity;
  }
  return false;
}

namespace {

// Filament's skinning takes at most this many bones per renderable.
constexpr std::size_t max_bones = 255;

}  // namespace

void Renderer::sync_drawables(World& w) {
  auto& tm = engine_->getTransformManager();
  auto& rm = engine_->getRenderableManager();
  std::set<Entity> seen;
  for (auto [e, mr, gt] : w.query<MeshRenderer, GlobalTransform>()) {
    GpuMesh* gm = mesh(w, mr.mesh);
    fl::MaterialInstance* mi = material(w, mr.material);
    // Leaving before the entity is noted in seen means that a renderable it already had is erased
    // below until both parts are ready again.
    if (!gm || !mi) continue;
    seen.insert(e);
    const SkinPose* pose = gm->skinned ? w.get<SkinPose>(e) : nullptr;
    // A pose counts only on a skinned mesh, and one of 300 bones is cut to 255. Zero means drawn
    // without skinning.
    const std::size_t bones = pose ? std::min(pose->bones.size(), max_bones) : 0;
    auto it = drawables_.find(e);
    bool rebuild = it == drawables_.end() || it->second.mesh != mr.mesh || it->second.mesh_generation != gm->generation ||
                   it->second.mi != mi || it->second.bones != bones;
    if (rebuild) {
      // Checked inside the rebuild, so a skin that is too large does not warn on every run.
      if (pose && pose->bones.size() > max_bones)
        LOG_WARN("engine::render", "a skin of {} joints is drawn with its first {}", pose->bones.size(), max_bones);
      Drawable d;
      d.entity = OwnedEntity(engine_, scene_.get());
      fl::RenderableManager::Builder b(1);
      b.boundingBox(gm->box)
          .geometry(0, fl::RenderableManager::PrimitiveType::TRIANGLES, gm->vb.get(), gm->ib.get(), 0, gm->count)
          .material(0, mi)
          .castShadows(mr.cast_shadows)
          .receiveShadows(mr.receive_shadows)
          .layerMask(0xff, mr.layers)
          .culling(mr.culling);
      if (bones > 0) b.skinning(bones);
      b.build(*engine_, d.entity.get());
      tm.create(d.entity.get());
      d.mesh = mr.mesh;
      d.mesh_generation = gm->generation;
      d.mesh_version = gm->version;
      d.mi = mi;
      d.bones = bones;
      it = drawables_.insert_or_assign(e, std::move(d)).first;
    }
    auto& d = it->second;
    // From here on, values are set on the existing renderable, so changing them needs no rebuild.
    tm.setTransform(tm.getInstance(d.entity.get()), gt.matrix);
    auto ri = rm.getInstance(d.entity.get());
    if (d.mesh_version != gm->version) {
      // Refilled in place: same buffers, another number of triangles.
      rm.setGeometryAt(ri, 0, fl::RenderableManager::PrimitiveType::TRIANGLES, gm->vb.get(), gm->ib.get(), 0, gm->count);
      rm.setAxisAlignedBoundingBox(ri, gm->box);
      d.mesh_version = gm->version;
    }
    if (bones > 0) rm.setBones(ri, pose->bones.data(), bones);
    rm.setCastShadows(ri, mr.cast_shadows);
    rm.setReceiveShadows(ri, mr.receive_shadows);
    rm.setLayerMask(ri, 0xff, mr.layers);
    rm.setCulling(ri, mr.culling);
    rm.setPriority(ri, mr.priority);
    bool show = !hidden(w, e);
    if (show && !d.in_scene) scene_->addEntity(d.entity.get());
    if (!show && d.in_scene) scene_->remove(d.entity.get());
    d.in_scene = show;
  }
  std::erase_if(drawables_, [&](const auto& kv) { return !seen.contains(kv.first); });
}

}  // namespace engine::render
