#pragma once
// Cloth strands simulated on the animated skeleton: hair, robes, skirts, capes and coat tails
// hung from a joint as chains of four extra joints, swinging under a spring toward the
// animated pose, gravity and wind, kept out of the body and above the floor.

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/hierarchy.hpp"

namespace kestrune::cloth {

namespace math = engine::math;

// A body bone segment that a strand must not pass through, with a radius per strand joint.
struct Collider {
  engine::Entity a;
  engine::Entity b;
  std::array<float, 4> radii{};
};

struct Strand {
  std::array<engine::Entity, 4> joints{};  // from the anchor out to the tip
  std::array<math::float3, 4> rest{};      // local translations under the anchor when bound
  std::array<float, 4> tuning{};           // stiffness, damping, follow, bend limit (radians)
  std::array<math::float3, 4> points{};    // world metres
  std::array<math::float3, 4> velocities{};
  math::mat4f previous_anchor{1.0f};
  std::optional<std::vector<std::pair<math::float3, math::float3>>> previous_colliders;  // none before the first frame
  engine::Entity anchor;
  std::vector<Collider> colliders;
};

// On a bound fighter root: its strands, possibly none; bound once.
struct Cloth {
  std::vector<Strand> strands;
};

// The sub-steps of one frame of `seconds`: how many, and how long each is.
std::pair<int, float> substeps(float seconds);

// Update: finds the strands of every bound model once.
void bind(engine::World& w);
// Post-update, after limb reach and before propagation: moves every strand one frame.
void swing(engine::World& w);

void plugin(engine::App& app);

}  // namespace kestrune::cloth
