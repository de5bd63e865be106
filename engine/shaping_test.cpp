#include "engine/shaping.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/layout.hpp"

namespace {

using namespace engine::ui;

// The two interface fonts that setup.sh puts in the asset folder.
struct Faces {
  Fonts fonts;
  FontId title = 0, text = 0;
  bool ok = false;
  Faces() {
    auto load = [&](const char* file) -> std::optional<FontId> {
      auto path = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets/fonts" / file;
      std::ifstream in(path, std::ios::binary);
      if (!in) return std::nullopt;
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      auto f = engine::decode_font(bytes, path.string());
      if (!f) return std::nullopt;
      auto id = fonts.add(*f, path.string());
      if (!id) return std::nullopt;
      return *id;
    };
    auto t = load("NewRocker-Regular.ttf");
    auto x = load("BarlowCondensed-SemiBold.ttf");
    ok = t && x;
    if (ok) {
      title = *t;
      text = *x;
    }
  }
};

Faces& faces() {
  static Faces f;
  return f;
}

#define NEED_FONTS() \
  if (!faces().ok) GTEST_SKIP() << "interface fonts not fetched (scripts/setup.sh)"

TEST(Shaping, KernsPairsTheFontKerns) {
  NEED_FONTS();
  auto& f = faces();
  for (FontId font : {f.title, f.text}) {
    for (const char* pair : {"AV", "To"}) {
      std::string s(pair);
      float apart = f.fonts.advance(font, s.substr(0, 1), 100) + f.fonts.advance(font, s.substr(1, 1), 100);
      float together = f.fonts.advance(font, s, 100);
      EXPECT_LT(together, apart - 1) << pair << " in font " << font;
    }
    // Shaping scales linearly: the same string at twice the size is twice as wide.
    EXPECT_NEAR(f.fonts.advance(font, "Pass judgment", 80), 2 * f.fonts.advance(font, "Pass judgment", 40), 1e-3);
  }
  auto line = f.fonts.shape(f.text, "AV", 100);
  ASSERT_EQ(line.glyphs.size(), 2u);
  EXPECT_NEAR(line.glyphs[1].x, line.glyphs[0].advance, 1e-4) << "the second glyph starts where the first ends";
  EXPECT_EQ(line.glyphs[1].cluster, 1u);
}

TEST(Shaping, GermanLettersAndTheClockDashHaveGlyphs) {
  NEED_FONTS();
  auto& f = faces();
  // Glyph 0 is the font's empty box: a text with it shows holes instead of letters.
  const std::string text = "ÄÖÜäöüß – „Übung“ …";
  for (FontId font : {f.title, f.text}) {
    auto line = f.fonts.shape(font, text, 40);
    EXPECT_EQ(line.glyphs.size(), char_count(text)) << "font " << font;
    for (const auto& g : line.glyphs) EXPECT_NE(g.index, 0u) << "font " << font << " at byte " << g.cluster;
  }
}

TEST(Shaping, BreaksLinesAtWordBoundaries) {
  NEED_FONTS();
  auto& f = faces();
  const float word = f.fonts.advance(f.text, "judgment", 30);
  const float two = f.fonts.advance(f.text, "Pass judgment", 30);
  struct Case {
    std::string text;
    float width;
    bool wrap;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Pass judgment", two + 1, true, {"Pass judgment"}},
      {"Pass judgment", two - 1, true, {"Pass", "judgment"}},
      {"Pass judgment", 1, true, {"Pass", "judgment"}},  // a word too wide keeps its own line
      {"Pass judgment", 1, false, {"Pass judgment"}},
      {"Pass\njudgment now", two + 1, true, {"Pass", "judgment now"}},
      {"judgment judgment judgment", 2 * word + 10, true, {"judgment judgment", "judgment"}},
      {"", 100, true, {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(f.fonts.break_lines(f.text, c.text, 30, c.width, c.wrap), c.want) << c.text;
}

TEST(Shaping, TextNodesSizeToTheirShapedLines) {
  NEED_FONTS();
  auto& f = faces();
  Tree t;
  // A line of the pages: a row node of fixed width, its text centred in it.
  Style row;
  row.left = Val::px(720);
  row.top = Val::px(936);
  row.width = Val::px(760);
  row.direction = Direction::Row;
  row.justify = Justify::Center;
  auto r = t.add(row);
  Style label;
  label.position = Position::Relative;
  label.text = Text{"Seven fighters. Then the Devil.", f.text, 38, {1, 1, 1, 1}, Shadow{}, TextJustify::Center, true};
  auto l = t.add(label, r);
  Sources src{&f.fonts, {}};
  const float scale = 0.711111f;
  auto out = lay_out(t, src, 1366, 768, scale);
  const float width = f.fonts.advance(f.text, "Seven fighters. Then the Devil.", 38 * scale);
  const auto m = f.fonts.metrics(f.text, 38 * scale);
  const auto& lb = out.boxes[l.index];
  EXPECT_NEAR(lb.width, width, 1e-3);
  EXPECT_NEAR(lb.height, m.line_height, 1e-3);
  EXPECT_NEAR(out.boxes[r.index].height, m.line_height, 1e-3) << "the row is as high as its text";
  EXPECT_NEAR(lb.x, 720 * scale + (760 * scale - width) / 2, 1e-3) << "centred in the row";
  EXPECT_GT(m.ascent, 0);
  EXPECT_GT(m.line_height, m.ascent);

  // Shadow glyphs come first, offset by the scaled shadow; then the text itself.
  ASSERT_FALSE(out.quads.empty());
  ASSERT_EQ(out.quads.size() % 2, 0u);
  const auto half = out.quads.size() / 2;
  EXPECT_EQ(out.quads[0].glyph, out.quads[half].glyph);
  EXPECT_NEAR(out.quads[0].rect.x - out.quads[half].rect.x, 3 * scale, 1e-3);
  EXPECT_NEAR(out.quads[0].rect.y - out.quads[half].rect.y, 3 * scale, 1e-3);
  EXPECT_EQ(out.quads[half].kind, Quad::Kind::Glyph);
  EXPECT_NEAR(out.quads[half].font_size, 38 * scale, 1e-4);

  // With a ring, eight more copies in the shadow's colour surround each glyph on every side,
  // before the text itself.
  t.style(l).text->shadow->outline = 2;
  auto ringed = lay_out(t, src, 1366, 768, scale);
  ASSERT_EQ(ringed.quads.size(), 10 * half);
  const auto& glyph = ringed.quads[9 * half];
  float left = 0, right = 0, up = 0, down = 0;
  for (std::size_t k = 1; k < 9; ++k) {
    const auto& q = ringed.quads[k * half];
    EXPECT_EQ(q.glyph, glyph.glyph);
    EXPECT_EQ(q.color.a, Shadow{}.color.a);
    EXPECT_NEAR(std::hypot(q.rect.x - glyph.rect.x, q.rect.y - glyph.rect.y), 2 * scale, 1e-3);
    left = std::min(left, q.rect.x - glyph.rect.x);
    right = std::max(right, q.rect.x - glyph.rect.x);
    up = std::min(up, q.rect.y - glyph.rect.y);
    down = std::max(down, q.rect.y - glyph.rect.y);
  }
  EXPECT_NEAR(left, -2 * scale, 1e-3);
  EXPECT_NEAR(right, 2 * scale, 1e-3);
  EXPECT_NEAR(up, -2 * scale, 1e-3);
  EXPECT_NEAR(down, 2 * scale, 1e-3);
  t.style(l).text->shadow->outline = 0;

  // Too narrow for one line: the text wraps and the row grows by a line.
  t.style(r).width = Val::px(200);
  auto narrow = lay_out(t, src, 1366, 768, scale);
  EXPECT_GT(narrow.boxes[r.index].height, 1.5f * m.line_height);
}

TEST(Shaping, GlyphsDrawAsCoverage) {
  NEED_FONTS();
  auto& f = faces();
  auto line = f.fonts.shape(f.title, "W", 60);
  ASSERT_EQ(line.glyphs.size(), 1u);
  auto bm = f.fonts.draw_glyph(f.title, line.glyphs[0].index, 60);
  auto box = f.fonts.glyph_box(f.title, line.glyphs[0].index, 60);
  EXPECT_GT(bm.width, 20u);
  EXPECT_NEAR(static_cast<float>(bm.width), box.width, 2.5f) << "the drawn glyph fills its measured box";
  EXPECT_NEAR(static_cast<float>(bm.top), box.y, 2.5f);
  EXPECT_TRUE(std::any_of(bm.coverage.begin(), bm.coverage.end(), [](std::uint8_t c) { return c == 255; }));
}

TEST(Shaping, LargePrintAndLengthEstimates) {
  struct Case {
    float size;
    bool large;
    float grown, rise;
  };
  const Case cases[] = {
      {36, true, 43.92f, 4.752f}, {48, true, 50, 1.2f},     {50, true, 50, 0},
      {112, true, 112, 0},        {30, true, 36.6f, 3.96f}, {36, false, 36, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(enlarged(c.size, c.large), c.grown, 1e-4) << c.size;
    EXPECT_NEAR(raised(c.size, c.large), c.rise, 1e-4) << c.size;
  }
  // Characters, not bytes: a German word counts as it reads.
  EXPECT_EQ(char_count("Übung"), 5u);
  EXPECT_EQ(char_count("–"), 1u);
  // A lesson text of 80 characters at 30 fills three lines of 1130; with the plate's 150
  // above, 30 below the text and one 50 step row, the plate is 338 high.
  const std::string lesson(80, 'x');
  EXPECT_EQ(estimated_lines(char_count(lesson), 30, 1130), 3u);
  const float block = estimated_block(char_count(lesson), 30, 1130, 1.2f) + 30;
  EXPECT_NEAR(block, 138, 1e-4);
  EXPECT_NEAR(150 + block + 50 * 1, 338, 1e-4);
  EXPECT_EQ(estimated_lines(0, 30, 1130), 0u);
  EXPECT_EQ(estimated_lines(1130 / 30, 30, 1130), 1u);
  // A button name of 13 characters at 0.95 x 28: the "then Block" suffix follows 24 + the estimate.
  EXPECT_NEAR(estimated_width(char_count("+ Light punch"), 0.95f * 28, 0.42f), 145.236f, 1e-3);
}

}  // namespace
