/*
 * Draws pages and boards into a bare ui::Tree and checks the nodes, styles and marks they leave
 * there, with no app or window running. A test fills a flow, a save and a world by hand, takes a
 * pen from the Fixture and calls a drawing function. It then reads the tree directly or through
 * Drawn, which sorts the nodes back into frames, bands and lines of text. Tests that reuse a tree
 * clear it before they draw again. Most expected positions are written as the sums they come from,
 * so a changed margin or row pitch shows which term moved.
 */
#include "kestrune_game/interface/pages.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "kestrune_game/testing/testfighters.hpp"

namespace kestrune::pages {
namespace {

// Owns everything a pen refers to. A Pen holds references to the tree, the marks, the fonts and
// the words, so the fixture has to outlive each pen taken from it.
struct Fixture {
  hud::Fonts fonts = hud::load_fonts(testing::assets());
  words::Words words;
  ui::Tree tree;
  Marks marks;
  // The values go in by position, so their order must match the fields of Pen. The picture
  // function stays empty, so no image is loaded through it.
  Pen pen(bool large = false) { return Pen{tree, marks, fonts, words, large, {}}; }
  // Pen::line returns the text's node, while left, top and width sit on the row around it. The
  // text must have a parent, since the result is dereferenced unchecked.
  const ui::Style& row_of(ui::NodeId text) const { return tree.style(*tree.parent(text)); }
};

using Rect = std::array<float, 4>;

// What a drawn tree shows, as the pages place it: the frames and each text's row.
struct Drawn {
  // Both lists keep node order, so an expected list has to name its frames in the order the page
  // draws them.
  std::vector<Rect> frames, bands;
  struct Line {
    std::string text;
    Rect row;  // left, top, width and the text's size
  };
  std::vector<Line> lines;

  explicit Drawn(const ui::Tree& tree) {
    auto rect = [](const ui::Style& s) { return Rect{s.left.value, s.top.value, s.width.value, s.height.value}; };
    // Walks the ids from 0 to size - 1 instead of going down from the root, so nodes at any depth
    // are found.
    for (std::uint32_t i = 0; i < tree.size(); ++i) {
      const ui::NodeId n{i};
      const auto& s = tree.style(n);
      // A sliced picture counts as a frame, whatever its image is.
      if (s.picture && s.picture->slice) frames.push_back(rect(s));
      // Bands are told apart by tint alone: red above 1 and green below 0.5. A picture with the
      // plain tint of 1, 1, 1, 1 is therefore no band. Changing the band colour past these limits
      // empties the list.
      if (s.picture && s.picture->tint.g < 0.5f && s.picture->tint.r > 1.0f) bands.push_back(rect(s));
      if (s.text) {
        const auto parent = tree.parent(n);
        const auto& row = parent ? tree.style(*parent) : s;
        // The fourth number is the size of the print, not the height of the row, so it already
        // includes the title font's 0.85 and any large print.
        lines.push_back({s.text->text, {row.left.value, row.top.value, row.width.value, s.text->size}});
      }
    }
  }
  // Matches the whole text exactly and returns the first hit in node order. Looking for "R1" does
  // not find "RB / R1", and a text drawn twice yields its earlier row.
  std::optional<Rect> line(std::string_view text) const {
    for (const auto& l : lines)
      if (l.text == text) return l.row;
    return std::nullopt;
  }
  bool shows(std::string_view text) const { return line(text).has_value(); }
  // The texts whose rows start at `left`, top to bottom.
  std::vector<std::string> column(float left) const {
    // Nothing is sorted here: the result reads top to bottom because the rows are drawn in that
    // order. The comparison of `left` is exact, which suits whole numbers such as 1000 or 1370.
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.row[0] == left) out.push_back(l.text);
    return out;
  }
};

// Index 0 is left, 1 top, 2 width and 3 the height or, for a line, the print size. EXPECT lets all
// four be reported in one run.
void expect_near(const Rect& got, const Rect& want, const std::string& what) {
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-3) << what << " [" << k << "]";
}

