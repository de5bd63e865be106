#pragma once
// The atmosphere: lamps, vapour and heat haze.

#include "engine/app.hpp"

namespace kestrune::air {

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::air
