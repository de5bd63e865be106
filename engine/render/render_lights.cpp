#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <filament/LightManager.h>

#include "engine/render/render_private.hpp"

namespace engine {

std::array<float, 3> Cascades::splits(float view_near, float view_far) const {
  std::array<float, 3> out{1.0f, 1.0f, 1.0f};
  const float span = std::max(view_far - view_near, 1e-3f);
  const int n = std::clamp<int>(count, 1, 4);
  for (int i = 0; i + 1 < n; ++i) {
    // Far bounds first * (far / first)^(i / (n - 1)): even steps on a logarithmic scale.
    const float bound =
        first * std::pow(far / std::max(first, 1e-3f), static_cast<float>(i) / static_cast<float>(n - 1));
    out[static_cast<std::size_t>(i)] = std::clamp((bound - view_near) / span, 0.0f, 1.0f);
  }
  return out;
}

float FogVolume::lobe() const {
  const float g = std::min(asymmetry, 0.99f);
  if (!(g > 0.0f)) return -1.0f;
  // Where the Henyey-Greenstein phase of g has fallen to half its peak: (1 + g² - 2g cos)^1.5
  // twice what it is at cos = 1.
  const float half = (1.0f + g * g - (1.0f - g) * (1.0f - g) * std::cbrt(4.0f)) / (2.0f * g);
  if (!(half > 0.0f) || half >= 1.0f) return -1.0f;
  return std::log(0.5f) / std::log(half);
}

}  // namespace engine

