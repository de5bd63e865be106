/*
 * Adds an empty jingle queue unless the world already has one.
 */
#include "kestrune_game/audio.hpp"

namespace kestrune::audio {

void plugin(engine::App& app) {
  if (!app.world().try_res<Jingles>()) app.init_resource(Jingles{});
}

}  // namespace kestrune::audio
