// Bodies between the last two steps and turned toward each other; their lights following.

#include <cmath>

#include <gtest/gtest.h>

#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace {

namespace model = kestrune::model;
namespace bridge = kestrune::bridge;
namespace math = engine::math;

const std::filesystem::path ASSETS = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets";

// Holds the resources that `place` and `outline` read. `place` returns early without a `Match` and
// a `Looks`, so an empty `Looks` is inserted although no model is loaded.
struct Stage {
  engine::World w;
  engine::Entity bodies[2];

  Stage() {
    auto match = bridge::Match::described(kestrune::cli::Options{}, ASSETS);
    EXPECT_TRUE(match) << match.error();
    w.insert_resource(std::move(*match));
    w.insert_resource(model::Looks{});
    w.insert_resource(engine::FixedTime{});
    engine::VirtualTime clock;
    // The smoothing factors expected below are worked out for this frame time of 1/60 s.
    clock.delta = 1.0 / 60.0;
    w.insert_resource(clock);
    w.res_mut<engine::FixedTime>().set_rate(60.0);
    for (std::size_t side = 0; side < 2; ++side)
      bodies[side] = w.spawn_with(model::Body{{}, side, 0.0f}, engine::Transform{}, engine::Visibility{});
  }
  bridge::Match& match() { return w.res_mut<bridge::Match>(); }
  // Positions are whole thousandths of a metre: 1100 is 1.1 m. `before` goes to the previous step
  // and `now` to the current one, the two ends that `place` blends between.
  void at(std::size_t side, std::int32_t before, std::int32_t now, std::int32_t facing) {
    match().previous.positions[side] = {before, 0};
    match().world.fighters[side].x = now;
    match().world.fighters[side].y = 0;
    match().world.fighters[side].facing = facing;
  }
  // Sets how far the game is into the next fixed step. At 60 steps a second a fraction of 0.5 is
  // about 8.3 million ns.
  void overstep(double fraction) {
    auto& fixed = w.res_mut<engine::FixedTime>();
    fixed.overstep_ns = std::llround(static_cast<double>(fixed.timestep_ns) * fraction);
  }
  const engine::Transform& place(std::size_t side) { return w.component<engine::Transform>(bodies[side]); }
};

TEST(Place, BlendsBetweenTheLastTwoStepsInMetres) {
  struct Case {
    double alpha;
    std::int32_t before, now;
    float x;
  };
  // Half way from 1000 to 1100 is 1050, so 1.05 m. The third case has equal ends and must give
  // that same place; the last checks that negative positions blend the same way.
  const Case cases[] = {
      {0.0, 1000, 1100, 1.0f}, {0.5, 1000, 1100, 1.05f}, {0.0, 1100, 1100, 1.1f}, {0.5, -2000, -1000, -1.5f}};
  for (const auto& c : cases) {
    Stage stage;
    stage.at(0, c.before, c.now, 1);
    stage.at(1, 0, 0, -1);
    stage.overstep(c.alpha);
    model::place(stage.w);
    EXPECT_NEAR(stage.place(0).translation.x, c.x, 1e-5) << c.alpha << " " << c.now;
    EXPECT_EQ(stage.place(0).translation.y, 0.0f);
    EXPECT_EQ(stage.place(0).translation.z, 0.0f);
  }
}

TEST(Place, TurnsTowardItsFacingByAThirdOfTheWayEachFrame) {
  Stage stage;
  stage.at(0, -1100, -1100, 1);
  stage.at(1, 1100, 1100, -1);
  model::place(stage.w);
  // From facing the camera, 1 - e^(-25/60) of 1.35 rad in one frame at 60 a second.
  auto yaw = [&](std::size_t side) {
    const auto q = stage.place(side).rotation;
    // A turn by angle a about Y has y = sin(a/2) and w = cos(a/2), so twice the arctangent gives a
    // back with its sign.
    return 2.0f * std::atan2(q.y, q.w);
  };
  EXPECT_NEAR(yaw(0), 1.35f * 0.3408f, 1e-3);
  EXPECT_NEAR(yaw(1), -1.35f * 0.3408f, 1e-3);
  // 120 more frames leave about e^(-50) of the gap, far below the tolerance.
  for (int i = 0; i < 120; ++i) model::place(stage.w);
  EXPECT_NEAR(yaw(0), 1.35f, 1e-4);
  // Paused, the turn stops.
  stage.match().world.fighters[0].facing = -1;
  // With a delta of 0 the blend share is 1 - e^0 = 0, so the rotation must stay although the
  // facing now asks for -1.35.
  stage.w.res_mut<engine::VirtualTime>().delta = 0.0;
  model::place(stage.w);
  EXPECT_NEAR(yaw(0), 1.35f, 1e-4);
}

