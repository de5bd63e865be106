#include <algorithm>
#include <cmath>

#include <filament/Viewport.h>

#include "engine/render/render_private.hpp"
#include "engine/window.hpp"

namespace engine::render {

CameraState make_camera(fl::Engine* engine, fl::Scene* scene) {
  CameraState s;
  s.owner = std::make_unique<CameraState::CameraOwner>();
  s.owner->engine = engine;
  s.owner->entity = utils::EntityManager::get().create();
  s.camera = engine->createCamera(s.owner->entity);
  s.view = {engine, engine->createView()};
  s.view->setScene(scene);
  s.view->setCamera(s.camera);
  return s;
}

Target* Renderer::target(World& w, Handle<Image> h) {
  auto* store = w.try_res<Assets<Image>>();
  const Image* img = store ? store->get(h) : nullptr;
  if (!img || !img->render_target || img->width == 0 || img->height == 0) return nullptr;
  auto& t = targets_[h.id];
  const bool half = img->texels == Image::Texels::Rgba16f;
  if (t.rt && t.width == img->width && t.height == img->height && t.half == half) return &t;
  t = Target{};
  t.width = img->width;
  t.height = img->height;
  t.half = img->texels == Image::Texels::Rgba16f;
  t.color = {engine_, fl::Texture::Builder()
                          .width(t.width)
                          .height(t.height)
                          .levels(1)
                          .usage(fl::Texture::Usage::COLOR_ATTACHMENT | fl::Texture::Usage::SAMPLEABLE)
                          .format(t.half ? fl::Texture::InternalFormat::RGBA16F : fl::Texture::InternalFormat::RGBA8)
                          .build(*engine_)};
  t.depth = {engine_, fl::Texture::Builder()
                          .width(t.width)
                          .height(t.height)
                          .levels(1)
                          .usage(fl::Texture::Usage::DEPTH_ATTACHMENT)
                          .format(fl::Texture::InternalFormat::DEPTH24)
                          .build(*engine_)};
  t.rt = {engine_, fl::RenderTarget::Builder()
                       .texture(fl::RenderTarget::AttachmentPoint::COLOR, t.color.get())
                       .texture(fl::RenderTarget::AttachmentPoint::DEPTH, t.depth.get())
                       .build(*engine_)};
  return &t;
}

namespace {
// Filament's fog thickens exponentially with distance, not with its square: the density
// is matched at the distance where the arena's back walls stand behind the fight.
constexpr float FOG_MATCH_DISTANCE = 14.0f;
// Filament fogs everything drawn, the sky too; thinning the fog with height keeps the sky
// overhead in view while the fight's horizon stays misted.
constexpr float FOG_FALLOFF = 0.12f;  // per metre of height
constexpr float FOG_EYE_HEIGHT = 1.3f;
// Filament's fog density per unit of the haze's extinction (density times absorption plus
// scattering): the arenas' haze densities were chosen against this.
constexpr float HAZE_DENSITY = 0.02f / 0.3f;
}  // namespace

PostEffects with_fog(PostEffects fx, const DistanceFog& fog) {
  fx.fog = true;
  fx.fog_color = fog.color;
  fx.fog_distance = 0.0f;
  fx.fog_height = 0.0f;
  fx.fog_height_falloff = FOG_FALLOFF;
  // The density at the floor, so that it is the matched one at the fight camera's height.
  fx.fog_density = fog.density * fog.density * FOG_MATCH_DISTANCE * std::exp(FOG_FALLOFF * FOG_EYE_HEIGHT);
  fx.fog_max_opacity = 1.0f;
  return fx;
}

void apply_effects(fl::View& v, fl::Camera& cam, const PostEffects& fx, const FogVolume* haze) {
  v.setAntiAliasing(fx.fxaa && fx.smaa == Smaa::Off ? fl::View::AntiAliasing::FXAA : fl::View::AntiAliasing::NONE);
  v.setSampleCount(std::max<std::uint8_t>(fx.msaa, 1));
  fl::View::RenderQuality quality;
  quality.hdrColorBuffer = fx.compact_color ? fl::View::QualityLevel::MEDIUM : fl::View::QualityLevel::HIGH;
  v.setRenderQuality(quality);
  fl::View::BloomOptions bloom;
  bloom.enabled = fx.bloom;
  bloom.strength = fx.bloom_strength;
  v.setBloomOptions(bloom);
  fl::View::AmbientOcclusionOptions ao;
  ao.enabled = fx.ssao || fx.contact_shadows;
  ao.radius = fx.ssao_radius;
  ao.intensity = fx.ssao ? fx.ssao_intensity : 0.0f;
  ao.quality = static_cast<fl::View::QualityLevel>(std::min<std::uint8_t>(fx.ssao_quality, 3));
  ao.ssct.enabled = fx.contact_shadows;
  ao.ssct.sampleCount = fx.contact_steps;
  v.setAmbientOcclusionOptions(ao);
  fl::View::FogOptions fog;
  fog.enabled = fx.fog;
  fog.color = {fx.fog_color.r, fx.fog_color.g, fx.fog_color.b};
  fog.distance = fx.fog_distance;
  fog.density = fx.fog_density;
  fog.height = fx.fog_height;
  fog.heightFalloff = fx.fog_height_falloff;
  fog.maximumOpacity = fx.fog_max_opacity;
  if (fx.shafts && haze) {
    // Filament has no volumetric light: the closest it offers is the fog lit towards the
    // sun. The haze's extinction thickens the fog, its asymmetry narrows the glow round the
    // sun, and its light factor sets how bright the lit haze shows.
    fog.enabled = true;
    fog.color = {haze->color.r * haze->light, haze->color.g * haze->light, haze->color.b * haze->light};
    fog.density = std::max(fog.density, haze->density * (haze->absorption + haze->scattering) * HAZE_DENSITY);
    fog.inScatteringStart = 2.0f;
    fog.inScatteringSize = haze->lobe();
  }
  v.setFogOptions(fog);
  fl::View::VignetteOptions vig;
  vig.enabled = fx.vignette;
  vig.midPoint = fx.vignette_mid;
  vig.roundness = fx.vignette_roundness;
  vig.feather = fx.vignette_feather;
  vig.color = {fx.vignette_color.r, fx.vignette_color.g, fx.vignette_color.b, fx.vignette_color.a};
  v.setVignetteOptions(vig);
  fl::View::DepthOfFieldOptions dof;
  dof.enabled = fx.depth_of_field;
  dof.cocScale = fx.blur_scale;
  v.setDepthOfFieldOptions(dof);
  cam.setFocusDistance(fx.focus_distance);
}

Grading::Grading(fl::Engine* engine) : engine_(engine) {}

fl::ColorGrading* Grading::get(const std::optional<Grade>& g) {
  if (!g) return nullptr;
  const auto key = std::tuple{g->contrast, g->saturation, g->low, g->high};
  auto it = made_.find(key);
  if (it != made_.end()) return it->second.get();
  fl::ColorGrading* made =
      fl::ColorGrading::Builder()
          .toneMapping(fl::ColorGrading::ToneMapping::ACES_LEGACY)
          .contrast(g->contrast)
          .saturation(g->saturation)
          .shadowsMidtonesHighlights({1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}, {0.0f, g->low, g->high, 1.0f})
          .build(*engine_);
  return made_.emplace(key, Owned<fl::ColorGrading>(engine_, made)).first->second.get();
}

math::mat4 oblique(const math::mat4& p, const math::float4& plane) {
  // The near plane is moved onto the given one; the far plane tilts with it (the depth range
  // in front of the plane is kept whole).
  const math::double4 c{plane.x, plane.y, plane.z, plane.w};
  auto sign = [](double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); };
  const math::double4 corner{sign(c.x), sign(c.y), 1.0, 1.0};
  const math::double4 q = inverse(p) * corner;
  const double along = dot(c, q);
  if (!(std::abs(along) > 1e-12)) return p;
  const math::double4 scaled = c * (2.0 / along);
  math::mat4 out = p;
  // Rows of a column-major matrix: element [column][row].
  for (int col = 0; col < 4; ++col) out[col][2] = scaled[col] - out[col][3];
  return out;
}

