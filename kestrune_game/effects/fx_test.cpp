/*
 * Holds the particle effects to exact numbers along their path: emitters push particles, marks and
 * ripples into one pool, fade ages and settles them, and the drawing turns what is left into one
 * quad builder per layer. The emitter tests work on a bare pool. The motion and fight event tests
 * go through a World, because those systems find the pool, the clock and the match there as
 * resources, so the fixtures or the tests insert these before a system runs. The last test runs
 * the whole plugin in an App.
 */
#include "kestrune_game/effects/fx.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "engine/time.hpp"
#include "kestrune_game/arena/air.hpp"
#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/eye.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/testing/testfighters.hpp"

namespace {

namespace fx = kestrune::fx;
using fx::Particle;
using fx::Particles;
using fx::Vec3;
using fx::Vec4;
using sim::world::Event;

// Layer 0 takes the blood, 1 the lit particles and 2 the glow, as the table in Counts shows.
std::size_t on_layer(const Particles& pool, std::uint8_t layer) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < pool.particles.size(); ++i) n += pool.particles[i].layer == layer ? 1 : 0;
  return n;
}

TEST(FxPool, FullPoolDropsTheOldest) {
  Particles pool;
  // Each lifetime doubles as a serial number, so the checks below can tell which particles
  // survived and in what order.
  for (std::size_t i = 0; i < fx::POOL_SIZE; ++i) {
    Particle p;
    p.lifetime = static_cast<float>(i);
    pool.push(p);
  }
  // This is the slot of the oldest particle. Once the ring wraps, the newest one must land in this
  // same slot, although it is last in order.
  const Particle* storage = &pool.particles[0];
  Particle newest;
  newest.lifetime = -1;
  pool.push(newest);
  ASSERT_EQ(pool.particles.size(), fx::POOL_SIZE);
  EXPECT_EQ(pool.particles.front().lifetime, 1.0f);  // particle 0 went
  EXPECT_EQ(pool.particles.back().lifetime, -1.0f);
  // The ring keeps its one block of storage.
  EXPECT_EQ(&pool.particles[fx::POOL_SIZE - 1], storage);
  // Erasing runs on a ring that has already wrapped. The even lifetimes go, so 1 is followed by 3;
  // the newest stays too, since -1 % 2 is -1 in C++ and not 0.
  pool.particles.erase_if([](const Particle& p) { return static_cast<int>(p.lifetime) % 2 == 0; });
  EXPECT_EQ(pool.particles.front().lifetime, 1.0f);
  EXPECT_EQ(pool.particles[1].lifetime, 3.0f);
}

TEST(FxPool, RandomIsTheSharedXorshift) {
  Particles pool;
  // A new pool starts from this state, and the comparison is exact, so another seed or an extra
  // draw inside the generator fails at the first number.
  std::uint32_t x = 0x9E3779B9u;
  for (int i = 0; i < 5; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The factor is two to the power of -32. Converting to float rounds, so the very largest
    // states give exactly 1 and callers cannot count on a draw staying below it.
    EXPECT_EQ(pool.random(), static_cast<float>(x) * 0x1p-32f);
  }
}

