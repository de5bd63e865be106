#pragma once
// Fighter models in the world: the model roots with their outline lights, the bound data
// that posing reads, and the systems that spawn, bind and place them. Kept apart from
// model.hpp, whose look readers the fuzz build compiles without the engine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/render.hpp"
#include "engine/scene.hpp"
#include "kestrune_game/model.hpp"

namespace kestrune::model {

// The root of one fighter's model; its scene is the look's glTF file, shown by the
// engine's Model beside it.
struct Body {
  engine::Handle<engine::ModelFile> gltf;
  std::size_t side = 0;
  float flash = 0.0F;  // hit-flash level
};

// A point light that follows one fighter at `offset` metres from its body.
struct Outline {
  std::size_t side = 0;
  std::array<float, 3> offset{};
};

// Where the outline lights stand and how bright they are.
inline constexpr std::array<float, 3> RIM_OFFSET{0.0F, 2.3F, -1.4F};
inline constexpr std::array<float, 3> KEY_OFFSET{1.5F, 2.5F, 1.9F};
inline constexpr float RIM_LUMENS = 450000.0F;
inline constexpr float KEY_LUMENS = 260000.0F;
inline constexpr float OUTLINE_RANGE = 6.0F;

enum class PartKind : std::uint8_t { Weapon = 0, HeadOn = 1, Stump = 2, HeadLoose = 3 };

// A node that can come off or be hidden by itself.
struct Part {
  std::size_t side = 0;
  PartKind kind = PartKind::Weapon;
};
struct Tail {
  engine::math::quatf rest{1, 0, 0, 0};
  std::size_t side = 0;
  std::uint8_t index = 0;
};
struct Wing {
  engine::math::quatf rest{1, 0, 0, 0};
  std::size_t side = 0;
  float sign = 1.0F;  // +1 left, -1 right
  float open = 0.0F;
};

// What a bound model offers to posing and colouring.
struct Animator {
  struct Paint {
    engine::Handle<engine::Material> material;
    engine::Color base;  // linear RGBA at binding
    float roughness = 0.5F;
  };
  std::vector<Paint> materials;
  std::optional<std::pair<engine::Handle<engine::Material>, engine::Entity>> eyes;  // with "Head_loose"
  engine::Entity player;
  ByName<std::pair<std::uint32_t, float>> clips;  // name -> clip index, duration in seconds
  std::array<std::array<engine::Entity, 3>, 4> limbs{};  // by Limb: upper, middle, end
  engine::Entity neck;
  engine::Entity hips;
  std::optional<engine::Entity> weapon;
};

// Put on a root that can never be bound, so that its failure is told once.
struct Unbindable {};

// Node names of the limb chains, by Limb.
inline constexpr std::array<std::array<std::string_view, 3>, 4> LIMB_NODES{{
    {"LeftArm", "LeftForeArm", "LeftHand"},
    {"RightArm", "RightForeArm", "RightHand"},
    {"LeftUpLeg", "LeftLeg", "LeftFoot"},
    {"RightUpLeg", "RightLeg", "RightFoot"},
}};

// The index of a tail bone named "Tail{n}": one or more decimal digits after an optional
// '+', 0 to 255.
std::optional<std::uint8_t> tail_index(std::string_view name);

// Pre-update, when new looks arrive: both fighters' lights and model roots.
void spawn(engine::World& w);
// Update: turns every loaded, unbound root into a bound one; a model that cannot load or
// lacks a required node ends the match's start.
void bind(engine::World& w);
// Update: every body at its interpolated place, turned toward the other.
void place(engine::World& w);
// Update: the outline lights follow their bodies and fade.
void outline(engine::World& w);

// A one-frame copy of a weapon in flight, made from the meshes of the thrower's weapon part.
struct Flying {};

// The render layers a flying weapon is drawn on: the main view and the floor reflection.
inline constexpr std::uint8_t FLYING_LAYERS = 0b101;

// A joint's world placement composed from this frame's local transforms, up to and including
// its fighter root; for systems that run before propagation. A missing joint gives the
// identity.
engine::math::mat4f world(engine::World& w, engine::Entity joint);
// The rotation part of the same walk: the joint's world turn.
engine::math::quatf world_turn(engine::World& w, engine::Entity joint);
// The shortest turn from one direction onto another; a zero direction counts as +Y.
engine::math::quatf arc(engine::math::float3 from, engine::math::float3 to);
// Spherical blend along the shorter arc; nearly equal turns blend linearly.
engine::math::quatf turn_toward(engine::math::quatf from, engine::math::quatf to, float t);
// Bends the (upper, middle, end) chain so that its end moves toward `target` (world metres)
// by `weight`, keeping the side the middle joint bends to. Turns upper and middle only.
void bend(engine::World& w, const std::array<engine::Entity, 3>& chain, engine::math::float3 target, float weight);

// Update, after the material effects: eyes follow the opponent; wings and tails move by
// themselves; parts are shown or hidden; thrown weapons fly; whole bodies vanish.
void look(engine::World& w);
void move_wings(engine::World& w);
void move_tail(engine::World& w);
void show_parts(engine::World& w);
void throw_weapon(engine::World& w);
void vanish(engine::World& w);
// Post-update, after the clips are applied: limbs reach, weapons aim, hands grip.
void place_limbs(engine::World& w);

}  // namespace kestrune::model
