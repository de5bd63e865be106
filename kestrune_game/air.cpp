#include "kestrune_game/air.hpp"

namespace kestrune::air {

void plugin(engine::App& /*app*/) {}

}  // namespace kestrune::air
