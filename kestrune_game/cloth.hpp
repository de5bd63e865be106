#pragma once
// Cloth strands simulated on the animated skeleton.

#include "engine/app.hpp"

namespace kestrune::cloth {

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::cloth
