#include "engine/layout_present.hpp"

#include <algorithm>
#include <cmath>

#include "engine/assets.hpp"
#include "engine/ui_turn.hpp"

namespace engine::ui {

namespace {

bool whole(const Rect& uv) { return uv.x == 0 && uv.y == 0 && uv.width == 1 && uv.height == 1; }

// Pictures cut for clipping and slicing are kept while they are used; a layout that keeps
// changing them is bounded by starting over.
constexpr std::size_t kCacheLimit = 4096;

}  // namespace

std::vector<Placement> placements(const Layout& layout) {
  std::vector<Placement> out;
  out.reserve(layout.quads.size());
  for (const Quad& q : layout.quads) {
    if (q.kind == Quad::Kind::Material) continue;
    const Affine& m = q.transform;
    Rect r = q.rect;
    Rect uv = q.uv;
    float turn = 0;
    if (m.axis_aligned()) {
      float x0 = m.a * r.x + m.tx, x1 = m.a * r.right() + m.tx;
      float y0 = m.d * r.y + m.ty, y1 = m.d * r.bottom() + m.ty;
      // A negative scale mirrors the quad: the picture runs the other way.
      if (x1 < x0) {
        std::swap(x0, x1);
        uv = {uv.x + uv.width, uv.y, -uv.width, uv.height};
      }
      if (y1 < y0) {
        std::swap(y0, y1);
        uv = {uv.x, uv.y + uv.height, uv.width, -uv.height};
      }
      r = {x0, y0, x1 - x0, y1 - y0};
    } else {
      const auto c = m.apply({r.x + r.width / 2, r.y + r.height / 2});
      const float sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
      r = {c.x - r.width * sx / 2, c.y - r.height * sy / 2, r.width * sx, r.height * sy};
      turn = std::atan2(m.b, m.a);
    }
    if (q.clip) {
      const Rect cut = intersect(r, *q.clip);
      if (cut.width <= 0 || cut.height <= 0) continue;
      if (!(cut == r)) {
        const float u0 = uv.x + (cut.x - r.x) / r.width * uv.width;
        const float v0 = uv.y + (cut.y - r.y) / r.height * uv.height;
        uv = {u0, v0, uv.width * cut.width / r.width, uv.height * cut.height / r.height};
        r = cut;
      }
    }
    Placement p;
    p.kind = q.kind == Quad::Kind::Fill ? Placement::Kind::Fill
             : q.kind == Quad::Kind::Picture ? Placement::Kind::Picture
                                               : Placement::Kind::Glyph;
    p.rect = r;
    p.rotation = turn;
    p.color = q.color;
    p.image = q.image;
    p.uv = uv;
    p.font = q.font;
    p.glyph = q.glyph;
    p.font_size = q.font_size;
    out.push_back(p);
  }
  return out;
}

std::optional<Handle<Image>> Presenter::glyph(World& w, const Fonts& fonts, const Placement& p) {
  GlyphKey key{p.font, p.glyph, static_cast<int>(std::lround(p.font_size * 4))};
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  auto& images = w.res_mut<Assets<Image>>();
  if (glyphs_.size() >= kCacheLimit) {
    for (auto& [k, h] : glyphs_) images.remove(h);
    glyphs_.clear();
  }
  auto bm = fonts.draw_glyph(p.font, p.glyph, p.font_size);
  if (bm.width == 0 || bm.height == 0) return std::nullopt;
  Image img;
  img.width = bm.width;
  img.height = bm.height;
  img.rgba.assign(std::size_t{bm.width} * bm.height * 4, 255);
  for (std::size_t i = 0; i < bm.coverage.size(); ++i) img.rgba[i * 4 + 3] = bm.coverage[i];
  auto h = images.add(std::move(img));
  glyphs_.emplace(key, h);
  return h;
}

std::optional<Handle<Image>> Presenter::crop(World& w, Handle<Image> source, const Rect& uv) {
  auto& images = w.res_mut<Assets<Image>>();
  const Image* src = images.get(source);
  if (!src || src->width == 0 || src->height == 0) return std::nullopt;
  const bool flip = uv.width < 0;
  const float u0 = flip ? uv.x + uv.width : uv.x, u1 = flip ? uv.x : uv.x + uv.width;
  const auto W = static_cast<float>(src->width), H = static_cast<float>(src->height);
  const int x0 = std::clamp(static_cast<int>(std::floor(u0 * W)), 0, static_cast<int>(src->width) - 1);
  const int x1 = std::clamp(static_cast<int>(std::ceil(u1 * W)), x0 + 1, static_cast<int>(src->width));
  const int y0 = std::clamp(static_cast<int>(std::floor(uv.y * H)), 0, static_cast<int>(src->height) - 1);
  const int y1 = std::clamp(static_cast<int>(std::ceil((uv.y + uv.height) * H)), y0 + 1, static_cast<int>(src->height));
  CropKey key{source.id, images.version(source), x0, y0, x1, y1, flip};
  if (auto it = crops_.find(key); it != crops_.end()) return it->second;
  if (crops_.size() >= kCacheLimit) {
    for (auto& [k, h] : crops_) images.remove(h);
    crops_.clear();
  }
  Image out;
  out.width = static_cast<std::uint32_t>(x1 - x0);
  out.height = static_cast<std::uint32_t>(y1 - y0);
  out.srgb = src->srgb;
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::uint32_t sx = flip ? static_cast<std::uint32_t>(x1) - 1 - x : static_cast<std::uint32_t>(x0) + x;
      const std::uint32_t sy = static_cast<std::uint32_t>(y0) + y;
      std::copy_n(&src->rgba[(std::size_t{sy} * src->width + sx) * 4], 4, &out.rgba[(std::size_t{y} * out.width + x) * 4]);
    }
  auto h = images.add(std::move(out));
  crops_.emplace(key, h);
  return h;
}

