/*
 * Checks the overlay's rectangles, the frame-rate report and the rule for showing the overlay. The
 * `Boxes` tests load a real fighter from the assets, alter side 0's state by hand without stepping
 * the simulation, and compare what `outlines` returns. They depend on the order of its result:
 * hurt boxes, push strip, hit areas, throw reach, projectiles. The expected numbers follow from
 * the fighter's data, so changing that data means recomputing them.
 */
#include "kestrune_game/lifecycle/debug.hpp"

#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "engine/window.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace {

namespace debug = kestrune::debug;
using sim::fighter::FighterState;

// Lucifer against himself: stand boxes (0, 0, 520, 1050) and (30, 1050, 440, 700),
// crouch (0, 0, 560, 1050), air (0, 100, 460, 1300), push half 280.
struct Boxes : ::testing::Test {
  // Both sides share one definition and stand 4 m apart, far enough for `own` to separate them by
  // position alone.
  sim::world::World world = [] {
    auto def = kestrune::bridge::load(std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets", "lucifer");
    EXPECT_TRUE(def);
    sim::world::World w({*def, *def}, {});
    w.fighters[0].x = 1000;
    w.fighters[0].facing = 1;
    w.fighters[1].x = 5000;
    w.fighters[1].facing = -1;
    return w;
  }();
  // The id must exist in the definition, because the lookup result is dereferenced unchecked.
  std::size_t move(std::string_view id) const { return *world.def(0).find(id); }
  // Side 0's outlines only (side 1 stands far away at x 5 m).
  std::vector<debug::Outline> own() const {
    std::vector<debug::Outline> out;
    // Side 1's widest box reaches left only to 4.72 m, so the 4 m limit drops all of its outlines.
    for (const auto& o : debug::outlines(world))
      if (o.left < 4.0f) out.push_back(o);
    return out;
  }
};

// The tolerance is a tenth of a simulation unit, which is 1 mm, so an error of a single unit
// fails.
bool same(const debug::Outline& o, float l, float r, float b, float t) {
  return std::abs(o.left - l) < 1e-4f && std::abs(o.right - r) < 1e-4f && std::abs(o.bottom - b) < 1e-4f &&
         std::abs(o.top - t) < 1e-4f;
}

TEST_F(Boxes, StandingFighterShowsHurtBoxesAndPushStrip) {
  auto out = own();
  ASSERT_EQ(out.size(), 3u);
  // The first box is 1000 ± 260, the second 1030 ± 220 and the strip 1000 ± 280, divided by 1000
  // for metres.
  EXPECT_TRUE(same(out[0], 0.74f, 1.26f, 0.0f, 1.05f));
  EXPECT_TRUE(same(out[1], 0.81f, 1.25f, 1.05f, 1.75f));
  EXPECT_TRUE(same(out[2], 0.72f, 1.28f, 0.0f, 0.06f));
  // Green alone tells the strip, 0.9, from a hittable box, 0.6.
  EXPECT_FLOAT_EQ(out[2].color.g, engine::Color::srgb(1.0f, 0.9f, 0.2f).g);
  // Facing left, the offset box moves to the other side.
  world.fighters[0].facing = -1;
  // The centre moves from 1030 to 970, giving 750 to 1190.
  EXPECT_TRUE(same(own()[1], 0.75f, 1.19f, 1.05f, 1.75f));
}

TEST_F(Boxes, TheListFollowsStanceAndHeight) {
  struct Case {
    const char* name;
    FighterState state;
    std::int32_t y;
    float width;  // of the first hurt box, metres
  };
  // The first boxes of the three lists differ in width, 520, 560 and 460, so the width alone shows
  // which list was chosen.
  const Case cases[] = {
      {"crouching block", FighterState::Block{true}, 0, 0.56f},
      {"standing block", FighterState::Block{false}, 0, 0.52f},
      {"crouching block stun", FighterState::BlockStun{5, true}, 0, 0.56f},
      {"any state off the floor", FighterState::Idle{}, 1, 0.46f},
      {"launched", FighterState::Launched{}, 0, 0.46f},
  };
  for (const auto& c : cases) {
    // The world carries over between cases, so each one sets both state and height.
    world.fighters[0].state = c.state;
    world.fighters[0].y = c.y;
    const auto first = own().front();
    EXPECT_NEAR(first.right - first.left, c.width, 1e-4f) << c.name;
  }
}

TEST_F(Boxes, HurtBoxesGreyWhileTheFighterCannotBeHit) {
  const auto hittable = engine::Color::srgb(0.2f, 0.6f, 1.0f);
  const auto grey = engine::Color::srgb(0.5f, 0.5f, 0.5f);
  struct Case {
    const char* name;
    FighterState state;
    std::uint16_t frame;
    engine::Color colour;
  };
  // Frames 8 and 9 straddle the end of the invincible window and show that its last frame still
  // counts.
  const Case cases[] = {
      {"knocked down", FighterState::KnockedDown{}, 0, grey},
      {"dazed still counts", FighterState::Dazed{}, 0, hittable},
      {"invincible frames of a rising move", FighterState::Move{move("ascension")}, 8, grey},
      {"after them", FighterState::Move{move("ascension")}, 9, hittable},
  };
  for (const auto& c : cases) {
    world.fighters[0].state = c.state;
    world.fighters[0].state_frame = c.frame;
    // Red is enough to tell the colours apart: 0.2 for hittable, 0.5 for grey.
    EXPECT_FLOAT_EQ(own().front().color.r, c.colour.r) << c.name;
  }
}

TEST_F(Boxes, LiveHitAreasUntilTheyConnect) {
  auto& f = world.fighters[0];
  f.state = FighterState::Move{move("hp")};  // hit area (380, 850, 400, 450) on frames 8 to 10
  f.state_frame = 7;
  // Two standing hurt boxes and the push strip; the hit area is not live one frame before its
  // start.
  EXPECT_EQ(own().size(), 3u);
  f.state_frame = 8;
  ASSERT_EQ(own().size(), 4u);
  // The centre is 1000 + 380, so 1380 ± 200 across, and 850 to 1300 in height.
  EXPECT_TRUE(same(own()[3], 1.18f, 1.58f, 0.85f, 1.3f));
  // Sets the bit of the move's first hit, which hides its area although frame 8 is still live.
  f.hits_landed = 1;
  EXPECT_EQ(own().size(), 3u);
}

TEST_F(Boxes, ThrowReachPointsWhereTheFighterFaces) {
  auto& f = world.fighters[0];
  f.state = FighterState::Move{move("throw")};  // range 700, active frames 2 to 3
  f.state_frame = 2;
  // Raising the fighter shows that the marker keeps its heights of 0.8 and 1.2 m.
  f.y = 300;
  EXPECT_TRUE(same(own().back(), 1.0f, 1.7f, 0.8f, 1.2f));
  f.facing = -1;
  EXPECT_TRUE(same(own().back(), 0.3f, 1.0f, 0.8f, 1.2f));
}

TEST_F(Boxes, ProjectilesGetTheirBox) {
  const auto index = move("morningstar");
  world.projectiles.push_back({0, index, 2000, 1000, 0, 1, 0});
  world.projectiles.push_back({0, move("hp"), 3000, 1000, 0, 1, 0});  // no projectile: skipped
  const auto all = debug::outlines(world);
  // Three outlines for each fighter plus one projectile.
  EXPECT_EQ(all.size(), 7u);
  // The bounds sit loosely around x 2 m, so the test does not fix the projectile's size.
  EXPECT_GT(all.back().left, 1.5f);
  EXPECT_LT(all.back().right, 2.5f);
}

TEST(FrameTimes, ReportsEveryTwoSeconds) {
  debug::FrameTimes times;
  // Three halves make 1.5 s, still short of a report. The fourth reaches exactly 2 s: 4 frames / 2
  // s is 2 fps, and index 4 * 99 / 100 = 3 is the slowest frame.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(times.add(0.5f, 1600, 900));
  EXPECT_EQ(times.add(0.5f, 1600, 900), std::optional<std::string>("2 fps, 99% of frames under 500.0 ms, 1600x900"));
  EXPECT_TRUE(times.times.empty());

  // 150 frames: the percentile is the second slowest.
  for (int i = 0; i < 148; ++i) EXPECT_FALSE(times.add(0.001f, 800, 600));
  // The sum is now about 0.648 s, which also shows that the previous report reset it. The next 1.6
  // s frame completes the report.
  EXPECT_FALSE(times.add(0.5f, 800, 600));
  auto line = times.add(1.6f, 800, 600);
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("under 500.0 ms"), std::string::npos) << *line;
}

