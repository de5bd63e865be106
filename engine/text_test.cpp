/*
 * Tests the text functions through their public interface: rejecting bytes that are not a font,
 * line breaking, and alignment and shadow in drawn pictures. The layout and drawing tests need a
 * real font from the asset folder and are skipped when font() returns nothing. They check line
 * counts and inked regions, not exact pixels, so small changes in glyph shapes do not break them.
 */
#include "engine/text.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

// The interface font that setup.sh puts in the asset folder.
std::optional<engine::Font> font() {
  auto path = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets/fonts/BarlowCondensed-SemiBold.ttf";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto f = engine::decode_font(bytes, path.string());
  if (!f) return std::nullopt;
  return *f;
}

// Counts the pixels in columns x0 up to but not including x1 whose alpha is above 128, so faint
// glyph edges do not count. x1 must not exceed the picture's width.
std::size_t inked(const engine::Image& img, std::uint32_t x0, std::uint32_t x1) {
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      if (img.rgba[(std::size_t{y} * img.width + x) * 4 + 3] > 128) ++n;
  return n;
}

TEST(Text, NotAFont) {
  auto f = engine::decode_font({1, 2, 3, 4}, "junk.ttf");
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error(), "junk.ttf: not a font");
}

TEST(Text, WrapsAtSpacesToFitTheWidth) {
  auto f = font();
  if (!f) GTEST_SKIP() << "interface fonts not fetched (scripts/setup.sh)";
  struct Case {
    std::string text;
    float width;
    bool wrap;
    std::size_t lines;
  };
  const Case cases[] = {
      {"Light punch", 1000, true, 1},
      {"Light punch", 60, true, 2},
      {"Light punch", 60, false, 1},
      {"one\ntwo\n\nfour", 1000, true, 4},
      {"Überschrift mit Umlauten äöü", 1000, true, 1},
      {"", 100, true, 1},
      {"averyveryverylongword", 10, true, 1},  // a word longer than the box stays whole
  };
  for (const auto& c : cases) {
    auto l = engine::layout_text(*f, c.text, 24, c.width, c.wrap);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->lines.size(), c.lines) << c.text;
    // Only cases broken at spaces are measured again, with wrapping off and a small allowance for
    // float rounding. The overlong word is left out because it gives a single line.
    if (c.wrap && c.lines > 1 && c.text.find('\n') == std::string::npos) {
      for (auto& line : l->lines) {
        EXPECT_LE(engine::layout_text(*f, line, 24, 1e9f, false).value().width, c.width + 1e-3f) << line;
      }
    }
  }
}

TEST(Text, DrawsAlignedWithAShadow) {
  auto f = font();
  if (!f) GTEST_SKIP() << "interface fonts not fetched (scripts/setup.sh)";
  const std::uint32_t w = 200, h = 40;
  auto left =
      engine::draw_text(*f, "HIT", 30, engine::Color{1, 1, 1, 1}, std::nullopt, engine::TextAlign::Left, true, w, h);
  auto right =
      engine::draw_text(*f, "HIT", 30, engine::Color{1, 1, 1, 1}, std::nullopt, engine::TextAlign::Right, true, w, h);
  ASSERT_TRUE(left && right);
  // Left-aligned ink must fall in the first 60 columns and leave the last 60 empty; the
  // right-aligned picture must show the reverse.
  EXPECT_GT(inked(*left, 0, 60), 50u);
  EXPECT_EQ(inked(*left, 140, 200), 0u);
  EXPECT_EQ(inked(*right, 0, 60), 0u);
  EXPECT_GT(inked(*right, 140, 200), 50u);
  auto shadowed =
      engine::draw_text(*f, "HIT", 30, engine::Color{1, 1, 1, 1}, engine::TextShadow{engine::Color{0, 0, 0, 1}, 3, 3},
                        engine::TextAlign::Left, true, w, h);
  ASSERT_TRUE(shadowed);
  // The shadow adds dark ink beside the white letters.
  std::size_t dark = 0, white = 0;
  for (std::size_t i = 0; i < shadowed->rgba.size(); i += 4) {
    // Looks at nearly opaque pixels only, then sorts them by red channel: low for the black
    // shadow, high for the white letters.
    if (shadowed->rgba[i + 3] < 200) continue;
    if (shadowed->rgba[i] < 50) ++dark;
    if (shadowed->rgba[i] > 200) ++white;
  }
  EXPECT_GT(dark, 20u);
  EXPECT_GT(white, 50u);
}

}  // namespace
