/*
 * Picks the dummy's block from side 0's current move first, and looks at side 0's projectiles only
 * when that gives no level.
 */
#include "kestrune_game/training.hpp"

namespace kestrune::training {

using sim::input::InputFrame;

InputFrame guard(const sim::world::World& world) {
  const auto& attacker = world.fighters[0];
  std::optional<sim::data::Level> level;
  if (const auto* move = attacker.state.as<sim::fighter::FighterState::Move>()) {
    for (const auto& hit : world.def(0).moves[move->move_index].hits) {
      // With hits ending on frames 10 and 20, frame 11 skips the first and guards the second.
      if (hit.to >= attacker.state_frame) {
        level = hit.level;
        break;
      }
    }
  }
  if (!level) {
    for (const auto& p : world.projectiles) {
      if (p.side != 0) continue;
      const auto& projectile = world.def(0).moves[p.move_index].projectile;
      if (projectile) {
        level = projectile->hit.level;
        break;
      }
    }
  }
  return level == sim::data::Level::Low ? sim::input::BLOCK | sim::input::DOWN : sim::input::BLOCK;
}

}  // namespace kestrune::training
