#include "kestrune_game/rumble.hpp"

namespace kestrune::rumble {

void plugin(engine::App& /*app*/) {}

}  // namespace kestrune::rumble
