/*
 * Keeps Parent and Children as two halves of one link, and carries local transforms down the tree
 * into world matrices. Linking goes through remove_parent first, so a child is not left in its old
 * parent's list. The walks use an explicit stack instead of recursion, so deep trees do not use up
 * the call stack.
 */
#include "engine/hierarchy.hpp"

#include <algorithm>

namespace engine {

Transform& Transform::look_at(math::float3 target, math::float3 up) {
  // mat4f::lookAt builds a camera-style matrix whose -Z looks at the target.
  auto m = math::mat4f::lookAt(translation, target, up);
  rotation = m.toQuaternion();
  return *this;
}

void remove_parent(World& w, Entity child) {
  auto* p = w.get<Parent>(child);
  if (!p) return;
  if (auto* c = w.get<Children>(p->entity)) std::erase(c->list, child);
  w.remove<Parent>(child);
}

void set_parent(World& w, Entity child, Entity parent) {
  remove_parent(w, child);
  w.insert(child, Parent{parent});
  Children* c = w.get<Children>(parent);
  Children& children = c ? *c : w.insert(parent, Children{});
  children.list.push_back(child);
}

std::vector<Entity> descendants(World& w, Entity e) {
  std::vector<Entity> out;
  std::vector<Entity> todo{e};
  while (!todo.empty()) {
    auto cur = todo.back();
    todo.pop_back();
    if (auto* c = w.get<Children>(cur))
      for (auto it = c->list.rbegin(); it != c->list.rend(); ++it) {
        out.push_back(*it);
        todo.push_back(*it);
      }
  }
  // An entity stands before its own descendants here; despawn_recursive relies on that when it
  // goes backwards.
  return out;
}

void despawn_recursive(World& w, Entity e) {
  if (!w.alive(e)) return;
  // Collected before anything is despawned, because the walk reads the Children links.
  auto all = descendants(w, e);
  remove_parent(w, e);
  // Leaves first, so hooks on a child still find its parent alive.
  for (auto it = all.rbegin(); it != all.rend(); ++it) w.despawn(*it);
  w.despawn(e);
}

Commands& Commands::despawn_recursive(Entity e) {
  world_->queued_.push_back([e](World& w) { engine::despawn_recursive(w, e); });
  return *this;
}

void propagate_transforms(World& w) {
  std::vector<std::pair<Entity, math::mat4f>> todo;
  for (auto [e, t] : w.query<Transform>().without<Parent>()) todo.emplace_back(e, t.matrix());
  while (!todo.empty()) {
    auto [e, m] = todo.back();
    todo.pop_back();
    if (auto* g = w.get<GlobalTransform>(e))
      g->matrix = m;
    else
      w.insert(e, GlobalTransform{m});
    // Here m is already a world matrix: under an unturned, unscaled parent at x = 5, a child at x
    // = 1 lands at 6.
    if (auto* c = w.get<Children>(e))
      for (auto child : c->list)
        if (auto* t = w.get<Transform>(child)) todo.emplace_back(child, m * t->matrix());
  }
}

}  // namespace engine
