/*
 * Runs the assembled application frame by frame, without window or renderer, and checks how menus,
 * matches, lessons, training and saving respond. A test builds a Game, which prepares and
 * assembles the program on a manual clock, then writes keys or menu state straight into the
 * world's resources, advances some frames and reads the resources back. A key press has to be
 * placed before the frame that should see it, because the per-frame key state is cleared after the
 * update. A few tests call a single system directly, so that nothing else runs in between. Sounds
 * are gathered on the way by a listening system and compared at the end.
 */
#include <algorithm>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "engine/scene.hpp"
#include "engine/time.hpp"
#include "kestrune_game/app/game.hpp"
#include "kestrune_game/input/input.hpp"
#include "kestrune_game/interface/hud.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/sound/audio.hpp"
#include "kestrune_game/testing/testmodels.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace {

namespace game = kestrune::game;
namespace cli = kestrune::cli;
namespace flow = kestrune::flow;
using flow::Mode;
using flow::View;
using kestrune::testing::Env;
using kestrune::testing::Scratch;

// The whole application without window or renderer, on a clock of one 60th of a second a
// frame, with a fresh data folder.
struct Game {
  Scratch data;
  // The assembled asset folder with small stand-in fighters, so matches get ready quickly.
  kestrune::testing::StandIns stand_ins;
  // Members are built in the order written, so both folders exist before their paths go into the
  // environment, and the environment is set before the constructor body calls prepare, which reads
  // it.
  Env assets{"KESTRUNE_ASSETS", stand_ins.path().c_str()};
  Env folder{"KESTRUNE_DATA", data.path().c_str()};
  Env lang{"LANG", "C"};
  engine::App app;

  // The listening system added below captures this, so a Game has to stay where it was built; a
  // copied or moved one would leave the system writing to the old object.
  explicit Game(std::vector<std::string> args = {}) {
    std::ostringstream err;
    auto options = cli::Options::parse(args);
    EXPECT_TRUE(options);
    auto start = game::prepare(*options, err);
    EXPECT_TRUE(start) << start.error();
    // Every update counts as one 60th of a second however long it really takes, so 60 frames are
    // one second for the menus and the match alike.
    app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
    // No window feeds this application, so the key resources and the close message are added by
    // hand and the tests write to them directly.
    app.insert_resource(engine::Keys{});
    app.insert_resource(engine::KeyCodes{});
    app.add_message<engine::WindowCloseRequested>();
    app.insert_resource(engine::AssetSettings{stand_ins.path()});
    engine::asset_plugin(app);
    engine::scene_plugin(app);
    game::assemble(app, std::move(*start));
    // The menu sounds as they reach the queue, before the sound systems play them.
    app.add_system(engine::Stage::Update, "test::listen",
                   [this](engine::World& world) {
                     // Runs between the drive step, which queues the menu sounds, and the audio
                     // chain, which plays them; later in the frame the queue could already be
                     // empty. The names are kept as views, so the text behind them has to outlive
                     // the frame.
                     for (auto name : world.res<kestrune::audio::Jingles>().pending()) heard.push_back(name);
                   })
        .after(game::DRIVE)
        .before("audio::chain");
  }
  std::vector<std::string_view> heard;
  engine::World& w() { return app.world(); }
  flow::Flow& flow() { return w().res_mut<flow::Flow>(); }
  kestrune::input::Players& players() { return w().res_mut<kestrune::input::Players>(); }
  std::vector<std::string_view>& jingles() { return heard; }
  // Clearing follows the update, so a press made before this call is new to the first frame and no
  // longer new to the second. A key that was not released stays held through all n frames.
  void frames(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      app.update();
      w().res_mut<engine::Keys>().clear_frame();
      w().res_mut<engine::KeyCodes>().clear_frame();
    }
  }
  // Adding one half rounds to the nearest frame, since a product that lands just below a whole
  // number would otherwise lose one: 0.7 s is 42 frames, 29.9 s is 1794.
  void seconds(double s) { frames(static_cast<std::size_t>(s * 60.0 + 0.5)); }
  // Taps a key within one update. The release comes before the clearing, so the next frame sees
  // neither the press nor the release. It goes through Keys, which the function keys use here;
  // player and menu keys go through KeyCodes and are pressed by the tests themselves.
  void key(engine::Key k) {
    w().res_mut<engine::Keys>().press(k);
    app.update();
    w().res_mut<engine::Keys>().release(k);
    w().res_mut<engine::Keys>().clear_frame();
  }
  // Until the menus show a running fight.
  void until_fighting(std::size_t limit = 600) {
    // Both conditions are needed, because the page can already be InFight while the models are
    // still loading. The loop gives up without a failure after limit frames, ten seconds by
    // default, so a caller that depends on the fight has to check the page itself.
    for (std::size_t i = 0; i < limit && !(flow().page == View::InFight && w().res<kestrune::loading::Ready>().value);
         ++i)
      frames(1);
  }
};