// Large print multiplies a plain size by 1.22 but stops at 50, and lifts the row by 0.6 of the
// growth. Size 36 becomes 43.92 and rises 0.6 * 7.92 = 4.752; size 48 would be 58.56, is held at
// 50 and rises 0.6 * 2 = 1.2. Sizes from 50 up stay as they are. A title only takes its usual
// 0.85, so 36 shows as 30.6.
TEST(Pen, LargePrintGrowsUpwardsAndTitlesKeepTheirSize) {
  struct Case {
    float size;
    bool title;
    float shown, rise;
  };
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
  // Row 9 is selected in a list of two, so no band may be drawn and nothing is marked to pulse.
  f.pen().list(root, 0, 0, 100, plain, 9, 40);
  EXPECT_TRUE(f.marks.pulse.empty());
  for (auto n : f.tree.children(root))
    if (!f.tree.children(n).empty()) {
      EXPECT_EQ(f.tree.style(n).justify, ui::Justify::Center);
    }
  Fixture g;
  auto r2 = g.tree.add({});
  // One hint is enough to align the list to the left; "A" has none of its own.
  const std::vector<std::pair<std::string, std::string>> hinted{{"A", ""}, {"B", "x"}};
  g.pen().list(r2, 0, 0, 100, hinted, 1, 40);
  // Has to stop the test on failure, because the next check reads the first mark.
  ASSERT_EQ(g.marks.pulse.size(), 1u);
  // The band is centred on the row: top = y + 0.485 size - pitch / 2.
  EXPECT_NEAR(g.tree.style(g.marks.pulse[0]).top.value, 56.8f + 19.4f - 28.4f, 1e-3);
  EXPECT_EQ(g.tree.style(g.tree.children(r2)[0]).justify, ui::Justify::Start);
}

// The returned x is an estimate from the number of characters, not a measured width. Size 28
// prints the name at 26.6, so "Block" ends at 100 + 24 + 55.86 = 179.86. Two arrows add 62.72 and
// bring the "+ " with them, which makes seven characters and an end at 264.924.
TEST(Pen, CommandWidthFollowsTheShownText) {
  Fixture f;
  auto root = f.tree.add({});
  sim::data::Trigger bare;
  bare.button = sim::input::Button::Block;
  // No arrows: no "+ " and the name 6 right of x; the end estimated from 5 characters.
  EXPECT_NEAR(f.pen().command(root, 100, 0, bare, 28, 1), 100 + 24 + 0.42f * 26.6f * 5, 1e-3);
  sim::data::Trigger two = bare;
  two.motion = {sim::data::Dir::Down, sim::data::Dir::Forward};
  EXPECT_NEAR(f.pen().command(root, 100, 0, two, 28, 1), 100 + 2 * 1.12f * 28 + 24 + 0.42f * 26.6f * 7, 1e-3);
}

TEST(Pen, StepOfAnUnknownMoveDrawsNothing) {
  Fixture f;
  auto root = f.tree.add({});
  const auto def = testing::shipped("lucifer");
  f.pen().step(root, 0, 0, def->moves, "no_such_move", 1, BONE);
  // Only the root is left: an id that is missing from the move list adds no node.
  EXPECT_EQ(f.tree.size(), 1u);
  // "jump" is drawn even with an empty move list, so it does not depend on the fighter's moves.
  f.pen().step(root, 0, 0, {}, "jump", 1, BONE);
  EXPECT_GT(f.tree.size(), 1u);
}

