/*
 * Turns a layout's quads into engine nodes in two stages. placements resolves each quad's
 * transform and clip into an unturned rectangle, a picture region and a turn; present then gives
 * each drawable placement a node entity, taking its picture from glyph, mask or crop where it
 * needs one. Those three keep their results in maps that outlive a call, and the Presenter removes
 * these pictures from the assets itself. Entities are pooled and reused by position, so a reused
 * one must lose what its last placement left on it.
 */
#include "engine/layout_present.hpp"

#include <algorithm>
#include <cmath>

#include "engine/assets.hpp"
#include "engine/ui_turn.hpp"

namespace engine::ui {

namespace {

// The comparison is exact: a mirrored uv, say {1, 0, -1, 1}, fails it and so goes through crop.
bool whole(const Rect& uv) { return uv.x == 0 && uv.y == 0 && uv.width == 1 && uv.height == 1; }

// Pictures cut for clipping and slicing are kept while they are used; a layout that keeps
// changing them is bounded by starting over.
constexpr std::size_t kCacheLimit = 4096;

bool rounded(const Quad& q) {
  return q.kind == Quad::Kind::Fill && std::any_of(q.radius.begin(), q.radius.end(), [](float r) { return r > 0; });
}

// Signed distance to a box whose corners (top left, top right, bottom right, bottom left)
// have their own radius; negative inside.
float box_distance(float x, float y, const Rect& b, const std::array<float, 4>& radius) {
  const float hw = b.width / 2, hh = b.height / 2;
  const float dx = x - (b.x + hw), dy = y - (b.y + hh);
  const std::size_t corner = dy < 0 ? (dx < 0 ? 0 : 1) : (dx < 0 ? 3 : 2);
  const float r = std::clamp(radius[corner], 0.0f, std::min(hw, hh));
  // Offsets from the centre of the corner's arc. For a 40 x 40 box of radius 20, the point (1.5,
  // 1.5) gives 18.5 on both axes, and hypot 26.2 less 20 puts it 6.2 outside. The second term
  // below counts only when both offsets are negative.
  const float qx = std::abs(dx) - hw + r, qy = std::abs(dy) - hh + r;
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}

}  // namespace

Image coverage(const Rounded& r) {
  Image img;
  img.width = std::max(r.width, 1u);
  img.height = std::max(r.height, 1u);
  img.rgba.assign(std::size_t{img.width} * img.height * 4, 255);
  const auto& h = r.hole;
  // hole holds border widths in the order left, right, top, bottom.
  const Rect inner{r.shape.x + h[0], r.shape.y + h[2], r.shape.width - h[0] - h[1], r.shape.height - h[2] - h[3]};
  // Without a positive width, or when the borders leave no inner area, the shape is filled solid.
  const bool cut =
      std::any_of(h.begin(), h.end(), [](float v) { return v > 0; }) && inner.width > 0 && inner.height > 0;
  // The inner corners are the outer ones less the wider of the two borders that meet there.
  const std::array<float, 4> inner_radius{
      std::max(0.0f, r.radius[0] - std::max(h[0], h[2])), std::max(0.0f, r.radius[1] - std::max(h[1], h[2])),
      std::max(0.0f, r.radius[2] - std::max(h[1], h[3])), std::max(0.0f, r.radius[3] - std::max(h[0], h[3]))};
  // Layout px per picture pixel: a 40 px rect drawn 80 pixels wide gives 0.5. The floor on soft
  // avoids dividing by zero when the rect has no size.
  const float sx = r.rect.width / static_cast<float>(img.width), sy = r.rect.height / static_cast<float>(img.height);
  // One picture pixel of softening, measured in layout px.
  const float soft = std::max(std::max(sx, sy), 1e-3f);
  for (std::uint32_t j = 0; j < img.height; ++j)
    for (std::uint32_t i = 0; i < img.width; ++i) {
      const float x = r.rect.x + (static_cast<float>(i) + 0.5f) * sx,
                  y = r.rect.y + (static_cast<float>(j) + 0.5f) * sy;
      // With soft at 1, a distance of -0.5 gives 1, the edge itself 0.5 and +0.5 gives 0.
      float a = std::clamp(0.5f - box_distance(x, y, r.shape, r.radius) / soft, 0.0f, 1.0f);
      if (cut) a *= 1.0f - std::clamp(0.5f - box_distance(x, y, inner, inner_radius) / soft, 0.0f, 1.0f);
      img.rgba[(std::size_t{j} * img.width + i) * 4 + 3] = static_cast<std::uint8_t>(std::lround(a * 255.0f));
    }
  return img;
}

std::vector<Placement> placements(const Layout& layout) {
  std::vector<Placement> out;
  out.reserve(layout.quads.size());
  for (const Quad& q : layout.quads) {
    const Affine& m = q.transform;
    Rect r = q.rect;
    Rect uv = q.uv;
    float turn = 0;
    if (m.axis_aligned()) {
      // Mapping the opposite edges is enough here. With a = -1 and tx = 40, a quad from 0 to 40
      // maps to 40 and 0; the swap restores 0 to 40 and a full uv becomes {1, 0, -1, 1}.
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
      // The turn is kept apart from the rectangle: the centre is mapped, the sides are scaled by
      // the lengths of the matrix's two axes, and the angle is that of the x axis.
      const auto c = m.apply({r.x + r.width / 2, r.y + r.height / 2});
      const float sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
      r = {c.x - r.width * sx / 2, c.y - r.height * sy / 2, r.width * sx, r.height * sy};
      turn = std::atan2(m.b, m.a);
    }
    std::optional<Rounded> round;
    // Sized from r before the clip, so the coverage picture spans the whole quad and uv can select
    // the visible piece of it. The sides are at least one pixel.
    if (rounded(q))
      round = Rounded{q.rect,
                      q.shape,
                      q.radius,
                      q.hole,
                      static_cast<std::uint32_t>(std::max(1L, std::lround(r.width))),
                      static_cast<std::uint32_t>(std::max(1L, std::lround(r.height)))};
    if (q.clip) {
      const Rect cut = intersect(r, *q.clip);
      if (cut.width <= 0 || cut.height <= 0) continue;
      if (!(cut == r)) {
        // uv shrinks in proportion to the rectangle, and its sign carries through: with uv {1, 0,
        // -1, 1}, cutting off the left quarter gives a start of 0.75 and a width of -0.75.
        const float u0 = uv.x + (cut.x - r.x) / r.width * uv.width;
        const float v0 = uv.y + (cut.y - r.y) / r.height * uv.height;
        uv = {u0, v0, uv.width * cut.width / r.width, uv.height * cut.height / r.height};
        r = cut;
      }
    }
    Placement p;
    p.kind = q.kind == Quad::Kind::Fill      ? Placement::Kind::Fill
             : q.kind == Quad::Kind::Picture ? Placement::Kind::Picture
             : q.kind == Quad::Kind::Glyph   ? Placement::Kind::Glyph
                                             : Placement::Kind::Material;
    p.rect = r;
    p.rotation = turn;
    p.color = q.color;
    p.image = q.image;
    p.uv = uv;
    p.font = q.font;
    p.glyph = q.glyph;
    p.font_size = q.font_size;
    p.material = q.material;
    p.rounded = round;
    out.push_back(p);
  }
  return out;
}

std::optional<Handle<Image>> Presenter::glyph(World& w, const Fonts& fonts, const Placement& p) {
  // Sizes are keyed in quarter pixels: 12 and 12.1 both give 48 and share the picture drawn for
  // whichever came first.
  GlyphKey key{p.font, p.glyph, static_cast<int>(std::lround(p.font_size * 4))};
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  auto& images = w.res_mut<Assets<Image>>();
  if (glyphs_.size() >= kCacheLimit) {
    for (auto& [k, h] : glyphs_) images.remove(h);
    glyphs_.clear();
  }
  auto bm = fonts.draw_glyph(p.font, p.glyph, p.font_size);
  // Nothing is cached for a glyph without pixels, so it is drawn again on each call; present skips
  // it.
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

Handle<Image> Presenter::mask(World& w, const Rounded& r) {
  // Pieces of the same size and shape share one picture wherever they are.
  auto k = [](float v) { return static_cast<int>(std::lround(v * 4)); };
  // The rect enters as an offset from the shape, which drops the absolute position. Anything more
  // that coverage comes to read must be added here, or different shapes would get the same
  // picture.
  const MaskKey key{static_cast<int>(r.width),
                    static_cast<int>(r.height),
                    k(r.rect.x - r.shape.x),
                    k(r.rect.y - r.shape.y),
                    k(r.rect.width),
                    k(r.rect.height),
                    k(r.shape.width),
                    k(r.shape.height),
                    k(r.radius[0]),
                    k(r.radius[1]),
                    k(r.radius[2]),
                    k(r.radius[3]),
                    k(r.hole[0]),
                    k(r.hole[1]),
                    k(r.hole[2]),
                    k(r.hole[3])};
  if (auto it = masks_.find(key); it != masks_.end()) return it->second;
  auto& images = w.res_mut<Assets<Image>>();
  if (masks_.size() >= kCacheLimit) {
    for (auto& [_, h] : masks_) images.remove(h);
    masks_.clear();
  }
  auto h = images.add(coverage(r));
  masks_.emplace(key, h);
  return h;
}

std::optional<Handle<Image>> Presenter::crop(World& w, Handle<Image> source, const Rect& uv) {
  auto& images = w.res_mut<Assets<Image>>();
  const Image* src = images.get(source);
  if (!src || src->width == 0 || src->height == 0) return std::nullopt;
  const bool flip = uv.width < 0;
  const float u0 = flip ? uv.x + uv.width : uv.x, u1 = flip ? uv.x : uv.x + uv.width;
  const auto W = static_cast<float>(src->width), H = static_cast<float>(src->height);
  // Rounds outward to whole pixels and keeps at least one column and row. For a source 4 wide and
  // a uv with x 0.75 and width -0.5, the range 0.25 to 0.75 becomes columns 1 to 3, end excluded.
  const int x0 = std::clamp(static_cast<int>(std::floor(u0 * W)), 0, static_cast<int>(src->width) - 1);
  const int x1 = std::clamp(static_cast<int>(std::ceil(u1 * W)), x0 + 1, static_cast<int>(src->width));
  const int y0 = std::clamp(static_cast<int>(std::floor(uv.y * H)), 0, static_cast<int>(src->height) - 1);
  const int y1 = std::clamp(static_cast<int>(std::ceil((uv.y + uv.height) * H)), y0 + 1, static_cast<int>(src->height));
  // The source's version is part of the key, so a picture whose version changes is cut afresh
  // instead of served from the old crop.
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
      // Mirrored, the columns are read from the right: with x0 1 and x1 3, output column 0 takes
      // source column 2.
      const std::uint32_t sx = flip ? static_cast<std::uint32_t>(x1) - 1 - x : static_cast<std::uint32_t>(x0) + x;
      const std::uint32_t sy = static_cast<std::uint32_t>(y0) + y;
      std::copy_n(&src->rgba[(std::size_t{sy} * src->width + sx) * 4], 4,
                  &out.rgba[(std::size_t{y} * out.width + x) * 4]);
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
    // Uses the index in the list, not the pool slot, so a skipped placement leaves a gap and the
    // order of the others stands.
    node.z_index = base + static_cast<int>(i);
    if (p.kind == Placement::Kind::Material) {
      // Drawn with its own material in place of a colour or picture.
    } else if (p.kind == Placement::Kind::Fill && p.rounded) {
      const auto whole_mask = mask(w, *p.rounded);
      const auto picture = whole(p.uv) ? std::optional<Handle<Image>>(whole_mask) : crop(w, whole_mask, p.uv);
      // Skipping before a pool slot is taken keeps used equal to the number of nodes written.
      if (!picture) continue;
      node.image = *picture;
      node.tint = p.color;
    } else if (p.kind == Placement::Kind::Fill) {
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
    // Inserting a fresh Node replaces the old one, but components beside it persist on a reused
    // entity, so material and turn are either set or removed each time.
    if (p.kind == Placement::Kind::Material)
      w.insert(e, MaterialNode{Handle<Material>{p.material}});
    else
      w.remove<MaterialNode>(e);
    if (p.rotation != 0)
      w.insert(e, NodeTurn{p.rotation});
    else
      w.remove<NodeTurn>(e);
  }
  // A layout with fewer quads than the last leaves surplus entities; they must go before resize
  // forgets them.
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
    for (auto& [k, h] : masks_) images->remove(h);
  }
  glyphs_.clear();
  crops_.clear();
  masks_.clear();
}

}  // namespace engine::ui
