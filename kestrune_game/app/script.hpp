#pragma once
// Scripted runs (--script): the steps still to carry out and the systems that play them.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/world.hpp"

namespace kestrune::game {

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

// Update, first in DRIVE: carries out the next step when its wait is over.
void script(engine::World& w);
// Update: a --screenshot-at run whose match never becomes ready ends instead of hanging.
void watch_automated(engine::World& w);

}  // namespace kestrune::game
