#include <filament/RenderableManager.h>
#include <filament/TextureSampler.h>
#include <filament/Viewport.h>

#include "engine/render/render_private.hpp"

namespace engine::render {

namespace {

// A texture the size of the picture, drawn into and then read by later passes.
Owned<fl::Texture> picture_texture(fl::Engine* engine, std::uint32_t width, std::uint32_t height, fl::Texture::InternalFormat format) {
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

}  // namespace

void Renderer::screen_quad() {
  if (screen_vb_) return;
  // Device coordinates, uv0 from the top left as quads give it; the materials turn it over
  // as they do every quad's, so it reads the pictures the way they were drawn.
  static const math::float3 corners[4] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
  build_quad(engine_, corners, screen_vb_, screen_ib_);
}

std::vector<fl::View*> Renderer::chain_passes(World& w, Entity e, CameraState& s, const ScreenPasses& passes,
                                              fl::RenderTarget* dest, std::uint32_t width, std::uint32_t height,
                                              const PostEffects& effects, bool post_processing) {
  // Every material first: a pass whose package is not there yet leaves the picture plain.
  std::vector<fl::MaterialInstance*> instances;
  for (const auto& pass : passes.passes) {
    fl::MaterialInstance* mi = material(w, pass.material);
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
  std::vector<fl::View*> views{&lit};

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
        mi->setParameter(name.c_str(), chain.color.get(), smooth);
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
