/*
 * Registers an empty Players resource, so no button counts as held.
 */
#include "kestrune_game/input.hpp"

namespace kestrune::input {

void plugin(engine::App& app) { app.init_resource(Players{}); }

}  // namespace kestrune::input