TEST(Outline, LightsFollowTheirBodyAndDimWhenItIsHidden) {
  Stage stage;
  stage.at(0, 500, 500, -1);
  stage.at(1, 2000, 2000, 1);
  // Filled side by side, rim before key: 0 and 1 are side 0's rim and key, 2 and 3 are side 1's.
  std::vector<engine::Entity> lights;
  for (std::size_t side = 0; side < 2; ++side)
    for (auto offset : {model::RIM_OFFSET, model::KEY_OFFSET}) {
      engine::PointLight light;
      // Each light starts at the brightness it should settle at, so only hiding a body changes it
      // later.
      light.intensity = offset == model::RIM_OFFSET ? model::RIM_LUMENS : model::KEY_LUMENS;
      lights.push_back(stage.w.spawn_with(model::Outline{side, offset}, light,
                                          engine::Transform::at({offset[0], offset[1], offset[2]})));
    }
  for (int i = 0; i < 120; ++i) {
    // Bodies move first because the lights read their transforms, the same order as in the update
    // chain.
    model::place(stage.w);
    model::outline(stage.w);
  }
  // Side 0 faces -x: its key light swung over to that side of the body.
  const auto key = stage.w.component<engine::Transform>(lights[1]).translation;
  // The body stands at 0.5 m and the offset of 1.5 is mirrored by facing -1, which gives -1.0 m.
  EXPECT_NEAR(key.x, 0.5f - 1.5f, 1e-3);
  EXPECT_NEAR(key.y, 2.5f, 1e-5);
  EXPECT_NEAR(key.z, 1.9f, 1e-5);
  const auto rim = stage.w.component<engine::Transform>(lights[2]).translation;
  // The rim offset has no x part, so facing does not move it and it stays at the body's 2.0 m.
  EXPECT_NEAR(rim.x, 2.0f, 1e-3);
  EXPECT_NEAR(rim.z, -1.4f, 1e-5);
  EXPECT_NEAR(stage.w.component<engine::PointLight>(lights[1]).intensity, model::KEY_LUMENS, 1.0f);

  stage.w.component<engine::Visibility>(stage.bodies[0]).visible = false;
  model::outline(stage.w);
  // One frame of fading at 8 a second.
  EXPECT_NEAR(stage.w.component<engine::PointLight>(lights[0]).intensity, model::RIM_LUMENS * std::exp(-8.0f / 60.0f),
              1.0f);
  // Side 1's body is still visible, so its rim light keeps its full level.
  EXPECT_NEAR(stage.w.component<engine::PointLight>(lights[2]).intensity, model::RIM_LUMENS, 1.0f);
}

TEST(Outline, KeyLightSettlesAtTheArenasKeyFactor) {
  struct Case {
    std::optional<float> key;  // none: an arena without optics
    float settled;
  };
  for (const auto& c : {Case{0.5f, 0.5f}, Case{1.2f, 1.2f}, Case{std::nullopt, 1.0f}}) {
    Stage stage;
    stage.at(0, 0, 0, 1);
    stage.at(1, 2000, 2000, -1);
    kestrune::arena::ArenaDef def;
    if (c.key) {
      kestrune::optics::Optics optics;
      optics.key = *c.key;
      def.optics = optics;
    }
    stage.w.insert_resource(kestrune::arena::Venue{def, "test"});
    engine::PointLight light;
    light.intensity = model::KEY_LUMENS;
    const auto key = stage.w.spawn_with(model::Outline{0, model::KEY_OFFSET}, light, engine::Transform{});
    light.intensity = model::RIM_LUMENS;
    const auto rim = stage.w.spawn_with(model::Outline{0, model::RIM_OFFSET}, light, engine::Transform{});
    // Four seconds of frames leave about e^(-32) of the gap. The key light starts at 260000 and
    // goes to 130000, to 312000, or stays where it is.
    for (int i = 0; i < 240; ++i) model::outline(stage.w);
    EXPECT_NEAR(stage.w.component<engine::PointLight>(key).intensity, model::KEY_LUMENS * c.settled, 1.0f);
    EXPECT_NEAR(stage.w.component<engine::PointLight>(rim).intensity, model::RIM_LUMENS, 1.0f)
        << "the rim ignores the key factor";
  }
}

}  // namespace