TEST(FxEmitters, Counts) {
  // The emitters are lambdas without captures, which is what lets them be stored as plain function
  // pointers.
  struct Case {
    const char* what;
    void (*emit)(Particles&);
    std::size_t blood, lit, glow;
  };
  const Case cases[] = {
      {"blood 5",
       [](Particles& p) {
         // Blood makes two droplets for each one asked for: 5 gives 10 here, and 26 gives 52
         // below, where four lit particles come with them.
         p.blood({}, {1, 0, 0}, 5, 4);
       },
       10, 0, 0},
      {"blood 26",
       [](Particles& p) {
         p.blood({}, {1, 0, 0}, 26, 4);
       },
       52, 4, 0},
      {"vanish",
       [](Particles& p) {
         p.vanish({}, {1, 1, 1, 1});
       },
       0, 46, 24},
      {"dust", [](Particles& p) { p.dust({}, 16, 2.4f); }, 0, 16, 0},
      {"flash",
       [](Particles& p) {
         p.flash_burst({}, 1, {1, 1, 1, 1});
       },
       0, 0, 3},
      // Two flares and a ring, 16 streaks, 20 sparks, 10 embers on the glow layer; 8 smoke.
      {"impact 1.0",
       [](Particles& p) {
         p.impact({}, {1, 0, 0}, 1.0f, {1, 1, 1, 1});
       },
       0, 8, 2 + 2 + 16 + 20 + 10},
      {"whirl stopped", [](Particles& p) { fx::whirl(p, {}, 1, 0); }, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // A fresh pool for each case keeps the counts apart and starts each emitter from the same
    // random state.
    Particles pool;
    c.emit(pool);
    EXPECT_EQ(on_layer(pool, 0), c.blood) << c.what;
    EXPECT_EQ(on_layer(pool, 1), c.lit) << c.what;
    EXPECT_EQ(on_layer(pool, 2), c.glow) << c.what;
  }
  Particles stopped;
  fx::whirl(stopped, {}, 1, 0);
  // No particle appears, yet the random state has moved on. Later effects therefore see the same
  // sequence whether or not this one emitted anything.
  EXPECT_NE(stopped.rng, Particles{}.rng) << "the count still takes its draw";
}

// The threshold lies above 0.8 and no higher than 1. Past it the two outputs grow differently:
// going from scale 1 to 2 doubles the mark from 1.3 to 2.6, but raises the ripple by half, from
// 0.034 to 0.051.
TEST(FxEmitters, ImpactMarksOnlyAboveScale) {
  for (const auto& [scale, marked, ripple] :
       {std::tuple{0.8f, false, 0.0f}, {2.0f, true, 0.051f}, {1.0f, true, 0.034f}}) {
    Particles pool;
    pool.impact({1, 2, 0}, {}, scale, {1, 1, 1, 1});
    EXPECT_EQ(pool.marks.size(), marked ? 1u : 0u) << scale;
    EXPECT_EQ(pool.ripple.has_value(), marked) << scale;
    if (marked) {
      EXPECT_NEAR(pool.ripple->strength, ripple, 1e-6f);
      EXPECT_FLOAT_EQ(pool.marks[0].size, 1.3f * scale);
    }
  }
}

// Calm shrinks and dims a flare: size 1 starts at 0.65 and ends 1.35 times larger, at 0.8775. The
// colour channels 9, 7 and 5 all come down to 1, so nothing is brighter than white, and alpha
// drops to 0.6.
TEST(FxEmitters, CalmFlare) {
  Particles pool;
  pool.calm = true;
  pool.flare({}, 1, {9, 7, 5, 1}, 0.1f);
  const auto& p = pool.particles.back();
  EXPECT_FLOAT_EQ(p.start_size, 0.65f);
  EXPECT_FLOAT_EQ(p.end_size, 0.8775f);
  EXPECT_EQ(p.colour, (Vec4{1, 1, 1, 0.6f}));
}

TEST(FxEmitters, SeededDropletsStayInTheirRanges) {
  Particles pool;
  pool.blood({0, 1, 0}, {0.9f, 0.35f, 0}, 26, 5.4f);
  // The loop counts on the droplets being pushed ahead of the four lit particles that a burst of
  // 26 also makes; pushing those first would put particles of another kind under these indices.
  for (std::size_t i = 0; i < 52; ++i) {
    const auto& p = pool.particles[i];
    EXPECT_TRUE(p.sticks);
    EXPECT_GE(p.start_size, 0.0025f);
    EXPECT_LE(p.start_size, 0.013f);
    // A droplet keeps its size in flight; its growth comes when it settles into a stain.
    EXPECT_EQ(p.start_size, p.end_size);
  }
}

// ---- pictures ----

TEST(FxPictures, AtlasBytes) {
  const auto img = fx::atlas();
  ASSERT_EQ(img.width, 2048u);
  ASSERT_EQ(img.height, 256u);
  // Pixels are stored row by row with four bytes each, so the fourth byte at the returned pointer
  // is alpha. The row is widened before the multiplication.
  const auto px = [&](std::uint32_t x, std::uint32_t y) { return &img.rgba[(std::size_t{y} * img.width + x) * 4]; };
  // A cell is 256 pixels wide, an even number, so four pixels share its middle and must agree.
  for (auto [x, y] : {std::pair{127u, 127u}, {128u, 127u}, {127u, 128u}, {128u, 128u}})
    EXPECT_EQ(px(x, y)[3], 254) << x << "," << y;
  // Clear corners in all eight cells keep a sprite from showing the square outline of its quad.
  for (std::uint32_t c = 0; c < 8; ++c)
    for (auto [x, y] : {std::pair{0u, 0u}, {255u, 0u}, {0u, 255u}, {255u, 255u}})
      EXPECT_EQ(px(c * 256 + x, y)[3], 0) << c;
  std::uint8_t darkest = 255;
  for (std::uint32_t y = 0; y < 256; ++y)
    for (std::uint32_t x = 0; x < 2048; ++x) {
      const auto* p = px(x, y);
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
      // Cell 4 is the one that may hold grey. Elsewhere the shape lives in alpha alone and the
      // colour must be pure white, so that the particle's own colour is not darkened.
      if (x / 256 == 4)
        darkest = std::min(darkest, p[0]);
      else if (p[0] != 255)
        FAIL() << "grey in cell " << x / 256;
    }
  // The two bounds work together: shading must be present in cell 4, but it must not go darker
  // than 89.
  EXPECT_GE(darkest, 89);
  EXPECT_LT(darkest, 255);
}

TEST(FxPictures, SplatBytes) {
  const auto [colour, normal] = fx::splats();
  EXPECT_EQ(colour.levels, 5u);
  EXPECT_TRUE(colour.srgb);
  EXPECT_FALSE(normal.srgb);
  std::size_t bytes = 0;
  // Each level is a row of eight square cells, four bytes a pixel, halving from 128 to 8. That is
  // 524288 + 131072 + 32768 + 8192 + 2048 = 698368 bytes, with the levels packed one after
  // another.
  for (std::uint32_t n = 128; n >= 8; n /= 2) bytes += std::size_t{8} * n * n * 4;
  ASSERT_EQ(colour.rgba.size(), bytes);
  ASSERT_EQ(normal.rgba.size(), bytes);
  // The centre of the droplet bead at level 0.
  for (auto [x, y] : {std::pair{63u, 63u}, {64u, 64u}}) {
    // A row of level 0 is 8 * 128 = 1024 pixels, so these two pixels lie on either side of the
    // middle of cell 0.
    const auto* p = &colour.rgba[(std::size_t{y} * 1024 + x) * 4];
    EXPECT_EQ(p[0], 185);
    EXPECT_EQ(p[3], 255);
  }
  // The smallest level still holds the shapes: the bead's centre is thick there too.
  const std::size_t last = bytes - std::size_t{64} * 8 * 4;
  // The last level is 64 by 8 pixels, and pixel (4, 4) is beside the middle of its first cell.
  EXPECT_GT(colour.rgba[last + (std::size_t{4} * 64 + 4) * 4 + 3], 200);
  // The assertion stops at the first wrong byte, where an expectation could report thousands.
  for (std::size_t i = 3; i < normal.rgba.size(); i += 4) ASSERT_EQ(normal.rgba[i], 255);
  EXPECT_EQ(fx::splat(0, 0, 0), 1.0f);
  // Coordinates are measured from the middle of the shape. Every irregular splat must fade out
  // before the corner of its cell, or it would run into its neighbour, and must still be solid in
  // the middle.
  for (std::uint32_t seed = 1; seed < 8; ++seed) {
    EXPECT_EQ(fx::splat(seed, 0.99f, 0.99f), 0.0f) << seed;
    EXPECT_GT(fx::splat(seed, 0, 0), 0.5f) << seed;
  }
}

TEST(FxPictures, BonyArmBounds) {
  const auto arm = fx::bony_arm();
  // Starting from impossible extremes lets the first vertex set both bounds.
  float lo = 1e9f, hi = -1e9f;
  for (const auto& p : arm.positions) {
    lo = std::min(lo, p.y);
    hi = std::max(hi, p.y);
  }
  EXPECT_NEAR(lo, -0.02325f, 1e-4f);
  EXPECT_NEAR(hi, 0.66f, 0.005f);
  const auto capsule = engine::Mesh::capsule(1, 1, 8, 4).positions.size();
  const auto sphere = engine::Mesh::uv_sphere(1, 8, 6).positions.size();
  // The vertex count of a primitive follows from its segment counts, so primitives of size 1 are
  // enough to predict the total.
  EXPECT_EQ(arm.positions.size(), 20 * capsule + 40 * sphere);
}

// ---- motion ----

struct Clocked : ::testing::Test {
  engine::World w;
  void SetUp() override {
    w.insert_resource(Particles{});
    w.insert_resource(engine::VirtualTime{});
  }
  // The pool is looked up on each call, so a test keeps no reference across a system that might
  // replace it.
  Particles& pool() { return w.res_mut<Particles>(); }
  // Sets the frame time by hand and runs the system once, so a test decides exactly how long each
  // frame lasts.
  void step(float dt) {
    w.res_mut<engine::VirtualTime>().delta = dt;
    fx::fade(w);
  }
};

// A glow meant for a single frame lives 0.0001 s, far less than a frame of 1/60 s. Ageing it by
// the whole frame at once would remove it before it was ever drawn.
TEST_F(Clocked, OneFrameGlowLivesItsFrame) {
  Particle p;
  p.lifetime = 0.0001f;
  pool().push(p);
  step(1.0f / 60);
  ASSERT_EQ(pool().particles.size(), 1u);
  // The first step gives the smallest normal positive age instead of 1/60. That is still within
  // the lifetime, so the particle is kept, and the next step ends it.
  EXPECT_EQ(pool().particles[0].age, std::numeric_limits<float>::min());
  step(1.0f / 60);
  EXPECT_TRUE(pool().particles.empty());
}

TEST_F(Clocked, DropletsStainInsideTheFloorOnly) {
  // Both droplets start at height 0.02 and fall about 3 / 60 = 0.05 in the step, so both cross the
  // floor's height. The one difference is x: 0 is over the floor and 11.5 is beyond its edge.
  for (float x : {0.0f, 11.5f}) {
    Particle p;
    p.position = {x, 0.02f, 0};
    p.velocity = {0, -3, 0};
    p.gravity = 9.8f;
    p.sticks = true;
    p.start_size = p.end_size = 0.01f;
    p.lifetime = 2.5f;
    pool().push(p);
  }
  // This particle does not stick, and it goes in last so that indices 0 and 1 remain the droplets.
  pool().push(Particle{.lifetime = 5});
  step(1.0f / 60);
  const auto& inside = pool().particles[0];
  const auto& outside = pool().particles[1];
  EXPECT_TRUE(inside.settled);
  EXPECT_FLOAT_EQ(inside.start_size, 0.24f);  // the first of nine is the big one
  EXPECT_FLOAT_EQ(inside.lifetime, 22.0f);
  EXPECT_EQ(inside.layer, 0);
  EXPECT_FALSE(outside.settled);
  // Beyond the edge there is nothing to land on, so the droplet keeps falling past the height
  // where the other one stopped.
  EXPECT_LT(outside.position.y, 0.012f);
}

// Full strength is 170000. Calm leaves 0.15 of it, 25500, and one frame of 1/60 s leaves 0.81 of
// it, 137700.
TEST_F(Clocked, ImpactLightFlashAndDecay) {
  for (auto [calm, dt, intensity] :
       {std::tuple{false, 0.0f, 170000.0f}, {true, 0.0f, 25500.0f}, {false, 1.0f / 60, 137700.0f}}) {
    kestrune::save::Save save;
    save.settings.calm = calm;
    w.insert_resource(save);
    const auto light = w.spawn_with(fx::ImpactLight{}, engine::PointLight{}, engine::Transform{});
    pool().flash = fx::Pulse{{1, 1, 0}, 1.0f};
    step(dt);
    EXPECT_NEAR(w.component<engine::PointLight>(light).intensity, intensity, 1.0f) << calm << " " << dt;
    // The flash was at z = 0, so the light is held 0.7 in front of it, where it can shine on the
    // fighters.
    EXPECT_FLOAT_EQ(w.component<engine::Transform>(light).translation.z, 0.7f);
    // The flash is a request that is used up once; left in place, it would relight the lamp every
    // frame.
    EXPECT_FALSE(pool().flash);
    // The next round spawns its own light, and two would otherwise share one flash.
    w.despawn(light);
  }
}

TEST_F(Clocked, CleanEmptiesWhenTheTickGoesBack) {
  const auto defs = sim::world::Defs{kestrune::testing::shipped("lucifer"), kestrune::testing::shipped("reaper")};
  auto match =
      kestrune::bridge::Match(kestrune::testing::fighting(defs[0], defs[1]), kestrune::bridge::Source::words({}));
  // A high tick is needed first, because a restart is recognised by the tick being lower than at
  // the previous run.
  match.world.tick = 500;
  w.insert_resource(std::move(match));
  fx::Trails trails;
  trails.samples[0].push_back({Vec3{0}, Vec3{1}});
  w.insert_resource(trails);
  pool().dust({}, 4, 1);
  pool().marks.push_back({});
  fx::clean(w);
  EXPECT_EQ(pool().particles.size(), 4u) << "the first run never clears";
  // Going from 500 back to 0 means a new fight, so particles, marks and blade trails of the old
  // one must all go.
  w.res_mut<kestrune::bridge::Match>().world.tick = 0;
  fx::clean(w);
  EXPECT_TRUE(pool().particles.empty());
  EXPECT_TRUE(pool().marks.empty());
  EXPECT_TRUE(w.res<fx::Trails>().samples[0].empty());
}

// ---- fight events ----

struct Events : ::testing::Test {
  engine::World w;
  engine::Entity light;
  void SetUp() override {
    auto world = kestrune::testing::fighting(kestrune::testing::shipped("hel"), kestrune::testing::shipped("reaper"));
    // The looks are read from the fight world, so they must be loaded before the next line moves
    // that world into the match.
    auto looks = kestrune::arena::load_looks(kestrune::testing::assets(), world, "firmament").value();
    w.insert_resource(kestrune::bridge::Match(std::move(world), kestrune::bridge::Source::words({})));
    w.insert_resource(std::move(looks));
    w.insert_resource(Particles{});
    // The message type is registered before any test writes one.
    w.add_message<kestrune::bridge::FightEvent>();
    light = w.spawn_with(fx::ImpactLight{}, engine::Transform{});
  }
  // SetUp inserts no Options, so each test that sends an event calls this first.
  void gore(kestrune::cli::Gore g) {
    kestrune::cli::Options options;
    options.gore = g;
    w.insert_resource(options);
  }
  // Returns a reference to the pool in the world, not a copy: a second call changes what the first
  // result shows.
  const Particles& send(Event e) {
    w.write(kestrune::bridge::FightEvent{e});
    fx::react(w);
    return w.res<Particles>();
  }
  std::size_t move_of_kind(sim::data::Kind kind) {
    const auto& moves = w.res<kestrune::bridge::Match>().world.def(0).moves;
    const auto it = std::ranges::find_if(moves, [&](const auto& m) { return m.kind == kind; });
    // If no move has this kind, the result is the number of moves, an index that belongs to none
    // of them.
    return static_cast<std::size_t>(it - moves.begin());
  }
};

TEST_F(Events, HeavyHitByGore) {
  struct Case {
    kestrune::cli::Gore gore;
    std::size_t blood;
  };
  for (const auto c : {Case{kestrune::cli::Gore::Full, 52}, Case{kestrune::cli::Gore::Reduced, 0},
                       Case{kestrune::cli::Gore::Off, 0}}) {
    gore(c.gore);
    // Emptying the pool between rounds keeps the marks and droplets of one gore level out of the
    // next count.
    w.res_mut<Particles>() = Particles{};
    // Fight positions are in thousandths, so 500 and 1200 become 0.5 and 1.2 in the light's
    // placement below.
    const auto& pool = send(Event::Hit{.heavy = true, .side = 0, .move_index = 0, .x = 500, .y = 1200});
    EXPECT_EQ(on_layer(pool, 0), c.blood);
    EXPECT_EQ(pool.marks.size(), 1u) << "a heavy hit's impact of scale 1 leaves a mark";
    ASSERT_TRUE(pool.ripple);
    EXPECT_FLOAT_EQ(pool.ripple->strength, 0.034f);
    EXPECT_FLOAT_EQ(w.component<fx::ImpactLight>(light).strength, 1.0f);
    EXPECT_EQ(w.component<engine::Transform>(light).translation, (Vec3{0.5f, 1.2f, 0.9f}));
  }
}

TEST_F(Events, LightHitGivesFewerDroplets) {
  gore(kestrune::cli::Gore::Full);
  const auto& pool = send(Event::Hit{.heavy = false, .side = 1, .move_index = 0, .x = 0, .y = 1000});
  // Fourteen droplets asked for, doubled by the emitter, against 26 doubled for a heavy hit.
  EXPECT_EQ(on_layer(pool, 0), 28u);
  // The impact is too weak to pass the threshold for marks.
  EXPECT_TRUE(pool.marks.empty());
  EXPECT_FLOAT_EQ(w.component<fx::ImpactLight>(light).strength, 0.55f);
}

TEST_F(Events, OnlyASuperStartMarks) {
  gore(kestrune::cli::Gore::Full);
  // Both results refer to the same pool, so the normal move has to be checked before the super is
  // sent.
  const auto& normal = send(Event::MoveStart{0, move_of_kind(sim::data::Kind::Normal)});
  EXPECT_TRUE(normal.particles.empty());
  const auto& super = send(Event::MoveStart{0, move_of_kind(sim::data::Kind::Super)});
  ASSERT_EQ(super.marks.size(), 1u);
  EXPECT_FLOAT_EQ(super.marks[0].size, 4.5f);
  EXPECT_FLOAT_EQ(w.component<fx::ImpactLight>(light).strength, 2.5f);
}

TEST_F(Events, UnknownMoveIsABrokenContract) {
  gore(kestrune::cli::Gore::Full);
  EXPECT_THROW(send(Event::MoveStart{0, 100000}), std::out_of_range);
  // There are two sides, 0 and 1, so side 2 is out of range just as move 100000 is. Called
  // directly, react lets the exception through; the frame test at the end covers the running app.
  EXPECT_THROW(send(Event::MoveStart{2, 0}), std::out_of_range);
}

TEST_F(Events, GraveLaunchRaisesHands) {
  // The fixture leaves this resource out, and raise_hands takes its meshes from it.
  w.insert_resource(fx::Bones{});
  const auto& moves = w.res<kestrune::bridge::Match>().world.def(0).moves;
  const auto grave = static_cast<std::size_t>(
      std::ranges::find_if(moves, [](const auto& m) { return m.id == "grave_hand"; }) - moves.begin());
  // Without the move, the search gives the end of the list and the reads below would run past it.
  ASSERT_LT(grave, moves.size());
  w.write(kestrune::bridge::FightEvent{Event::ProjectileSpawn{0, grave, 1000, 0}});
  fx::raise_hands(w);
  // Spawned hands are queued as commands and cannot be queried until these are applied.
  w.apply_commands();
  const auto width = static_cast<float>(moves[grave].projectile->hit.area.w) / 1000.0f;
  EXPECT_EQ(w.query<fx::Riser>().entities_list().size(), fx::hands_for(width));
  for (auto [e, r, place] : w.query<fx::Riser, engine::Transform>()) {
    EXPECT_FLOAT_EQ(place.translation.y, -2.0f);
    EXPECT_LE(r.age, 0.03f);
    EXPECT_GE(r.height, 0.42f);
  }
}

// The count rises with the width but stays between one and the cap, even for a negative or an
// enormous width.
TEST(FxHands, CountFollowsWidthWithinTheCap) {
  for (auto [width, hands] : {std::pair{0.0f, 1u}, {0.8f, 5u}, {1.0f, 6u}, {-3.0f, 1u}, {1e9f, fx::MAX_HANDS}})
    EXPECT_EQ(fx::hands_for(width), hands) << width;
}

// With height 0.5 a hand waits at -0.98, is fully up at -0.98 + 0.5 = -0.48 by age 0.06, still
// stands at 0.3 and is back down at 0.75.
TEST(FxHands, RiseHoldSink) {
  fx::Riser r;
  r.height = 0.5f;
  r.base = {0, 0, 0};
  for (auto [age, y] : {std::pair{0.0f, -0.98f}, {0.06f, -0.48f}, {0.3f, -0.48f}, {0.75f, -0.98f}}) {
    r.age = age;
    EXPECT_NEAR(fx::riser_pose(r).first.y, y, 1e-5f) << age;
  }
}

// ---- drawing ----

TEST(FxDraw, EmptyBuilderGivesOneZeroQuad) {
  // An empty layer still yields a valid mesh, and a quad with all corners in one point covers no
  // pixels.
  const auto m = fx::Quads::mesh(fx::Quads{});
  EXPECT_EQ(m.positions.size(), 4u);
  EXPECT_EQ(m.indices.size(), 6u);
  for (const auto& p : m.positions) EXPECT_EQ(p, Vec3{0});
}

TEST(FxDraw, BillboardStreakAndStain) {
  Particles pool;
  Particle spark;
  spark.start_size = spark.end_size = 0.02f;
  spark.stretch = 0.035f;
  spark.velocity = {10, 0, 0};
  spark.lifetime = 1;
  spark.layer = 2;
  pool.push(spark);
  Particle dot = spark;
  // A copy without stretch shows that the long shape comes from the stretch and not from the
  // velocity alone.
  dot.stretch = 0;
  pool.push(dot);
  Particle stain;
  stain.settled = true;
  stain.angle = 7.2f;
  stain.start_size = stain.end_size = 0.1f;
  stain.lifetime = 22;
  pool.push(stain);
  fx::View view;
  // Billboards turn toward the eye, so it is placed away from the particles to give them a
  // direction to face.
  view.eye = {0, 1, 5};
  std::array<fx::Quads, 3> layers;
  fx::build(pool, fx::Trails{}, {Vec3{1}, Vec3{1}}, view, layers);
  ASSERT_EQ(layers[2].count(), 2u);
  const auto& q = layers[2].positions;
  // Half the length is speed times stretch, 10 * 0.035. Quads follow push order, so vertices 0 to
  // 3 are the spark and 4 to 7 the dot.
  EXPECT_NEAR(length(q[2] - q[1]), 0.7f, 1e-4f);  // along the velocity: twice 0.35
  EXPECT_NEAR(length(q[1] - q[0]), 0.04f, 1e-4f);
  EXPECT_NEAR(length(q[5] - q[4]), 0.04f, 1e-4f);  // a plain billboard
  ASSERT_EQ(layers[0].count(), 1u);
  EXPECT_FLOAT_EQ(layers[0].uvs[0].x, 1.0f / 8);  // splat cell 1
}

TEST(FxDraw, LitLayerTakesBrightLightsOnly) {
  Particles pool;
  Particle smoke;
  smoke.colour = {0.1f, 0.1f, 0.1f, 1};
  smoke.lifetime = 1;
  smoke.layer = 1;
  pool.push(smoke);
  fx::View view;
  view.lights.emplace_back(Vec3{0}, Vec3{1, 0, 0});
  std::array<fx::Quads, 3> layers;
  fx::build(pool, fx::Trails{}, {Vec3{1}, Vec3{1}}, view, layers);
  // The light is pure red, so red doubles from 0.1 to 0.2 while green, which gets nothing from it,
  // stays at 0.1.
  EXPECT_FLOAT_EQ(layers[1].colours[0].x, 0.2f);
  EXPECT_FLOAT_EQ(layers[1].colours[0].y, 0.1f);
}

TEST(FxDraw, TrailOfTwoSamples) {
  fx::Trails trails;
  // Each sample holds the two ends of the blade, here 0.5 long and moved by 1 along x.
  trails.samples[0] = {{Vec3{0, 1, 0}, Vec3{0, 0.5f, 0}}, {Vec3{1, 1, 0}, Vec3{1, 0.5f, 0}}};
  std::array<fx::Quads, 3> layers;
  fx::View view;
  view.eye = {0, 1, 5};
  fx::build(Particles{}, trails, {Vec3{1}, Vec3{1}}, view, layers);
  // Six pairs: five ribbons with their edge strips, and cores on the first three.
  EXPECT_EQ(layers[2].count(), 5u * 2 + 3);
}

// The layer meshes follow the pool frame after frame: full, empty, full again, and a second
// canvas of one layer shows what the first does.
TEST(FxDraw, CanvasMeshesFollowThePoolEveryFrame) {
  engine::World w;
  w.insert_resource(engine::Assets<engine::Mesh>{});
  w.insert_resource(Particles{});
  w.spawn_with(kestrune::stage::Eye{}, engine::GlobalTransform{});
  auto& meshes = w.res_mut<engine::Assets<engine::Mesh>>();
  std::array<engine::Handle<engine::Mesh>, 3> canvases{};
  const std::array<fx::Layer, 3> layers{fx::Layer::Lit, fx::Layer::Lit, fx::Layer::Glow};
  for (std::size_t i = 0; i < 3; ++i) {
    // Each canvas owns a separate mesh, so the two lit ones can agree only if drawing fills both.
    canvases[i] = meshes.add(fx::Quads::mesh(fx::Quads{}));
    w.spawn_with(fx::Canvas{layers[i]}, engine::MeshRenderer{canvases[i], {}});
  }
  Particle smoke;
  smoke.start_size = smoke.end_size = 0.1f;
  smoke.lifetime = 1;
  smoke.layer = 1;
  const struct {
    std::size_t smoke;
    std::size_t lit_vertices;
  } frames[] = {{3, 12}, {0, 4}, {2, 8}, {2, 8}};
  for (const auto& f : frames) {
    auto& pool = w.res_mut<Particles>();
    pool.particles.clear();
    for (std::size_t i = 0; i < f.smoke; ++i) {
      // Different positions make the comparison of the two lit canvases say more than equal counts
      // would.
      smoke.position = {static_cast<float>(i), 1, 0};
      pool.push(smoke);
    }
    fx::draw(w);
    const auto& store = w.res<engine::Assets<engine::Mesh>>();
    const auto* first = store.get(canvases[0]);
    const auto* second = store.get(canvases[1]);
    const auto* glow = store.get(canvases[2]);
    ASSERT_TRUE(first && second && glow);
    EXPECT_EQ(first->positions.size(), f.lit_vertices) << f.smoke << " smoke";
    EXPECT_EQ(first->indices.size(), f.lit_vertices / 4 * 6);
    EXPECT_EQ(first->colors.size(), f.lit_vertices);
    EXPECT_EQ(second->positions, first->positions);
    EXPECT_EQ(second->indices, first->indices);
    EXPECT_EQ(glow->positions.size(), 4u);  // nothing on it: the one zero quad
  }
}

// ---- lamps ----

TEST(AirLamps, Buckets) {
  struct Case {
    float x, z;
    std::optional<std::size_t> bucket;
  };
  // Fighters at x = 0 and x = 1.1.
  const Case cases[] = {{0.5f, 0, 0},  {0.6f, 0, 1},    {0.55f, 0, 0},
                        {-0.7f, 0, 2}, {0.3f, 1.2f, 0}, {0.3f, 1.25f, std::nullopt}};
  // The nearer fighter in x takes the glow, with the tie at 0.55 going to the first. At -0.7 the
  // glow is too far from both and falls to bucket 2, and at z = 1.25 it is in none.
  for (const auto& c : cases) {
    Particles pool;
    Particle p;
    p.layer = 2;
    p.position = {c.x, 1, c.z};
    p.colour = {1, 0.5f, 0.25f, 1};
    p.start_size = p.end_size = 0.1f;
    p.lifetime = 1;
    pool.push(p);
    const auto buckets = kestrune::air::gather(pool, 0.0f, 1.1f);
    // An empty optional equals no index, so the last case requires all three buckets to be empty.
    for (std::size_t b = 0; b < 3; ++b)
      EXPECT_EQ(buckets[b].weight > 0, c.bucket == b) << c.x << " " << c.z << " bucket " << b;
  }
}

TEST(AirLamps, FollowTheGlow) {
  kestrune::air::Bucket b;
  b.weight = 1;
  b.colour = {0.5f, 0.25f, 0.25f};
  // The sum of positions times weight; with a weight of 1 it is the centre itself.
  b.weighted = Vec3{2, 0.3f, 0.1f};
  auto light = kestrune::air::lamp_light();
  engine::Transform place;
  kestrune::air::follow(light, place, b, 1.0f, false);
  // The lamp closes in on its goal exponentially at 22 a second, so one second brings it almost
  // all the way.
  EXPECT_NEAR(light.intensity, 130000.0f * (1 - std::exp(-22.0f)), 1.0f);
  // The colour is divided by its largest channel, turning 0.5 and 0.25 into 1 and 0.5, so
  // brightness is left to the intensity.
  EXPECT_FLOAT_EQ(light.color.r, 1.0f);
  EXPECT_FLOAT_EQ(light.color.g, 0.5f);
  const Vec3 centre{2, 0.7f, 0.1f + 0.55f};
  EXPECT_EQ(place.translation, centre);
  // A bucket without weight has no centre to divide out, so the lamp must dim without moving.
  kestrune::air::follow(light, place, kestrune::air::Bucket{}, 1.0f, true);
  EXPECT_LT(light.intensity, 1.0f);
  EXPECT_EQ(place.translation, centre) << "a fading lamp stays where it was";
}

TEST(AirVapour, GlowPicksBlendAndBias) {
  // One half itself is still blended, because the comparison is strict, while the bias grows
  // evenly with the glow.
  for (auto [glow, additive, bias] : {std::tuple{0.0f, false, 1.0f}, {0.5f, false, 1.5f}, {1.0f, true, 2.0f}}) {
    const kestrune::air::Vapour v{{}, Vec4{glow}};
    EXPECT_EQ(v.additive(), additive) << glow;
    EXPECT_FLOAT_EQ(v.depth_bias(), bias);
    EXPECT_FLOAT_EQ(v.material().depth_bias, bias) << "the renderer draws the layer with its bias";
  }
}

}  // namespace

