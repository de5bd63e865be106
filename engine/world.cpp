#include "engine/world.hpp"

#include <algorithm>

namespace engine {

Entity World::spawn() {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(generations_.size());
    generations_.push_back(0);
    live_.push_back(false);
  }
  live_[index] = true;
  ++live_count_;
  return Entity{index, generations_[index]};
}

void World::despawn(Entity e) {
  if (!alive(e)) return;
  if (auto* p = get<Parent>(e))
    if (auto* siblings = get<Children>(p->entity)) std::erase(siblings->list, e);
  if (auto* c = get<Children>(e)) {
    auto kids = c->list;
    for (auto kid : kids) remove<Parent>(kid);
  }
  // Hooks may create storages of new types, so the list is taken first.
  std::vector<std::type_index> types;
  for (auto& [type, s] : storages_)
    if (s->has(e)) types.push_back(type);
  for (auto type : types) {
    fire_hook(on_remove_, type, e);
    auto it = storages_.find(type);
    if (it != storages_.end()) it->second->remove(e);
  }
  live_[e.index] = false;
  ++generations_[e.index];
  free_.push_back(e.index);
  --live_count_;
}

void World::apply_commands() {
  // Commands queued while applying (by hooks or observers) are applied in the same pass.
  while (!queued_.empty()) {
    auto batch = std::move(queued_);
    queued_.clear();
    for (auto& f : batch) f(*this);
  }
}

}  // namespace engine
