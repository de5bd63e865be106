#pragma once
// The game systems between the menus and the match (the menu driver, the executor of the
// menus' orders, the settings, the focus watch and scripted runs), and the assembly of the
// application from what start-up has read.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "engine/app.hpp"
#include "engine/window.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/core/school.hpp"
#include "kestrune_game/core/words.hpp"

namespace kestrune::game {

// The set of the game systems in the update stage.
inline constexpr const char* DRIVE = "game::Drive";

// The steps of --script still to carry out.
struct Script {
  std::deque<std::string> steps;
  std::uint32_t wait = 60;
  bool running = false;
  // Automated runs give up rather than wait for ever: real seconds without progress, and
  // what the run is waiting for.
  double stalled = 0;
  std::optional<std::filesystem::path> shot;  // the picture asked for and not yet delivered
  bool given_up = false;

  static Script parse(const std::optional<std::string>& text);
};

// How long an automated run (--script, --screenshot-at) waits for something that does not
// come before it ends with exit code 1.
inline constexpr double GIVE_UP_SECONDS = 120.0;

// The frames a "wait:" argument asks for: decimal seconds (digits with an optional sign and
// fraction) times 60, cut to whole frames, from 0 to the most the counter holds. An empty
// argument or anything that is not such a number waits a second.
std::uint32_t wait_frames(std::string_view argument);

void plugin(engine::App& app);
// Update, in this order, all in DRIVE:
void script(engine::World& w);
void watch_focus(engine::World& w);
void drive(engine::World& w);
void obey(engine::World& w);
void apply_settings(engine::World& w);
// Fixed-rate update, around bridge::step: the state of free training, a lesson or a combo
// trial (the dummy's recorder, the lesson opponent, the demonstration, the bookkeeping) stays
// in training::Training and school::School, where the boards and the menus use it; `lend`
// moves it into the match's source, with the menus' current task and dummy settings, before
// the step, and `take_back` moves it home after it.
void lend(engine::World& w);
void take_back(engine::World& w);
// Post-update: quitting from a settings page keeps what was changed there.
void keep_settings(engine::World& w);
// Update: a --screenshot-at run whose match never becomes ready ends instead of hanging.
void watch_automated(engine::World& w);

// Everything the application is built from, read before any window exists.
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

// The start-up steps after the command line: folders, crash hook, saved data (problems
// with it reported on `err`), text table, trial list, gore, first match, looks and menu
// state. The error is the message to show after "kestrune: ".
std::expected<Start, std::string> prepare(cli::Options options, std::ostream& err);
// The primary window the command line asks for.
engine::Window window(const cli::Options& options);
// The menu state at start: on the fight page for a match without menus, else the title.
flow::Flow first_flow(const cli::Options& options, const save::Settings& settings,
                      std::chrono::system_clock::time_point now);
// The application's resources in their order, then the twenty setup functions in theirs.
// The engine's standard plugins must already be in.
void assemble(engine::App& app, Start start);

}  // namespace kestrune::game