namespace engine::render {

namespace {

// The near and far planes of the camera the cascades are laid along.
using DepthRange = std::pair<float, float>;

// `view` counts only for a light with cascades.
fl::LightManager::ShadowOptions shadow_options(const ShadowSettings* given, std::uint32_t map_size, bool chained,
                                               DepthRange view = {}) {
  const ShadowSettings l = given ? *given : ShadowSettings{};
  fl::LightManager::ShadowOptions o;
  o.mapSize = map_size;
  o.constantBias = l.depth_bias * 0.05f;  // the light's biases are texel-sized; Filament's are metres
  o.normalBias = l.normal_bias;
  if (l.cascades) {
    o.shadowCascades = std::clamp<std::uint8_t>(l.cascades->count, 1, 4);
    const auto splits = l.cascades->splits(view.first, view.second);
    std::copy(splits.begin(), splits.end(), o.cascadeSplitPositions);
    // No shadowFar: with it set, this renderer marks every cascade as holding no shadow.
    o.shadowNearHint = l.cascades->near;
    o.shadowFarHint = l.cascades->far;
  }
  // The renderer's own need the depth of its post-processing: in a picture lit into the chain
  // of screen passes they darken all that is lit, and the chain's occlusion pass draws them.
  o.screenSpaceContactShadows = l.contact_shadows && !chained;
  o.stepCount = l.contact_steps;
  o.maxShadowDistance = l.contact_length;
  return o;
}

}  // namespace

void Renderer::sync_lights(World& w) {
  auto& lm = engine_->getLightManager();
  const std::uint32_t map_size = w.try_res<DirectionalShadowMap>() ? w.res<DirectionalShadowMap>().size : 1024;
  // The lights are the same in every view, so one camera drawing through passes decides, and
  // the first camera in order places the cascades.
  bool chained = false;
  const Camera* first = nullptr;
  for (auto [e, cam] : w.query<Camera>()) {
    chained = chained || through_passes(w, e, cam);
    if (drawing(w, e, cam) && (!first || cam.order < first->order)) first = &cam;
  }
  const DepthRange view = first ? DepthRange{first->near, first->far} : DepthRange{Camera{}.near, Camera{}.far};
  std::set<Entity> seen;
  for (auto [e, l, gt] : w.query<DirectionalLight, GlobalTransform>()) {
    seen.insert(e);
    const auto options = shadow_options(w.get<ShadowSettings>(e), map_size, chained, view);
    auto it = lights_.find(e);
    if (it == lights_.end()) {
      LightState s{OwnedEntity(engine_, scene_.get())};
      fl::LightManager::Builder(fl::LightManager::Type::DIRECTIONAL)
          .castShadows(l.shadows)
          .shadowOptions(options)
          .build(*engine_, s.entity.get());
      it = lights_.emplace(e, std::move(s)).first;
    }
    auto li = lm.getInstance(it->second.entity.get());
    lm.setDirection(li, normalize(-gt.matrix[2].xyz));
    lm.setColor(li, {l.color.r, l.color.g, l.color.b});
    lm.setIntensity(li, l.illuminance);
    lm.setShadowCaster(li, l.shadows);
    lm.setShadowOptions(li, options);
    if (hidden(w, e))
      scene_->remove(it->second.entity.get());
    else
      scene_->addEntity(it->second.entity.get());
  }
  // Point lights go to the lit materials as lamps, not to the renderer's light lists: the
  // renderer casts no shadows from them anyway, and its lists would make every lit pixel pay
  // for them (engine/materials/lamps.fs). Only a shadowed one's share goes to a spot light.
  struct Candidate {
    float candela;
    math::float3 at;
    const PointLight* light;
  };
  std::vector<Candidate> candidates;
  const std::uint32_t point_map = w.try_res<PointShadowMap>() ? w.res<PointShadowMap>().size : 512;
  for (auto [e, l, gt] : w.query<PointLight, GlobalTransform>()) {
    if (!(l.intensity > 0 && l.range > 0 && std::isfinite(l.intensity) && std::isfinite(l.range)) || hidden(w, e))
      continue;
    float candela = l.intensity * PointLight::LUMEN_SCALE / (4.0f * std::numbers::pi_v<float>);
    if (l.shadows) {
      seen.insert(e);
      shadow_spot(e, l, gt.translation(), candela * PointLight::SHADOW_SHARE, point_map);
      candela *= 1.0f - PointLight::SHADOW_SHARE;
    }
    candidates.push_back({candela, gt.translation(), &l});
  }
  // With more lamps than the materials take, the brightest stay.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.candela > b.candela; });
  lamps_ = {};
  lamps_.count = std::min(candidates.size(), Lamps::MAX);
  for (std::size_t i = 0; i < lamps_.count; ++i) {
    const auto& c = candidates[i];
    lamps_.data[2 * i] = {c.at, 1.0f / (c.light->range * c.light->range)};
    lamps_.data[2 * i + 1] = {c.light->color.r * c.candela, c.light->color.g * c.candela, c.light->color.b * c.candela,
                              0.0f};
  }
  std::erase_if(lights_, [&](const auto& kv) { return !seen.contains(kv.first); });
  // Ambient light: the scene's indirect light, replaced when the resource changes.
  if (auto* amb = w.try_res<AmbientLight>()) {
    if (w.is_changed<AmbientLight>() || !ambient_) {
      scene_->setIndirectLight(nullptr);
      math::float3 sh[1] = {{amb->color.r, amb->color.g, amb->color.b}};
      ambient_ = {engine_, fl::IndirectLight::Builder().irradiance(1, sh).intensity(amb->intensity).build(*engine_)};
    }
  } else if (ambient_) {
    scene_->setIndirectLight(nullptr);
    ambient_.reset();
  }
  sync_environment(w);
  share_lamps();
}

void Renderer::shadow_spot(Entity e, const PointLight& l, math::float3 at, float candela, std::uint32_t map_size) {
  auto& lm = engine_->getLightManager();
  fl::LightManager::ShadowOptions options = shadow_options(nullptr, map_size, false);
  // A point light's own biases, texel-sized as a directional light's: a fire sits close to
  // the walls it shadows.
  options.constantBias = 0.08f * 0.05f;
  options.normalBias = 0.6f;
  auto it = lights_.find(e);
  if (it == lights_.end()) {
    LightState s{OwnedEntity(engine_, scene_.get())};
    fl::LightManager::Builder(fl::LightManager::Type::SPOT)
        .castShadows(true)
        .shadowOptions(options)
        .direction({0, -1, 0})
        .spotLightCone(PointLight::SHADOW_CONE * 0.8f, PointLight::SHADOW_CONE)
        .build(*engine_, s.entity.get());
    scene_->addEntity(s.entity.get());
    it = lights_.emplace(e, std::move(s)).first;
  }
  auto li = lm.getInstance(it->second.entity.get());
  lm.setPosition(li, at);
  lm.setDirection(li, {0, -1, 0});
  lm.setColor(li, {l.color.r, l.color.g, l.color.b});
  lm.setIntensityCandela(li, candela);
  lm.setFalloff(li, l.range);
  lm.setShadowOptions(li, options);
}

void Renderer::share_lamps() {
  for (auto& [id, g] : materials_) give_lamps(g);
}

void Renderer::give_lamps(GpuMaterial& g) const {
  if (!g.lamps || !g.mi) return;
  g.mi->setParameter("lamps", lamps_.data.data(), lamps_.data.size());
  g.mi->setParameter("lampCount", static_cast<float>(lamps_.count));
}

void Renderer::sync_environment(World& w) {
  // Filament lights a scene, not a camera: the active camera first in order with an
  // environment light lends it to the scene.
  const EnvironmentLight* chosen = nullptr;
  int order = 0;
  for (auto [e, cam, env] : w.query<Camera, EnvironmentLight>())
    if (cam.active && (!chosen || cam.order < order)) {
      chosen = &env;
      order = cam.order;
    }
  GpuTexture* diffuse = chosen ? texture(w, Texture{chosen->diffuse, true, false, false}) : nullptr;
  GpuTexture* specular = chosen ? texture(w, Texture{chosen->specular, true, false, false}) : nullptr;
  if (!diffuse || !specular) {
    scene_->setIndirectLight(ambient_.get());
    return;
  }
  const auto from = std::tuple{chosen->diffuse.id, chosen->specular.id, diffuse->generation, specular->generation};
  if (!environment_ || from != environment_from_) {
    scene_->setIndirectLight(nullptr);
    environment_ = {engine_, fl::IndirectLight::Builder()
                                 .reflections(specular->get())
                                 .irradiance(diffuse->get())
                                 .intensity(chosen->intensity)
                                 .build(*engine_)};
    environment_from_ = from;
  }
  environment_->setIntensity(chosen->intensity);
  environment_->setRotation(math::mat3f(chosen->rotation));
  scene_->setIndirectLight(environment_.get());
}

}  // namespace engine::render
