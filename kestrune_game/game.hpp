#pragma once
// The game systems between the menus and the match, and the assembly of the application
// from what start-up has read. The systems come with the menus; the set they will run in
// exists already, so that the pages can order themselves after it.

#include <chrono>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <string>

#include "engine/app.hpp"
#include "engine/window.hpp"
#include "kestrune_game/bridge.hpp"
#include "kestrune_game/cli.hpp"
#include "kestrune_game/flow.hpp"
#include "kestrune_game/model.hpp"
#include "kestrune_game/save.hpp"
#include "kestrune_game/school.hpp"
#include "kestrune_game/words.hpp"

namespace kestrune::game {

// The set of the game systems in the update stage.
inline constexpr const char* DRIVE = "game::Drive";

void plugin(engine::App& app);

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
