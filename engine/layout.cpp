/*
 * Turns a tree of styled nodes into boxes and a flat list of quads, and supplies the scale and
 * colour arithmetic that goes with it. A layout is one walk from the roots: the children of a node
 * are measured first, then each is placed, emits its own quads and passes its inner box,
 * transform, clip and stacking index on to its children. Measuring recurses as well, since an
 * automatic size depends on the content below it. Text is broken into lines while measuring, and
 * drawing reuses those lines. Quads come out in tree order, and a last stable sort by stacking
 * index applies once the walk is done.
 */
#include "engine/layout.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

namespace engine::ui {

// An id is the node's index in nodes_, and nodes are only ever appended, so ids stay valid until
// clear(). References obtained from style() or children() do not: push_back may move the entries.
// A parent has to be added before its children, and the order of adding siblings is the order in
// which they are laid out and drawn.
NodeId Tree::add(Style style, std::optional<NodeId> parent) {
  if (parent && parent->index >= nodes_.size()) {
    fmt::print(stderr, "engine::ui: node {} has no parent {} in this tree\n", nodes_.size(), parent->index);
    std::abort();
  }
  NodeId id{static_cast<std::uint32_t>(nodes_.size())};
  nodes_.push_back({std::move(style), parent ? parent->index : kNone, {}});
  if (parent)
    nodes_[parent->index].children.push_back(id);
  else
    roots_.push_back(id);
  return id;
}

// Roots store kNone, which is turned back into an empty optional here. The id is not range
// checked.
std::optional<NodeId> Tree::parent(NodeId id) const {
  auto p = nodes_[id.index].parent;
  if (p == kNone) return std::nullopt;
  return NodeId{p};
}

// Indices start again at 0 afterwards, so an id kept from before would name whichever node is
// added in its place.
void Tree::clear() {
  nodes_.clear();
  roots_.clear();
}

// Rectangles that do not meet give a zero size, not a negative one: spans 0 to 10 and 20 to 30
// give x 20 and width 0. The cull in push() relies on this.
Rect intersect(const Rect& a, const Rect& b) {
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// The product applies r first and l second, so parent_world * local maps a point through the
// node's own transform before that of its ancestors.
Affine operator*(const Affine& l, const Affine& r) {
  return {l.a * r.a + l.c * r.b, l.b * r.a + l.d * r.b,          l.a * r.c + l.c * r.d,
          l.b * r.c + l.d * r.d, l.a * r.tx + l.c * r.ty + l.tx, l.b * r.tx + l.d * r.ty + l.ty};
}

namespace {

struct Size {
  float width = 0, height = 0;
};

// The smallest upright rectangle around the transformed r. All four corners are needed because a
// rotation can make any of them the extreme one; a square of side 10 turned by 45 degrees gives
// about 14.1 each way.
Rect bounds(const Affine& m, const Rect& r) {
  const math::float2 p[4] = {m.apply({r.x, r.y}), m.apply({r.right(), r.y}), m.apply({r.x, r.bottom()}),
                             m.apply({r.right(), r.bottom()})};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const auto& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// r is already in window pixels while border widths are design units, hence the scale. Borders
// wider than the box leave an empty inside, not a negative one.
Rect inside_border(const Rect& r, const Border& b, float scale) {
  return {r.x + b.left * scale, r.y + b.top * scale, std::max(0.0f, r.width - (b.left + b.right) * scale),
          std::max(0.0f, r.height - (b.top + b.bottom) * scale)};
}

// Lines of a text node, kept for the width they were broken for: measuring and drawing
// ask the same question, and shaping is the costly part of a layout.
struct TextBox {
  // The width the lines were broken for, in window pixels. -1 means not measured yet; widths
  // passed in are clamped to 0 or more, so none of them matches it.
  float avail = -1;
  std::vector<std::string> lines;
  // One advance per entry of `lines`, at the same index; text() needs them to justify each line.
  std::vector<float> widths;
  FontMetrics metrics;
  Size size;
};

// Works on one layout. It holds references to the tree, the sources and the output, which must
// outlive it, and texts_ is sized from the tree at construction, so no node may be added while it
// runs.
class Engine {
 public:
  Engine(const Tree& tree, const Sources& sources, float scale, Layout& out)
      : tree_(tree), src_(sources), scale_(scale), out_(out), texts_(tree.size()) {}

  void run(float width, float height) {
    out_.boxes.assign(tree_.size(), Rect{});
    out_.quads.clear();
    zs_.clear();
    const Rect window{0, 0, width, height};
    // The window acts as the parent of the roots, with a default style: a row, packed at the
    // start, at stacking index 0. Percentages on a root are therefore of the window.
    place_children(tree_.roots(), Style{}, window, Affine{}, std::nullopt, 0, false);
    order();
  }

 private:
  const Tree& tree_;
  const Sources& src_;
  float scale_;
  Layout& out_;
  std::vector<TextBox> texts_;
  std::vector<int> zs_;

  [[nodiscard]] float px(float v) const { return v * scale_; }

  // Keeps one width per node, so asking for another replaces the lines. The returned reference
  // points into texts_ and shows the new lines after such a call.
  const TextBox& text_box(NodeId id, float avail) {
    auto& tb = texts_[id.index];
    if (tb.avail == avail) return tb;
    const Text& t = *tree_.style(id).text;
    tb = {};
    // Set before the early return, so that a node without usable text or font is remembered as
    // measured too, with no lines and zero size.
    tb.avail = avail;
    if (!src_.fonts || !src_.fonts->contains(t.font) || t.text.empty()) return tb;
    const float size = px(t.size);
    tb.metrics = src_.fonts->metrics(t.font, size);
    tb.lines = src_.fonts->break_lines(t.font, t.text, size, avail, t.wrap);
    for (const auto& l : tb.lines) {
      tb.widths.push_back(src_.fonts->advance(t.font, l, size));
      tb.size.width = std::max(tb.size.width, tb.widths.back());
    }
    tb.size.height = tb.metrics.line_height * static_cast<float>(tb.lines.size());
    return tb;
  }

  // The node's own content, borders included, when it is given `avail` inside its parent.
  Size content(NodeId id, Size avail) {
    // Relative children add up along the direction and the largest counts across it; a row of 30 x
    // 10 and 40 x 20 measures 70 x 20. Absolute children take no part, so a node holding nothing
    // else shrinks to its borders. A node with text does not measure its children at all.
    const Style& st = tree_.style(id);
    const float bx = px(st.border.left + st.border.right), by = px(st.border.top + st.border.bottom);
    const Size inner{std::max(0.0f, avail.width - bx), std::max(0.0f, avail.height - by)};
    Size s;
    if (st.text) {
      s = text_box(id, inner.width).size;
    } else {
      for (NodeId c : tree_.children(id)) {
        const Style& cs = tree_.style(c);
        if (cs.position != Position::Relative) continue;
        // With Stretch, a child of automatic size reports all the room across the direction, so an
        // automatically wide column that stretches such a child takes the full available width.
        Size o = outer(c, inner, st, true);
        if (st.direction == Direction::Row) {
          s.width += o.width;
          s.height = std::max(s.height, o.height);
        } else {
          s.height += o.height;
          s.width = std::max(s.width, o.width);
        }
      }
    }
    return {s.width + bx, s.height + by};
  }

  // Horizontal margins are percentages of the parent's width and vertical ones of its height.
  // Automatic margins count as 0.
  Size margins(const Style& st, Size parent) const {
    return {st.margin.left.resolve(parent.width, scale_) + st.margin.right.resolve(parent.width, scale_),
            st.margin.top.resolve(parent.height, scale_) + st.margin.bottom.resolve(parent.height, scale_)};
  }

  // The box with borders but without margins. Each axis takes the first that applies: an explicit
  // size, the span between two opposite insets (absolute nodes), stretch (nodes in the flow), then
  // the content. In a parent 400 wide, insets of 10 and 30 with margins of 5 on both sides span
  // 350.
  Size size(NodeId id, Size parent, const Style& ps, bool in_flow) {
    const Style& st = tree_.style(id);
    const Size m = margins(st, parent);
    const bool stretch_x = in_flow && ps.direction == Direction::Column && ps.align == Align::Stretch;
    const bool stretch_y = in_flow && ps.direction == Direction::Row && ps.align == Align::Stretch;
    const bool span_x = !in_flow && !st.left.is_auto() && !st.right.is_auto();
    const bool span_y = !in_flow && !st.top.is_auto() && !st.bottom.is_auto();
    float w = 0, h = 0;
    if (!st.width.is_auto())
      w = st.width.resolve(parent.width, scale_);
    else if (span_x)
      w = parent.width - st.left.resolve(parent.width, scale_) - st.right.resolve(parent.width, scale_) - m.width;
    else if (stretch_x)
      w = parent.width - m.width;
    else
      w = content(id, {parent.width - m.width - (in_flow ? 0 : st.left.resolve(parent.width, scale_)),
                       parent.height - m.height})
              .width;
    // Height comes second because content height can depend on the width just found: text wrapped
    // into a narrower box has more lines.
    if (!st.height.is_auto())
      h = st.height.resolve(parent.height, scale_);
    else if (span_y)
      h = parent.height - st.top.resolve(parent.height, scale_) - st.bottom.resolve(parent.height, scale_) - m.height;
    else if (stretch_y)
      h = parent.height - m.height;
    else
      h = content(id, {w, parent.height - m.height}).height;
    // Insets or margins larger than the parent would make a size negative, so it stops at 0.
    return {std::max(0.0f, w), std::max(0.0f, h)};
  }

  Size outer(NodeId id, Size parent, const Style& ps, bool in_flow) {
    Size s = size(id, parent, ps, in_flow);
    Size m = margins(tree_.style(id), parent);
    return {s.width + m.width, s.height + m.height};
  }

  static float along(Justify j, float free) { return j == Justify::Start ? 0 : j == Justify::Center ? free / 2 : free; }
  // Stretch gives 0 like Start: a stretched child already fills the room, and one with an explicit
  // size sits at the start.
  static float across(Align a, float free) { return a == Align::Center ? free / 2 : a == Align::End ? free : 0; }

  // Two passes are needed, because Center and End cannot place the first child before the sizes of
  // all children in the flow are known. `inner` is the parent's box inside its borders, before any
  // transform.
  void place_children(const std::vector<NodeId>& kids, const Style& ps, const Rect& inner, const Affine& world,
                      const std::optional<Rect>& clip, int z, bool hidden) {
    const Size avail{inner.width, inner.height};
    const bool row = ps.direction == Direction::Row;
    // The row or column of relative children first, then each absolute child on its own.
    float total = 0;
    std::vector<Size> sizes(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) {
      const Style& cs = tree_.style(kids[i]);
      const bool flow = cs.position == Position::Relative;
      sizes[i] = size(kids[i], avail, ps, flow);
      if (flow) {
        Size m = margins(cs, avail);
        total += row ? sizes[i].width + m.width : sizes[i].height + m.height;
      }
    }
    // With 100 available and children of 30 and 40, Center starts at 15, so they sit at 15 and 45.
    // When the children overflow, the free space is negative: Center spills over both ends and End
    // over the start.
    float cursor = along(ps.justify, (row ? avail.width : avail.height) - total);
    for (std::size_t i = 0; i < kids.size(); ++i) {
      const Style& cs = tree_.style(kids[i]);
      const Size s = sizes[i];
      const float ml = cs.margin.left.resolve(avail.width, scale_), mr = cs.margin.right.resolve(avail.width, scale_);
      const float mt = cs.margin.top.resolve(avail.height, scale_), mb = cs.margin.bottom.resolve(avail.height, scale_);
      float x = 0, y = 0;
      if (cs.position == Position::Relative) {
        if (row) {
          x = cursor + ml;
          y = across(ps.align, avail.height - s.height - mt - mb) + mt;
          // The cursor moves on by box and margins before the insets below are applied, so an
          // inset shifts this child without moving its siblings.
          cursor += s.width + ml + mr;
        } else {
          y = cursor + mt;
          x = across(ps.align, avail.width - s.width - ml - mr) + ml;
          cursor += s.height + mt + mb;
        }
        // Relative insets shift the node from where the flow put it.
        if (!cs.left.is_auto())
          x += cs.left.resolve(avail.width, scale_);
        else if (!cs.right.is_auto())
          x -= cs.right.resolve(avail.width, scale_);
        if (!cs.top.is_auto())
          y += cs.top.resolve(avail.height, scale_);
        else if (!cs.bottom.is_auto())
          y -= cs.bottom.resolve(avail.height, scale_);
      } else {
        // An absolute child with no inset on an axis is justified or aligned as if it were alone
        // in the parent. In a parent 200 wide, a right inset of 10 puts a child of width 50 at
        // 140.
        const float free_x = avail.width - s.width - ml - mr, free_y = avail.height - s.height - mt - mb;
        if (!cs.left.is_auto())
          x = cs.left.resolve(avail.width, scale_) + ml;
        else if (!cs.right.is_auto())
          x = avail.width - cs.right.resolve(avail.width, scale_) - mr - s.width;
        else
          x = (row ? along(ps.justify, free_x) : across(ps.align, free_x)) + ml;
        if (!cs.top.is_auto())
          y = cs.top.resolve(avail.height, scale_) + mt;
        else if (!cs.bottom.is_auto())
          y = avail.height - cs.bottom.resolve(avail.height, scale_) - mb - s.height;
        else
          y = (row ? across(ps.align, free_y) : along(ps.justify, free_y)) + mt;
      }
      place(kids[i], Rect{inner.x + x, inner.y + y, s.width, s.height}, world, clip, z, hidden);
    }
  }

  // The box is recorded and the children are placed even when the node is hidden, so boxes stay
  // complete; only quads are held back. A child cannot become visible again below a hidden
  // ancestor.
  void place(NodeId id, const Rect& box, const Affine& parent_world, const std::optional<Rect>& parent_clip,
             int parent_z, bool parent_hidden) {
    const Style& st = tree_.style(id);
    out_.boxes[id.index] = box;
    const bool hidden = parent_hidden || st.visibility == Visibility::Hidden;
    const int z = st.z.value_or(parent_z);
    Affine world = parent_world;
    const Transform& t = st.transform;
    if (t.x != 0 || t.y != 0 || t.scale_x != 1 || t.scale_y != 1 || t.rotation != 0) {
      const float cx = box.x + box.width / 2, cy = box.y + box.height / 2;
      const float co = std::cos(t.rotation), si = std::sin(t.rotation);
      Affine local{co * t.scale_x, si * t.scale_x, -si * t.scale_y, co * t.scale_y, 0, 0};
      // The translation keeps the centre fixed apart from the node's own offset. For a centre at x
      // 50 and scale 2 it is 50 - 100 = -50, so 50 maps to 100 - 50 = 50 again.
      local.tx = cx + px(t.x) - (local.a * cx + local.c * cy);
      local.ty = cy + px(t.y) - (local.b * cx + local.d * cy);
      world = parent_world * local;
    }
    // Drawn with the parent's clip: the node's own clip is worked out afterwards and cuts its
    // descendants, not its own background, border or text. Emitting before the children also puts
    // them on top.
    if (!hidden) emit(id, st, box, world, parent_clip, z);
    const Rect inner = inside_border(box, st.border, scale_);
    std::optional<Rect> clip = parent_clip;
    if (st.clip) {
      // Clips are upright rectangles, so under a rotation this is the box around the turned inside
      // and somewhat larger than it. Nested clips can only shrink.
      Rect mine = bounds(world, inner);
      clip = clip ? intersect(*clip, mine) : mine;
    }
    place_children(tree_.children(id), st, inner, world, clip, z, hidden);
  }

  // Every quad passes through here, which lets the callers produce empty pieces freely. It fills
  // in the fields that all kinds share.
  void push(Quad q, const Affine& world, const std::optional<Rect>& clip, int z, NodeId id) {
    // A position computed from a projection can be infinite or not a number: such a quad
    // has no place on the screen and is left out rather than handed to the renderer.
    const bool finite = std::isfinite(q.rect.x) && std::isfinite(q.rect.y) && std::isfinite(q.rect.width) &&
                        std::isfinite(q.rect.height) && std::isfinite(world.a) && std::isfinite(world.b) &&
                        std::isfinite(world.c) && std::isfinite(world.d) && std::isfinite(world.tx) &&
                        std::isfinite(world.ty);
    if (!finite || !(q.rect.width > 0) || !(q.rect.height > 0)) return;
    q.transform = world;
    q.clip = clip;
    q.node = id;
    // Compared after the transform, since the clip is in window space; a quad wholly outside it is
    // dropped, while one partly inside is kept whole and carries the clip along.
    if (clip) {
      Rect b = bounds(world, q.rect);
      Rect cut = intersect(*clip, b);
      if (cut.width <= 0 || cut.height <= 0) return;
    }
    out_.quads.push_back(q);
    // zs_ runs parallel to the quads, entry for entry, and order() depends on it; add to both or
    // to neither.
    zs_.push_back(z);
  }

  // Within one stacking index the order of the calls is the order of drawing: background, picture,
  // border, text. A material takes the place of background and picture, but border and text still
  // follow.
  void emit(NodeId id, const Style& st, const Rect& box, const Affine& world, const std::optional<Rect>& clip, int z) {
    const float shorter = std::min(box.width, box.height);
    std::array<float, 4> radius{};
    // Percent of the shorter side: 50 on a 200 x 80 box gives 40 pixels, a full half circle at
    // each end.
    for (std::size_t k = 0; k < radius.size(); ++k) radius[k] = st.border.radius[k] / 100.0f * shorter;
    if (st.material) {
      Quad q;
      q.kind = Quad::Kind::Material;
      q.rect = box;
      q.material = *st.material;
      q.radius = radius;
      q.shape = box;
      push(q, world, clip, z, id);
    } else {
      if (st.background.a > 0) {
        Quad q;
        q.rect = box;
        q.color = st.background;
        q.radius = radius;
        q.shape = box;
        push(q, world, clip, z, id);
      }
      if (st.picture) picture(id, *st.picture, box, world, clip, z);
    }
    border(id, st.border, box, radius, world, clip, z);
    if (st.text) text(id, *st.text, inside_border(box, st.border, scale_), world, clip, z);
  }

  void picture(NodeId id, const Picture& p, const Rect& box, const Affine& world, const std::optional<Rect>& clip,
               int z) {
    // Mirroring moves each piece to the opposite side of the box and reverses its texture span. In
    // a box from 0 to 100, the piece at 0 to 10 goes to 90 to 100.
    auto add = [&](Rect r, Rect uv) {
      if (p.flip_x) {
        r.x = box.x + (box.right() - r.right());
        uv = {uv.x + uv.width, uv.y, -uv.width, uv.height};
      }
      Quad q;
      q.kind = Quad::Kind::Picture;
      q.rect = r;
      q.uv = uv;
      q.image = p.image;
      q.color = p.tint;
      push(q, world, clip, z, id);
    };
    std::optional<std::array<std::uint32_t, 2>> pic;
    if (p.slice && src_.picture_size) pic = src_.picture_size(p.image);
    if (!pic || (*pic)[0] == 0 || (*pic)[1] == 0) {
      add(box, {0, 0, 1, 1});
      return;
    }
    const auto pw = static_cast<float>((*pic)[0]), ph = static_cast<float>((*pic)[1]);
    const NineSlice& s = *p.slice;
    // One factor for both axes keeps the corners in proportion. A 64 x 64 picture with insets of
    // 16 in a 32 x 128 box gets min(1, 0.5, 2) = 0.5, so corners of 8 pixels.
    const float k = std::min({s.max_corner_scale, box.width / pw, box.height / ph});
    float l = s.left * k, r = s.right * k, t = s.top * k, b = s.bottom * k;
    // The factor above already makes insets fit that together are no wider than the picture.
    // Larger ones are shrunk here so that they meet instead of crossing, and push() drops the
    // empty middle.
    if (l + r > box.width && l + r > 0) {
      const float f = box.width / (l + r);
      l *= f;
      r *= f;
    }
    if (t + b > box.height && t + b > 0) {
      const float f = box.height / (t + b);
      t *= f;
      b *= f;
    }
    const float xs[4] = {box.x, box.x + l, box.right() - r, box.right()};
    const float ys[4] = {box.y, box.y + t, box.bottom() - b, box.bottom()};
    // Texture cuts use the unscaled insets as fractions of the picture, so a corner shows the same
    // part of it at any drawn size.
    const float us[4] = {0, s.left / pw, 1 - s.right / pw, 1};
    const float vs[4] = {0, s.top / ph, 1 - s.bottom / ph, 1};
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        add({xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]},
            {us[col], vs[row], us[col + 1] - us[col], vs[row + 1] - vs[row]});
  }

  void border(NodeId id, const Border& b, const Rect& box, const std::array<float, 4>& radius, const Affine& world,
              const std::optional<Rect>& clip, int z) {
    const float l = px(b.left), r = px(b.right), t = px(b.top), bo = px(b.bottom);
    // Each piece carries the whole box as `shape` and all four widths as `hole`, so the curves of
    // neighbouring pieces line up although each has its own colour.
    auto edge = [&](Rect rect, Color c) {
      if (c.a <= 0) return;
      Quad q;
      q.rect = rect;
      q.color = c;
      q.radius = radius;
      q.shape = box;
      q.hole = {l, r, t, bo};
      push(q, world, clip, z, id);
    };
    // The top and bottom pieces reach down over the rounded corners, so that the ring's
    // curves lie in them; the side pieces hold only the straight part between.
    float te = std::max({t, radius[0], radius[1]}), be = std::max({bo, radius[2], radius[3]});
    // Both pieces shrink in proportion when they would overlap. In a box 40 high with radii of 30,
    // 30 + 30 becomes 20 + 20, and the side pieces have no height left and are dropped.
    if (te + be > box.height && te + be > 0) {
      const float f = box.height / (te + be);
      te *= f;
      be *= f;
    }
    edge({box.x, box.y, box.width, te}, b.top_color);
    edge({box.x, box.bottom() - be, box.width, be}, b.bottom_color);
    edge({box.x, box.y + te, l, box.height - te - be}, b.left_color);
    edge({box.right() - r, box.y + te, r, box.height - te - be}, b.right_color);
  }

  void text(NodeId id, const Text& t, const Rect& inner, const Affine& world, const std::optional<Rect>& clip, int z) {
    // Prefers the width of the last measurement: a box shrunk to its text can differ from it by a
    // rounding error, and breaking again could move a word. A node with both sizes given was never
    // measured, so its inner width is used.
    const TextBox& tb = text_box(id, texts_[id.index].avail >= 0 ? texts_[id.index].avail : inner.width);
    if (tb.lines.empty()) return;
    const float size = px(t.size);
    // Glyph boxes relative to the node's inner corner, once for the shadow and the text.
    struct Placed {
      std::uint32_t glyph;
      Rect rect;
    };
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < tb.lines.size(); ++i) {
      const float free = inner.width - tb.widths[i];
      const float x0 = t.justify == TextJustify::Left ? 0 : t.justify == TextJustify::Center ? free / 2 : free;
      // The baseline of line i, with y growing downwards: ascent 20 and line height 30 put the
      // lines at 20, 50 and 80.
      const float base = tb.metrics.ascent + tb.metrics.line_height * static_cast<float>(i);
      for (const Glyph& g : src_.fonts->shape(t.font, tb.lines[i], size).glyphs) {
        const GlyphBox gb = src_.fonts->glyph_box(t.font, g.index, size);
        // Glyphs without an area, such as spaces, need no quad; the positions of the others
        // already come from shaping.
        if (gb.width <= 0 || gb.height <= 0) continue;
        placed.push_back({g.index, {x0 + g.x + gb.x, base + g.y + gb.y, gb.width, gb.height}});
      }
    }
    auto pass = [&](Color colour, float dx, float dy) {
      for (const auto& p : placed) {
        Quad q;
        q.kind = Quad::Kind::Glyph;
        q.rect = {inner.x + dx + p.rect.x, inner.y + dy + p.rect.y, p.rect.width, p.rect.height};
        q.color = colour;
        q.font = t.font;
        q.glyph = p.glyph;
        q.font_size = size;
        push(q, world, clip, z, id);
      }
    };
    // All shadow copies go out before the text itself, so no glyph is covered by the shadow of its
    // neighbour.
    if (t.shadow) {
      pass(t.shadow->color, px(t.shadow->dx), px(t.shadow->dy));
      // Eight copies around the glyph make a ring that parts the text from any ground.
      if (const float r = px(t.shadow->outline); r > 0)
        for (int k = 0; k < 8; ++k) {
          const float a = 0.785398f * static_cast<float>(k);
          pass(t.shadow->color, r * std::cos(a), r * std::sin(a));
        }
    }
    pass(t.color, 0, 0);
  }

  // A later quad of the same stacking index is drawn over an earlier one.
  void order() {
    // With a single stacking index throughout, the emitted order is already right and the sort is
    // skipped.
    if (std::adjacent_find(zs_.begin(), zs_.end(), std::not_equal_to<>()) == zs_.end()) return;
    std::vector<std::size_t> idx(zs_.size());
    std::iota(idx.begin(), idx.end(), 0);
    // The sort has to be stable to keep tree order among equals: indices 0, 5, 0 give the order
    // first, third, second. Positions are sorted instead of quads, so zs_ stays unmoved and each
    // quad moves once.
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return zs_[a] < zs_[b]; });
    std::vector<Quad> sorted;
    sorted.reserve(idx.size());
    for (auto i : idx) sorted.push_back(std::move(out_.quads[i]));
    out_.quads = std::move(sorted);
  }
};

