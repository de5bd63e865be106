#pragma once
// The camera's arithmetic, apart from the systems that apply it: the fight framing, the
// scene shots, the orbit behind the menus, the shake, the slow motion, the frame pacing,
// the render size and the shadow quality. Positions are metres with the fight in the plane
// z = 0, x to the right and y up; the fight camera looks along -z.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/assets.hpp"
#include "engine/hierarchy.hpp"
#include "engine/image.hpp"
#include "engine/render.hpp"
#include "engine/world.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::stage {

namespace math = engine::math;

// The main camera's lens: vertical field of view 34 degrees.
inline constexpr float FOV_Y = 0.5934119f;
inline constexpr float FOV_Y_DEGREES = 34.0f;
inline constexpr float NEAR = 0.1f, FAR = 1000.0f;
// The arenas' lights are set for this exposure: a dim interior at night.
inline constexpr float EXPOSURE_EV100 = 8.4f;
// The main camera's picture effects: bloom, vignette, the tone map.
engine::PostEffects eye_effects();

// How far the shake moves the picture, in metres. Fight events raise it, the camera lets it
// fall.
struct Shake {
  float amount = 0;
};

// The distance from the camera to what it looks at, only while a scene is framed; the
// depth of field focuses there.
struct Aim {
  std::optional<float> distance;
};

// The shake falls by this much a second of game time.
inline constexpr float SHAKE_FALL = 0.4f;
float decay(float shake, float dt);
// The picture's offset this frame for a shake of `amount` at game time `t`.
math::float3 shake_offset(float amount, float t);

// What one fight event does to the picture: the shake it raises the amount to at least,
// and for a hit the attacking side, whose opponent's model flashes.
struct Reaction {
  float shake = 0;
  std::optional<std::size_t> attacker;
};
std::optional<Reaction> reaction(const sim::world::Event& event);
// The shake after the events of a frame: raised, never lowered.
float react(float shake, std::span<const sim::world::Event> events);

// The fight framing: where the camera stands square to the fight line.
struct Framing {
  float centre = 0;    // x
  float height = 0;    // y
  float distance = 0;  // z, the distance from the fight plane
  friend bool operator==(const Framing&, const Framing&) = default;
};
// The framing that keeps two fighters at (x0, y0) and (x1, y1) in view; none for a
// picture without a shape (a zero-size target), whose frame is skipped.
std::optional<Framing> fight_target(math::float2 a, math::float2 b, float fov_y, float aspect);
// One frame's easing of `memory` towards `target`; the first framed frame jumps.
Framing ease(std::optional<Framing> memory, const Framing& target, float dt);

// Behind the menus the camera circles slowly in front of the arena.
math::float3 orbit(float t);
inline constexpr math::float3 ORBIT_LOOK{0.0f, 1.5f, 0.0f};

// One camera move of a scene, in the victim's state frames.
struct ShotPoints {
  std::uint16_t frame = 0;
  math::float3 from{0}, to{0}, look{0};
};
// Where the camera stands and looks at the victim's frame `w`, before it is placed
// relative to the performer.
std::pair<math::float3, math::float3> shot(std::span<const ShotPoints> shots, float w);
// The scene camera's position for an eye and look point: on screens narrower than 3:2 it
// backs off along its line of sight. None for a picture without a shape.
std::optional<math::float3> scene_position(math::float3 eye, math::float3 look, float aspect);
// Shot points follow the performer at `p` facing `facing` (x mirrored when it faces -1).
math::float3 relative(math::float3 point, math::float2 p, float facing);

// A transform at `from` that looks at `at` with world up.
engine::Transform looking(math::float3 from, math::float3 at);

// The virtual clock's speed: the strike of a scene, then a round's end and the judgment.
inline constexpr float STRIKE_SPEED = 0.35f;
inline constexpr float ENDING_SPEED = 0.5f;
struct Strike {
  std::uint16_t frame;   // the victim's whole state frame
  std::uint16_t strike;  // the scene's strike frame
};
// `ending`: the phase is a round's end or the judgment. `judgment`: the match was started
// in the judgment phase, which then runs at full speed.
float speed(std::optional<Strike> scene, bool ending, std::uint32_t phase_frame, bool judgment);

// Frame pacing on a chain of deadlines 1/frames apart; a late frame restarts the chain at
// its own end, so the next frames do not try to catch up.
class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  // How long to sleep at the end of a frame that ends at `now`; zero for none.
  Clock::duration pace(Clock::time_point now, std::uint32_t frames, bool uncapped);

 private:
  std::optional<Clock::time_point> deadline_;
};

// The picture's render size; none renders at the window's own size.
struct Size {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
// The most lines the quality draws when the "lines" setting follows it; none for Ultra.
std::optional<std::uint32_t> height_limit(save::Quality quality);
// The fewest lines the "lines" setting may ask for.
inline constexpr std::uint32_t MIN_LINES = 360;
std::optional<Size> render_size(std::uint32_t width, std::uint32_t height, std::uint32_t lines, save::Quality quality);

// Directional shadow maps by quality, pixels a side.
std::uint32_t shadow_map_size(save::Quality quality);
bool key_shadows(save::Quality quality);
// Whether the main camera lights its picture into the cheaper packed colour buffer.
bool compact_color(save::Quality quality);

// What the camera frames in one frame, gathered from the match and the menus.
struct View {
  float dt = 0;  // the general clock's step and time, in seconds
  float t = 0;
  float aspect = 0;  // of the camera's picture; 0 while it has no size
  float fov_y = FOV_Y;
  bool fight_page = false;                  // from the versus page to the continue page
  std::array<math::float2, 2> positions{};  // both fighters, blended between steps, metres
  // The running stage-kill or finishing scene: its shots, the performer's place and facing,
  // and the victim's blended frame.
  struct Scene {
    const model::Scene* scene = nullptr;
    std::size_t performer = 0;
    float facing = 1;
    float victim_frame = 0;
  };
  std::optional<Scene> scene;
};

// The smoothed fight framing, kept between frames; forgotten by scenes and the orbit.
struct Follow {
  std::optional<Framing> memory;
};

// The camera's placement for this frame, or none when the frame is skipped (a picture
// without a shape). Lets the shake fall, and sets the look distance while a scene runs.
std::optional<engine::Transform> follow(const View& view, Shake& shake, Aim& aim, Follow& state);

// The two entities that exist only while the picture is reduced: the window's camera for
// the interface and the full-window node that shows the enlarged picture.
struct Screen {};

// The interface material that enlarges the main camera's smaller picture to the window.
struct Enlarged {
  engine::Handle<engine::Image> image;
  [[nodiscard]] engine::Material material() const;
};

// What the systems below keep between frames.
struct Resolution {
  std::optional<Size> applied;  // none: the window's own size
};
struct AppliedQuality {
  std::optional<save::Quality> quality;
};
struct FramePacing {
  Pacer pacer;
};

// Pre-update: renders the main camera `eye` at the size the settings allow, through an
// off-screen picture and an enlarging node when that is below the window's.
void limit_resolution(engine::World& w, engine::Entity eye);
// Update, first of the camera's chain: the shadow map size and the key lights' shadows
// when the quality setting changes.
void apply_quality(engine::World& w);
// Last: sleeps the rest of the frame's share of the "frames" setting.
void limit_frames(engine::World& w);

}  // namespace kestrune::stage
