#pragma once
// Gamepad rumble on fight events.

#include "engine/app.hpp"

namespace kestrune::rumble {

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::rumble
