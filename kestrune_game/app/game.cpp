/*
 * Turns what was read at start-up into a running application, and keeps the window, the text
 * language and the gore option in step with the save. prepare does the reading that can fail and
 * hands back one Start; assemble moves its parts into resources and then runs the setup functions,
 * of which plugin here registers this module's systems. From then on the systems meet only through
 * resources and messages: focus loss becomes a pause flag, and settings flow from the save to the
 * window, the words and the options.
 */
#include "kestrune_game/app/game.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/render.hpp"
#include "engine/time.hpp"
#include "kestrune_game/arena/air.hpp"
#include "kestrune_game/arena/air_haze.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/camera/logo.hpp"
#include "kestrune_game/camera/mirror.hpp"
#include "kestrune_game/camera/optics.hpp"
#include "kestrune_game/camera/stage.hpp"
#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/effects/finisher.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/fighter/cloth.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/input/input.hpp"
#include "kestrune_game/input/rumble.hpp"
#include "kestrune_game/interface/hud.hpp"
#include "kestrune_game/interface/pages.hpp"
#include "kestrune_game/lifecycle/debug.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/lifecycle/quit.hpp"
#include "kestrune_game/sound/audio.hpp"

namespace kestrune::game {

// Turns a loss of focus into the pause flag of input::Players, which drive picks up later in the
// same chain. Scripted, screenshot, mash, replay and autoplay runs still consume the message but
// leave the flag alone, so switching windows does not pause them.
void watch_focus(engine::World& w) {
  const auto& o = w.res<cli::Options>();
  const bool ignored = o.script || o.screenshot_at || o.mash || o.replay || o.autoplay;
  auto reader = w.reader<engine::WindowFocused>();
  // Only up to the first loss: later messages wait for the next frame.
  while (auto m = reader.next()) {
    if (m->focused) continue;
    if (!ignored) w.res_mut<input::Players>().pause = true;
    break;
  }
}

void apply_settings(engine::World& w) {
  const bool changed = w.is_changed<save::Save>();
  const auto* keys = w.try_res<engine::Keys>();
  if (keys && keys->just_pressed(engine::keys::F11)) {
    auto& save = w.res_mut<save::Save>();
    save.settings.fullscreen = !save.settings.fullscreen;
    if (auto stored = save::Save::store(save, w.res<save::Place>().path); !stored)
      LOG_ERROR("game", "cannot save: {}", stored.error());
  }
  // `changed` was read before the F11 branch wrote to the save, so the key press is counted
  // separately. That way the toggle reaches the window in this same frame.
  const bool now_changed = changed || (keys && keys->just_pressed(engine::keys::F11));
  const auto& save = w.res<save::Save>();
  auto& options = w.res_mut<cli::Options>();
  // Scripted and screenshot runs are left out, so a changed save does not alter the window they
  // run in.
  if (now_changed && !options.script && !options.screenshot_at) {
    const auto wanted =
        save.settings.fullscreen ? engine::WindowMode::BorderlessFullscreen : engine::WindowMode::Windowed;
    for (auto [e, window] : w.query<engine::Window>().with<engine::PrimaryWindow>())
      if (window.mode != wanted) window.mode = wanted;
  }
  if (auto* words = w.try_res<words::Words>(); words && words->language != save.settings.language)
    w.res_mut<words::Words>().language = save.settings.language;
  // A gore choice from the command line outranks the saved one for the whole run: prepare and this
  // line both leave it alone when gore_given is set.
  if (now_changed && !options.gore_given && options.gore != save.settings.gore) options.gore = save.settings.gore;
}

void keep_settings(engine::World& w) {
  // Leave messages and close requests are added up, so both in one frame still lead to one store.
  // They are read before the page is looked at, so a request made on another page is used up here
  // and not left for a later frame.
  std::size_t asked = w.reader<quit::Leave>().read().size();
  asked += w.reader<engine::WindowCloseRequested>().read().size();
  if (asked == 0 || !flow::settings_page(w.res<flow::Flow>().page)) return;
  if (auto stored = save::Save::store(w.res<save::Save>(), w.res<save::Place>().path); !stored)
    LOG_ERROR("game", "cannot save: {}", stored.error());
}

void plugin(engine::App& app) {
  const auto* options = app.world().try_res<cli::Options>();
  // The script is parsed from the options right below, so they have to be a resource before this
  // function runs; assemble sees to that order.
  if (!options) throw std::logic_error("game::plugin needs the command-line options");
  app.world().insert_resource(Script::parse(options->script));
  // Jingles that are already there are kept.
  if (!app.world().try_res<audio::Jingles>()) app.init_resource(audio::Jingles{});
  app.init_resource(input::Players{});
  app.init_resource(bridge::Pause{});
  app.add_message<quit::Leave>()
      .add_message<engine::AppExit>()
      .add_message<engine::WindowFocused>()
      .add_message<engine::WindowCloseRequested>()
      .add_message<engine::ScreenshotDone>();
  app.configure_set(engine::Stage::Update, DRIVE);
  // The order matters: a focus loss reaches drive in the frame it is noticed, obey carries out the
  // orders drive has just queued, and apply_settings comes after drive has written back the save.
  auto chain = app.add_chain(engine::Stage::Update, {&script, &watch_focus, &drive, &obey, &apply_settings});
  for (auto& c : chain) c.in_set(DRIVE);
  app.add_system(engine::Stage::Update, &watch_automated);
  app.add_system(engine::Stage::FixedUpdate, &lend).before(&bridge::step);
  app.add_system(engine::Stage::FixedUpdate, &take_back).after(&bridge::step);
  app.add_system(engine::Stage::PostUpdate, &keep_settings);
}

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
  // A frame-rate measurement runs without vertical sync, which would otherwise cap the figure at
  // the display's refresh rate.
  w.present = options.fps ? engine::PresentMode::AutoNoVsync : engine::PresentMode::AutoVsync;
  // A close request goes to the quit logic instead of closing the window.
  w.close_when_requested = false;
  return w;
}

