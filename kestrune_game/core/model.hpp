#pragma once
// Fighter looks: how each fighter is shown (model file, weapon, magic, the strike clips that
// act out its moves, the choreography of its Damnations), read from "looks/{id}.ron" and
// checked against the fighter definitions when a match's looks load, so the look-ups below
// never miss while the match runs.
//
// This header and model.cpp stay free of the engine: the fuzz build compiles the readers alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kestrune_sim/data.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::model {

// The colour family of a fighter's spells, trails and scene effects. `Thrown` throws the
// fighter's own weapon as the projectile.
enum class Magic : std::uint8_t { Star, Soul, Frost, Grave, Blood, Ruby, Crystal, Rose, Gale, Hellfire, Thrown };

enum class Limb : std::uint8_t { LeftArm, RightArm, LeftLeg, RightLeg };

// Maps keyed by name that look up a std::string_view without building a string: the
// look-ups run several times per fighter and frame.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
template <class V>
using ByName = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

// A point in metres: x along the fight line, y up, z across it.
using Point = std::array<float, 3>;

// ---------------------------------------------------------------------------------------
// The scene record: one Damnation's choreography. Frames count the victim's steps in the
// Damned state; keyed lists are searched by frame and so are written in ascending order.

// From `frame` on, `clip` runs from `start` to `end` seconds until the next cue.
struct Cue {
  std::uint16_t frame = 0;
  std::string clip;
  float start = 0.0f;
  float end = 0.0f;

  friend bool operator==(const Cue&, const Cue&) = default;
};

// An offset from the body's own simulation position, x along the performer's facing.
struct By {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  friend bool operator==(const By&, const By&) = default;
};
// A point in world metres, whatever the facing.
struct At {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  friend bool operator==(const At&, const At&) = default;
};
using Spot = std::variant<By, At>;

// The body reaches `spot` at `frame`.
using PathEntry = std::pair<std::uint16_t, Spot>;
// (frame, roll, turn) in radians: two tracks over the victim's lean and extra turn.
using TiltEntry = std::tuple<std::uint16_t, float, float>;
// Active while first <= frame < end; (0, 0) never is.
using Window = std::pair<std::uint16_t, std::uint16_t>;
// (first, end, (forward, up)): the performer aims at a point like an idle guard.
using Aim = std::tuple<std::uint16_t, std::uint16_t, std::pair<float, float>>;

enum class Skin : std::uint8_t { Ice, Ash, Dry };
// (frame, value): 0 leaves the victim's material alone, 1 is the kind's full look.
using SkinKey = std::pair<std::uint16_t, float>;
using SkinTrack = std::pair<Skin, std::vector<SkinKey>>;

// A timed effect. Only Blast, Light and Trail carry a magic; the others keep Star.
struct Act {
  enum class Kind : std::uint8_t {
    Sever,
    Burst,
    Shatter,
    Vanish,
    Dissolve,
    Blast,
    Splash,
    Cut,
    Impale,
    Thorns,
    Burn,
    Freeze,
    Drain,
    Whirl,
    Soul,
    Bats,
    Hands,
    Pit,
    Light,
    Trail,
    Shard,
    Bolt,
    Feathers,
  };
  Kind kind = Kind::Sever;
  Magic magic = Magic::Star;

  // Whether this kind is written with a magic in parentheses.
  static bool carries_magic(Kind kind) { return kind == Kind::Blast || kind == Kind::Light || kind == Kind::Trail; }

  friend bool operator==(const Act&, const Act&) = default;
};
// (from, to, act).
using ActEntry = std::tuple<std::uint16_t, std::uint16_t, Act>;
// (frame, sound name, level in decibels added to the effect's own).
using SoundEntry = std::tuple<std::uint16_t, std::string, float>;

// A swinging arena prop, by its full node name, moved (parent space) and turned (about its
// own z axis, radians) over the scene.
struct Prop {
  std::string name;
  std::vector<std::pair<std::uint16_t, Point>> moves;
  std::vector<std::pair<std::uint16_t, float>> turns;

  friend bool operator==(const Prop&, const Prop&) = default;
};

// From `frame` the camera moves from `from` to `to` while looking at `target`.
struct Shot {
  std::uint16_t frame = 0;
  Point from{};
  Point to{};
  Point target{};

  friend bool operator==(const Shot&, const Shot&) = default;
};

// The frame before which shot points follow the performer: by default, for ever.
inline constexpr std::uint16_t ALWAYS_FOLLOW = 65535;

struct Scene {
  std::string name;
  std::vector<Cue> winner;
  std::vector<Cue> loser;
  std::vector<PathEntry> winner_path;
  std::vector<PathEntry> loser_path;
  std::vector<TiltEntry> tilt;
  Window grip{0, 0};
  Window weapon{0, 0};
  std::optional<Aim> aim;
  Window absent{0, 0};
  std::uint16_t strike = 0;  // the frame of the killing blow
  std::optional<SkinTrack> skin;
  std::vector<ActEntry> acts;
  std::vector<SoundEntry> sounds;
  std::vector<Prop> props;
  std::vector<Shot> shots;
  std::uint16_t grounds = ALWAYS_FOLLOW;

