/*
 * Exercises the entity world through its calls: component queries, resources, messages, parent
 * links, transform propagation and observers. Tests that need a world build their own, so no state
 * passes between them. Work queued through `commands()` takes effect at `apply_commands()`, and
 * several tests check what is visible on both sides of that call. The small structs below stand in
 * for game types and carry just enough data to tell one value from another.
 */
#include "engine/world.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/hierarchy.hpp"

namespace {

using engine::Entity;
using engine::World;

// Used as a component, a resource and a message type in turn, so one type has to keep these roles
// apart.
struct Pos {
  int x = 0;
};
struct Vel {
  int dx = 0;
};
struct Frozen {};
// Its string has a non-trivial move and destructor, so a slip when storage shifts would show up as
// wrong text.
struct Name {
  std::string text;
};

TEST(Entities, ComponentsAndQueries) {
  World w;
  auto a = w.spawn_with(Pos{1}, Vel{10});
  auto b = w.spawn_with(Pos{2});
  auto c = w.spawn_with(Pos{3}, Vel{30}, Frozen{});
  // Writing through `p` must reach the stored component. Entity `a` becomes 1 + 10 = 11, `b` has
  // no Vel to match, and `c` matches both types but is filtered out by its tag.
  for (auto [e, p, v] : w.query<Pos, Vel>().without<Frozen>()) p.x += v.dx;
  EXPECT_EQ(w.component<Pos>(a).x, 11);
  EXPECT_EQ(w.component<Pos>(b).x, 2);
  EXPECT_EQ(w.component<Pos>(c).x, 3);
  EXPECT_EQ(w.query<Pos>().with<Frozen>().entities_list(), std::vector<Entity>{c});
  // `single()` yields a value when exactly one entity matches: three hold Pos, so it is empty
  // here, while the Frozen filter below leaves just `c`.
  EXPECT_FALSE(w.query<Pos>().single().has_value());
  EXPECT_TRUE(w.query<Pos>().with<Frozen>().single().has_value());

  w.despawn(a);
  EXPECT_FALSE(w.alive(a));
  EXPECT_EQ(w.get<Pos>(a), nullptr);
  // The slot is reused under a new generation; the stale id stays dead.
  auto d = w.spawn_with(Pos{4});
  EXPECT_EQ(d.index, a.index);
  EXPECT_FALSE(w.alive(a));
  EXPECT_EQ(w.get<Pos>(a), nullptr);
  EXPECT_EQ(w.component<Pos>(d).x, 4);
  // `b`, `c` and `d` are alive; the despawned `a` no longer counts.
  EXPECT_EQ(w.entity_count(), 3u);
  // Inserting through the stale id has to throw, because its index now belongs to `d`, whose Pos
  // would otherwise be overwritten.
  EXPECT_THROW(w.insert(a, Pos{}), std::logic_error);
}

TEST(Entities, RemovingInTheMiddleKeepsOthersIntact) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 5; ++i) es.push_back(w.spawn_with(Name{std::to_string(i)}));
  // `remove` takes the component and leaves the entity, `despawn` takes both; either way the entry
  // must vanish from the query without disturbing its neighbours.
  w.remove<Name>(es[1]);
  w.despawn(es[3]);
  std::vector<std::string> left;
  for (auto [e, n] : w.query<Name>()) left.push_back(n.text);
  // Removal may reorder storage, so the test sorts instead of relying on the order of iteration.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"0", "2", "4"}));
  // The last entity is the one a swap-with-last removal would relocate, so looking it up by id
  // catches a stale index.
  EXPECT_EQ(w.component<Name>(es[4]).text, "4");
}

TEST(Resources, MissingResourceIsReported) {
  World w;
  // `res` throws on a missing resource where `try_res` returns null; the cast merely discards the
  // result.
  EXPECT_THROW((void)w.res<Pos>(), std::logic_error);
  EXPECT_EQ(w.try_res<Pos>(), nullptr);
  w.init_resource(Pos{5});
  w.init_resource(Pos{6});  // kept
  EXPECT_EQ(w.res<Pos>().x, 5);
}

