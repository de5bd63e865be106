#pragma once
// The in-fight display.

#include "engine/app.hpp"

namespace kestrune::hud {

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::hud