TEST(Drive, TitleTurnsIntoDemoFightsThatShowEveryone) {
  Game g;
  // The title waits 30 seconds: 1794 frames stop just short of that, and the 12 frames that follow
  // bring the total to 1806, or 30.1 seconds.
  g.seconds(29.9);
  EXPECT_EQ(g.flow().page, View::Title);
  g.seconds(0.2);
  EXPECT_EQ(g.flow().page, View::InFight);  // no versus intro for a demo
  EXPECT_EQ(g.flow().mode, Mode::Demo);
  g.frames(2);
  const auto& running = g.w().res<kestrune::bridge::Match>();
  // The match itself has to hold the fighter the menus chose, not the one from the backdrop fight
  // that ran behind the title.
  EXPECT_EQ(running.world.def(0).id, g.flow().fighters[0]);
  std::set<std::string> seen{g.flow().fighters.begin(), g.flow().fighters.end()};
  for (int demo = 1; demo < 4; ++demo) {
    g.flow().go(View::Title);
    // Setting the age by hand stands in for half a minute of frames, so a single frame is enough
    // to start the next demo.
    g.flow().age = 30.5f;
    g.frames(1);
    ASSERT_EQ(g.flow().page, View::InFight);
    seen.insert(g.flow().fighters.begin(), g.flow().fighters.end());
  }
  // Four demos with two fighters each can name at most eight, so a full eight also shows that
  // nobody came up twice.
  EXPECT_EQ(seen.size(), 8u);
  // Any press during a demo goes back to the title.
  g.w().res_mut<engine::KeyCodes>().press("KeyZ");
  g.frames(1);
  EXPECT_EQ(g.flow().page, View::Title);
}

