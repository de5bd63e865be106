#pragma once
// The camera. Until it follows the fighters it stands still, square to the fight line.

#include "engine/app.hpp"

namespace kestrune::stage {

// Marks the main camera.
struct Eye {};

// The half width of the fight line the plain camera keeps in view, in metres.
inline constexpr float FRAMED_HALF_WIDTH = 3.0f;

void plugin(engine::App& app);
// Pre-start-up: the main camera, before every other start-up system.
void spawn_eye(engine::World& w);

}  // namespace kestrune::stage