// Look-ups are cached per type: a removed resource must read as gone, and one inserted
// again (in this world or another) as the new value.
TEST(Resources, RemovedAndInsertedAgainAcrossWorlds) {
  World a, b;
  a.insert_resource(Pos{1});
  EXPECT_EQ(a.res<Pos>().x, 1);
  // Asked right after `a` was read, so a cache keyed by type alone would wrongly hand back the
  // value from `a`.
  EXPECT_EQ(b.try_res<Pos>(), nullptr);
  b.insert_resource(Pos{2});
  EXPECT_EQ(b.res<Pos>().x, 2);
  a.remove_resource<Pos>();
  EXPECT_FALSE(a.has_resource<Pos>());
  EXPECT_EQ(a.try_res_mut<Pos>(), nullptr);
  EXPECT_EQ(b.res<Pos>().x, 2);
  a.insert_resource(Pos{3});
  EXPECT_EQ(a.res<Pos>().x, 3);
  a.insert_resource(Pos{4});  // replaced in place
  EXPECT_EQ(a.res<Pos>().x, 4);
  EXPECT_TRUE(a.is_changed<Pos>());
  // The Pos resource present in `a` does not count as a message queue; that exists once
  // `add_message` has been called.
  EXPECT_EQ(a.messages<Pos>(), nullptr);
  a.add_message<Pos>();
  a.write(Pos{7});
  EXPECT_EQ(a.messages<Pos>()->size(), 1u);
  // Message types are registered per world, and `b` never registered this one.
  EXPECT_THROW(b.write(Pos{8}), std::logic_error);
}

TEST(Hierarchy, RecursiveDespawnTakesTheWholeTree) {
  World w;
  auto root = w.spawn();
  auto child = w.spawn();
  auto grandchild = w.spawn();
  auto sibling = w.spawn();
  auto other = w.spawn();
  // Arguments run child first, then parent. The tree is root with `child` and `sibling`, and
  // `grandchild` below `child`; `other` hangs under a separate parent to show that unrelated trees
  // survive.
  engine::set_parent(w, child, root);
  engine::set_parent(w, grandchild, child);
  engine::set_parent(w, sibling, root);
  engine::set_parent(w, other, w.spawn());
  // Counts `child`, `grandchild` and `sibling`, but not the root itself.
  EXPECT_EQ(engine::descendants(w, root).size(), 3u);

  // Despawning a subtree unlinks it from the parent that stays.
  engine::despawn_recursive(w, child);
  EXPECT_FALSE(w.alive(child));
  EXPECT_FALSE(w.alive(grandchild));
  EXPECT_EQ(w.component<engine::Children>(root).list, std::vector<Entity>{sibling});

  w.commands().despawn_recursive(root);
  EXPECT_TRUE(w.alive(sibling));  // deferred until applied
  w.apply_commands();
  EXPECT_FALSE(w.alive(root));
  EXPECT_FALSE(w.alive(sibling));
  EXPECT_TRUE(w.alive(other));
}

TEST(Hierarchy, PlainDespawnKeepsLinksConsistent) {
  World w;
  auto root = w.spawn();
  auto mid = w.spawn();
  auto leaf = w.spawn();
  engine::set_parent(w, mid, root);
  engine::set_parent(w, leaf, mid);
  // Only `mid` goes. Its parent must drop it from the list and its child must lose the Parent
  // component, or both would keep a dead id.
  w.despawn(mid);
  EXPECT_TRUE(w.component<engine::Children>(root).list.empty());
  EXPECT_TRUE(w.alive(leaf));
  EXPECT_FALSE(w.has<engine::Parent>(leaf));  // a root now
}

TEST(Hierarchy, ReparentingMovesTheChild) {
  World w;
  auto a = w.spawn();
  auto b = w.spawn();
  auto c = w.spawn();
  engine::set_parent(w, c, a);
  // Setting a new parent also has to unlink the old one, otherwise `c` would sit in two Children
  // lists.
  engine::set_parent(w, c, b);
  EXPECT_TRUE(w.component<engine::Children>(a).list.empty());
  EXPECT_EQ(w.component<engine::Children>(b).list, std::vector<Entity>{c});
  EXPECT_EQ(w.component<engine::Parent>(c).entity, b);
}

