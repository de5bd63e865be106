#pragma once
// Hands a layout's quads to the interface nodes the renderer draws today.
//
// Those nodes are axis-aligned rectangles with a colour and a whole picture, so this step
// does what they cannot: it cuts clipped quads and picture pieces (nine-slice parts,
// mirrored pictures) into pictures of their own, and draws every glyph as a small picture.
// Turned quads keep their turn about their centre. A rounded fill becomes a white picture
// of its coverage, tinted with its colour; a material quad becomes a node drawn with that
// material.

#include <array>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "engine/image.hpp"
#include "engine/layout.hpp"
#include "engine/ui.hpp"
#include "engine/world.hpp"

namespace engine::ui {

// A rounded fill: the quad's own rectangle within its rounded shape, in layout px, and the
// size of the coverage picture to draw it with, window px.
struct Rounded {
  Rect rect, shape;
  std::array<float, 4> radius{}, hole{};
  std::uint32_t width = 1, height = 1;
};
// The coverage of a rounded fill, smoothed over one pixel at its edges: white with the
// coverage as alpha, rows from the top.
Image coverage(const Rounded& r);

// One rectangle as the renderer's nodes can show it, window px.
struct Placement {
  enum class Kind : std::uint8_t { Fill, Picture, Glyph, Material };
  Kind kind = Kind::Fill;
  Rect rect;
  Color color{1, 1, 1, 1};
  Handle<Image> image;
  Rect uv{0, 0, 1, 1};  // a negative width mirrors
  FontId font = 0;
  std::uint32_t glyph = 0;
  float font_size = 0;
  float rotation = 0;              // radians, clockwise, about the rectangle's centre
  std::uint32_t material = 0;      // Material: the id of its Handle<Material>
  std::optional<Rounded> rounded;  // Fill
};

// Applies transforms and clips; leaves out what cannot be shown.
std::vector<Placement> placements(const Layout& layout);

// Marks the node entities a Presenter owns.
struct Presented {};

class Presenter {
 public:
  // Shows the layout's quads from stacking index `base` up. The renderer's nodes multiply
  // their sizes by the world's UiScale, so the window pixels are divided by it here.
  void present(World& w, const Layout& layout, const Fonts& fonts, int base = 1000);
  void clear(World& w);

 private:
  std::vector<Entity> pool_;
  using GlyphKey = std::tuple<FontId, std::uint32_t, int>;
  using CropKey = std::tuple<std::uint64_t, std::uint64_t, int, int, int, int, bool>;
  using MaskKey = std::array<int, 16>;
  std::map<GlyphKey, Handle<Image>> glyphs_;
  std::map<CropKey, Handle<Image>> crops_;
  std::map<MaskKey, Handle<Image>> masks_;
  Handle<Image> mask(World& w, const Rounded& r);
  std::optional<Handle<Image>> glyph(World& w, const Fonts& fonts, const Placement& p);
  std::optional<Handle<Image>> crop(World& w, Handle<Image> source, const Rect& uv);
};

}  // namespace engine::ui
