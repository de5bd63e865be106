/*
 * Turns fight events into gamepad rumble requests. `shakes` looks up what one event asks of each
 * side, and `shake` applies that to the frame's events and writes a request for each side that has
 * a pad. `plugin` registers both message types and runs `shake` in Update.
 */
#include "kestrune_game/input/rumble.hpp"

#include "engine/window.hpp"
#include "kestrune_game/core/fight_event.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/input/input.hpp"

namespace kestrune::rumble {

namespace {
using sim::world::Event;
// Strong motor, weak motor, milliseconds; 1.0 is full strength.
constexpr Shake HEAVY_DEFENDER{0.9f, 0.6f, 220};
constexpr Shake HEAVY_ATTACKER{0.25f, 0.4f, 90};
constexpr Shake LIGHT_DEFENDER{0.35f, 0.4f, 110};
constexpr Shake LIGHT_ATTACKER{0.0f, 0.25f, 50};
constexpr Shake KNOCKDOWN{0.7f, 0.2f, 180};
constexpr Shake BEAT{0.8f, 0.5f, 260};
constexpr Shake RAGE{1.0f, 1.0f, 700};
constexpr Shake BREAKER{0.5f, 0.8f, 200};
}  // namespace

std::array<std::optional<Shake>, 2> shakes(const Event& event) {
  std::array<std::optional<Shake>, 2> out;
  if (const auto* hit = event.as<Event::Hit>()) {
    // The mask keeps the index at 0 or 1: with side 1 attacking, out[1] gets the attacker's share
    // and out[0] the defender's.
    const std::size_t attacker = hit->side & 1;
    out[attacker] = hit->heavy ? HEAVY_ATTACKER : LIGHT_ATTACKER;
    out[1 - attacker] = hit->heavy ? HEAVY_DEFENDER : LIGHT_DEFENDER;
  } else if (const auto* down = event.as<Event::Knockdown>()) {
    out[down->side & 1] = KNOCKDOWN;
  } else if (event.is<Event::DamnationBeat>()) {
    out = {BEAT, BEAT};
  } else if (event.is<Event::Rage>()) {
    out = {RAGE, RAGE};
  } else if (event.is<Event::Breaker>()) {
    out = {BREAKER, BREAKER};
  }
  return out;
}

void shake(engine::World& w) {
  // Read before the checks below, so events met while rumble is off are used up and not replayed
  // later.
  const auto events = w.reader<bridge::FightEvent>().read();
  if (events.empty()) return;
  const auto* save = w.try_res<save::Save>();
  const auto* flow = w.try_res<flow::Flow>();
  const auto* players = w.try_res<input::Players>();
  // Missing settings or flow do not stop the rumble; missing players do.
  if (!players || (save && !save->settings.rumble) || (flow && flow->mode == flow::Mode::Demo)) return;
  for (const auto& e : events) {
    const auto wanted = shakes(e.event);
    for (std::size_t side = 0; side < 2; ++side) {
      const auto& pad = players->players[side].pad;
      if (!wanted[side] || !pad) continue;
      w.write(engine::RumbleRequest{*pad, wanted[side]->strong, wanted[side]->weak, wanted[side]->ms / 1000.0});
    }
  }
}

void plugin(engine::App& app) {
  app.add_message<bridge::FightEvent>().add_message<engine::RumbleRequest>();
  app.add_system(engine::Stage::Update, &shake);
}

}  // namespace kestrune::rumble
