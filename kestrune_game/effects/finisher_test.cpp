/*
 * Checks the props of a finishing scene at three levels: pure functions such as step_flying and
 * openness against hand-worked numbers, single systems called on a bare World, and the whole
 * plugin run inside an App. Tests that need a running scene use the FinisherScene fixture, set the
 * victim's state frame and the clock through at(), and then call one system. Despawns and the
 * stock resource go through the command queue, so apply_commands has to come before their result
 * is looked for. The expected numbers restate the tuning of the effects, so a change of tuning has
 * to be made in both places.
 */
#include "kestrune_game/effects/finisher.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "engine/time.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/testing/testfighters.hpp"

namespace {

namespace finisher = kestrune::finisher;
namespace fx = kestrune::fx;
using Vec3 = engine::math::float3;
using State = sim::fighter::FighterState;

// ---- stock ----

void expect_flat_list(const engine::Mesh& m) {
  // A failed ASSERT leaves only this helper, not the calling test. The sizes are settled first
  // because the loops below index the normals by position.
  ASSERT_EQ(m.normals.size(), m.positions.size());
  ASSERT_EQ(m.indices.size(), m.positions.size());
  // Indices simply count up: no vertex is shared between triangles, which is what lets each
  // triangle keep a flat normal of its own.
  for (std::size_t i = 0; i < m.indices.size(); ++i) EXPECT_EQ(m.indices[i], i);
  for (std::size_t t = 0; t + 2 < m.positions.size(); t += 3) {
    // The corner order decides the sign of the normal, and all three corners must store the same
    // one. A triangle without area has no direction here, so this helper suits only meshes that
    // have none.
    const Vec3 n = normalize(cross(m.positions[t + 1] - m.positions[t], m.positions[t + 2] - m.positions[t]));
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(length(m.normals[t + k] - n), 0.0f, 1e-5f) << "triangle " << t / 3;
    }
  }
}

TEST(FinisherStock, BatIsTwentyFourPlainCorners) {
  const auto m = finisher::bat();
  ASSERT_EQ(m.positions.size(), 24u);
  // The bat has no vertex colours and relies on its material; the pit below is the opposite case.
  EXPECT_TRUE(m.colors.empty());
  expect_flat_list(m);
  EXPECT_EQ(m.positions[10], (Vec3{0.2f, 0, -0.02f}));
  // The left wing mirrors the right one corner for corner.
  for (std::size_t i = 0; i < 12; ++i)
    EXPECT_EQ(m.positions[12 + i], (Vec3{-m.positions[i].x, m.positions[i].y, m.positions[i].z}));
}

TEST(FinisherStock, PitIsAClosedGlowingDiscFacingUp) {
  const auto m = finisher::pit();
  // 198 corners are 22 segments of 9, or three triangles each. Within a segment, corners 1, 2 and
  // 8 lie on the inner rim and corners 4 and 5 on the ragged outer edge.
  ASSERT_EQ(m.positions.size(), 198u);
  ASSERT_EQ(m.colors.size(), 198u);
  expect_flat_list(m);
  for (const Vec3& n : m.normals) EXPECT_NEAR(length(n - Vec3{0, 1, 0}), 0.0f, 1e-6f);
  // The disc is modelled flat at height 0. Its lift above the floor comes from the entity's
  // placement, so scaling it open in x and z cannot raise it.
  for (const Vec3& p : m.positions) EXPECT_EQ(p.y, 0.0f);
  // Segment 0 starts on the +x axis at the ragged radius R(0) = 1.1.
  EXPECT_NEAR(m.positions[4].x, 1.1f, 1e-6f);
  EXPECT_NEAR(m.positions[4].z, 0.0f, 1e-6f);
  // The rim lies at 0.72 of the ragged radius, here 0.72 * 1.1 = 0.792.
  EXPECT_NEAR(m.positions[1].x, 0.72f * 1.1f, 1e-6f);
  // Segment 21 (corners 189..197) ends on segment 0's outer and rim points: no gap.
  EXPECT_EQ(m.positions[189 + 5], m.positions[4]);
  // The joins are compared exactly, not within a tolerance: closing points worked out from a full
  // turn's sine and cosine could miss the first ones by a rounding error and leave a hairline gap.
  EXPECT_EQ(m.positions[189 + 8], m.positions[1]);
  EXPECT_EQ(m.positions[189 + 2], m.positions[1]);
  EXPECT_EQ(m.colors[0], (engine::math::float4{9.0f, 2.6f, 0.35f, 1}));
  EXPECT_EQ(m.colors[4], (engine::math::float4{0.004f, 0.002f, 0.002f, 1}));
  EXPECT_EQ(m.colors[8], (engine::math::float4{2.6f, 0.3f, 0.02f, 1}));
}

