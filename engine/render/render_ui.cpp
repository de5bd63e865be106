/*
 * Draws the interface as one quad per node, in a scene of its own under an orthographic camera.
 * layout_ui walks the node tree from its roots, turns nodes into pixel boxes inside their parents'
 * boxes, sorts them into drawing order and brings the kept quads in ui_quads_ into line. Captions
 * become pictures through label_picture, which caches them per entity in labels_. ui_view has to
 * run before a quad is made, since it creates the scene and the shared buffers.
 */
#include <algorithm>
#include <cmath>
#include <tuple>

#include <filament/RenderableManager.h>
#include <filament/TextureSampler.h>
#include <filament/TransformManager.h>
#include <filament/Viewport.h>

#include "engine/log.hpp"
#include "engine/render/render_private.hpp"
#include "engine/ui_turn.hpp"

namespace engine::render {

fl::View* Renderer::ui_view() {
  if (ui_camera_.view) return ui_camera_.view.get();
  ui_scene_ = {engine_, engine_->createScene()};
  ui_camera_ = make_camera(engine_, ui_scene_.get());
  fl::View* view = ui_camera_.view.get();
  // Interface colours are shown as given: no tone mapping, no anti-aliasing, no shadows.
  view->setPostProcessingEnabled(false);
  view->setShadowingEnabled(false);
  view->setBlendMode(fl::View::BlendMode::TRANSLUCENT);
  // The unit square hangs below its origin, so scaling by a box's size and moving to (x, -y)
  // covers the box: 100 by 50 at (10, 20) spans x 10 to 110 and y -20 to -70.
  static const math::float3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, -1, 0}, {0, -1, 0}};
  build_quad(engine_, corners, quad_vb_, quad_ib_);
  return view;
}

// The label drawn at the node's size; drawn again only when something it shows changed.
std::optional<Handle<Image>> Renderer::label_picture(World& w, Entity e, const Caption& label, const ComputedNode& box,
                                                     float scale) {
  auto* fonts = w.try_res<Assets<Font>>();
  const Font* font = fonts ? fonts->get(label.font) : nullptr;
  if (!font) return std::nullopt;
  // At least one pixel each way, so a collapsed box still asks for a picture with a size: a width
  // of 0.4 rounds to 0 and becomes 1.
  auto width = static_cast<std::uint32_t>(std::max(1.0f, std::round(box.width)));
  auto height = static_cast<std::uint32_t>(std::max(1.0f, std::round(box.height)));
  auto shadow = label.shadow;
  if (shadow) {
    shadow->dx *= scale;
    shadow->dy *= scale;
  }
  // The key holds every input of the drawing below, after scaling and rounding. The font's version
  // is part of it, so a font replaced under the same handle redraws the label.
  std::string key = fmt::format("{}|{}|{}|{},{},{},{}|{}|{}|{}|{}x{}|{}", label.text, label.font.id, label.size * scale,
                                label.color.r, label.color.g, label.color.b, label.color.a,
                                shadow ? fmt::format("{},{},{},{},{},{}", shadow->color.r, shadow->color.g,
                                                     shadow->color.b, shadow->color.a, shadow->dx, shadow->dy)
                                       : "",
                                static_cast<int>(label.align), label.wrap, width, height, fonts->version(label.font));
  auto& cached = labels_[e];
  if (cached.image.valid() && cached.key == key) return cached.image;
  auto img =
      draw_text(*font, label.text, label.size * scale, label.color, shadow, label.align, label.wrap, width, height);
  if (!img) {
    LOG_ERROR("engine::ui", "cannot draw text: {}", img.error());
    return std::nullopt;
  }
  auto& images = w.res_mut<Assets<Image>>();
  // The handle is reserved once and refilled on later redraws, so changing text does not pile up
  // images. A failed drawing returns earlier with the key untouched, and the next call tries
  // again.
  if (!cached.image.valid()) cached.image = images.reserve();
  images.set(cached.image, std::move(*img));
  cached.key = std::move(key);
  return cached.image;
}

