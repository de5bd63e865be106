#pragma once

// The computer opponent: plays one side by producing the same input frames a person
// would. It sees its opponent late, plans short input sequences and decides with its own
// random generator, so the same skill, seed and worlds always give the same play.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "kestrune_sim/data.hpp"
#include "kestrune_sim/fighter.hpp"
#include "kestrune_sim/input.hpp"
#include "kestrune_sim/rng.hpp"
#include "kestrune_sim/world.hpp"

namespace sim::ai {

// What the opponent knows about one of its moves: when it strikes, how far it reaches,
// how high, how hard and at which level.
struct Tool {
  std::size_t index = 0;
  std::int32_t startup = 0;
  std::int32_t near = 0;
  std::int32_t far = 0;
  std::int32_t top = 0;
  std::int32_t damage = 0;
  data::Level level = data::Level::Mid;
  bool projectile = false;
  bool throw_ = false;

  friend bool operator==(const Tool&, const Tool&) = default;
};

Tool tool(std::size_t index, const data::MoveDef& move);

// The frames that perform a trigger for a fighter facing right: per motion step a
// neutral frame and two of the direction, then the held direction with `extra`, and two
// frames adding the button.
std::vector<input::InputFrame> command(const data::Trigger& trigger, input::InputFrame extra);

// The opponent as it was seen some steps ago.
struct Glimpse {
  fighter::FighterState state;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint16_t state_frame = 0;
  std::uint32_t instance = 0;

  friend bool operator==(const Glimpse&, const Glimpse&) = default;
};

// Follows one fighter's states: a new instance begins whenever the state changes or its
// clock goes back.
struct Track {
  std::optional<fighter::FighterState> state;
  std::uint16_t state_frame = 0;
  std::uint32_t instance = 1;

  void see(const fighter::Fighter& f);

  friend bool operator==(const Track&, const Track&) = default;
};

// A decision kept for one opposing state instance or one projectile.
struct Memo {
  std::uint64_t key = 0;
  bool flag = false;

  friend bool operator==(const Memo&, const Memo&) = default;
};

struct Ai {
  // Tuning from the skill.
  std::uint32_t delay = 0;
  std::uint32_t rethink = 0;
  std::uint32_t guard = 0;
  std::uint32_t insight = 0;
  std::uint32_t combo = 0;
  std::uint32_t punish = 0;
  std::uint32_t escape = 0;

  rng::Rng rng;
  std::deque<Glimpse> glimpses;        // newest last, at most delay + 1
  std::deque<input::InputFrame> plan;  // facing-right convention
  std::uint32_t wait = 0;
  // Between decisions: 0 block standing, 1 block crouching, 2 nothing, 3 approach,
  // 4 retreat.
  std::uint8_t mode = 2;
  // In the judgment: 2 undecided, 1 perform a Damnation, 0 do not.
  std::uint8_t damn = 2;
  std::optional<std::size_t> damnation;  // chosen once per opponent

  Track own;
  Track seen;
  std::optional<std::pair<fighter::FighterState, std::uint32_t>> handled;
  std::optional<Memo> guard_memo;
  std::optional<Memo> dodge_memo;

  Ai(std::uint32_t skill, std::uint64_t seed);

  // The side's frame for the coming step. Reads the world, never changes it.
  input::InputFrame next(const world::World& world, std::size_t side);

  friend bool operator==(const Ai&, const Ai&) = default;

 private:
  struct View;

  input::InputFrame fight(const world::World& world, std::size_t side, const View& view);
  input::InputFrame neutral(const world::World& world, std::size_t side, const View& view);
  input::InputFrame judge(const world::World& world, std::size_t side);
  void decide(const world::World& world, std::size_t side, const View& view);
  bool exploit(const world::World& world, std::size_t side, const View& view);
  void perform(std::int32_t meter, const data::MoveDef& move);
  void follow_up(const world::World& world, std::size_t side, std::size_t move_index);
  void strike_from_above(const world::World& world, std::size_t side, const View& view);

  bool roll(std::uint32_t percent);
  std::optional<std::size_t> pick(const std::vector<std::pair<std::size_t, std::uint32_t>>& weighted);
  input::InputFrame send_planned();
  bool handled_now() const;
};

}  // namespace sim::ai
