// Building and laying out the busiest interface page: a grid of about 300 nodes, most of them text, in
// framed rows, as the controls page and the move list make every time they are shown.

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "engine/layout.hpp"

namespace {

using namespace engine::ui;

// Nothing is returned when the bytes do not decode as a font or the library does not take it; an
// unreadable file ends up as empty bytes. Callers must check before using the id.
std::optional<FontId> load(Fonts& fonts, const char* file) {
  auto path = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets/fonts" / file;
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto f = engine::decode_font(bytes, path.string());
  if (!f) return std::nullopt;
  auto id = fonts.add(*f, path.string());
  if (!id) return std::nullopt;
  return *id;
}

// A row box with a place and a width but no height set. Its justify value decides where a text
// added under it sits along the row.
Style line(float x, float y, float w, Justify j) {
  Style s;
  s.left = Val::px(x);
  s.top = Val::px(y);
  s.width = Val::px(w);
  s.direction = Direction::Row;
  s.justify = j;
  return s;
}

// The text is placed relative to its parent, so the box around it gives the position and j sets
// the alignment inside the text itself.
Style words(std::string text, FontId font, float size, engine::Color colour, TextJustify j) {
  Style s;
  s.position = Position::Relative;
  s.text = Text{std::move(text), font, size, colour, Shadow{}, j, true};
  return s;
}

// Makes 295 nodes: 5 for the root, canvas, heading box, heading and frame, 240 for the 120 cells
// with a text each, and 50 key caps. Clearing first lets one tree be reused for each pass.
void build(Tree& t, FontId title, FontId text, engine::Handle<engine::Image> frame) {
  t.clear();
  Style root;
  root.width = Val::percent(100);
  root.height = Val::percent(100);
  root.justify = Justify::Center;
  root.align = Align::Center;
  root.background = engine::Color{0.003f, 0.003f, 0.004f, 0.72f};
  root.z = 110;
  auto r = t.add(root);
  Style canvas;
  // Everything below is placed in 1920 by 1080 units on this canvas. The layout calls use 1600 by
  // 900, which has the same shape.
  canvas.position = Position::Relative;
  canvas.width = Val::px(1920);
  canvas.height = Val::px(1080);
  auto c = t.add(canvas, r);
  auto h = t.add(line(0, 56, 1920, Justify::Center), c);
  t.add(words("Controls", title, 95.2f, {0.69f, 0.6f, 0.45f, 1}, TextJustify::Center), h);
  Style fr;
  // 80 + 1760 leaves 80 units on the right as well, so the frame is centred on the canvas.
  fr.left = Val::px(80);
  fr.top = Val::px(240);
  fr.width = Val::px(1760);
  fr.height = Val::px(740);
  fr.picture = Picture{frame, {1, 1, 1, 1}, false, NineSlice::uniform(44)};
  t.add(fr, c);
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 6; ++col) {
      // The last row is at 280 + 34 * 19 = 926 and the last column at 120 + 280 * 5 = 1520, so the
      // grid stays inside the frame, which ends at 980 and 1840.
      const float y = 280 + 34.0f * static_cast<float>(row), x = 120 + 280.0f * static_cast<float>(col);
      // Cells hang from the canvas and not from the frame, so x and y are canvas positions.
      auto cell = t.add(line(x, y, 260, col == 0 ? Justify::Start : Justify::Center), c);
      // The numbers make each label different, from Key 1 to Key 119, so one text layout cannot
      // serve for many cells.
      t.add(words(col == 0 ? fmt::format("Heavy punch {}", row) : fmt::format("Key {}", row * 6 + col), text, 30,
                  {0.69f, 0.6f, 0.45f, 1}, col == 0 ? TextJustify::Left : TextJustify::Center),
            cell);
      // The first column holds action names and gets no cap. Even rows get caps in columns 2 and
      // 4, odd rows in 1, 3 and 5, so 20 rows make 50.
      if (col > 0 && (row + col) % 2 == 0) {
        Style cap;
        // The cell is 260 wide and the cap 220, so 20 on each side centres it.
        cap.left = Val::px(x + 20);
        cap.top = Val::px(y - 2);
        cap.width = Val::px(220);
        cap.height = Val::px(38);
        cap.border = Border::uniform(2, {0.69f, 0.6f, 0.45f, 0.7f}, 18);
        cap.background = {0, 0, 0, 0.55f};
        t.add(cap, c);
      }
    }
}

