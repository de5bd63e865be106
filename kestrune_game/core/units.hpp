#pragma once
// The simulation counts lengths in whole thousandths of a metre; the picture and the sound
// work in metres.

#include <cstdint>

namespace kestrune::units {

inline constexpr float PER_METRE = 1000.0f;

inline constexpr float metres(std::int64_t units) { return static_cast<float>(units) / PER_METRE; }

// A length `fraction` (0 to 1) of the way from the previous step's to this step's.
inline constexpr float metres(std::int64_t before, std::int64_t now, float fraction) {
  return ((1.0f - fraction) * static_cast<float>(before) + fraction * static_cast<float>(now)) / PER_METRE;
}

}  // namespace kestrune::units