TEST(Pages, PointsTenthsAndLevels) {
  EXPECT_EQ(points(0), "0");
  EXPECT_EQ(points(999), "999");
  EXPECT_EQ(points(1000), "1 000");
  EXPECT_EQ(points(1000000), "1 000 000");
  // Cut, not rounded: 2450 would round to 2.5. The next check shows that the sign is dropped as
  // well, so a caller has to say in words which way a negative value goes.
  EXPECT_EQ(tenths(2450, false), "2.4");
  EXPECT_EQ(tenths(-2450, true), "2,4");
  words::Words w;
  EXPECT_EQ(value(0, w), "silent");
  EXPECT_EQ(value(10, w), "full");
  EXPECT_EQ(value(7, w), "7 of 10");
}

TEST(Pages, BackdropByPage) {
  EXPECT_FLOAT_EQ(*backdrop(flow::View::Title, flow::Mode::Arcade), 0.28f);
  EXPECT_FLOAT_EQ(*backdrop(flow::View::Versus, flow::Mode::Arcade), 1.0f);
  // A backdrop of 0 and no backdrop are different answers: the demo fight still has a page to
  // show, the arcade fight has none.
  EXPECT_FLOAT_EQ(*backdrop(flow::View::InFight, flow::Mode::Demo), 0.0f);
  EXPECT_FALSE(backdrop(flow::View::InFight, flow::Mode::Arcade));
  EXPECT_FLOAT_EQ(*backdrop(flow::View::Result, flow::Mode::Arcade), 0.45f);
}

TEST(Pages, ChainsCountRosterIdsOnly) {
  sim::campaign::Progress p;
  // Nine ids are stored and seven count. The second list, with two ids and a count of 1, shows
  // that ids are filtered by name rather than the total being capped at 7.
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
  // The null pointer stands for the fixture's default words. It needs the cast because the loop's
  // list must have a single element type.
  for (const words::Words* w : {static_cast<const words::Words*>(nullptr), de}) {
    Fixture f;
    if (w) f.words = *w;
    // Covers the View values 0 to 22; a value added after them is not drawn here until the bound
    // is raised.
    for (int p = 0; p < 23; ++p) {
      flow.page = static_cast<flow::View>(p);
      f.tree.clear();
      auto pen = f.pen();
      page(pen, Sources{&flow, &save, &*cast, &world, &school});
      // More than two nodes means something beyond the root and the canvas. Page 8 only has to
      // leave one node.
      EXPECT_GT(f.tree.size(), p == 8 ? 0u : 2u) << p;
    }
  }
}

// Rows stand a line apart on these pages: a text that wraps runs into the row below it.
TEST(Pages, RowsKeepToOneLineInBothLanguages) {
  auto cast = Cast::load(testing::assets());
  ASSERT_TRUE(cast) << cast.error();
  auto german = words::Words::load(testing::assets(), words::Language::German);
  ASSERT_TRUE(german) << german.error();
  sim::world::World world({testing::shipped("lucifer"), testing::shipped("devil")}, sim::world::Rules{});
  save::Save save;
  school::School school;
  flow::Flow flow;
  flow.fighters = {"lucifer", "devil"};
  using flow::View;
  for (const bool de : {false, true}) {
    for (const View p : {View::PauseMenu, View::MoveList, View::TrainingSettings, View::HighScores, View::OptionsMenu,
                         View::Picture, View::Reading, View::ControlsMenu, View::Credits}) {
      Fixture f;
      if (de) f.words = *german;
      flow.page = p;
      auto pen = f.pen();
      page(pen, Sources{&flow, &save, &*cast, &world, &school});
      for (std::uint32_t i = 0; i < f.tree.size(); ++i) {
        const auto& s = f.tree.style(ui::NodeId{i});
        const auto parent = f.tree.parent(ui::NodeId{i});
        // A row without a positive width sets no limit to wrap at, so its text is passed over.
        if (!s.text || !parent || f.tree.style(*parent).width.value <= 0) continue;
        const float width = f.tree.style(*parent).width.value;
        // Breaks the text with its own font and shown size at the width of its row, so a longer
        // translation, a larger size or a narrower row can each make this fail.
        EXPECT_EQ(f.fonts.library->break_lines(s.text->font, s.text->text, s.text->size, width, true).size(), 1u)
            << static_cast<int>(p) << (de ? " de: " : " en: ") << s.text->text;
      }
    }
  }
}

