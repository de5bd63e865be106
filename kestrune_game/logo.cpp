#include "kestrune_game/logo.hpp"

namespace kestrune::logo {

void plugin(engine::App& /*app*/) {}

}  // namespace kestrune::logo
