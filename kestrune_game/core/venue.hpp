#pragma once
// What the arena on stage shows the systems of other folders (the fighters, the effects, the
// camera): its record and its flickering lamps, apart from the arena's own systems.

#include <string>

#include "kestrune_game/core/arena.hpp"

namespace kestrune::arena {

// The arena on stage: its record and the id it was built for.
struct Venue {
  ArenaDef def;
  std::string id;
};

// A flickering lamp.
struct Fire {
  float phase = 0;
  float embers = 0;  // ember accumulator
  bool candle = false;
};

}  // namespace kestrune::arena
