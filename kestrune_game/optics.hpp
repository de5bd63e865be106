#pragma once
// An arena's own picture settings, carried by its arena file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "engine/app.hpp"

namespace kestrune::optics {

struct Optics {
  float reflections = 0.0F;  // intensity of the light made from the arena's captured probe
  // (key light number, haze colour, haze density) of the visible light shafts.
  std::optional<std::tuple<std::uint64_t, std::array<float, 3>, float>> shafts;
  float aperture = 0.0F;  // f-stops
  std::pair<float, float> grade{1.0F, 1.0F};  // contrast, saturation
  float key = 1.0F;  // factor on the fighters' outline lights
  std::pair<std::string, float> floor;  // material name made wet, its third parameter
  float water = 0.0F;

  friend bool operator==(const Optics&, const Optics&) = default;
};

// Registers nothing yet: post-processing and probes come with the picture.
void plugin(engine::App& app);

}  // namespace kestrune::optics
