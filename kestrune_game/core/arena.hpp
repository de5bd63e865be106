#pragma once
// Arena files: "arenas/{id}.ron" says how an arena looks around the fight (fog, light, sky,
// beams, fires, weather, storm, picture settings) and which scene plays for a stage kill.
//
// This header and arena.cpp stay free of the engine: the fuzz build compiles the reader alone.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kestrune_game/core/arena_table.hpp"
#include "kestrune_game/core/model.hpp"

// An arena's own picture settings (optics.hpp says what the picture makes of them).
namespace kestrune::optics {

struct Optics {
  float reflections = 0.0f;  // intensity of the light made from the arena's captured probe
  // (key light number, haze colour, haze density) of the visible light shafts.
  std::optional<std::tuple<std::uint64_t, std::array<float, 3>, float>> shafts;
  float aperture = 0.0f;                      // f-stops
  std::pair<float, float> grade{1.0f, 1.0f};  // contrast, saturation
  float key = 1.0f;                           // factor on the fighters' outline lights
  std::pair<std::string, float> floor;        // material name made wet, its third parameter
  float water = 0.0f;

  friend bool operator==(const Optics&, const Optics&) = default;
};

}  // namespace kestrune::optics

namespace kestrune::arena {

using Colour = std::array<float, 3>;  // red, green, blue

enum class Weather : std::uint8_t { Ember, Ash, Snow, Rain, Dust, Wisp, Petal };
enum class SkyShine : std::uint8_t { Tear, Disc, Aurora };

// Handed unchanged to the sky shader; sky colours are not converted.
struct SkyDef {
  Colour night{};
  Colour cloud{};
  float stars = 0.0f;
  float cover = 0.0f;
  std::pair<Colour, float> horizon{};
  SkyShine shine = SkyShine::Tear;
  std::pair<float, float> at{};
  float size = 0.0f;
  std::pair<Colour, float> glow{};
  float speed = 0.0f;

  friend bool operator==(const SkyDef&, const SkyDef&) = default;
};

// A directional light shining from `position` towards (0, 1, 0); the first is the key light.
struct Beam {
  Colour colour{};  // sRGB
  float illuminance = 0.0f;
  std::array<float, 3> position{};

  friend bool operator==(const Beam&, const Beam&) = default;
};

struct ArenaDef {
  std::pair<Colour, float> fog{};                       // sRGB colour, exponential-squared density
  std::tuple<float, Colour, Colour, Colour> ambient{};  // intensity; above, around, below
  SkyDef sky;
  std::vector<Beam> beams;
  // Ember colour (RGBA, unconverted), lamp colour (sRGB), lamp intensity.
  std::tuple<std::array<float, 4>, Colour, float> fire{};
  std::vector<std::pair<Weather, float>> air;  // particles per second; the first four count
  bool storm = false;
  std::optional<optics::Optics> optics;
  model::Scene kill;

  // Reads "arenas/{id}.ron" under the asset folder, anew on every call.
  static std::expected<ArenaDef, std::string> load(const std::filesystem::path& assets, std::string_view id);

  friend bool operator==(const ArenaDef&, const ArenaDef&) = default;
};

// Reads one arena file's text; the error is the notation reader's "line:col: ..." text.
std::expected<ArenaDef, std::string> read_arena(std::string_view text);

// Both fighters' looks of `world` with the stage-kill scene of arena `id`. A broken look is
// told before a broken arena file.
std::expected<model::Looks, std::string> load_looks(const std::filesystem::path& assets, const sim::world::World& world,
                                                    std::string_view id);

}  // namespace kestrune::arena
