#pragma once
// The particle pool, its emitters, trails and effect lights.

#include "engine/app.hpp"

namespace kestrune::fx {

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::fx