  friend bool operator==(const Scene&, const Scene&) = default;
};

// ---------------------------------------------------------------------------------------
// The look record

// One way of acting out a move. Times are seconds of `clip`.
struct Strike {
  std::string clip{};
  float from = 0.0f;          // at the move's first frame
  float hit = 0.0f;           // at the first hit frame; for a hold, at the throw's release
  std::vector<float> more{};  // at the second, third, ... hit frames
  float to = 0.0f;            // at the move's last frame
  bool weapon = false;
  std::optional<std::tuple<Limb, float, float>> reach{};  // limb, forward and height in metres
  std::optional<std::pair<float, float>> point{};         // weapon direction: forward, up
  bool grip = false;

  // Whether the clip is one of the weapon-swinging clips, by its whole name.
  bool swings() const;

  friend bool operator==(const Strike&, const Strike&) = default;
};

// The recolouring of the side-1 fighter when both sides share a model file.
struct Dye {
  float hue = 0.0f;  // degrees of hue rotation
  float lift = 0.0f;
  std::array<float, 3> tint{};

  // Recolours 8-bit RGBA pixels in place on the task pool; returns when all are done. Every
  // group of four bytes is one pixel (so every mip level in the buffer is dyed alike), alpha
  // is kept, and a trailing group of 1 to 3 bytes is left alone.
  void dye(std::span<std::uint8_t> pixels) const;

  friend bool operator==(const Dye&, const Dye&) = default;
};

// The sRGB transfer as two tables, so that filtering in linear light costs no power
// function per texel: 8-bit encoded values to 16-bit linear ones and back.
struct Gamma {
  std::array<std::uint16_t, 256> to_linear{};
  std::array<std::uint8_t, 65536> to_srgb{};

  static Gamma make();
};
// The process's one pair of tables, made by the first thread that asks; others wait for it.
struct SharedGamma {
  const Gamma& operator*() const;
  const Gamma* operator->() const { return &**this; }
};
inline constexpr SharedGamma GAMMA{};

// A clip and a stretch of it in seconds.
using Stretch = std::tuple<std::string, float, float>;

struct Look {
  std::string model;                     // glTF file, relative to the asset folder
  std::pair<std::string, float> weapon;  // node name, length along the node's own Y axis
  bool spectral = false;
  Magic magic = Magic::Star;
  ByName<Magic> spells;  // by move look name
  std::optional<Stretch> idle;
  std::optional<std::pair<float, float>> guard;  // forward, up
  Dye second;
  std::array<float, 3> rim{};  // sRGB
  Stretch intro;
  Stretch victory;
  ByName<Strike> strikes;
  ByName<std::string> moves;  // move look name -> strike name
  ByName<Scene> damnations;   // damnation id -> scene

  // The strike acting out the move with this look name ("slash" without an entry).
  const Strike& strike(std::string_view look_name) const;
  // The hold of the throw with this look name: its own "throwing_{}" or "throwing".
  const Strike& hold(std::string_view look_name) const;
  // The move's own spell, else the look's magic.
  Magic spell(const sim::data::MoveDef& move) const;

  friend bool operator==(const Look&, const Look&) = default;
};

// Ids become file names: only a-z, 0-9 and _ (so never empty, never a path).
bool plain_id(std::string_view id);

// The name a move is known by to the looks: its clip when set, else its id.
std::string_view look_name(const sim::data::MoveDef& move);

// Readers of one file's text; errors are the notation reader's "line:col: ..." text.
std::expected<Look, std::string> read_look(std::string_view text);
std::expected<Scene, std::string> read_scene(std::string_view text);

// A look's own checks: model path, strikes named by its moves, one scene per Damnation.
// The error is the text that follows the file path ("unknown strike {}", ...).
std::expected<void, std::string> check(const Look& look, const sim::data::FighterDef& def);

// Both fighters' looks of the running match and the arena's stage-kill scene.
struct Looks {
  std::array<Look, 2> looks;
  Scene kill;

  // Reads "looks/{id}.ron" of both sides, checks them, and keeps the arena's kill scene
  // (arena.hpp's load_looks reads both). The error is ready to show and names the file.
  static std::expected<Looks, std::string> load(const std::filesystem::path& assets, const sim::world::World& world,
                                                Scene kill);
};

// The running Damnation: its scene, the performing side and the victim's frame in it.
struct Running {
  const Scene* scene = nullptr;
  std::size_t performer = 0;
  std::uint16_t frame = 0;
};
std::optional<Running> current_scene(const sim::world::World& world, const Looks& looks);

// The strike of the side's current move or throw; none in any other state.
const Strike* current_strike(const sim::world::World& world, std::size_t side, const Look& look);

// The frames of a move at which its hits begin; a move without hits is timed by its throw
// grab, its projectile or, failing both, the middle of the move. Never empty.
std::vector<float> hit_frames(const sim::data::MoveDef& move);

// Reads a data file of the asset folder whole: a regular file of bounded size holding
// UTF-8 text. The error is "cannot read {path}: {reason}".
std::expected<std::string, std::string> read_asset(const std::filesystem::path& path);

}  // namespace kestrune::model
