// The program entry: the command line, the folders, the saved data and the first match
// become the application's resources; then the frame loop runs until a system asks to exit,
// and the program returns that exit code after a short pause. Everything that can go wrong
// before the loop is reported here, once, and nothing is shown before the loop runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <expected>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render.hpp"
#include "engine/window.hpp"
#include "kestrune_game/air.hpp"
#include "kestrune_game/arena.hpp"
#include "kestrune_game/audio.hpp"
#include "kestrune_game/bridge.hpp"
#include "kestrune_game/cli.hpp"
#include "kestrune_game/cloth.hpp"
#include "kestrune_game/debug.hpp"
#include "kestrune_game/finisher.hpp"
#include "kestrune_game/flow.hpp"
#include "kestrune_game/fx.hpp"
#include "kestrune_game/game.hpp"
#include "kestrune_game/hud.hpp"
#include "kestrune_game/input.hpp"
#include "kestrune_game/loading.hpp"
#include "kestrune_game/logo.hpp"
#include "kestrune_game/mirror.hpp"
#include "kestrune_game/model.hpp"
#include "kestrune_game/optics.hpp"
#include "kestrune_game/pages.hpp"
#include "kestrune_game/quit.hpp"
#include "kestrune_game/rumble.hpp"
#include "kestrune_game/save.hpp"
#include "kestrune_game/school.hpp"
#include "kestrune_game/stage.hpp"
#include "kestrune_game/words.hpp"

namespace {

using namespace kestrune;

engine::Window primary_window(const cli::Options& options) {
  engine::Window w;
  w.title = "Kestrune";
  w.app_id = "kestrune";
  // A window needs at least one pixel each way.
  w.width = std::max<std::uint32_t>(options.size[0], 1);
  w.height = std::max<std::uint32_t>(options.size[1], 1);
  w.scale_factor = 1.0f;
  // Measured and scripted runs keep the size they were asked for.
  w.resizable = !(options.fps || options.script || options.screenshot_at);
  w.present = options.fps ? engine::PresentMode::AutoNoVsync : engine::PresentMode::AutoVsync;
  // A close request goes to the quit logic instead of closing the window.
  w.close_when_requested = false;
  return w;
}

std::uint64_t clock_seed() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 1 ? 1 : static_cast<std::uint64_t>(seconds);
}

flow::Flow first_flow(const cli::Options& options) {
  flow::Flow f;
  if (options.direct) {
    f.page = flow::View::InFight;
    f.mode = flow::Mode::Direct;
    f.fighters = {options.p1, options.p2};
    f.seed = 1;
  } else {
    f.page = flow::View::Title;
    f.mode = flow::Mode::Demo;
    f.seed = clock_seed();
  }
  f.autoplay = options.autoplay;
  // A mode asked for on the command line starts from the menus' flow; starting it
  // (Flow::begin) comes with the menus.
  if (options.mode != cli::NO_MODE) f.mode = static_cast<flow::Mode>(options.mode);
  return f;
}

// Everything the application is built from; made before any window exists.
struct Start {
  cli::Options options;
  std::filesystem::path assets;
  save::Place place;
  save::Save save;
  words::Words words;
  school::School school;
  bridge::Match match;
  model::Looks looks;
  flow::Flow flow;
};

std::expected<Start, std::string> prepare(cli::Options options) {
  const auto assets = cli::asset_root();
  const save::Place place{cli::save_path()};
  place.report_crashes();
  save::Save saved = save::Save::load(place.path, std::cerr);
  auto words = words::Words::load(assets, saved.settings.language);
  if (!words) return std::unexpected(words.error());
  auto trials = cli::trial_list(assets);
  if (!trials) return std::unexpected(trials.error());
  if (!options.gore_given) options.gore = saved.settings.gore;
  auto match = options.direct ? bridge::Match::described(options, assets) : bridge::Match::backdrop(assets);
  if (!match) return std::unexpected(match.error());
  if (options.direct && options.arena) match->arena = *options.arena;
  auto looks = model::Looks::load(assets, *match);
  if (!looks) return std::unexpected(looks.error());
  auto flow = first_flow(options);
  return Start{std::move(options), assets, place, std::move(saved), std::move(*words),
               school::School(std::move(*trials)), std::move(*match), std::move(*looks), std::move(flow)};
}

int run(Start start) {
  auto app = std::make_unique<engine::App>();
  app->insert_resource(engine::WindowSettings{primary_window(start.options), true});
  app->insert_resource(engine::AssetSettings{start.assets});
  engine::default_plugins(*app);
  app->insert_resource(std::move(start.options));
  app->insert_resource(std::move(start.match));
  app->insert_resource(std::move(start.looks));
  app->insert_resource(std::move(start.flow));
  app->insert_resource(std::move(start.save));
  app->insert_resource(std::move(start.words));
  app->insert_resource(std::move(start.school));
  app->insert_resource(start.place);
  app->insert_resource(bridge::AssetFolder{start.assets});
  for (auto plugin : {&input::plugin, &rumble::plugin, &bridge::plugin, &stage::plugin, &arena::plugin,
                      &model::plugin, &cloth::plugin, &finisher::plugin, &fx::plugin, &loading::plugin,
                      &logo::plugin, &optics::plugin, &air::plugin, &mirror::plugin, &audio::plugin, &hud::plugin,
                      &debug::plugin, &game::plugin, &pages::plugin, &quit::plugin})
    app->add_plugin(plugin);
  int code = app->run();
  app.reset();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Help, version and bad options are answered before anything else is done.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto options = cli::Options::parse(args);
  if (!options) return cli::answer(options.error(), std::cout, std::cerr);
  auto start = prepare(std::move(*options));
  if (!start) {
    std::fprintf(stderr, "kestrune: %s\n", start.error().c_str());
    return 1;
  }
  int code = 0;
  try {
    code = run(std::move(*start));
  } catch (const std::exception& e) {
    // No window system or no renderer: nothing can be shown, so say why and stop.
    std::fprintf(stderr, "kestrune: %s\n", e.what());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return code;
}
