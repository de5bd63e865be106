#pragma once
// Arenas (placeholder until the arena reader arrives).

#include <string_view>

#include "engine/app.hpp"

namespace kestrune::arena {

std::string_view home(std::string_view fighter);
void plugin(engine::App& app);

}  // namespace kestrune::arena