// The sRGB transfer curve, applied to the magnitude with the sign put back, because pow of a
// negative base with a fractional exponent is not a number. Values above 1 continue along the
// curve.
float encode(float v) {
  const float m = std::abs(v);
  const float e = m <= 0.0031308f ? m * 12.92f : 1.055f * std::pow(m, 1 / 2.4f) - 0.055f;
  return std::copysign(e, v);
}
float decode(float v) {
  const float m = std::abs(v);
  const float d = m <= 0.04045f ? m / 12.92f : std::pow((m + 0.055f) / 1.055f, 2.4f);
  return std::copysign(d, v);
}

}  // namespace

Layout lay_out(const Tree& tree, const Sources& sources, float window_width, float window_height, float scale) {
  Layout out;
  Engine(tree, sources, scale, out).run(window_width, window_height);
  return out;
}

// A window of 960 x 1080 on a 1920 x 1080 canvas gives min(0.5, 1) = 0.5. The NaN cases are tested
// first because std::min would return a result that depends on the order of its arguments.
float fit_scale(float width, float height, float canvas_width, float canvas_height, float floor) {
  const float sx = width / canvas_width, sy = height / canvas_height;
  float s = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::min(sx, sy);
  if (std::isnan(s)) return floor;
  return std::max(s, floor);
}

