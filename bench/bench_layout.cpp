// Building and laying out the busiest interface page: a grid of about 300 nodes, most of them text, in
// framed rows, as the controls page and the move list make every time they are shown.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "engine/layout.hpp"

namespace {

using namespace engine::ui;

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

Style line(float x, float y, float w, Justify j) {
  Style s;
  s.left = Val::px(x);
  s.top = Val::px(y);
  s.width = Val::px(w);
  s.direction = Direction::Row;
  s.justify = j;
  return s;
}

Style words(std::string text, FontId font, float size, engine::Color colour, TextJustify j) {
  Style s;
  s.position = Position::Relative;
  s.text = Text{std::move(text), font, size, colour, Shadow{}, j, true};
  return s;
}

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
  canvas.position = Position::Relative;
  canvas.width = Val::px(1920);
  canvas.height = Val::px(1080);
  auto c = t.add(canvas, r);
  auto h = t.add(line(0, 56, 1920, Justify::Center), c);
  t.add(words("Controls", title, 95.2f, {0.69f, 0.6f, 0.45f, 1}, TextJustify::Center), h);
  Style fr;
  fr.left = Val::px(80);
  fr.top = Val::px(240);
  fr.width = Val::px(1760);
  fr.height = Val::px(740);
  fr.picture = Picture{frame, {1, 1, 1, 1}, false, NineSlice::uniform(44)};
  t.add(fr, c);
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 6; ++col) {
      const float y = 280 + 34.0f * static_cast<float>(row), x = 120 + 280.0f * static_cast<float>(col);
      auto cell = t.add(line(x, y, 260, col == 0 ? Justify::Start : Justify::Center), c);
      t.add(words(col == 0 ? fmt::format("Heavy punch {}", row) : fmt::format("Key {}", row * 6 + col), text, 30,
                  {0.69f, 0.6f, 0.45f, 1}, col == 0 ? TextJustify::Left : TextJustify::Center),
            cell);
      if (col > 0 && (row + col) % 2 == 0) {
        Style cap;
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
    build(t, *title, *text, engine::Handle<engine::Image>{1});
    auto out = lay_out(t, src, 1600, 900, fit_scale(1600, 900));
    quads = out.quads.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["nodes"] = static_cast<double>(t.size());
  state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_BusiestPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
