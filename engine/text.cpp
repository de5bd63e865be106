/*
 * Turns UTF-8 text and a font's bytes into line breaks, measurements and an RGBA picture by way of
 * FreeType. Each public function opens its own Face for the length of the call, and the FreeType
 * library is the one thing shared between calls. lay_out decides the lines, and draw_text uses the
 * same routine before it walks their glyphs, so layout_text predicts what draw_text will draw at
 * the same size, width and wrap setting. Failures to open the font come back as error strings.
 */
#include "engine/text.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fmt/format.h>

namespace engine {

namespace {

// One FreeType library per process; faces are opened per call (fonts are small and
// text is redrawn only when it changes).
FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

// Owns one FT_Face and closes it on every way out of a caller, early error returns included. The
// face stays null when opening failed.
struct Face {
  FT_Face face = nullptr;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

// FreeType reads the font bytes in place and does not copy them, so font.data must outlive f.
std::expected<void, std::string> open(Face& f, const Font& font, float size) {
  if (!font.data || font.data->empty()) return std::unexpected(std::string("no font data"));
  if (FT_New_Memory_Face(library(), font.data->data(), static_cast<FT_Long>(font.data->size()), 0, &f.face) != 0)
    return std::unexpected(std::string("not a font"));
  // Width 0 tells FreeType to use the height for both. The size is rounded to whole pixels and
  // never goes below 1, so 0.3 becomes 1.
  FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(std::max(1.0f, std::round(size))));
  return {};
}

// Decodes UTF-8; a malformed byte becomes U+FFFD.
std::vector<char32_t> decode(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte calls for, or -1 when it cannot start a
    // character.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + static_cast<std::size_t>(n) >= s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte. For C3 A9, n is 1, the mask is 1F and C3
    // leaves 3; the next byte adds 29, giving U+00E9.
    char32_t cp = n == 0 ? c : c & (0x3F >> n);
    bool ok = true;
    for (int k = 1; k <= n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    out.push_back(ok ? cp : 0xFFFD);
    // After a bad sequence only the lead byte is skipped, so a valid character right behind it is
    // still decoded.
    i += ok ? static_cast<std::size_t>(n) + 1 : 1;
  }
  return out;
}

// Returns the pen travel of one line in pixels. FreeType gives kerning and advances in 1/64 pixel,
// hence the divisions. draw_text moves its pen by the same steps, and alignment depends on the two
// agreeing.
float advance(FT_Face face, const std::string& s) {
  float x = 0;
  FT_UInt prev = 0;
  for (char32_t cp : decode(s)) {
    FT_UInt g = FT_Get_Char_Index(face, cp);
    if (prev && g && FT_HAS_KERNING(face)) {
      FT_Vector k;
      FT_Get_Kerning(face, prev, g, FT_KERNING_DEFAULT, &k);
      x += static_cast<float>(k.x) / 64.0f;
    }
    if (FT_Load_Glyph(face, g, FT_LOAD_DEFAULT) == 0) x += static_cast<float>(face->glyph->advance.x) / 64.0f;
    prev = g;
  }
  return x;
}

TextLayout lay_out(FT_Face face, const std::string& text, float width, bool wrap) {
  TextLayout out;
  std::size_t start = 0;
  // The test is <= so that empty text still gives one empty line, and "a\n" gives two: "a" and an
  // empty one.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    std::string para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!wrap || advance(face, para) <= width) {
      out.lines.push_back(para);
    } else {
      std::string line;
      std::size_t pos = 0;
      while (pos <= para.size()) {
        auto space = para.find(' ', pos);
        std::string word = para.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
        std::string candidate = line.empty() ? word : line + " " + word;
        // Words are added greedily until the next one would overflow. The check for an empty line
        // lets a first word wider than the box stand whole on its own line instead of pushing an
        // empty line before it.
        if (!line.empty() && advance(face, candidate) > width) {
          out.lines.push_back(line);
          line = word;
        } else {
          line = candidate;
        }
        if (space == std::string::npos) break;
        pos = space + 1;
      }
      out.lines.push_back(line);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const float line_height = static_cast<float>(face->size->metrics.height) / 64.0f;
  for (auto& l : out.lines) out.width = std::max(out.width, advance(face, l));
  out.height = line_height * static_cast<float>(out.lines.size());
  return out;
}

void blend(Image& img, int x, int y, Color c, float coverage) {
  if (x < 0 || y < 0 || x >= static_cast<int>(img.width) || y >= static_cast<int>(img.height)) return;
  auto* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 4];
  float a = c.a * coverage;
  float da = static_cast<float>(p[3]) / 255.0f;
  float oa = a + da * (1 - a);
  // The colour is divided by oa below, so a result with no alpha at all must leave here.
  if (oa <= 0) return;
  float src[3] = {c.r, c.g, c.b};
  for (int k = 0; k < 3; ++k) {
    float d = static_cast<float>(p[k]) / 255.0f;
    float o = (src[k] * a + d * da * (1 - a)) / oa;
    p[k] = static_cast<std::uint8_t>(std::clamp(o, 0.0f, 1.0f) * 255.0f + 0.5f);
  }
  p[3] = static_cast<std::uint8_t>(std::clamp(oa, 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

std::expected<Font, std::string> decode_font(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  Font f{std::make_shared<const std::vector<std::uint8_t>>(bytes)};
  Face face;
  // A trial opening at an arbitrary size is the whole check; the face closes on return and only
  // the copied bytes are kept.
  if (auto r = open(face, f, 16); !r) return std::unexpected(fmt::format("{}: {}", name, r.error()));
  return f;
}

std::expected<TextLayout, std::string> layout_text(const Font& font, const std::string& text, float size, float width,
                                                   bool wrap) {
  Face face;
  if (auto r = open(face, font, size); !r) return std::unexpected(r.error());
  return lay_out(face.face, text, width, wrap);
}

std::expected<Image, std::string> draw_text(const Font& font, const std::string& text, float size, Color color,
                                            std::optional<TextShadow> shadow, TextAlign align, bool wrap,
                                            std::uint32_t width, std::uint32_t height) {
  Face face;
  if (auto r = open(face, font, size); !r) return std::unexpected(r.error());
  Image img;
  img.width = std::max(width, 1u);
  img.height = std::max(height, 1u);
  img.rgba.assign(std::size_t{img.width} * img.height * 4, 0);
  // Colours are given linear; the picture is stored sRGB-encoded like any other.
  auto encode = [](Color c) {
    auto e = [](float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; };
    return Color{e(c.r), e(c.g), e(c.b), c.a};
  };
  auto layout = lay_out(face.face, text, static_cast<float>(img.width), wrap);
  const float line_height = static_cast<float>(face.face->size->metrics.height) / 64.0f;
  // The first baseline lies one ascender below the top edge. With an ascender of 20 and a line
  // height of 28, the second line's baseline is at 48.
  const float ascender = static_cast<float>(face.face->size->metrics.ascender) / 64.0f;
  auto pass = [&](Color c, float dx, float dy) {
    for (std::size_t li = 0; li < layout.lines.size(); ++li) {
      const auto& line = layout.lines[li];
      float w = advance(face.face, line);
      float x = align == TextAlign::Left     ? 0
                : align == TextAlign::Center ? (static_cast<float>(img.width) - w) / 2
                                             : static_cast<float>(img.width) - w;
      x += dx;
      float baseline = ascender + line_height * static_cast<float>(li) + dy;
      FT_UInt prev = 0;
      for (char32_t cp : decode(line)) {
        FT_UInt g = FT_Get_Char_Index(face.face, cp);
        if (prev && g && FT_HAS_KERNING(face.face)) {
          FT_Vector k;
          FT_Get_Kerning(face.face, prev, g, FT_KERNING_DEFAULT, &k);
          x += static_cast<float>(k.x) / 64.0f;
        }
        prev = g;
        if (FT_Load_Glyph(face.face, g, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot slot = face.face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        int ox = static_cast<int>(std::floor(x)) + slot->bitmap_left;
        // bitmap_top counts upwards from the baseline while picture rows count downwards, so it is
        // subtracted.
        int oy = static_cast<int>(std::floor(baseline)) - slot->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r)
          for (unsigned col = 0; col < bm.width; ++col) {
            // Rows are pitch bytes apart, which can be more than the bitmap's width.
            auto cov = bm.buffer[static_cast<std::ptrdiff_t>(r) * bm.pitch + col];
            if (cov)
              blend(img, ox + static_cast<int>(col), oy + static_cast<int>(r), c, static_cast<float>(cov) / 255.0f);
          }
        x += static_cast<float>(slot->advance.x) / 64.0f;
      }
    }
  };
  // The shadow goes first so that the letters cover it.
  if (shadow) pass(encode(shadow->color), shadow->dx, shadow->dy);
  pass(encode(color), 0, 0);
  return img;
}

}  // namespace engine
