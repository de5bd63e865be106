/*
 * Holds a fighter's state changes, its numeric limits and the choice of its vulnerable boxes.
 * State changes run through enter, which restarts the per-state counters; to_idle and keep build
 * on it and decide when the combo totals are cleared as well.
 */
#include "kestrune_sim/fighter.hpp"

#include <algorithm>
#include <limits>

namespace sim::fighter {

namespace {
constexpr std::int32_t WALL = 6000;
constexpr std::int32_t METER_MAX = 300;
}  // namespace

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::int32_t clamp_meter(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, METER_MAX));
}

// A push_half of 400 gives 5600. A negative one counts as 0, and one above 6000 gives 0 rather
// than a negative limit.
std::int32_t wall_limit(const data::FighterDef& def) { return std::max(0, WALL - std::max(def.push_half, 0)); }

std::vector<collision::WorldBox> HurtBoxes::to_vector() const {
  std::vector<collision::WorldBox> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) {
    out.push_back((*this)[i]);
  }
  return out;
}

bool Fighter::free() const {
  return state.is<FighterState::Idle>() || state.is<FighterState::Walk>() || state.is<FighterState::Crouch>() ||
         state.is<FighterState::Block>();
}

bool Fighter::in_air() const {
  return y > 0 || state.is<FighterState::Airborne>() || state.is<FighterState::Launched>();
}

void Fighter::enter(const FighterState& next) {
  state = next;
  state_frame = 0;
  hits_landed = 0;
  connected = false;
  armored = false;
}

void Fighter::reset_combo() {
  combo_hits = 0;
  juggle = 0;
  combo_damage = 0;
}

void Fighter::to_idle() {
  enter(FighterState::Idle{});
  reset_combo();
}

// An equal state is left alone, so state_frame is not restarted when the same state is asked for
// again. free() comes after enter because it must judge the new state.
void Fighter::keep(const FighterState& next) {
  if (state == next) {
    return;
  }
  enter(next);
  if (free()) {
    reset_combo();
  }
}

HurtBoxes Fighter::hurt_boxes(const data::FighterDef& def) const {
  const std::vector<collision::LocalBox>* list = &def.stand;
  // Height is tested first, so a Move at y > 0 uses the air boxes whatever its stance.
  if (y > 0 || state.is<FighterState::Airborne>() || state.is<FighterState::Launched>()) {
    list = &def.air;
  } else if (state.is<FighterState::Crouch>()) {
    list = &def.crouch;
  } else if (const auto* block = state.as<FighterState::Block>()) {
    list = block->crouching ? &def.crouch : &def.stand;
  } else if (const auto* stun = state.as<FighterState::BlockStun>()) {
    list = stun->crouching ? &def.crouch : &def.stand;
  } else if (const auto* move = state.as<FighterState::Move>()) {
    // The definition passed in must be the one the move index was taken from.
    list = def.moves[move->move_index].stance == data::Stance::Crouch ? &def.crouch : &def.stand;
  }
  return HurtBoxes{*list, x, y, facing};
}

}  // namespace sim::fighter
