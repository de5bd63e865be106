/*
 * Checks the trail, frost, drain and fire effects by driving the effect functions directly, one
 * frame at a time. The trail tests feed a made-up blade to the sampler and need no engine world.
 * The Spells fixture builds a world from two shipped fighters with invented looks; its tests set
 * fighter states by hand, choose the frame length through the virtual clock, run one effect and
 * inspect the result. The effects add to one shared particle pool, so counts are cumulative until
 * a test clears it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/time.hpp"
#include "kestrune_game/bridge.hpp"
#include "kestrune_game/flow.hpp"
#include "kestrune_game/fx.hpp"
#include "kestrune_game/model_nodes.hpp"
#include "kestrune_game/testfighters.hpp"

namespace {

namespace fx = kestrune::fx;
namespace model = kestrune::model;
using fx::Particles;
using fx::Vec3;
using State = sim::fighter::FighterState;
using sim::world::Event;

// Sprite 5 is what tells a flame from the other particles here, so flames can be counted apart
// from embers in the same pool.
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
  // The expected counts stay between 4 and 14. Inside that range they cover about a fifth of a
  // second: 13 samples at 1/60 s span 0.217 s and 6 at 1/30 s span 0.2 s. Both zeros must give the
  // longest trail; a plain division by minus zero would give minus infinity and land at the short
  // end.
  for (const auto c : {Case{1.0f / 60.0f, 13}, Case{1.0f / 30.0f, 6}, Case{1.0f / 120.0f, 14}, Case{0.001f, 14}, Case{0.1f, 4},
                       Case{0.05f, 4}, Case{0.0f, 14}, Case{-0.0f, 14}}) {
    EXPECT_EQ(fx::trail_keep(c.interval), c.keep) << c.interval;
  }
}

// One side's trail fed a blade that moves `step` metres along x each frame.
struct Swing {
  fx::Trails trails;
  Particles pool;
  float x = 0;
  // The blade moves before it is sampled, so after a sampled frame the newest entry carries the
  // current x. The edge runs from y 1 down to y 0.5, and only side 0 is fed.
  void frame(bool active, float dt, float step = 0.01f, bool hit_stop = false, kestrune::model::Magic magic = model::Magic::Star) {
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
    // Forty frames fill the trail in each case: at 144 a second one sample in three frames gives
    // about 13, more than the 11 that are kept.
    for (int i = 0; i < 40; ++i) s.frame(true, c.dt);
    EXPECT_EQ(s.queue().size(), c.kept);
    EXPECT_FLOAT_EQ(s.queue().front().first.x, s.x) << "newest first";
    // Once the swing ends one sample goes in each frame that reaches the step.
    int frames = 0;
    while (!s.queue().empty()) {
      s.frame(false, c.dt);
      ++frames;
      // The bound turns a trail that never empties into a failure instead of an endless loop.
      ASSERT_LT(frames, 100);
    }
    // A frame shorter than the step may remove nothing, so at 144 a second emptying takes more
    // frames than there are samples and only the bound above applies.
    if (c.dt >= fx::TRAIL_STEP) {
      EXPECT_EQ(frames, static_cast<int>(c.kept));
    }
  }
  // Between samples the head follows the blade instead of adding.
  Swing s;
  s.frame(true, 0.01f);
  s.frame(true, 0.004f);
  // Both frames moved the blade 0.01 m, so the single entry has to show x 0.02, not the 0.01 it
  // was added with.
  ASSERT_EQ(s.queue().size(), 1u) << "the first frame adds at once, the next not before the step";
  EXPECT_FLOAT_EQ(s.queue().front().first.x, s.x);
  EXPECT_FLOAT_EQ(s.queue().front().second.y, 0.5f);
}

TEST(FxTrails, StoppedClockAndHitStop) {
  // A stopped clock on an empty queue still adds a sample, keeping the longest trail.
  Swing stopped;
  stopped.frame(true, 0.0f);
  stopped.frame(true, 0.0f);
  // The second stopped frame adds nothing but still moves the head, which ends at x 0.02.
  ASSERT_EQ(stopped.queue().size(), 1u);
  EXPECT_FLOAT_EQ(stopped.queue().front().first.x, stopped.x);
  EXPECT_TRUE(stopped.pool.particles.empty());

  Swing s;
  // Five samples leave room below the limit of 13 for this frame length, so a later addition shows
  // up as growth and is not hidden by trimming.
  for (int i = 0; i < 5; ++i) s.frame(true, 1.0f / 60.0f);
  const auto before = s.queue();
  // In hit-stop a blade that barely moved changes nothing, not even the head.
  s.frame(true, 1.0f / 60.0f, 0.01f, true);
  // The blade went from 0.05 m to 0.06 m here. The next frame takes it to 0.09 m, which is 0.04 m
  // from the unchanged head and past the 2 cm limit.
  EXPECT_EQ(s.queue(), before);
  // One that moved 2 cm or more adds, once the clock allows.
  s.frame(true, 1.0f / 60.0f, 0.03f, true);
  EXPECT_EQ(s.queue().size(), before.size() + 1);
  // An inactive trail in hit-stop keeps all its samples.
  const auto held = s.queue();
  for (int i = 0; i < 5; ++i) s.frame(false, 1.0f / 60.0f, 0.0f, true);
  EXPECT_EQ(s.queue(), held);
}

TEST(FxTrails, FastSwingsShedEmbers) {
  struct Case {
    model::Magic magic;
    float step;
    bool embers, flames;
  };
  // At 1/60 s a step of 0.08 m is 4.8 m/s and one of 0.07 m is 4.2 m/s, so the first two cases
  // enclose the speed at which embers start.
  for (const auto c : {Case{model::Magic::Star, 0.08f, true, false}, Case{model::Magic::Star, 0.07f, false, false},
                       Case{model::Magic::Hellfire, 0.08f, true, true}, Case{model::Magic::Thrown, 0.08f, true, false}}) {
    SCOPED_TRACE(static_cast<int>(c.magic));
    Swing s;
    s.frame(true, 1.0f / 60.0f, c.step, false, c.magic);
    // Speed needs two samples to compare, so the first frame can never shed, however fast the
    // blade is.
    EXPECT_TRUE(s.pool.particles.empty()) << "one sample sheds nothing";
    s.frame(true, 1.0f / 60.0f, c.step, false, c.magic);
    const auto n = s.pool.particles.size();
    const auto flames = tongues(s.pool);
    EXPECT_EQ(flames > 0, c.flames);
    EXPECT_EQ(n - flames >= 2, c.embers);
    // Hellfire mixes flames into the pool, so its first particle need not be an ember. The exact
    // count and the colour are checked only where no flames are expected.
    if (c.embers && !c.flames) {
      EXPECT_EQ(n, 2u);
      const auto& e = s.pool.particles[0];
      const Vec3 expected = 0.55f * fx::magic_colour(c.magic);
      EXPECT_FLOAT_EQ(e.colour.x, expected.x);
      EXPECT_FLOAT_EQ(e.colour.w, 0.55f);
      // The edge spans y 0.5 to 1, so its outer half starts at 0.75; the 0.05 allows for scatter
      // around the edge.
      EXPECT_GE(e.position.y, 0.75f - 0.05f) << "from the outer half of the sampled edge";
    }
  }
}

// Two fighters whose looks the tests make up.
struct Spells : ::testing::Test {
  engine::World w;
  // The slash strike starts with the idle clip, which swings nothing, so a test must give it a
  // swinging clip before a trail draws. The throwing strike starts with its grip on, which the
  // drain test later switches off.
  void SetUp() override {
    auto world = kestrune::testing::fighting(kestrune::testing::shipped("lucifer"), kestrune::testing::shipped("reaper"));
    w.insert_resource(kestrune::bridge::Match(std::move(world), kestrune::bridge::Source::words({})));
    model::Looks looks;
    for (auto& look : looks.looks) {
      look.strikes["slash"] = model::Strike{.clip = "idle"};
      look.strikes["throwing"] = model::Strike{.clip = "hold", .grip = true};
      look.weapon = {"Weapon", 1.0f};
    }
    w.insert_resource(std::move(looks));
    w.insert_resource(Particles{});
    w.add_message<kestrune::bridge::FightEvent>();
    clock(1.0f / 60.0f);
  }
  // Effects take their frame length from this resource. A whole second makes a count equal to the
  // rate per second, and zero stands for a stopped clock.
  void clock(float dt) { w.insert_resource(engine::VirtualTime{.delta = dt}); }
  sim::world::World& world() { return w.res_mut<kestrune::bridge::Match>().world; }
  model::Looks& looks() { return w.res_mut<model::Looks>(); }
  Particles& pool() { return w.res_mut<Particles>(); }
  // Finds a move by its properties, so the tests do not depend on the order of the shipped move
  // list.
  std::size_t move(std::size_t side, auto pick) {
    const auto& moves = world().def(side).moves;
    const auto it = std::ranges::find_if(moves, pick);
    EXPECT_NE(it, moves.end());
    return static_cast<std::size_t>(it - moves.begin());
  }
};

TEST_F(Spells, WhichStrikesDrawTrails) {
  // Move 0 must resolve to the strike named slash, because the edits to that entry below are what
  // switch the trail on and off.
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
  world().fighters[1].state = State::Damned{0};
  // The frame is counted on the victim, not on the performer. A strike at 40 gives frames 26 to
  // 51. A strike at 5 would start at -9, so the window must begin at 0 and not wrap round.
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
    // The first and last frames alone would miss a gap; the count shows that the window is
    // unbroken.
    EXPECT_EQ(on.size(), static_cast<std::size_t>(last - first + 1));
  }
}

TEST_F(Spells, RecordTrailsSamplesTheWeaponEdge) {
  world().fighters[0].state = State::Move{0};
  looks().looks[0].strikes["slash"].clip = "slash";
  engine::GlobalTransform place;
  place.matrix = engine::math::mat4f::translation(Vec3{2, 1, 0});
  w.spawn_with(model::Part{0, model::PartKind::Weapon}, place);
  w.spawn_with(model::Part{1, model::PartKind::HeadLoose}, place);
  w.insert_resource(fx::Trails{});
  fx::record_trails(w);
  const auto& trails = w.res<fx::Trails>();
  ASSERT_EQ(trails.samples[0].size(), 1u);
  // The part sits at y 1 and the weapon is 1.0 long, so the tip is at y 2 and the inner end, at
  // 0.55 of the length, is at y 1.55.
  EXPECT_EQ(trails.samples[0].front().first, (Vec3{2, 2, 0}));
  EXPECT_EQ(trails.samples[0].front().second, (Vec3{2, 1.55f, 0}));
  EXPECT_TRUE(trails.samples[1].empty());
  // A part naming a side past 1 is broken data, reported with its number.
  w.spawn_with(model::Part{2, model::PartKind::Weapon}, place);
  EXPECT_THROW(fx::record_trails(w), std::out_of_range);
}

TEST_F(Spells, FrostAroundSlowedFighters) {
  world().fighters[1].slow = 30;
  // Fighter positions are in thousandths of a metre, so 800 puts the feet at 0.8 m, the lowest
  // height the particles may have.
  world().fighters[1].y = 800;
  clock(1.0f);
  fx::frost(w);
  // One slowed fighter over one second gives the full rate of 90; the other fighter is not slowed
  // and must add nothing.
  ASSERT_EQ(pool().particles.size(), 90u);
  for (std::size_t i = 0; i < pool().particles.size(); ++i) {
    const auto& p = pool().particles[i];
    // The second fighter stands at x 0.9 m. Comparing squares avoids a root: 0.16 is a radius of
    // 0.4 m, with a little room for rounding.
    const float dx = p.position.x - 0.9f, dz = p.position.z;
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
  const auto release = world().def(0).moves[grab].throw_->release;
  world().fighters[0].state = State::Throwing{grab};
  clock(1.0f);
  // Sets the thrower's frame and empties the pool first, so each result is the yield of that one
  // frame.
  const auto drained = [&](std::uint16_t frame) {
    world().fighters[0].state_frame = frame;
    pool().particles.clear();
    fx::drink(w);
    return pool().particles.size();
  };
  // The drain runs from frame 8 up to, but not including, the release frame. Both ends are tested
  // from each side, and with a one-second clock 160 is the rate per second.
  EXPECT_EQ(drained(7), 0u);
  EXPECT_EQ(drained(8), 160u);
  EXPECT_EQ(drained(static_cast<std::uint16_t>(release - 1)), 160u);
  EXPECT_EQ(drained(release), 0u);
  // Each drop reaches the thrower's upper body as it dies.
  drained(10);
  const auto& p = pool().particles[0];
  // Follows the drop along its straight path to the end of its life. The target is 0.5 m in front
  // of the thrower at x -0.9 m and 1.3 m up; the tolerance grows with the lifetime because it
  // allows 0.5 m/s of spread on each axis.
  const Vec3 end = p.position + p.lifetime * p.velocity;
  EXPECT_NEAR(end.x, -0.9f + 0.5f, 0.5f * p.lifetime + 1e-4f);
  EXPECT_NEAR(end.y, 1.3f, 0.5f * p.lifetime + 1e-4f);
  looks().looks[0].strikes["throwing"].grip = false;
  EXPECT_EQ(drained(10), 0u);
  world().fighters[0].state = State::Throwing{9999};
  // A move index beyond the fighter's list must raise an error, not read past the end.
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
  // With the clock stopped, flames that depend on elapsed time drop out and only the burst of the
  // hit is counted.
  clock(0);
  for (const auto& c : {Case{"special", State::Move{special}, 70}, Case{"normal", State::Move{normal}, 0},
                        Case{"left the move", State::Idle{}, 0}}) {
    SCOPED_TRACE(c.what);
    world().fighters[0].state = c.state;
    pool().particles.clear();
    // The event names the special in each case, so the differing results show that the attacker's
    // present state decides whether the hit bursts.
    w.write(kestrune::bridge::FightEvent{Event::Hit{.heavy = true, .side = 0, .move_index = special, .x = 0, .y = 1000}});
    fx::burn(w);
    EXPECT_EQ(tongues(pool()), c.flames);
  }
  world().fighters[0].state = State::Idle{};
  w.write(kestrune::bridge::FightEvent{Event::Hit{.heavy = true, .side = 2, .move_index = 0, .x = 0, .y = 0}});
  EXPECT_THROW(fx::burn(w), std::out_of_range);
}

TEST_F(Spells, RagingFlamesShareOneAccumulatorOnFightPages) {
  world().fighters[0].raging = true;
  world().fighters[1].raging = true;
  world().fighters[1].state = State::Rage{};
  // A tenth of a second makes the amounts easy to follow: 4.2 flames for side 0 is 42 a second,
  // and 26 for side 1 in its Rage state is 260 a second.
  clock(0.1f);
  // Without a Flow resource nothing may be emitted or saved up either; a debt carried into the
  // next call would push its total above 30.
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
  const auto special = move(0, [](const auto& m) { return m.kind == sim::data::Kind::Special && !m.projectile; });
  world().fighters[0].state = State::Move{special};
  world().fighters[0].vx = 50;
  clock(1.0f / 60.0f);
  const auto pyres = [&] { return w.query<fx::Pyre, engine::Transform>().entities_list(); };
  std::vector<float> left;
  // Traced in metres: -0.1, -0.05, 0 and 0.1 are all within 0.14 of 0; 0.15 lays the first pyre;
  // 0.4 is 0.25 further and lays the second; 0.41 is only 0.01 on; 0.56 is 0.16 from the second
  // and lays the third.
  for (int x : {-100, -50, 0, 100, 150, 400, 410, 560}) {
    world().fighters[0].x = x;
    fx::burn(w);
    // Pyres are spawned through deferred commands, so they have to be applied before the queries
    // can find them.
    w.apply_commands();
  }
  for (auto e : pyres()) left.push_back(w.component<engine::Transform>(e).translation.x);
  // The query promises no laying order, so the positions are sorted before comparison.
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
  // The oldest pyre burned for 0.05 s during the run and 0.6 s since, 0.65 s in all, so all three
  // were still there. This step takes even the newest to 0.8 s, past its end.
  clock(0.2f);
  fx::burn(w);
  w.apply_commands();
  EXPECT_TRUE(pyres().empty());
}

}  // namespace
