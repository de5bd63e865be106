#include "kestrune_game/pages.hpp"

namespace kestrune::pages {

void plugin(engine::App& /*app*/) {}

}  // namespace kestrune::pages
