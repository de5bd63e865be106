#pragma once
// Fighter models in the world: the model roots with their outline lights, the bound data
// that posing reads, and the systems that spawn, bind and place them. Kept apart from
// model.hpp, whose look readers the fuzz build compiles without the engine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/image.hpp"
#include "engine/render.hpp"
#include "engine/scene.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_sim/fighter.hpp"

namespace kestrune::bridge {
struct Moment;
}

namespace kestrune::model {

// ---------------------------------------------------------------------------------------
// Posing

// What one fighter shows in a frame: a clip of its model at a time in seconds (before
// wrapping), and how much of "crouch" is blended under it.
struct Pose {
  std::string_view clip;
  float time = 0.0f;
  float crouch = 0.0f;

  friend bool operator==(const Pose&, const Pose&) = default;
};

// The pose of `side` from the current step, the moment between the last two steps and the
// game clock's elapsed seconds. The clip name lives as long as the look and the world.
Pose choose_pose(const sim::world::World& world, const Looks& looks, std::size_t side, const bridge::Moment& m,
                 float elapsed);

// The share of a full cross-fade that one frame may move a clip's weight: the game clock's
// delta over the fade time, or one fixed step's share when the simulation stepped while the
// game clock stood still.
float blend_rate(float delta, bool stepped);

// Update: poses both bound fighter models (model_nodes.hpp).
void animate(engine::World& w);

// The models' schedule: spawning in pre-update, then binding and placing in update
// (model_nodes.hpp).
void plugin(engine::App& app);

// The root of one fighter's model; its scene is the look's glTF file, shown by the
// engine's Model beside it.
struct Body {
  engine::Handle<engine::ModelFile> gltf;
  std::size_t side = 0;
  float flash = 0.0f;  // hit-flash level
};

// A point light that follows one fighter at `offset` metres from its body.
struct Outline {
  std::size_t side = 0;
  std::array<float, 3> offset{};
};

// Where the outline lights stand and how bright they are.
inline constexpr std::array<float, 3> RIM_OFFSET{0.0f, 2.3f, -1.4f};
inline constexpr std::array<float, 3> KEY_OFFSET{1.5f, 2.5f, 1.9f};
inline constexpr float RIM_LUMENS = 450000.0f;
inline constexpr float KEY_LUMENS = 260000.0f;
inline constexpr float OUTLINE_RANGE = 6.0f;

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
  float sign = 1.0f;  // +1 left, -1 right
  float open = 0.0f;
};

// What a bound model offers to posing and colouring.
struct Animator {
  struct Paint {
    engine::Handle<engine::Material> material;
    engine::Color base;  // linear RGBA at binding
    float roughness = 0.5f;
  };
  std::vector<Paint> materials;
  std::optional<std::pair<engine::Handle<engine::Material>, engine::Entity>> eyes;  // with "Head_loose"
  engine::Entity player;
  ByName<std::pair<std::uint32_t, float>> clips;         // name -> clip index, duration in seconds
  std::array<std::array<engine::Entity, 3>, 4> limbs{};  // by Limb: upper, middle, end
  engine::Entity neck;
  engine::Entity hips;
  std::optional<engine::Entity> weapon;
};

// The fighter material: a model's own surface ("lit") drawn by the fighter shader
// ("fighter"), with three lanes of four floats and two pictures of its own. The lanes are
// handed to the shader as they lie, 48 bytes with nothing between them.
struct Fabric {
  engine::math::float4 surface{0.0f};   // shine level, skin mask flag, 2 x side, glow flag
  engine::math::float4 gaze{0.0f};      // gaze x, gaze y, eye flag, lifeless flag
  engine::math::float4 lids{0.0f};      // eye closing, 0 open to 1 shut; the rest stay 0
  std::optional<engine::Texture> mask;  // the model's occlusion picture, which marks skin
  std::optional<engine::Texture> glow;  // the model's emissive picture

  // The fighter material made of `base` (its occlusion and emissive pictures are this
  // fabric's now) with these lanes and pictures.
  [[nodiscard]] engine::Material wear(engine::Material base) const;
  // The lanes and pictures a fighter material holds.
  static Fabric of(const engine::Material& material);
};
static_assert(sizeof(engine::math::float4) * 3 == 48, "the lanes go to the shader as one 48-byte block");

// Package and parameter names of the fighter material.
inline constexpr std::string_view FIGHTER_PACKAGE = "fighter";

// Per root being bound: which fighter material each source material became.
struct Wardrobe {
  std::size_t side = 0;
  bool mirror = false;       // both looks name the same model file
  const Dye* dye = nullptr;  // side 1's second colours
  std::vector<std::pair<engine::Handle<engine::Material>, engine::Handle<engine::Material>>> made;  // source, fighter
  std::optional<engine::Handle<engine::Material>> eyes;  // the last mesh's whose source is "Eyes"

