// Resident memory over many demo pairings: the game as it starts from the title, with the
// title's, the demo's and the high-score table's waits cut short, so that the attract loop
// brings one new pairing (fighters and arena) after another. Each demo fight is drawn for
// a while once its curtain is up, so that everything it shows reaches the renderer.
//
//   KESTRUNE_DATA=$(mktemp -d) ALSOFT_DRIVERS=null xvfb-run -a -s "-screen 0 1920x1080x24"
//   build/bench/bench_pairings [PAIRINGS] [FRAMES] [PICTURES]
//
// Prints one line per pairing and, at the end, the peak and the last resident figure. With
// a folder for pictures, each pairing leaves one there as it is measured.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render.hpp"
#include "engine/time.hpp"
#include "engine/window.hpp"
#include "kestrune_game/app/game.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace {

using namespace kestrune;

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Far past every page's own wait.
constexpr float LONG_AGO = 1000.0f;
// Frames after which a pairing that never gets its curtain up counts as stuck.
constexpr int STUCK_FRAMES = 20000;

}  // namespace

int main(int argc, char** argv) {
  const int pairings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int drawn = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
  const std::optional<std::filesystem::path> pictures =
      argc > 3 ? std::optional<std::filesystem::path>(argv[3]) : std::nullopt;
  if (!std::getenv("KESTRUNE_DATA")) {
    std::fprintf(stderr, "bench_pairings: set KESTRUNE_DATA to a scratch folder\n");
    return 2;
  }
  auto options = cli::Options::parse(std::vector<std::string>{"--size", "640x360", "--mute"});
  if (!options) {
    std::fprintf(stderr, "bench_pairings: %s\n", options.error().c_str());
    return 2;
  }
  auto start = game::prepare(std::move(*options), std::cerr);
  if (!start) {
    std::fprintf(stderr, "bench_pairings: %s\n", start.error().c_str());
    return 1;
  }
  auto app = std::make_unique<engine::App>();
  app->insert_resource(engine::WindowSettings{game::window(start->options), true});
  app->insert_resource(engine::AssetSettings{start->assets});
  // A fixed step a frame: the fights move on at the same pace however slow the machine draws.
  app->insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
  engine::default_plugins(*app);
  game::assemble(*app, std::move(*start));
  auto& w = app->world();

  for (int i = 0; i < 30; ++i) app->update();
  const double title = resident_mb();
  std::printf("title: %.0f MB\n", title);
  double peak = title, last = title;
  int done = 0, shown = 0, waited = 0;
  while (done < pairings) {
    app->update();
    auto& flow = w.res_mut<flow::Flow>();
    const bool ready = w.has_resource<loading::Ready>() && w.res<loading::Ready>().value;
    if (flow.page == flow::View::Title || flow.page == flow::View::HighScores) flow.age = LONG_AGO;
    if (flow.page != flow::View::InFight || flow.mode != flow::Mode::Demo) continue;
    if (!ready) {
      if (++waited > STUCK_FRAMES) {
        std::fprintf(stderr, "bench_pairings: pairing %d never became ready\n", done + 1);
        return 1;
      }
      continue;
    }
    // The picture is taken while the fight is still on screen.
    if (++shown == std::max(1, drawn - 3) && pictures)
      engine::request_screenshot(w, *pictures / fmt::format("pairing_{:02}.png", done + 1));
    if (shown < drawn) continue;
    last = resident_mb();
    peak = std::max(peak, last);
    const auto& match = w.res<bridge::Match>();
    ++done;
    std::printf("pairing %2d: %s vs %s in %s: %.0f MB\n", done, match.world.defs[0]->id.c_str(),
                match.world.defs[1]->id.c_str(), match.arena.c_str(), last);
    std::fflush(stdout);
    shown = 0;
    waited = 0;
    flow.age = LONG_AGO;
  }
  std::printf("pairings: %d, title %.0f MB, peak %.0f MB, last %.0f MB\n", done, title, peak, last);
  return 0;
}
