#include "kestrune_game/game.hpp"

namespace kestrune::game {

void plugin(engine::App& app) { app.configure_set(engine::Stage::Update, DRIVE); }

}  // namespace kestrune::game
