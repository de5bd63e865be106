#pragma once
// Free training: the dummy's six behaviours, its recorder, and the bookkeeping the training
// board shows (input log, frame data of the last move, frame advantage). Plain records and
// functions, no engine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune_sim/ai.hpp"
#include "kestrune_sim/input.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::training {

using sim::input::InputFrame;

// What the dummy does while nothing is recorded or played (`Flow.dummy`).
enum class Dummy : std::uint8_t { Stands, Crouches, Jumps, Blocks, BlocksAfterHit, FightsBack };

// The labels of the training settings page, by `Dummy` value.
inline constexpr std::array<std::string_view, 6> DUMMIES{
    "Stands", "Crouches", "Jumps", "Blocks everything", "Blocks after a hit", "Fights back"};

// Ten seconds of dummy inputs.
inline constexpr std::size_t RECORDING_LIMIT = 600;
// Steps during which "Blocks after a hit" keeps its guard up.
inline constexpr std::uint32_t AFTER_HIT = 90;
inline constexpr std::size_t LOG_LIMIT = 14;
inline constexpr std::uint32_t LOG_COUNT_LIMIT = 99;

enum State : std::uint64_t { OFF = 0, RECORDING = 1, PLAYING = 2 };

struct Training {
  std::optional<std::size_t> last_move{};  // side 0's last started move, for the frame data
  std::uint64_t state = OFF;
  std::size_t position = 0;                                // next frame of the recording to play
  std::vector<InputFrame> recording{};                     // kept as for a dummy facing right
  std::deque<std::pair<InputFrame, std::uint32_t>> log{};  // side 0's buttons and how many steps each
  std::optional<std::int32_t> advantage{};  // steps side 0 recovers before the dummy after its last hit or block
  bool tracking = false;
  std::int32_t running = 0;
  std::uint32_t after_hit = 0;  // steps left of "Blocks after a hit"'s guard

  // The record toggle: stops a recording, or empties the recording and starts a new one.
  void record();
  // The play toggle: stops playback, or starts it from the beginning when there is
  // something to play.
  void play();

  // The step input of a match whose side 1 is the dummy. `player` is side 0's frame;
  // while recording it drives the dummy instead and side 0 receives nothing. `fights_back`
  // is side 1's computer opponent, asked only for `Dummy::FightsBack`.
  std::uint32_t inputs(const sim::world::World& world, InputFrame player, std::uint8_t dummy, sim::ai::Ai& fights_back);

  // The bookkeeping after a free-training step in the fight phase: the log of `player`,
  // the last move, the frame advantage, and the refills of health (and meter with
  // `endless_meter`).
  void observe(sim::world::World& world, std::span<const sim::world::Event> events, InputFrame player,
               bool endless_meter);
};

// The dummy's guard against side 0: Block, crouching against a low hit of side 0's current
// move (the first hit whose window has not ended) or else of its first projectile in flight.
InputFrame guard(const sim::world::World& world);

}  // namespace kestrune::training
