#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "kestrune_sim/collision.hpp"
#include "kestrune_sim/data.hpp"
#include "kestrune_sim/fighter.hpp"
#include "kestrune_sim/rng.hpp"
#include "kestrune_sim/tagged.hpp"

namespace sim::world {

using collision::WorldBox;
using Defs = std::array<std::shared_ptr<const data::FighterDef>, 2>;

inline constexpr std::int32_t WALL = 6000;
inline constexpr std::uint32_t INTRO_STEPS = 90;
inline constexpr std::uint32_t ROUND_OVER_STEPS = 180;
inline constexpr std::uint8_t MAX_ROUNDS = 5;
inline constexpr std::int32_t START_X = 1100;

struct Rules {
  std::uint8_t rounds_to_win = 2;
  std::uint32_t round_seconds = 99;
  std::uint64_t seed = 0;
  std::array<std::int32_t, 2> health{100, 100};
  bool boss = false;

  friend bool operator==(const Rules&, const Rules&) = default;
};

namespace phase {
// clang-format off
struct Intro { friend bool operator==(const Intro&, const Intro&) = default; };
struct Fight { friend bool operator==(const Fight&, const Fight&) = default; };
struct RoundOver { std::optional<std::size_t> winner; friend bool operator==(const RoundOver&, const RoundOver&) = default; };
struct Judgment { std::size_t winner = 0; friend bool operator==(const Judgment&, const Judgment&) = default; };
struct MatchOver { std::optional<std::size_t> winner; friend bool operator==(const MatchOver&, const MatchOver&) = default; };
// clang-format on
}  // namespace phase

// Where the match stands; the variant's index is the phase's tag.
struct Phase : Tagged<phase::Intro, phase::Fight, phase::RoundOver, phase::Judgment, phase::MatchOver> {
  using Intro = phase::Intro;
  using Fight = phase::Fight;
  using RoundOver = phase::RoundOver;
  using Judgment = phase::Judgment;
  using MatchOver = phase::MatchOver;

  using Tagged::Tagged;
  Phase() : Tagged(Intro{}) {}

  friend bool operator==(const Phase&, const Phase&) = default;
};

namespace event {
// clang-format off
struct RoundStart { std::uint8_t round = 0; friend bool operator==(const RoundStart&, const RoundStart&) = default; };
struct Fight { friend bool operator==(const Fight&, const Fight&) = default; };
struct RoundOver { bool untouched = false; bool time_out = false; std::optional<std::size_t> winner; friend bool operator==(const RoundOver&, const RoundOver&) = default; };
struct Judgment { std::size_t winner = 0; friend bool operator==(const Judgment&, const Judgment&) = default; };
struct MatchOver { std::optional<std::size_t> winner; friend bool operator==(const MatchOver&, const MatchOver&) = default; };
struct DamnationStart { std::size_t side = 0; std::size_t damnation = 0; friend bool operator==(const DamnationStart&, const DamnationStart&) = default; };
struct DamnationBeat { std::size_t side = 0; std::size_t beat = 0; friend bool operator==(const DamnationBeat&, const DamnationBeat&) = default; };
struct MoveStart { std::size_t side = 0; std::size_t move_index = 0; friend bool operator==(const MoveStart&, const MoveStart&) = default; };
struct Enhanced { std::size_t side = 0; std::size_t move_index = 0; friend bool operator==(const Enhanced&, const Enhanced&) = default; };
struct Jump { std::size_t side = 0; friend bool operator==(const Jump&, const Jump&) = default; };
struct Land { std::size_t side = 0; friend bool operator==(const Land&, const Land&) = default; };
struct Knockdown { std::size_t side = 0; friend bool operator==(const Knockdown&, const Knockdown&) = default; };
struct Hit {
    bool heavy = false; std::uint16_t combo = 0; std::int32_t damage = 0; std::size_t side = 0; std::size_t move_index = 0;
    std::int32_t x = 0; std::int32_t y = 0;
    friend bool operator==(const Hit&, const Hit&) = default;
};
struct Block { std::size_t side = 0; std::int32_t x = 0; std::int32_t y = 0; friend bool operator==(const Block&, const Block&) = default; };
struct Armor { std::size_t side = 0; std::int32_t x = 0; std::int32_t y = 0; friend bool operator==(const Armor&, const Armor&) = default; };
struct Counter { std::size_t side = 0; std::int32_t x = 0; std::int32_t y = 0; friend bool operator==(const Counter&, const Counter&) = default; };
struct Warp { std::size_t side = 0; std::int32_t x = 0; std::int32_t y = 0; friend bool operator==(const Warp&, const Warp&) = default; };
struct Throw { std::size_t side = 0; friend bool operator==(const Throw&, const Throw&) = default; };
struct ThrowBreak { friend bool operator==(const ThrowBreak&, const ThrowBreak&) = default; };
struct Rage { std::size_t side = 0; friend bool operator==(const Rage&, const Rage&) = default; };
struct Breaker { std::size_t side = 0; friend bool operator==(const Breaker&, const Breaker&) = default; };
struct ProjectileSpawn { std::size_t side = 0; std::size_t move_index = 0; std::int32_t x = 0; std::int32_t y = 0; friend bool operator==(const ProjectileSpawn&, const ProjectileSpawn&) = default; };
struct ProjectileClash { std::int32_t x = 0; std::int32_t y = 0; friend bool operator==(const ProjectileClash&, const ProjectileClash&) = default; };
// clang-format on
}  // namespace event

using EventVariant =
    Tagged<event::RoundStart, event::Fight, event::RoundOver, event::Judgment, event::MatchOver, event::DamnationStart,
           event::DamnationBeat, event::MoveStart, event::Enhanced, event::Jump, event::Land, event::Knockdown,
           event::Hit, event::Block, event::Armor, event::Counter, event::Warp, event::Throw, event::ThrowBreak,
           event::Rage, event::Breaker, event::ProjectileSpawn, event::ProjectileClash>;

// One thing that happened in a step; the variant's index is the event's tag.
struct Event : EventVariant {
  using RoundStart = event::RoundStart;
  using Fight = event::Fight;
  using RoundOver = event::RoundOver;
  using Judgment = event::Judgment;
  using MatchOver = event::MatchOver;
  using DamnationStart = event::DamnationStart;
  using DamnationBeat = event::DamnationBeat;
  using MoveStart = event::MoveStart;
  using Enhanced = event::Enhanced;
  using Jump = event::Jump;
  using Land = event::Land;
  using Knockdown = event::Knockdown;
  using Hit = event::Hit;
  using Block = event::Block;
  using Armor = event::Armor;
  using Counter = event::Counter;
  using Warp = event::Warp;
  using Throw = event::Throw;
  using ThrowBreak = event::ThrowBreak;
  using Rage = event::Rage;
  using Breaker = event::Breaker;
  using ProjectileSpawn = event::ProjectileSpawn;
  using ProjectileClash = event::ProjectileClash;

