#pragma once

// Combo trials: the list read from "trials.ron", the translation of commands into input
// frames, the training ring, the demonstrator and the referee.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune_sim/data.hpp"
#include "kestrune_sim/input.hpp"
#include "kestrune_sim/world.hpp"

namespace sim::trials {

// One move of a trial: how long the demonstration pauses first, and what to perform
// (a move id, an enhanced move's id, or "jump").
struct Step {
  std::uint16_t wait = 0;
  std::string move;

  friend bool operator==(const Step&, const Step&) = default;
};

struct Trial {
  std::int32_t gap = 0;  // distance between the fighters at the start
  std::vector<Step> steps;

  friend bool operator==(const Trial&, const Trial&) = default;
};

// Fighter id to that fighter's trials, in the order the menus offer them.
using TrialList = std::map<std::string, std::vector<Trial>>;

// Reads the text of "trials.ron". A fighter named twice keeps its later list.
std::expected<TrialList, std::string> read_list(std::string_view text);

// The frames that perform a command for a fighter facing right: per motion direction a
// neutral frame and two of the direction, then the held direction with `extra`, and the
// same adding the button.
std::vector<input::InputFrame> command(const data::Trigger& trigger, input::InputFrame extra);

// The frames of one step for a fighter facing right, or none when the text names nothing
// the fighter can do.
std::optional<std::vector<input::InputFrame>> step_inputs(const data::FighterDef& fighter, std::string_view move);

// The move whose enhanced version is `id`, if any.
const data::MoveDef* plain(const data::FighterDef& fighter, std::string_view id);

// A world in the fight phase with the fighters `distance` apart and full meters.
world::World ring(world::Defs defs, const world::Rules& rules, std::int32_t distance);

// Plays a trial as side 0's input frames.
struct Performer {
  std::deque<input::InputFrame> queue;
  std::size_t step = 0;
  std::uint16_t wait = 0;

  // The next frame, or none once the demonstration is over (or a step was passed over).
  std::optional<input::InputFrame> next(const world::World& world, const Trial& trial);

  friend bool operator==(const Performer&, const Performer&) = default;
};

// Follows side 0's attempt at a trial from the events of each step.
struct Attempt {
  std::size_t done = 0;
  std::uint16_t combo = 0;

  // True when this call completed the trial.
  bool observe(const data::FighterDef& fighter, const Trial& trial, std::span<const world::Event> events);

  friend bool operator==(const Attempt&, const Attempt&) = default;
};

}  // namespace sim::trials
