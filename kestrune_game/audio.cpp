#include "kestrune_game/audio.hpp"

namespace kestrune::audio {

void plugin(engine::App& /*app*/) {}

}  // namespace kestrune::audio
