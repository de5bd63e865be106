#pragma once
// The free-training dummy: its recorder and the guard it keeps.

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "kestrune_sim/input.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::training {

// The longest dummy recording: ten seconds of steps.
inline constexpr std::size_t MAX_RECORDING = 600;

struct Training {
  enum class State : std::uint8_t { Off = 0, Recording = 1, Playing = 2 };
  State state = State::Off;
  std::size_t position = 0;  // the next recorded frame to play
  std::vector<sim::input::InputFrame> recording;  // relative to the dummy's facing
  std::uint32_t after_hit = 0;  // steps left of the guard after player one's hit
  std::optional<std::size_t> shown_move;
  std::deque<std::pair<sim::input::InputFrame, std::uint32_t>> history;
  std::optional<std::int32_t> advantage;
  bool measuring = false;
  std::int32_t balance = 0;
};

// The dummy's guard against side 0's threat: Block, with Down when the threat hits low.
sim::input::InputFrame guard(const sim::world::World& world);

}  // namespace kestrune::training
