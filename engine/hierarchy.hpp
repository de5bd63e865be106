#pragma once
// Parent/child links, recursive despawn, and local-to-world transform propagation.

#include <vector>

#include <math/mat4.h>
#include <math/quat.h>
#include <math/vec3.h>

#include "engine/world.hpp"

namespace engine {

namespace math = filament::math;

// Local placement relative to the parent (or the world for a root).
struct Transform {
  math::float3 translation{0.0f};
  math::quatf rotation{1.0f, 0.0f, 0.0f, 0.0f};  // w, x, y, z
  math::float3 scale{1.0f};

  static Transform at(math::float3 t) { return Transform{t, {1, 0, 0, 0}, {1, 1, 1}}; }
  // A turn by Euler angles in radians, applied yaw (about Y), then pitch (about X), then
  // roll (about Z): the rotation Ry * Rx * Rz.
  static math::quatf euler_yxz(float yaw, float pitch, float roll) {
    return math::quatf::fromAxisAngle(math::float3{0, 1, 0}, yaw) *
           math::quatf::fromAxisAngle(math::float3{1, 0, 0}, pitch) *
           math::quatf::fromAxisAngle(math::float3{0, 0, 1}, roll);
  }
  [[nodiscard]] math::mat4f matrix() const {
    return math::mat4f::translation(translation) * math::mat4f(rotation) * math::mat4f::scaling(scale);
  }
  // Turns the transform so that -Z points at `target` with `up` as the up direction.
  Transform& look_at(math::float3 target, math::float3 up = {0, 1, 0});
};

// World placement, written by propagate_transforms.
struct GlobalTransform {
  math::mat4f matrix{1.0f};
  [[nodiscard]] math::float3 translation() const { return matrix[3].xyz; }
};

// Links `child` under `parent`, unlinking it from a previous parent.
void set_parent(World& w, Entity child, Entity parent);
void remove_parent(World& w, Entity child);
// Despawns the entity and every descendant, and unlinks it from its parent.
void despawn_recursive(World& w, Entity e);
// Every descendant, depth first.
std::vector<Entity> descendants(World& w, Entity e);
// Writes GlobalTransform for every entity with a Transform, parents before children.
void propagate_transforms(World& w);

template <class... Cs>
Entity Commands::spawn_child(Entity parent, Cs... cs) {
  Entity e = spawn(std::move(cs)...);
  world_->queued_.push_back([e, parent](World& w) {
    if (w.alive(e) && w.alive(parent)) set_parent(w, e, parent);
  });
  return e;
}

}  // namespace engine
