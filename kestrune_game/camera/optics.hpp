#pragma once
// An arena's own picture settings, carried by its arena file, and what the picture makes of
// them: the camera's effects by quality, fire-light shadows, the depth of field's focus and
// the capture of the arena's probe.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/render.hpp"
#include "kestrune_game/core/arena.hpp"

namespace kestrune::optics {

// Marks the box of haze in which the light shafts are seen.
struct Haze {};
// The haze of an arena's light shafts: their colour (sRGB) and density.
engine::FogVolume haze_volume(const std::array<float, 3>& colour, float density);

// The faces of a probe capture read back so far, in order; at most six.
struct Collected {
  std::vector<std::vector<std::uint8_t>> faces;
  bool waiting = false;  // a read-back is on its way: the next is asked for once it arrived
};

// A probe: six faces of 256 x 256 texels, four half floats each, no header.
inline constexpr std::uint32_t PROBE_SIZE = 256;
inline constexpr std::size_t FACE_BYTES = std::size_t{PROBE_SIZE} * PROBE_SIZE * 8;
inline constexpr std::size_t PROBE_BYTES = FACE_BYTES * 6;
// Every half of a probe is at most this: 32.0.
inline constexpr std::uint16_t PROBE_CEILING = 0x5000;
// The point the faces are seen from.
inline constexpr std::array<float, 3> PROBE_POINT = {0.0f, 1.3f, 0.6f};
// Frames each face is shown before it is read back. The picture keeps nothing from earlier
// frames, so a face is whole in the first frame it is posed; the others let whatever follows
// the camera a frame late catch up. Each frame of a capture costs a fifth of a second on a
// software renderer: more of them only made a capture take minutes.
inline constexpr std::uint32_t PROBE_FRAMES = 3;
// Real seconds a capture waits for the arena to get ready before it gives up: a software
// renderer on a busy machine needs many of them.
inline constexpr double PROBE_SECONDS = 90.0;

// A face's halves as the probe keeps them: negatives become 0; what lies above the ceiling,
// infinities and NaNs the ceiling. An odd last byte is left out.
std::vector<std::uint8_t> clamp_face(std::span<const std::uint8_t> bytes);

// The direction face `face` looks along and its up direction.
std::pair<std::array<float, 3>, std::array<float, 3>> face_view(std::size_t face);

// The depth-of-field settings of the main camera.
struct Focus {
  float distance = 10.0f;       // metres
  float sensor = 0.01866f;      // sensor height, metres
  float aperture = 2.8f;        // f-stops
  float largest_blur = 24.0f;   // circle of confusion, pixels across
  float largest_depth = 40.0f;  // metres
  bool bokeh = false;           // else Gaussian
};

// The focal distance for the fighters' points seen from `camera` with backward axis `back`:
// the depth of the nearer one along the view, never under a metre.
float focal_distance(const std::array<float, 3>& camera, const std::array<float, 3>& back,
                     const std::array<std::array<float, 3>, 2>& fighters);

void plugin(engine::App& app);

// Update, chained after the camera follows: focus, tune, torches, polish.
void focus(engine::World& w);
void tune(engine::World& w);
void torches(engine::World& w);
void polish(engine::World& w);
// Post-update, before transforms: poses the main camera for each face of a probe capture.
void probe(engine::World& w);

}  // namespace kestrune::optics