void Renderer::layout_ui(World& w) {
  ui_visible_ = false;
  // With no nodes left but quads remaining, the run goes on so that the loop at the end can
  // release them.
  if (w.query<Node>().entities_list().empty() && ui_quads_.empty()) return;
  fl::View* view = ui_view();
  const float scale = w.try_res<UiScale>() ? w.res<UiScale>().scale : 1.0f;
  const auto sw = static_cast<float>(surface_w_), sh = static_cast<float>(surface_h_);
  struct Placed {
    Entity e;
    int z;
    std::size_t depth, order;
  };
  std::vector<Placed> placed;
  std::set<Entity> seen;
  // Parents first: walk down from the roots.
  std::vector<std::tuple<Entity, ComputedNode, std::size_t>> todo;
  // A root is a node whose parent is absent or is not a node itself; it is laid out against the
  // whole surface.
  for (auto [e, node] : w.query<Node>()) {
    auto* p = w.get<Parent>(e);
    if (!p || !w.has<Node>(p->entity)) todo.emplace_back(e, ComputedNode{0, 0, sw, sh}, 0);
  }
  std::size_t order = 0;
  while (!todo.empty()) {
    auto [e, parent, depth] = todo.back();
    todo.pop_back();
    auto& node = w.component<Node>(e);
    // This skips the children too, as they are pushed further down. Hidden nodes are not placed,
    // so the last loop releases their quads and label pictures, and showing them builds new ones.
    if (auto* v = w.get<Visibility>(e); v && !v->visible) continue;
    ComputedNode box{parent.x + node.left.resolve(parent.width, scale),
                     parent.y + node.top.resolve(parent.height, scale), node.width.resolve(parent.width, scale),
                     node.height.resolve(parent.height, scale)};
    w.insert(e, box);
    placed.push_back({e, node.z_index, depth, order++});
    // The stack gives back its last entry first, so children are pushed in reverse: for A with
    // children B and C, the orders come out A 0, B 1, C 2.
    if (auto* c = w.get<Children>(e))
      for (auto it = c->list.rbegin(); it != c->list.rend(); ++it)
        if (w.has<Node>(*it)) todo.emplace_back(*it, box, depth + 1);
  }
  // z_index counts across the whole tree, not among siblings: a node at depth 3 with z 0 comes
  // before a root with z 1, and a child with a lower z than its parent goes behind it. Equal z
  // puts parents before children.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::tie(a.z, a.depth, a.order) < std::tie(b.z, b.depth, b.order);
  });
  fl::Material* mat = package(w, "ui");
  if (!mat) return;
  auto& tm = engine_->getTransformManager();
  for (std::size_t rank = 0; rank < placed.size(); ++rank) {
    Entity e = placed[rank].e;
    seen.insert(e);
    auto& node = w.component<Node>(e);
    auto& box = w.component<ComputedNode>(e);
    auto it = ui_quads_.find(e);
    if (it == ui_quads_.end()) {
      UiQuad q;
      q.entity = OwnedEntity(engine_, ui_scene_.get());
      q.mi = {engine_, mat->createInstance()};
      fl::RenderableManager::Builder(1)
          .boundingBox(fl::Box().set(math::float3{0, -1, -1}, math::float3{1, 0, 1}))
          .geometry(0, fl::RenderableManager::PrimitiveType::TRIANGLES, quad_vb_.get(), quad_ib_.get(), 0, 6)
          .material(0, q.mi.get())
          .culling(false)
          .castShadows(false)
          .receiveShadows(false)
          .build(*engine_, q.entity.get());
      tm.create(q.entity.get());
      it = ui_quads_.emplace(e, std::move(q)).first;
    }
    auto& q = it->second;
    // Later ranks sit nearer the camera; blending then draws them last.
    float z = -90.0f + static_cast<float>(rank) * (80.0f / static_cast<float>(placed.size() + 1));
    // Boxes count y downwards and the scene counts it upwards, hence the minus. z stays between
    // -90 and -10, inside the camera's depth of 0 to 100: three nodes give a step of 20 and sit at
    // -90, -70 and -50.
    math::mat4f place = math::mat4f::translation(math::float3{box.x, -box.y, z}) *
                        math::mat4f::scaling(math::float3{box.width, box.height, 1});
    // The turn moves this quad alone, as children were laid out from the unturned box. The product
    // reads from the right: a 100 by 50 quad has its centre at (50, -25), the shift by (-50, 25)
    // brings that to the origin, then come the rotation and the move to the box's centre.
    if (const auto* turn = w.get<NodeTurn>(e); turn && turn->radians != 0) {
      // About the centre; the picture's y runs up, so a clockwise turn is a negative one.
      place = math::mat4f::translation(math::float3{box.x + box.width / 2, -box.y - box.height / 2, z}) *
              math::mat4f::rotation(-turn->radians, math::float3{0, 0, 1}) *
              math::mat4f::translation(math::float3{-box.width / 2, box.height / 2, 0}) *
              math::mat4f::scaling(math::float3{box.width, box.height, 1});
    }
    tm.setTransform(tm.getInstance(q.entity.get()), place);
    auto& rm = engine_->getRenderableManager();
    if (const auto* custom = w.get<MaterialNode>(e)) {
      // A node with its own material shows nothing until the material and every picture it
      // names can be drawn, so a half-bound material never shows.
      fl::MaterialInstance* own = pictures_ready(w, custom->material) ? material(w, custom->material) : nullptr;
      if (own) rm.setMaterialInstanceAt(rm.getInstance(q.entity.get()), 0, own);
      if (own && !q.in_scene) ui_scene_->addEntity(q.entity.get());
      if (!own && q.in_scene) ui_scene_->remove(q.entity.get());
      q.in_scene = own != nullptr;
      q.custom = own != nullptr;
      continue;
    }
    if (q.custom) {
      rm.setMaterialInstanceAt(rm.getInstance(q.entity.get()), 0, q.mi.get());
      q.custom = false;
    }
    q.mi->setParameter("color",
                       math::float4{node.background.r, node.background.g, node.background.b, node.background.a});
    q.mi->setParameter("tint", math::float4{node.tint.r, node.tint.g, node.tint.b, node.tint.a});
    std::optional<Handle<Image>> picture = node.image;
    // A caption's picture replaces the node's own image; if it cannot be drawn, the node is left
    // without a picture.
    if (auto* label = w.get<Caption>(e)) picture = label_picture(w, e, *label, box, scale);
    // A node that only holds others fills nothing, yet its quad would still blend every
    // pixel it covers: a window-sized holder costs a whole screen of shading.
    const bool empty = node.background.a <= 0.0f && (!picture || node.tint.a <= 0.0f);
    if (empty || box.width <= 0.0f || box.height <= 0.0f) {
      if (q.in_scene) ui_scene_->remove(q.entity.get());
      q.in_scene = false;
      continue;
    }
    GpuTexture* gt = picture ? texture(w, Texture{*picture, true, false, false}) : nullptr;
    using S = fl::TextureSampler;
    // A picture shown smaller than it is reads from its smaller levels: no shimmer at its
    // edges, and on a software rasteriser far fewer texels fetched per pixel.
    const bool levels = gt && gt->get()->getLevels() > 1;
    q.mi->setParameter("image", gt ? gt->get() : white(),
                       S(levels ? S::MinFilter::LINEAR_MIPMAP_LINEAR : S::MinFilter::LINEAR, S::MagFilter::LINEAR));
    q.mi->setParameter("textured", gt ? 1.0f : 0.0f);
    if (!q.in_scene) ui_scene_->addEntity(q.entity.get());
    q.in_scene = true;
  }
  for (auto it = ui_quads_.begin(); it != ui_quads_.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    if (auto l = labels_.find(it->first); l != labels_.end()) {
      w.res_mut<Assets<Image>>().remove(l->second.image);
      // Only this node's quad used the picture, and it is gone with it.
      if (auto t = textures_.find(l->second.image.id); t != textures_.end()) {
        // The quad's material instance has this texture bound until the quad is erased below, so
        // the texture is moved to a list that outlives it.
        retired_textures_.push_back(std::move(t->second.texture));
        textures_.erase(t);
      }
      labels_.erase(l);
    }
    it = ui_quads_.erase(it);
  }
  ui_camera_.camera->setProjection(fl::Camera::Projection::ORTHO, 0.0, sw, -sh, 0.0, 0.0, 100.0);
  ui_camera_.camera->setModelMatrix(math::mat4f{1.0f});
  view->setViewport({0, 0, surface_w_, surface_h_});
  ui_visible_ = !placed.empty();
}

}  // namespace engine::render
