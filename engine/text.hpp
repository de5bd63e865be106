#pragma once
// Text drawn from TrueType fonts into pictures, for interface nodes.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets.hpp"
#include "engine/image.hpp"
#include "engine/render.hpp"

namespace engine {

// A TrueType or OpenType font file, loaded whole.
struct Font {
  std::shared_ptr<const std::vector<std::uint8_t>> data;
};
// Checks that the bytes are a font the rasteriser can use.
std::expected<Font, std::string> decode_font(const std::vector<std::uint8_t>& bytes, const std::string& name);

enum class TextAlign { Left, Center, Right };

struct TextShadow {
  Color color{0, 0, 0, 0.75f};
  float dx = 2, dy = 2;  // interface pixels, right and down
};

// Text shown in the rectangle of the Node on the same entity, from its top edge.
struct Caption {
  std::string text;  // UTF-8; "\n" starts a new line
  Handle<Font> font;
  float size = 24;  // interface pixels
  Color color{1, 1, 1, 1};
  std::optional<TextShadow> shadow;
  TextAlign align = TextAlign::Left;
  bool wrap = true;  // break lines at spaces to fit the width
};

struct TextLayout {
  std::vector<std::string> lines;
  float width = 0, height = 0;  // of the text as laid out, in pixels
};

// Lays text out for a box `width` pixels wide (no limit when wrap is false), with the
// font at `size` pixels. Fails only when the font cannot be opened.
std::expected<TextLayout, std::string> layout_text(const Font& font, const std::string& text, float size, float width,
                                                   bool wrap);
// Draws the text into a transparent picture of the given size.
std::expected<Image, std::string> draw_text(const Font& font, const std::string& text, float size, Color color,
                                            std::optional<TextShadow> shadow, TextAlign align, bool wrap,
                                            std::uint32_t width, std::uint32_t height);

}  // namespace engine
