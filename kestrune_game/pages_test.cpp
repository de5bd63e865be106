/*
 * Tests the interface pages by drawing them into a plain ui::Tree and reading back sizes,
 * positions, texts and node counts. Most tests build a Fixture, draw through its Pen and then look
 * at the tree and the marks the Pen left behind. The expected numbers are written out by hand, so
 * a change to a layout factor has to be carried over here.
 */
#include "kestrune_game/pages.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kestrune_game/testfighters.hpp"

namespace kestrune::pages {
namespace {

// Owns all that a Pen works on. What a Pen draws shows up in this tree and these marks, so the
// Fixture must outlive every Pen made from it.
struct Fixture {
  hud::Fonts fonts = hud::load_fonts(testing::assets());
  words::Words words;
  ui::Tree tree;
  Marks marks;
  Pen pen(bool large = false) { return Pen{tree, marks, fonts, words, large, {}}; }
  // The position of a line sits on the parent of its text node, not on the text itself. The parent
  // is dereferenced unchecked, so the text must not be a root.
  const ui::Style& row_of(ui::NodeId text) const { return tree.style(*tree.parent(text)); }
};

TEST(Pen, LargePrintGrowsUpwardsAndTitlesKeepTheirSize) {
  struct Case {
    float size;
    bool title;
    float shown, rise;
  };
  // Large print multiplies by 1.22 but stops at 50: 36 becomes 43.92, while 48 would be 58.56 and
  // gets 50. Text already at 50 or above stays as it is. The row rises by 0.6 of the growth, so
  // 0.6 * 7.92 = 4.752. A title takes 0.85 instead, 36 * 0.85 = 30.6, and does not move.
  for (const auto& c : {Case{36, false, 43.92f, 4.752f}, Case{48, false, 50, 1.2f}, Case{50, false, 50, 0},
                        Case{60, false, 60, 0}, Case{36, true, 30.6f, 0}}) {
    Fixture f;
    auto root = f.tree.add({});
    auto n = f.pen(true).line(root, 10, 100, 300, -1, "Block", c.size, BONE, c.title);
    EXPECT_NEAR(f.tree.style(n).text->size, c.shown, 1e-4) << c.size;
    EXPECT_NEAR(100.0f - f.row_of(n).top.value, c.rise, 1e-4) << c.size;
  }
}

TEST(Pen, ListAlignsByHintsAndHighlightsOnlyARealRow) {
  Fixture f;
  auto root = f.tree.add({});
  const std::vector<std::pair<std::string, std::string>> plain{{"A", ""}, {"B", ""}};
  // Index 9 lies past the two rows, so nothing may be marked as pulsing.
  f.pen().list(root, 0, 0, 100, plain, 9, 40);
  EXPECT_TRUE(f.marks.pulse.empty());
  for (auto n : f.tree.children(root))
    if (!f.tree.children(n).empty()) {
      // Without a hint in any row, the rows that hold children are centred; childless nodes are
      // passed over.
      EXPECT_EQ(f.tree.style(n).justify, ui::Justify::Center);
    }
  Fixture g;
  auto r2 = g.tree.add({});
  const std::vector<std::pair<std::string, std::string>> hinted{{"A", ""}, {"B", "x"}};
  // One hint in the list is enough to change the alignment to Start. At size 40 the pitch is 1.42
  // * 40 = 56.8, so row 1 begins at 56.8 and its band at 47.8.
  g.pen().list(r2, 0, 0, 100, hinted, 1, 40);
  ASSERT_EQ(g.marks.pulse.size(), 1u);
  // The band is centred on the row: top = y + 0.485 size - pitch / 2.
  EXPECT_NEAR(g.tree.style(g.marks.pulse[0]).top.value, 56.8f + 19.4f - 28.4f, 1e-3);
  EXPECT_EQ(g.tree.style(g.tree.children(r2)[0]).justify, ui::Justify::Start);
}

// The value returned by command() is the x where the drawn text is estimated to end, at 0.42 *
// 26.6 = 11.172 per character. "Block" has 5 characters, which gives 100 + 24 + 55.86 = 179.86.
TEST(Pen, CommandWidthFollowsTheShownText) {
  Fixture f;
  auto root = f.tree.add({});
  sim::data::Trigger bare;
  bare.button = sim::input::Button::Block;
  // No arrows: no "+ " and the name 6 right of x; the end estimated from 5 characters.
  EXPECT_NEAR(f.pen().command(root, 100, 0, bare, 28, 1), 100 + 24 + 0.42f * 26.6f * 5, 1e-3);
  sim::data::Trigger two = bare;
  two.motion = {sim::data::Dir::Down, sim::data::Dir::Forward};
  // Each of the two arrows takes 1.12 * 28 = 31.36, and the "+ " in front of the name makes 7
  // characters: 100 + 62.72 + 24 + 78.204 = 264.924.
  EXPECT_NEAR(f.pen().command(root, 100, 0, two, 28, 1), 100 + 2 * 1.12f * 28 + 24 + 0.42f * 26.6f * 7, 1e-3);
}

// A tree size of 1 is the root alone. "jump" draws even with an empty move list, so a step's name
// need not belong to a move.
TEST(Pen, StepOfAnUnknownMoveDrawsNothing) {
  Fixture f;
  auto root = f.tree.add({});
  const auto def = testing::shipped("lucifer");
  f.pen().step(root, 0, 0, def->moves, "no_such_move", 1, BONE);
  EXPECT_EQ(f.tree.size(), 1u);
  f.pen().step(root, 0, 0, {}, "jump", 1, BONE);
  EXPECT_GT(f.tree.size(), 1u);
}

// points() groups thousands with a space. tenths() takes thousandths and cuts rather than rounds,
// 2450 giving 2.4; it drops the sign, and its flag selects the decimal comma.
TEST(Pages, PointsTenthsAndLevels) {
  EXPECT_EQ(points(0), "0");
  EXPECT_EQ(points(999), "999");
  EXPECT_EQ(points(1000), "1 000");
  EXPECT_EQ(points(1000000), "1 000 000");
  EXPECT_EQ(tenths(2450, false), "2.4");
  EXPECT_EQ(tenths(-2450, true), "2,4");
  words::Words w;
  EXPECT_EQ(value(0, w), "silent");
  EXPECT_EQ(value(10, w), "full");
  EXPECT_EQ(value(7, w), "7 of 10");
}

// An empty result differs from 0: a demo fight has a backdrop of strength 0, an arcade fight has
// none at all, so callers must test the optional before reading it.
TEST(Pages, BackdropByPage) {
  EXPECT_FLOAT_EQ(*backdrop(flow::View::Title, flow::Mode::Arcade), 0.28f);
  EXPECT_FLOAT_EQ(*backdrop(flow::View::Versus, flow::Mode::Arcade), 1.0f);
  EXPECT_FLOAT_EQ(*backdrop(flow::View::InFight, flow::Mode::Demo), 0.0f);
  EXPECT_FALSE(backdrop(flow::View::InFight, flow::Mode::Arcade));
  EXPECT_FLOAT_EQ(*backdrop(flow::View::Result, flow::Mode::Arcade), 0.45f);
}

// Nine ids give 7, so two of them add nothing: the length of the clear list is not the count.
TEST(Pages, ChainsCountRosterIdsOnly) {
  sim::campaign::Progress p;
  p.arcade_clears = {"lucifer", "hel", "lord", "queen", "marquis", "harpy", "reaper", "devil", "stranger"};
  EXPECT_EQ(chains_broken(p), 7u);
  p.arcade_clears = {"stranger", "hel"};
  EXPECT_EQ(chains_broken(p), 1u);
}

TEST(Pages, EveryPageDrawsInBothLanguages) {
  auto cast = Cast::load(testing::assets());
  ASSERT_TRUE(cast) << cast.error();
  auto german = words::Words::load(testing::assets(), words::Language::German);
  ASSERT_TRUE(german) << german.error();
  sim::world::World world({testing::shipped("lucifer"), testing::shipped("devil")}, sim::world::Rules{});
  save::Save save;
  flow::Flow flow;
  flow.fighters = {"lucifer", "devil"};
  flow.ladder.emplace("lucifer", sim::campaign::Level::Mercy, 3);
  flow.winner = 0;
  school::School school;
  const words::Words* de = &*german;
  // The null entry keeps the Fixture's default words, and the second pass replaces them with the
  // German ones.
  for (const words::Words* w : {static_cast<const words::Words*>(nullptr), de}) {
    Fixture f;
    if (w) f.words = *w;
    // The bound is a literal: a View added after value 22 is not drawn here until it is raised.
    // Page 8 may consist of a single node; the others need at least three.
    for (int p = 0; p < 23; ++p) {
      flow.page = static_cast<flow::View>(p);
      f.tree.clear();
      auto pen = f.pen();
      page(pen, Sources{&flow, &save, &*cast, &world, &school});
      EXPECT_GT(f.tree.size(), p == 8 ? 0u : 2u) << p;
    }
  }
}

// The estimate fits a fixed 30 plus 108 for the text, and only the text part grows in large print:
// 30 + 108 * 1.22 = 161.76.
TEST(LessonBoard, PlateAndRowsFollowTheTextEstimate) {
  EXPECT_FLOAT_EQ(lesson_block(80, false), 138.0f);
  EXPECT_NEAR(lesson_block(80, true), 161.76f, 1e-3);
  // An 80-character lesson with one step: the plate is 150 + 138 + 50.
  EXPECT_FLOAT_EQ(150 + lesson_block(80, false) + 50, 338.0f);
}

TEST(LessonBoard, DrawsEveryLessonAndStopsPastTheTable) {
  Fixture f;
  sim::world::World world({testing::shipped("lucifer"), testing::shipped("reaper")}, sim::world::Rules{});
  flow::Flow flow;
  flow.mode = flow::Mode::FirstSteps;
  school::School school;
  save::Save save;
  // Tasks 0 to 13 have a lesson. Task 14 is one past the end and must leave just the root, so
  // adding a lesson means moving both numbers.
  for (std::size_t task = 0; task < 15; ++task) {
    flow.task = task;
    f.tree.clear();
    auto root = f.tree.add({});
    auto pen = f.pen();
    lesson_board(pen, root, flow, world, school, save, Shown{});
    if (task == 14) {
      EXPECT_EQ(f.tree.size(), 1u);
    } else {
      EXPECT_GT(f.tree.size(), 4u) << task;
    }
  }
  // The plate is the first child: its height follows the text estimate and the steps.
  flow.task = 0;
  f.tree.clear();
  auto root = f.tree.add({});
  auto pen = f.pen();
  lesson_board(pen, root, flow, world, school, save, Shown{});
  const auto& lesson = school::lessons()[0];
  // The text is measured in characters, and each step adds 50 to the plate.
  const float want = 150 + lesson_block(ui::char_count(lesson.text), false) + 50.0f * static_cast<float>(lesson.steps.size());
  EXPECT_FLOAT_EQ(f.tree.style(f.tree.children(root)[0]).height.value, want);
}

// The log gets 20 entries but the board shows 14 rows, and the count "20" among them proves that
// the newest end is kept. The advantage of -3 is worded as acting 3 frames later. Move 9999 is
// still set while the board is drawn, so drawing has to cope with an index outside the fighter's
// list.
TEST(TrainingBoard, LogRowsStaleMovesAndAdvantage) {
  Fixture f;
  sim::world::World world({testing::shipped("lucifer"), testing::shipped("reaper")}, sim::world::Rules{});
  flow::Flow flow;
  flow.mode = flow::Mode::FreeTraining;
  flow.page = flow::View::InFight;
  training::Training t;
  for (std::uint32_t i = 0; i < 20; ++i) t.log.emplace_back(sim::input::LP | sim::input::BLOCK, i + 1);
  t.last_move = 9999;  // from another fighter's list
  t.advantage = -3;
  auto texts = [&] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < f.tree.size(); ++i)
      if (const auto& s = f.tree.style(ui::NodeId{static_cast<std::uint32_t>(i)}); s.text) out.push_back(s.text->text);
    return out;
  };
  auto pen = f.pen();
  training_board(pen, flow, t, world);
  const auto shown = texts();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "LP Block"), 14);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "You act 3 frames later"), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "20"), 1);  // the newest entry
  // Only an index the current fighter does not have is dropped; 0 is a real move and must survive,
  // not be taken for "none".
  forget_stale(t, world);
  EXPECT_FALSE(t.last_move);
  t.last_move = 0;
  forget_stale(t, world);
  EXPECT_EQ(t.last_move, 0u);

  // With frame data switched off the board adds no node at all, not even a root.
  flow.frame_data = false;
  f.tree.clear();
  auto pen2 = f.pen();
  training_board(pen2, flow, t, world);
  EXPECT_EQ(f.tree.size(), 0u);
}

