#pragma once
// The world: entities with typed components, resources with change ticks, messages with
// per-reader cursors, deferred commands and observers. Everything runs on one thread; the
// schedule (app.hpp) decides the order in which systems see the world.

#include <algorithm>
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace engine {

using Tick = std::uint64_t;

struct Entity {
  std::uint32_t index = UINT32_MAX;
  std::uint32_t generation = 0;
  friend bool operator==(Entity, Entity) = default;
  friend auto operator<=>(Entity, Entity) = default;
  [[nodiscard]] bool valid() const { return index != UINT32_MAX; }
};

struct EntityHash {
  std::size_t operator()(Entity e) const noexcept { return (static_cast<std::size_t>(e.generation) << 32) ^ e.index; }
};

class World;

// The hierarchy links (hierarchy.hpp has the operations). A plain despawn keeps them
// consistent: the entity leaves its parent's list and its children become roots.
struct Parent {
  Entity entity;
};
struct Children {
  std::vector<Entity> list;
};

namespace detail {

struct Storage {
  virtual ~Storage() = default;
  virtual bool remove(Entity e) = 0;
  [[nodiscard]] virtual bool has(Entity e) const = 0;
};

// Sparse set: dense arrays for iteration, a sparse index by entity slot for lookup.
template <class T>
struct TypedStorage final : Storage {
  std::vector<T> values;
  std::vector<Entity> owners;
  std::vector<std::uint32_t> sparse;  // slot -> dense index + 1, 0 when absent

  T* get(Entity e) {
    if (e.index >= sparse.size() || sparse[e.index] == 0) return nullptr;
    auto i = sparse[e.index] - 1;
    return owners[i] == e ? &values[i] : nullptr;
  }
  [[nodiscard]] bool has(Entity e) const override {
    if (e.index >= sparse.size() || sparse[e.index] == 0) return false;
    return owners[sparse[e.index] - 1] == e;
  }
  // The component of an entity known to have one.
  T& ref(Entity e) { return values[sparse[e.index] - 1]; }
  T& put(Entity e, T value) {
    if (T* existing = get(e)) {
      *existing = std::move(value);
      return *existing;
    }
    if (e.index >= sparse.size()) sparse.resize(e.index + 1, 0);
    values.push_back(std::move(value));
    owners.push_back(e);
    sparse[e.index] = static_cast<std::uint32_t>(values.size());
    return values.back();
  }
  bool remove(Entity e) override {
    if (!has(e)) return false;
    auto i = sparse[e.index] - 1;
    auto last = values.size() - 1;
    if (i != last) {
      values[i] = std::move(values[last]);
      owners[i] = owners[last];
      sparse[owners[i].index] = i + 1;
    }
    values.pop_back();
    owners.pop_back();
    sparse[e.index] = 0;
    return true;
  }
};

struct ResourceSlot {
  std::shared_ptr<void> value;
  Tick added = 0;
  Tick changed = 0;
};

struct MessageQueueBase {
  virtual ~MessageQueueBase() = default;
  virtual void rotate() = 0;
};

// A small number per type, for the worlds' look-up caches: hashing a type's name on every
// resource access costs as much as a fight step.
inline std::atomic<std::size_t> next_type_slot{0};
template <class T>
std::size_t type_slot() {
  static const std::size_t slot = next_type_slot.fetch_add(1);
  return slot;
}

}  // namespace detail

// Messages of one type. Each message has a sequence number; a reader remembers the next
// number it has not seen. Messages live for two frame rotations, so a reader that runs once
// a frame sees every message exactly once, whichever stage wrote it.
template <class M>
class Messages final : public detail::MessageQueueBase {
 public:
  void write(M m) { current_.push_back({next_++, std::move(m)}); }
  void rotate() override {
    previous_ = std::move(current_);
    current_.clear();
  }
  [[nodiscard]] std::uint64_t next_id() const { return next_; }
  [[nodiscard]] std::uint64_t oldest_id() const {
    if (!previous_.empty()) return previous_.front().first;
    if (!current_.empty()) return current_.front().first;
    return next_;
  }
  // Calls f for every message from `cursor` on and moves the cursor past them.
  template <class F>
  void read_from(std::uint64_t& cursor, F&& f) const {
    for (const auto* list : {&previous_, &current_})
      for (const auto& [id, m] : *list)
        if (id >= cursor) f(m);
    cursor = next_;
  }
  // The first message from `cursor` on, moving the cursor past it alone.
  std::optional<M> next_from(std::uint64_t& cursor) const {
    for (const auto* list : {&previous_, &current_})
      for (const auto& [id, m] : *list)
        if (id >= cursor) {
          cursor = id + 1;
          return m;
        }
    cursor = next_;
    return std::nullopt;
  }
  [[nodiscard]] std::size_t size() const { return previous_.size() + current_.size(); }

 private:
  std::vector<std::pair<std::uint64_t, M>> previous_, current_;
  std::uint64_t next_ = 0;
};

// Per-system bookkeeping: the tick at which the system last ran and its message cursors.
struct SystemState {
  SystemState() = default;
  explicit SystemState(std::string n) : name(std::move(n)) {}
  std::string name;
  Tick last_run = 0;
  std::unordered_map<std::type_index, std::uint64_t> cursors;
};

// A reader of one message type with the cursor of one system.
template <class M>
class Reader {
 public:
  Reader(const Messages<M>* queue, std::uint64_t* cursor) : queue_(queue), cursor_(cursor) {}
  // Every message not yet seen by this reader, in the order written; marks them seen.
  std::vector<M> read() {
    std::vector<M> out;
    if (queue_) queue_->read_from(*cursor_, [&](const M& m) { out.push_back(m); });
    return out;
  }
  // The next unseen message alone, so that a reader can stop part way and go on later.
  std::optional<M> next() { return queue_ ? queue_->next_from(*cursor_) : std::nullopt; }
  // True when unseen messages wait; does not mark them seen.
  [[nodiscard]] bool pending() const { return queue_ && queue_->next_id() > *cursor_; }
  // Marks everything seen without copying it.
  void clear() {
    if (queue_) *cursor_ = queue_->next_id();
  }

 private:
  const Messages<M>* queue_;
  std::uint64_t* cursor_;
};

class Commands;

template <class... Cs>
class Query;

class World {
 public:
  World() = default;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- entities ----
  Entity spawn();
  template <class... Cs>
  Entity spawn_with(Cs... cs) {
    Entity e = spawn();
    (insert(e, std::move(cs)), ...);
    return e;
  }
  [[nodiscard]] bool alive(Entity e) const {
    return e.index < generations_.size() && generations_[e.index] == e.generation && live_[e.index];
  }
  // Removes the entity and every component it bears; does not touch its children
  // (see despawn_recursive in hierarchy.hpp).
  void despawn(Entity e);
  [[nodiscard]] std::size_t entity_count() const { return live_count_; }

  template <class T>
  T& insert(Entity e, T value) {
    require_alive(e);
    auto& s = storage<T>();
    bool fresh = !s.has(e);
    s.put(e, std::move(value));
    if (fresh) fire_hook(on_add_, typeid(T), e);
    return *storage<T>().get(e);
  }
  template <class T>
  bool remove(Entity e) {
    auto it = storages_.find(typeid(T));
    if (it == storages_.end() || !it->second->has(e)) return false;
    fire_hook(on_remove_, typeid(T), e);
    return it->second->remove(e);
  }
  template <class T>
  [[nodiscard]] T* get(Entity e) {
    auto it = storages_.find(typeid(T));
    if (it == storages_.end()) return nullptr;
    return static_cast<detail::TypedStorage<T>*>(it->second.get())->get(e);
  }
  // The component, which must be there.
  template <class T>
  T& component(Entity e) {
    T* c = get<T>(e);
    if (!c) throw std::logic_error(fmt::format("entity {}v{} has no {}", e.index, e.generation, typeid(T).name()));
    return *c;
  }
  template <class T>
  [[nodiscard]] bool has(Entity e) const {
    auto it = storages_.find(typeid(T));
    return it != storages_.end() && it->second->has(e);
  }
  template <class... Cs>
  Query<Cs...> query();

  // ---- resources ----
  template <class T>
  void insert_resource(T value) {
    auto& slot = resources_[typeid(T)];
    bool fresh = !slot.value;
    slot.value = std::make_shared<T>(std::move(value));
    Tick t = write_tick();
    if (fresh) slot.added = t;
    slot.changed = t;
  }
  // Inserts only when absent; returns the resource either way.
  template <class T>
  T& init_resource(T value = T{}) {
    if (!has_resource<T>()) insert_resource<T>(std::move(value));
    return *static_cast<T*>(resources_[typeid(T)].value.get());
  }
  template <class T>
  void remove_resource() {
    resources_.erase(typeid(T));
    if (auto n = detail::type_slot<T>(); n < resource_cache_.size()) resource_cache_[n] = nullptr;
  }
  template <class T>
  [[nodiscard]] bool has_resource() const {
    auto* s = find_resource<T>();
    return s && s->value;
  }
  // Read access: does not mark the resource changed.
  template <class T>
  [[nodiscard]] const T& res() const {
    return *static_cast<const T*>(slot<T>().value.get());
  }
  // Write access: marks the resource changed at the current tick.
  template <class T>
  T& res_mut() {
    auto& s = slot<T>();
    s.changed = write_tick();
    return *static_cast<T*>(s.value.get());
  }
  template <class T>
  [[nodiscard]] const T* try_res() const {
    auto* s = find_resource<T>();
    return s ? static_cast<const T*>(s->value.get()) : nullptr;
  }
  template <class T>
  T* try_res_mut() {
    auto* s = find_resource<T>();
    if (!s) return nullptr;
    s->changed = write_tick();
    return static_cast<T*>(s->value.get());
  }
  // Change detection relative to the running system (or condition): true when the
  // resource was inserted, or written through res_mut, since that system last ran.
  template <class T>
  [[nodiscard]] bool is_added() const {
    auto* s = find_resource<T>();
    return s && s->added > since();
  }
  template <class T>
  [[nodiscard]] bool is_changed() const {
    auto* s = find_resource<T>();
    return s && s->changed > since();
  }

  // ---- messages ----
  template <class M>
  void add_message() {
    auto& q = messages_[typeid(M)];
    if (!q) {
      q = std::make_unique<Messages<M>>();
      message_order_.push_back(q.get());
    }
  }
  template <class M>
  void write(M m) {
    queue<M>().write(std::move(m));
  }
  // A reader with the running system's own cursor; outside a system, the world's own cursor.
  template <class M>
  Reader<M> reader() {
    auto& q = queue<M>();
    auto [it, fresh] = state().cursors.try_emplace(typeid(M), 0);
    // A reader created late starts at the oldest message still kept.
    if (fresh) it->second = q.oldest_id();
    return Reader<M>(&q, &it->second);
  }
  template <class M>
  [[nodiscard]] Messages<M>* messages() {
    return find_messages<M>();
  }
  // Drops the messages of the frame before last; called once per frame by the app.
  void rotate_messages() {
    for (auto* q : message_order_) q->rotate();
  }

  // ---- commands and observers ----
  Commands commands();
  // Applies the queued commands in the order they were queued (commands queued while
  // applying run in the same pass).
  void apply_commands();
  [[nodiscard]] bool commands_pending() const { return !queued_.empty(); }

  template <class E>
  void observe(std::function<void(World&, const E&)> f) {
    observers_[typeid(E)].push_back([f = std::move(f)](World& w, const void* e) { f(w, *static_cast<const E*>(e)); });
  }
  // Runs every observer of E at once, in the order they were added.
  template <class E>
  void trigger(const E& event) {
    auto it = observers_.find(typeid(E));
    if (it == observers_.end()) return;
    auto list = it->second;  // observers may add observers
    for (auto& f : list) f(*this, &event);
  }
  // Hooks run when a component of type T is added to or removed from an entity.
  template <class T>
  void on_add(std::function<void(World&, Entity)> f) {
    on_add_[typeid(T)].push_back(std::move(f));
  }
  template <class T>
  void on_remove(std::function<void(World&, Entity)> f) {
    on_remove_[typeid(T)].push_back(std::move(f));
  }

  // ---- ticks and system context ----
  [[nodiscard]] Tick tick() const { return tick_; }
  // Makes `s` the running system: ticks the world and points change detection and message
  // cursors at it. Returns the previous context for restore.
  SystemState* enter(SystemState* s) {
    ++tick_;
    auto* prev = current_;
    current_ = s;
    return prev;
  }
  void leave(SystemState* s, SystemState* prev) {
    s->last_run = tick_;
    current_ = prev;
  }
  SystemState& state() { return current_ ? *current_ : own_; }

  template <class T>
  detail::TypedStorage<T>& storage() {
    auto& s = storages_[typeid(T)];
    if (!s) s = std::make_unique<detail::TypedStorage<T>>();
    return *static_cast<detail::TypedStorage<T>*>(s.get());
  }
  template <class T>
  detail::TypedStorage<T>* find_storage() {
    auto it = storages_.find(typeid(T));
    return it == storages_.end() ? nullptr : static_cast<detail::TypedStorage<T>*>(it->second.get());
  }

 private:
  friend class Commands;
  using Hooks = std::unordered_map<std::type_index, std::vector<std::function<void(World&, Entity)>>>;

  // Writes from outside any system get a tick of their own, so every system sees them.
  Tick write_tick() {
    if (!current_) ++tick_;
    return tick_;
  }
  [[nodiscard]] Tick since() const { return current_ ? current_->last_run : own_.last_run; }
  template <class T>
  detail::ResourceSlot& slot() {
    auto* s = find_resource<T>();
    if (!s || !s->value) throw std::logic_error(fmt::format("resource {} is missing", typeid(T).name()));
    return *s;
  }
  template <class T>
  const detail::ResourceSlot& slot() const {
    auto* s = find_resource<T>();
    if (!s || !s->value) throw std::logic_error(fmt::format("resource {} is missing", typeid(T).name()));
    return *s;
  }
  template <class M>
  Messages<M>& queue() {
    auto* q = find_messages<M>();
    if (!q) throw std::logic_error(fmt::format("message {} is not registered", typeid(M).name()));
    return *q;
  }
  // Map entries never move and are erased only by remove_resource, which clears the cached
  // pointer; message queues are never removed.
  template <class T>
  detail::ResourceSlot* find_resource() const {
    const std::size_t n = detail::type_slot<T>();
    if (n < resource_cache_.size() && resource_cache_[n]) return resource_cache_[n];
    auto it = resources_.find(typeid(T));
    if (it == resources_.end()) return nullptr;
    if (n >= resource_cache_.size()) resource_cache_.resize(n + 1, nullptr);
    resource_cache_[n] = const_cast<detail::ResourceSlot*>(&it->second);
    return resource_cache_[n];
  }
  template <class M>
  Messages<M>* find_messages() {
    const std::size_t n = detail::type_slot<M>();
    if (n < message_cache_.size() && message_cache_[n]) return static_cast<Messages<M>*>(message_cache_[n]);
    auto it = messages_.find(typeid(M));
    if (it == messages_.end()) return nullptr;
    if (n >= message_cache_.size()) message_cache_.resize(n + 1, nullptr);
    message_cache_[n] = it->second.get();
    return static_cast<Messages<M>*>(message_cache_[n]);
  }
  void require_alive(Entity e) const {
    if (!alive(e)) throw std::logic_error(fmt::format("entity {}v{} is not alive", e.index, e.generation));
  }
  void fire_hook(Hooks& hooks, std::type_index t, Entity e) {
    auto it = hooks.find(t);
    if (it == hooks.end()) return;
    auto list = it->second;
    for (auto& f : list) f(*this, e);
  }

  std::vector<std::uint32_t> generations_;
  std::vector<bool> live_;
  std::vector<std::uint32_t> free_;
  std::size_t live_count_ = 0;
  std::unordered_map<std::type_index, std::unique_ptr<detail::Storage>> storages_;
  std::unordered_map<std::type_index, detail::ResourceSlot> resources_;
  mutable std::vector<detail::ResourceSlot*> resource_cache_;
  std::vector<detail::MessageQueueBase*> message_cache_;
  std::unordered_map<std::type_index, std::unique_ptr<detail::MessageQueueBase>> messages_;
  std::vector<detail::MessageQueueBase*> message_order_;
  std::vector<std::function<void(World&)>> queued_;
  std::unordered_map<std::type_index, std::vector<std::function<void(World&, const void*)>>> observers_;
  Hooks on_add_, on_remove_;
  Tick tick_ = 1;
  SystemState* current_ = nullptr;
  SystemState own_{"world"};
};

// Structural changes queued by a system and applied by the schedule right after it.
// Spawned entities get their id at once, so later commands can refer to them.
class Commands {
 public:
  explicit Commands(World& w) : world_(&w) {}

  template <class... Cs>
  Entity spawn(Cs... cs) {
    Entity e = world_->spawn();
    world_->queued_.push_back([e, tup = std::make_tuple(std::move(cs)...)](World& w) mutable {
      if (!w.alive(e)) return;
      std::apply([&](auto&... c) { (w.insert(e, std::move(c)), ...); }, tup);
    });
    return e;
  }
  template <class T>
  Commands& insert(Entity e, T value) {
    world_->queued_.push_back([e, v = std::move(value)](World& w) mutable {
      if (w.alive(e)) w.insert(e, std::move(v));
    });
    return *this;
  }
  template <class T>
  Commands& remove(Entity e) {
    world_->queued_.push_back([e](World& w) { w.remove<T>(e); });
    return *this;
  }
  Commands& despawn(Entity e) {
    world_->queued_.push_back([e](World& w) {
      if (w.alive(e)) w.despawn(e);
    });
    return *this;
  }
  // Despawns the entity and all its descendants (hierarchy.hpp).
  Commands& despawn_recursive(Entity e);
  // Spawns an entity as a child of `parent` (hierarchy.hpp).
  template <class... Cs>
  Entity spawn_child(Entity parent, Cs... cs);
  template <class T>
  Commands& insert_resource(T value) {
    world_->queued_.push_back([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
    return *this;
  }
  template <class T>
  Commands& remove_resource() {
    world_->queued_.push_back([](World& w) { w.remove_resource<T>(); });
    return *this;
  }
  template <class E>
  Commands& trigger(E event) {
    world_->queued_.push_back([ev = std::move(event)](World& w) { w.trigger(ev); });
    return *this;
  }
  Commands& run(std::function<void(World&)> f) {
    world_->queued_.push_back(std::move(f));
    return *this;
  }

 private:
  World* world_;
};

inline Commands World::commands() { return Commands(*this); }

// Iterates the entities that bear every component in Cs, yielding (entity, Cs&...).
// Filters: with<T>() and without<T>(). Structural changes during iteration go through commands.
template <class... Cs>
class Query {
  static_assert(sizeof...(Cs) > 0);
  using First = std::tuple_element_t<0, std::tuple<Cs...>>;

 public:
  explicit Query(World& w) : world_(&w), stores_(w.find_storage<Cs>()...) {}
  // Filters return a new query by value, so a range-for over a temporary stays valid.
  template <class T>
  Query with() const {
    Query q = *this;
    q.with_.push_back(world_->find_storage<T>());
    return q;
  }
  template <class T>
  Query without() const {
    Query q = *this;
    if (auto* s = world_->find_storage<T>()) q.without_.push_back(s);
    return q;
  }

  class iterator {
   public:
    iterator(Query* q, std::size_t i) : q_(q), i_(i) { skip(); }
    auto operator*() const {
      Entity e = q_->entities()[i_];
      return std::apply([e](auto*... s) { return std::tuple<Entity, Cs&...>(e, s->ref(e)...); }, q_->stores_);
    }
    iterator& operator++() {
      ++i_;
      skip();
      return *this;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    void skip() {
      auto n = q_->entities().size();
      while (i_ < n && !q_->matches(q_->entities()[i_])) ++i_;
    }
    Query* q_;
    std::size_t i_;
  };

  iterator begin() {
    snapshot();
    return iterator(this, 0);
  }
  iterator end() {
    snapshot();
    return iterator(this, entities_.size());
  }
  [[nodiscard]] std::vector<Entity> entities_list() {
    std::vector<Entity> out;
    for (auto&& row : *this) out.push_back(std::get<0>(row));
    return out;
  }
  // The single match, or nothing when there are none or several.
  std::optional<std::tuple<Entity, Cs&...>> single() {
    std::optional<std::tuple<Entity, Cs&...>> out;
    int n = 0;
    for (auto&& row : *this) {
      if (n++ == 0) out.emplace(row);
    }
    if (n != 1) return std::nullopt;
    return out;
  }

 private:
  const std::vector<Entity>& entities() const { return entities_; }
  void snapshot() {
    if (taken_) return;
    taken_ = true;
    if (auto* s = world_->find_storage<First>()) entities_ = s->owners;
  }
  bool matches(Entity e) const {
    bool all = std::apply([e](auto*... s) { return ((s && s->has(e)) && ...); }, stores_);
    if (!all) return false;
    for (auto* s : with_)
      if (!s || !s->has(e)) return false;
    for (auto* s : without_)
      if (s->has(e)) return false;
    return true;
  }

  World* world_;
  // Storages never move once made, so the pointers stay good while the world lives.
  std::tuple<detail::TypedStorage<Cs>*...> stores_;
  std::vector<detail::Storage*> with_, without_;
  std::vector<Entity> entities_;
  bool taken_ = false;
};

template <class... Cs>
Query<Cs...> World::query() {
  return Query<Cs...>(*this);
}

}  // namespace engine