TEST(Drive, ContinueCountsDownWithAStepASecondThenCrashes) {
  Game g;
  g.flow().mode = Mode::Arcade;
  g.flow().go(View::Continue);
  g.flow().countdown = 9;
  g.jingles().clear();
  std::vector<std::uint32_t> digits;
  // The bound is 630 frames, 10.5 seconds, enough for ten digits of one second each; a countdown
  // that hangs ends the loop and fails the checks below.
  for (int f = 0; f < 60 * 10 + 30 && g.flow().page == View::Continue; ++f) {
    g.frames(1);
    // The digit is also read after the frame that leaves the page, so the list matches only if
    // leaving keeps the countdown at 0.
    if (digits.empty() || digits.back() != g.flow().countdown) digits.push_back(g.flow().countdown);
  }
  EXPECT_EQ(digits, (std::vector<std::uint32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  // Ten digits have nine changes between them, hence nine steps, and the crash has to come after
  // the last of them.
  EXPECT_EQ(std::ranges::count(g.jingles(), "step"), 9);
  ASSERT_FALSE(g.jingles().empty());
  EXPECT_EQ(g.jingles().back(), "crash");
  EXPECT_NE(g.flow().page, View::Continue);
}

TEST(Drive, EveryContinueIsCountedOnTheLadder) {
  Game g;
  g.flow().mode = Mode::Arcade;
  g.flow().begin("hel", "lucifer", 99, sim::campaign::Level::Mercy);
  ASSERT_TRUE(g.flow().ladder);
  std::vector<std::uint32_t> counts{g.flow().ladder->continues};
  for (int run = 0; run < 2; ++run) {
    // Points are put in by hand so that their reset to 0 on continuing can be seen; the ladder
    // itself lives on and keeps its count.
    g.flow().ladder->points = 500;
    g.flow().go(View::Continue);
    g.flow().countdown = 9;
    g.seconds(0.7);  // past the page's deaf spell
    ASSERT_EQ(g.flow().page, View::Continue);
    g.w().res_mut<engine::KeyCodes>().press("Enter");
    g.frames(1);
    // Released so that the Enter of the second round is a new press and not one still held from
    // the first.
    g.w().res_mut<engine::KeyCodes>().release("Enter");
    EXPECT_NE(g.flow().page, View::Continue);
    EXPECT_EQ(g.flow().ladder->points, 0u);
    counts.push_back(g.flow().ladder->continues);
  }
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(Drive, ASlowMachineLosesNoMenuTap) {
  Game g;
  // Replaces the clock set by the constructor: from here on a frame lasts a whole second.
  g.app.insert_resource(engine::TimeUpdate::manual(1.0));
  g.flow().go(View::Difficulty, 0);
  g.frames(1);
  auto& keys = g.w().res_mut<engine::KeyCodes>();
  // A quarter-second tap falls between two frames a second apart.
  keys.press("KeyS");
  keys.release("KeyS");
  g.frames(1);
  EXPECT_EQ(g.flow().cursor, 1u);
  // If the release had been missed, the key would look held and could repeat; two more seconds
  // show that the cursor stays where the single tap put it.
  g.frames(2);
  EXPECT_EQ(g.flow().cursor, 1u);
  keys.press("KeyW");
  keys.release("KeyW");
  g.frames(1);
  EXPECT_EQ(g.flow().cursor, 0u);
}

TEST(Drive, OnlyTheControlsPageIsDrawnAgainForAPadOfAnotherStyle) {
  Game g;
  auto& tree = g.w().res_mut<kestrune::hud::Screen>().page;
  // A node no page draws: gone after a redraw, kept without one.
  auto mark = [&] {
    engine::ui::Style s{};
    s.z = 4242;
    tree.add(s);
  };
  // The mark disappears only when the tree is built anew, so it has to be set again before every
  // check that follows a redraw.
  auto redrawn = [&] {
    for (std::uint32_t i = 0; i < tree.size(); ++i)
      if (tree.style(engine::ui::NodeId{i}).z == 4242) return false;
    return true;
  };
  // Compares the whole text of a node, so "A" is not found in "A / Cross"; the later checks for a
  // single style depend on that.
  auto shows = [&](std::string_view text) {
    for (std::uint32_t i = 0; i < tree.size(); ++i)
      if (const auto& s = tree.style(engine::ui::NodeId{i}); s.text && s.text->text == text) return true;
    return false;
  };
  auto& one = g.players().players[0];
  g.flow().go(View::ControlsMenu);
  g.frames(1);
  // With no pad style known yet, the page names the button in both styles.
  EXPECT_TRUE(shows("A / Cross"));
  mark();
  one.signs = kestrune::controls::Signs::PlayStation;
  g.frames(1);
  EXPECT_TRUE(redrawn());
  EXPECT_TRUE(shows("Cross"));
  mark();
  // The style is unchanged since the last frame, so the page has to be left alone; otherwise it
  // would be rebuilt on every frame.
  g.frames(1);
  EXPECT_FALSE(redrawn());
  // Elsewhere a new style is only remembered, and coming back brings no extra redraw.
  g.flow().go(View::OptionsMenu);
  g.frames(1);
  mark();
  one.signs = kestrune::controls::Signs::Xbox;
  g.frames(1);
  EXPECT_FALSE(redrawn());
  g.flow().go(View::ControlsMenu);
  g.frames(1);
  EXPECT_TRUE(shows("A"));
  mark();
  g.frames(1);
  EXPECT_FALSE(redrawn());
  // A pad leaving redraws too.
  one.signs.reset();
  g.frames(1);
  EXPECT_TRUE(redrawn());
}

TEST(Drive, TheLessonBoardTurnsToPlayerOnesPad) {
  Game g;
  g.flow().mode = Mode::FirstSteps;
  g.flow().task = 4;  // Block
  g.flow().begin("lucifer", "reaper", 99, sim::campaign::Level::Mercy);
  g.until_fighting();
  ASSERT_EQ(g.flow().page, View::InFight);
  auto shows = [&](std::string_view text) {
    // The lesson board is a tree of its own, apart from the menu page, and is fetched on each call
    // so that the current state is searched.
    const auto& tree = g.w().res<kestrune::hud::Screen>().school;
    for (std::uint32_t i = 0; i < tree.size(); ++i)
      if (const auto& s = tree.style(engine::ui::NodeId{i}); s.text && s.text->text == text) return true;
    return false;
  };
  g.frames(1);
  EXPECT_TRUE(shows("L"));  // player one's Block key
  auto& one = g.players().players[0];
  // The pad entity and its style arrive together in the middle of the fight, and one frame later
  // the same board has to name R1 in place of the key L, without a new match.
  one.pad = g.w().spawn_with(engine::Gamepad{});
  one.signs = kestrune::controls::Signs::PlayStation;
  g.frames(1);
  EXPECT_TRUE(shows("R1"));
  EXPECT_FALSE(shows("L"));
}

TEST(Drive, AMirrorMatchShowsSideOnesPortraitInItsColours) {
  // Per match: side 1's portrait picture and whether it is the plain one.
  auto portraits = [](const char* other) {
    // A fresh application for each call, so that the recolouring of one match cannot carry over
    // into the next.
    Game g;
    g.flow().mode = Mode::Versus;
    g.flow().begin("lucifer", other, 99, sim::campaign::Level::Mercy);
    g.until_fighting();
    EXPECT_EQ(g.flow().page, View::InFight);
    const auto& tree = g.w().res<kestrune::hud::Screen>().display.tree;
    // Collects the pictures shown at 128 by 128 in tree order; with exactly two of them, the
    // second belongs to side 1, counted from 0.
    std::vector<engine::Handle<engine::Image>> faces;
    for (std::uint32_t i = 0; i < tree.size(); ++i)
      if (const auto& s = tree.style(engine::ui::NodeId{i}); s.picture && s.width.value == 128 && s.height.value == 128)
        faces.push_back(s.picture->image);
    EXPECT_EQ(faces.size(), 2u);
    const auto plain = kestrune::hud::pictures_of(g.w()).get(std::string("portraits/") + other);
    const auto& images = g.w().res<engine::Assets<engine::Image>>();
    // The index is used only when two faces were found, so a changed layout fails the check above
    // and does not read past the end.
    const auto* shown = faces.size() == 2 ? images.get(faces[1]) : nullptr;
    const auto* own = images.get(plain);
    EXPECT_TRUE(shown && own);
    // Pixels are compared and not handles, because a recoloured portrait differs in its content.
    return shown && own && shown->rgba == own->rgba;
  };
  EXPECT_FALSE(portraits("lucifer"));
  EXPECT_TRUE(portraits("hel"));
}

TEST(Drive, AWonArcadeStageEarnsItsLevelsPoints) {
  Game g;
  g.flow().mode = Mode::Arcade;
  g.flow().begin("hel", "lucifer", 99, sim::campaign::Level::Torment);
  g.until_fighting();
  ASSERT_EQ(g.flow().page, View::InFight);
  ASSERT_TRUE(g.flow().ladder);
  auto& match = g.w().res_mut<kestrune::bridge::Match>();
  match.tally = {};
  // The parts add up to 6000 + 2000 + 2000 = 10000, which the level's 200 % turns into the 20000
  // expected below.
  match.tally.damage = 6000;
  match.tally.victory = 2000;
  match.tally.time = 2000;
  // Ends the match by hand with side 0 as the winner; the phase frame is set late enough for the
  // next frame to open the result page.
  match.world.phase = sim::world::Phase::MatchOver{0u};
  match.world.phase_frame = 191;
  g.frames(1);
  EXPECT_EQ(g.flow().page, View::Result);
  EXPECT_EQ(g.flow().match_points, 20000u);  // 200 % on Torment
  EXPECT_EQ(g.flow().score, 20000u);
  EXPECT_EQ(g.flow().ladder->stage, 1u);
  EXPECT_EQ(g.flow().wins[0], 1u);
  // Booked once: the page has moved on.
  g.frames(3);
  EXPECT_EQ(g.flow().wins[0], 1u);
}

TEST(Drive, RebindingMovesTheKeyAndGivesTheOldOneBack) {
  Game g;
  g.flow().go(View::ControlsMenu);
  g.frames(1);
  auto& f = g.flow();
  f.rebinding = true;
  f.column = 0;
  f.cursor = 4;  // player one's Light punch
  using kestrune::controls::key;
  // Refused keys leave the page waiting.
  for (auto name : {"Enter", "F5"}) {
    g.w().res_mut<engine::KeyCodes>().press(name);
    g.frames(1);
    g.w().res_mut<engine::KeyCodes>().release(name);
    EXPECT_TRUE(g.flow().rebinding) << name;
  }
  g.w().res_mut<engine::KeyCodes>().press("ArrowUp");
  g.frames(1);
  g.w().res_mut<engine::KeyCodes>().release("ArrowUp");
  EXPECT_FALSE(g.flow().rebinding);
  const auto& c = g.w().res<kestrune::save::Save>().settings.controls;
  // ArrowUp was player two's first key, so the two swap: player one's row 4 takes ArrowUp and
  // player two's row 0 receives KeyU, which player one gave up. No row is left empty and no key
  // serves twice, which keeps the controls valid.
  EXPECT_EQ(c.keys[0][4], key("ArrowUp"));
  EXPECT_EQ(c.keys[1][0], key("KeyU"));
  EXPECT_TRUE(c.valid());
  EXPECT_EQ(g.jingles().back(), "parry");
  // Escape cancels a capture without change.
  g.flow().rebinding = true;
  g.w().res_mut<engine::KeyCodes>().press("Escape");
  g.frames(1);
  EXPECT_FALSE(g.flow().rebinding);
  EXPECT_EQ(g.w().res<kestrune::save::Save>().settings.controls.keys[0][4], key("ArrowUp"));
}

TEST(Drive, PadRebindingKeepsEveryAttack) {
  Game g;
  g.flow().go(View::ControlsMenu);
  auto& f = g.flow();
  f.rebinding = true;
  f.column = 2;                       // player one's pad
  f.cursor = 10;                      // Special, on the left trigger
  g.players().players[0].button = 0;  // the bottom button, Light kick until now
  // Calls the drive step alone, so no input system runs between setting the button and reading the
  // result.
  kestrune::game::drive(g.w());
  const auto& pads = g.w().res<kestrune::save::Save>().settings.controls.pads[0];
  // The table is indexed by pad button and holds the row it triggers: button 0 now gives row 10,
  // and button 7, the left trigger, gets row 6 in exchange.
  EXPECT_EQ(pads[0], 10);
  EXPECT_EQ(pads[7], 6);  // Light kick moved to where Special was
  EXPECT_TRUE(g.w().res<kestrune::save::Save>().settings.controls.valid());
  // Direction rows take no pad button.
  f.rebinding = true;
  f.cursor = 1;
  g.players().players[0].button = 3;
  kestrune::game::drive(g.w());
  // Button 3 on row 1 is refused like a forbidden key: the page goes on waiting and nothing is
  // bound.
  EXPECT_TRUE(g.flow().rebinding);
}

TEST(Drive, TheDashLessonNeedsTwoDashes) {
  Game g;
  g.flow().mode = Mode::FirstSteps;
  g.flow().task = 2;
  g.flow().begin("lucifer", "reaper", 99, sim::campaign::Level::Penance);
  g.until_fighting();
  g.seconds(0.5);
  ASSERT_EQ(g.flow().page, View::InFight);
  // The school's state is moved into the match for each fixed step and back afterwards, so this
  // reference is meaningful between updates, which is where the test reads it.
  const auto& school = g.w().res<kestrune::school::School>();
  auto dash = [&] {
    auto& keys = g.w().res_mut<engine::KeyCodes>();
    // Four phases of three frames make two taps of 50 ms with a gap of 50 ms, close enough
    // together to count as a dash.
    for (bool held : {true, false, true, false}) {
      // Player one's Right, twice: a forward dash.
      if (held)
        keys.press("KeyD");
      else
        keys.release("KeyD");
      g.frames(3);
    }
    // A second of rest keeps the taps of one dash apart from those of the next.
    g.seconds(1.0);
  };
  dash();
  EXPECT_EQ(school.count, 1u);
  EXPECT_EQ(school.done, 0u);
  dash();
  EXPECT_EQ(school.count, 2u);
  EXPECT_EQ(school.done, 1u);
  EXPECT_NE(std::ranges::find(g.jingles(), "holy"), g.jingles().end());
  // Shown for 80 counted steps, then the next lesson and the save remembers.
  g.seconds(1.5);
  EXPECT_EQ(g.flow().task, 3u);
  EXPECT_EQ(g.w().res<kestrune::save::Save>().learned.lessons, 3u);
}

// The dummy's recorder lives in free training's record between steps and drives the match's
// dummy during them: what player one plays while F5 records, F6 plays back.
TEST(Drive, F5RecordsTheDummyFromPlayerOnesKeysAndF6PlaysItBack) {
  Game g;
  g.flow().mode = Mode::FreeTraining;
  g.flow().begin("lucifer", "reaper", 99, sim::campaign::Level::Penance);
  g.until_fighting();
  g.seconds(0.3);
  ASSERT_EQ(g.flow().page, View::InFight);
  const auto& training = g.w().res<kestrune::training::Training>();
  g.key(engine::keys::F5);
  EXPECT_EQ(training.state, kestrune::training::RECORDING);
  auto& keys = g.w().res_mut<engine::KeyCodes>();
  keys.press("KeyU");
  g.frames(3);
  keys.release("KeyU");
  g.frames(3);
  g.key(engine::keys::F5);
  EXPECT_EQ(training.state, kestrune::training::OFF);
  // Three frames with the key held and three without give at least six recorded steps; the frames
  // of the F5 taps may add to that.
  EXPECT_GE(training.recording.size(), 6u);
  // Drops the low four bits and asks whether anything is left: 0x5 gives false, 0x15 gives true.
  // The recording thus has to contain the punch and not just steps without a button.
  auto button = [](sim::input::InputFrame f) { return (f & ~sim::input::InputFrame{0xF}) != 0; };
  EXPECT_TRUE(std::ranges::any_of(training.recording, button));
  g.key(engine::keys::F6);
  g.frames(2);
  EXPECT_EQ(training.state, kestrune::training::PLAYING);
  EXPECT_GT(training.position, 0u);
}

TEST(Drive, PauseFreezesTheMatchAndF3StepsIt) {
  Game g({"--p1", "hel", "--p2", "devil"});
  g.until_fighting();
  g.seconds(0.2);
  g.w().res_mut<engine::KeyCodes>().press("Escape");
  g.frames(1);
  EXPECT_EQ(g.flow().page, View::PauseMenu);
  EXPECT_TRUE(g.w().res<kestrune::bridge::Pause>().value);
  EXPECT_TRUE(g.w().res<engine::VirtualTime>().paused);
  // A copy of the number, taken once the pause holds, so the ten frames that follow have to leave
  // it exactly as it is.
  const auto tick = g.w().res<kestrune::bridge::Match>().world.tick;
  g.frames(10);
  EXPECT_EQ(g.w().res<kestrune::bridge::Match>().world.tick, tick);
  g.key(engine::keys::F3);
  // The tap runs a single update, so F3 has to let exactly one step through while the pause stays
  // on.
  EXPECT_EQ(g.w().res<kestrune::bridge::Match>().world.tick, tick + 1);
}

TEST(Settings, F11TogglesFullScreenAndStoresIt) {
  Game g;
  g.frames(1);
  g.key(engine::keys::F11);
  EXPECT_TRUE(g.w().res<kestrune::save::Save>().settings.fullscreen);
  // Read right after the tap, with no quit in between, so the setting has to reach the disk at
  // once.
  const auto text = kestrune::testing::read_file(g.data / "save.json");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"fullscreen\": true"), std::string::npos) << *text;
  g.key(engine::keys::F11);
  EXPECT_FALSE(g.w().res<kestrune::save::Save>().settings.fullscreen);
}

TEST(Settings, QuittingFromAnOptionsPageKeepsTheChanges) {
  struct Case {
    View page;
    bool stored;
  };
  for (const auto c : {Case{View::ControlsMenu, true}, Case{View::OptionsMenu, true}, Case{View::Credits, false},
                       Case{View::MainMenu, false}}) {
    Game g;
    g.frames(1);
    g.flow().go(c.page);
    // Changed behind the menu's back, so no menu action stores it and a file can come only from
    // quitting.
    g.w().res_mut<kestrune::save::Save>().settings.music = 3;
    g.w().write(engine::WindowCloseRequested{});
    g.frames(1);
    // Each case has its own empty data folder, so the mere existence of the file tells whether
    // quitting stored anything.
    EXPECT_EQ(std::filesystem::exists(g.data / "save.json"), c.stored) << static_cast<int>(c.page);
  }
}

}  // namespace

