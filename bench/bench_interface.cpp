// The busiest menu pages (the controls grid and the move list) built and laid out from the
// menu state, and one frame of the fight display's updates with its layout.

#include <filesystem>

#include <benchmark/benchmark.h>

#include "kestrune_game/interface/hud.hpp"
#include "kestrune_game/interface/pages.hpp"
#include "kestrune_game/testing/testutil.hpp"
#include "kestrune_sim/data.hpp"

namespace {

using namespace kestrune;
namespace ui = engine::ui;

const std::filesystem::path ASSETS = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets";

// A file that is not read or does not parse gives a default definition instead of stopping the
// run, so the pointer is never null.
std::shared_ptr<const sim::data::FighterDef> fighter(const char* id) {
  auto text = testing::read_file(ASSETS / "fighters" / (std::string(id) + ".ron"));
  auto def = sim::data::FighterDef::from_ron(text.value_or(""));
  return std::make_shared<const sim::data::FighterDef>(def ? std::move(*def) : sim::data::FighterDef{});
}

// Each picture is reported as 256 by 256, so no image has to be loaded for the layout. The result
// holds a plain pointer into the font library, so fonts must outlive it.
ui::Sources sources(const hud::Fonts& fonts) {
  return ui::Sources{fonts.library.get(), [](engine::Handle<engine::Image>) {
                       return std::optional<std::array<std::uint32_t, 2>>{{256, 256}};
                     }};
}

void BM_BusiestPage(benchmark::State& state) {
  const auto fonts = hud::load_fonts(ASSETS);
  auto cast = pages::Cast::load(ASSETS);
  if (!cast) {
    state.SkipWithError(cast.error().c_str());
    return;
  }
  const sim::world::World world({fighter("lucifer"), fighter("devil")}, sim::world::Rules{});
  words::Words words;
  save::Save save;
  flow::Flow flow;
  // The benchmark's argument is the page itself, cast back from the int given at registration.
  flow.page = static_cast<flow::View>(state.range(0));
  ui::Tree tree;
  pages::Marks marks;
  std::size_t quads = 0;
  for (auto _ : state) {
    // The tree and the marks are emptied together, so each pass builds the page from nothing and
    // the node count does not grow with the iterations.
    tree.clear();
    marks = {};
    pages::Pen pen{tree, marks, fonts, words, false, {}};
    pages::page(pen, pages::Sources{&flow, &save, &*cast, &world, nullptr});
    auto out = ui::lay_out(tree, sources(fonts), 1600, 900, ui::fit_scale(1600, 900));
    quads = out.quads.size();
    benchmark::DoNotOptimize(out);
  }
  // The tree still holds the page from the last pass, so this is the size of one page.
  state.counters["nodes"] = static_cast<double>(tree.size());
  state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_BusiestPage)
    ->Arg(static_cast<int>(flow::View::ControlsMenu))
    ->Arg(static_cast<int>(flow::View::MoveList))
    ->Unit(benchmark::kMicrosecond);

void BM_FightDisplayUpdate(benchmark::State& state) {
  const auto fonts = hud::load_fonts(ASSETS);
  sim::world::World world({fighter("lucifer"), fighter("reaper")}, sim::world::Rules{});
  world.phase = sim::world::Phase::Fight{};
  // A running combo gives the combo display something to show while the updates are timed.
  world.fighters[1].combo_hits = 3;
  world.fighters[1].combo_damage = 41;
  words::Words words;
  flow::Flow flow;
  flow.page = flow::View::InFight;
  hud::Display d;
  hud::Build b;
  // The build settings point at world and words, so both are declared before them and stay alive
  // through the loop.
  b.world = &world;
  b.words = &words;
  b.title = fonts.title;
  b.text = fonts.text;
  b.markers = true;
  // The display is built once, before the loop; the loop times the update calls on it.
  hud::build(d, b);
  bool first_blood = false;
  const std::vector<sim::world::Event> events{sim::world::Event::Hit{}};
  float t = 0;
  for (auto _ : state) {
    t += 1.0f / 60;
    // Counts down about one per frame from 5940, which is 99 seconds at 60 frames a second. The
    // remainder is at most 5939, so the unsigned subtraction cannot wrap and the timer stays
    // between 1 and 5940: at t = 2 it is 5820.
    world.round_timer = 5940 - static_cast<std::uint32_t>(t * 60) % 5940;
    hud::bars(d, world, 1.0f / 60, t);
    hud::seals(d, world);
    hud::labels(d, world, flow, "", false, words);
    hud::animate(d, 1.0f / 60);
    // The same hit is reported on each frame, so the reaction to an event is part of the measured
    // cost.
    hud::react(d, events, world, first_blood, words);
    hud::count_down(d, 1.0f / 60);
    hud::hide(d, false);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_FightDisplayUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
