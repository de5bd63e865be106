#pragma once
// The game systems between the menus and the match (the menu driver, the executor of the
// menus' orders, the settings and the focus watch; scripted runs in script.hpp), and the
// assembly of the application from what start-up has read.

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
#include "kestrune_game/app/script.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/core/schedule.hpp"
#include "kestrune_game/core/school.hpp"
#include "kestrune_game/core/words.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::game {

void plugin(engine::App& app);
// Update, in this order, all in DRIVE:
void script(engine::World& w);  // the scripted run, script.hpp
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
