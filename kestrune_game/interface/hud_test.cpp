/*
 * Checks the fight overlay by building its node tree from a simulated match and reading styles,
 * texts and laid-out boxes back. A test that needs the overlay takes a Fixture, sets the rules,
 * calls make, changes the world or the flow by hand, runs an update function such as labels, bars,
 * seals or react, and looks at the nodes. make has to come before the updates, because it fills
 * the Display whose node lists the helpers search. Two tests need no tree and check scale and
 * marker_place on plain numbers.
 */
#include "kestrune_game/interface/hud.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/ui.hpp"
#include "engine/window.hpp"
#include "kestrune_game/testing/testfighters.hpp"

namespace kestrune::hud {
namespace {

using sim::world::Event;
using sim::world::Phase;
namespace ft = sim::fighter;

struct Fixture {
  Fonts fonts = load_fonts(testing::assets());
  words::Words words;
  sim::world::World world = testing::fighting(testing::shipped("lucifer"), testing::shipped("reaper"));
  flow::Flow flow;
  Display d;

  Fixture() { flow.page = flow::View::InFight; }

  // Rules that shape the tree, such as rounds_to_win, must be set before this call, since the
  // candles are created here. It may be called again on the same Display, as the marker test does
  // to switch an option on.
  void make(bool large = false, bool markers = false, flow::Mode mode = flow::Mode::Arcade) {
    Build b;
    b.world = &world;
    b.words = &words;
    b.title = fonts.title;
    b.text = fonts.text;
    b.large = large;
    b.markers = markers;
    b.mode = mode;
    build(d, b);
  }
  ui::Layout layout() {
    // Each picture is reported as 64 by 64, and the canvas is laid out at 1920 by 1080 with scale
    // 1, so box coordinates compare directly with the pixel values in the styles.
    ui::Sources src{fonts.library.get(), [](engine::Handle<engine::Image>) {
                      return std::optional<std::array<std::uint32_t, 2>>{{64, 64}};
                    }};
    return ui::lay_out(d.tree, src, 1920, 1080, 1.0f);
  }
  std::string text(ui::NodeId n) const { return d.tree.style(n).text->text; }
  // Returns the first node whose label kind is K. The side is compared just for kinds that have
  // one, decided at compile time; for the others the argument is ignored. A miss fails the test
  // and yields a default node id.
  template <class K>
  ui::NodeId label(std::size_t side = 0) const {
    for (const auto& [l, n] : d.labels)
      if (const auto* k = std::get_if<K>(&l.kind)) {
        if constexpr (requires { k->side; }) {
          if (k->side != side) continue;
        }
        return n;
      }
    ADD_FAILURE() << "no such label";
    return {};
  }
  // Refreshes the texts before reading them, so a test may change the world and ask again at once.
  // "Drowned" is the name handed in for a stage kill.
  std::pair<std::string, std::string> banner() {
    labels(d, world, flow, "Drowned", false, words);
    return {text(label<Label::Title>()), text(label<Label::Subtitle>())};
  }
};

TEST(HudTree, CandlesSealsAndMirroredSide) {
  Fixture f;
  f.world.rules.rounds_to_win = 2;
  f.make();
  const auto out = f.layout();
  ASSERT_EQ(f.d.candles.size(), 4u);
  ASSERT_EQ(f.d.seals.size(), 6u);
  for (const auto& [c, node] : f.d.candles) {
    const auto& cold = out.boxes[f.d.tree.parent(node)->index];
    // Candle 0 stands at 806 and candle 1 at 766, counted from the left edge for side 0 and from
    // the right edge for side 1, so one formula checks both halves.
    const float expected = 806.0f - 40.0f * c.index;
    if (c.side == 0)
      EXPECT_FLOAT_EQ(cold.x, expected);
    else
      EXPECT_FLOAT_EQ(1920.0f - cold.right(), expected);
    EXPECT_EQ(f.d.tree.style(node).visibility, ui::Visibility::Hidden);
  }
  for (const auto& [s, node] : f.d.seals) {
    const auto& cold = out.boxes[f.d.tree.parent(node)->index];
    const float expected = 44.0f + 92.0f * static_cast<float>(s.index);
    EXPECT_FLOAT_EQ(s.side == 0 ? cold.x : 1920.0f - cold.right(), expected);
    EXPECT_FLOAT_EQ(1080.0f - cold.bottom(), 34.0f);
    EXPECT_FLOAT_EQ(out.boxes[node.index].height, 0.0f);
  }
  // Side 1's trough sits 29 in, its layers are held at its left end, its pictures mirrored.
  for (const auto& [bar, node] : f.d.bars) {
    const auto trough = *f.d.tree.parent(node);
    const auto panel = *f.d.tree.parent(trough);
    EXPECT_FLOAT_EQ(out.boxes[trough.index].x - out.boxes[panel.index].x, bar.side == 0 ? 8.0f : 29.0f);
    const auto& s = f.d.tree.style(node);
    EXPECT_EQ(bar.side == 1, s.left.kind == ui::Val::Kind::Px);
    if (bar.side == 1) {
      EXPECT_FLOAT_EQ(1920.0f - out.boxes[panel.index].right(), 178.0f);
      const auto frame = f.d.tree.children(panel).back();
      EXPECT_TRUE(f.d.tree.style(frame).picture->flip_x);
    }
  }
}

TEST(HudTree, NoCandlesWithoutRoundsAndMarkersOnlyWhenAsked) {
  Fixture f;
  f.world.rules.rounds_to_win = 0;
  f.make();
  EXPECT_TRUE(f.d.candles.empty());
  EXPECT_TRUE(f.d.markers.empty());
  f.make(false, true);
  EXPECT_EQ(f.d.markers.size(), 2u);
}

TEST(HudTree, LargeTextAndLessonComboPanel) {
  Fixture f;
  f.make(true, false, flow::Mode::Combos);
  EXPECT_NEAR(f.d.tree.style(f.label<Label::Damage>(0)).text->size, 41.48f, 1e-4);
  EXPECT_NEAR(f.d.tree.style(f.label<Label::Subtitle>()).text->size, 48.8f, 1e-4);
  EXPECT_FLOAT_EQ(f.d.tree.style(f.label<Label::Hits>(0)).text->size, 78.0f);
  EXPECT_NEAR(f.d.tree.style(f.d.remarks[0].node).text->size, 41.48f, 1e-4);
  const auto out = f.layout();
  const auto panel = *f.d.tree.parent(f.label<Label::Hits>(0));
  EXPECT_FLOAT_EQ(1920.0f - out.boxes[panel.index].right(), 64.0f);
  EXPECT_FLOAT_EQ(out.boxes[panel.index].y, 500.0f);
}

TEST(HudScale, WindowSizes) {
  // The expected scale is the smaller of width / 1920 and height / 1080, divided by the window's
  // own factor: 1366 by 768 gives 0.7111, and 3840 by 2160 at factor 2 gives 2 / 2 = 1. 300 by 150
  // would come to 0.139, so its 0.2 checks the lower limit.
  struct Case {
    std::uint32_t w, h;
    float factor, scale;
  };
  for (const auto& c : {Case{1920, 1080, 1, 1.0f}, Case{1600, 900, 1, 0.833333f}, Case{1366, 768, 1, 0.711111f},
                        Case{2560, 1080, 1, 1.0f}, Case{1280, 1024, 1, 0.666667f}, Case{3840, 2160, 2, 1.0f},
                        Case{300, 150, 1, 0.2f}}) {
    engine::World w;
    w.insert_resource(engine::UiScale{0.5f});
    engine::Window win;
    win.width = c.w;
    win.height = c.h;
    win.scale_factor = c.factor;
    w.spawn_with(win);
    scale(w);
    EXPECT_NEAR(w.res<engine::UiScale>().scale, c.scale, 1e-5) << c.w << "x" << c.h;
  }
}

TEST(HudLabels, ScriptedRoundTimeline) {
  Fixture f;
  sim::world::World world({testing::shipped("lucifer"), testing::shipped("reaper")}, sim::world::Rules{});
  f.world = world;
  f.make();
  // The text is read before each step, so the counters add up frames: 18 silent ones and 72 with
  // the round number make a 90-frame intro, and "Fight" then stands for 42 of the 60 fight frames
  // watched.
  int frames_empty = 0, frames_round = 0, frames_fight = 0;
  while (f.world.phase.is<Phase::Intro>() || (f.world.phase.is<Phase::Fight>() && f.world.phase_frame < 60)) {
    const auto [title, sub] = f.banner();
    if (f.world.phase.is<Phase::Intro>()) {
      (title.empty() ? frames_empty : frames_round) += 1;
      if (!title.empty()) {
        EXPECT_EQ(title, "Round I");
      }
    } else if (title == "Fight") {
      ++frames_fight;
    } else {
      EXPECT_EQ(title, "");
    }
    EXPECT_EQ(f.d.tree.style(f.d.banner->node).visibility,
              title.empty() ? ui::Visibility::Hidden : ui::Visibility::Inherited);
    f.world.step(0);
  }
  EXPECT_EQ(frames_empty, 18);
  EXPECT_EQ(frames_round, 72);
  EXPECT_EQ(frames_fight, 42);

  f.world.phase = Phase::RoundOver{0};
  f.world.fighters[0].was_hit = false;
  EXPECT_EQ(f.banner(), (std::pair<std::string, std::string>{"Lucifer wins", "Untouched"}));
  f.world.fighters[0].was_hit = true;
  EXPECT_EQ(f.banner().second, "");
  f.world.phase = Phase::Judgment{0};
  f.world.phase_frame = 0;
  EXPECT_EQ(f.banner().first, "Pass judgment");
  f.world.phase_frame = 110;
  EXPECT_EQ(f.banner().first, "");
  // Frame 0 would show the prompt again, so the empty title comes from the pause page alone.
  f.flow.page = flow::View::PauseMenu;
  f.world.phase_frame = 0;
  EXPECT_EQ(f.banner().first, "");
  EXPECT_EQ(f.d.tree.style(f.d.banner->node).visibility, ui::Visibility::Hidden);
}

TEST(HudLabels, EndingsAndRounds) {
  Fixture f;
  f.make();
  // Rounds beyond the numerals stop at V, as 9 shows. "The last one" appears when both sides are
  // one win short (1 and 1 of 2, 2 and 2 of 3), but not in a match of a single round.
  struct Case {
    std::uint8_t round, wins0, wins1, need;
    const char* title;
    const char* sub;
  };
  f.world.phase = Phase::Intro{};
  f.world.phase_frame = 20;
  // Round 0 cannot index the numerals below their start.
  for (const auto& c :
       {Case{0, 0, 0, 2, "Round I", ""}, Case{1, 0, 0, 1, "Round I", ""}, Case{3, 1, 1, 2, "Round III", "The last one"},
        Case{5, 2, 2, 3, "Round V", "The last one"}, Case{9, 1, 1, 3, "Round V", ""}}) {
    f.world.round = c.round;
    f.world.wins = {c.wins0, c.wins1};
    f.world.rules.rounds_to_win = c.need;
    EXPECT_EQ(f.banner(), (std::pair<std::string, std::string>{c.title, c.sub})) << int(c.round);
  }
  f.world.phase = Phase::MatchOver{0};
  // The index in the loser's Damned state picks from the winner's damnations. 99 fits no entry,
  // which turns the ending into a stage kill with the name handed to labels.
  f.world.fighters[1].state = ft::FighterState::Damned{0};
  EXPECT_EQ(f.banner().second, "Damnation");
  EXPECT_EQ(f.banner().first, f.world.def(0).damnations.at(0).name);
  f.world.fighters[1].state = ft::FighterState::Damned{99};
  EXPECT_EQ(f.banner(), (std::pair<std::string, std::string>{"Drowned", "Stage kill"}));
  f.world.phase = Phase::MatchOver{std::nullopt};
  EXPECT_EQ(f.banner().first, "Draw");
  f.world.phase = Phase::Fight{};
  f.world.phase_frame = 42;
  f.world.fighters[1].state = ft::FighterState::Rage{};
  EXPECT_EQ(f.banner().first, "The ninth circle opens");
}

TEST(HudLabels, ClockAndCombo) {
  Fixture f;
  f.make();
  const auto clock = f.label<Label::Clock>();
  // Frames are rounded up to seconds at 60 a second: 601 gives 11, 600 gives 10, and 1 still gives
  // 1. The warning colour starts at 10. A round length of 0 shows a dash without warning, even at
  // 500 frames.
  struct Case {
    std::uint32_t seconds, timer;
    const char* text;
    bool warn;
  };
  for (const auto& c : {Case{99, 601, "11", false}, Case{99, 600, "10", true}, Case{99, 1, "1", true},
                        Case{99, 0, "0", true}, Case{0, 500, "\u2013", false}}) {
    f.world.rules.round_seconds = c.seconds;
    f.world.round_timer = c.timer;
    f.banner();
    EXPECT_EQ(f.text(clock), c.text);
    const auto colour = f.d.tree.style(clock).text->color;
    const auto want = linear(c.warn ? EMBER : BONE);
    EXPECT_FLOAT_EQ(colour.r, want.r) << c.timer;
  }
  // Hits are counted on the fighter who takes them and shown on the other side: fighter 1's count
  // fills label 0. A single hit shows nothing; the text starts at 2.
  f.world.fighters[1].combo_hits = 1;
  f.banner();
  EXPECT_EQ(f.text(f.label<Label::Hits>(0)), "");
  f.world.fighters[1].combo_hits = 2;
  f.world.fighters[1].combo_damage = 37;
  f.banner();
  EXPECT_EQ(f.text(f.label<Label::Hits>(0)), "2 hits");
  EXPECT_EQ(f.text(f.label<Label::Damage>(0)), "37 damage");
  EXPECT_EQ(f.text(f.label<Label::Hits>(1)), "");
}

TEST(HudLabels, BannerPopsAndCools) {
  Fixture f;
  f.make();
  f.world.phase_frame = 0;
  f.banner();
  // The title starts at 2.3 and shrinks to 1. After 0.08 s the excess has gone from 1.3 to 0.325,
  // a quarter of it, so it shrinks fast at first and slowly at the end.
  animate(f.d, 0.0f);
  const auto title = f.label<Label::Title>();
  EXPECT_NEAR(f.d.tree.style(title).transform.scale_x, 2.3f, 1e-5);
  animate(f.d, 0.08f);
  EXPECT_NEAR(f.d.tree.style(title).transform.scale_x, 1.325f, 1e-5);
  animate(f.d, 0.12f);
  EXPECT_FLOAT_EQ(f.d.tree.style(title).transform.scale_x, 1.0f);
  EXPECT_FLOAT_EQ(f.d.tree.style(f.d.banner->node).picture->tint.a, 1.0f);
  // The same title keeps its age; a new one starts over.
  f.banner();
  EXPECT_NEAR(f.d.banner->what.age, 0.2f, 1e-5);
  f.world.phase_frame = 50;
  f.banner();
  EXPECT_EQ(f.d.banner->what.age, 0.0f);
}

TEST(HudBars, ClampedFillPulseAndTrailing) {
  Fixture f;
  f.make();
  auto width = [&](std::size_t side, bool trailing) {
    for (const auto& [b, n] : f.d.bars)
      if (b.side == side && b.trailing == trailing) return f.d.tree.style(n).width.value;
    return -1.0f;
  };
  // A round full health, so that 20 % and 80 % are whole points.
  for (std::size_t side = 0; side < 2; ++side) {
    // The definition is copied and swapped in, which keeps the changed health inside this test's
    // world.
    auto def = std::make_shared<sim::data::FighterDef>(f.world.def(side));
    def->health = 1000;
    f.world.defs[side] = def;
  }
  const std::int32_t full = 1000;
  f.world.fighters[0].health = -50;
  f.world.fighters[1].health = full * 2;
  bars(f.d, f.world, 1.0f / 60, 0);
  EXPECT_FLOAT_EQ(width(0, false), 0.0f);
  EXPECT_FLOAT_EQ(width(1, false), 100.0f);
  EXPECT_FLOAT_EQ(width(1, true), 100.0f);

  // A landing combo holds the trailing layer; after it, it falls 45 points a second.
  f.world.fighters[1].health = full * 8 / 10;
  f.world.fighters[1].state = ft::FighterState::HitStun{10};
  bars(f.d, f.world, 0.5f, 0);
  EXPECT_FLOAT_EQ(width(1, true), 100.0f);
  f.world.fighters[1].state = ft::FighterState::Idle{};
  // 0.1 s at 45 points a second takes 4.5 off 100. The 10 s after that would take 450, but the
  // layer stops at the real 80 %.
  bars(f.d, f.world, 0.1f, 0);
  EXPECT_NEAR(width(1, true), 95.5f, 1e-4);
  bars(f.d, f.world, 10.0f, 0);
  EXPECT_NEAR(width(1, true), 80.0f, 1e-4);

  auto tint = [&](std::size_t side) {
    for (const auto& [b, n] : f.d.bars)
      if (b.side == side && !b.trailing) return f.d.tree.style(n).picture->tint.r;
    return -1.0f;
  };
  // 200 of 1000 is exactly 20 % and keeps the plain tint; 199 is below it and pulses. The step of
  // 0 seconds leaves the trailing layer where it is.
  f.world.fighters[1].health = full / 5;
  bars(f.d, f.world, 0, 0.5f);
  EXPECT_FLOAT_EQ(tint(1), 1.0f);
  f.world.fighters[1].health = full / 5 - 1;
  bars(f.d, f.world, 0, 0.5f);
  EXPECT_NEAR(tint(1), 1.4f + 0.6f * std::sin(3.5f), 1e-5);
  // The judgment's loser shows an empty bar whatever it has left.
  f.world.fighters[1].health = full;
  f.world.phase = Phase::Judgment{0};
  bars(f.d, f.world, 0, 0);
  EXPECT_FLOAT_EQ(width(1, false), 0.0f);
}

TEST(HudSeals, MeterAndCandles) {
  Fixture f;
  f.make();
  // A seal holds 100 points: 250 fills seals 0 and 1 and half of seal 2. One win lights candle 0
  // of side 0 and no other.
  f.world.fighters[0].meter = 250;
  f.world.fighters[1].meter = 0;
  f.world.wins = {1, 0};
  seals(f.d, f.world);
  for (const auto& [s, n] : f.d.seals) {
    const float want = s.side == 1 ? 0.0f : s.index == 2 ? 50.0f : 100.0f;
    EXPECT_FLOAT_EQ(f.d.tree.style(n).height.value, want);
  }
  for (const auto& [c, n] : f.d.candles)
    EXPECT_EQ(f.d.tree.style(n).visibility == ui::Visibility::Inherited, c.side == 0 && c.index == 0);
}

TEST(HudRemarks, FirstBloodOncePerRoundAndCommaNames) {
  Fixture f;
  f.make();
  // react keeps its memory of the round in this flag between calls, and RoundStart clears it. In
  // the first batch side 1 hits first, so side 0's hit in the same batch earns nothing.
  bool given = false;
  auto remark = [&](std::size_t side) { return f.text(f.d.remarks[side].node); };
  react(f.d, {Event::RoundStart{1}, Event::Hit{.side = 1}, Event::Hit{.side = 0}}, f.world, given, f.words);
  EXPECT_EQ(remark(1), "First blood");
  EXPECT_EQ(remark(0), "");
  count_down(f.d, 1.6f);
  react(f.d, {Event::Hit{.side = 0}}, f.world, given, f.words);
  EXPECT_EQ(remark(0), "");
  react(f.d, {Event::RoundStart{2}, Event::Hit{.side = 0}}, f.world, given, f.words);
  EXPECT_EQ(remark(0), "First blood");
  react(f.d, {Event::ThrowBreak{}}, f.world, given, f.words);
  EXPECT_EQ(remark(0), "Throw broken");
  EXPECT_EQ(remark(1), "Throw broken");

  const auto& moves = f.world.def(1).moves;
  for (std::size_t m = 0; m < moves.size(); ++m) {
    react(f.d, {Event::Enhanced{1, m}}, f.world, given, f.words);
    EXPECT_EQ(remark(1), moves[m].name.substr(0, moves[m].name.find(',')));
  }
  // A remark 1.4 s into another starts its own 1.5 s.
  count_down(f.d, 1.4f);
  react(f.d, {Event::Breaker{1}}, f.world, given, f.words);
  count_down(f.d, 1.4f);
  EXPECT_EQ(remark(1), "Breaker");
  count_down(f.d, 0.2f);
  EXPECT_EQ(remark(1), "");
}

TEST(HudMarkers, PlacesAndUnplaceablePoints) {
  // Places are percentages with the centre at 50. x may leave the screen (1.2 gives 110), while y
  // is held: -3 ends at 100. A w of zero and infinite or undefined coordinates give no place.
  struct Case {
    std::array<float, 4> clip;
    std::optional<std::array<float, 2>> at;
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& c :
       {Case{{0, 0, 0, 1}, std::array{50.0f, 50.0f}}, Case{{0, 1, 0, 1}, std::array{50.0f, 24.0f}},
        Case{{0, -3, 0, 1}, std::array{50.0f, 100.0f}}, Case{{1.2f, 0, 0, 1}, std::array{110.0f, 50.0f}},
        Case{{1, 1, 1, 0}, std::nullopt}, Case{{inf, 0, 0, 1}, std::nullopt}, Case{{0, nan, 0, 1}, std::nullopt}}) {
    const auto at = marker_place(c.clip);
    ASSERT_EQ(at.has_value(), c.at.has_value());
    if (at) {
      EXPECT_NEAR((*at)[0], (*c.at)[0], 1e-4);
      EXPECT_NEAR((*at)[1], (*c.at)[1], 1e-4);
    }
  }
}

TEST(HudHide, PanelsHideBannerStays) {
  Fixture f;
  f.make(false, true);
  f.world.phase_frame = 0;
  f.banner();
  // Hiding must leave the banner's node alone, so the title still reaches the drawn quads while
  // the panel around the clock does not.
  hide(f.d, true);
  for (auto n : f.d.panels) EXPECT_EQ(f.d.tree.style(n).visibility, ui::Visibility::Hidden);
  EXPECT_EQ(f.d.tree.style(f.d.banner->node).visibility, ui::Visibility::Inherited);
  const auto out = f.layout();
  bool title_drawn = false;
  for (const auto& q : out.quads) {
    title_drawn = title_drawn || q.node == f.label<Label::Title>();
    EXPECT_NE(*f.d.tree.parent(f.label<Label::Clock>()), q.node);
  }
  EXPECT_TRUE(title_drawn);
  hide(f.d, false);
  for (auto n : f.d.panels) EXPECT_EQ(f.d.tree.style(n).visibility, ui::Visibility::Inherited);
}

}  // namespace
}  // namespace kestrune::hud

namespace kestrune::hud {
namespace {

TEST(HudHide, EveryPageButTheFightAndTheEmptyRun) {
  Fixture f;
  f.make();
  engine::World w;
  Screen screen;
  screen.display = f.d;
  w.insert_resource(std::move(screen));
  w.insert_resource(cli::Options{});
  w.insert_resource(flow::Flow{});
  auto shown = [&] {
    return w.res<Screen>().display.tree.style(w.res<Screen>().display.panels[0]).visibility ==
           ui::Visibility::Inherited;
  };
  // Walks the numeric values 0 to 22 of View and prints the value that fails.
  for (int p = 0; p < 23; ++p) {
    w.res_mut<flow::Flow>().page = static_cast<flow::View>(p);
    hide_for_scenes(w);
    EXPECT_EQ(shown(), p == static_cast<int>(flow::View::InFight)) << p;
  }
  w.res_mut<cli::Options>().empty = true;
  hide_for_scenes(w);
  EXPECT_FALSE(shown());
}

}  // namespace
}  // namespace kestrune::hud
