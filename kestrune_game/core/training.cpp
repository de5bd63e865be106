/*
 * Turns the player's input into the two-sided step input of a training match and keeps the numbers
 * shown beside it. Each step, inputs() picks side 1's frame by state: the chosen dummy behaviour
 * when off, the player's own frame while recording, a stored frame while playing. After the step,
 * observe() reads its events and the fighters. The two meet in after_hit, which observe() sets and
 * inputs() runs down.
 */
#include "kestrune_game/core/training.hpp"

#include <algorithm>

namespace kestrune::training {
namespace {

using sim::fighter::FighterState;
using sim::input::facing_frame;
using sim::world::Event;

constexpr std::int32_t FULL_METER = 300;

}  // namespace

void Training::record() {
  if (state == RECORDING) {
    state = OFF;
    return;
  }
  recording.clear();
  state = RECORDING;
}

void Training::play() {
  // The whole "or" is the condition, so a press during a recording that holds a frame ends it and
  // plays it at once.
  state = state == PLAYING || recording.empty() ? OFF : PLAYING;
  position = 0;
}

std::uint32_t Training::inputs(const sim::world::World& world, InputFrame player, std::uint8_t dummy,
                               sim::ai::Ai& fights_back) {
  const std::int32_t facing = world.fighters[1].facing;
  if (state == OFF) {
    // The guard of "Blocks after a hit" is judged on the count before this step lowers it.
    const bool guarding = after_hit >= 2;
    // observe() sets 90; counts 90 down to 2 guard, which makes 89 steps, and count 1 merely runs
    // out. The count falls under every dummy behaviour, but stands still while recording or
    // playing.
    if (after_hit > 0) {
      --after_hit;
    }
    InputFrame side1 = 0;
    switch (static_cast<Dummy>(dummy)) {
      case Dummy::Stands: break;
      case Dummy::Crouches: side1 = sim::input::DOWN; break;
      case Dummy::Jumps: side1 = sim::input::UP; break;
      case Dummy::Blocks: side1 = guard(world); break;
      case Dummy::BlocksAfterHit: side1 = guarding ? guard(world) : InputFrame{0}; break;
      case Dummy::FightsBack: side1 = fights_back.next(world, 1); break;
    }
    return sim::input::step_input(player, side1);
  }
  if (state == RECORDING) {
    if (recording.size() < RECORDING_LIMIT) {
      recording.push_back(facing_frame(player, facing));
    }
    // Tested after the push, so the step that stores the last frame also ends the recording.
    if (recording.size() >= RECORDING_LIMIT) {
      state = OFF;
    }
    return sim::input::step_input(0, player);
  }
  state = PLAYING;
  const std::size_t at = position;
  // The max keeps the modulo from dividing by zero on an empty recording, where the dummy then
  // gets a neutral frame. With two frames the position runs 0, 1, 0.
  position = (at + 1) % std::max<std::size_t>(1, recording.size());
  const InputFrame side1 = at < recording.size() ? facing_frame(recording[at], facing) : InputFrame{0};
  return sim::input::step_input(player, side1);
}

void Training::observe(sim::world::World& world, std::span<const Event> events, InputFrame player, bool endless_meter) {
  if (!world.phase.is<sim::world::Phase::Fight>()) {
    return;
  }
  if (!log.empty() && log.back().first == player) {
    log.back().second = std::min(log.back().second + 1, LOG_COUNT_LIMIT);
  } else {
    log.emplace_back(player, 1);
    // One entry is added at a time, so dropping one is enough to hold the limit.
    if (log.size() > LOG_LIMIT) {
      log.pop_front();
    }
  }

  for (const Event& event : events) {
    if (const auto* start = event.as<Event::MoveStart>(); start && start->side == 0) {
      last_move = start->move_index;
    } else if (const auto* enhanced = event.as<Event::Enhanced>(); enhanced && enhanced->side == 0) {
      last_move = enhanced->move_index;
    } else if ((event.is<Event::Hit>() && event.as<Event::Hit>()->side == 0) ||
               (event.is<Event::Block>() && event.as<Event::Block>()->side == 0)) {
      // A new hit or block throws away an unfinished count. This comes before the tally below, so
      // the tally already sees the reset in the same call.
      tracking = true;
      running = 0;
      advantage.reset();
      after_hit = AFTER_HIT;
    }
  }

  const bool free0 = world.fighters[0].free();
  const bool free1 = world.fighters[1].free();
  if (tracking && world.hit_stop == 0) {
    if (free0 && free1) {
      advantage = running;
      tracking = false;
    } else if (free0) {
      // Counts the steps in which one side alone is free: two steps of side 0 alone give 2, three
      // of the dummy alone give -3.
      ++running;
    } else if (free1) {
      --running;
    }
  }

  for (std::size_t side = 0; side < 2; ++side) {
    sim::fighter::Fighter& f = world.fighters[side];
    if (f.free()) {
      f.health = world.def(side).health;
    }
    if (endless_meter && !f.state.is<FighterState::Move>()) {
      f.meter = FULL_METER;
    }
  }
}

InputFrame guard(const sim::world::World& world) {
  std::optional<sim::data::Level> level;
  const sim::fighter::Fighter& attacker = world.fighters[0];
  const sim::data::FighterDef& def = world.def(0);
  if (const auto* move = attacker.state.as<FighterState::Move>(); move && move->move_index < def.moves.size()) {
    for (const sim::data::HitDef& hit : def.moves[move->move_index].hits) {
      // The window's end is inclusive and its start is not looked at, so the guard is already
      // right during the move's start-up.
      if (hit.to >= attacker.state_frame) {
        level = hit.level;
        break;
      }
    }
  }
  if (!level) {
    for (const sim::world::Projectile& p : world.projectiles) {
      if (p.side != 0 || p.move_index >= def.moves.size() || !def.moves[p.move_index].projectile) {
        continue;
      }
      level = def.moves[p.move_index].projectile->hit.level;
      break;
    }
  }
  // With no threat found the level is empty, which compares unequal to Low and gives the standing
  // guard.
  const bool low = level == sim::data::Level::Low;
  return static_cast<InputFrame>(sim::input::BLOCK | (low ? sim::input::DOWN : InputFrame{0}));
}

}  // namespace kestrune::training