  using EventVariant::EventVariant;

  friend bool operator==(const Event&, const Event&) = default;
};

struct Projectile {
  std::size_t side = 0;
  std::size_t move_index = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t vy = 0;
  std::int32_t facing = 1;
  std::uint16_t age = 0;

  friend bool operator==(const Projectile&, const Projectile&) = default;
};

// One touch found in a step, resolved after all of the step's touches are known.
struct Contact {
  std::size_t side = 0;
  std::size_t move_index = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  data::HitDef hit;
  std::int32_t facing = 1;
  bool projectile = false;
  data::Kind kind = data::Kind::Normal;
};

// The complete state of one match. A plain value: copying it is how the match is
// snapshotted and rolled back; the definitions are shared read-only.
struct World {
  std::uint32_t tick = 0;
  std::array<fighter::Fighter, 2> fighters{};
  std::vector<Projectile> projectiles;
  Phase phase;
  std::uint32_t phase_frame = 0;
  std::uint8_t round = 1;
  std::array<std::uint8_t, 2> wins{};
  std::uint32_t round_timer = 0;
  std::uint8_t hit_stop = 0;
  rng::Rng rng;
  Rules rules;
  Defs defs;

  // A new match in its intro; both definitions must be present and validated.
  World(Defs defs, Rules rules);

  // A world placed straight into the judgment of `winner` (0 or 1) over the other side.
  static World judgment(Defs defs, Rules rules, std::size_t winner);

  // Advances the match by one step of 1/60 s and reports what happened, in order.
  std::vector<Event> step(std::uint32_t input);

  // The boss's one revival; called by the step during the fight.
  void rage(bool time_out, std::vector<Event>& events);

  // The fingerprint replays compare; the same inputs give the same value everywhere.
  std::uint64_t state_hash() const;

  std::optional<WorldBox> projectile_box(const Projectile& projectile) const;

  // Where a box of an attack at `level` first touches the defender's hurt boxes.
  std::optional<collision::Point> touches(std::size_t defender, data::Level level, const WorldBox& box) const;

  const data::FighterDef& def(std::size_t side) const { return *defs[side]; }

  friend bool operator==(const World&, const World&) = default;
};

}  // namespace sim::world
