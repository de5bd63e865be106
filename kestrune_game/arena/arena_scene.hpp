#pragma once
// The arena on stage: the components that the scene's node names give, and how the named
// props move. Every motion is a closed formula of the clock, so a prop stands in the pose of
// the current time whatever the frame rate, and nothing is kept between frames.
//
// Node names are a contract with the scene files: "lamp_" lights a fire, "float_"/"halo_"
// bob, "fly_{kind}_{n}" circles at n/10 metres, "wing_{r|l}{n}" flaps, "pass_{d}" glides
// across, "spin_" turns, "swing_" sways (and follows a stage-kill scene's keys), "ground" is
// the floor.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/assets.hpp"
#include "engine/hierarchy.hpp"
#include "engine/render.hpp"
#include "engine/scene.hpp"
#include "engine/world.hpp"
#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/core/venue.hpp"

namespace kestrune::fx {
struct Particles;
}

namespace kestrune::arena {

namespace math = engine::math;

// A prop that turns about its local Z, such as a clock hand.
struct Spin {
  math::quatf rest{1, 0, 0, 0};
  float speed = 0;    // radians a second; negative turns clockwise seen from +Z
  bool tick = false;  // in one-second jumps instead of smoothly
};

// A prop that bobs and sways in place.
struct Drift {
  engine::Transform rest;
  float phase = 0;
  float height = 0;  // metres of bob
};

// A figure that glides across the arena while turning.
struct Waltz {
  math::float3 home{0};
  float phase = 0;  // in loops: 1 is one whole glide
};

// A prop that sways; during a stage kill its keys may take over.
struct Swing {
  engine::Transform rest;
  float phase = 0;
  float amplitude = 0;  // radians
  float speed = 0;      // radians a second
};

// A creature circling the arena.
struct Flight {
  math::float3 centre{0};
  float phase = 0;  // its fraction also picks the sense of travel
  float radius = 0;
};

// A wing of a flying creature.
struct Wing {
  float side = 1;  // +1 right, -1 left: mirrors the flap
  float phase = 0;
  float rate = 0;  // radians a second
};

// The scene's floor node: its arrival tells the rest of the game the scene is in.
struct Landmark {};

// The landmarks that arrived since the last call with the same `seen`, which is kept up to
// date (landmarks gone are forgotten): for systems that dress each new scene once.
std::vector<engine::Entity> new_landmarks(engine::World& w, std::vector<engine::Entity>& seen);

// Everything built for the arena on stage; cleared when another arena comes.
struct Scenery {};

// One directional light per beam of the arena file.
struct Flare {
  std::uint64_t index = 0;  // the beam's place in the file's list
  float illuminance = 0;    // the beam's own value, which lightning scales from
  bool key = false;         // the first beam: the only one that may cast shadows
};

using Rgb = std::array<float, 3>;
// An sRGB component in linear light; values at or below 0 pass unchanged, above 1 unclamped.
float linear(float srgb);
// The six faces of the arena's ambient light, one texel each as four half floats in the
// order +X, -X, +Y, -Y, +Z, -Z: the colour above on +Y, below on -Y, around on the others.
std::vector<std::uint16_t> surroundings_texels(const Rgb& above, const Rgb& around, const Rgb& below);

// The arena's ambient light: a cube of the file's colours above, around and below, added to
// the images, as an environment light of the file's intensity.
engine::EnvironmentLight surroundings(const ArenaDef& def, engine::Assets<engine::Image>& images);

// The sky dome's material: the sky record as six four-float slots in the order the sky
// shader reads them (night+stars, cloud+cover, horizon, glow, at+size+shine, speed+flash).
inline constexpr std::string_view SKY_SLOTS[6] = {"night", "cloud", "horizon", "glow", "shine", "motion"};
std::array<math::float4, 6> sky_block(const SkyDef& sky, float flash = 0.0f);
engine::Material sky_material(const SkyDef& sky);

// One directional light of a beam, as the arena build spawns it.
struct BeamLight {
  Flare flare;
  engine::DirectionalLight light;
  engine::ShadowSettings shadows;
  engine::Transform place;
};
// The beams of the record in their order: the first is the key light, the only one that may
// cast shadows (not at Low quality) and the only one with cascades.
std::vector<BeamLight> beam_lights(const ArenaDef& def, save::Quality quality);
// The fog the main camera gets from the record.
engine::DistanceFog fog(const ArenaDef& def);
// The light a lamp node gets, in the arena's fire colour.
engine::PointLight lamp_light(const ArenaDef& def);

// The sky dome: an inside-out sphere around everything, 400 m across from the centre.
inline constexpr float DOME_RADIUS = 400.0f;
inline constexpr int DOME_SECTORS = 48;

// Puts the arena `id` on stage unless it is there already: clears the old scenery, reads the
// arena file under `assets`, gives the camera `eye` the arena's fog and ambient light, and
// spawns the scene, the sky dome and the beam lights, all through the world's commands.
// False when the arena was on stage; the arena file's message when it cannot be read.
std::expected<bool, std::string> put_on_stage(engine::World& w, engine::Entity eye, std::string_view id,
                                              const std::filesystem::path& assets, save::Quality quality);

// What a node's name makes of it.
using Role = std::variant<Fire, Drift, Flight, Wing, Waltz, Spin, Swing, Landmark>;

// 0.37 times the byte sum of the name: props of one kind move out of step.
float name_phase(std::string_view name);
// The role of a node by its name and its transform when it arrives; none for other names.
std::optional<Role> role(std::string_view name, const engine::Transform& node);
// Whether a mesh of this name is kept from casting shadows (creatures, gliding figures, the
// ground and a hall's ceiling).
bool spared(std::string_view name);

// A turn by `angle` radians about Z.
math::quatf rot_z(float angle);
// The ticking clock's time at `t`: each second it jumps forward over 0.12 s and overshoots
// in a damped wobble.
float tick_time(float t);

math::quatf spin_pose(const Spin& spin, float t);
engine::Transform drift_pose(const Drift& drift, float t);
engine::Transform waltz_pose(const Waltz& waltz, const engine::Transform& now, float t);
engine::Transform flight_pose(const Flight& flight, float t);
math::quatf wing_pose(const Wing& wing, float t);

// A prop's keys of a stage-kill scene, as the scene file gives them.
struct Keys {
  std::span<const std::pair<std::uint16_t, std::array<float, 3>>> moves;
  std::span<const std::pair<std::uint16_t, float>> turns;
};
// The value of ascending keys at `frame`, eased between keys.
float sample(std::span<const std::pair<std::uint16_t, float>> keys, float frame);
std::array<float, 3> sample(std::span<const std::pair<std::uint16_t, std::array<float, 3>>> keys, float frame);
// The sway at `t`; with keys, the scene's `frame` places and turns it where the keys say.
engine::Transform swing_pose(const Swing& swing, float t, std::optional<std::pair<Keys, float>> scene = std::nullopt);

// The scene file of the arena on stage, watched until it has arrived whole.
struct Staged {
  engine::Handle<engine::ModelFile> scene;
  bool settled = false;
  std::filesystem::path path;  // for messages
};

// Pre-update, after the match begins: the match's arena on stage when the looks change.
void build(engine::World& w);
// Pre-update: a scene file that cannot be read or has no floor ends the program with its
// message, instead of leaving the arena waiting for a scene that never comes.
void watch(engine::World& w);

// Named nodes and meshes that arrived since discover and spare_shadows last ran.
struct Arrivals {
  std::vector<engine::Entity> named, meshes;
};
// Update: gives each newly named scene node the components its name asks for; before any
// arena is on stage, names are ignored for good.
void discover(engine::World& w);
// Update: creatures, their wings and gliding figures cast no shadows.
void spare_shadows(engine::World& w);

// The sky dome's entity; lightning brightens its material.
struct Sky {};

// Fires, weather and storms push into the effects' particle pool (arena_weather.cpp).
// The flicker of a fire at `t` seconds, about 1.
float flicker(const Fire& fire, float t);
// One fire's frame: its light, its glow and the embers its accumulator owes.
void burn_fire(fx::Particles& pool, Fire& fire, engine::PointLight& light, math::float3 at, const ArenaDef& def,
               float t, float dt);
// Weather remainders per entry of the arena's air list (the first four count).
struct Fall {
  std::array<float, 4> owed{};
};
// The most particles a weather entry may add in one frame, however long the frame.
inline constexpr float MOST_PER_FRAME = 60.0f;
void fall(fx::Particles& pool, Fall& state, const ArenaDef& def, float camera_x, float dt);
// The storm's clock: seconds to the next strike and the flash strength.
struct Storm {
  float timer = 0;
  float flash = 0;
  // Where the last strike's bolt stands across the view, -1 to 1: taken from the strike's own
  // draws, so that the storm draws no more numbers than its timing needs.
  float bolt = 0;
};
// Advances the storm by a frame; the flash level to show when the sky and beams change.
std::optional<float> thunder(Storm& storm, fx::Particles& pool, bool calm, float dt);
// A strike's bolt behind the fight: glowing streaks from high above down past the floor,
// `bolt` (-1 to 1) across the camera's view, living while the flash is bright. The beams'
// flare lights the scene; the impact light stays the hits' own.
inline constexpr float BOLT_REACH = 7.0f, BOLT_TOP = 16.0f, BOLT_FOOT = -1.0f, BOLT_DEPTH = -12.0f;
inline constexpr int BOLT_SEGMENTS = 24;
void strike(fx::Particles& pool, float camera_x, float bolt, float flash);
// How far lightning at flash `f` scales the beams: 1 + 2.6 · (flickering flash).
float lightning(float flash);

void burn(engine::World& w);
void weather(engine::World& w);
void storm(engine::World& w);
// Update: sways the swinging props; during a stage kill the scene's keys move them.
void swing(engine::World& w);

// Update systems, each writing only the transforms of its own props from the virtual clock.
void turn(engine::World& w);
void drift(engine::World& w);
void waltz(engine::World& w);
// Flights first, then wings; a node with both is left alone.
void fly(engine::World& w);

// The arena's schedule: building the scene when a match's looks arrive, finding its named
// props, and moving them and the weather every frame.
void plugin(engine::App& app);

}  // namespace kestrune::arena
