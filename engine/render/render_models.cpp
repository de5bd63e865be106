/*
 * Keeps one Filament renderable per drawable entity in step with the world, and frees GPU
 * resources whose assets are gone. sync_drawables resolves each entity's mesh and material,
 * rebuilds its Drawable when something fixed at build time changed, and otherwise only updates it.
 * release_gone works from the asset stores instead, dropping drawables before the materials and
 * meshes they point to. Both share drawables_, so an entry dropped by one is built again by the
 * other as soon as its mesh and material resolve.
 */
#include <algorithm>

#include <filament/RenderableManager.h>
#include <filament/TransformManager.h>

#include "engine/log.hpp"
#include "engine/render/render_private.hpp"
#include "engine/scene.hpp"

namespace engine::render {

// True when the entity or one of its ancestors is hidden.
bool hidden(World& w, Entity e) {
  // The depth limit ends the walk even if parents form a loop. A dead ancestor ends it too, and
  // then counts as not hiding anything.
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
    // Skipped entities stay out of seen, so a drawable left from an earlier frame is removed at
    // the end.
    if (!gm || !mi) continue;
    seen.insert(e);
    const SkinPose* pose = gm->skinned ? w.get<SkinPose>(e) : nullptr;
    // A pose of 300 bones is cut to 255; a skinned mesh without a pose gets 0 and is built without
    // skinning.
    const std::size_t bones = pose ? std::min(pose->bones.size(), max_bones) : 0;
    auto it = drawables_.find(e);
    // The mesh generation is compared here, not its version: new contents in the same buffers are
    // handled below without a rebuild.
    bool rebuild = it == drawables_.end() || it->second.mesh != mr.mesh ||
                   it->second.mesh_generation != gm->generation || it->second.mi != mi || it->second.bones != bones;
    if (rebuild) {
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
    // From here on the state is set on every run, so changes to the transform, shadows, layers,
    // culling or priority need no rebuild.
    tm.setTransform(tm.getInstance(d.entity.get()), gt.matrix);
    auto ri = rm.getInstance(d.entity.get());
    if (d.mesh_version != gm->version) {
      // Refilled in place: same buffers, another number of triangles.
      rm.setGeometryAt(ri, 0, fl::RenderableManager::PrimitiveType::TRIANGLES, gm->vb.get(), gm->ib.get(), 0,
                       gm->count);
      rm.setAxisAlignedBoundingBox(ri, gm->box);
      d.mesh_version = gm->version;
    }
    // A bone count above zero implies that pose is not null.
    if (bones > 0) rm.setBones(ri, pose->bones.data(), bones);
    rm.setCastShadows(ri, mr.cast_shadows);
    rm.setReceiveShadows(ri, mr.receive_shadows);
    rm.setLayerMask(ri, 0xff, mr.layers);
    rm.setCulling(ri, mr.culling);
    rm.setPriority(ri, mr.priority);
    // in_scene remembers the last state, so the scene is touched only when visibility changes.
    bool show = !hidden(w, e);
    if (show && !d.in_scene) scene_->addEntity(d.entity.get());
    if (!show && d.in_scene) scene_->remove(d.entity.get());
    d.in_scene = show;
  }
  // Drops drawables of entities that were destroyed, lost a component or no longer resolve.
  std::erase_if(drawables_, [&](const auto& kv) { return !seen.contains(kv.first); });
}

void Renderer::release_gone(World& w) {
  const auto* meshes = w.try_res<Assets<Mesh>>();
  const auto* materials = w.try_res<Assets<Material>>();
  const auto* images = w.try_res<Assets<Image>>();
  // Ids are collected first and erased later, since materials must be checked against the full set
  // of lost textures. A missing store counts as having lost all its assets.
  std::set<std::uint32_t> gone_textures, gone_materials, gone_meshes;
  for (const auto& [id, t] : textures_)
    if (!images || !images->contains(Handle<Image>{id})) gone_textures.insert(id);
  // A material that still stands keeps a pointer to every texture it was bound with, so
  // it is made again rather than left pointing at a destroyed one.
  std::set<const fl::MaterialInstance*> gone_instances;
  for (const auto& [id, g] : materials_)
    if (!materials || !materials->contains(Handle<Material>{id}) ||
        std::ranges::any_of(g.images, [&](const auto& bound) { return gone_textures.contains(bound.first); })) {
      gone_materials.insert(id);
      gone_instances.insert(g.mi.get());
    }
  for (const auto& [id, g] : meshes_)
    if (!meshes || !meshes->contains(Handle<Mesh>{id})) gone_meshes.insert(id);
  if (gone_textures.empty() && gone_materials.empty() && gone_meshes.empty()) return;
  // Users before what they use, in Filament's queue as in ours.
  std::erase_if(drawables_, [&](const auto& kv) {
    // Drawables hold bare pointers to material instances, so any that use a doomed one must go
    // first.
    return gone_instances.contains(kv.second.mi) || gone_meshes.contains(kv.second.mesh.id);
  });
  for (auto id : gone_materials) materials_.erase(id);
  for (auto id : gone_meshes) meshes_.erase(id);
  // Textures go at the end of the frame, after anything that was bound with them this frame.
  for (auto id : gone_textures) {
    auto t = textures_.find(id);
    // The texture is moved out before its entry is erased, which keeps it alive past this call.
    retired_textures_.push_back(std::move(t->second.texture));
    textures_.erase(t);
  }
}

}  // namespace engine::render
