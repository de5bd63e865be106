#include "kestrune_game/app/game.hpp"

#include <algorithm>
#include <array>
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
#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/sound/audio.hpp"
#include "kestrune_game/fighter/cloth.hpp"
#include "kestrune_game/lifecycle/debug.hpp"
#include "kestrune_game/effects/finisher.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/interface/hud.hpp"
#include "kestrune_game/input/input.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/camera/logo.hpp"
#include "kestrune_game/camera/mirror.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/camera/optics.hpp"
#include "kestrune_game/interface/pages.hpp"
#include "kestrune_game/lifecycle/quit.hpp"
#include "kestrune_game/input/rumble.hpp"
#include "kestrune_game/camera/stage.hpp"

namespace kestrune::game {

namespace {

// White space by the Unicode property: the ASCII blanks, NEL, no-break space and the
// spaces of the General Punctuation and CJK blocks.
std::size_t blank_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  if (is("\xC2\x85") || is("\xC2\xA0")) return 2;
  if (is("\xE1\x9A\x80") || is("\xE2\x80\xA8") || is("\xE2\x80\xA9") || is("\xE2\x80\xAF") ||
      is("\xE2\x81\x9F") || is("\xE3\x80\x80"))
    return 3;
  if (s.size() - i >= 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    const auto last = static_cast<unsigned char>(s[i + 2]);
    if (last >= 0x80 && last <= 0x8A) return 3;
  }
  return 0;
}

std::string trimmed(std::string_view s) {
  std::size_t from = 0;
  while (from < s.size()) {
    const std::size_t n = blank_at(s, from);
    if (n == 0) break;
    from += n;
  }
  std::size_t to = s.size();
  while (to > from) {
    // Step back over one UTF-8 character and test it.
    std::size_t start = to - 1;
    while (start > from && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (blank_at(s, start) != to - start) break;
    to = start;
  }
  return std::string(s.substr(from, to - from));
}

}  // namespace

Script Script::parse(const std::optional<std::string>& text) {
  Script script;
  if (text) {
    std::string_view rest = *text;
    while (true) {
      const auto comma = rest.find(',');
      script.steps.push_back(trimmed(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  script.running = !script.steps.empty();
  return script;
}

std::uint32_t wait_frames(std::string_view a) {
  constexpr std::uint32_t UNREAD = 60;
  std::size_t i = 0;
  bool negative = false;
  if (!a.empty() && (a[0] == '+' || a[0] == '-')) negative = a[i++] == '-';
  // Frames are counted exactly from the decimal digits: whole seconds × 60, plus the
  // fraction's share, cut.
  std::uint64_t whole = 0;
  bool digits = false;
  for (; i < a.size() && a[i] >= '0' && a[i] <= '9'; ++i) {
    digits = true;
    // Anything past the largest count is that count; the digits still have to be read.
    whole = std::min<std::uint64_t>(whole * 10 + static_cast<std::uint64_t>(a[i] - '0'), UINT32_MAX);
  }
  std::uint64_t numerator = 0;
  std::uint64_t denominator = 1;
  if (i < a.size() && a[i] == '.') {
    for (++i; i < a.size() && a[i] >= '0' && a[i] <= '9'; ++i) {
      digits = true;
      // Past 18 digits the fraction no longer changes a whole frame.
      if (denominator < 1'000'000'000'000'000'000ull) {
        numerator = numerator * 10 + static_cast<std::uint64_t>(a[i] - '0');
        denominator *= 10;
      }
    }
  }
  if (!digits || i != a.size()) return UNREAD;
  if (negative) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(whole * 60 + (numerator * 60) / denominator, UINT32_MAX));
}

namespace {

bool running_fight(engine::World& w) {
  const auto* ready = w.try_res<loading::Ready>();
  const auto& flow = w.res<flow::Flow>();
  return ready && ready->value && flow.page == flow::View::InFight &&
         !w.res<bridge::Match>().world.phase.is<sim::world::Phase::Intro>();
}

// Ends an automated run that has waited too long for something that does not come.
bool give_up(engine::World& w, double& stalled, std::string_view missing) {
  const auto* time = w.try_res<engine::RealTime>();
  stalled += time ? time->delta : 0.0;
  if (stalled <= GIVE_UP_SECONDS) return false;
  LOG_ERROR("game", "gave up after {:.0f} s waiting for {}", GIVE_UP_SECONDS, missing);
  w.write(engine::AppExit::error(1));
  return true;
}

constexpr std::array<std::string_view, 14> STEPS{"ok",    "back", "up",  "down", "left", "right", "start",
                                                 "key",   "wait", "fight", "win", "lose", "low",   "done"};

}  // namespace

void script(engine::World& w) {
  auto& s = w.res_mut<Script>();
  if (!s.running) return;
  const auto* ready = w.try_res<loading::Ready>();
  const bool loaded = ready && ready->value;
  if (s.shot) {
    for (const auto& done : w.reader<engine::ScreenshotDone>().read()) {
      if (done.path != *s.shot) continue;
      if (!done.saved) LOG_ERROR("game", "cannot save the screenshot {}: {}", done.path.string(), done.error);
      s.shot.reset();
      s.wait = std::min<std::uint32_t>(s.wait, 5);
      s.stalled = 0;
    }
    if (s.shot && give_up(w, s.stalled, fmt::format("the screenshot {}", s.shot->string()))) {
      s.running = false;
      return;
    }
  }
  if (!loaded && w.res<flow::Flow>().page != flow::View::Versus) {
    if (give_up(w, s.stalled, "the match to finish loading")) s.running = false;
    return;
  }
  if (s.wait > 0) {
    --s.wait;
    return;
  }
  if (s.steps.empty()) {
    s.running = false;
    w.write(quit::Leave{});
    return;
  }
  const std::string step = s.steps.front();
  s.wait = 14;
  const auto colon = step.find(':');
  std::string name = step.substr(0, colon);
  const std::string argument = colon == std::string::npos ? std::string() : step.substr(colon + 1);
  std::size_t player = 0;
  if (name.ends_with('2')) {
    player = 1;
    name.pop_back();
  }
  const bool known = name.size() >= 2 && name.size() <= 5 &&
                     (std::ranges::find(STEPS, name) != STEPS.end() || name == "shot");
  if (!known) {
    LOG_ERROR("game", "unknown step {}", name);
    w.write(engine::AppExit::error(1));
    s.steps.pop_front();
    s.running = false;
    return;
  }
  const bool needs_fight = name == "fight" || name == "win" || name == "lose" || name == "low" || name == "done";
  if (needs_fight && !running_fight(w)) {
    s.wait = 2;
    if (give_up(w, s.stalled, fmt::format("a running fight for the step {}", step))) s.running = false;
    return;
  }
  s.stalled = 0;
  auto& players = w.res_mut<input::Players>();
  auto& menu = players.players[player].menu;
  if (name == "ok") menu.confirm = true;
  if (name == "back") menu.back = true;
  if (name == "up") menu.up = true;
  if (name == "down") menu.down = true;
  if (name == "left") menu.left = true;
  if (name == "right") menu.right = true;
  if (name == "start") menu.start = true;
  if (name == "key") players.key = controls::key(argument);
  if (name == "wait") s.wait = wait_frames(argument);
  if (name == "win" || name == "lose") {
    auto& world = w.res_mut<bridge::Match>().world;
    world.phase = sim::world::Phase::MatchOver{name == "win" ? 0u : 1u};
    world.phase_frame = 190;
  }
  if (name == "low") w.res_mut<bridge::Match>().world.fighters[1].health = 1;
  if (name == "done") {
    auto& school = w.res_mut<school::School>();
    school.done = 1;
    school.since = 0;
    school.chime = true;
  }
  if (name == "shot") {
    s.wait = 100000;
    s.shot = argument;
    engine::request_screenshot(w, argument);
  }
  s.steps.pop_front();
}

void watch_automated(engine::World& w) {
  const auto& options = w.res<cli::Options>();
  if (!options.screenshot_at || options.script) return;
  const auto* ready = w.try_res<loading::Ready>();
  auto& s = w.res_mut<Script>();
  if (s.given_up) return;
  if (ready && ready->value) {
    s.stalled = 0;
    return;
  }
  s.given_up = give_up(w, s.stalled, "the match to finish loading");
}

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
  const bool now_changed = changed || (keys && keys->just_pressed(engine::keys::F11));
  const auto& save = w.res<save::Save>();
  auto& options = w.res_mut<cli::Options>();
  if (now_changed && !options.script && !options.screenshot_at) {
    const auto wanted = save.settings.fullscreen ? engine::WindowMode::BorderlessFullscreen : engine::WindowMode::Windowed;
    for (auto [e, window] : w.query<engine::Window>().with<engine::PrimaryWindow>())
      if (window.mode != wanted) window.mode = wanted;
  }
  if (auto* words = w.try_res<words::Words>(); words && words->language != save.settings.language)
    w.res_mut<words::Words>().language = save.settings.language;
  if (now_changed && !options.gore_given && options.gore != save.settings.gore) options.gore = save.settings.gore;
}

void keep_settings(engine::World& w) {
  std::size_t asked = w.reader<quit::Leave>().read().size();
  asked += w.reader<engine::WindowCloseRequested>().read().size();
  if (asked == 0 || !flow::settings_page(w.res<flow::Flow>().page)) return;
  if (auto stored = save::Save::store(w.res<save::Save>(), w.res<save::Place>().path); !stored)
    LOG_ERROR("game", "cannot save: {}", stored.error());
}

void plugin(engine::App& app) {
  const auto* options = app.world().try_res<cli::Options>();
  if (!options) throw std::logic_error("game::plugin needs the command-line options");
  app.world().insert_resource(Script::parse(options->script));
  if (!app.world().try_res<audio::Jingles>()) app.init_resource(audio::Jingles{});
  app.init_resource(input::Players{});
  app.init_resource(bridge::Pause{});
  app.add_message<quit::Leave>()
      .add_message<engine::AppExit>()
      .add_message<engine::WindowFocused>()
      .add_message<engine::WindowCloseRequested>()
      .add_message<engine::ScreenshotDone>();
  app.configure_set(engine::Stage::Update, DRIVE);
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
    f.mode = static_cast<flow::Mode>(options.mode);
    f.begin(options.p1, options.p2, settings.seconds, settings.level);
  }
  return f;
}

std::expected<Start, std::string> prepare(cli::Options options, std::ostream& err) {
  const auto assets = cli::asset_root();
  // Otherwise the first file read from it would be blamed.
  if (std::error_code ec; !std::filesystem::is_directory(assets.empty() ? "." : assets, ec))
    return std::unexpected(std::filesystem::exists(assets, ec)
                               ? fmt::format("the asset folder {} is not a folder", assets.string())
                               : fmt::format("the asset folder {} is missing", assets.string()));
  const save::Place place{cli::save_path()};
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
  if (options.direct && options.arena) match->arena = *options.arena;
  auto looks = arena::load_looks(assets, match->world, match->arena);
  if (!looks) return std::unexpected(looks.error());
  auto flow = first_flow(options, saved.settings, std::chrono::system_clock::now());
  school::School school;
  school.trials = std::move(*trials);
  return Start{std::move(options), assets, place, std::move(saved), std::move(*words),
               std::move(school), std::move(*match), std::move(*looks), std::move(flow)};
}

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
  for (auto setup : {&input::plugin, &rumble::plugin, &bridge::plugin, &stage::plugin, &arena::plugin,
                     &model::plugin, &cloth::plugin, &finisher::plugin, &fx::plugin, &loading::plugin,
                     &logo::plugin, &optics::plugin, &air::plugin, &mirror::plugin, &audio::plugin, &hud::plugin,
                     &debug::plugin, &game::plugin, &pages::plugin, &quit::plugin})
    app.add_plugin(setup);
  app.add_plugin(&air::haze_plugin);
}

}  // namespace kestrune::game
