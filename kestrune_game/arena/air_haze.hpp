#pragma once
// Heat haze: the shimmer above fires and bright particle lamps and the rings of heavy blows,
// gathered each frame into one fixed block for the picture's distortion pass.

#include <array>
#include <optional>
#include <span>

#include "engine/app.hpp"
#include "engine/hierarchy.hpp"

namespace kestrune::air {

namespace math = engine::math;

// On the main camera while the haze is on; also the distortion pass's uniform block, in its
// order: six hazes and four rings (u, v, radius, amplitude), the shock (u, v, amplitude, 0)
// and (aspect, time, 0, 0). Screen points run from the top left; sizes are fractions of the
// screen height. An entry of zero radius and amplitude is absent.
struct Ripple {
  std::array<math::float4, 6> hazes{};
  std::array<math::float4, 4> rings{};
  math::float4 shock{};
  math::float4 params{};
};
static_assert(sizeof(Ripple) == 192);

// What the block is gathered from, in world space.
struct HazeLamp {
  math::float3 position;
  float intensity = 0;  // lumens
};
struct HazeFire {
  math::float3 position;
  bool candle = false;
};
struct HazeMark {
  math::float3 position;
  float age = 0, lifetime = 1, strength = 0;
};
struct HazeShock {
  math::float3 position;
  float amplitude = 0;
};
// The camera the sources are seen through.
struct HazeView {
  math::mat4f clip_from_world{1.0f};
  math::float3 up{0, 1, 0};  // the camera's up axis in the world, any length
  float aspect = 1.0f;       // 1 until the camera's picture has a size
  float time = 0.0f;
};

// The particle lamps' greatest intensity, and the share of it below which a lamp shimmers not.
inline constexpr float LAMP_PEAK = 130000.0f;
inline constexpr float LAMP_THRESHOLD = 0.15f;

Ripple ripple_block(const HazeView& view, std::span<const HazeLamp> lamps, std::span<const HazeFire> fires,
                    std::span<const HazeMark> marks, const std::optional<HazeShock>& shock, bool calm);

// Registers the haze system; the distortion pass comes with the renderer's own passes.
void haze_plugin(engine::App& app);
// Post-update, after transforms: puts the block on the main camera, or takes it off.
void bend(engine::World& w);

}  // namespace kestrune::air
