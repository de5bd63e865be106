#include "kestrune_game/mirror.hpp"

namespace kestrune::mirror {

void plugin(engine::App& /*app*/) {}

}  // namespace kestrune::mirror