namespace {

// A load that never finishes must not hold an automated run for ever.
TEST(Script, GivesUpOnALoadThatNeverEnds) {
  struct Case {
    std::vector<std::string> args;
    void (*system)(engine::World&);
  };
  for (const auto& c : {Case{{"--script", "ok"}, &game::script},
                        Case{{"--mash", "1", "--screenshot-at", "100"}, &game::watch_automated}}) {
    Game g(c.args);
    // The system is called directly and no update runs, so this delta stays: every call counts as
    // one second of real time, and nothing sets Ready again.
    g.w().res_mut<engine::RealTime>().delta = 1.0;
    g.w().res_mut<kestrune::loading::Ready>().value = false;
    // The reader is made and emptied first, so that later reads return only exits written by the
    // calls below.
    auto exits = g.w().reader<engine::AppExit>();
    (void)exits.read();
    // 119 calls are 119 seconds and must not end the run; three more make 122, past the limit of
    // two minutes, and must end it with code 1.
    for (int s = 0; s < 119; ++s) c.system(g.w());
    EXPECT_TRUE(exits.read().empty());
    for (int s = 0; s < 3; ++s) c.system(g.w());
    const auto got = exits.read();
    ASSERT_FALSE(got.empty()) << c.args[0];
    EXPECT_EQ(got.front().code, 1);
  }
}

}  // namespace

namespace {

TEST(Drive, SteeringKeepsADemonstrationGoingAndAButtonTakesOver) {
  Game g;
  g.flow().mode = Mode::Combos;
  g.flow().task = 0;
  g.flow().begin("lucifer", "reaper", 99, sim::campaign::Level::Penance);
  g.until_fighting();
  g.seconds(0.3);
  // Queued as an order for the menus to carry out; the frames after it give them time to bring in
  // the performer.
  g.flow().orders.emplace_back(flow::Order::ShowMe{});
  g.frames(2);
  const auto& school = g.w().res<kestrune::school::School>();
  ASSERT_TRUE(school.performer);
  auto& keys = g.w().res_mut<engine::KeyCodes>();
  // KeyD only steers, so the performer stays; KeyU is an attack button, and a single frame with it
  // hands control back to the player.
  keys.press("KeyD");
  g.frames(2);
  keys.release("KeyD");
  EXPECT_TRUE(school.performer);
  keys.press("KeyU");
  g.frames(1);
  keys.release("KeyU");
  EXPECT_FALSE(school.performer);
}

}  // namespace
