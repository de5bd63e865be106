#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "engine/hierarchy.hpp"
#include "engine/time.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/effects/finisher.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/testing/testfighters.hpp"

namespace {

namespace finisher = kestrune::finisher;
namespace fx = kestrune::fx;
namespace model = kestrune::model;
using kestrune::cli::Gore;
using Kind = model::Act::Kind;
using fx::Vec3;
using State = sim::fighter::FighterState;

// A scene of its own acts staged on a fight between two shipped fighters: side 0 performs,
// side 1 (at x = 0.9 m, facing left) is damned.
struct Staging : ::testing::Test {
  std::unique_ptr<engine::World> world;
  fx::Pieces pieces;
  engine::Handle<engine::Material> fighter_material;

  engine::World& w() { return *world; }
  // A fresh world each time, so that a table of cases starts every case anew.
  void SetUp() override {
    world = std::make_unique<engine::World>();
    pieces = {};
    auto fight = kestrune::testing::fighting(kestrune::testing::shipped("hel"), kestrune::testing::shipped("reaper"));
    fight.fighters[1].state = State::Damned{0};
    w().insert_resource(kestrune::bridge::Match(std::move(fight), kestrune::bridge::Source::words({})));
    model::Looks looks;
    looks.kill.strike = 1000;  // far away, so that no ember of gore Off gets in the way
    w().insert_resource(std::move(looks));
    gore(Gore::Full);
    auto& meshes = w().init_resource(engine::Assets<engine::Mesh>{});
    auto& materials = w().init_resource(engine::Assets<engine::Material>{});
    for (std::size_t i = 0; i < fx::PIECE_MESHES; ++i) pieces.meshes.push_back(meshes.add(engine::Mesh::cube()));
    for (std::size_t i = 0; i < fx::PIECE_MATERIALS; ++i)
      pieces.materials.push_back(materials.add(engine::Material::standard({})));
    w().insert_resource(pieces);
    w().insert_resource(fx::Bones{meshes.add(engine::Mesh::cube()), materials.add(engine::Material::standard({}))});
    w().insert_resource(finisher::Stock{meshes.add(engine::Mesh::cube()), meshes.add(engine::Mesh::cube()),
                                        materials.add(engine::Material::standard({})),
                                        materials.add(engine::Material::standard({}))});
    engine::Material fighter = engine::Material::standard({});
    fighter.package = std::string(model::FIGHTER_PACKAGE);
    fighter_material = materials.add(fighter);
    w().insert_resource(fx::Particles{});
    w().insert_resource(engine::VirtualTime{});
    seconds(0.5f);
  }

  model::Scene& scene() { return w().res_mut<model::Looks>().kill; }
  void acts(std::initializer_list<model::ActEntry> list) { scene().acts = list; }
  void gore(Gore g) {
    kestrune::cli::Options options;
    options.gore = g;
    w().insert_resource(options);
  }
  // Half a second a frame makes every rate of the acts a whole count.
  void seconds(float dt) { w().res_mut<engine::VirtualTime>().delta = dt; }
  fx::Particles& pool() { return w().res_mut<fx::Particles>(); }
  sim::fighter::Fighter& victim() { return w().res_mut<kestrune::bridge::Match>().world.fighters[1]; }

  // One run of the staging at this scene frame, its spawns applied.
  void at(std::uint16_t frame) {
    victim().state_frame = frame;
    finisher::perform(w());
    w().apply_commands();
  }
  // Runs at `before` (whatever that made is thrown away), then at `frame`.
  void step(std::uint16_t before, std::uint16_t frame) {
    at(before);
    pool() = fx::Particles{};
    at(frame);
  }
  void end_scene() {
    victim().state = State::Idle{};
    finisher::perform(w());
    w().apply_commands();
  }

  std::size_t layer(std::uint8_t l) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < pool().particles.size(); ++i) n += pool().particles[i].layer == l ? 1 : 0;
    return n;
  }
  template <class C>
  std::size_t count() {
    return w().query<C>().entities_list().size();
  }
};

