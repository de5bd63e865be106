#pragma once
// The few numeric helpers that the game's systems share.

#include <algorithm>
#include <numbers>

namespace kestrune::maths {

// A full turn in radians.
inline constexpr float TAU = 2.0f * std::numbers::pi_v<float>;

inline constexpr float clamp01(float s) { return std::clamp(s, 0.0f, 1.0f); }

// The cubic ease 3s² - 2s³; s is not clamped.
inline constexpr float smoothstep(float s) { return s * s * (3.0f - 2.0f * s); }

}  // namespace kestrune::maths
