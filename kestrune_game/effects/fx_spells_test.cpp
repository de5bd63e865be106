/*
 * Drives the trail, frost, drain, hellfire, projectile and crystal effects with hand-set fight
 * states and checks the particles and entities they leave. The trail tests feed samples straight
 * to the sampler, while the others build a small engine world in a fixture, set the frame's
 * length, change a fighter or projectile and run one system. Systems that spawn or remove entities
 * queue that work, so their results show once the commands are applied. Particles pile up in a
 * shared pool, so tests that count them clear or replace it between runs. Each later fixture
 * extends the one before it, adding a projectile move and then crystal magic.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "engine/time.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/testing/testfighters.hpp"

namespace {

namespace fx = kestrune::fx;
namespace model = kestrune::model;
using fx::Particles;
using fx::Vec3;
using State = sim::fighter::FighterState;
using sim::world::Event;

// Flames are told from the pool's other particles by their sprite number, so a change of that
// number must be made here too.
std::size_t tongues(const Particles& pool) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < pool.particles.size(); ++i) n += pool.particles[i].sprite == 5 ? 1 : 0;
  return n;
}

// ---- trails ----

TEST(FxTrails, KeepCountFollowsTheSampleInterval) {
  struct Case {
    float interval;
    std::size_t keep;
  };
  // The cases reach both limits: 1/120 s and 0.001 s stop at 14, while 0.05 s and 0.1 s both give
  // the minimum of 4. Zero of either sign takes the stopped-clock path.
  for (const auto c : {Case{1.0f / 60.0f, 13}, Case{1.0f / 30.0f, 6}, Case{1.0f / 120.0f, 14}, Case{0.001f, 14},
                       Case{0.1f, 4}, Case{0.05f, 4}, Case{0.0f, 14}, Case{-0.0f, 14}}) {
    EXPECT_EQ(fx::trail_keep(c.interval), c.keep) << c.interval;
  }
}

// One side's trail fed a blade that moves `step` metres along x each frame.
struct Swing {
  fx::Trails trails;
  Particles pool;
  float x = 0;
  void frame(bool active, float dt, float step = 0.01f, bool hit_stop = false,
             kestrune::model::Magic magic = model::Magic::Star) {
    // The blade moves even on inactive frames, so the distance to the head keeps growing unless
    // the step is zero.
    x += step;
    fx::sample_trail(trails, 0, {{x, 1, 0}, {x, 0.5f, 0}}, active, hit_stop, dt, pool, magic);
  }
  const auto& queue() const { return trails.samples[0]; }
};

TEST(FxTrails, GrowFollowAndShrink) {
  struct Case {
    float dt;
    std::size_t kept;
  };
  // Short frames are sampled every few frames: at 144 a second every third one, 0.021 s apart.
  for (const auto c : {Case{1.0f / 60.0f, 13}, Case{1.0f / 30.0f, 6}, Case{1.0f / 144.0f, 11}, Case{0.25f, 4}}) {
    SCOPED_TRACE(c.dt);
    Swing s;
    // Forty frames are enough to fill the trail at the slowest sampling: at 144 a second they add
    // 14 samples, more than the 11 kept.
    for (int i = 0; i < 40; ++i) s.frame(true, c.dt);
    EXPECT_EQ(s.queue().size(), c.kept);
    EXPECT_FLOAT_EQ(s.queue().front().first.x, s.x) << "newest first";
    // Once the swing ends one sample goes in each frame that reaches the step.
    int frames = 0;
    while (!s.queue().empty()) {
      s.frame(false, c.dt);
      ++frames;
      // The limit ends the loop if the trail ever stops shrinking.
      ASSERT_LT(frames, 100);
    }
    // Shorter frames need several to reach a step, so the frame count matches the sample count
    // only from the step upward.
    if (c.dt >= fx::TRAIL_STEP) {
      EXPECT_EQ(frames, static_cast<int>(c.kept));
    }
  }
  // Between samples the head follows the blade instead of adding.
  Swing s;
  // The first frame is shorter than the step, yet it adds, because an empty trail does not wait.
  // The next brings the clock to 0.004 s, so it moves the head.
  s.frame(true, 0.01f);
  s.frame(true, 0.004f);
  ASSERT_EQ(s.queue().size(), 1u) << "the first frame adds at once, the next not before the step";
  EXPECT_FLOAT_EQ(s.queue().front().first.x, s.x);
  EXPECT_FLOAT_EQ(s.queue().front().second.y, 0.5f);
}

TEST(FxTrails, StoppedClockAndHitStop) {
  // A stopped clock on an empty queue still adds a sample, keeping the longest trail.
  Swing stopped;
  stopped.frame(true, 0.0f);
  stopped.frame(true, 0.0f);
  // The second frame has no elapsed time and moves the head, so one sample remains. That is also
  // why nothing is shed: embers need two samples.
  ASSERT_EQ(stopped.queue().size(), 1u);
  EXPECT_FLOAT_EQ(stopped.queue().front().first.x, stopped.x);
  EXPECT_TRUE(stopped.pool.particles.empty());

  Swing s;
  for (int i = 0; i < 5; ++i) s.frame(true, 1.0f / 60.0f);
  // This is a copy, so the comparison below is not made against the live queue.
  const auto before = s.queue();
  // In hit-stop a blade that barely moved changes nothing, not even the head.
  s.frame(true, 1.0f / 60.0f, 0.01f, true);
  EXPECT_EQ(s.queue(), before);
  // One that moved 2 cm or more adds, once the clock allows.
  s.frame(true, 1.0f / 60.0f, 0.03f, true);
  // The frame skipped above still counted on the clock, so the interval is now 1/30 s. That keeps
  // 6 samples, just enough for the five held and the new one.
  EXPECT_EQ(s.queue().size(), before.size() + 1);
  // An inactive trail in hit-stop keeps all its samples.
  const auto held = s.queue();
  // These frames are long enough to drop a sample apiece, so without hit-stop the trail would be
  // empty by the end.
  for (int i = 0; i < 5; ++i) s.frame(false, 1.0f / 60.0f, 0.0f, true);
  EXPECT_EQ(s.queue(), held);
}

TEST(FxTrails, FastSwingsShedEmbers) {
  struct Case {
    model::Magic magic;
    float step;
    bool embers, flames;
  };
  // At 60 frames a second a step of 0.08 m gives 0.08 x 60 / 3 = 1.6, over the limit of 1.5, while
  // 0.07 m gives 1.4 and sheds nothing. Thrown sheds embers without a flame, as Star does.
  for (const auto c :
       {Case{model::Magic::Star, 0.08f, true, false}, Case{model::Magic::Star, 0.07f, false, false},
        Case{model::Magic::Hellfire, 0.08f, true, true}, Case{model::Magic::Thrown, 0.08f, true, false}}) {
    SCOPED_TRACE(static_cast<int>(c.magic));
    // A fresh trail and pool for each case keep earlier samples and particles out of the counts.
    Swing s;
    s.frame(true, 1.0f / 60.0f, c.step, false, c.magic);
    EXPECT_TRUE(s.pool.particles.empty()) << "one sample sheds nothing";
    s.frame(true, 1.0f / 60.0f, c.step, false, c.magic);
    const auto n = s.pool.particles.size();
    const auto flames = tongues(s.pool);
    EXPECT_EQ(flames > 0, c.flames);
    // Flames are subtracted first, since Hellfire puts both kinds in the same pool.
    EXPECT_EQ(n - flames >= 2, c.embers);
    if (c.embers && !c.flames) {
      EXPECT_EQ(n, 2u);
      const auto& e = s.pool.particles[0];
      const Vec3 expected = 0.55f * fx::magic_colour(c.magic);
      EXPECT_FLOAT_EQ(e.colour.x, expected.x);
      EXPECT_FLOAT_EQ(e.colour.w, 0.55f);
      // The edge runs from y = 1 down to 0.5 and the point lies in its upper half, so 0.75 is the
      // lowest start; 0.05 is tolerance.
      EXPECT_GE(e.position.y, 0.75f - 0.05f) << "from the outer half of the sampled edge";
    }
  }
}

// Two fighters whose looks the tests make up.
struct Spells : ::testing::Test {
  engine::World w;
  void SetUp() override {
    auto world =
        kestrune::testing::fighting(kestrune::testing::shipped("lucifer"), kestrune::testing::shipped("reaper"));
    w.insert_resource(kestrune::bridge::Match(std::move(world), kestrune::bridge::Source::words({})));
    model::Looks looks;
    for (auto& look : looks.looks) {
      // This clip swings nothing, so a test that wants a trail has to change the clip or set the
      // weapon flag.
      look.strikes["slash"] = model::Strike{.clip = "idle"};
      look.strikes["throwing"] = model::Strike{.clip = "hold", .grip = true};
      // A weapon one metre long puts the sampled points at 1 m and 0.55 m along it.
      look.weapon = {"Weapon", 1.0f};
    }
    w.insert_resource(std::move(looks));
    w.insert_resource(Particles{});
    w.add_message<kestrune::bridge::FightEvent>();
    clock(1.0f / 60.0f);
  }
  // Inserting the resource again replaces the frame length, so a test can stop time or make a
  // frame last a whole second. With a second, a rate per second reads directly as a particle
  // count.
  void clock(float dt) { w.insert_resource(engine::VirtualTime{.delta = dt}); }
  sim::world::World& world() { return w.res_mut<kestrune::bridge::Match>().world; }
  model::Looks& looks() { return w.res_mut<model::Looks>(); }
  Particles& pool() { return w.res_mut<Particles>(); }
  // Moves are found by what they do rather than by a fixed index, so the tests do not depend on
  // the order of the shipped move list.
  std::size_t move(std::size_t side, auto pick) {
    const auto& moves = world().def(side).moves;
    const auto it = std::ranges::find_if(moves, pick);
    EXPECT_NE(it, moves.end());
    return static_cast<std::size_t>(it - moves.begin());
  }
};

TEST_F(Spells, WhichStrikesDrawTrails) {
  // Move 0 is shown with the look's "slash" strike, so the edits to that entry below decide the
  // result.
  world().fighters[0].state = State::Move{0};
  EXPECT_FALSE(fx::trail_active(world(), looks(), 0)) << "a clip that swings nothing";
  looks().looks[0].strikes["slash"].clip = "slash";
  EXPECT_TRUE(fx::trail_active(world(), looks(), 0));
  looks().looks[0].spectral = true;
  EXPECT_FALSE(fx::trail_active(world(), looks(), 0)) << "a spectral look needs the weapon flag";
  looks().looks[0].strikes["slash"].weapon = true;
  EXPECT_TRUE(fx::trail_active(world(), looks(), 0));
  world().fighters[0].state = State::Idle{};
  EXPECT_FALSE(fx::trail_active(world(), looks(), 0));
  // A Damnation's performer draws from 14 frames before the strike to 11 after it.
  world().fighters[0].state = State::Damning{};
  // The scene's frame is read from the victim, so the loop below advances side 1 while it asks
  // about side 0.
  world().fighters[1].state = State::Damned{0};
  // 40 - 14 = 26 and 40 + 12 - 1 = 51. For a strike at 5 the start would be -9 and is held at 0,
  // and the end is 16.
  for (const auto& [strike, first, last] : {std::tuple{40, 26, 51}, std::tuple{5, 0, 16}}) {
    looks().kill.strike = static_cast<std::uint16_t>(strike);
    std::vector<int> on;
    for (int f = 0; f < 80; ++f) {
      world().fighters[1].state_frame = static_cast<std::uint16_t>(f);
      if (fx::trail_active(world(), looks(), 0)) on.push_back(f);
    }
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(on.front(), first);
    EXPECT_EQ(on.back(), last);
    // With the first and last frame known, the count proves that there is no gap between them.
    EXPECT_EQ(on.size(), static_cast<std::size_t>(last - first + 1));
  }
}

TEST_F(Spells, RecordTrailsSamplesTheWeaponEdge) {
  world().fighters[0].state = State::Move{0};
  looks().looks[0].strikes["slash"].clip = "slash";
  engine::GlobalTransform place;
  // The node is only moved, not turned, so its blade points straight up from (2, 1, 0): the tip is
  // at y = 2 and the inner point at 1.55.
  place.matrix = engine::math::mat4f::translation(Vec3{2, 1, 0});
  w.spawn_with(model::Part{0, model::PartKind::Weapon}, place);
  // A part of another kind on side 1 must leave that side's trail empty, even though it shares the
  // same transform.
  w.spawn_with(model::Part{1, model::PartKind::HeadLoose}, place);
  w.insert_resource(fx::Trails{});
  fx::record_trails(w);
  const auto& trails = w.res<fx::Trails>();
  ASSERT_EQ(trails.samples[0].size(), 1u);
  EXPECT_EQ(trails.samples[0].front().first, (Vec3{2, 2, 0}));
  EXPECT_EQ(trails.samples[0].front().second, (Vec3{2, 1.55f, 0}));
  EXPECT_TRUE(trails.samples[1].empty());
  // A part naming a side past 1 is broken data, reported with its number.
  w.spawn_with(model::Part{2, model::PartKind::Weapon}, place);
  EXPECT_THROW(fx::record_trails(w), std::out_of_range);
}

TEST_F(Spells, FrostAroundSlowedFighters) {
  world().fighters[1].slow = 30;
  // A height of 800 is 0.8 m, and the frost fills the 1.7 m above it, hence the bounds of 0.8 and
  // 2.5 below.
  world().fighters[1].y = 800;
  clock(1.0f);
  fx::frost(w);
  // One second at 90 a second, all from side 1, since side 0 is not slowed.
  ASSERT_EQ(pool().particles.size(), 90u);
  for (std::size_t i = 0; i < pool().particles.size(); ++i) {
    const auto& p = pool().particles[i];
    const float dx = p.position.x - 0.9f, dz = p.position.z;
    // The square of the 0.4 m radius is 0.16.
    EXPECT_LE(dx * dx + dz * dz, 0.16f + 1e-5f);
    EXPECT_GE(p.position.y, 0.8f);
    EXPECT_LE(p.position.y, 2.5f);
    EXPECT_EQ(p.velocity, (Vec3{0, -0.35f, 0}));
    EXPECT_GE(p.lifetime, 0.4f);
    EXPECT_LT(p.lifetime, 0.9f);
  }
  pool().particles.clear();
  clock(0);
  fx::frost(w);
  EXPECT_TRUE(pool().particles.empty());
}

TEST_F(Spells, DrainRunsThroughTheGrippingHold) {
  const auto grab = move(0, [](const auto& m) { return m.throw_.has_value(); });
  // The release frame comes from the move's own data, so the last drinking frame is tested
  // whatever the shipped value is.
  const auto release = world().def(0).moves[grab].throw_->release;
  world().fighters[0].state = State::Throwing{grab};
  clock(1.0f);
  const auto drained = [&](std::uint16_t frame) {
    world().fighters[0].state_frame = frame;
    pool().particles.clear();
    fx::drink(w);
    return pool().particles.size();
  };
  EXPECT_EQ(drained(7), 0u);
  EXPECT_EQ(drained(8), 160u);
  EXPECT_EQ(drained(static_cast<std::uint16_t>(release - 1)), 160u);
  EXPECT_EQ(drained(release), 0u);
  // Each drop reaches the thrower's upper body as it dies.
  drained(10);
  const auto& p = pool().particles[0];
  const Vec3 end = p.position + p.lifetime * p.velocity;
  // The thrower stands at -0.9 m facing right, and the goal is half a metre ahead. The tolerance
  // is the random drift of 0.5 m per second over the drop's life.
  EXPECT_NEAR(end.x, -0.9f + 0.5f, 0.5f * p.lifetime + 1e-4f);
  EXPECT_NEAR(end.y, 1.3f, 0.5f * p.lifetime + 1e-4f);
  looks().looks[0].strikes["throwing"].grip = false;
  EXPECT_EQ(drained(10), 0u);
  // The grip is still off here, so the error shows that the move index is looked up before the
  // grip is tested.
  world().fighters[0].state = State::Throwing{9999};
  EXPECT_THROW(fx::drink(w), std::exception);
}

TEST_F(Spells, HellfireHitsBurstOnTheVictim) {
  looks().looks[0].magic = model::Magic::Hellfire;
  const auto special = move(0, [](const auto& m) { return m.kind == sim::data::Kind::Special; });
  const auto normal = move(0, [](const auto& m) { return m.kind == sim::data::Kind::Normal; });
  struct Case {
    const char* what;
    sim::fighter::FighterState state;
    std::size_t flames;
  };
  // With no time passing, neither raging flames nor pyres can add to the count, so the flames come
  // from the hit alone.
  clock(0);
  // The event is identical in all three cases and names the special move; only the attacker's
  // state differs.
  for (const auto& c : {Case{"special", State::Move{special}, 70}, Case{"normal", State::Move{normal}, 0},
                        Case{"left the move", State::Idle{}, 0}}) {
    SCOPED_TRACE(c.what);
    world().fighters[0].state = c.state;
    pool().particles.clear();
    w.write(
        kestrune::bridge::FightEvent{Event::Hit{.heavy = true, .side = 0, .move_index = special, .x = 0, .y = 1000}});
    fx::burn(w);
    EXPECT_EQ(tongues(pool()), c.flames);
  }
  world().fighters[0].state = State::Idle{};
  // Side 2 does not exist, so looking up the attacker throws before any flame is made.
  w.write(kestrune::bridge::FightEvent{Event::Hit{.heavy = true, .side = 2, .move_index = 0, .x = 0, .y = 0}});
  EXPECT_THROW(fx::burn(w), std::out_of_range);
}

TEST_F(Spells, RagingFlamesShareOneAccumulatorOnFightPages) {
  world().fighters[0].raging = true;
  world().fighters[1].raging = true;
  world().fighters[1].state = State::Rage{};
  clock(0.1f);
  // There is no Flow resource yet, so this call makes no flames. It adds nothing to the balance
  // either, and the count below starts from zero.
  fx::burn(w);
  EXPECT_EQ(tongues(pool()), 0u) << "no fight page";
  kestrune::flow::Flow flow;
  flow.page = kestrune::flow::View::InFight;
  w.insert_resource(flow);
  fx::burn(w);
  // 4.2 owed by side 0 (4 flames, 0.2 left) then 26 more by side 1 (26.2: 26 flames).
  EXPECT_EQ(tongues(pool()), 30u);
}

TEST_F(Spells, PyresAlongBurningPaths) {
  looks().looks[0].magic = model::Magic::Hellfire;
  // A move without a projectile is needed, because the fighter's own path burns only for such
  // moves.
  const auto special = move(0, [](const auto& m) { return m.kind == sim::data::Kind::Special && !m.projectile; });
  world().fighters[0].state = State::Move{special};
  // A nonzero speed is enough to count as moving; the positions are set by hand below.
  world().fighters[0].vx = 50;
  clock(1.0f / 60.0f);
  const auto pyres = [&] { return w.query<fx::Pyre, engine::Transform>().entities_list(); };
  std::vector<float> left;
  // -0.1 to 0.1 m stay within 0.14 m of the starting zero. Then 0.15 lays a pyre, 0.4 another,
  // 0.41 is too near, and 0.56 is 0.16 m on and lays the third.
  for (int x : {-100, -50, 0, 100, 150, 400, 410, 560}) {
    world().fighters[0].x = x;
    fx::burn(w);
    // A pyre is spawned through the command queue, so without this step the query would not see
    // it.
    w.apply_commands();
  }
  for (auto e : pyres()) left.push_back(w.component<engine::Transform>(e).translation.x);
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<float>{0.15f, 0.4f, 0.56f})) << "more than 0.14 m from 0 first, then from the last";
  for (auto e : pyres()) {
    const auto& t = w.component<engine::Transform>(e).translation;
    EXPECT_EQ(t.y, 0.0f);
    EXPECT_EQ(t.z, 0.0f);
  }
  // A stopped clock neither burns them down nor makes flames.
  world().fighters[0].vx = 0;
  pool().particles.clear();
  clock(0);
  fx::burn(w);
  EXPECT_EQ(tongues(pool()), 0u);
  // They burn out 0.75 s after they were laid.
  clock(0.6f);
  fx::burn(w);
  w.apply_commands();
  EXPECT_EQ(pyres().size(), 3u);
  clock(0.2f);
  fx::burn(w);
  w.apply_commands();
  EXPECT_TRUE(pyres().empty());
}

// ---- projectiles ----

// The spell projectiles of side 0, with three distinct pieces to tell the shards apart.
struct Shots : Spells {
  std::size_t shot = 0;
  float size = 0;  // the projectile's size in metres
  void SetUp() override {
    Spells::SetUp();
    shot = move(0, [](const auto& m) { return m.projectile.has_value(); });
    // The hit area's height is in thousandths of a metre, and the glows, trails and shards below
    // are measured against it.
    size = static_cast<float>(world().def(0).moves[shot].projectile->hit.area.h) / 1000.0f;
    fx::Pieces pieces;
    // The mesh ids 1 to 3 and material 7 let a test read from a shard which piece it was given.
    for (std::uint32_t i = 1; i <= 3; ++i) pieces.meshes.push_back({i});
    pieces.materials.push_back({7});
    w.insert_resource(std::move(pieces));
  }
  void fly(model::Magic magic, std::int32_t x, std::int32_t y, std::int32_t facing = 1) {
    looks().looks[0].magic = magic;
    // The list is replaced, so one projectile is in flight, at age 5, which the earlier ages in
    // the in-between test are compared with.
    world().projectiles = {sim::world::Projectile{0, shot, x, y, 0, facing, 5}};
  }
  void run(void (*system)(engine::World&)) {
    system(w);
    w.apply_commands();
  }
  // Lights and shards carry the same marker component, so they are told apart by whether they have
  // a point light or a mesh.
  std::vector<engine::Entity> lights() { return w.query<fx::ProjectileLight, engine::PointLight>().entities_list(); }
  std::vector<engine::Entity> shards() { return w.query<fx::ProjectileLight, engine::MeshRenderer>().entities_list(); }
};

TEST_F(Shots, EachMagicHasItsLightAndGlow) {
  struct Case {
    model::Magic magic;
    bool light;
    std::size_t glows;  // particles of a frame that lasts no time
    std::size_t shards;
  };
  using M = model::Magic;
  clock(0);  // no time: no trail, flame, whirl, embers or sparks
  // Lights and shards from the previous case must be gone by the time of each count, so the table
  // also tests that they are replaced and do not pile up.
  for (const auto& c :
       {Case{M::Star, true, 8, 0}, Case{M::Soul, true, 4, 0}, Case{M::Frost, true, 4, 0}, Case{M::Blood, true, 4, 0},
        Case{M::Ruby, true, 4, 7}, Case{M::Rose, true, 4, 0}, Case{M::Gale, true, 0, 0}, Case{M::Hellfire, true, 0, 0},
        Case{M::Thrown, true, 0, 0}, Case{M::Grave, false, 0, 0}, Case{M::Crystal, false, 0, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.magic));
    pool().particles.clear();
    fly(c.magic, 1500, 1200);
    run(fx::projectiles);
    EXPECT_EQ(pool().particles.size(), c.glows);
    EXPECT_EQ(shards().size(), c.shards);
    ASSERT_EQ(lights().size(), c.light ? 1u : 0u);
    if (!c.light) continue;
    const auto e = lights().front();
    const auto& light = w.component<engine::PointLight>(e);
    // The light takes the magic's colour divided by nine, since the particle colours are far
    // brighter than one.
    const Vec3 colour = fx::magic_colour(c.magic) / 9.0f;
    EXPECT_FLOAT_EQ(light.color.r, colour.x);
    EXPECT_FLOAT_EQ(light.color.b, colour.z);
    EXPECT_EQ(light.intensity, 160000.0f);
    EXPECT_EQ(light.range, 6.0f);
    EXPECT_FALSE(light.shadows);
    EXPECT_EQ(w.component<engine::Transform>(e).translation, (Vec3{1.5f, 1.2f, 0.2f})) << "a little nearer the viewer";
    EXPECT_TRUE(w.has<kestrune::bridge::Fleeting>(e));
  }
  // The glow: three sizes pulsing with the clock, a steady flare turning with it.
  fly(M::Soul, 1500, 1200);
  pool().particles.clear();
  run(fx::projectiles);
  const Vec3 c = fx::magic_colour(M::Soul);
  // Each pair is a factor on the magic's colour and a factor on the projectile's size. The last is
  // the flare, told apart below by sprite 2.
  const std::array<std::pair<float, float>, 4> glows{{{0.28f, 1.5f}, {0.8f, 0.7f}, {2.0f, 0.3f}, {0.5f, 1.1f}}};
  for (std::size_t i = 0; i < glows.size(); ++i) {
    const auto& q = pool().particles[i];
    EXPECT_FLOAT_EQ(q.colour.y, glows[i].first * c.y);
    EXPECT_FLOAT_EQ(q.start_size, glows[i].second * size);
    EXPECT_EQ(q.end_size, q.start_size);
    EXPECT_EQ(q.position, (Vec3{1.5f, 1.2f, 0}));
    EXPECT_EQ(q.layer, 2);
    EXPECT_EQ(q.sprite, i == 3 ? 2 : 0);
    EXPECT_LT(q.lifetime, 0.001f) << "drawn in its frame only";
  }
  // Nothing in flight: last frame's lights and shards go, nothing new comes.
  fly(M::Ruby, 1500, 1200);
  run(fx::projectiles);
  world().projectiles.clear();
  pool().particles.clear();
  run(fx::projectiles);
  EXPECT_TRUE(w.query<fx::ProjectileLight>().entities_list().empty());
  EXPECT_TRUE(pool().particles.empty());
  // A projectile of a side or move that does not exist is broken data.
  world().projectiles = {sim::world::Projectile{2, 0, 0, 0, 0, 1, 0}};
  EXPECT_THROW(fx::projectiles(w), std::out_of_range);
  // The side is valid here, so it is the move index that must be refused.
  world().projectiles = {sim::world::Projectile{0, 100000, 0, 0, 0, 1, 0}};
  EXPECT_THROW(fx::projectiles(w), std::out_of_range);
}

TEST_F(Shots, ShownBetweenTheLastTwoSteps) {
  engine::FixedTime fixed;
  fixed.timestep_ns = 16'000'000;
  // 4 of 16 million nanoseconds is 0.25, so a projectile going from 1 m to 2 m is shown at 1.25 m.
  fixed.overstep_ns = 4'000'000;  // a quarter of the way to the next step
  w.insert_resource(fixed);
  struct Case {
    const char* what;
    std::vector<sim::world::Projectile> before;
    float x;
  };
  const auto at = [&](std::int32_t x, std::uint16_t age, std::size_t move) {
    return sim::world::Projectile{0, move, x, 1000, 0, 1, age};
  };
  // A partner from the step before has the same move and an age of 4 or 5. Without one the
  // projectile is drawn where it is now, at 2.0 m. In the last case the 1800 entry is too old, so
  // 1400 is the first match: 1.4 + 0.25 x 0.6 = 1.55.
  for (const auto& c :
       {Case{"a step ago", {at(1000, 4, shot)}, 1.25f}, Case{"same age", {at(1000, 5, shot)}, 1.25f},
        Case{"first step", {}, 2.0f}, Case{"two steps ago", {at(1000, 3, shot)}, 2.0f},
        Case{"another move", {at(1000, 4, shot + 1)}, 2.0f},
        Case{"first of two partners", {at(1800, 3, shot), at(1400, 4, shot), at(1000, 4, shot)}, 1.55f}}) {
    SCOPED_TRACE(c.what);
    fly(model::Magic::Soul, 2000, 1000);
    w.res_mut<kestrune::bridge::Match>().previous.projectiles = c.before;
    run(fx::projectiles);
    ASSERT_EQ(lights().size(), 1u);
    EXPECT_NEAR(w.component<engine::Transform>(lights().front()).translation.x, c.x, 1e-5f);
  }
}

TEST_F(Shots, TrailsDriftBehindWhicheverWayTheyFly) {
  clock(1.0f);
  for (const float facing : {1.0f, -1.0f}) {
    SCOPED_TRACE(facing);
    pool().particles.clear();
    fly(model::Magic::Frost, 0, 1000, static_cast<std::int32_t>(facing));
    run(fx::projectiles);
    const Vec3 p{0, 1, 0};
    std::size_t trail = 0;
    for (std::size_t i = 0; i < pool().particles.size(); ++i) {
      const auto& q = pool().particles[i];
      // The wobble of 2 marks the trail's own particles, so the others made in the same frame are
      // skipped.
      if (q.wobble != 2.0f) continue;  // the glow and the embers
      ++trail;
      // Spread over a sphere around the projectile, each one moving out along its own spoke.
      const Vec3 d = (q.position - p) / (0.35f * size);
      EXPECT_NEAR(length(d), 1.0f, 1e-4f);
      const Vec3 drift = q.velocity - 0.7f * size * d;
      // The drift is against the flight, so its sign flips with the facing, while the slow rise
      // does not.
      EXPECT_NEAR(drift.x, -1.2f * facing, 1e-4f);
      EXPECT_NEAR(drift.y, 0.3f, 1e-4f);
      EXPECT_NEAR(drift.z, 0.0f, 1e-4f);
      EXPECT_FLOAT_EQ(q.start_size, 0.22f * size);
      EXPECT_EQ(q.end_size, 0.0f);
      EXPECT_GE(q.lifetime, 0.2f);
      EXPECT_LE(q.lifetime, 0.55f);
    }
    EXPECT_EQ(trail, 160u) << "160 a second";
  }
}

TEST_F(Shots, FlameStreamsBehindAndThrownLooksLikeHellfire) {
  clock(1.0f);
  const auto stream = [&](model::Magic magic, std::int32_t facing) {
    // A new pool starts its random numbers afresh, which lets the two streams be compared position
    // by position.
    w.insert_resource(Particles{});
    fly(magic, 0, 1000, facing);
    run(fx::projectiles);
    std::vector<Vec3> at;
    for (std::size_t i = 0; i < pool().particles.size(); ++i)
      if (pool().particles[i].sprite == 5) at.push_back(pool().particles[i].position);
    return at;
  };
  for (const std::int32_t facing : {1, -1}) {
    SCOPED_TRACE(facing);
    const auto hellfire = stream(model::Magic::Hellfire, facing);
    EXPECT_EQ(hellfire.size(), 240u) << "240 a second";
    for (const auto& f : hellfire) {
      // Positive means behind the projectile for either facing. The limits allow 0.1 m of spread
      // at both ends of the 0.9 m stream.
      const float behind = -f.x * static_cast<float>(facing);
      EXPECT_GE(behind, -0.1f - 1e-5f);
      EXPECT_LE(behind, 1.0f + 1e-5f) << "up to 0.9 m behind";
    }
    EXPECT_EQ(stream(model::Magic::Thrown, facing), hellfire);
  }
}

TEST_F(Shots, RubyShardsFanOutAhead) {
  for (const float facing : {1.0f, -1.0f}) {
    SCOPED_TRACE(facing);
    clock(1.0f);
    pool().particles.clear();
    fly(model::Magic::Ruby, 1000, 1000, static_cast<std::int32_t>(facing));
    run(fx::projectiles);
    std::vector<std::pair<float, engine::Entity>> fan;
    for (auto e : shards()) fan.emplace_back(w.component<engine::Transform>(e).translation.y, e);
    ASSERT_EQ(fan.size(), 7u);
    // The spokes run from -0.26 to 0.76 radians, where the sine keeps rising, so sorting by height
    // restores the order of i.
    std::ranges::sort(fan);  // lowest first: i = -3 to 3
    for (int i = -3; i <= 3; ++i) {
      const auto e = fan[static_cast<std::size_t>(i + 3)].second;
      // The pieces repeat in turn, so the seven shards use meshes 1, 2, 3, 1, 2, 3, 1.
      const int m = (i + 3) % 3;
      const float a = 0.25f + 0.17f * static_cast<float>(i);
      const Vec3 d{std::cos(a) * facing, std::sin(a), 0};
      const auto& place = w.component<engine::Transform>(e);
      // The piece number also sets the depth, at -0.08, 0 or 0.08 m, so that neighbouring shards
      // do not lie in one plane.
      const Vec3 q = Vec3{1, 1, 0.08f * static_cast<float>(m - 1)} + 0.25f * size * d;
      EXPECT_NEAR(length(place.translation - q), 0.0f, 1e-5f) << i;
      EXPECT_NEAR(length(place.rotation * Vec3{0, 1, 0} - d), 0.0f, 1e-4f) << "points along its spoke";
      // Odd spokes are shorter. The test is against zero because -3 % 2 is -1 in C++.
      EXPECT_FLOAT_EQ(place.scale.y, (i % 2 != 0 ? 0.75f : 0.95f) * size);
      EXPECT_EQ(w.component<engine::MeshRenderer>(e).mesh.id, static_cast<std::uint32_t>(m + 1));
      EXPECT_EQ(w.component<engine::MeshRenderer>(e).material.id, 7u);
    }
    // Sixty sparks a second from each shard, thrown forward.
    std::size_t sparks = 0;
    for (std::size_t i = 0; i < pool().particles.size(); ++i)
      if (const auto& q = pool().particles[i]; q.gravity > 0) {
        ++sparks;
        EXPECT_GT(q.velocity.x * facing, 0.0f);
      }
    EXPECT_EQ(sparks, 7u * 60u);
  }
}

// ---- crystals ----

struct Crystals : Shots {
  void SetUp() override {
    Shots::SetUp();
    looks().looks[0].magic = model::Magic::Crystal;
    clock(1.0f / 60.0f);
  }
  struct Grown {
    fx::Riser riser;
    float placed_y;  // where it waits before it first rises
    std::uint32_t mesh;
  };
  // Runs the system once and returns the crystals it made, then clears them away.
  std::vector<Grown> grow() {
    pool().particles.clear();
    run(fx::grow_rubies);
    std::vector<Grown> out;
    std::vector<engine::Entity> made;
    for (auto [e, r, place, drawn] : w.query<fx::Riser, engine::Transform, engine::MeshRenderer>()) {
      out.push_back({r, place.translation.y, drawn.mesh.id});
      made.push_back(e);
    }
    for (auto e : made) w.despawn(e);
    return out;
  }
  void launch(std::int32_t x) { w.write(kestrune::bridge::FightEvent{Event::ProjectileSpawn{0, shot, x, 1000}}); }
};

TEST_F(Crystals, BurstsUnderTheDefenderAndAtTheLaunch) {
  struct Case {
    const char* what;
    bool in_move;
    std::size_t count;
    float centre, radius, low, high;  // rise heights
  };
  // The defender is placed away from the origin, so a burst under it cannot be mistaken for one
  // laid at the event's x of 0.
  world().fighters[1].x = 1300;
  for (const auto& c :
       {Case{"hit in the move", true, 9, 1.3f, 0.5f, 0.2f, 0.7f}, Case{"launch", true, 4, -0.4f, 0.22f, 0.05f, 0.4f},
        Case{"hit after the move", false, 0, 0, 0, 0, 0}}) {
    SCOPED_TRACE(c.what);
    world().fighters[0].state = c.in_move ? State{State::Move{shot}} : State{State::Idle{}};
    // The launch case is the one with a negative centre, and this picks which event is sent.
    if (c.centre < 0)
      launch(-400);
    else
      w.write(
          kestrune::bridge::FightEvent{Event::Hit{.heavy = true, .side = 0, .move_index = shot, .x = 0, .y = 1000}});
    const auto grown = grow();
    ASSERT_EQ(grown.size(), c.count);
    if (c.count == 0) continue;
    EXPECT_EQ(pool().particles.size(), 3 * c.count) << "three sparks each";
    std::array<std::size_t, 3> meshes{};
    for (const auto& g : grown) {
      const Vec3 offset = g.riser.base - Vec3{c.centre, 0, 0};
      EXPECT_LE(length(offset), c.radius + 1e-5f);
      EXPECT_EQ(g.riser.base.y, 0.0f);
      EXPECT_GE(g.riser.height, c.low - 1e-5f);
      EXPECT_LE(g.riser.height, c.high + 1e-5f);
      EXPECT_EQ(g.riser.age, 0.0f);
      // Leaning outward: the crystal's axis tips the way it stands from the centre.
      const Vec3 axis = g.riser.rotation * Vec3{0, 1, 0};
      // The tilt and the offset from the centre must not point against each other; a crystal right
      // at the centre gives zero, which passes.
      EXPECT_GE(axis.x * offset.x + axis.z * offset.z, -1e-5f);
      EXPECT_FLOAT_EQ(g.placed_y, -2.0f) << "hidden until it rises";
      ++meshes.at(g.mesh - 1);
    }
    // Nine crystals give three of each piece. Four give 4 + 2 over 3 = 2 of the first and 4 / 3 =
    // 1 of the last.
    EXPECT_EQ(meshes[0], (c.count + 2) / 3) << "the three pieces in turn";
    EXPECT_EQ(meshes[2], c.count / 3);
  }
  // Other magic, and other events, grow nothing.
  looks().looks[0].magic = model::Magic::Ruby;
  launch(0);
  EXPECT_TRUE(grow().empty());
  looks().looks[0].magic = model::Magic::Crystal;
  w.write(kestrune::bridge::FightEvent{Event::MoveStart{0, shot}});
  EXPECT_TRUE(grow().empty());
}

TEST_F(Crystals, TrailsLaidEveryFifthOfAMetre) {
  launch(0);
  EXPECT_EQ(grow().size(), 4u);
  struct Step {
    std::vector<std::int32_t> xs;  // side 0's projectiles in flight
    std::vector<float> bursts;     // centres of the trail bursts laid
  };
  // Distances run from the last burst, starting at 0. After 0.21 m, 0.39 is only 0.18 m away.
  // After 1.0 m, 1.1 is too near but 0.78 is 0.22 m away. From there 1.2 lays a burst, and 0.79 is
  // then far from that one.
  const std::vector<Step> flight{
      {{150}, {}},
      {{200}, {}},  // exactly 0.2 m: not yet
      {{210}, {0.21f}},
      {{390}, {}},
      {{1000}, {1.0f}},              // a long frame lays one burst, not three
      {{1100, 780}, {0.78f}},        // a second projectile shares the side's memory
      {{1200, 790}, {1.2f, 0.79f}},  // each far from where the other laid the last
  };
  for (const auto& step : flight) {
    SCOPED_TRACE(step.xs.front());
    world().projectiles.clear();
    for (auto x : step.xs) world().projectiles.push_back({0, shot, x, 1500, 0, 1, 10});
    const auto grown = grow();
    ASSERT_EQ(grown.size(), 3 * step.bursts.size());
    std::vector<std::size_t> around(step.bursts.size());
    for (const auto& g : grown) {
      const auto near =
          std::ranges::find_if(step.bursts, [&](float c) { return std::abs(g.riser.base.x - c) <= 0.2f + 1e-5f; });
      ASSERT_NE(near, step.bursts.end()) << g.riser.base.x;
      ++around[static_cast<std::size_t>(near - step.bursts.begin())];
      EXPECT_GE(g.riser.height, 0.1f - 1e-5f);
      EXPECT_LE(g.riser.height, 0.5f + 1e-5f);
    }
    for (auto n : around) EXPECT_EQ(n, 3u);
  }
}

}  // namespace
