#include "kestrune_game/fx.hpp"

namespace kestrune::fx {

void plugin(engine::App& /*app*/) {}

}  // namespace kestrune::fx