  // Gives the mesh of `node` the fighter material of its source, making it on first sight.
  void swap(engine::World& w, engine::Entity node);
  // Own glowing copies for the meshes at and below a spectral weapon's node.
  void spectral(engine::World& w, engine::Entity weapon);
  // Every fighter material made, with its base colour and roughness as they stand.
  [[nodiscard]] std::vector<Animator::Paint> list(engine::World& w) const;
};

// A recoloured copy of the slot's picture in its place; an empty slot, a picture not in
// the store or one without pixels stays as it is.
void dye_copy(engine::Assets<engine::Image>& images, const Dye& dye, std::optional<engine::Texture>& slot);

// The dyed copies made so far, by picture and dye: every mirror match after the first takes
// the copies the first one made, as long as the model stays loaded; a copy goes with its
// source picture.
struct DyedPictures {
  struct Copy {
    engine::Handle<engine::Image> source;
    Dye dye;
    engine::Handle<engine::Image> dyed;
  };
  std::vector<Copy> copies;

  // dye_copy, made once per picture and dye.
  void dye(engine::Assets<engine::Image>& images, const Dye& dye, std::optional<engine::Texture>& slot);
};

// Whether an image added to the store gets a mip chain made here: a single 2D level of
// 8-bit RGBA with pixels, square and a power of two from 256 up, or a picture from a .glb
// file whose shorter side is at least 64.
bool wants_mipmaps(const engine::Image& image, bool from_glb);
// Whether an asset path names a picture inside a .glb file (the label after '#' aside).
bool from_glb(std::string_view asset_path);
// Appends every smaller level down to 1x1 to a one-level image, each filtered 2x2 from the
// one before (in linear light for sRGB), in bands of rows on the task pool. An image whose
// pixels are fewer than its size says is left alone, with one log line: false.
bool append_mipmaps(engine::Image& image);
// At Low and Medium quality an image longer than 2048 loses its top level.
void fit_quality(engine::Image& image, bool full_size);

// Hit flash left after `dt` seconds of game time.
float fade_flash(float flash, float dt);
// The skin change of the running scene at scene frame `frame`: 0 none, 1 the kind's full look.
float skin_value(const std::vector<SkinKey>& keys, float frame);
// The shine level of a fighter: dim while damned or out of health, else with the meter.
float shine_level(const sim::fighter::Fighter& fighter);

// The value `change_skin` wrote last: after a skin ends it writes once more, then rests.
struct SkinShown {
  float value = 0.0f;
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

// Every entity below `root`, nearer ones first; `root` itself is not among them.
std::vector<engine::Entity> breadth_first(engine::World& w, engine::Entity root);

// The index of a tail bone named "Tail{n}": one or more decimal digits after an optional
// '+', 0 to 255.
std::optional<std::uint8_t> tail_index(std::string_view name);

// Pre-update, when new looks arrive: both fighters' lights and model roots.
void spawn(engine::World& w);
// The model files in use at the last release, and the fighter materials made for the bodies
// of that time and bound since.
struct Shown {
  std::set<std::uint32_t> files;
  std::set<std::uint32_t> paints;
};
// Last, in the frame a match's looks arrive: lets go of the model files that were shown and
// no longer are (a match's fighters or an arena gone from the stage), of the fighter
// materials made for bodies that are gone and of the dyed copies of pictures that are gone,
// so that memory does not grow with every new pairing.
void release(engine::World& w);
// Update: turns every loaded, unbound root into a bound one; a model that cannot load or
// lacks a required node ends the match's start.
void bind(engine::World& w);
// Pre-update: a mip chain for each picture that qualifies, the frame it enters the store.
void add_mipmaps(engine::World& w);
// Update, after binding: the warm glow of a hit fading, the victim's skin in a scene, the
// shine that follows the meter.
void flash(engine::World& w);
void change_skin(engine::World& w);
void shine(engine::World& w);
// Update: every body at its interpolated place, turned toward the other.
void place(engine::World& w);
// Update: the outline lights follow their bodies and fade.
void outline(engine::World& w);

// The simulation tick posing saw last: a step taken while the game clock stands still
// still blends the poses by one step's share.
struct AnimateMemory {
  std::uint32_t tick = 0;
};
// Moves every clip's weight toward the pose by at most `rate` and seeks the clips it shows.
void apply_pose(const Animator& animator, engine::AnimationPlayer& player, const Pose& pose, float rate);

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

// A four-float parameter of a material, zero when it has none of that name or kind.
engine::math::float4 lane(const engine::Material& m, const char* name);

}  // namespace kestrune::model
