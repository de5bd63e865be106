#include <filament/RenderableManager.h>
#include <filament/TextureSampler.h>
#include <filament/Viewport.h>

#include "engine/render/render_private.hpp"

namespace engine::render {

namespace {

// A texture the size of the picture, drawn into and then read by later passes.
Owned<fl::Texture> picture_texture(fl::Engine* engine, std::uint32_t width, std::uint32_t height,
                                   fl::Texture::InternalFormat format) {
  using T = fl::Texture;
  const bool depth = format == T::InternalFormat::DEPTH24;
  return {engine, T::Builder()
                      .width(width)
                      .height(height)
                      .levels(1)
                      .usage((depth ? T::Usage::DEPTH_ATTACHMENT : T::Usage::COLOR_ATTACHMENT) | T::Usage::SAMPLEABLE)
                      .format(format)
                      .build(*engine)};
}

Owned<fl::RenderTarget> colour_target(fl::Engine* engine, fl::Texture* colour) {
  return {engine, fl::RenderTarget::Builder().texture(fl::RenderTarget::AttachmentPoint::COLOR, colour).build(*engine)};
}

// A pass's own scene holding one quad over the whole picture, drawn with `mi`.
PassStage make_stage(fl::Engine* engine, fl::VertexBuffer* vb, fl::IndexBuffer* ib, fl::MaterialInstance* mi) {
  PassStage stage;
  stage.scene = {engine, engine->createScene()};
  stage.camera = make_camera(engine, stage.scene.get());
  stage.quad = OwnedEntity(engine, stage.scene.get());
  fl::RenderableManager::Builder(1)
      .boundingBox(fl::Box().set(math::float3{-1, -1, -1}, math::float3{1, 1, 1}))
      .geometry(0, fl::RenderableManager::PrimitiveType::TRIANGLES, vb, ib, 0, 6)
      .material(0, mi)
      .culling(false)
      .castShadows(false)
      .receiveShadows(false)
      .build(*engine, stage.quad.get());
  stage.scene->addEntity(stage.quad.get());
  stage.mi = mi;
  return stage;
}

// The view of a pass that draws into a picture for the next one.
void inner_view(fl::View& v, fl::RenderTarget* rt, std::uint32_t width, std::uint32_t height) {
  v.setViewport({0, 0, width, height});
  v.setShadowingEnabled(false);
  v.setRenderTarget(rt);
  v.setPostProcessingEnabled(false);
  v.setAntiAliasing(fl::View::AntiAliasing::NONE);
  v.setBlendMode(fl::View::BlendMode::OPAQUE);
}

// What a pass draws over the whole picture: its effects are those of a flat picture, not of
// a scene (no fog, no occlusion, no shadows of any kind).
PostEffects flat(PostEffects fx) {
  fx.fog = false;
  fx.shafts = false;
  fx.ssao = false;
  fx.contact_shadows = false;
  fx.depth_of_field = false;
  fx.msaa = 1;
  return fx;
}

// How far the occlusion and a contact shadow darken the lit picture at most. Both darken all
// of its light, the direct light too, where the renderer's own occlusion takes only the
// indirect light: they are kept well short of black.
constexpr float OCCLUSION_SHARE = 0.6f;
constexpr float CONTACT_SHARE = 0.5f;
// Occlusion samples a pixel by quality level, low to ultra.
constexpr std::array<float, 4> OCCLUSION_SAMPLES{7, 11, 16, 32};

// The direction towards the brightest directional light that asks for contact shadows, and
// how far they are traced; none traced (length 0) without one.
std::pair<math::float3, float> contact_light(World& w) {
  std::pair<math::float3, float> out{{0, 1, 0}, 0.0f};
  float brightest = -1.0f;
  for (auto [e, light, shadows, gt] : w.query<DirectionalLight, ShadowSettings, GlobalTransform>()) {
    if (!shadows.contact_shadows || light.illuminance <= brightest) continue;
    brightest = light.illuminance;
    // It shines along its -Z.
    out = {normalize(gt.matrix[2].xyz), shadows.contact_length};
  }
  return out;
}

}  // namespace

void Renderer::screen_quad() {
  if (screen_vb_) return;
  // Device coordinates, uv0 from the top left as quads give it; the materials turn it over
  // as they do every quad's, so it reads the pictures the way they were drawn.
  static const math::float3 corners[4] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
  build_quad(engine_, corners, screen_vb_, screen_ib_);
}

fl::Texture* Renderer::occlude(World& w, PassChain& chain, const CameraState& s, const PostEffects& effects,
                               std::vector<fl::View*>& views) {
  fl::Material* mat = effects.ssao || effects.contact_shadows ? package(w, "occlusion") : nullptr;
  if (!mat) {
    chain.occlusion.reset();
    return chain.color.get();
  }
  const std::uint32_t width = chain.width, height = chain.height;
  if (!chain.occlusion) {
    auto o = std::make_unique<Occlusion>();
    // The shade is worked out at half the size: it is smooth, and the costliest of the passes.
    o->shade = picture_texture(engine_, (width + 1) / 2, (height + 1) / 2, fl::Texture::InternalFormat::RG8);
    o->lit = picture_texture(engine_, width, height, fl::Texture::InternalFormat::RGBA16F);
    o->shade_rt = colour_target(engine_, o->shade.get());
    o->lit_rt = colour_target(engine_, o->lit.get());
    for (std::size_t i = 0; i < o->stages.size(); ++i) {
      o->instances[i] = {engine_, mat->createInstance()};
      o->stages[i] = make_stage(engine_, screen_vb_.get(), screen_ib_.get(), o->instances[i].get());
    }
    chain.occlusion = std::move(o);
  }
  auto& o = *chain.occlusion;
  auto [towards, reach] = effects.contact_shadows ? contact_light(w) : std::pair<math::float3, float>{{0, 1, 0}, 0.0f};
  const math::float3 towards_seen = normalize((s.camera->getViewMatrix() * math::float4(towards, 0.0f)).xyz);
  // A texel's (u, v, depth) against device coordinates: the depth buffer holds (1 - z) / 2 of
  // the device z.
  const math::mat4 device{math::double4{2, 0, 0, 0}, math::double4{0, 2, 0, 0}, math::double4{0, 0, -2, 0},
                          math::double4{-1, -1, 1, 1}};
  const math::mat4 projection = s.camera->getProjectionMatrix();
  const math::mat4f to_view{inverse(projection) * device};
  const math::mat4f to_screen{inverse(device) * projection};
  const float samples = OCCLUSION_SAMPLES[std::min<std::size_t>(effects.ssao_quality, OCCLUSION_SAMPLES.size() - 1)];
  using S = fl::TextureSampler;
  const S exact(S::MinFilter::NEAREST, S::MagFilter::NEAREST, S::WrapMode::CLAMP_TO_EDGE);
  const std::array<fl::RenderTarget*, 2> into{o.shade_rt.get(), o.lit_rt.get()};
  for (std::size_t i = 0; i < o.stages.size(); ++i) {
    fl::MaterialInstance* mi = o.instances[i].get();
    mi->setParameter("depth", chain.depth.get(), exact);
    mi->setParameter("colour", chain.color.get(), exact);
    // The shade pass draws the shade: it reads none.
    mi->setParameter("shade", i == 0 ? white() : o.shade.get(), exact);
    mi->setParameter("toView", to_view);
    mi->setParameter("toScreen", to_screen);
    mi->setParameter("light", math::float4{towards_seen, reach});
    mi->setParameter("tuning", math::float4{effects.ssao ? effects.ssao_radius : 0.0f, samples,
                                            static_cast<float>(effects.contact_steps), static_cast<float>(i)});
    mi->setParameter("amount",
                     math::float4{effects.ssao ? OCCLUSION_SHARE * effects.ssao_intensity : 0.0f, CONTACT_SHARE, 0, 0});
    if (i == 0)
      inner_view(*o.stages[i].camera.view, into[i], (width + 1) / 2, (height + 1) / 2);
    else
      inner_view(*o.stages[i].camera.view, into[i], width, height);
    views.push_back(o.stages[i].camera.view.get());
  }
  return o.lit.get();
}

bool through_passes(World& w, Entity e, const Camera& cam) {
  if (!drawing(w, e, cam)) return false;
  if (const auto* own = w.get<ScreenPasses>(e); own && !own->passes.empty()) return true;
  const auto* fx = w.get<PostEffects>(e);
  return fx && (fx->ssao || fx->contact_shadows);
}

std::vector<fl::View*> Renderer::chain_passes(World& w, Entity e, CameraState& s, const ScreenPasses& passes,
                                              fl::RenderTarget* dest, std::uint32_t width, std::uint32_t height,
                                              const PostEffects& effects, bool post_processing) {
  // Every material first: a pass whose package is not there yet leaves the picture plain.
  std::vector<fl::MaterialInstance*> instances;
  for (const auto& pass : passes.passes) {
    if (!pass.material.valid() && !copy_)
      if (fl::Material* plain = package(w, "plain")) copy_ = {engine_, plain->createInstance()};
    fl::MaterialInstance* mi = pass.material.valid() ? material(w, pass.material) : copy_.get();
    if (!mi) return {};
    instances.push_back(mi);
  }
  screen_quad();
  auto& chain = chains_[e];
  if (chain.width != width || chain.height != height || !chain.rt) {
    chain = PassChain{};
    chain.width = width;
    chain.height = height;
    chain.color = picture_texture(engine_, width, height, fl::Texture::InternalFormat::RGBA16F);
    chain.depth = picture_texture(engine_, width, height, fl::Texture::InternalFormat::DEPTH24);
    chain.rt = {engine_, fl::RenderTarget::Builder()
                             .texture(fl::RenderTarget::AttachmentPoint::COLOR, chain.color.get())
                             .texture(fl::RenderTarget::AttachmentPoint::DEPTH, chain.depth.get())
                             .build(*engine_)};
  }
  auto& rm = engine_->getRenderableManager();
  while (chain.stages.size() < passes.passes.size())
    chain.stages.push_back(make_stage(engine_, screen_vb_.get(), screen_ib_.get(), instances[chain.stages.size()]));
  chain.stages.resize(passes.passes.size());

  // The camera's own view lights the scene into the chain's picture, as it is: linear light,
  // nothing done to it after.
  fl::View& lit = *s.view;
  const auto blend = lit.getBlendMode();
  lit.setRenderTarget(chain.rt.get());
  lit.setPostProcessingEnabled(false);
  lit.setAntiAliasing(fl::View::AntiAliasing::NONE);
  lit.setSampleCount(1);
  lit.setBlendMode(fl::View::BlendMode::OPAQUE);
  // Without its post-processing the renderer's occlusion has no depth to work from: the
  // chain's own takes its place.
  fl::View::AmbientOcclusionOptions none;
  none.enabled = false;
  lit.setAmbientOcclusionOptions(none);
  std::vector<fl::View*> views{&lit};
  fl::Texture* lit_picture = occlude(w, chain, s, effects, views);

  using S = fl::TextureSampler;
  const S smooth(S::MinFilter::LINEAR, S::MagFilter::LINEAR, S::WrapMode::CLAMP_TO_EDGE);
  // Depth is read texel by texel; a depth texture filtered linearly would read nothing.
  const S exact(S::MinFilter::NEAREST, S::MagFilter::NEAREST, S::WrapMode::CLAMP_TO_EDGE);
  const std::size_t last = passes.passes.size() - 1;
  for (std::size_t i = 0; i < passes.passes.size(); ++i) {
    auto& stage = chain.stages[i];
    fl::MaterialInstance* mi = instances[i];
    for (const auto& [name, from] : passes.passes[i].inputs) {
      if (!mi->getMaterial()->hasParameter(name.c_str())) continue;
      if (from == ScreenPass::SCENE_DEPTH) {
        mi->setParameter(name.c_str(), chain.depth.get(), exact);
      } else if (from == ScreenPass::SCENE_COLOUR) {
        mi->setParameter(name.c_str(), lit_picture, smooth);
      } else if (from >= 0 && static_cast<std::size_t>(from) < i) {
        mi->setParameter(name.c_str(), chain.stages[static_cast<std::size_t>(from)].color.get(), smooth);
      }
    }
    if (stage.mi != mi) {
      rm.setMaterialInstanceAt(rm.getInstance(stage.quad.get()), 0, mi);
      stage.mi = mi;
    }
    fl::View& v = *stage.camera.view;
    if (i == last) {
      v.setViewport({0, 0, width, height});
      v.setShadowingEnabled(false);
      // The last pass draws where the camera would have, with the camera's effects after it.
      stage.rt.reset();
      stage.color.reset();
      v.setRenderTarget(dest);
      v.setPostProcessingEnabled(post_processing);
      apply_effects(v, *stage.camera.camera, flat(effects));
      v.setColorGrading(grading_.get(effects.grade));
      v.setBlendMode(blend);
    } else {
      if (!stage.rt) {
        stage.color = picture_texture(engine_, width, height, fl::Texture::InternalFormat::RGBA16F);
        stage.rt = colour_target(engine_, stage.color.get());
      }
      inner_view(v, stage.rt.get(), width, height);
    }
    views.push_back(&v);
  }
  return views;
}

namespace {

// Contrast a step must have to count as an edge, and how far an edge is followed, by level.
struct SmaaLevel {
  float threshold, search;
};
SmaaLevel level_of(Smaa level) {
  switch (level) {
    case Smaa::Low: return {0.15f, 4};
    case Smaa::Medium: return {0.1f, 8};
    case Smaa::High: return {0.1f, 16};
    default: return {0.05f, 32};
  }
}

}  // namespace

void Renderer::smooth(World& w, Entity e, std::vector<fl::View*>& views, fl::RenderTarget* dest, std::uint32_t width,
                      std::uint32_t height, Smaa level) {
  fl::Material* mat = package(w, "smaa");
  if (!mat || views.empty()) return;
  screen_quad();
  auto& c = smoothing_[e];
  if (c.width != width || c.height != height || !c.picture_rt) {
    using F = fl::Texture::InternalFormat;
    c = SmaaChain{};
    c.width = width;
    c.height = height;
    c.picture = picture_texture(engine_, width, height, F::RGBA8);
    c.edges = picture_texture(engine_, width, height, F::RG8);
    c.weights = picture_texture(engine_, width, height, F::RGBA8);
    c.picture_rt = colour_target(engine_, c.picture.get());
    c.edges_rt = colour_target(engine_, c.edges.get());
    c.weights_rt = colour_target(engine_, c.weights.get());
    for (std::size_t i = 0; i < c.stages.size(); ++i) {
      c.instances[i] = {engine_, mat->createInstance()};
      c.stages[i] = make_stage(engine_, screen_vb_.get(), screen_ib_.get(), c.instances[i].get());
    }
  }
  using S = fl::TextureSampler;
  const S exact(S::MinFilter::NEAREST, S::MagFilter::NEAREST, S::WrapMode::CLAMP_TO_EDGE);
  // Each pass is given only the pictures drawn before it: none reads what it draws into.
  const std::array<std::pair<fl::Texture*, fl::Texture*>, 3> reads{
      {{white(), white()}, {c.edges.get(), white()}, {white(), c.weights.get()}}};
  const std::array<fl::RenderTarget*, 2> into{c.edges_rt.get(), c.weights_rt.get()};
  const SmaaLevel tuning = level_of(level);
  fl::View& finished = *views.back();
  const auto blend = finished.getBlendMode();
  finished.setRenderTarget(c.picture_rt.get());
  finished.setAntiAliasing(fl::View::AntiAliasing::NONE);
  finished.setBlendMode(fl::View::BlendMode::OPAQUE);
  for (std::size_t i = 0; i < c.stages.size(); ++i) {
    fl::MaterialInstance* mi = c.instances[i].get();
    mi->setParameter("colour", c.picture.get(), exact);
    mi->setParameter("edges", reads[i].first, exact);
    mi->setParameter("weights", reads[i].second, exact);
    mi->setParameter("tuning", math::float4{tuning.threshold, tuning.search, static_cast<float>(i), 0.0f});
    fl::View& v = *c.stages[i].camera.view;
    if (i < into.size()) {
      inner_view(v, into[i], width, height);
    } else {
      inner_view(v, dest, width, height);
      v.setBlendMode(blend);
    }
    views.push_back(&v);
  }
}

}  // namespace engine::render
