#pragma once
// Shaped text for the interface: HarfBuzz turns a string into positioned glyphs (kerning,
// ligatures and marks from the font's own tables), FreeType draws single glyphs.
//
// Shaping happens once per distinct string in font units and is scaled to any size
// afterwards, so a layout that repeats its texts every frame pays for each only once.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text.hpp"

namespace engine::ui {

using FontId = std::uint32_t;

struct Glyph {
  std::uint32_t index = 0;    // glyph number in the font
  float x = 0, y = 0;         // pen position from the start of the line on its baseline, px, y down
  float advance = 0;          // px
  std::uint32_t cluster = 0;  // byte offset of the character it came from
};

struct ShapedLine {
  std::vector<Glyph> glyphs;
  float width = 0;  // sum of advances, px
};

struct FontMetrics {
  float ascent = 0;       // baseline below the line's top, px
  float descent = 0;      // below the baseline, px (positive)
  float line_height = 0;  // from one baseline to the next, px
};

// The box of a glyph's ink relative to its pen position, px, y down.
struct GlyphBox {
  float x = 0, y = 0, width = 0, height = 0;
};

// A glyph drawn as coverage: one byte per pixel, rows from the top.
struct GlyphBitmap {
  std::uint32_t width = 0, height = 0;
  int left = 0, top = 0;  // of the bitmap's top left corner from the pen position, px, y down
  std::vector<std::uint8_t> coverage;
};

// The fonts the interface can use, each under a small id. Shaping and measuring may be
// called from several threads; drawing glyphs takes a lock of its own.
class Fonts {
 public:
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  std::expected<FontId, std::string> add(const Font& font, const std::string& name);
  [[nodiscard]] bool contains(FontId id) const;

  [[nodiscard]] ShapedLine shape(FontId font, std::string_view utf8, float size) const;
  [[nodiscard]] float advance(FontId font, std::string_view utf8, float size) const;
  [[nodiscard]] FontMetrics metrics(FontId font, float size) const;
  [[nodiscard]] GlyphBox glyph_box(FontId font, std::uint32_t glyph, float size) const;
  // Lines as they are shown in a box `width` px wide: "\n" always breaks, and with `wrap`
  // a line that would run past the width breaks at its last space before it. A single
  // word wider than the box keeps its own line rather than being cut.
  [[nodiscard]] std::vector<std::string> break_lines(FontId font, std::string_view utf8, float size, float width,
                                                     bool wrap) const;
  [[nodiscard]] GlyphBitmap draw_glyph(FontId font, std::uint32_t glyph, float size) const;

 private:
  struct Face;
  std::vector<std::unique_ptr<Face>> faces_;
  [[nodiscard]] const Face& face(FontId id) const;
};

// Counts characters (code points), not bytes: estimates by length must treat "ü" as one.
std::size_t char_count(std::string_view utf8);

// The large-print rule of the text font: below the cap a size grows by the factor, never
// past the cap; the line then moves up by 0.6 of the growth so that it grows upwards.
struct LargePrint {
  float factor = 1.22f;
  float cap = 50.0f;
  float rise = 0.6f;
};
float enlarged(float size, bool large, LargePrint rule = {});
float raised(float size, bool large, LargePrint rule = {});

// Extents estimated from the number of characters, where the pages must not wait for a
// measurement: width per character as a fraction of the size; lines of a block filled to
// `width`; the block's height at `pitch` times the size per line.
float estimated_width(std::size_t chars, float size, float per_char);
std::size_t estimated_lines(std::size_t chars, float size, float width);
float estimated_block(std::size_t chars, float size, float width, float pitch);

}  // namespace engine::ui
