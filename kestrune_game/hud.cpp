#include "kestrune_game/hud.hpp"

namespace kestrune::hud {

void plugin(engine::App& /*app*/) {}

}  // namespace kestrune::hud