// Every page's frames and the first row of each of its lists (left, top, width and the
// title font's 0.85 of the list size), so that a drifting number shows up here.
TEST(Pages, FramesAndListsStayWhereThePagesPutThem) {
  auto cast = Cast::load(testing::assets());
  ASSERT_TRUE(cast) << cast.error();
  sim::world::World world({testing::shipped("lucifer"), testing::shipped("devil")}, sim::world::Rules{});
  save::Save save;
  school::School school;
  using flow::View;
  struct Case {
    View page;
    flow::Mode mode;
    std::vector<Rect> frames;
    std::vector<std::pair<std::string, Rect>> rows;
  };
  const float t42 = 0.85f * 42, t50 = 0.85f * 50;
  // List rows stand 1.42 sizes apart: "At random" is eight rows under the first arena, at 285 + 8
  // * 72.42 = 864.36. The frames of the three option pages fit 56 plus their rows: 56 + 11 * 59.64
  // = 712.04 at size 42, and 56 + 5 * 71 = 411 and 56 + 4 * 71 = 340 at size 50. Cases with no
  // rows check their frames only.
  const std::vector<Case> cases = {
      {View::MainMenu, flow::Mode::Arcade, {{720, 110, 760, 800}}, {{"Arcade", {790, 150, 620, 0.85f * 62}}}},
      {View::Difficulty, flow::Mode::Arcade, {{580, 270, 760, 560}}, {{"Mercy", {650, 325, 620, 0.85f * 64}}}},
      {View::TrainingMenu, flow::Mode::Arcade, {{530, 300, 860, 400}}, {{"First steps", {610, 352, 700, 0.85f * 68}}}},
      {View::ComboList,
       flow::Mode::Combos,
       {{110, 300, 720, 600}, {880, 300, 930, 600}},
       {{"Combo 1", {180, 350, 580, 0.85f * 58}}}},
      {View::ArenaSelect,
       flow::Mode::Versus,
       {{90, 250, 640, 720}, {780, 270, 1070, 620}},
       {{"Shattered Firmament", {140, 285, 540, 0.85f * 51}},
        {"At random", {140, 285 + 8 * 1.42f * 51, 540, 0.85f * 51}}}},
      {View::PauseMenu,
       flow::Mode::Versus,
       {{610, 290, 700, 90 + 90 * 4}},
       {{"Fight on", {680, 335, 560, 0.85f * 62}}}},
      {View::MoveList, flow::Mode::Versus, {{70, 40, 880, 960}, {970, 40, 880, 960}}, {}},
      {View::TrainingSettings,
       flow::Mode::FreeTraining,
       {{500, 250, 920, 700}},
       {{"Dummy", {570, 290, 780, 0.85f * 48}}}},
      {View::Result, flow::Mode::Versus, {{610, 330, 700, 470}}, {{"Rematch", {680, 510, 560, 0.85f * 56}}}},
      // Side 0 won with damage alone: Damage, Bonus, This match and Score, 56 apart from 360.
      {View::Result,
       flow::Mode::Arcade,
       {{560, 320, 800, 620}},
       {{"Damage", {630, 360, 660, 42}}, {"Bonus", {630, 416, 660, 42}}, {"Score", {630, 528, 660, 42}}}},
      {View::Initials, flow::Mode::Arcade, {{560, 370, 800, 370}}, {}},
      {View::HighScores, flow::Mode::Arcade, {{360, 250, 1200, 730}}, {}},
      {View::OptionsMenu, flow::Mode::Arcade, {{440, 226, 1040, 712.04f}}, {{"Language", {520, 258, 880, t42}}}},
      {View::Picture, flow::Mode::Arcade, {{440, 330, 1040, 411}}, {{"Picture quality", {520, 362, 880, t50}}}},
      {View::Reading, flow::Mode::Arcade, {{440, 330, 1040, 340}}, {{"Small print", {520, 362, 880, t50}}}},
      {View::ControlsMenu,
       flow::Mode::Arcade,
       {{130, 226, 1660, 770}},
       {{"Up", {190, 308, 270, 34}},
        {"Special", {190, 308 + 10 * 49, 270, 34}},
        {"Back to the defaults", {560, 860, 800, 0.85f * 40}}}},
  };
  for (const auto& c : cases) {
    flow::Flow flow;
    flow.page = c.page;
    flow.mode = c.mode;
    flow.fighters = {"lucifer", "devil"};
    flow.winner = 0;
    // Gives the arcade result its Damage row; without bonuses of other kinds the rows below it
    // keep the places listed above.
    flow.tally.damage = 1200;
    flow.ladder.emplace("lucifer", sim::campaign::Level::Mercy, 3);
    Fixture f;
    auto pen = f.pen();
    page(pen, Sources{&flow, &save, &*cast, &world, &school});
    const Drawn drawn(f.tree);
    const auto what = std::to_string(static_cast<int>(c.page));
    // The counts must agree before the loop below indexes both lists.
    ASSERT_EQ(drawn.frames.size(), c.frames.size()) << what;
    for (std::size_t k = 0; k < c.frames.size(); ++k) expect_near(drawn.frames[k], c.frames[k], what + " frame");
    for (const auto& [text, want] : c.rows) {
      const auto got = drawn.line(text);
      ASSERT_TRUE(got) << what << " " << text;
      expect_near(*got, want, what + " " + text);
    }
  }
  // The selected cell of the controls grid: its band centred 21 under the row's top.
  flow::Flow flow;
  // A fresh flow selects the first cell, in the row at 308. The band is one row pitch high, 49, so
  // its top is 308 + 21 - 24.5 = 304.5.
  flow.page = View::ControlsMenu;
  Fixture f;
  auto pen = f.pen();
  page(pen, Sources{&flow, &save, &*cast, &world, &school});
  const Drawn drawn(f.tree);
  ASSERT_EQ(drawn.bands.size(), 1u);
  expect_near(drawn.bands[0], {470 - 24, 308 + 21 - 24.5f, 340, 49}, "band");
}

