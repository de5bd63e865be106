#pragma once
// What the game does when something goes wrong, one rule for each kind of failure, so that a
// reader knows what a call can do without reading it.
//
// Outside input is expected to be wrong at times: the files of the asset and data folders,
// the command line, replays, bindings, what a player types. Its readers return
// std::expected<T, std::string> with a message ready to show that names the file and what was
// expected; they neither throw nor abort. Before the frame loop the message goes back to the
// program entry, which prints it, notes the failure beside the save file and ends with 1.
// Inside the loop the system that asked logs it through engine/log.hpp's macros (LOG_WARN for
// what the game works round, LOG_ERROR for what it could not do; never spdlog directly) and
// goes on without the thing it asked for.
//
// A broken invariant of the game's own code aborts through broken(): a state that validated
// data and the simulation cannot produce, such as a look without the strikes its reader
// insists on. Going on would draw, save or replay something wrong; the crash report beside
// the save file records where it stopped.
//
// Exceptions are for starting up only. A plugin that cannot start (no window, no renderer,
// a roster that cannot be read, a plugin added twice) throws, and the program entry reports
// it once and ends with 1. Nothing thrown crosses a frame system: the effects look fight data
// up with bounds checks, and the one of them that meets an impossible value stops for that
// frame, says so once and lets the fight go on, since a lost spark is not worth a fight.

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace kestrune::errors {

// A plugin that cannot start.
struct CannotStart : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void broken(std::string_view what) {
  std::fprintf(stderr, "kestrune: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace kestrune::errors
