#pragma once
// The shape of the picture a camera draws, apart from the camera's systems: whatever is laid
// over the picture (the heat haze) fits it without depending on how the camera moves.

#include "engine/render.hpp"
#include "engine/world.hpp"

namespace kestrune::stage {

// The shape of a camera's picture (its target image, the headless size or the window); 0 while
// it has no size.
float aspect(engine::World& w, const engine::Camera& cam);

}  // namespace kestrune::stage
