// The program entry: the command line, then everything start-up reads, then the frame loop
// until a system asks to exit; the program returns that exit code after a short pause.
// Everything that can go wrong before the loop is reported here, once, and nothing is
// shown before the loop runs.

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render.hpp"
#include "engine/time.hpp"
#include "engine/window.hpp"
#include "kestrune_game/app/game.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/save.hpp"

namespace {

using namespace kestrune;

int run(game::Start start) {
  auto app = std::make_unique<engine::App>();
  app->insert_resource(engine::WindowSettings{game::window(start.options), true});
  app->insert_resource(engine::AssetSettings{start.assets});
  // A run that photographs itself moves its clocks on by one fixed step a frame, so that
  // the smoothed turns and fades in its picture, like the fight, follow from the inputs.
  if (start.options.screenshot_at) app->insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
  engine::default_plugins(*app);
  game::assemble(*app, std::move(start));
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
  auto start = game::prepare(std::move(*options), std::cerr);
  if (!start) {
    std::fprintf(stderr, "kestrune: %s\n", start.error().c_str());
    save::report_failure(start.error());
    return 1;
  }
  int code = 0;
  try {
    code = run(std::move(*start));
  } catch (const std::exception& e) {
    // No window system or no renderer: nothing can be shown, so say why and stop.
    std::fprintf(stderr, "kestrune: %s\n", e.what());
    save::report_failure(e.what());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return code;
}
