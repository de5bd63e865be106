// Walks every menu page once and keeps a picture of each, for looking the pages over:
//   page_shots OUT_FOLDER [WIDTHxHEIGHT [PAGE,PAGE,...]]
// The menus are shown with sample state (a ladder, a result, high scores), so that every
// page has something to draw. Run it under an X server; LANG picks the language.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render.hpp"
#include "engine/window.hpp"
#include "kestrune_game/app/game.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/interface/pages.hpp"
#include "kestrune_game/lifecycle/loading.hpp"

namespace {

using namespace kestrune;

constexpr int PAGES = 23;
constexpr int FRAMES_PER_PAGE = 40;

struct Walk {
  std::filesystem::path out;
  std::vector<int> pages;  // in the order walked
  std::size_t next = 0;
  int page = -1;
  int frame = 0;
  bool waiting = false;
};

void sample(engine::World& w) {
  auto& f = w.res_mut<flow::Flow>();
  // An arcade run, so that the versus page shows its ladder and the result its score rows.
  f.mode = flow::Mode::Arcade;
  f.fighters = {"lucifer", "reaper"};
  f.ladder.emplace("lucifer", sim::campaign::Level::Torment, 7);
  f.ladder->stage = 3;
  f.winner = 0;
  f.tally.damage = 1240;
  f.tally.victory = 3000;
  f.tally.first_blood = 500;
  f.match_points = 9480;
  f.score = 1234567;
  f.step = 2;
  f.picks[0].cursor = 3;  // the Queen, whose sceptre rises beside the heading
  auto& save = w.res_mut<save::Save>();
  save.progress.arcade_clears = {"lucifer", "hel", "queen"};
  auto& table = save.progress.tables[flow::tables()[0]];
  table = {{"ABE", "hel", 2400000, 7}, {"ZED", "reaper", 180000, 4}, {"QQQ", "nobody", 900, 1}};
  f.place = 1;
}

void walk(engine::World& w) {
  if (const auto* ready = w.try_res<loading::Ready>(); !ready || !ready->value) return;
  auto& walk = w.res_mut<Walk>();
  auto& f = w.res_mut<flow::Flow>();
  if (walk.page < 0) {
    sample(w);
    walk.page = walk.pages[0];
    walk.frame = 0;
  }
  if (f.page != static_cast<flow::View>(walk.page)) {
    f.page = static_cast<flow::View>(walk.page);
    f.cursor = walk.page == 21 ? 4 : 1;
    f.age = 0;
    f.redraw = true;
  }
  ++walk.frame;
  if (walk.frame == FRAMES_PER_PAGE - 5) {
    engine::request_screenshot(w, walk.out / fmt::format("{:02}.png", walk.page));
  } else if (walk.frame >= FRAMES_PER_PAGE) {
    walk.frame = 0;
    if (++walk.next == walk.pages.size())
      w.write(engine::AppExit::success());
    else
      walk.page = walk.pages[walk.next];
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: page_shots OUT_FOLDER [WIDTHxHEIGHT [PAGE,PAGE,...]]\n";
    return 2;
  }
  // On a slow machine a few pages are looked at much sooner than all of them.
  std::vector<int> pages;
  if (argc == 4) {
    std::string list = argv[3];
    for (std::size_t at = 0; at <= list.size();) {
      const auto comma = std::min(list.find(',', at), list.size());
      const int page = std::atoi(list.substr(at, comma - at).c_str());
      if (page < 0 || page >= PAGES) {
        std::cerr << "page_shots: pages run from 0 to " << PAGES - 1 << "\n";
        return 2;
      }
      pages.push_back(page);
      at = comma + 1;
    }
  } else {
    for (int p = 0; p < PAGES; ++p) pages.push_back(p);
  }
  cli::Options options;
  if (argc >= 3) {
    // The command line's own reading of a window size, so both take the same forms.
    const std::vector<std::string> args{"--size", argv[2]};
    auto parsed = cli::Options::parse(args);
    if (!parsed) {
      std::cerr << "page_shots: " << parsed.error() << "\n";
      return 2;
    }
    options.size = parsed->size;
  }
  std::filesystem::create_directories(argv[1]);
  auto start = game::prepare(std::move(options), std::cerr);
  if (!start) {
    std::cerr << "page_shots: " << start.error() << "\n";
    return 1;
  }
  auto app = std::make_unique<engine::App>();
  app->insert_resource(engine::WindowSettings{game::window(start->options), true});
  app->insert_resource(engine::AssetSettings{start->assets});
  engine::default_plugins(*app);
  game::assemble(*app, std::move(*start));
  app->insert_resource(Walk{argv[1], pages});
  app->add_system(engine::Stage::Update, &walk).after(game::DRIVE).before(&pages::draw);
  const int code = app->run();
  app.reset();
  return code;
}