flow::Flow first_flow(const cli::Options& options, const save::Settings& settings,
                      std::chrono::system_clock::time_point now) {
  auto f = options.direct ? flow::Flow::direct(options.p1, options.p2, options.autoplay)
                          : flow::Flow::menus(options.autoplay, now);
  // A mode asked for on the command line starts at once, from the menus' state and behind
  // the backdrop fight.
  if (options.mode != cli::NO_MODE) {
    // The cast checks nothing, so the numbers the command line uses for modes have to match the
    // values of flow::Mode.
    f.mode = static_cast<flow::Mode>(options.mode);
    f.begin(options.p1, options.p2, settings.seconds, settings.level);
  }
  return f;
}

// The steps depend on each other: the saved settings choose the language of the text table and the
// default gore, and the looks need the match's world and arena. The first step that returns an
// error ends start-up with its text, while a data folder that is really a file only earns a
// warning on `err`.
std::expected<Start, std::string> prepare(cli::Options options, std::ostream& err) {
  const auto assets = cli::asset_root();
  // Otherwise the first file read from it would be blamed.
  if (std::error_code ec; !std::filesystem::is_directory(assets.empty() ? "." : assets, ec))
    return std::unexpected(std::filesystem::exists(assets, ec)
                               ? fmt::format("the asset folder {} is not a folder", assets.string())
                               : fmt::format("the asset folder {} is missing", assets.string()));
  const save::Place place{cli::save_path()};
  // Only a parent path that exists and is not a folder is reported; one that does not exist yet
  // passes here without a message.
  if (std::error_code ec; std::filesystem::exists(place.path.parent_path(), ec) &&
                          !std::filesystem::is_directory(place.path.parent_path(), ec))
    err << fmt::format("kestrune: the data folder {} is a file, not a folder: nothing will be saved\n",
                       place.path.parent_path().string());
  place.report_crashes();
  save::Save saved = save::Save::load(place.path, err);
  auto words = words::Words::load(assets, saved.settings.language);
  if (!words) return std::unexpected(words.error());
  auto trials = cli::trial_list(assets);
  if (!trials) return std::unexpected(trials.error());
  if (!options.gore_given) options.gore = saved.settings.gore;
  auto match = options.direct ? bridge::Match::described(options, assets) : bridge::Match::backdrop(assets);
  if (!match) return std::unexpected(match.error());
  // Has to come before the looks are loaded, as they are read for match->arena. A backdrop match
  // keeps its own arena whatever the command line says.
  if (options.direct && options.arena) match->arena = *options.arena;
  auto looks = arena::load_looks(assets, match->world, match->arena);
  if (!looks) return std::unexpected(looks.error());
  // Reads `options`, so it has to stay ahead of the move into the result below.
  auto flow = first_flow(options, saved.settings, std::chrono::system_clock::now());
  school::School school;
  school.trials = std::move(*trials);
  return Start{std::move(options),
               assets,
               place,
               std::move(saved),
               std::move(*words),
               std::move(school),
               std::move(*match),
               std::move(*looks),
               std::move(flow)};
}

void assemble(engine::App& app, Start start) {
  // Resources go in before the setup functions run, because those may look for them at once;
  // game::plugin throws if the options are absent.
  app.insert_resource(std::move(start.options));
  app.insert_resource(std::move(start.match));
  app.insert_resource(std::move(start.looks));
  app.insert_resource(std::move(start.flow));
  app.insert_resource(std::move(start.save));
  app.insert_resource(std::move(start.words));
  app.insert_resource(std::move(start.school));
  app.insert_resource(start.place);
  app.insert_resource(bridge::AssetFolder{start.assets});
  for (auto setup : {&input::plugin, &rumble::plugin, &bridge::plugin,   &stage::plugin,  &arena::plugin,
                     &model::plugin, &cloth::plugin,  &finisher::plugin, &fx::plugin,     &loading::plugin,
                     &logo::plugin,  &optics::plugin, &air::plugin,      &mirror::plugin, &audio::plugin,
                     &hud::plugin,   &debug::plugin,  &game::plugin,     &pages::plugin,  &quit::plugin})
    app.add_plugin(setup);
  app.add_plugin(&air::haze_plugin);
}

}  // namespace kestrune::game