// In the running frame an impossible event costs only the effect that meets it, that frame.
TEST(FxFrame, BrokenFightDataSkipsTheEffectAndTheFightGoesOn) {
  engine::App app;
  app.insert_resource(engine::Assets<engine::Image>{});
  app.insert_resource(engine::Assets<engine::Mesh>{});
  app.insert_resource(engine::Assets<engine::Material>{});
  // A fixed step of 1/60 s makes the frames the same on every machine.
  app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
  auto world = kestrune::testing::fighting(kestrune::testing::shipped("hel"), kestrune::testing::shipped("reaper"));
  auto looks = kestrune::arena::load_looks(kestrune::testing::assets(), world, "firmament").value();
  app.insert_resource(kestrune::bridge::Match(std::move(world), kestrune::bridge::Source::words({})));
  app.insert_resource(std::move(looks));
  kestrune::cli::Options options;
  options.gore = kestrune::cli::Gore::Full;
  app.insert_resource(options);
  fx::plugin(app);
  app.update();
  // These are the two events that make react throw when it is called directly; here the app has to
  // contain the exception.
  for (const Event broken : {Event{Event::MoveStart{2, 0}}, Event{Event::MoveStart{0, 100000}}}) {
    app.world().write(kestrune::bridge::FightEvent{broken});
    EXPECT_NO_THROW(app.update());
  }
  EXPECT_TRUE(app.world().res<Particles>().particles.empty());
  // A sound event afterwards shows that the effect was skipped for those frames and not switched
  // off.
  app.world().write(
      kestrune::bridge::FightEvent{Event::Hit{.heavy = true, .side = 0, .move_index = 0, .x = 500, .y = 1200}});
  app.update();
  EXPECT_FALSE(app.world().res<Particles>().particles.empty());
}
