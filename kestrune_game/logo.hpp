#pragma once
// The title emblem.

#include "engine/app.hpp"

namespace kestrune::logo {

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::logo
