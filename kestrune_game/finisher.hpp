#pragma once
// The staging of Damnation scenes: acts, props and body parts.

#include "engine/app.hpp"
#include "engine/render.hpp"

namespace kestrune::finisher {

// The meshes and materials of the finisher props that the effects' pieces do not cover.
struct Stock {
  engine::Handle<engine::Mesh> bat;
  engine::Handle<engine::Mesh> pit;
  engine::Handle<engine::Material> dark;
  engine::Handle<engine::Material> glow;
};

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::finisher
