/*
 * Turns strings into positioned glyphs, widths, wrapped lines and glyph bitmaps for the fonts
 * loaded through Fonts::add. The id that add returns is an index into faces_, which the other
 * methods resolve through face(). Widths and line breaks go through Face::shaped and its per-font
 * cache, then scale by size over units per em. Drawing bypasses that cache and uses the FreeType
 * face under draw_lock. The free functions at the end are plain arithmetic and need no font.
 */
#include "engine/shaping.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <fmt/format.h>

namespace engine::ui {

namespace {

struct Unscaled {
  std::uint32_t index;
  std::int32_t x_offset, y_offset, advance;  // font units
  std::uint32_t cluster;
};

struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

struct Fonts::Face {
  // FreeType and HarfBuzz read the font bytes in place instead of copying them, so the data this
  // Font points to must live as long as the handles below.
  Font font;
  hb_blob_t* blob = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;
  float upem = 1000;
  FT_Library library = nullptr;
  FT_Face ft = nullptr;
  mutable std::mutex draw_lock;
  mutable std::shared_mutex cache_lock;
  mutable std::unordered_map<std::string, std::vector<Unscaled>, Hash, std::equal_to<>> cache;

  // An early return in add drops a half-built Face, hence the null checks. The FreeType face goes
  // before its library, because FT_Done_FreeType also frees the faces still open in it.
  ~Face() {
    if (hb_font) hb_font_destroy(hb_font);
    if (hb_face) hb_face_destroy(hb_face);
    if (blob) hb_blob_destroy(blob);
    if (ft) FT_Done_Face(ft);
    if (library) FT_Done_FreeType(library);
  }

  // Interface texts are few and short; a page that floods the cache with new strings
  // every frame only costs a reshape after the flush.
  static constexpr std::size_t kCacheLimit = 4096;

