#pragma once
// How far the frame has come into the next fixed step: the weight for drawing the match
// between its previous step and its current one.

#include "engine/time.hpp"
#include "engine/world.hpp"

namespace kestrune::bridge {

// Without a running fixed clock the current step is shown as it is.
inline float step_fraction(const engine::World& w) {
  const auto* fixed = w.try_res<engine::FixedTime>();
  return fixed && fixed->timestep_ns > 0 ? static_cast<float>(fixed->overstep_fraction()) : 1.0f;
}

}  // namespace kestrune::bridge
