#pragma once
// The few numeric helpers that the game's systems share.

#include <algorithm>
#include <numbers>

namespace kestrune::maths {

// A full turn in radians.
inline constexpr float TAU = 2.0F * std::numbers::pi_v<float>;

inline constexpr float clamp01(float s) { return std::clamp(s, 0.0F, 1.0F); }

// The cubic ease 3s² - 2s³; s is not clamped.
inline constexpr float smoothstep(float s) { return s * s * (3.0F - 2.0F * s); }

}  // namespace kestrune::maths
