#include "kestrune_game/optics.hpp"

namespace kestrune::optics {

void plugin(engine::App& /*app*/) {}

}  // namespace kestrune::optics
