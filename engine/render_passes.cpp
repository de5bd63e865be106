#include <filament/RenderableManager.h>
#include <filament/TextureSampler.h>
#include <filament/Viewport.h>

#include "engine/render_private.hpp"

namespace engine::render {

namespace {

// A texture the size of the picture, drawn into and then read by later passes.
Owned<fl::Texture> picture_texture(fl::Engine* engine, std::uint32_t width, std::uint32_t height, bool depth) {
  using T = fl::Texture;
  return {engine, T::Builder()
                      .width(width)
                      .height(height)
                      .levels(1)
                      .usage((depth ? T::Usage::DEPTH_ATTACHMENT : T::Usage::COLOR_ATTACHMENT) | T::Usage::SAMPLEABLE)
                      .format(depth ? T::InternalFormat::DEPTH24 : T::InternalFormat::RGBA16F)
                      .build(*engine)};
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
  if (!screen_vb_) {
    // Device coordinates, uv0 from the top left as quads give it; the materials turn it over
    // as they do every quad's, so it reads the pictures the way they were drawn.
    static const math::float3 corners[4] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    build_quad(engine_, corners, screen_vb_, screen_ib_);
  }
  auto& chain = chains_[e];
  if (chain.width != width || chain.height != height || !chain.rt) {
    chain = PassChain{};
    chain.width = width;
    chain.height = height;
    chain.color = picture_texture(engine_, width, height, false);
    chain.depth = picture_texture(engine_, width, height, true);
    chain.rt = {engine_, fl::RenderTarget::Builder()
                             .texture(fl::RenderTarget::AttachmentPoint::COLOR, chain.color.get())
                             .texture(fl::RenderTarget::AttachmentPoint::DEPTH, chain.depth.get())
                             .build(*engine_)};
  }
  auto& rm = engine_->getRenderableManager();
  while (chain.stages.size() < passes.passes.size()) {
    PassStage stage;
    stage.scene = {engine_, engine_->createScene()};
    stage.camera = make_camera(engine_, stage.scene.get());
    stage.quad = OwnedEntity(engine_, stage.scene.get());
    fl::RenderableManager::Builder(1)
        .boundingBox(fl::Box().set(math::float3{-1, -1, -1}, math::float3{1, 1, 1}))
        .geometry(0, fl::RenderableManager::PrimitiveType::TRIANGLES, screen_vb_.get(), screen_ib_.get(), 0, 6)
        .material(0, instances[chain.stages.size()])
        .culling(false)
        .castShadows(false)
        .receiveShadows(false)
        .build(*engine_, stage.quad.get());
    stage.scene->addEntity(stage.quad.get());
    chain.stages.push_back(std::move(stage));
  }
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
    v.setViewport({0, 0, width, height});
    v.setShadowingEnabled(false);
    if (i == last) {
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
        stage.color = picture_texture(engine_, width, height, false);
        stage.rt = {engine_, fl::RenderTarget::Builder().texture(fl::RenderTarget::AttachmentPoint::COLOR, stage.color.get()).build(*engine_)};
      }
      v.setRenderTarget(stage.rt.get());
      v.setPostProcessingEnabled(false);
      v.setAntiAliasing(fl::View::AntiAliasing::NONE);
      v.setBlendMode(fl::View::BlendMode::OPAQUE);
    }
    views.push_back(&v);
  }
  return views;
}

}  // namespace engine::render