// A count of particles, exact or within bounds where a draw decides.
struct Span {
  std::size_t lo = 0, hi = 0;
  Span() = default;
  Span(std::size_t n) : lo(n), hi(n) {}  // NOLINT: an exact count reads as a number
  Span(std::size_t l, std::size_t h) : lo(l), hi(h) {}
  [[nodiscard]] bool holds(std::size_t n) const { return lo <= n && n <= hi; }
};

struct Spawned {
  Span blood, lit, glow, total{0, 100000};
  float light = 0;  // strength of the impact light requested; 0 none
  std::size_t flying = 0, growing = 0, bats = 0, hands = 0, pits = 0;
};

struct ActCase {
  model::Act act;
  std::vector<Gore> gores;
  Spawned out;
};

const std::vector<Gore> ALL{Gore::Full, Gore::Reduced, Gore::Off};

// Every act entry starts at frame 10 and ends at 70; the scene steps from 9 to 10, half a
// second apart, with no fighter model: the anchors stand on the victim's simulation place.
// blood(n) makes 2n droplets and n / 6 mist puffs, sparks(n) n glows, dust(n) n lit puffs,
// a flash three glows, vanish 46 lit smoke puffs and 24 glowing flecks.
TEST_F(Staging, EveryActSpawnsItsShareInEachGoreSetting) {
  const auto act = [](Kind k, model::Magic m = model::Magic::Star) { return model::Act{k, m}; };
  const ActCase cases[] = {
      // flash and sparks; 170 blood; the fountain's first 115 or 116 drops (420 * 0.55 / 2)
      {act(Kind::Sever), {Gore::Full}, {.blood = {340 + 230, 340 + 232}, .lit = 28 + 19, .glow = 3 + 60}},
      {act(Kind::Sever), {Gore::Reduced}, {.blood = 0, .lit = 0, .glow = 3 + 60}},
      {act(Kind::Sever), {Gore::Off}, {.blood = 0, .lit = 0, .glow = 0}},
      {act(Kind::Burst), {Gore::Full}, {.blood = 3 * 260, .lit = 3 * 21, .glow = 3, .light = 1.6f, .flying = 34}},
      {act(Kind::Burst), {Gore::Reduced}, {.blood = 0, .lit = 46, .glow = 24}},
      {act(Kind::Burst), {Gore::Off}, {.blood = 0, .lit = 0, .glow = 0}},
      {act(Kind::Shatter),
       {Gore::Full, Gore::Reduced},
       {.blood = 0, .lit = 0, .glow = 3 + 120, .light = 1.4f, .flying = 64}},
      {act(Kind::Shatter), {Gore::Off}, {.blood = 0, .lit = 0, .glow = 0}},
      {act(Kind::Vanish), ALL, {.blood = 0, .lit = 0, .glow = 0}},
      {act(Kind::Dissolve), {Gore::Full, Gore::Reduced}, {.blood = 0, .lit = {1, 350}, .glow = {0, 349}, .total = 350}},
      {act(Kind::Dissolve), {Gore::Off}, {.blood = 0, .lit = 0, .glow = 0}},
      // flash, 130 sparks; three times 26 dust and 46 scorch marks; 22 chunks
      {act(Kind::Blast, model::Magic::Frost),
       ALL,
       {.blood = 0, .lit = 78 + 46, .glow = 3 + 130, .light = 2.0f, .flying = 22}},
      {act(Kind::Splash), {Gore::Full}, {.blood = 300, .lit = 25, .glow = 24}},
      {act(Kind::Splash), {Gore::Reduced, Gore::Off}, {.blood = 0, .lit = 0, .glow = 24}},
      {act(Kind::Cut), {Gore::Full}, {.blood = 44, .lit = 3, .glow = 1 + 8}},
      {act(Kind::Cut), {Gore::Reduced, Gore::Off}, {.blood = 0, .lit = 0, .glow = 1 + 8}},
      {act(Kind::Impale), {Gore::Full}, {.blood = 380, .lit = 31, .glow = 60, .light = 1.2f, .growing = 5}},
      {act(Kind::Impale), {Gore::Reduced, Gore::Off}, {.blood = 0, .lit = 0, .glow = 60, .light = 1.2f, .growing = 5}},
      {act(Kind::Thorns), ALL, {.blood = 0, .lit = 20, .glow = 0, .growing = 18}},
      // 165 flames: a tongue each, some with a spark or a puff of smoke
      {act(Kind::Burn), ALL, {.blood = 0, .lit = {0, 165}, .glow = {165, 330}, .light = 0.75f}},
      {act(Kind::Freeze), ALL, {.blood = 0, .lit = {0, 120}, .glow = {0, 120}, .total = 120}},
      {act(Kind::Drain), ALL, {.blood = 0, .lit = 0, .glow = 130}},
      {act(Kind::Whirl), ALL, {.blood = 0, .lit = {1, 749}, .glow = {1, 749}, .total = 750}},
      {act(Kind::Soul), ALL, {.blood = 0, .lit = 0, .glow = 130}},
      {act(Kind::Bats), ALL, {.blood = 0, .lit = 0, .glow = 0, .bats = 46}},
      {act(Kind::Hands), ALL, {.blood = 0, .lit = 2, .glow = 5, .hands = 1}},
      {act(Kind::Pit), ALL, {.blood = 0, .lit = 0, .glow = 0, .pits = 1}},
      {act(Kind::Light, model::Magic::Soul), ALL, {.blood = 0, .lit = 0, .glow = 1 + 45}},
      {act(Kind::Trail, model::Magic::Rose), ALL, {.blood = 0, .lit = 0, .glow = 150 + 35}},
      {act(Kind::Shard), ALL, {.blood = 0, .lit = 0, .glow = 1 + 90}},
      // 14 segments of two streaks, then 30 sparks
      {act(Kind::Bolt), ALL, {.blood = 0, .lit = 0, .glow = 28 + 30, .light = 2.2f}},
      {act(Kind::Feathers), ALL, {.blood = 0, .lit = 20, .glow = 0}},
  };
  for (const auto& c : cases)
    for (const Gore g : c.gores) {
      SetUp();
      gore(g);
      acts({{10, 70, c.act}});
      step(9, 10);
      const auto what = ::testing::Message()
                        << "act " << static_cast<int>(c.act.kind) << " gore " << static_cast<int>(g);
      const auto& e = c.out;
      EXPECT_TRUE(e.blood.holds(layer(0))) << what << ": " << layer(0) << " blood";
      EXPECT_TRUE(e.lit.holds(layer(1))) << what << ": " << layer(1) << " lit";
      EXPECT_TRUE(e.glow.holds(layer(2))) << what << ": " << layer(2) << " glowing";
      EXPECT_TRUE(e.total.holds(pool().particles.size())) << what << ": " << pool().particles.size() << " in all";
      EXPECT_FLOAT_EQ(pool().flash ? pool().flash->strength : 0.0f, e.light) << what;
      EXPECT_EQ(count<finisher::Flying>(), e.flying) << what;
      EXPECT_EQ(count<finisher::Growing>(), e.growing) << what;
      EXPECT_EQ(count<finisher::Bat>(), e.bats) << what;
      EXPECT_EQ(count<fx::Riser>(), e.hands) << what;
      EXPECT_EQ(count<finisher::Hole>(), e.pits) << what;
      // Every prop but the rising hands is cleared with the scene.
      EXPECT_EQ(count<finisher::Debris>(), e.flying + e.growing + e.bats + e.pits) << what;
      EXPECT_EQ(count<kestrune::bridge::Fleeting>(), e.flying + e.growing + e.bats + e.pits + e.hands) << what;
    }
}

