/*
 * Maps a fighter's name to an arena id, with firmament for any name not listed; the plugin
 * function registers nothing with the app.
 */
#include "kestrune_game/arena.hpp"

namespace kestrune::arena {

std::string_view home(std::string_view fighter) {
  if (fighter == "hel") return "helheim";
  if (fighter == "lord") return "cathedral";
  if (fighter == "queen") return "throne";
  if (fighter == "marquis") return "masquerade";
  if (fighter == "harpy") return "aerie";
  if (fighter == "reaper") return "ossuary";
  if (fighter == "devil") return "ninth";
  return "firmament";
}

void plugin(engine::App&) {}

}  // namespace kestrune::arena
