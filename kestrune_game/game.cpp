/*
 * Turns the command line into an application in two stages. prepare does the reading that can fail
 * and returns either one complete Start or a message, without touching the engine; assemble then
 * moves that Start into the engine as resources and adds the plugins. window and first_flow only
 * translate options into window settings and a menu state.
 */
#include "kestrune_game/game.hpp"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <utility>

#include "kestrune_game/air.hpp"
#include "kestrune_game/arena.hpp"
#include "kestrune_game/audio.hpp"
#include "kestrune_game/cloth.hpp"
#include "kestrune_game/debug.hpp"
#include "kestrune_game/finisher.hpp"
#include "kestrune_game/fx.hpp"
#include "kestrune_game/hud.hpp"
#include "kestrune_game/input.hpp"
#include "kestrune_game/loading.hpp"
#include "kestrune_game/logo.hpp"
#include "kestrune_game/mirror.hpp"
#include "kestrune_game/optics.hpp"
#include "kestrune_game/pages.hpp"
#include "kestrune_game/quit.hpp"
#include "kestrune_game/rumble.hpp"
#include "kestrune_game/stage.hpp"

namespace kestrune::game {

void plugin(engine::App& app) { app.configure_set(engine::Stage::Update, DRIVE); }

engine::Window window(const cli::Options& options) {
  engine::Window w;
  w.title = "Kestrune";
  w.app_id = "kestrune";
  // A window needs at least one pixel each way.
  w.width = std::max<std::uint32_t>(options.size[0], 1);
  w.height = std::max<std::uint32_t>(options.size[1], 1);
  w.scale_factor = 1.0f;
  // Measured and scripted runs keep the size they were asked for.
  w.resizable = !(options.fps || options.script || options.screenshot_at);
  // Waiting for the display would cap the frame rate being measured, so a measuring run turns the
  // wait off.
  w.present = options.fps ? engine::PresentMode::AutoNoVsync : engine::PresentMode::AutoVsync;
  // A close request goes to the quit logic instead of closing the window.
  w.close_when_requested = false;
  return w;
}

// Takes the time as an argument instead of reading the clock, so a caller can fix it.
flow::Flow first_flow(const cli::Options& options, const save::Settings& settings,
                      std::chrono::system_clock::time_point now) {
  auto f = options.direct ? flow::Flow::direct(options.p1, options.p2, options.autoplay)
                          : flow::Flow::menus(options.autoplay, now);
  // A mode asked for on the command line starts at once, from the menus' state and behind
  // the backdrop fight.
  if (options.mode != cli::NO_MODE) {
    // The number is cast straight to the enumerator, so the command line's mode numbers must
    // follow the order of flow::Mode: 3 starts Survival.
    f.mode = static_cast<flow::Mode>(options.mode);
    f.begin(options.p1, options.p2, settings.seconds, settings.level);
  }
  return f;
}

// Stops at the first failure and returns its message. A damaged save is no such failure: loading
// takes the error stream and still yields a record.
std::expected<Start, std::string> prepare(cli::Options options, std::ostream& err) {
  const auto assets = cli::asset_root();
  const save::Place place{cli::save_path()};
  place.report_crashes();
  save::Save saved = save::Save::load(place.path, err);
  // The save must be loaded before this, as it holds the language.
  auto words = words::Words::load(assets, saved.settings.language);
  if (!words) return std::unexpected(words.error());
  auto trials = cli::trial_list(assets);
  if (!trials) return std::unexpected(trials.error());
  // The command line wins over the saved setting, and this must be settled before the match is
  // described from the options.
  if (!options.gore_given) options.gore = saved.settings.gore;
  auto match = options.direct ? bridge::Match::described(options, assets) : bridge::Match::backdrop(assets);
  if (!match) return std::unexpected(match.error());
  if (options.direct && options.arena) match->arena = *options.arena;
  auto looks = model::Looks::load(assets, *match);
  if (!looks) return std::unexpected(looks.error());
  // Must run before the options are moved into the result below.
  auto flow = first_flow(options, saved.settings, std::chrono::system_clock::now());
  school::School school;
  school.trials = std::move(*trials);
  return Start{std::move(options), assets, place, std::move(saved), std::move(*words),
               std::move(school), std::move(*match), std::move(*looks), std::move(flow)};
}

// Resources go in before the plugins, so a setup function can rely on them.
void assemble(engine::App& app, Start start) {
  app.insert_resource(std::move(start.options));
  app.insert_resource(std::move(start.match));
  app.insert_resource(std::move(start.looks));
  app.insert_resource(std::move(start.flow));
  app.insert_resource(std::move(start.save));
  app.insert_resource(std::move(start.words));
  app.insert_resource(std::move(start.school));
  app.insert_resource(start.place);
  app.insert_resource(bridge::AssetFolder{start.assets});
  // The list compiles only while all setup functions share one signature.
  for (auto setup : {&input::plugin, &rumble::plugin, &bridge::plugin, &stage::plugin, &arena::plugin,
                     &model::plugin, &cloth::plugin, &finisher::plugin, &fx::plugin, &loading::plugin,
                     &logo::plugin, &optics::plugin, &air::plugin, &mirror::plugin, &audio::plugin, &hud::plugin,
                     &debug::plugin, &game::plugin, &pages::plugin, &quit::plugin})
    app.add_plugin(setup);
}

}  // namespace kestrune::game
