// The program entry: reads the command line, opens the primary window and runs the frame
// loop until a system asks to exit, then returns that exit code after a short pause.

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/app.hpp"
#include "engine/render.hpp"
#include "engine/window.hpp"
#include "kestrune_game/cli.hpp"
#include "kestrune_game/quit.hpp"

namespace {

engine::Window primary_window() {
  engine::Window w;
  w.title = "Kestrune";
  w.app_id = "kestrune";
  w.width = 1600;
  w.height = 900;
  w.scale_factor = 1.0f;
  w.resizable = true;
  w.present = engine::PresentMode::AutoVsync;
  // A close request goes to the quit logic instead of closing the window.
  w.close_when_requested = false;
  return w;
}

int run() {
  auto app = std::make_unique<engine::App>();
  app->insert_resource(engine::WindowSettings{primary_window(), true});
  engine::default_plugins(*app);
  app->add_plugin(&kestrune::quit::plugin);
  int code = app->run();
  app.reset();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Help, version and bad options are answered before any window opens.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto options = kestrune::cli::Options::parse(args); !options) {
    return kestrune::cli::answer(options.error(), std::cout, std::cerr);
  }
  int code = 0;
  try {
    code = run();
  } catch (const std::exception& e) {
    // No window system or no renderer: nothing can be shown, so say why and stop.
    std::fprintf(stderr, "kestrune: %s\n", e.what());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return code;
}
