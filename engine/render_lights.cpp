/*
 * Mirrors the world's directional, point and ambient lights into the Filament scene. Both light
 * queries go through the shared place step, which builds a light when needed, then updates its
 * pose, values and visibility, and notes its entity in seen. Lights that neither query noted are
 * erased, so that step has to come after both.
 */
#include <filament/LightManager.h>

#include "engine/render_private.hpp"

namespace engine::render {

void Renderer::sync_lights(World& w) {
  auto& lm = engine_->getLightManager();
  std::set<Entity> seen;
  auto place = [&](Entity e, bool directional, const GlobalTransform& gt, auto&& build, auto&& update) {
    seen.insert(e);
    auto it = lights_.find(e);
    // A Filament light's type is fixed when it is built, so a change of kind drops the old light
    // and builds another.
    if (it != lights_.end() && it->second.directional != directional) {
      lights_.erase(it);
      it = lights_.end();
    }
    if (it == lights_.end()) {
      LightState s{OwnedEntity(engine_, scene_.get()), directional};
      build(s.entity.get());
      scene_->addEntity(s.entity.get());
      it = lights_.emplace(e, std::move(s)).first;
    }
    auto li = lm.getInstance(it->second.entity.get());
    // A light shines along its local -Z. Normalising removes the scale: a Z column of (0, 0, 2)
    // gives (0, 0, -1).
    math::float3 forward = normalize(-gt.matrix[2].xyz);
    lm.setPosition(li, gt.translation());
    lm.setDirection(li, forward);
    update(li);
    bool show = !hidden(w, e);
    if (show)
      scene_->addEntity(it->second.entity.get());
    else
      scene_->remove(it->second.entity.get());
  };
  for (auto [e, l, gt] : w.query<DirectionalLight, GlobalTransform>()) {
    place(
        e, true, gt,
        [&](utils::Entity fe) {
          fl::LightManager::Builder(fl::LightManager::Type::DIRECTIONAL).castShadows(l.shadows).build(*engine_, fe);
        },
        [&](fl::LightManager::Instance li) {
          lm.setColor(li, {l.color.r, l.color.g, l.color.b});
          lm.setIntensity(li, l.illuminance);
          lm.setShadowCaster(li, l.shadows);
        });
  }
  for (auto [e, l, gt] : w.query<PointLight, GlobalTransform>()) {
    place(
        e, false, gt,
        [&](utils::Entity fe) {
          fl::LightManager::Builder(fl::LightManager::Type::POINT).castShadows(l.shadows).build(*engine_, fe);
        },
        [&](fl::LightManager::Instance li) {
          lm.setColor(li, {l.color.r, l.color.g, l.color.b});
          lm.setIntensity(li, l.intensity);
          lm.setFalloff(li, l.range);
          lm.setShadowCaster(li, l.shadows);
        });
  }
  std::erase_if(lights_, [&](const auto& kv) { return !seen.contains(kv.first); });
  // Ambient light: the scene's indirect light, replaced when the resource changes.
  if (auto* amb = w.try_res<AmbientLight>()) {
    if (w.is_changed<AmbientLight>() || !ambient_) {
      // A single coefficient means the same light from every direction.
      math::float3 sh[1] = {{amb->color.r, amb->color.g, amb->color.b}};
      Owned<fl::IndirectLight> light{engine_, fl::IndirectLight::Builder().irradiance(1, sh).intensity(amb->intensity).build(*engine_)};
      // The scene is pointed at the new light before the assignment below destroys the old one;
      // the branch for a removed resource detaches first for the same reason.
      scene_->setIndirectLight(light.get());
      ambient_ = std::move(light);
    }
  } else if (ambient_) {
    scene_->setIndirectLight(nullptr);
    ambient_.reset();
  }
}

}  // namespace engine::render