TEST(LessonBoard, PlateAndRowsFollowTheTextEstimate) {
  EXPECT_FLOAT_EQ(lesson_block(80, false), 138.0f);
  // Only the text part grows with large print: 138 fits 30 + 108, and 30 + 108 * 1.22 gives
  // 161.76.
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
  // There are 14 lessons, 0 to 13. Task 14 is one past the end and must leave just the root, which
  // the caller adds for this board.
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
  // 150 for the head and margins, the estimated text block, then 50 for each step. The estimate
  // takes characters, not bytes, so umlauts count once.
  const float want =
      150 + lesson_block(ui::char_count(lesson.text), false) + 50.0f * static_cast<float>(lesson.steps.size());
  EXPECT_FLOAT_EQ(f.tree.style(f.tree.children(root)[0]).height.value, want);
}

// The lesson board and the combo board keep their plate and their first lines in place.
TEST(LessonBoard, PlateAndHeadLinesStayInPlace) {
  sim::world::World world({testing::shipped("lucifer"), testing::shipped("reaper")}, sim::world::Rules{});
  school::School school;
  // Two steps make the combo plate 100 + 160 high. The head still reads "of 6" with a single trial
  // stored, so that number is not the length of this list.
  school.trials["lucifer"] = {sim::trials::Trial{1800, {{0, "jump"}, {0, "jump"}}}};
  save::Save save;
  struct Case {
    flow::Mode mode;
    Rect plate;
    std::pair<std::string, Rect> head;
  };
  const auto& walking = school::lessons()[0];
  const float block = lesson_block(ui::char_count(walking.text), false);
  for (const auto& c :
       {Case{flow::Mode::FirstSteps, {44, 236, 500, 150 + block + 100}, {"Lesson 1 of 14", {72, 250, 440, 28}}},
        Case{flow::Mode::Combos, {44, 236, 500, 100 + 160}, {"Combo 1 of 6", {72, 248, 440, 0.85f * 54}}}}) {
    flow::Flow flow;
    flow.mode = c.mode;
    Fixture f;
    auto root = f.tree.add({});
    auto pen = f.pen();
    lesson_board(pen, root, flow, world, school, save, Shown{});
    // Relies on the plate being the first node added under the root; anything drawn before it
    // would be measured instead.
    const auto& plate = f.tree.style(f.tree.children(root)[0]);
    expect_near({plate.left.value, plate.top.value, plate.width.value, plate.height.value}, c.plate, "plate");
    const auto got = Drawn(f.tree).line(c.head.first);
    ASSERT_TRUE(got) << c.head.first;
    expect_near(*got, c.head.second, c.head.first);
  }
}