TEST(FinisherStock, SurfaceTakesColoursOnlyWhenGiven) {
  const std::vector<Vec3> tri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_TRUE(finisher::surface(tri, std::nullopt).colors.empty());
  const auto coloured = finisher::surface(tri, std::vector<engine::math::float4>(3, {1, 2, 3, 4}));
  ASSERT_EQ(coloured.colors.size(), 3u);
  // The edges (1, 0, 0) and (0, 1, 0) cross to (0, 0, 1), so counter-clockwise corners face the
  // viewer on +z.
  EXPECT_EQ(coloured.normals[0], (Vec3{0, 0, 1}));
  // A degenerate triangle still gets a unit normal rather than NaN.
  const auto flat = finisher::surface({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, std::nullopt);
  // Only the length is checked, because three points on a line leave no direction that would be
  // the right one.
  EXPECT_FLOAT_EQ(length(flat.normals[0]), 1.0f);
}

TEST(FinisherStock, StartUpStoresMaterialsThenMeshes) {
  engine::World w;
  w.insert_resource(engine::Assets<engine::Mesh>{});
  w.insert_resource(engine::Assets<engine::Material>{});
  finisher::stock(w);
  EXPECT_FALSE(w.has_resource<finisher::Stock>()) << "inserted through the command queue";
  w.apply_commands();
  const auto& stock = w.res<finisher::Stock>();
  const auto& meshes = w.res<engine::Assets<engine::Mesh>>();
  const auto& materials = w.res<engine::Assets<engine::Material>>();
  ASSERT_NE(meshes.get(stock.bat), nullptr);
  ASSERT_NE(meshes.get(stock.pit), nullptr);
  EXPECT_EQ(meshes.get(stock.bat)->positions.size(), 24u);
  EXPECT_EQ(meshes.get(stock.pit)->colors.size(), 198u);
  const auto* dark = materials.get(stock.dark);
  const auto* glow = materials.get(stock.glow);
  ASSERT_TRUE(dark && glow);
  // std::get throws when the parameter holds another type, so the stored type is checked along
  // with the value.
  EXPECT_EQ(std::get<float>(dark->params.at("roughness")), 0.8f);
  const auto base = std::get<engine::math::float4>(dark->params.at("baseColor"));
  EXPECT_NEAR(base.x, engine::Color::srgb(0.02f, 0, 0).r, 1e-7f);
  EXPECT_EQ(base.w, 1.0f);
  // White, because the pit carries its colours on its corners.
  EXPECT_EQ(std::get<engine::math::float4>(glow->params.at("baseColor")), (engine::math::float4{1, 1, 1, 1}));
  EXPECT_FALSE(dark->double_sided);
  EXPECT_FALSE(glow->double_sided);
}

// ---- the chain ----

TEST(FinisherChain, RunsInOrderAfterPlacementBeforeFade) {
  engine::App app;
  // Stand-ins for the neighbours the chain is ordered against; they never run here.
  app.add_system(engine::Stage::Update, &fx::fade);
  app.add_system(engine::Stage::Update, &kestrune::model::place);
  finisher::plugin(app);
  const auto order = app.order(engine::Stage::Update);
  // Gives a system's place in the resolved order. A missing system yields the end position, which
  // could still satisfy a less-than comparison, so the EXPECT_NE is what reports it.
  const auto at = [&](engine::SystemFn f) {
    const auto it = std::ranges::find(order, engine::Label(f).name);
    EXPECT_NE(it, order.end());
    return it - order.begin();
  };
  const auto place = at(&kestrune::model::place), fade = at(&fx::fade);
  const auto fly = at(&finisher::fly), grow = at(&finisher::grow), flutter = at(&finisher::flutter),
             open = at(&finisher::open);
  // Together the comparisons demand place, perform, fly, grow, flutter, open, fade. Fade has to
  // come last because it takes up the flash that open sets and gives new particles their first
  // step.
  EXPECT_LT(place, at(&finisher::perform));
  EXPECT_LT(at(&finisher::perform), fly);
  EXPECT_LT(fly, grow);
  EXPECT_LT(grow, flutter);
  EXPECT_LT(flutter, open);
  EXPECT_LT(open, fade);
}

TEST(FinisherChain, WaitsForTheLooks) {
  engine::App app;
  app.insert_resource(engine::Assets<engine::Mesh>{});
  app.insert_resource(engine::Assets<engine::Material>{});
  // A manual clock gives the updates a known delta above 0, so an age that stays at 0 can only
  // mean that the system did not run.
  app.insert_resource(engine::TimeUpdate::manual(0.05));
  finisher::plugin(app);
  const auto prop = app.world().spawn_with(finisher::Growing{0, {2, 2, 2}}, engine::Transform{});
  app.update();
  EXPECT_TRUE(app.world().has_resource<finisher::Stock>());
  // Start-up has run and stored the stock, yet the age is still exactly 0: the prop systems are
  // held back until Looks exists.
  EXPECT_EQ(app.world().component<finisher::Growing>(prop).age, 0.0f);
  app.world().insert_resource(kestrune::model::Looks{});
  app.update();
  EXPECT_GT(app.world().component<finisher::Growing>(prop).age, 0.0f);
}

// ---- flying debris ----

struct Piece {
  // The two things step_flying changes, held outside any World so that a case needs no entity.
  finisher::Flying f;
  engine::Transform place;
};

// Spin and rotation keep their defaults; a test that needs others sets them afterwards.
Piece piece(Vec3 at, Vec3 v, float radius, bool bleeds = false) {
  Piece p;
  p.f.velocity = v;
  p.f.radius = radius;
  p.f.bleeds = bleeds;
  p.place.translation = at;
  return p;
}

TEST(FinisherFly, ThrownUpComesBackAndBouncesAThird) {
  constexpr float dt = 1.0f / 240.0f;
  const auto frame = finisher::FlyFrame::of(dt, true);
  // The piece starts on the floor, its height equal to its radius. Thrown up at 4.9 against a
  // gravity of 9.8 it climbs for half a second and falls for another, so it lands after about one
  // second.
  auto p = piece({0, 0.1f, 0}, {0, 4.9f, 0}, 0.1f);
  float t = 0, landing = 0;
  while (true) {
    // frame.gravity is the speed lost in one step, not an acceleration, so this is the speed the
    // piece reaches just before the floor acts on it.
    const float before = p.f.velocity.y - frame.gravity;
    finisher::step_flying(p.f, p.place, frame, nullptr);
    t += dt;
    // A bounce is the step in which a falling piece comes out rising. During the climb, before is
    // still positive, so the throw itself is not mistaken for one.
    if (p.f.velocity.y > 0 && before < 0) {
      landing = before;
      break;
    }
    // Ends the loop if no bounce ever comes; two seconds is twice the expected flight.
    ASSERT_LT(t, 2.0f);
  }
  EXPECT_NEAR(t, 1.0f, 0.01f);
  EXPECT_FLOAT_EQ(p.place.translation.y, 0.1f);
  // Just under a third of the landing speed comes back: about 0.32 * 4.9 = 1.57 upwards.
  EXPECT_FLOAT_EQ(p.f.velocity.y, -0.32f * landing);
  EXPECT_NEAR(landing, -4.9f, 0.05f);
}

TEST(FinisherFly, SlidingPiecesRollSlowAndStayFinite) {
  struct Case {
    float radius;
    float spin;  // expected spin about -z, radians a second
  };
  constexpr float dt = 1.0f / 60.0f;
  const auto frame = finisher::FlyFrame::of(dt, true);
  // 3/r below the cap, capped at 14 above it, and the cap for a radius of nothing.
  for (const auto c :
       {Case{0.5f, 3.0f * (1 - 2.6f * dt) / 0.5f}, Case{0.1f, 14.0f}, Case{0.0f, 14.0f}, Case{-0.2f, 14.0f}}) {
    SCOPED_TRACE(c.radius);
    auto p = piece({0, c.radius, 0}, {3, 0, 0}, c.radius);
    finisher::step_flying(p.f, p.place, frame, nullptr);
    // Sliding takes 2.6 * dt, about 4.3 percent, so 3 becomes 2.87. Divided by a radius of 0.5
    // that is a spin of 5.74; by 0.1 it would be 28.7, which is held at 14.
    EXPECT_FLOAT_EQ(p.f.velocity.x, 3.0f * (1 - 2.6f * dt));
    EXPECT_NEAR(p.f.spin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.f.spin.z, -c.spin, 1e-4f);
    EXPECT_TRUE(std::isfinite(p.f.spin.z));
    // The second step turns the piece by the spin just set, so a spin that is not finite would
    // show up in the rotation.
    finisher::step_flying(p.f, p.place, frame, nullptr);
    EXPECT_TRUE(std::isfinite(p.place.rotation.w));
  }
  // A piece at rest under a zero radius stays still and finite.
  auto rest = piece({0, 0, 0}, {0, 0, 0}, 0.0f);
  // No speed over no radius is 0 / 0. The comparison below would fail on NaN, since NaN equals
  // nothing.
  finisher::step_flying(rest.f, rest.place, frame, nullptr);
  EXPECT_EQ(rest.f.spin, (Vec3{0}));
}

TEST(FinisherFly, SpinTurnsAboutTheWorldAxis) {
  // Half a second of fall covers about 2.5, so from a height of 5 the piece stays clear of the
  // floor, where rolling would replace its spin.
  auto p = piece({0, 5, 0}, {0, 0, 0}, 0.1f);
  p.f.spin = {0, 3.14159265f, 0};
  p.place.rotation = engine::math::quatf::fromAxisAngle(Vec3{1, 0, 0}, 0.5f);
  const auto before = p.place.rotation;
  finisher::step_flying(p.f, p.place, finisher::FlyFrame::of(0.5f, true), nullptr);
  // The new turn stands on the left, so it is about the world's y axis: a quarter turn here. With
  // the factors swapped the z part would change its sign.
  const auto expected = engine::math::quatf::fromAxisAngle(Vec3{0, 1, 0}, 3.14159265f * 0.5f) * before;
  EXPECT_NEAR(p.place.rotation.w, expected.w, 1e-6f);
  EXPECT_NEAR(p.place.rotation.x, expected.x, 1e-6f);
  EXPECT_NEAR(p.place.rotation.z, expected.z, 1e-6f);
  // Nothing moves in a stopped frame.
  const auto still = p.place;
  finisher::step_flying(p.f, p.place, finisher::FlyFrame::of(0, true), nullptr);
  EXPECT_EQ(p.place.translation, still.translation);
  EXPECT_EQ(p.place.rotation, still.rotation);
}

TEST(FinisherFly, BloodByGoreAndSpeed) {
  struct Case {
    const char* what;
    Vec3 at, v;
    bool bleeds, gore;
    std::size_t blood;  // floor-layer particles
    // Set where the generator must advance although chance decides whether a drop appears.
    bool draws;
  };
  constexpr float dt = 1.0f / 60.0f;
  const Case cases[] = {
      {"hard landing splashes", {0, 0.05f, 0}, {0, -3, 0}, true, true, 18, false},
      {"soft landing", {0, 0.05f, 0}, {0, -0.5f, 0}, true, true, 0, false},
      {"slow flight", {0, 2, 0}, {1.2f, 0, 0}, true, true, 0, false},
      {"fast flight", {0, 2, 0}, {4, 0, 0}, true, true, 0, true},
      {"gore off lands", {0, 0.05f, 0}, {0, -3, 0}, true, false, 0, false},
      {"gore off flies", {0, 2, 0}, {4, 0, 0}, true, false, 0, false},
      {"dry piece", {0, 0.05f, 0}, {4, -3, 0}, false, true, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fx::Particles pool;
    // The generator's state is one number, so comparing it before and after shows whether anything
    // was drawn. A needless draw would change the look of every later effect.
    const auto rng = pool.rng;
    auto p = piece(c.at, c.v, 0.1f, c.bleeds);
    finisher::step_flying(p.f, p.place, finisher::FlyFrame::of(dt, c.gore), &pool);
    std::size_t floor = 0;
    // Blood with count n puts 2 * n drops in layer 0 and n / 6 puffs of mist in layer 1. The 18 of
    // a hard landing therefore answer to a count of 9, with the puff left out.
    for (std::size_t i = 0; i < pool.particles.size(); ++i) floor += pool.particles[i].layer == 0 ? 1 : 0;
    if (c.blood) {
      EXPECT_EQ(floor, c.blood);
    } else if (c.draws) {
      EXPECT_NE(pool.rng, rng);
    } else {
      EXPECT_TRUE(pool.particles.empty());
      EXPECT_EQ(pool.rng, rng) << "no draw from the shared generator";
    }
  }
  // A trailing piece at 60 frames a second sheds 0 or 1 drop calls' worth, half the time 1.
  const auto frame = finisher::FlyFrame::of(dt, true);
  // Half a drop call falls to each frame of 1/60 second, a rate of 30 a second. It is kept as a
  // whole part of 0 and a fraction of 0.5, and the fraction is settled by a draw.
  EXPECT_EQ(frame.drops, 0u);
  EXPECT_NEAR(frame.fraction, 0.5f, 1e-6f);
  fx::Particles pool;
  int bleeding = 0;
  for (int i = 0; i < 2000; ++i) {
    auto p = piece({0, 2, 0}, {4, 0, 0}, 0.1f, true);
    const auto before = pool.particles.size();
    finisher::step_flying(p.f, p.place, frame, &pool);
    bleeding += pool.particles.size() != before ? 1 : 0;
    // Emptying the pool keeps it from filling up. In a full ring a push leaves the size unchanged,
    // and a bleeding frame would be counted as dry.
    pool.particles.clear();
  }
  // Over 2000 tries the share strays by about 0.011 as a rule, so the margin of 0.05 is more than
  // four times that.
  EXPECT_NEAR(bleeding / 2000.0, 0.5, 0.05);
}

// ---- growing props ----

TEST(FinisherGrow, SwellsOverNinetyMilliseconds) {
  struct Case {
    // Age at the start and length of the step in seconds, then the expected share of the full
    // size.
    float start, after, scale;
  };
  // Full size comes at 0.09 seconds, so 0.009 gives a tenth. A negative age is a delay: -0.5 + 0.4
  // is still waiting at the tiny starting scale, and -0.5 + 0.545 = 0.045 is halfway.
  for (const auto c : {Case{0, 0.009f, 0.1f}, Case{0, 0.09f, 1}, Case{0, 3, 1}, Case{-0.5f, 0.4f, 0.001f},
                       Case{-0.5f, 0.545f, 0.5f}}) {
    engine::World w;
    w.insert_resource(engine::VirtualTime{.delta = c.after});
    const auto e = w.spawn_with(finisher::Growing{c.start, {2, 4, 6}}, engine::Transform{});
    finisher::grow(w);
    const auto s = w.component<engine::Transform>(e).scale;
    EXPECT_NEAR(s.x, 2 * c.scale, 1e-4f) << c.start << " " << c.after;
    EXPECT_NEAR(s.y, 4 * c.scale, 1e-4f);
    EXPECT_NEAR(s.z, 6 * c.scale, 1e-4f);
  }
}

// ---- scene props ----

// A match whose side 1 is the victim of side 0's Damnation at some scene frame.
struct FinisherScene : ::testing::Test {
  engine::World w;
  engine::Entity victim;
  void SetUp() override {
    auto world =
        kestrune::testing::fighting(kestrune::testing::shipped("lucifer"), kestrune::testing::shipped("reaper"));
    // The scene is read from the states of the two fighters, so setting both is enough to start
    // one without playing a match up to it.
    world.fighters[0].state = State::Damning{};
    world.fighters[1].state = State::Damned{0};
    w.insert_resource(kestrune::bridge::Match(std::move(world), kestrune::bridge::Source::words({})));
    w.insert_resource(kestrune::model::Looks{});
    w.insert_resource(fx::Particles{});
    // The performer stands far from the victim, who is off centre and a little raised. An effect
    // tied to the wrong body, or to the origin, misses its expected numbers clearly.
    w.spawn_with(kestrune::model::Body{.gltf = {}, .side = 0}, engine::Transform::at({-5, 0, 0}));
    victim = w.spawn_with(kestrune::model::Body{.gltf = {}, .side = 1}, engine::Transform::at({1, 0.2f, 0}));
  }
  // The scene frame and the elapsed time are set apart from each other: a bat's life follows the
  // first, its orbit and wing beat the second.
  void at(std::uint16_t frame, float dt = 1.0f / 60.0f, float t = 1.0f) {
    w.res_mut<kestrune::bridge::Match>().world.fighters[1].state_frame = frame;
    w.insert_resource(engine::VirtualTime{.delta = dt, .elapsed = t});
  }
  // Only the victim's state changes; side 0 stays Damning, and the scene still counts as over.
  void end_scene() { w.res_mut<kestrune::bridge::Match>().world.fighters[1].state = State::Idle{}; }
  fx::Particles& pool() { return w.res_mut<fx::Particles>(); }
};

TEST_F(FinisherScene, BatsLiveFiftyFourFramesAfterTheirRelease) {
  const auto bat = w.spawn_with(finisher::Bat{0.5f, 0.6f, 0.2f, 4.0f, 100}, engine::Transform{});
  // With a release at 100, frame 154 is the 54th after it and the last one kept. Frames before the
  // release count as waiting, not as a life run out.
  for (std::uint16_t f : {0, 99, 100, 120, 154}) {
    at(f);
    finisher::flutter(w);
    w.apply_commands();
    ASSERT_TRUE(w.get<finisher::Bat>(bat)) << "frame " << f;
  }
  at(155);
  finisher::flutter(w);
  w.apply_commands();
  EXPECT_FALSE(w.get<finisher::Bat>(bat));
}

TEST_F(FinisherScene, BatsCircleTheVictimAndBeatTheirWings) {
  const finisher::Bat b{0.5f, 0.6f, 0.2f, 4.0f, 100};
  const auto bat = w.spawn_with(b, engine::Transform{});
  // Before its release the bat waits at age 0 on its orbit; a full step (large dt) lands it there.
  at(40, 10.0f, 1.0f);
  finisher::flutter(w);
  auto place = w.component<engine::Transform>(bat);
  // Phase plus speed times elapsed time: 0.5 + 4 * 1 = 4.5 radians.
  const float theta = 0.5f + 4.0f * 1.0f;
  EXPECT_NEAR(place.translation.x, 1 + 0.6f * std::cos(theta), 1e-4f);
  // The victim's height and the bat's own, 0.2 each, then 1.05 up the body and a bob of at most
  // 0.15.
  EXPECT_NEAR(place.translation.y, 0.2f + 0.2f + 1.05f + 0.15f * std::sin(1.5f + 5.0f), 1e-4f);
  // The orbit is an ellipse, 0.7 times as deep as it is wide.
  EXPECT_NEAR(place.translation.z, 0.7f * 0.6f * std::sin(theta), 1e-4f);
  const float s = std::sin(0.5f + 34.0f);
  EXPECT_NEAR(place.scale.y, 3 * s, 1e-4f);
  // The wings draw in as they beat: width 1.5 when s is 0, and 0.8 at either end of the stroke.
  EXPECT_NEAR(place.scale.x, 1.5f - 0.7f * std::abs(s), 1e-4f);
  // A stopped clock keeps the position while the heading and the beat follow the time.
  at(130, 0.0f, 2.0f);
  finisher::flutter(w);
  const auto still = w.component<engine::Transform>(bat);
  EXPECT_EQ(still.translation, place.translation);
  EXPECT_NE(still.rotation, place.rotation);
  EXPECT_NEAR(still.scale.y, 3 * std::sin(0.5f + 68.0f), 1e-4f);
  // Without a running scene nothing moves and nothing goes.
  end_scene();
  at(500, 1.0f, 3.0f);
  finisher::flutter(w);
  w.apply_commands();
  ASSERT_TRUE(w.get<finisher::Bat>(bat));
  EXPECT_EQ(w.component<engine::Transform>(bat).translation, still.translation);
}

TEST(FinisherPit, OpensAndClosesWithTheScene) {
  const finisher::Hole hole{10, 100};
  struct Case {
    float frame, open;
  };
  // Opening takes 30 frames, so 25 is halfway between 10 and 40. Closing takes the last 24, from
  // 76 to 100, with its middle at 88.
  for (const auto c : {Case{0, 0}, Case{10, 0}, Case{25, 0.95f * 0.5f}, Case{40, 0.95f}, Case{76, 0.95f},
                       Case{88, 0.95f * 0.5f}, Case{100, 0}, Case{140, 0}}) {
    EXPECT_NEAR(finisher::openness(hole, c.frame), c.open, 1e-6f) << c.frame;
  }
  // Flames and light from 12 to 98 only.
  EXPECT_LT(finisher::openness(hole, 11), 0.05f);
  // Two frames of opening give 0.95 * 2 / 30 = 0.063, one frame only 0.032. Closing gives 0.079 at
  // frame 98 and 0.040 at 99.
  EXPECT_GE(finisher::openness(hole, 12), 0.05f);
  EXPECT_GE(finisher::openness(hole, 98), 0.05f);
  EXPECT_LT(finisher::openness(hole, 99), 0.05f);
  // Too short a scene never opens fully: it peaks where the ramps meet.
  const finisher::Hole quick{0, 40};
  float peak = 0;
  // Whole frames come closest at 22, where the opening ramp gives 0.95 * 22 / 30 = 0.697 against
  // 0.704 at the meeting point, hence the tolerance of 0.01.
  for (int f = 0; f <= 40; ++f) peak = std::max(peak, finisher::openness(quick, static_cast<float>(f)));
  EXPECT_LT(peak, 0.95f);
  EXPECT_NEAR(peak, 0.95f * (200.0f / 9.0f) / 30.0f, 0.01f);  // the ramps meet at frame 22.2
}

TEST_F(FinisherScene, PitScalesFlamesAndLights) {
  const auto hole = w.spawn_with(finisher::Hole{10, 100}, engine::Transform::at({2, 0.014f, 0}));
  at(5);
  finisher::open(w);
  // A closed pit keeps a tiny width instead of 0, and its y scale stays 1 because the disc has no
  // height.
  EXPECT_EQ(w.component<engine::Transform>(hole).scale, (Vec3{0.001f, 1, 0.001f}));
  EXPECT_TRUE(pool().particles.empty());
  EXPECT_FALSE(pool().flash);
  // Fully open at 60 frames a second: 3 flames in most frames, 4 in a few.
  std::set<std::size_t> counts;
  for (int i = 0; i < 200; ++i) {
    pool().particles.clear();
    at(50);
    finisher::open(w);
    std::size_t tongues = 0;
    // Sprite 5 is the tongue of a flame. The sparks and smoke that flame() adds by chance use
    // sprites 0 and 4 and would blur the count.
    for (std::size_t k = 0; k < pool().particles.size(); ++k) tongues += pool().particles[k].sprite == 5 ? 1 : 0;
    counts.insert(tongues);
  }
  EXPECT_EQ(w.component<engine::Transform>(hole).scale, (Vec3{0.95f, 1, 0.95f}));
  ASSERT_TRUE(pool().flash);
  // The strength follows the openness: 0.8 * 0.95 = 0.76.
  EXPECT_NEAR(pool().flash->strength, 0.76f, 1e-6f);
  EXPECT_EQ(pool().flash->position, (Vec3{2, 0.514f, 0}));
  EXPECT_EQ(counts, (std::set<std::size_t>{3, 4}));
  // Without a running scene the pit keeps its scale.
  end_scene();
  at(5);
  finisher::open(w);
  EXPECT_EQ(w.component<engine::Transform>(hole).scale, (Vec3{0.95f, 1, 0.95f}));
}

TEST_F(FinisherScene, FlyMovesPiecesWhetherOrNotASceneRuns) {
  end_scene();
  at(0, 0.1f);
  // The piece starts at a height of 1, so one step of 0.1 seconds cannot reach the floor. Unlike
  // flutter and open, fly needs no running scene.
  const auto e = w.spawn_with(finisher::Flying{{1, 0, 0}, {0, 0, 0}, 0.05f, true}, engine::Transform::at({0, 1, 0}));
  finisher::fly(w);
  EXPECT_NEAR(w.component<engine::Transform>(e).translation.x, 0.1f, 1e-6f);
  EXPECT_NEAR(w.component<finisher::Flying>(e).velocity.y, -0.98f, 1e-6f);
}

}  // namespace
