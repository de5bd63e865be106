#include "kestrune_game/cloth.hpp"

namespace kestrune::cloth {

void plugin(engine::App& /*app*/) {}

}  // namespace kestrune::cloth