void BM_BusiestPage(benchmark::State& state) {
  Fonts fonts;
  auto title = load(fonts, "NewRocker-Regular.ttf");
  auto text = load(fonts, "BarlowCondensed-SemiBold.ttf");
  if (!title || !text) {
    state.SkipWithError("interface fonts not fetched (scripts/setup.sh)");
    return;
  }
  Sources src{&fonts, [](engine::Handle<engine::Image>) {
                return std::optional<std::array<std::uint32_t, 2>>{{256, 256}};
              }};
  Tree t;
  std::size_t quads = 0;
  for (auto _ : state) {
    // Building is inside the loop, so the figure covers both making the tree and laying it out.
    build(t, *title, *text, engine::Handle<engine::Image>{1});
    auto out = lay_out(t, src, 1600, 900, fit_scale(1600, 900));
    quads = out.quads.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["nodes"] = static_cast<double>(t.size());
  state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_BusiestPage)->Unit(benchmark::kMicrosecond);

// The in-fight display is laid out every frame: two sides of bars, portraits, candles,
// seals, counters and remarks, the clock and the banner, about 60 nodes.
void BM_FightDisplayFrame(benchmark::State& state) {
  Fonts fonts;
  auto title = load(fonts, "NewRocker-Regular.ttf");
  auto text = load(fonts, "BarlowCondensed-SemiBold.ttf");
  if (!title || !text) {
    state.SkipWithError("interface fonts not fetched (scripts/setup.sh)");
    return;
  }
  // No picture size lookup is given here; each picture below gets its width and height from its
  // style, in units or percent.
  Sources src{&fonts, {}};
  Tree t;
  const engine::Handle<engine::Image> pic{1};
  // The flag chooses the edge that x is measured from, so the same numbers give mirrored places
  // for the two sides.
  auto at = [](float x, float y, float w, float h, bool right) {
    Style s;
    (right ? s.right : s.left) = Val::px(x);
    s.top = Val::px(y);
    s.width = Val::px(w);
    s.height = Val::px(h);
    return s;
  };
  // Each side adds 30 nodes; with 2 for the clock and 3 for the banner the tree has 65.
  for (int side = 0; side < 2; ++side) {
    const bool r = side == 1;
    auto panel = t.add(at(178, 36, 680, 84, r));
    auto trough = at(8, 26.6f, 643, 30.8f, false);
    trough.background = {0, 0, 0, 0.85f};
    auto tr = t.add(trough, panel);
    for (int k = 0; k < 2; ++k) {
      // The strips are held at the edge nearest the middle of the screen, hence !r, so a shorter
      // strip leaves its gap at the outer end. The zero width is replaced below: 80 and 62 percent
      // of 643 are 514.4 and 398.66.
      auto layer = at(0, 0, 0, 30.8f, !r);
      layer.width = Val::percent(k ? 62 : 80);
      layer.picture = Picture{pic, {1, 1, 1, 1}, false, std::nullopt};
      t.add(layer, tr);
    }
    auto frame = at(0, 0, 680, 84, false);
    frame.picture = Picture{pic, {1, 1, 1, 1}, r, std::nullopt};
    t.add(frame, panel);
    auto pp = t.add(at(36, 24, 150, 150, r));
    // The inner picture is 150 - 22 = 128 wide and sits centred in the outer one of 150.
    for (float inset : {11.0f, 0.0f}) {
      auto p = at(inset, inset, 150 - 2 * inset, 150 - 2 * inset, false);
      p.picture = Picture{pic, {1, 1, 1, 1}, r, std::nullopt};
      t.add(p, pp);
    }
    auto name = at(202, 108, 400, 52, r);
    name.justify = r ? Justify::End : Justify::Start;
    // The inner add runs first and returns the box, which then becomes the parent of the text.
    t.add(words("Lord of the Ninth Circle", *title, 36, {0.69f, 0.6f, 0.45f, 1}, TextJustify::Left), t.add(name));
    for (int i = 0; i < 3; ++i) {
      // The three stand at 806, 766 and 726 from the side's own edge.
      auto cold = at(806 - 40.0f * static_cast<float>(i), 108, 34, 62, r);
      cold.picture = Picture{pic, {1, 1, 1, 1}, false, std::nullopt};
      auto c = t.add(cold);
      auto lit = at(0, 0, 34, 62, false);
      lit.picture = cold.picture;
      // One of three is lit. The hidden ones stay in the tree, so they still count as nodes.
      lit.visibility = i == 0 ? Visibility::Inherited : Visibility::Hidden;
      t.add(lit, c);
    }
    for (int i = 0; i < 3; ++i) {
      auto cold = at(44 + 92.0f * static_cast<float>(i), 0, 84, 84, r);
      // The helper has set top to 0. It is released so that the bottom distance decides the place.
      cold.top = Val::automatic();
      cold.bottom = Val::px(34);
      cold.picture = Picture{pic, {1, 1, 1, 1}, false, std::nullopt};
      auto c = t.add(cold);
      auto window = at(0, 0, 84, 0, false);
      window.top = Val::automatic();
      window.bottom = Val::px(0);
      // The window is 0, 40 or 80 percent of 84 high, so 0, 33.6 or 67.2, and grows from the
      // bottom. It clips a full-sized lit picture that is also held at the bottom, so the picture
      // is uncovered from below and not squeezed.
      window.height = Val::percent(40.0f * static_cast<float>(i));
      window.clip = true;
      auto win = t.add(window, c);
      auto lit = at(0, 0, 84, 84, false);
      lit.top = Val::automatic();
      lit.bottom = Val::px(0);
      lit.picture = cold.picture;
      t.add(lit, win);
    }
    auto combo = at(64, 320, 520, 220, r);
    combo.direction = Direction::Column;
    combo.align = r ? Align::End : Align::Start;
    auto cp = t.add(combo);
    t.add(words("12 hits", *title, 78, {1, 0.29f, 0.11f, 1}, TextJustify::Left), cp);
    t.add(words("148 damage", *text, 34, {0.69f, 0.6f, 0.45f, 1}, TextJustify::Left), cp);
    auto remark = at(202, 162, 500, 50, r);
    t.add(words("First blood", *text, 34, {0.88f, 0.725f, 0.43f, 1}, TextJustify::Left), t.add(remark));
  }
  auto clock = at(0, 8, 150, 150, false);
  clock.left = Val::percent(50);
  // Half the width of 150, taken back from the 50 percent mark, centres the clock.
  clock.margin.left = Val::px(-75);
  clock.justify = Justify::Center;
  clock.align = Align::Center;
  clock.picture = Picture{pic, {1, 1, 1, 1}, false, std::nullopt};
  t.add(words("59", *title, 60, {0.69f, 0.6f, 0.45f, 1}, TextJustify::Center), t.add(clock));
  Style banner;
  banner.left = Val::px(0);
  banner.top = Val::percent(16);
  banner.width = Val::percent(100);
  banner.height = Val::px(250);
  banner.direction = Direction::Column;
  banner.justify = Justify::Center;
  banner.align = Align::Center;
  banner.picture = Picture{pic, {1, 1, 1, 1}, false, std::nullopt};
  auto b = t.add(banner);
  auto round = words("Round III", *title, 104, {0.69f, 0.6f, 0.45f, 1}, TextJustify::Center);
  // Both factors are set together, so the text is enlarged without changing its shape.
  round.transform.scale_x = round.transform.scale_y = 1.325f;
  t.add(round, b);
  t.add(words("The last one", *text, 40, {0.4f, 0.25f, 0.05f, 1}, TextJustify::Center), b);
  std::size_t quads = 0;
  // The tree was built once above, so unlike the page benchmark this times the layout alone.
  for (auto _ : state) {
    auto out = lay_out(t, src, 1600, 900, fit_scale(1600, 900));
    quads = out.quads.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["nodes"] = static_cast<double>(t.size());
  state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_FightDisplayFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
