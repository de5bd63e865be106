#pragma once
// Interface layout: a tree of styled boxes in, a flat list of quads out.
//
// Nothing here needs a window or a GPU: the layout resolves every node to a box in window
// pixels and turns what the nodes show (backgrounds, borders, pictures, nine-slice frames,
// shaped text with its shadow, material surfaces) into quads in drawing order. A renderer
// only has to draw those quads, so the whole interface is testable headless.
//
// Sizes and offsets in px are design units: the interface scale turns them into window
// pixels. Percentages are of the parent's box inside its borders. A node is placed
// absolutely inside its parent (left/right/top/bottom insets plus margins) or, when
// relative, in its parent's row or column; transforms apply after layout and carry over to
// the children, as do clipping and hiding.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/render.hpp"
#include "engine/shaping.hpp"

namespace engine::ui {

struct Val {
  enum class Kind : std::uint8_t { Auto, Px, Percent };
  Kind kind = Kind::Auto;
  float value = 0;
  static constexpr Val px(float v) { return {Kind::Px, v}; }
  static constexpr Val percent(float v) { return {Kind::Percent, v}; }
  static constexpr Val automatic() { return {}; }
  [[nodiscard]] bool is_auto() const { return kind == Kind::Auto; }
  // Auto resolves to `fallback`.
  [[nodiscard]] float resolve(float parent, float scale, float fallback = 0) const {
    return kind == Kind::Px ? value * scale : kind == Kind::Percent ? parent * value / 100.0f : fallback;
  }
};

struct Edges {
  Val left, right, top, bottom;
  static Edges all(Val v) { return {v, v, v, v}; }
};

enum class Position : std::uint8_t { Absolute, Relative };
enum class Direction : std::uint8_t { Row, Column };
enum class Justify : std::uint8_t { Start, Center, End };         // along the row or column
enum class Align : std::uint8_t { Start, Center, End, Stretch };  // across it
enum class Visibility : std::uint8_t { Inherited, Hidden };
enum class TextJustify : std::uint8_t { Left, Center, Right };

struct Border {
  float left = 0, right = 0, top = 0, bottom = 0;  // widths, px
  Color left_color{0, 0, 0, 0}, right_color{0, 0, 0, 0}, top_color{0, 0, 0, 0}, bottom_color{0, 0, 0, 0};
  // Corner radii in percent of the node's shorter side: top left, top right, bottom right,
  // bottom left. 50 on every corner of a square makes a circle.
  std::array<float, 4> radius{0, 0, 0, 0};
  static Border uniform(float width, Color color, float radius_percent = 0) {
    return {width, width, width,
            width, color, color,
            color, color, {radius_percent, radius_percent, radius_percent, radius_percent}};
  }
};

// The picture split into a 3 x 3 grid by insets in picture pixels: corners keep their
// proportions, edges and centre stretch. Corners follow the node's size down when it is
// smaller than the picture and never grow beyond `max_corner_scale`.
struct NineSlice {
  float left = 0, right = 0, top = 0, bottom = 0;
  float max_corner_scale = 1.0f;
  static NineSlice uniform(float inset, float max_corner_scale = 1.0f) {
    return {inset, inset, inset, inset, max_corner_scale};
  }
};

struct Picture {
  Handle<Image> image;
  Color tint{1, 1, 1, 1};
  bool flip_x = false;
  std::optional<NineSlice> slice;
};

struct Shadow {
  Color color{0, 0, 0, 0.85f};
  float dx = 3, dy = 3;  // px, right and down
  float outline = 0;     // px: a ring of the shadow's colour around every glyph as well; 0 none
};

struct Text {
  std::string text;  // UTF-8; "\n" starts a new line
  FontId font = 0;
  float size = 24;  // px
  Color color{1, 1, 1, 1};
  std::optional<Shadow> shadow;
  TextJustify justify = TextJustify::Left;
  bool wrap = true;  // break at spaces to fit the width the parent leaves
};

// Applied after layout about the node's centre, in this order: scale, rotation, translation.
struct Transform {
  float x = 0, y = 0;  // px
  float scale_x = 1, scale_y = 1;
  float rotation = 0;  // radians, clockwise on the screen
};

struct Style {
  Position position = Position::Absolute;
  Val left, right, top, bottom;  // insets; left wins over right and top over bottom
  Val width, height;             // auto: the content's size (or the insets' span, or stretch)
  Edges margin = Edges::all(Val::px(0));
  Direction direction = Direction::Row;
  Justify justify = Justify::Start;
  Align align = Align::Start;
  Border border;
  Color background{0, 0, 0, 0};
  std::optional<Picture> picture;
  std::optional<Text> text;
  std::optional<std::uint32_t> material;  // drawn as one quad with this material instead
  Transform transform;
  bool clip = false;  // children are cut to this node's box inside its borders
  Visibility visibility = Visibility::Inherited;
  std::optional<int> z;  // global stacking index; unset: the parent's
};

struct NodeId {
  std::uint32_t index = 0;
  friend bool operator==(NodeId, NodeId) = default;
};

class Tree {
 public:
  NodeId add(Style style, std::optional<NodeId> parent = std::nullopt);
  [[nodiscard]] Style& style(NodeId id) { return nodes_[id.index].style; }
  [[nodiscard]] const Style& style(NodeId id) const { return nodes_[id.index].style; }
  [[nodiscard]] std::optional<NodeId> parent(NodeId id) const;
  [[nodiscard]] const std::vector<NodeId>& children(NodeId id) const { return nodes_[id.index].children; }
  [[nodiscard]] const std::vector<NodeId>& roots() const { return roots_; }
  [[nodiscard]] std::size_t size() const { return nodes_.size(); }
  void clear();
  void reserve(std::size_t n) { nodes_.reserve(n); }

