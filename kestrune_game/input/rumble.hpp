#pragma once
// Gamepad rumble on the heavy moments of a fight.

#include <array>
#include <cstdint>
#include <optional>

#include "engine/app.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::rumble {

struct Shake {
  float strong = 0;
  float weak = 0;
  std::uint32_t ms = 0;
  friend bool operator==(const Shake&, const Shake&) = default;
};

// What one event asks of side 0's and side 1's pads.
std::array<std::optional<Shake>, 2> shakes(const sim::world::Event& event);

void plugin(engine::App& app);
// Update: the frame's fight events become rumble requests for the players' pads.
void shake(engine::World& w);

}  // namespace kestrune::rumble
