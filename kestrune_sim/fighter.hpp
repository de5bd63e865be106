#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "kestrune_sim/collision.hpp"
#include "kestrune_sim/command.hpp"
#include "kestrune_sim/data.hpp"
#include "kestrune_sim/tagged.hpp"

namespace sim::fighter {

namespace state {
// clang-format off
struct Idle { friend bool operator==(const Idle&, const Idle&) = default; };
struct Walk { std::int32_t direction = 0; friend bool operator==(const Walk&, const Walk&) = default; };
struct Crouch { friend bool operator==(const Crouch&, const Crouch&) = default; };
struct Dash { std::int32_t direction = 0; friend bool operator==(const Dash&, const Dash&) = default; };
struct Takeoff { std::int32_t direction = 0; friend bool operator==(const Takeoff&, const Takeoff&) = default; };
struct Airborne { friend bool operator==(const Airborne&, const Airborne&) = default; };
struct Landing { std::uint16_t frames = 0; friend bool operator==(const Landing&, const Landing&) = default; };
struct Block { bool crouching = false; friend bool operator==(const Block&, const Block&) = default; };
struct Move { std::size_t move_index = 0; friend bool operator==(const Move&, const Move&) = default; };
struct Throwing { std::size_t move_index = 0; friend bool operator==(const Throwing&, const Throwing&) = default; };
struct Thrown { friend bool operator==(const Thrown&, const Thrown&) = default; };
struct ThrowBreak { friend bool operator==(const ThrowBreak&, const ThrowBreak&) = default; };
struct HitStun { std::uint16_t frames = 0; friend bool operator==(const HitStun&, const HitStun&) = default; };
struct BlockStun { std::uint16_t frames = 0; bool crouching = false; friend bool operator==(const BlockStun&, const BlockStun&) = default; };
struct Launched { friend bool operator==(const Launched&, const Launched&) = default; };
struct KnockedDown { friend bool operator==(const KnockedDown&, const KnockedDown&) = default; };
struct GetUp { friend bool operator==(const GetUp&, const GetUp&) = default; };
struct Breaker { friend bool operator==(const Breaker&, const Breaker&) = default; };
struct Rage { friend bool operator==(const Rage&, const Rage&) = default; };
struct Dazed { friend bool operator==(const Dazed&, const Dazed&) = default; };
struct KnockedOut { friend bool operator==(const KnockedOut&, const KnockedOut&) = default; };
struct Victory { friend bool operator==(const Victory&, const Victory&) = default; };
struct Damning { std::size_t damnation = 0; friend bool operator==(const Damning&, const Damning&) = default; };
struct Damned { std::size_t damnation = 0; friend bool operator==(const Damned&, const Damned&) = default; };
// clang-format on
}  // namespace state

using StateVariant =
    Tagged<state::Idle, state::Walk, state::Crouch, state::Dash, state::Takeoff, state::Airborne, state::Landing,
           state::Block, state::Move, state::Throwing, state::Thrown, state::ThrowBreak, state::HitStun,
           state::BlockStun, state::Launched, state::KnockedDown, state::GetUp, state::Breaker, state::Rage,
           state::Dazed, state::KnockedOut, state::Victory, state::Damning, state::Damned>;

// What a fighter is doing. The variant's index is the state's tag (Idle 0 .. Damned 23).
struct FighterState : StateVariant {
  using Idle = state::Idle;
  using Walk = state::Walk;
  using Crouch = state::Crouch;
  using Dash = state::Dash;
  using Takeoff = state::Takeoff;
  using Airborne = state::Airborne;
  using Landing = state::Landing;
  using Block = state::Block;
  using Move = state::Move;
  using Throwing = state::Throwing;
  using Thrown = state::Thrown;
  using ThrowBreak = state::ThrowBreak;
  using HitStun = state::HitStun;
  using BlockStun = state::BlockStun;
  using Launched = state::Launched;
  using KnockedDown = state::KnockedDown;
  using GetUp = state::GetUp;
  using Breaker = state::Breaker;
  using Rage = state::Rage;
  using Dazed = state::Dazed;
  using KnockedOut = state::KnockedOut;
  using Victory = state::Victory;
  using Damning = state::Damning;
  using Damned = state::Damned;

  using StateVariant::StateVariant;
  FighterState() : StateVariant(Idle{}) {}

  friend bool operator==(const FighterState&, const FighterState&) = default;
};

// The fighter's hurt boxes placed in the world, in list order, without allocating.
class HurtBoxes {
 public:
  HurtBoxes(const std::vector<collision::LocalBox>& list, std::int32_t x, std::int32_t y, std::int32_t facing)
      : list_(&list), x_(x), y_(y), facing_(facing) {}

  std::size_t size() const { return list_->size(); }
  collision::WorldBox operator[](std::size_t i) const { return collision::place((*list_)[i], x_, y_, facing_); }
  std::vector<collision::WorldBox> to_vector() const;

 private:
  const std::vector<collision::LocalBox>* list_;
  std::int32_t x_;
  std::int32_t y_;
  std::int32_t facing_;
};

struct Fighter {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t vx = 0;
  std::int32_t vy = 0;
  std::int32_t push = 0;
  std::int32_t facing = 1;
  FighterState state;
  std::uint16_t state_frame = 0;
  std::int32_t health = 0;
  std::int32_t meter = 0;
  std::uint8_t hits_landed = 0;
  bool connected = false;
  bool armored = false;
  std::uint16_t combo_hits = 0;
  std::int32_t combo_damage = 0;
  std::uint16_t juggle = 0;
  std::uint8_t air_jumps_used = 0;
  std::uint16_t slow = 0;
  bool was_hit = false;
  bool raging = false;
  command::InputBuffer input;

  // Free fighters may be steered by lessons, trials and training refills.
  bool free() const;
  // In the air for the rules of stances, grabs and hits: above the floor, or
  // airborne or launched.
  bool in_air() const;

  // Sets a state unless it is already the same one, so a held control keeps its clock.
  void keep(const FighterState& next);
  // Enters a state: its clock and the current move's records start over.
  void enter(const FighterState& next);
  // Back to Idle from a timed state: entered, and the combo against it is over.
  void to_idle();
  void reset_combo();

  HurtBoxes hurt_boxes(const data::FighterDef& def) const;

  friend bool operator==(const Fighter&, const Fighter&) = default;
};

// How far from the centre a fighter's position may lie. A fighter wider than the
// arena is held at the centre rather than given crossed limits.
std::int32_t wall_limit(const data::FighterDef& def);

// Integer helpers shared by the step: results that leave the 32-bit range are held
// at its ends.
std::int32_t saturate(std::int64_t value);
std::int32_t clamp_meter(std::int64_t value);

}  // namespace sim::fighter