 private:
  struct Entry {
    Style style;
    std::uint32_t parent = kNone;
    std::vector<NodeId> children;
  };
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::vector<Entry> nodes_;
  std::vector<NodeId> roots_;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  [[nodiscard]] float right() const { return x + width; }
  [[nodiscard]] float bottom() const { return y + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};
Rect intersect(const Rect& a, const Rect& b);

// A 2D affine map, window px: (x, y) -> (a x + c y + tx, b x + d y + ty).
struct Affine {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  [[nodiscard]] math::float2 apply(math::float2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  [[nodiscard]] bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
  [[nodiscard]] bool axis_aligned() const { return b == 0 && c == 0; }
  friend Affine operator*(const Affine& l, const Affine& r);
};

struct Quad {
  enum class Kind : std::uint8_t { Fill, Picture, Glyph, Material };
  Kind kind = Kind::Fill;
  Rect rect;                // before the transform
  Color color{1, 1, 1, 1};  // fill colour, or the tint of the picture or glyph
  Handle<Image> image;      // Picture
  Rect uv{0, 0, 1, 1};      // of the picture; a negative width mirrors it
  FontId font = 0;          // Glyph
  std::uint32_t glyph = 0;
  float font_size = 0;                      // window px
  std::uint32_t material = 0;               // Material
  std::array<float, 4> radius{0, 0, 0, 0};  // window px, as Border::radius
  // A rounded quad is a piece of `shape`, the node's box, whose corners are rounded by
  // `radius`; `hole` cuts the inside of the shape out again by these insets (left, right,
  // top, bottom), so the pieces of a rounded border stay a ring.
  Rect shape;
  std::array<float, 4> hole{0, 0, 0, 0};
  Affine transform;
  std::optional<Rect> clip;  // window px, axis-aligned
  NodeId node;
};

struct Layout {
  std::vector<Rect> boxes;  // per node index, window px, before transforms
  std::vector<Quad> quads;  // in drawing order
};

// What the layout asks of the outside world: the fonts, and the pixel size of a picture
// (for nine-slice frames; a picture of unknown size is stretched whole).
struct Sources {
  const Fonts* fonts = nullptr;
  std::function<std::optional<std::array<std::uint32_t, 2>>(Handle<Image>)> picture_size;
};

Layout lay_out(const Tree& tree, const Sources& sources, float window_width, float window_height, float scale);

// The interface scale that fits a design canvas into a window: the tighter direction
// decides; a quotient that is not a number gives way to the other; never below `floor`.
float fit_scale(float width, float height, float canvas_width = 1920, float canvas_height = 1080, float floor = 0.2f);

// Colours. Color is linear; these are sRGB-encoded components, not clamped, so that a
// glowing colour above 1 survives a mix.
struct Srgb {
  float r = 1, g = 1, b = 1, a = 1;
};
Srgb to_srgb(Color linear);
Color from_srgb(Srgb encoded);
Srgb mix(Srgb from, Srgb to, float t);
// Raises the Oklch lightness by `amount` (capped at 1), keeping chroma, hue and alpha.
Color lighten(Color linear, float amount);

}  // namespace engine::ui