TEST(Hierarchy, TransformsPropagateDownTheTree) {
  World w;
  using engine::Transform;
  namespace m = engine::math;
  auto root = w.spawn_with(Transform::at({1, 0, 0}));
  // The queued spawn hands back its id at once, so `turned` can already serve as a parent for the
  // next command.
  auto turned = w.commands().spawn_child(
      root, Transform{{0, 2, 0}, m::quatf::fromAxisAngle(m::float3{0, 1, 0}, float(M_PI / 2)), {2, 2, 2}});
  auto leaf = w.commands().spawn_child(turned, Transform::at({1, 0, 0}));
  w.apply_commands();
  // Has to follow `apply_commands()`, since the queued children are not in the tree before that.
  engine::propagate_transforms(w);
  auto at = [&](Entity e) { return w.component<engine::GlobalTransform>(e).translation(); };
  EXPECT_NEAR(at(root).x, 1, 1e-5);
  EXPECT_NEAR(at(turned).y, 2, 1e-5);
  // One metre along local X, scaled by 2 and turned a quarter about Y, is two metres along -Z.
  auto p = at(leaf);
  // The root adds 1 along X and `turned` adds 2 along Y to that offset, which gives (1, 2, -2).
  EXPECT_NEAR(p.x, 1, 1e-5);
  EXPECT_NEAR(p.y, 2, 1e-5);
  EXPECT_NEAR(p.z, -2, 1e-5);
}

TEST(Hierarchy, EulerAnglesTurnYawThenPitchThenRoll) {
  namespace m = engine::math;
  const float q = float(M_PI / 2);
  struct Case {
    float yaw, pitch, roll;
    m::float3 in, out;
  };
  // The first three rows fix the direction of each single turn. The last one fixes the order: Y
  // pitches to Z and then yaws to X, whereas yawing first would leave Y alone and end at Z.
  const Case cases[] = {
      {q, 0, 0, {0, 0, 1}, {1, 0, 0}},
      {0, q, 0, {0, 0, 1}, {0, -1, 0}},
      {0, 0, q, {1, 0, 0}, {0, 1, 0}},
      // Roll first in the local frame, then pitch, then yaw: X rolls to Y, pitches to Z, yaws to X.
      {q, q, q, {1, 0, 0}, {1, 0, 0}},
      {q, q, 0, {0, 1, 0}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    auto r = engine::Transform::euler_yxz(c.yaw, c.pitch, c.roll) * c.in;
    EXPECT_NEAR(r.x, c.out.x, 1e-5);
    EXPECT_NEAR(r.y, c.out.y, 1e-5);
    EXPECT_NEAR(r.z, c.out.z, 1e-5);
  }
}

struct Boom {
  int power;
};

TEST(Observers, TriggeredAtOnceOrDeferred) {
  World w;
  std::vector<int> got;
  w.observe<Boom>([&](World&, const Boom& b) { got.push_back(b.power); });
  // The negated value tells the two observers apart, so the expected lists also pin that they run
  // in the order they were registered.
  w.observe<Boom>([&](World&, const Boom& b) { got.push_back(-b.power); });
  w.trigger(Boom{1});
  w.commands().trigger(Boom{2});
  EXPECT_EQ(got, (std::vector<int>{1, -1}));
  w.apply_commands();
  EXPECT_EQ(got, (std::vector<int>{1, -1, 2, -2}));
}

TEST(Observers, ComponentHooks) {
  World w;
  int added = 0, removed = 0;
  w.on_add<Frozen>([&](World&, Entity) { ++added; });
  w.on_remove<Frozen>([&](World& world, Entity e) {
    // The component is still readable while the hook runs.
    EXPECT_TRUE(world.has<Frozen>(e));
    ++removed;
  });
  // Spawning with the component counts as adding it, and the despawn below counts as removing it,
  // so each hook fires once.
  auto e = w.spawn_with(Frozen{});
  w.insert(e, Frozen{});  // replacing is not adding
  w.despawn(e);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(removed, 1);
}

}  // namespace