// With a pad the board names that pad's own buttons and leaves the keys out.
TEST(LessonBoard, CapsFollowPlayerOnesPad) {
  sim::world::World world({testing::shipped("lucifer"), testing::shipped("reaper")}, sim::world::Rules{});
  school::School school;
  save::Save save;
  save.settings.controls = controls::Controls{};
  struct Case {
    const char* what;
    std::size_t task;
    bool pad;
    std::uint8_t signs;
    std::vector<std::string> shown, hidden;
  };
  // Signs of 255 mean that no style is known, and the board then gives both names, "RB / R1". On
  // the keyboard the key itself is shown, "L" for Block.
  const Case cases[] = {
      {"Block on the keyboard", 4, false, 255, {"Block", "L"}, {"R1", "RB"}},
      {"Block on a pad of style 1", 4, true, 1, {"Block", "R1"}, {"RB", "RB / R1", "L"}},
      {"Block on a pad of style 2", 4, true, 2, {"R"}, {"R1", "RB"}},
      {"Block on a pad of no known style", 4, true, 255, {"RB / R1"}, {"R1"}},
      {"Walking on the keyboard", 0, false, 255, {"D", "A"}, {}},
      {"Walking on a pad", 0, true, 1, {}, {"D", "A"}},
  };
  for (const auto& c : cases) {
    flow::Flow flow;
    flow.mode = flow::Mode::FirstSteps;
    flow.task = c.task;
    // The board takes pad and style from this struct, so no device has to be connected.
    Shown shown;
    shown.right = true;
    shown.pad = c.pad;
    shown.signs = c.signs;
    Fixture f;
    auto root = f.tree.add({});
    auto pen = f.pen();
    lesson_board(pen, root, flow, world, school, save, shown);
    const Drawn drawn(f.tree);
    for (const auto& t : c.shown) EXPECT_TRUE(drawn.shows(t)) << c.what << ": " << t;
    // Works because Drawn::shows compares whole texts: the combined cap "RB / R1" does not count
    // as "R1".
    for (const auto& t : c.hidden) EXPECT_FALSE(drawn.shows(t)) << c.what << ": " << t;
  }
}

