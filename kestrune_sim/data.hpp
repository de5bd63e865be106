#pragma once

// Fighter definitions as read from "fighters/<id>.ron": the records, their checks and the
// look-ups the simulation and the presentation make on them. Every record holds exactly the
// fields of the file, in the file format's declaration order, with the file format's widths:
// that order is also the order in which the data fingerprint feeds them (hash.hpp), so it is
// part of the replay format and must not be rearranged.
//
// A definition is immutable once FighterDef::from_ron has returned it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune_sim/collision.hpp"
#include "kestrune_sim/input.hpp"

namespace sim::data {

// A refusal of a fighter file, ready to show as it is.
struct DataError {
  std::string text;

  friend bool operator==(const DataError&, const DataError&) = default;
};

// Directions relative to the way the fighter faces.
enum class Dir : std::uint8_t { Up, Down, Forward, Back };

enum class Stance : std::uint8_t { Stand, Crouch, Air };

// Ordered: a cancel needs a strictly higher kind.
enum class Kind : std::uint8_t { Normal, Special, Super };

enum class Level : std::uint8_t { High, Mid, Low, Overhead, Unblockable };

// What a landed hit does to a defender that does not block. Only Launch carries values
// (horizontal and vertical speed); x and y stay 0 for the other two.
struct Reaction {
  enum class Tag : std::uint8_t { Stagger, Launch, Trip };

  Tag tag = Tag::Stagger;
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const Reaction&, const Reaction&) = default;
};

// A pair of state frames, both inclusive.
struct Window {
  std::uint16_t first = 0;
  std::uint16_t last = 0;

  friend bool operator==(const Window&, const Window&) = default;
};

struct Trigger {
  std::vector<Dir> motion;
  std::optional<Dir> hold;
  input::Button button = input::Button::LP;

  friend bool operator==(const Trigger&, const Trigger&) = default;
};

struct Dash {
  std::int32_t speed = 0;
  std::uint16_t frames = 0;

  friend bool operator==(const Dash&, const Dash&) = default;
};

// The computer opponent's preferences when it plays this fighter.
struct Style {
  std::uint32_t rush = 50;
  std::uint32_t zone = 50;
  std::uint32_t air = 50;
  std::uint32_t grab = 50;

  friend bool operator==(const Style&, const Style&) = default;
};

// The boss's rage: health as a percentage of full health, damage and speed percentages
// while raging, meter added once a second.
struct BossDef {
  std::int32_t health = 0;
  std::int32_t damage = 0;
  std::int32_t speed = 0;
  std::int32_t meter = 0;

  friend bool operator==(const BossDef&, const BossDef&) = default;
};

struct HitDef {
  std::uint16_t from = 0;
  std::uint16_t to = 0;
  collision::LocalBox area;
  std::int32_t damage = 0;
  Level level = Level::Mid;
  std::uint16_t hit_stun = 0;
  std::uint16_t block_stun = 0;
  std::uint8_t hit_stop = 7;
  std::int32_t push = 50;
  Reaction reaction;
  std::uint16_t slow = 0;
  std::int32_t heal = 0;  // percent of the dealt damage

  friend bool operator==(const HitDef&, const HitDef&) = default;
};

struct ThrowDef {
  Window active;
  std::int32_t range = 0;
  std::uint16_t release = 0;  // hold frame
  std::uint16_t total = 0;    // length of the hold
  std::int32_t damage = 0;
  std::pair<std::int32_t, std::int32_t> launch{0, 0};
  std::int32_t heal = 0;
  bool air = false;

  friend bool operator==(const ThrowDef&, const ThrowDef&) = default;
};

struct ProjectileDef {
  std::uint16_t spawn = 0;
  std::pair<std::int32_t, std::int32_t> offset{0, 0};
  std::pair<std::int32_t, std::int32_t> speed{0, 0};
  std::int32_t gravity = 0;
  std::uint16_t lifetime = 0;
  HitDef hit;

  friend bool operator==(const ProjectileDef&, const ProjectileDef&) = default;
};

