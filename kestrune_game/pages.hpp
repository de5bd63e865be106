#pragma once
// The pages of the interface.

#include "engine/app.hpp"

namespace kestrune::pages {

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::pages
