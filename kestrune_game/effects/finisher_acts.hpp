#pragma once
// What one run of the Damnation staging hands to the acts: the anchor points measured on
// the two fighters, the frames the scene moved between, the gore setting, and the lists of
// props the acts queue for spawning after all of them have run.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/hierarchy.hpp"
#include "engine/world.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/effects/finisher.hpp"
#include "kestrune_game/effects/fx.hpp"

namespace kestrune::finisher {

namespace acts {

using fx::Vec3;
using fx::Vec4;

// World metres. The victim is the fighter being damned, the performer the other one.
struct Anchors {
  Vec3 victim{0};    // the victim's simulation position
  float facing = 1;  // the victim's facing, +1 or -1
  Vec3 root{0};      // the victim model's root
  Vec3 ground{0};    // the root kept a little above the floor
  Vec3 hips{0};
  Vec3 neck{0};
  std::optional<Vec3> head;  // the loose head, when the victim's model has one
  Vec3 chest{0};             // the performer's chest
  Vec3 above{0};             // over the performer's head
  Vec3 drain{0};             // in front of the performer's mouth
  Vec3 weapon{0};            // along the performer's blade
  Vec3 bolt{1, 0, 0};        // unit direction from above the performer to the victim's neck
};

// The scene frames of the previous and of this run. Counted in 32 bits: a late act's
// start plus its grace must not wrap round to the scene's beginning.
struct Timing {
  std::uint16_t prev = 0;
  std::uint16_t frame = 0;

  // The scene has just passed `from`.
  [[nodiscard]] bool crossed(std::uint16_t from) const { return prev < from && from <= frame; }
  // Passed, and not so long ago that a burst would look late.
  [[nodiscard]] bool fresh(std::uint16_t from) const {
    return crossed(from) && std::uint32_t{frame} < std::uint32_t{from} + FRESH_FRAMES;
  }
  [[nodiscard]] bool active(std::uint16_t from, std::uint16_t to) const { return from <= frame && frame < to; }
  // Some frame of this run's step lies on the act's beat; several beats passed at once
  // still give one.
  [[nodiscard]] bool beat(std::uint16_t from, std::uint16_t to, std::uint32_t period) const;

  // Bursts of an act crossed this many frames late or later are left out.
  static constexpr std::uint32_t FRESH_FRAMES = 20;
};

// A spike or thorn that swells out of the floor.
struct Growth {
  Vec3 position{0};
  float lean = 0;  // radians about the world Z axis
  float height = 0;
  float width = 0;
};

struct PitEntry {
  std::uint16_t from = 0;
  std::uint16_t to = 0;
  Vec3 position{0};
};

// Props queued by the acts of one run, spawned after the last act.
struct Spawns {
  std::vector<Growth> growing;
  std::vector<std::uint16_t> bats;  // the release frame of each swarm
  std::vector<Vec3> hands;
  std::vector<PitEntry> pits;
  bool head = false;  // the loose head flies off
};

// Everything an act reads and writes in one run.
struct Run {
  const Anchors& at;
  Timing time;
  cli::Gore gore = cli::Gore::Full;
  float dt = 0;              // seconds of game time in this frame
  bool intro = false;        // the match is in its introduction
  model::Magic own_magic{};  // the performer's default magic
  fx::Particles& pool;
  engine::Commands& cmd;
  const fx::Pieces& pieces;
  const fx::Bones& bones;
  Vec3& trail;  // where the hips were when a trail last followed them
  Spawns& spawns;
};

// Plays one act entry of the running scene.
void play(Run& s, std::uint16_t from, std::uint16_t to, const model::Act& act);

// The no-gore death: embers rising off the body for the frames after the killing blow.
void embers(Run& s, std::uint16_t strike);

// A piece thrown off the victim, moved by `fly` and cleared with the other props.
void fling(engine::Commands& cmd, engine::Handle<engine::Mesh> mesh, engine::Handle<engine::Material> material,
           const engine::Transform& place, const Flying& flying);

}  // namespace acts
}  // namespace kestrune::finisher
