/*
 * Checks the haze at two levels: ripple_block alone, fed hand-made sources through a fixed camera,
 * and haze_plugin in a small app, where the quality setting and the probe option put the component
 * on the camera or take it off. Most sources stand five metres from the camera, which keeps the
 * expected numbers simple. The system test carries its state from one update to the next, so the
 * order of its steps matters.
 */
#include "kestrune_game/arena/air_haze.hpp"

#include <gtest/gtest.h>

#include "engine/render.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/eye.hpp"
#include "kestrune_game/core/save.hpp"

namespace kestrune::air {
namespace {

// A camera at (0, 1, 5) looking along -z with a 90-degree view and depth 0 to 1 between its
// planes: one metre up at distance d is 1/d of the screen's half height.
HazeView view() {
  HazeView v;
  const float n = 0.1f, f = 100.0f;
  math::mat4f p(0.0f);
  // A 90-degree view gives 1 / tan(45 degrees) = 1. The x entry is not divided by the aspect of
  // 1.5, which therefore shows up only in the block's params.
  p[0][0] = 1.0f;
  p[1][1] = 1.0f;
  p[2][2] = -f / (f - n);
  p[2][3] = -1.0f;
  p[3][2] = -f * n / (f - n);
  v.clip_from_world = p * inverse(math::mat4f::translation(math::float3{0, 1, 5}));
  v.up = {0, 2, 0};  // any length
  v.aspect = 1.5f;
  v.time = 3.0f;
  return v;
}

TEST(HazeBlock, LampsShimmerByTheirShareOfTheBrightest) {
  struct Case {
    float intensity;
    bool haze;
    float strength;
  };
  // 19500 is exactly the threshold share of 0.15 and stays out; 26000 is a fifth of the peak;
  // 200000 is held at full strength.
  const Case cases[] = {{19500.0f, false, 0}, {26000.0f, true, 0.2f}, {130000.0f, true, 1.0f}, {200000.0f, true, 1.0f}};
  for (const auto& c : cases) {
    const HazeLamp lamp{{0, 1, 0}, c.intensity};
    const auto r = ripple_block(view(), std::span(&lamp, 1), {}, {}, std::nullopt, false);
    // Five metres away one metre is a tenth of the screen height.
    const float h = 0.1f;
    if (!c.haze) {
      EXPECT_EQ(r.hazes[0], math::float4{}) << c.intensity;
      continue;
    }
    EXPECT_NEAR(r.hazes[0].x, 0.5f, 1e-5f);
    EXPECT_NEAR(r.hazes[0].y, 0.5f, 1e-5f);
    EXPECT_NEAR(r.hazes[0].z, 0.7f * h, 1e-5f);
    EXPECT_NEAR(r.hazes[0].w, 0.011f * h * c.strength, 1e-6f) << c.intensity;
  }
}

TEST(HazeBlock, FiresCandlesAndTheSixSlots) {
  std::vector<HazeFire> fires;
  fires.push_back({{0, 1, 0}, true});  // a candle never shimmers
  // Seven fires for six slots, from x = -1.5 to 1.5 in steps of 0.5: the last finds no room. The
  // first one landing in slot 0 shows that the candle used none.
  for (int i = 0; i < 7; ++i) fires.push_back({{static_cast<float>(i) * 0.5f - 1.5f, 1, 0}, false});
  const auto r = ripple_block(view(), {}, fires, {}, std::nullopt, false);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(r.hazes[i].x, 0.5f + 0.5f * ((static_cast<float>(i) * 0.5f - 1.5f) / 5.0f), 1e-5f) << i;
    EXPECT_NEAR(r.hazes[i].z, 0.5f * 0.1f, 1e-5f);
    EXPECT_NEAR(r.hazes[i].w, 0.011f * 0.1f, 1e-6f);
  }
  EXPECT_EQ(r.params, (math::float4{1.5f, 3.0f, 0, 0}));
}

TEST(HazeBlock, PointsOffTheScreenOrBehindAreSkipped) {
  // At distance 5 with a 90-degree view, ndc x = x / 5: 7.5 is exactly 1.5.
  const HazeFire fires[] = {{{7.5f, 1, 0}, false}, {{0, 1, 6}, false}, {{7.4f, 1, 0}, false}};
  // The fire behind the camera gets a depth of about 1.1 and fails the range test. Skipped fires
  // use up no slot, so the third lands in slot 0, at u = 0.5 + 0.5 * 1.48 = 1.24, beyond the
  // picture's edge but inside the margin.
  const auto r = ripple_block(view(), {}, fires, {}, std::nullopt, false);
  EXPECT_NEAR(r.hazes[0].x, 0.5f + 0.5f * 7.4f / 5.0f, 1e-5f);
  EXPECT_EQ(r.hazes[1], math::float4{});
}

TEST(HazeBlock, RingsWidenAndFadeAndCalmStillsThem) {
  // One mark at its start, one at its end and one halfway, where 0.25 of the amplitude is left and
  // the radius is 0.75 of full.
  const HazeMark marks[] = {
      {{0, 1, 0}, 0.0f, 1.0f, 2.0f}, {{0, 1, 0}, 1.0f, 1.0f, 2.0f}, {{0, 1, 0}, 0.5f, 1.0f, 1.0f}};
  const HazeShock shock{{0, 1, 0}, 0.3f};
  const auto r = ripple_block(view(), {}, {}, marks, shock, false);
  EXPECT_NEAR(r.rings[0].x, 0.5f, 1e-5f);
  EXPECT_NEAR(r.rings[0].y, 0.5f, 1e-5f);
  EXPECT_EQ(r.rings[0].z, 0.0f);
  EXPECT_NEAR(r.rings[0].w, 0.045f * 2.0f * 0.1f, 1e-6f);
  EXPECT_NEAR(r.rings[1].z, 0.1f * 2.0f, 1e-6f);
  EXPECT_EQ(r.rings[1].w, 0.0f);
  EXPECT_NEAR(r.rings[2].z, 0.1f * 0.75f, 1e-6f);
  EXPECT_NEAR(r.rings[2].w, 0.045f * 0.1f * 0.25f, 1e-6f);
  EXPECT_NEAR(r.shock.x, 0.5f, 1e-5f);
  EXPECT_NEAR(r.shock.y, 0.5f, 1e-5f);
  // Unlike a ring's, the shock's amplitude is passed on as given, not scaled by distance.
  EXPECT_EQ(r.shock.z, 0.3f);

  const HazeFire fire{{0, 1, 0}, false};
  const auto calm = ripple_block(view(), {}, std::span(&fire, 1), marks, shock, true);
  EXPECT_EQ(calm.rings[0], math::float4{});
  EXPECT_EQ(calm.shock, math::float4{});
  EXPECT_GT(calm.hazes[0].w, 0.0f);
}

TEST(HazeSystem, OnAboveLowAndNeverDuringACapture) {
  engine::App app;
  auto& w = app.world();
  // No default plugins are added here, so the resources are put in by hand.
  w.insert_resource(engine::Assets<engine::Image>{});
  save::Save save;
  w.insert_resource(save);
  w.insert_resource(cli::Options{});
  app.add_plugin(&haze_plugin);
  const auto eye = w.spawn_with(stage::Eye{}, engine::Camera{}, engine::GlobalTransform{});
  auto set = [&](save::Quality q) { w.res_mut<save::Save>().settings.quality = q; };
  set(save::Quality::Low);
  app.update();
  EXPECT_FALSE(w.has<Ripple>(eye));
  set(save::Quality::Medium);
  app.update();
  ASSERT_TRUE(w.has<Ripple>(eye));
  // No picture size yet: square.
  EXPECT_EQ(w.component<Ripple>(eye).params.x, 1.0f);
  set(save::Quality::Low);
  app.update();
  EXPECT_FALSE(w.has<Ripple>(eye));
  set(save::Quality::Ultra);
  // Ultra alone would turn the haze on, so its absence here is the probe's doing.
  w.res_mut<cli::Options>().probe = "x.probe";
  app.update();
  EXPECT_FALSE(w.has<Ripple>(eye));
}

}  // namespace
}  // namespace kestrune::air
