#pragma once
// Floor reflections.

#include "engine/app.hpp"

namespace kestrune::mirror {

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::mirror