std::vector<std::pair<int, fl::View*>> Renderer::sync_cameras(
    World& w, std::vector<std::pair<int, std::pair<fl::View*, Target*>>>& offscreen) {
  std::vector<std::pair<int, fl::View*>> onscreen;
  std::optional<int> first_order;
  clear_color_ = {0, 0, 0, 1};
  std::set<Entity> seen;
  for (auto [e, cam, gt] : w.query<Camera, GlobalTransform>()) {
    seen.insert(e);
    auto it = cameras_.find(e);
    if (it == cameras_.end()) {
      it = cameras_.emplace(e, make_camera(engine_, scene_.get())).first;
    }
    if (!drawing(w, e, cam)) continue;
    auto& s = it->second;
    Target* t = nullptr;
    std::uint32_t vw = surface_w_, vh = surface_h_;
    if (cam.target) {
      t = target(w, *cam.target);
      if (!t) continue;
      vw = t->width;
      vh = t->height;
    }
    if (vw == 0 || vh == 0) continue;
    s.view->setRenderTarget(t ? t->rt.get() : nullptr);
    s.view->setViewport({0, 0, vw, vh});
    s.view->setVisibleLayers(0xff, cam.layers);
    s.view->setPostProcessingEnabled(cam.post_processing);
    const PostEffects* fx = w.get<PostEffects>(e);
    PostEffects effects = fx ? *fx : PostEffects{};
    if (const auto* fog = w.get<DistanceFog>(e)) effects = with_fog(effects, *fog);
    const FogVolume* haze = nullptr;
    if (effects.shafts)
      for (auto [he, volume] : w.query<FogVolume>()) {
        haze = &volume;
        break;
      }
    apply_effects(*s.view, *s.camera, effects, haze);
    s.view->setColorGrading(grading_.get(effects.grade));
    s.view->setFrontFaceWindingInverted(cam.invert_culling);
    s.view->setBlendMode(cam.clear ? fl::View::BlendMode::OPAQUE : fl::View::BlendMode::TRANSLUCENT);
    s.camera->setProjection(cam.fov_y_degrees, static_cast<double>(vw) / static_cast<double>(vh), cam.near, cam.far,
                            fl::Camera::Fov::VERTICAL);
    if (cam.near_plane) {
      // Culling keeps the ordinary frustum: the oblique one's far plane is skewed.
      const math::mat4 plain = s.camera->getCullingProjectionMatrix();
      s.camera->setCustomProjection(oblique(plain, *cam.near_plane), plain, cam.near, cam.far);
    }
    s.camera->setExposure(1.0f, 1.0f / std::exp2(cam.exposure_ev100), 100.0f);
    s.camera->setModelMatrix(gt.matrix);
    std::vector<fl::View*> views;
    if (through_passes(w, e, cam)) {
      static const ScreenPasses copy{{{Handle<Material>{}, {{"colour", ScreenPass::SCENE_COLOUR}}}}};
      const auto* own = w.get<ScreenPasses>(e);
      views = chain_passes(w, e, s, own && !own->passes.empty() ? *own : copy, t ? t->rt.get() : nullptr, vw, vh,
                           effects, cam.post_processing);
    } else {
      chains_.erase(e);
    }
    if (views.empty()) views.push_back(s.view.get());
    // Smoothing needs the whole finished picture: a camera that draws over others has none.
    if (effects.smaa != Smaa::Off && cam.post_processing && cam.clear)
      smooth(w, e, views, t ? t->rt.get() : nullptr, vw, vh, effects.smaa);
    else
      smoothing_.erase(e);
    if (t) {
      for (auto* v : views) offscreen.push_back({cam.order, {v, t}});
    } else {
      for (auto* v : views) onscreen.push_back({cam.order, v});
      // The window is cleared once a frame, in the colour of the first camera drawn there.
      if (cam.clear && (!first_order || cam.order < *first_order)) {
        first_order = cam.order;
        clear_color_ = {cam.clear->r, cam.clear->g, cam.clear->b, cam.clear->a};
      }
    }
  }
  std::erase_if(chains_, [&](const auto& kv) { return !seen.contains(kv.first); });
  std::erase_if(smoothing_, [&](const auto& kv) { return !seen.contains(kv.first); });
  std::erase_if(cameras_, [&](const auto& kv) { return !seen.contains(kv.first); });
  std::stable_sort(onscreen.begin(), onscreen.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::stable_sort(offscreen.begin(), offscreen.end(), [](auto& a, auto& b) { return a.first < b.first; });
  return onscreen;
}

void Renderer::update_window(World& w) {
  if (settings_.headless) {
    surface_w_ = settings_.width;
    surface_h_ = settings_.height;
    return;
  }
  void* handle = nullptr;
  std::uint32_t width = 0, height = 0;
  for (auto [e, win, native] : w.query<Window, NativeWindow>().with<PrimaryWindow>()) {
    handle = native.handle;
    width = native.width;
    height = native.height;
  }
  if (handle != swap_window_) {
    if (swap_) {
      engine_->flushAndWait();
      swap_.reset();
    }
    if (handle) swap_ = {engine_, engine_->createSwapChain(handle, fl::SwapChain::CONFIG_READABLE)};
    swap_window_ = handle;
  }
  surface_w_ = width;
  surface_h_ = height;
}

}  // namespace engine::render