void Presenter::present(World& w, const Layout& layout, const Fonts& fonts, int base) {
  const auto list = placements(layout);
  const auto* ui_scale = w.try_res<UiScale>();
  const float s = ui_scale && ui_scale->scale > 0 ? ui_scale->scale : 1.0f;
  std::size_t used = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Placement& p = list[i];
    engine::Node node;
    node.left = engine::Val::px(p.rect.x / s);
    node.top = engine::Val::px(p.rect.y / s);
    node.width = engine::Val::px(p.rect.width / s);
    node.height = engine::Val::px(p.rect.height / s);
    node.z_index = base + static_cast<int>(i);
    if (p.kind == Placement::Kind::Fill) {
      node.background = p.color;
    } else {
      std::optional<Handle<Image>> picture;
      if (p.kind == Placement::Kind::Glyph) {
        picture = glyph(w, fonts, p);
        if (picture && !whole(p.uv)) picture = crop(w, *picture, p.uv);
      } else {
        picture = whole(p.uv) ? std::optional<Handle<Image>>(p.image) : crop(w, p.image, p.uv);
      }
      if (!picture) continue;
      node.image = *picture;
      node.tint = p.color;
    }
    if (used == pool_.size()) pool_.push_back(w.spawn_with(Presented{}));
    Entity e = pool_[used++];
    if (!w.alive(e)) {
      e = w.spawn_with(Presented{});
      pool_[used - 1] = e;
    }
    w.insert(e, node);
    if (p.rotation != 0)
      w.insert(e, NodeTurn{p.rotation});
    else
      w.remove<NodeTurn>(e);
  }
  for (std::size_t i = used; i < pool_.size(); ++i)
    if (w.alive(pool_[i])) w.despawn(pool_[i]);
  pool_.resize(used);
}

void Presenter::clear(World& w) {
  for (Entity e : pool_)
    if (w.alive(e)) w.despawn(e);
  pool_.clear();
  if (auto* images = w.try_res_mut<Assets<Image>>()) {
    for (auto& [k, h] : glyphs_) images->remove(h);
    for (auto& [k, h] : crops_) images->remove(h);
  }
  glyphs_.clear();
  crops_.clear();
}

}  // namespace engine::ui