// band() registers itself in marks.pulse, so it is entry 0 and the text pushed by hand comes after
// it. At time 0 the two already differ, 0.7 for the picture and 0.725 for the text.
TEST(Animations, PulseAndSlide) {
  Fixture f;
  auto root = f.tree.add({});
  auto pen = f.pen();
  pen.band(root, 0, 0, 100, 40);
  auto text = pen.line(root, 0, 0, 100, 0, "x", 30, BONE, false);
  f.marks.pulse.push_back(text);
  pulse(f.tree, f.marks, 0.0f);
  EXPECT_FLOAT_EQ(f.tree.style(f.marks.pulse[0]).picture->tint.a, 0.7f);
  EXPECT_FLOAT_EQ(f.tree.style(text).text->color.a, 0.725f);
  f.marks.slide.emplace_back(text, 120.0f);
  slide(f.tree, f.marks, 0.175f);
  // 15 is 120 * 0.5 * 0.5 * 0.5, so the offset shrinks faster than linearly; by 0.5 it has to be
  // exactly 0, not merely small.
  EXPECT_NEAR(f.tree.style(text).transform.x, 15.0f, 1e-4);
  slide(f.tree, f.marks, 0.5f);
  EXPECT_FLOAT_EQ(f.tree.style(text).transform.x, 0.0f);
}

}  // namespace
}  // namespace kestrune::pages
