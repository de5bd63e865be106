#pragma once
// The staging of Damnation scenes: acts, props and body parts.

#include "engine/app.hpp"

namespace kestrune::finisher {

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::finisher
