/*
 * Runs the arena's weather, storm and fire effects straight on particle pools, without an app or
 * world, and checks what lands in the pool and in the small state struct passed beside it. That
 * state carries what must last between calls, such as the fraction of a particle not yet due in
 * Fall, or the time to the next strike in Storm. The frame length is an argument, so a whole
 * second can pass in one call.
 */
#include <set>

#include <gtest/gtest.h>

#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/effects/fx.hpp"

namespace {

using namespace kestrune;

arena::ArenaDef with_air(std::vector<std::pair<arena::Weather, float>> air) {
  arena::ArenaDef def;
  def.air = std::move(air);
  return def;
}

TEST(ArenaWeather, CapsEachFrameAndUsesFourEntries) {
  struct Case {
    const char* what;
    std::vector<std::pair<arena::Weather, float>> air;
    float dt;
    std::size_t pushed;
  };
  // Rain at 10000 a second for 0.1 s would be 1000 drops, but only 60 come. The second row shows
  // that this limit is per entry, since 4 x 60 = 240 arrive in one frame; a fifth entry that fell
  // would make 300.
  const Case cases[] = {
      {"a long frame adds at most 60", {{arena::Weather::Rain, 10000}}, 0.1f, 60},
      {"the fifth entry never falls",
       {{arena::Weather::Dust, 60},
        {arena::Weather::Dust, 60},
        {arena::Weather::Dust, 60},
        {arena::Weather::Dust, 60},
        {arena::Weather::Snow, 60}},
       1.0f,
       240},
      {"nothing at a stopped clock", {{arena::Weather::Snow, 500}}, 0.0f, 0},
  };
  for (const auto& c : cases) {
    fx::Particles pool;
    arena::Fall fall;
    arena::fall(pool, fall, with_air(c.air), 0, c.dt);
    EXPECT_EQ(pool.particles.size(), c.pushed) << c.what;
  }
  fx::Particles pool;
  arena::Fall half;
  // 30 a second is half a particle per frame, so the same Fall has to keep the remainder: 4 x 0.5
  // = 2.
  for (int frame = 0; frame < 4; ++frame) arena::fall(pool, half, with_air({{arena::Weather::Ash, 30}}), 0, 1.0f / 60);
  EXPECT_EQ(pool.particles.size(), 2u) << "30 a second at 60 frames: every second frame";
}

TEST(ArenaWeather, RainFallsFromAboveAroundTheCamera) {
  fx::Particles pool;
  arena::Fall fall;
  arena::fall(pool, fall, with_air({{arena::Weather::Rain, 60}}), 3.0f, 1.0f);
  ASSERT_EQ(pool.particles.size(), 60u);
  for (std::size_t i = 0; i < pool.particles.size(); ++i) {
    const auto& p = pool.particles[i];
    EXPECT_GE(p.position.y, 4.8f);
    EXPECT_LT(p.position.y, 9.5f);
    // The range is the 3 passed to fall, plus and minus 8, with the upper end left out.
    EXPECT_GE(p.position.x, -5.0f);
    EXPECT_LT(p.position.x, 11.0f);
    EXPECT_EQ(p.velocity, (fx::Vec3{-2.6f, -15, 0.6f}));
    EXPECT_FLOAT_EQ(p.stretch, 0.022f);
  }
}

TEST(ArenaStorm, FirstFrameStrikesAndCalmPutsItOut) {
  fx::Particles pool;
  arena::Storm storm;
  const float dt = 1.0f / 60;
  const auto first = arena::thunder(storm, pool, false, dt);
  ASSERT_TRUE(first);
  // The flash starts at 0.6 to 1.0 and has already faded by 2.2 x dt, about 0.037, when the
  // striking frame returns.
  EXPECT_GE(*first, 0.6f - 2.2f * dt);
  EXPECT_LT(*first, 1.0f - 2.2f * dt);
  EXPECT_GE(storm.timer, 3.5f);
  EXPECT_LT(storm.timer, 9.0f);
  float most = 0;
  for (float f = 0; f <= 1.0f; f += 0.001f) most = std::max(most, arena::lightning(f));
  EXPECT_LE(most, 3.6f);
  EXPECT_GT(most, 3.0f);
  // The first calm frame returns an optional that holds 0, which puts the flash out; the next calm
  // call returns an empty one. That is why the value is checked apart from the optional.
  const auto calmed = arena::thunder(storm, pool, true, dt);
  ASSERT_TRUE(calmed);
  EXPECT_EQ(*calmed, 0.0f);
  EXPECT_EQ(storm.timer, 1.0f);
  EXPECT_FALSE(arena::thunder(storm, pool, true, dt)) << "no strike while calm";
  EXPECT_EQ(storm.timer, 1.0f);
}

TEST(ArenaStorm, EachBoltStandsInTheSkyWithoutDrawingMore) {
  fx::Particles pool, twin;
  arena::Storm storm;
  std::set<float> places;
  for (int strike = 0; strike < 12; ++strike) {
    // An expired timer makes the next call strike, so twelve bolts need only twelve calls.
    storm.timer = 0;
    ASSERT_TRUE(arena::thunder(storm, pool, false, 1.0f / 60));
    EXPECT_GE(storm.bolt, -1.0f);
    EXPECT_LT(storm.bolt, 1.0f);
    places.insert(storm.bolt);
    // A strike takes its two numbers and no more from the shared generator.
    twin.random();
    twin.random();
    EXPECT_EQ(pool.rng, twin.rng);
  }
  EXPECT_GT(places.size(), 6u) << "the bolt moves from strike to strike";

  // Its streaks come down in front of the camera, and they too take nothing from the generator.
  const auto before = pool.rng;
  arena::strike(pool, 3.0f, storm.bolt, 0.8f);
  EXPECT_EQ(pool.rng, before);
  ASSERT_FALSE(pool.particles.empty());
  for (std::size_t i = 0; i < pool.particles.size(); ++i) {
    const auto& p = pool.particles[i];
    EXPECT_NEAR(p.position.x, 3.0f + arena::BOLT_REACH * storm.bolt, 6.0f);
    EXPECT_GE(p.position.y, arena::BOLT_FOOT - 8.0f);
    EXPECT_LE(p.position.y, arena::BOLT_TOP);
    EXPECT_GT(p.lifetime, 0.0f);
  }
}

TEST(ArenaFire, EmbersFollowTheClock) {
  arena::ArenaDef def;
  def.fire = {{1, 0.5f, 0.2f, 0.8f}, {1, 0.6f, 0.3f}, 40000.0f};
  struct Case {
    bool candle;
    int frames;
    float dt;
    std::size_t glows, embers;
  };
  // Embers come at 64 a second whatever the frame length, 0.5 s giving 32, while the glow is one
  // per call and a candle makes neither.
  for (const auto c :
       {Case{false, 60, 1.0f / 60, 60, 64}, Case{false, 1, 0.5f, 1, 32}, Case{true, 60, 1.0f / 60, 0, 0}}) {
    fx::Particles pool;
    arena::Fire fire{0.4f, 0, c.candle};
    engine::PointLight light;
    for (int i = 0; i < c.frames; ++i) arena::burn_fire(pool, fire, light, {0, 1, 0}, def, 0, c.dt);
    std::size_t glows = 0;
    for (std::size_t i = 0; i < pool.particles.size(); ++i) glows += pool.particles[i].lifetime == 0.0001f ? 1 : 0;
    EXPECT_EQ(glows, c.glows) << c.candle << " " << c.frames;
    EXPECT_NEAR(static_cast<double>(pool.particles.size() - glows), static_cast<double>(c.embers), 1.0)
        << c.candle << " " << c.frames;
    EXPECT_FLOAT_EQ(light.intensity, 40000.0f * arena::flicker(fire, 0) * (c.candle ? 0.45f : 1.0f));
  }
}

TEST(ArenaFire, BlackFireStillGlowsHot) {
  arena::ArenaDef def;
  def.fire = {{0, 0, 0, 0.5f}, {1, 1, 1}, 1.0f};
  fx::Particles pool;
  arena::Fire fire;
  engine::PointLight light;
  // At 64 embers a second this one call makes about 200, so that both colours looked for below can
  // turn up.
  arena::burn_fire(pool, fire, light, {0, 0, 0}, def, 0, 200.0f / 64);
  bool spark = false, bright = false;
  for (std::size_t i = 1; i < pool.particles.size(); ++i) {
    const auto& p = pool.particles[i];
    spark = spark || p.colour == fx::Vec4{0, 0, 0, 1};
    bright = bright || p.colour == fx::Vec4{0.8f, 0.7f, 0.4f, 0.5f};
  }
  EXPECT_TRUE(spark);
  EXPECT_TRUE(bright);
}

}  // namespace