// The pad columns of the controls page name each pad's buttons in that pad's own style.
TEST(Pages, ControlsPageNamesEachPadInItsStyle) {
  auto cast = Cast::load(testing::assets());
  ASSERT_TRUE(cast) << cast.error();
  sim::world::World world({testing::shipped("lucifer"), testing::shipped("devil")}, sim::world::Rules{});
  save::Save save;
  save.settings.controls = controls::Controls{};
  school::School school;
  flow::Flow flow;
  flow.page = flow::View::ControlsMenu;
  Sources src{&flow, &save, &*cast, &world, &school};
  // The first pad has a known style and the second has none, so one drawing covers both ways of
  // naming.
  src.signs = {controls::Signs::PlayStation, std::nullopt};
  Fixture f;
  auto pen = f.pen();
  page(pen, src);
  const Drawn drawn(f.tree);
  // Entry 0 is the column's head, so action k, counted from 0 as in the rows of the page, stands
  // at k + 1.
  const auto one = drawn.column(1000), two = drawn.column(1370);
  ASSERT_EQ(one.size(), 12u);  // the head and eleven actions
  ASSERT_EQ(two.size(), 12u);
  // Light punch, Light kick and Block; the second pad has no known maker.
  EXPECT_EQ(one[5], "Square");
  EXPECT_EQ(one[7], "Cross");
  EXPECT_EQ(one[9], "R1, R2");
  EXPECT_EQ(two[5], "X / Square");
  // A comma separates two buttons bound to one action, a slash the two names of one button on an
  // unknown pad.
  EXPECT_EQ(two[9], "RB / R1, RT / R2");
}

TEST(TrainingBoard, LogRowsStaleMovesAndAdvantage) {
  Fixture f;
  sim::world::World world({testing::shipped("lucifer"), testing::shipped("reaper")}, sim::world::Rules{});
  flow::Flow flow;
  flow.mode = flow::Mode::FreeTraining;
  flow.page = flow::View::InFight;
  training::Training t;
  for (std::uint32_t i = 0; i < 20; ++i) t.log.emplace_back(sim::input::LP | sim::input::BLOCK, i + 1);
  // The board is drawn before forget_stale runs, so it has to cope with an index outside the move
  // list by itself.
  t.last_move = 9999;  // from another fighter's list
  // The sign goes into the wording: -3 reads as acting 3 frames later, without a minus.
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
  // Twenty equal entries are logged and 14 rows are drawn; the numbers beside them tell which ones
  // were kept.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "LP Block"), 14);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "You act 3 frames later"), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "20"), 1);  // the newest entry
  forget_stale(t, world);
  EXPECT_FALSE(t.last_move);
  // Index 0 names a real move. A test for zero in place of a test for an empty optional would drop
  // it.
  t.last_move = 0;
  forget_stale(t, world);
  EXPECT_EQ(t.last_move, 0u);

  flow.frame_data = false;
  f.tree.clear();
  auto pen2 = f.pen();
  training_board(pen2, flow, t, world);
  // Not even a root may be left: unlike the lesson board, this one is given no parent and adds its
  // own.
  EXPECT_EQ(f.tree.size(), 0u);
}

TEST(Animations, PulseAndSlide) {
  Fixture f;
  auto root = f.tree.add({});
  auto pen = f.pen();
  pen.band(root, 0, 0, 100, 40);
  auto text = pen.line(root, 0, 0, 100, 0, "x", 30, BONE, false);
  // The band has marked itself as the first entry; the text is added by hand, so one call has to
  // handle both a picture's tint and a text's colour.
  f.marks.pulse.push_back(text);
  pulse(f.tree, f.marks, 0.0f);
  EXPECT_FLOAT_EQ(f.tree.style(f.marks.pulse[0]).picture->tint.a, 0.7f);
  EXPECT_FLOAT_EQ(f.tree.style(text).text->color.a, 0.725f);
  f.marks.slide.emplace_back(text, 120.0f);
  slide(f.tree, f.marks, 0.175f);
  // An eighth of the starting 120 is left, which is 15. The offset goes to the transform, so the
  // place given by the page's style is untouched.
  EXPECT_NEAR(f.tree.style(text).transform.x, 15.0f, 1e-4);
  slide(f.tree, f.marks, 0.5f);
  // Long after the slide the offset is exactly 0: it neither overshoots to the other side nor
  // leaves a remainder.
  EXPECT_FLOAT_EQ(f.tree.style(text).transform.x, 0.0f);
}

}  // namespace
}  // namespace kestrune::pages
