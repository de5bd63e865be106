#pragma once
// The names of the frame's sets that systems of several folders order themselves against.

namespace kestrune::game {

// The set of the game systems in the update stage.
inline constexpr const char* DRIVE = "game::Drive";

}  // namespace kestrune::game