// A speed override over the move frames from..to; a y of 0 leaves the vertical speed alone.
struct Motion {
  std::uint16_t from = 0;
  std::uint16_t to = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const Motion&, const Motion&) = default;
};

struct CounterDef {
  Window window;
  std::string into;

  friend bool operator==(const CounterDef&, const CounterDef&) = default;
};

struct WarpDef {
  std::uint16_t at = 0;
  std::int32_t distance = 0;

  friend bool operator==(const WarpDef&, const WarpDef&) = default;
};

struct MoveDef {
  std::string id;
  std::string name;
  std::optional<Trigger> trigger;
  Stance stance = Stance::Stand;
  Kind kind = Kind::Normal;
  std::uint16_t total = 0;
  std::vector<HitDef> hits;
  std::optional<ThrowDef> throw_;  // "throw" in the file
  std::optional<ProjectileDef> projectile;
  std::vector<Motion> motion;
  std::optional<Window> cancel;
  std::vector<std::string> follows;
  std::optional<std::string> enhanced;
  std::int32_t cost = 0;
  std::optional<Window> invincible;
  std::optional<Window> armor;
  std::optional<CounterDef> counter;
  std::optional<WarpDef> warp;
  std::optional<std::string> clip;

  // The first frame at which the move does anything to the opponent: the earliest hit,
  // throw grab or projectile spawn; none when it has none of them.
  std::optional<std::uint16_t> startup() const;

  friend bool operator==(const MoveDef&, const MoveDef&) = default;
};

// A finishing move. A beat is (frame, freeze).
struct DamnationDef {
  std::string id;
  std::string name;
  Trigger trigger;
  std::pair<std::int32_t, std::int32_t> range{0, 0};
  std::int32_t gap = 0;
  std::uint16_t approach = 0;
  std::uint16_t total = 0;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> beats;

  friend bool operator==(const DamnationDef&, const DamnationDef&) = default;
};

// The stage kill every fighter has after its own Damnations.
const DamnationDef& stage_kill();

// Access to the stage kill as a value-like constant: `*STAGE_KILL`, `STAGE_KILL->id`, or
// bound to a `const DamnationDef&`. It is built on first use, once, from any thread.
struct StageKill {
  const DamnationDef& operator*() const { return stage_kill(); }
  const DamnationDef* operator->() const { return &stage_kill(); }
  operator const DamnationDef&() const { return stage_kill(); }  // NOLINT: meant to convert
};
inline constexpr StageKill STAGE_KILL{};

struct FighterDef {
  std::string id;
  std::string name;
  std::string title;
  std::int32_t health = 0;
  std::int32_t walk_forward = 0;
  std::int32_t walk_back = 0;
  Dash dash_forward;
  Dash dash_back;
  std::int32_t jump_speed = 0;
  std::int32_t jump_drift = 0;
  std::uint8_t air_jumps = 0;
  std::int32_t gravity = 0;
  std::int32_t push_half = 0;
  std::vector<collision::LocalBox> stand;
  std::vector<collision::LocalBox> crouch;
  std::vector<collision::LocalBox> air;
  Style style;
  std::optional<BossDef> boss;
  std::vector<MoveDef> moves;
  std::vector<DamnationDef> damnations;

  // Reads one fighter file's text and checks it. Reading faults come back as
  // "<line>:<col>: <message>" (or "<line>:<col>-<line>:<col>: ..." for a stretch).
  static std::expected<FighterDef, DataError> from_ron(std::string_view text);

  // The game rules a read definition must keep; the first broken one is reported.
  std::expected<void, DataError> check() const;

  // Index of the first move with exactly this id.
  std::optional<std::size_t> find(std::string_view move_id) const;

  // The own Damnation at index, or the stage kill for any index past them.
  const DamnationDef& finisher(std::size_t index) const;

  // Own Damnations in file order, then the stage kill.
  std::vector<std::reference_wrapper<const DamnationDef>> finishers() const;

  friend bool operator==(const FighterDef&, const FighterDef&) = default;
};

}  // namespace sim::data