TEST_F(Staging, AJumpPastTheStartCrossesButIsNotFresh) {
  acts({{15, 100, {Kind::Blast, model::Magic::Star}}, {15, 100, {Kind::Bats}}});
  step(0, 10);
  EXPECT_EQ(count<finisher::Flying>(), 0u) << "not reached yet";
  pool() = fx::Particles{};
  at(40);
  EXPECT_EQ(count<finisher::Flying>(), 22u) << "the chunks still fly";
  EXPECT_EQ(count<finisher::Bat>(), 46u);
  EXPECT_TRUE(pool().particles.empty()) << "no flash, sparks, dust or scorch marks";
  EXPECT_FALSE(pool().flash);
  // A frame that repeats fires nothing new.
  at(40);
  EXPECT_EQ(count<finisher::Flying>(), 22u);
  EXPECT_EQ(count<finisher::Bat>(), 46u);
}

TEST_F(Staging, TimingOfStartsSpansAndBeats) {
  struct Case {
    const char* what;
    model::ActEntry entry;
    std::uint16_t before, frame;
    std::size_t glow;
  };
  const Case cases[] = {
      // A bolt is 58 glows, a Drain 130 a run at half a second.
      {"six-frame beat stepped over 106 and 112 fires once", {100, 200, {Kind::Bolt}}, 101, 113, 58},
      {"no beat frame passed", {100, 200, {Kind::Bolt}}, 100, 105, 0},
      {"a beat on the run's own frame", {100, 200, {Kind::Bolt}}, 105, 106, 58},
      {"no beat at the end frame", {100, 112, {Kind::Bolt}}, 111, 113, 0},
      {"a start at 0 never begins but is active from 0", {0, 50, {Kind::Drain}}, 0, 0, 130},
      {"a start at 0 never begins", {0, 50, {Kind::Splash}}, 0, 3, 0},
      {"a repeated frame keeps an active act going", {10, 50, {Kind::Drain}}, 20, 20, 130},
      {"not yet active", {10, 50, {Kind::Drain}}, 5, 9, 0},
      {"no longer active at its end", {10, 50, {Kind::Drain}}, 49, 50, 0},
      {"a fresh start 19 frames late", {10, 50, {Kind::Splash}}, 9, 29, 24},
      {"a stale start 20 frames late", {10, 50, {Kind::Splash}}, 9, 30, 0},
      // Counted in 16 bits, 65530 + 20 would wrap to 14 and leave the burst out.
      {"a start near the last frame is fresh", {65530, 65535, {Kind::Splash}}, 65529, 65535, 24},
      {"a beat near the last frame", {65530, 65535, {Kind::Bolt}}, 65535, 65535, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    acts({c.entry});
    step(c.before, c.frame);
    EXPECT_EQ(layer(2), c.glow) << c.what;
  }
}

TEST_F(Staging, BurstsFireAgainWhenTheSceneStartsOver) {
  acts({{5, 60, {Kind::Pit}}, {5, 60, {Kind::Splash}}});
  step(0, 6);
  EXPECT_EQ(count<finisher::Hole>(), 1u);
  at(30);
  step(2, 6);  // the scene went back and passes 5 again
  EXPECT_EQ(layer(2), 24u);
  EXPECT_EQ(count<finisher::Hole>(), 2u) << "the first pass's pit stays until the scene ends";
}

TEST_F(Staging, PropsAreGoneTheFirstFrameAfterTheScene) {
  acts({{5, 60, {Kind::Blast, model::Magic::Star}},
        {5, 60, {Kind::Bats}},
        {5, 60, {Kind::Pit}},
        {5, 60, {Kind::Impale}},
        {5, 60, {Kind::Hands}}});
  step(0, 5);
  ASSERT_EQ(count<finisher::Debris>(), 22u + 46u + 1u + 5u);
  ASSERT_EQ(count<fx::Riser>(), 1u);
  end_scene();
  EXPECT_EQ(count<finisher::Debris>(), 0u);
  EXPECT_EQ(count<fx::Riser>(), 1u) << "a rising hand sinks by itself";
  // The next scene starts from frame 0 again: its acts begin as the first one's did.
  victim().state = State::Damned{0};
  at(5);
  EXPECT_EQ(count<finisher::Debris>(), 22u + 46u + 1u + 5u);
}

TEST_F(Staging, GoreOffSpillsNoBloodAndBurnsTheBody) {
  acts({{10, 150, {Kind::Sever}},
        {20, 150, {Kind::Burst}},
        {30, 150, {Kind::Splash}},
        {40, 150, {Kind::Cut}},
        {50, 150, {Kind::Impale}},
        {60, 150, {Kind::Shatter}},
        {70, 150, {Kind::Dissolve}}});
  scene().strike = 65500;
  gore(Gore::Off);
  seconds(1.0f / 60);
  for (std::uint16_t frame = 1; frame < 160; ++frame) {
    at(frame);
    ASSERT_EQ(layer(0), 0u) << "frame " << frame;
  }
  EXPECT_EQ(count<finisher::Flying>(), 0u);
  // From the killing blow the body burns to ashes for 96 frames: 420 embers a second. A
  // late blow's end, counted in 16 bits, would wrap round and end the burning at once.
  seconds(0.5f);
  for (const auto& [strike, before, frame, embers] : {std::tuple{65500, 65400, 65499, 0},
                                                      {65500, 65499, 65500, 210},
                                                      {65500, 65534, 65535, 210},
                                                      {1000, 1094, 1095, 210},
                                                      {1000, 1095, 1096, 0}}) {
    scene().strike = static_cast<std::uint16_t>(strike);
    step(static_cast<std::uint16_t>(before), static_cast<std::uint16_t>(frame));
    EXPECT_EQ(layer(2), static_cast<std::size_t>(embers)) << strike << " " << frame;
  }
  scene().strike = 65500;
  gore(Gore::Full);
  step(65499, 65500);
  EXPECT_EQ(layer(2), 0u) << "embers only with gore Off";
}

// The fighters' models: side 0's body at x = -1, side 1's placed at x = 1 this frame while
// its bones were last propagated half a metre short of that.
struct Bodies : Staging {
  engine::Entity hips, head;
  void SetUp() override {
    Staging::SetUp();
    w().res_mut<model::Looks>().looks[0].weapon = {"Sword", 1.0f};
    const auto turn = engine::math::mat4f::translation(Vec3{0.5f, 1.6f, 0.1f}) *
                      engine::math::mat4f(engine::math::quatf::fromAxisAngle(Vec3{0, 0, 1}, 0.5f)) *
                      engine::math::mat4f::scaling(Vec3{2.0f});
    hips = w().spawn_with(engine::GlobalTransform{engine::math::mat4f::translation(Vec3{0.5f, 1.1f, 0})});
    head = w().spawn_with(model::Part{1, model::PartKind::HeadLoose}, engine::GlobalTransform{turn});
    const auto face =
        w().spawn_with(engine::MeshRenderer{pieces.meshes[5], fighter_material}, engine::GlobalTransform{});
    const auto prop =
        w().spawn_with(engine::MeshRenderer{pieces.meshes[6], pieces.materials[0]}, engine::GlobalTransform{});
    engine::set_parent(w(), face, head);
    engine::set_parent(w(), prop, head);
    model::Animator victim_bones;
    victim_bones.hips = hips;
    w().spawn_with(model::Body{{}, 0, 0}, engine::Transform::at({-1, 0, 0}), engine::GlobalTransform{},
                   model::Animator{});
    w().spawn_with(model::Body{{}, 1, 0}, engine::Transform::at({1, 0, 0}),
                   engine::GlobalTransform{engine::math::mat4f::translation(Vec3{0.5f, 0, 0})}, victim_bones);
    w().spawn_with(model::Part{0, model::PartKind::Weapon},
                   engine::GlobalTransform{engine::math::mat4f::translation(Vec3{-1, 1, 0})});
  }
};

TEST_F(Bodies, AnchorsStandOnTheModels) {
  acts({{5, 60, {Kind::Splash}}, {5, 60, {Kind::Pit}}, {5, 60, {Kind::Light}}, {5, 60, {Kind::Bats}}});
  step(0, 5);
  // Splash sparks start at the hips: the bone's last place moved on with the body.
  const auto& spark = pool().particles[0];
  EXPECT_EQ(spark.position, (Vec3{1.0f, 1.1f, 0}));
  for (auto [e, hole, place] : w().query<finisher::Hole, engine::Transform>()) {
    EXPECT_EQ(place.translation, (Vec3{1, 0.014f, 0}));
    EXPECT_EQ(hole.open_frame, 5);
    EXPECT_EQ(hole.close_frame, 60);
  }
  // The weapon's glow sits 0.8 of the blade up the weapon node.
  bool glow = false;
  for (std::size_t i = 0; i < pool().particles.size(); ++i)
    glow = glow || (pool().particles[i].start_size == 0.3f &&
                    distance(pool().particles[i].position, Vec3{-1, 1.8f, 0}) < 1e-6f);
  EXPECT_TRUE(glow);
  for (auto [e, bat, place] : w().query<finisher::Bat, engine::Transform>()) {
    EXPECT_EQ(place.translation, (Vec3{-1, 1.3f, 0})) << "released at the performer's chest";
    EXPECT_EQ(bat.start_frame, 60);
  }
}

TEST_F(Bodies, ASeveredHeadFliesOffWithItsOwnMeshes) {
  struct Case {
    Gore gore;
    std::uint16_t before, frame;
    std::size_t heads;
    bool burst;  // flash, sparks and the blood burst
  };
  for (const auto c : {Case{Gore::Full, 9, 10, 1, true}, Case{Gore::Full, 0, 40, 1, false},
                       Case{Gore::Reduced, 9, 10, 0, true}, Case{Gore::Off, 9, 10, 0, false}}) {
    SetUp();
    gore(c.gore);
    acts({{10, 200, {Kind::Sever}}});
    step(c.before, c.frame);
    const auto flown = w().query<finisher::Flying, engine::Transform, engine::Visibility>().entities_list();
    ASSERT_EQ(flown.size(), c.heads) << static_cast<int>(c.gore) << " " << c.frame;
    EXPECT_EQ(layer(2) > 0, c.burst) << static_cast<int>(c.gore) << " " << c.frame;
    EXPECT_EQ(layer(0) > 0, c.gore == Gore::Full) << "the fountain runs on after a late start";
    if (flown.empty()) continue;
    const auto e = flown[0];
    const auto& flying = w().component<finisher::Flying>(e);
    EXPECT_EQ(flying.velocity, (Vec3{-2.3f, 3.4f, 0.9f}));
    EXPECT_EQ(flying.spin, (Vec3{2.0f, 4.0f, 9.0f}));
    EXPECT_TRUE(flying.bleeds);
    const auto& place = w().component<engine::Transform>(e);
    EXPECT_NEAR(distance(place.translation, Vec3{1.0f, 1.6f, 0.1f}), 0.0f, 1e-6f);
    EXPECT_NEAR(place.scale.x, 2.0f, 1e-5f);
    EXPECT_NEAR(std::abs(dot(place.rotation, engine::math::quatf::fromAxisAngle(Vec3{0, 0, 1}, 0.5f))), 1.0f, 1e-5f);
    // Only the mesh in a fighter material is copied.
    const auto* children = w().get<engine::Children>(e);
    ASSERT_TRUE(children);
    ASSERT_EQ(children->list.size(), 1u);
    EXPECT_EQ(w().component<engine::MeshRenderer>(children->list[0]).material, fighter_material);
    EXPECT_FALSE(w().has<finisher::Debris>(children->list[0]));
    // The head's Children go with it: keep the copy's id, not a view into them.
    const auto copy = children->list[0];
    end_scene();
    EXPECT_FALSE(w().alive(copy)) << "the copies go with the head";
  }
}

TEST_F(Bodies, ABurstThrowsTheHeadAfterItsGibsWithFullGoreOnly) {
  struct Case {
    Gore gore;
    std::uint16_t before, frame;
    std::size_t flying, particles;
  };
  // Full: 34 gibs and the head, late or not; Reduced: one cloud of 70 when fresh, else nothing.
  for (const auto c : {Case{Gore::Full, 9, 10, 35, 3 + 3 * 281}, Case{Gore::Full, 0, 40, 35, 0},
                       Case{Gore::Reduced, 9, 10, 0, 70}, Case{Gore::Reduced, 0, 40, 0, 0}}) {
    SetUp();
    gore(c.gore);
    acts({{10, 10, {Kind::Burst}}});
    seconds(0.0f);
    step(c.before, c.frame);
    EXPECT_EQ(count<finisher::Flying>(), c.flying) << static_cast<int>(c.gore) << " " << c.frame;
    EXPECT_EQ(pool().particles.size(), c.particles) << static_cast<int>(c.gore) << " " << c.frame;
  }
}

TEST_F(Bodies, TheNeckSitsBelowTheTurnedHead) {
  acts({{10, 200, {Kind::Drain}}});
  seconds(0.0f);
  step(9, 10);
  // The drain stream's glow starts 0.1 m around the neck point, which lies 0.17 m down the
  // head's turned up axis from its origin.
  const Vec3 up = engine::math::quatf::fromAxisAngle(Vec3{0, 0, 1}, 0.5f) * Vec3{0, 1, 0};
  const Vec3 neck = Vec3{1.0f, 1.6f, 0.1f} - 0.17f * up;
  seconds(0.5f);
  at(11);
  ASSERT_EQ(pool().particles.size(), 130u);
  for (std::size_t i = 0; i < pool().particles.size(); ++i)
    EXPECT_NEAR(distance(pool().particles[i].position, neck), 0.1f, 1e-5f);
}

TEST_F(Staging, ShapesOfShotBoltAndTrail) {
  // Without models: hips 1 m and neck 1.5 m over the victim at x = 3, the performer's chest
  // 1.3 m over x = -0.9.
  victim().x = 3000;
  const Vec3 hips{3, 1, 0}, neck{3, 1.5f, 0}, above{-0.9f, 2.4f, 0};
  acts({{100, 160, {Kind::Shard}}});
  seconds(0.0f);
  step(0, 130);
  ASSERT_EQ(pool().particles.size(), 1u);
  EXPECT_NEAR(distance(pool().particles[0].position, 0.5f * (above + neck)), 0.0f, 1e-5f) << "halfway at frame 130";
  EXPECT_NEAR(distance(pool().particles[0].velocity, 0.45f * normalize(neck - above)), 0.0f, 1e-6f);

  acts({{100, 160, {Kind::Bolt}}});
  step(0, 100);
  ASSERT_EQ(pool().particles.size(), 58u);
  // The last segment's streak ends exactly at the hips; the top lies 11 m above them.
  const auto& last = pool().particles[26];
  EXPECT_NEAR(distance(last.position + last.velocity / (2 * 0.62f), hips), 0.0f, 1e-5f);
  const auto& first = pool().particles[0];
  EXPECT_NEAR((first.position - first.velocity / (2 * 0.62f)).y, hips.y + 11.0f, 1e-4f);

  // The trail point starts at the origin, over 2 m from these hips: no streak behind them,
  // every streak particle within 0.26 m of the hips, all sent upward.
  acts({{100, 160, {Kind::Trail, model::Magic::Gale}}});
  seconds(0.5f);
  step(0, 100);
  std::size_t streaks = 0;
  for (std::size_t i = 0; i < pool().particles.size(); ++i) {
    const auto& p = pool().particles[i];
    if (p.sprite != 5) continue;
    ++streaks;
    EXPECT_LE(distance(p.position, hips), 0.26f + 1e-5f);
    EXPECT_GT(p.velocity.y, 2.0f - 0.5f - 1e-5f);
  }
  EXPECT_EQ(streaks, 150u);
}

TEST_F(Staging, TooFewPiecesIsABrokenContract) {
  auto few = pieces;
  few.meshes.resize(3);
  w().insert_resource(few);
  acts({{10, 70, {Kind::Shatter}}});
  at(9);
  victim().state_frame = 10;
  try {
    finisher::perform(w());
    FAIL() << "a missing piece mesh must not be read";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("pieces hold 3 meshes"), std::string::npos) << e.what();
  }
}

TEST_F(Staging, NothingWithoutItsResources) {
  acts({{10, 70, {Kind::Splash}}});
  w().remove_resource<finisher::Stock>();
  step(9, 10);
  EXPECT_TRUE(pool().particles.empty());
}

}  // namespace
