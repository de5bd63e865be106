#include "kestrune_game/finisher.hpp"

namespace kestrune::finisher {

void plugin(engine::App& /*app*/) {}

}  // namespace kestrune::finisher