  const std::vector<Unscaled>& shaped(std::string_view text) const {
    {
      std::shared_lock read(cache_lock);
      if (auto it = cache.find(text); it != cache.end()) return it->second;
    }
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(hb_font, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    std::vector<Unscaled> out(n);
    // After hb_shape the codepoint field holds a glyph index, no longer a Unicode value. Both
    // arrays belong to the buffer, so their contents are copied out before it is destroyed.
    for (unsigned i = 0; i < n; ++i)
      out[i] = {info[i].codepoint, pos[i].x_offset, pos[i].y_offset, pos[i].x_advance, info[i].cluster};
    hb_buffer_destroy(buf);
    std::unique_lock write(cache_lock);
    if (cache.size() >= kCacheLimit) cache.clear();
    return cache.insert_or_assign(std::string(text), std::move(out)).first->second;
  }
};

Fonts::Fonts() = default;
Fonts::~Fonts() = default;

// A failure leaves faces_ untouched, so ids stay dense. faces_ has no lock, so adding must not
// overlap calls from other threads.
std::expected<FontId, std::string> Fonts::add(const Font& font, const std::string& name) {
  if (!font.data || font.data->empty()) return std::unexpected(fmt::format("{}: no font data", name));
  auto f = std::make_unique<Face>();
  f->font = font;
  if (FT_Init_FreeType(&f->library) != 0) return std::unexpected(fmt::format("{}: cannot start FreeType", name));
  // Both libraries open face 0 of the same data, so glyph numbers from shaping also fit
  // draw_glyph.
  if (FT_New_Memory_Face(f->library, font.data->data(), static_cast<FT_Long>(font.data->size()), 0, &f->ft) != 0)
    return std::unexpected(fmt::format("{}: not a font", name));
  f->blob = hb_blob_create(reinterpret_cast<const char*>(font.data->data()), static_cast<unsigned>(font.data->size()),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  f->hb_face = hb_face_create(f->blob, 0);
  f->upem = static_cast<float>(std::max(1u, hb_face_get_upem(f->hb_face)));
  f->hb_font = hb_font_create(f->hb_face);
  // Shaped once in font units; every size is a linear scale of that.
  hb_font_set_scale(f->hb_font, static_cast<int>(f->upem), static_cast<int>(f->upem));
  // Must come after the scale is set: HarfBuzz ignores changes to an immutable font.
  hb_font_make_immutable(f->hb_font);
  faces_.push_back(std::move(f));
  return static_cast<FontId>(faces_.size() - 1);
}

bool Fonts::contains(FontId id) const { return id < faces_.size(); }

const Fonts::Face& Fonts::face(FontId id) const {
  if (!contains(id)) {
    fmt::print(stderr, "engine::ui: font {} was never added\n", id);
    std::abort();
  }
  return *faces_[id];
}

// Offsets shift one glyph and leave the pen alone; advances move it. With 1000 units per em at
// size 40, k is 0.04, so an advance of 500 moves the pen 20 px. Font y points up, hence the minus.
ShapedLine Fonts::shape(FontId font, std::string_view utf8, float size) const {
  const Face& f = face(font);
  const float k = size / f.upem;
  ShapedLine line;
  float pen = 0;
  const auto& glyphs = f.shaped(utf8);
  line.glyphs.reserve(glyphs.size());
  for (const auto& g : glyphs) {
    line.glyphs.push_back({g.index, pen + static_cast<float>(g.x_offset) * k, -static_cast<float>(g.y_offset) * k,
                           static_cast<float>(g.advance) * k, g.cluster});
    pen += static_cast<float>(g.advance) * k;
  }
  line.width = pen;
  return line;
}

float Fonts::advance(FontId font, std::string_view utf8, float size) const {
  const Face& f = face(font);
  // Summed as integers and scaled once, so rounding does not build up glyph by glyph.
  std::int64_t units = 0;
  for (const auto& g : f.shaped(utf8)) units += g.advance;
  return static_cast<float>(units) * size / f.upem;
}

FontMetrics Fonts::metrics(FontId font, float size) const {
  const Face& f = face(font);
  hb_font_extents_t e{};
  hb_font_get_h_extents(f.hb_font, &e);
  const float k = size / f.upem;
  return {static_cast<float>(e.ascender) * k, static_cast<float>(-e.descender) * k,
          static_cast<float>(e.ascender - e.descender + e.line_gap) * k};
}

GlyphBox Fonts::glyph_box(FontId font, std::uint32_t glyph, float size) const {
  const Face& f = face(font);
  hb_glyph_extents_t e{};
  if (!hb_font_get_glyph_extents(f.hb_font, glyph, &e)) return {};
  const float k = size / f.upem;
  // HarfBuzz has y pointing up and gives a negative height down from y_bearing, so both change
  // sign.
  return {static_cast<float>(e.x_bearing) * k, -static_cast<float>(e.y_bearing) * k, static_cast<float>(e.width) * k,
          -static_cast<float>(e.height) * k};
}

std::vector<std::string> Fonts::break_lines(FontId font, std::string_view utf8, float size, float width,
                                            bool wrap) const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = utf8.find('\n', start);
    std::string_view para = utf8.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!wrap || advance(font, para, size) <= width) {
      lines.emplace_back(para);
    } else {
      // fit_end is the end of the last word accepted on this line, npos while there is none, so a
      // first word is accepted unmeasured. With "Pass judgment" too wide, "Pass" sets fit_end to
      // 4; the candidate up to 13 fails, "Pass" is emitted, line_start becomes 5, and "judgment"
      // is emitted after the loop.
      std::size_t line_start = 0, fit_end = std::string_view::npos, pos = 0;
      while (pos <= para.size()) {
        auto space = para.find(' ', pos);
        if (space == std::string_view::npos) space = para.size();
        std::string_view candidate = para.substr(line_start, space - line_start);
        if (fit_end != std::string_view::npos && advance(font, candidate, size) > width) {
          lines.emplace_back(para.substr(line_start, fit_end - line_start));
          line_start = fit_end + 1;
          fit_end = std::string_view::npos;
          continue;  // the same word starts the next line
        }
        fit_end = space;
        pos = space + 1;
      }
      lines.emplace_back(para.substr(line_start));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

GlyphBitmap Fonts::draw_glyph(FontId font, std::uint32_t glyph, float size) const {
  const Face& f = face(font);
  // The size setting and the single glyph slot belong to the shared FT_Face, so the lock must last
  // until the pixels are copied out.
  std::lock_guard lock(f.draw_lock);
  GlyphBitmap out;
  FT_Set_Char_Size(f.ft, 0, static_cast<FT_F26Dot6>(std::lround(std::max(1.0f, size) * 64)), 72, 72);
  if (FT_Load_Glyph(f.ft, glyph, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) return out;
  const FT_GlyphSlot slot = f.ft->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  out.width = bm.width;
  out.height = bm.rows;
  out.left = slot->bitmap_left;
  out.top = -slot->bitmap_top;
  out.coverage.resize(std::size_t{bm.width} * bm.rows);
  for (unsigned r = 0; r < bm.rows; ++r)
    std::copy_n(bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch, bm.width,
                out.coverage.begin() + static_cast<std::ptrdiff_t>(r * bm.width));
  return out;
}

// Skips continuation bytes (10xxxxxx): "Übung" has 6 bytes and counts 5.
std::size_t char_count(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// 36 becomes 43.92; 48 would become 58.56 and stops at 50. A size above the cap is returned as it
// is, not lowered.
float enlarged(float size, bool large, LargePrint rule) {
  if (!large || size >= rule.cap) return size;
  return std::min(size * rule.factor, rule.cap);
}

float raised(float size, bool large, LargePrint rule) { return rule.rise * (enlarged(size, large, rule) - size); }

float estimated_width(std::size_t chars, float size, float per_char) {
  return per_char * size * static_cast<float>(chars);
}

// Takes each character as one size wide: 80 at size 30 in 1130 give 2.12, so 3 lines. Without a
// positive width it returns one line per character instead of dividing.
std::size_t estimated_lines(std::size_t chars, float size, float width) {
  if (width <= 0) return chars;
  return static_cast<std::size_t>(std::ceil(static_cast<double>(chars) * size / width));
}

float estimated_block(std::size_t chars, float size, float width, float pitch) {
  return static_cast<float>(estimated_lines(chars, size, width)) * size * pitch;
}

}  // namespace engine::ui
