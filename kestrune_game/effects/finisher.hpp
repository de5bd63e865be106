#pragma once
// The staging of Damnation scenes: acts, props and body parts.
//
// The props that a scene spawns move by themselves afterwards: flying pieces tumble,
// bounce and bleed (fly), spikes and thorns swell in (grow), bat swarms circle the victim
// and scatter (flutter), and pits open under it with flames and close again (open). Every
// prop carries `Debris` and is cleared together with the others after the scene.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/app.hpp"
#include "engine/hierarchy.hpp"
#include "engine/render.hpp"

namespace kestrune::fx {
struct Particles;
}

namespace kestrune::finisher {

namespace math = engine::math;

// The meshes and materials of the finisher props that the effects' pieces do not cover.
struct Stock {
  engine::Handle<engine::Mesh> bat;
  engine::Handle<engine::Mesh> pit;
  engine::Handle<engine::Material> dark;  // the bats: near black, both faces drawn
  engine::Handle<engine::Material> glow;  // the pit: unlit, shows its vertex colours
};

// A piece that flies off the victim: ballistic, bouncing and rolling on the floor.
struct Flying {
  math::float3 velocity{0};  // metres a second, world axes
  math::float3 spin{0};      // world rotation vector, radians a second
  float radius = 0;          // height of the origin when lying on the floor; rolling radius
  bool bleeds = false;       // trails and splashes blood with gore Full
};

// Marker on every prop of a scene but the rising hands: all cleared once the scene is over.
struct Debris {};

// A prop that swells from nothing to its full scale.
struct Growing {
  float age = 0;          // seconds; below 0 delays the growth
  math::float3 scale{1};  // full scale
};

// One bat of a swarm released around the victim.
struct Bat {
  float phase = 0;                // orbit angle at time 0, and the phase of bob and beat
  float radius = 0;               // orbit radius at release, metres
  float height = 0;               // height over the victim's origin, beyond 1.05 m
  float speed = 0;                // orbit rate, radians a second
  std::uint16_t start_frame = 0;  // scene frame of the release
};

// A glowing pit on the floor that opens and closes with the scene.
struct Hole {
  std::uint16_t open_frame = 0;   // starts opening; fully open 30 frames later
  std::uint16_t close_frame = 0;  // closed again; it closes over the 24 frames before
};

// A flat-shaded triangle list, one vertex per corner (three a triangle, in order), with
// vertex colours when given (one per corner) and indices 0 .. n-1.
engine::Mesh surface(const std::vector<math::float3>& positions,
                     const std::optional<std::vector<math::float4>>& colours);
// The bat silhouette: eight triangles, no colours.
engine::Mesh bat();
// The glowing pit disc, about 2 m across on the floor plane, white-hot in its middle.
engine::Mesh pit();

// The two prop materials: the bats' near-black lit surface and the pit's unlit vertex
// colours, both drawn from either side.
engine::Material dark_material();
engine::Material glow_material();

// What one frame of flight takes from the clock, worked out once for all pieces.
struct FlyFrame {
  float dt = 0;
  float gravity = 0;        // the frame's fall in speed
  float friction = 1;       // what the floor leaves of the horizontal speed
  std::uint32_t drops = 0;  // whole blood drops a trailing piece sheds
  float fraction = 0;       // the chance of one more
  bool gore = true;         // blood at all
  static FlyFrame of(float dt, bool gore);
};
// One frame of a flying piece: fall, tumble, and meet the floor (bounce, friction, roll),
// bleeding into `pool` when it bleeds and gore is on.
void step_flying(Flying& f, engine::Transform& place, const FlyFrame& frame, fx::Particles* pool);

// Seconds of scene time since the bat's release (none before it).
float bat_age(const Bat& bat, std::uint16_t frame);
// A bat is gone once its age passes this: 54 scene frames after its release.
inline constexpr float BAT_LIFE = 0.9f;
// The bat's placement at scene frame `frame` and game time `t` around the victim's root,
// eased towards its orbit by `k`.
void place_bat(const Bat& bat, engine::Transform& place, std::uint16_t frame, math::float3 victim, float k, float t);
// How far the pit is open at a scene frame, 0 to 0.95.
float openness(const Hole& hole, float frame);

// Systems: the start-up stock, then the prop motion of the finisher chain.
void stock(engine::World& w);
void fly(engine::World& w);
void grow(engine::World& w);
void flutter(engine::World& w);
void open(engine::World& w);

// The label of the finisher chain's systems (ordered after the fighter placement, before
// the particle motion, run only once the fighters' looks exist).
inline constexpr const char* CHAIN = "finisher::chain";

// Registers the stock at start-up and the finisher chain in the update stage.
void plugin(engine::App& app);

// The first system of the finisher chain: plays the running Damnation scene's acts into the
// particle pool and spawns the props they call for; the first run after a scene clears
// every prop but the rising hands.
void perform(engine::World& w);

}  // namespace kestrune::finisher
