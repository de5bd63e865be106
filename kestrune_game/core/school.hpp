#pragma once
// The tutorial of fourteen lessons and the combo trials' bookkeeping: the lesson table, the
// state of the running lesson or trial attempt, the lesson opponent and the goal checks the
// fixed step runs after every simulation step. Plain records and functions, no engine.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kestrune_sim/input.hpp"
#include "kestrune_sim/tagged.hpp"
#include "kestrune_sim/trials.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::school {

using sim::input::InputFrame;

// Lessons start with the fighters this far apart (simulation units), as combo trials do
// when the trial list has no trial of that index.
inline constexpr std::int32_t GAP = 1800;
// A lesson attempt starts over once a fighter has been driven further than this from the
// middle of the arena.
inline constexpr std::int32_t ASTRAY = 3200;
// Steps of calm after an exchange before the attempt starts over.
inline constexpr std::uint32_t CALM_STEPS = 40;
// Idle steps before a lesson opponent plays its attack.
inline constexpr std::uint32_t WIND_UP = 45;
// The Judgment lesson is set up again this many steps after its match has ended.
inline constexpr std::uint32_t JUDGMENT_AGAIN = 41;
// A passed task stays on screen ("Well done") for more counted steps than this.
inline constexpr std::uint32_t PRAISE_STEPS = 79;
// The task index of the Judgment lesson, which starts in the judgment phase.
inline constexpr std::size_t JUDGMENT_LESSON = 13;

// What counts as one success of a lesson.
namespace goals {
// clang-format off
struct Walk { friend bool operator==(const Walk&, const Walk&) = default; };
struct JumpCrouch { friend bool operator==(const JumpCrouch&, const JumpCrouch&) = default; };
struct Dash { friend bool operator==(const Dash&, const Dash&) = default; };
struct FourButtons { friend bool operator==(const FourButtons&, const FourButtons&) = default; };
struct Block { friend bool operator==(const Block&, const Block&) = default; };
struct Throw { friend bool operator==(const Throw&, const Throw&) = default; };
struct BreakThrow { friend bool operator==(const BreakThrow&, const BreakThrow&) = default; };
struct Move { std::string_view id; friend bool operator==(const Move&, const Move&) = default; };
struct Combo { std::vector<std::string_view> ids; friend bool operator==(const Combo&, const Combo&) = default; };
struct Breaker { friend bool operator==(const Breaker&, const Breaker&) = default; };
struct Judgment { friend bool operator==(const Judgment&, const Judgment&) = default; };
// clang-format on
}  // namespace goals

// The variant's index is the goal's value (Walk 0 .. Judgment 10).
struct Goal : sim::Tagged<goals::Walk, goals::JumpCrouch, goals::Dash, goals::FourButtons, goals::Block, goals::Throw,
                          goals::BreakThrow, goals::Move, goals::Combo, goals::Breaker, goals::Judgment> {
  using Walk = goals::Walk;
  using JumpCrouch = goals::JumpCrouch;
  using Dash = goals::Dash;
  using FourButtons = goals::FourButtons;
  using Block = goals::Block;
  using Throw = goals::Throw;
  using BreakThrow = goals::BreakThrow;
  using Move = goals::Move;
  using Combo = goals::Combo;
  using Breaker = goals::Breaker;
  using Judgment = goals::Judgment;

  using Tagged::Tagged;
  Goal() : Tagged(Walk{}) {}

  friend bool operator==(const Goal&, const Goal&) = default;
};

// One element of a lesson step on the lesson board.
namespace inputs {
// clang-format off
struct Forward { friend bool operator==(const Forward&, const Forward&) = default; };
struct Back { friend bool operator==(const Back&, const Back&) = default; };
struct Up { friend bool operator==(const Up&, const Up&) = default; };
struct Down { friend bool operator==(const Down&, const Down&) = default; };
// 0 Light punch, 1 Heavy punch, 2 Light kick, 3 Heavy kick, 4 Block, 5 Throw.
struct Button { std::uint8_t index = 0; friend bool operator==(const Button&, const Button&) = default; };
// Shown as the move's command.
struct Move { std::string_view id; friend bool operator==(const Move&, const Move&) = default; };
// Shown as the Damnation's command.
struct Damnation { std::string_view id; friend bool operator==(const Damnation&, const Damnation&) = default; };
// clang-format on
}  // namespace inputs

