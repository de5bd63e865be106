#pragma once
// Per-arena post-processing, depth of field and arena probes.

#include "engine/app.hpp"

namespace kestrune::optics {

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::optics
