#pragma once
// Sound and music.

#include <string_view>
#include <vector>

#include "engine/app.hpp"

namespace kestrune::audio {

// Menu sounds to play once each, in order; the names view string literals.
struct Jingles {
  std::vector<std::string_view> names;
};

// Creates the sound queue; the sound systems come with their own work.
void plugin(engine::App& app);

}  // namespace kestrune::audio
