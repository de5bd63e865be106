// Cloth strands on a small hand-built skeleton: finding them, and swinging them frame by frame.

#include "kestrune_game/fighter/cloth.hpp"

#include <cmath>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/scene.hpp"
#include "engine/time.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"

namespace {

namespace cloth = kestrune::cloth;
namespace model = kestrune::model;
namespace math = engine::math;

bool finite(math::float3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST(Cloth, SubStepsAreHalfFramesAtMostTwelveAndNeverLongerThanAFrame) {
  struct Case {
    float seconds;
    int n;
    float each;
  };
  const Case cases[] = {
      {1.0f / 60.0f, 2, 1.0f / 120.0f}, {0.04f, 5, 0.008f}, {0.11f, 12, 0.11f / 12.0f}, {0.5f, 12, 1.0f / 60.0f}};
  for (const auto& c : cases) {
    const auto [n, each] = cloth::substeps(c.seconds);
    EXPECT_EQ(n, c.n) << c.seconds;
    EXPECT_NEAR(each, c.each, 1e-7f) << c.seconds;
  }
}

// A bound model: a root, an anchor joint and named nodes under it, one skin over the named
// joints with identity inverse binds placed at each joint's bind position.
struct Model {
  engine::World w;
  engine::Entity root;
  model::ByName<engine::Entity> nodes;

  explicit Model(const std::string& anchor_name = "Hips", math::float3 anchor_at = {0.0f, 1.0f, 0.0f}) {
    root = w.spawn_with(model::Body{}, model::Animator{}, engine::Transform{});
    add(anchor_name, root, anchor_at);
    w.init_resource<engine::VirtualTime>();
  }
  engine::Entity add(const std::string& name, engine::Entity parent, math::float3 at) {
    const auto e = w.spawn_with(engine::Name{name}, engine::Transform::at(at));
    engine::set_parent(w, e, parent);
    nodes[name] = e;
    return e;
  }
  void strand(std::size_t s, const std::string& anchor, int joints = 4) {
    for (int j = 0; j < joints; ++j)
      add(fmt::format("Cloth{}_{}", s, j), nodes.at(anchor),
          {0.05f * static_cast<float>(s), -0.2f * static_cast<float>(j), 0.1f});
  }
  void skin() {
    engine::Skin skin;
    auto binds = std::make_shared<std::vector<math::mat4f>>();
    for (const auto& [name, e] : nodes) {
      skin.joints.push_back(e);
      binds->push_back(inverse(model::world(w, e)));
    }
    skin.inverse_bind = binds;
    const auto mesh = w.spawn_with(std::move(skin));
    engine::set_parent(w, mesh, root);
  }
  bool bound() { return w.has<cloth::Cloth>(root); }
  const std::vector<cloth::Strand>& strands() { return w.component<cloth::Cloth>(root).strands; }
  void frame(double delta) {
    auto& clock = w.res_mut<engine::VirtualTime>();
    clock.delta = delta;
    clock.elapsed += delta;
    cloth::swing(w);
  }
  math::float3 point(std::size_t j) { return model::world(w, nodes.at(fmt::format("Cloth0_{}", j)))[3].xyz; }
};

TEST(ClothBind, CollectsStrandsUpToTheFirstGapWithTheirAnchorsKind) {
  struct Case {
    const char* anchor;
    std::vector<std::size_t> strands;
    int last_joints;
    std::size_t found;
    float stiffness;
    std::size_t colliders;
  };
  const Case cases[] = {
      {"Head", {0, 2}, 4, 1, 60.0f, 2},  // Cloth1 is missing: Cloth2 is never looked for
      {"head", {0, 1}, 4, 2, 22.0f, 4},  // any other anchor name hangs a skirt off the legs
      {"Hips", {0, 1}, 3, 1, 22.0f, 4},  // a strand without its fourth joint ends the list
      {"Hips", {}, 4, 0, 0.0f, 0},
  };
  for (const auto& c : cases) {
    Model m(c.anchor);
    for (auto [name, at] : {std::pair{"neck", math::float3{0, 1.5f, 0}},
                            {"Spine", {0, 1.2f, 0}},
                            {"Spine01", {0, 1.35f, 0}},
                            {"LeftUpLeg", {0.1f, 0.9f, 0}},
                            {"LeftLeg", {0.1f, 0.5f, 0}},
                            {"LeftFoot", {0.1f, 0.1f, 0}},
                            {"RightUpLeg", {-0.1f, 0.9f, 0}},
                            {"RightLeg", {-0.1f, 0.5f, 0}},
                            {"RightFoot", {-0.1f, 0.1f, 0}}})
      m.add(name, m.root, at);
    for (std::size_t i = 0; i < c.strands.size(); ++i)
      m.strand(c.strands[i], c.anchor, i + 1 == c.strands.size() ? c.last_joints : 4);
    cloth::bind(m.w);
    EXPECT_FALSE(m.bound()) << "no skin yet";
    m.skin();
    cloth::bind(m.w);
    ASSERT_TRUE(m.bound());
    const auto& strands = m.strands();
    ASSERT_EQ(strands.size(), c.found) << c.anchor;
    for (const auto& strand : strands) {
      EXPECT_EQ(strand.tuning[0], c.stiffness);
      EXPECT_EQ(strand.colliders.size(), c.colliders);
      EXPECT_EQ(strand.anchor, m.nodes.at(c.anchor));
      EXPECT_FALSE(strand.previous_colliders.has_value());
    }
  }
}

TEST(ClothBind, MeasuresEachJointsRadiusFromTheBodyBones) {
  Model m("Hips", {0.0f, 1.0f, 0.0f});
  m.add("LeftUpLeg", m.root, {0.1f, 0.9f, 0.0f});
  m.add("LeftLeg", m.root, {0.1f, 0.5f, 0.0f});
  m.strand(0, "Hips");
  m.skin();
  cloth::bind(m.w);
  const auto& strand = m.strands().at(0);
  ASSERT_EQ(strand.colliders.size(), 1U);
  // Joint 2 hangs at (0, 0.6, 0.1) in the world: 0.1 across and 0.1 in front of the thigh.
  EXPECT_NEAR(strand.colliders[0].radii[2], std::sqrt(0.02f), 1e-5f);
}

// One strand of four joints 0.2 m apart hanging from the hips, with no colliders.
struct Swinging : Model {
  explicit Swinging(float height) : Model("Hips", {0.0f, height, 0.0f}) {
    strand(0, "Hips");
    skin();
    cloth::bind(w);
  }
  cloth::Strand& strand0() { return w.component<cloth::Cloth>(root).strands.at(0); }
  void move(math::float3 to) { w.component<engine::Transform>(root).translation = to; }
};

TEST(ClothSwing, TipsStayAboveTheFloorAsTheBodyMoves) {
  Swinging low(0.3f);  // a 0.6 m strand from 0.3 m: its animated tip is under the floor
  for (int i = 0; i < 240; ++i) {
    low.move({std::sin(static_cast<float>(i) * 0.05f) * 0.5f, 0.0f, 0.0f});
    low.frame(1.0 / 60.0);
    // The first frame snaps to the animated pose; from the next on the floor holds.
    if (i == 0) continue;
    for (const auto& p : low.strand0().points) {
      ASSERT_TRUE(finite(p)) << i;
      EXPECT_GE(p.y, 0.015f - 1e-5f) << i;
    }
  }
}

TEST(ClothSwing, SnapsToThePoseAfterAJumpAndWaitsOutAStillPause) {
  for (float jump : {0.59f, 0.6f}) {
    Swinging s(1.2f);
    for (int i = 0; i < 30; ++i) s.frame(1.0 / 60.0);
    s.move({jump, 0.0f, 0.0f});
    s.frame(1.0 / 60.0);
    const auto& strand = s.strand0();
    float speed = 0.0f;
    for (const auto& v : strand.velocities) speed += length(v);
    if (jump >= 0.6f) {
      EXPECT_EQ(speed, 0.0f);
      for (std::size_t j = 0; j < 4; ++j)
        EXPECT_NEAR(
            distance(strand.points[j], (model::world(s.w, strand.anchor) * math::float4{strand.rest[j], 1.0f}).xyz),
            0.0f, 1e-5f);
    } else {
      EXPECT_GT(speed, 0.0f);
    }
  }
  // A paused clock with a still body leaves the points; a body moved while paused steps once.
  Swinging paused(1.2f);
  for (int i = 0; i < 10; ++i) paused.frame(1.0 / 60.0);
  const auto still = paused.strand0().points;
  paused.frame(0.0);
  EXPECT_EQ(paused.strand0().points, still);
  paused.move({0.1f, 0.0f, 0.0f});
  paused.frame(0.0);
  EXPECT_NE(paused.strand0().points[3], still[3]);
}

TEST(ClothSwing, AnAnchorScaledToNothingIsWaitedOut) {
  Swinging s(1.2f);
  s.frame(1.0 / 60.0);
  s.w.component<engine::Transform>(s.nodes.at("Hips")).scale = math::float3{0.0f};
  for (int i = 0; i < 5; ++i) s.frame(1.0 / 60.0);
  for (std::size_t j = 0; j < 4; ++j) {
    const auto& local = s.w.component<engine::Transform>(s.nodes.at(fmt::format("Cloth0_{}", j)));
    EXPECT_TRUE(finite(local.translation));
    EXPECT_TRUE(std::isfinite(local.rotation.w));
  }
  for (const auto& p : s.strand0().points) EXPECT_TRUE(finite(p));
}

}  // namespace