TEST(FrameTimes, AClockThatStandsStillDoesNotFillMemory) {
  debug::FrameTimes times;
  // An infinite time, if it were accepted, would trigger a report at once.
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(times.add(bad, 1, 1));
  EXPECT_TRUE(times.times.empty());
  // Tiny but real frames: a report once the list is full, however little time they add up to.
  std::size_t reports = 0;
  // 65536 frames of 1e-7 s add up to under 0.01 s, so the single report can come only from the
  // full list, on the last call.
  for (std::size_t i = 0; i < debug::FrameTimes::MAX_FRAMES; ++i) reports += times.add(1e-7f, 1, 1) ? 1 : 0;
  EXPECT_EQ(reports, 1u);
  EXPECT_TRUE(times.times.empty());
}

}  // namespace

namespace {

TEST(Overlay, WantedOnFightPagesOnlyAndF1FlipsItEverywhere) {
  namespace flow = kestrune::flow;
  struct Case {
    flow::View page;
    flow::Mode mode;
    bool shown, training_boxes, wanted;
  };
  // Besides the page limits, the cases show that the training switch counts only in
  // `FreeTraining`: the last two differ in mode alone.
  const Case cases[] = {
      {flow::View::InFight, flow::Mode::Direct, true, false, true},
      {flow::View::TrainingSettings, flow::Mode::Versus, true, false, true},
      {flow::View::Result, flow::Mode::Direct, true, false, false},
      {flow::View::MainMenu, flow::Mode::Direct, true, false, false},
      {flow::View::InFight, flow::Mode::FreeTraining, false, true, true},
      {flow::View::InFight, flow::Mode::Versus, false, true, false},
  };
  for (const auto& c : cases) {
    engine::World w;
    flow::Flow f;
    f.page = c.page;
    f.mode = c.mode;
    f.hit_boxes = c.training_boxes;
    w.insert_resource(f);
    w.insert_resource(debug::ShowBoxes{c.shown});
    // Must precede `toggle`, which flips the value that `wanted` reads.
    EXPECT_EQ(debug::wanted(w), c.wanted) << int(c.page) << " " << int(c.mode);
    engine::Keys keys;
    keys.press(engine::keys::F1);
    w.insert_resource(keys);
    debug::toggle(w);
    EXPECT_EQ(w.res<debug::ShowBoxes>().value, !c.shown);
  }
}

}  // namespace
