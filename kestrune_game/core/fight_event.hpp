#pragma once
// One simulation event of the last fixed step, as the match driver (bridge.hpp) hands it to
// the presentation; apart from the driver so that what only listens to the fight (the rumble)
// needs nothing else of it.

#include "kestrune_sim/world.hpp"

namespace kestrune::bridge {

struct FightEvent {
  sim::world::Event event;
};

}  // namespace kestrune::bridge
