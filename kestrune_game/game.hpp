#pragma once
// The game systems between the menus and the match. They come with the menus; the set they
// will run in exists already, so that the pages can order themselves after it.

#include "engine/app.hpp"

namespace kestrune::game {

// The set of the game systems in the update stage.
inline constexpr const char* DRIVE = "game::Drive";

void plugin(engine::App& app);

}  // namespace kestrune::game
