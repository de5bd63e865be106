#pragma once
// Sound and music.

#include "engine/app.hpp"

namespace kestrune::audio {

// Registers nothing yet: the module's systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::audio