Srgb to_srgb(Color c) { return {encode(c.r), encode(c.g), encode(c.b), c.a}; }
Color from_srgb(Srgb s) { return {decode(s.r), decode(s.g), decode(s.b), s.a}; }

// t is not clamped, so values outside 0 to 1 extrapolate. Alpha is mixed like the other components
// and colour is not weighted by it.
Srgb mix(Srgb from, Srgb to, float t) {
  auto m = [t](float a, float b) { return (1 - t) * a + t * b; };
  return {m(from.r, to.r), m(from.g, to.g), m(from.b, to.b), m(from.a, to.a)};
}

// Black raised by 0.5 gets lightness 0.5, which cubes to 0.125 in each linear channel. The result
// is not clamped, so a strongly coloured input can leave the 0 to 1 range.
Color lighten(Color c, float amount) {
  // Linear sRGB to Oklab and back, with the published matrices.
  const float l = std::cbrt(0.4122214708f * c.r + 0.5363325363f * c.g + 0.0514459929f * c.b);
  const float m = std::cbrt(0.2119034982f * c.r + 0.6806995451f * c.g + 0.1073969566f * c.b);
  const float s = std::cbrt(0.0883024619f * c.r + 0.2817188376f * c.g + 0.6299787005f * c.b);
  float L = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
  const float A = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
  const float B = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
  // Chroma and hue stay as they are, so a and b stay too; only the lightness moves.
  L = std::min(L + amount, 1.0f);
  const float l2 = L + 0.3963377774f * A + 0.2158037573f * B;
  const float m2 = L - 0.1055613458f * A - 0.0638541728f * B;
  const float s2 = L - 0.0894841775f * A - 1.2914855480f * B;
  // Cubing undoes the cube roots taken on the way in, before the inverse matrix returns to linear
  // RGB.
  const float l3 = l2 * l2 * l2, m3 = m2 * m2 * m2, s3 = s2 * s2 * s2;
  return {4.0767416621f * l3 - 3.3077115913f * m3 + 0.2309699292f * s3,
          -1.2684380046f * l3 + 2.6097574011f * m3 - 0.3413193965f * s3,
          -0.0041960863f * l3 - 0.7034186147f * m3 + 1.7076147010f * s3, c.a};
}

}  // namespace engine::ui