struct Input : sim::Tagged<inputs::Forward, inputs::Back, inputs::Up, inputs::Down, inputs::Button, inputs::Move,
                           inputs::Damnation> {
  using Forward = inputs::Forward;
  using Back = inputs::Back;
  using Up = inputs::Up;
  using Down = inputs::Down;
  using Button = inputs::Button;
  using Move = inputs::Move;
  using Damnation = inputs::Damnation;

  using Tagged::Tagged;
  Input() : Tagged(Forward{}) {}

  friend bool operator==(const Input&, const Input&) = default;
};

// What the lesson opponent (side 1) does.
enum class Drill : std::uint8_t {
  Stand,   // nothing
  Guard,   // blocks everything, as training::guard says
  Attack,  // walks up to `Lesson.reach`, then plays `Lesson.attacks`
};

// One part of a lesson opponent's attack: idle frames, then the move's command.
struct Attack {
  std::uint32_t wait = 0;
  std::string_view move;

  friend bool operator==(const Attack&, const Attack&) = default;
};

struct Lesson {
  Goal goal{};
  Drill dummy = Drill::Stand;
  std::uint32_t reach = 0;  // simulation units
  std::vector<Attack> attacks{};
  std::string_view name{};  // English text-table keys
  std::string_view text{};
  std::vector<std::vector<Input>> steps{};
  std::uint32_t count = 1;  // successes that pass the lesson
};

// The fourteen lessons of "First steps", by task index. Played with lucifer (side 0)
// against reaper (side 1).
std::span<const Lesson> lessons();
inline constexpr std::string_view PUPIL = "lucifer";
inline constexpr std::string_view TUTOR = "reaper";

// What the match driver has to set up after a step's bookkeeping.
enum class Reset : std::uint8_t {
  None,
  Place,     // both fighters back in the middle, `gap` apart, and a fresh attempt
  Judgment,  // the same fighters in the judgment phase again
};

// The state of a lesson or combo attempt, and the combo trials of every fighter.
struct School {
  std::deque<InputFrame> queue{};                     // the lesson opponent's frames still to play, one a step
  std::optional<sim::trials::Performer> performer{};  // the running "Show me"; none = the player's turn
  std::uint32_t done = 0;                             // 1 once the goal is met ("Well done")
  std::uint32_t since = 0;                            // counted steps since `done` was set
  sim::trials::TrialList trials{};
  sim::trials::Attempt attempt{};
  std::uint32_t count = 0;  // successes in this lesson
  std::uint32_t marks = 0;  // bit p: step p of the lesson's key sequence was performed
  std::uint32_t calm = 0;   // steps in a row of calm after an exchange
  bool chime = false;       // a goal was met this step; the driver plays "holy" and clears it
  bool struck = false;      // a hit, throw break or Breaker since the attempt began

  // Everything but the trials back to the start.
  void begin();
  // Starts the exchange over, keeping the count and the marks.
  void restart();

  // Side 1's frame for this step of lesson `task`.
  InputFrame opponent(std::size_t task, const sim::world::World& world);

  // The bookkeeping after a step of lesson `task`: goal, refills, restarts. `player` is
  // side 0's frame as fed this step.
  Reset lesson_step(std::size_t task, sim::world::World& world, std::span<const sim::world::Event> events,
                    InputFrame player);
  // The same for a combo trial; `trial` is none when the list has no such trial.
  Reset trial_step(const sim::trials::Trial* trial, sim::world::World& world, std::span<const sim::world::Event> events,
                   InputFrame player);

  // Whether this step meets `goal` once; keeps the marks the goal needs.
  bool reached(const Goal& goal, const sim::world::World& world, std::span<const sim::world::Event> events);

  // The trial `index` of a fighter, if the list has it.
  const sim::trials::Trial* trial(std::string_view fighter, std::size_t index) const;
};

}  // namespace kestrune::school
