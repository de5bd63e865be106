#pragma once
// The particle pool, its emitters, trails and effect lights.

#include <vector>

#include "engine/app.hpp"
#include "engine/render.hpp"

namespace kestrune::fx {

// The prop meshes of the effects and their materials: material i serves meshes 3i to 3i+2.
struct Pieces {
  std::vector<engine::Handle<engine::Mesh>> meshes;
  std::vector<engine::Handle<engine::Material>> materials;
};

// The bony arm that rises out of the floor, and its material.
struct Bones {
  engine::Handle<engine::Mesh> mesh;
  engine::Handle<engine::Material> material;
};

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::fx
