/*
 * Drives the menu flow without a window and checks the page, cursor, sounds, orders and save that
 * come out of key presses. A test builds a Flow with a fixed seed, sets the fields it cares about,
 * and then calls either one handler directly or the whole path through press(). Nothing here
 * empties the order list, so orders pile up in the sequence they were pushed. The counts therefore
 * cover the whole life of a Flow, and the table-driven tests build a new one per case. taken() and
 * sounds() filter that list by kind. The last test reads the sources of the flow code and checks
 * their includes.
 */
#include "kestrune_game/core/flow.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include <gtest/gtest.h>

namespace kestrune::flow {
namespace {

using bridge::Driver;
using sim::campaign::Level;

// Builds a key state from names, starting from a default MenuKeys, so several keys can be down in
// the same frame. An unknown name records a test failure and is otherwise skipped, and the keys
// named beside it still count.
MenuKeys keys(std::initializer_list<std::string_view> names) {
  MenuKeys k;
  for (auto n : names) {
    if (n == "up")
      k.up = true;
    else if (n == "down")
      k.down = true;
    else if (n == "left")
      k.left = true;
    else if (n == "right")
      k.right = true;
    else if (n == "confirm")
      k.confirm = true;
    else if (n == "back")
      k.back = true;
    else if (n == "start")
      k.start = true;
    else
      ADD_FAILURE() << "no key " << n;
  }
  return k;
}
// The single presses the tests share. Combinations such as up with down are built with keys()
// where they are needed, because handlers treat opposite keys held together as a case of their
// own.
const MenuKeys UP = keys({"up"});
const MenuKeys DOWN = keys({"down"});
const MenuKeys LEFT = keys({"left"});
const MenuKeys RIGHT = keys({"right"});
const MenuKeys CONFIRM = keys({"confirm"});
const MenuKeys BACK = keys({"back"});
const MenuKeys START = keys({"start"});
const MenuKeys NONE{};

// A save that does not depend on the test machine's locale.
save::Save fresh_save() {
  save::Save s;
  // Replaces whatever settings the save was built with by the plain defaults. Tests that start on
  // the saved level or round length depend on this being the same everywhere.
  s.settings = save::Settings{};
  return s;
}

// The menu flow with a known seed, as the program starts it.
Flow menus(std::uint64_t seed = 1000) {
  Flow f = Flow::menus(false);
  // Flow::menus takes its seed from a clock time, as StartValues shows, so it is overwritten here.
  // Expected opponents, arenas and match seeds are computed from this number.
  f.seed = seed;
  return f;
}

// What the match driver does with one frame's presses: the title page is its own, the
// other pages go to their handler; both players' presses are the same here.
void press(Flow& f, save::Save& s, const MenuKeys& k) {
  // handle() has no handler for the title page and returns false there, as HandlersByPage checks,
  // so the step to the main menu is made by hand.
  if (f.page == View::Title) {
    f.sound("round");
    f.go(View::MainMenu, f.menu_cursor);
    return;
  }
  // A failed ASSERT leaves just this helper, not the test that called it. The script then runs on,
  // and later expectations may fail as a consequence of the first.
  ASSERT_TRUE(f.handle(k, k, k, s)) << "page " << static_cast<int>(f.page) << " has no handler";
}

// Feeds one key state per frame to the same flow and save. Each press acts on the page the one
// before it led to, so {CONFIRM, CONFIRM} from the title opens the main menu and then chooses its
// row.
void presses(Flow& f, save::Save& s, std::initializer_list<MenuKeys> script) {
  for (const auto& k : script) press(f, s, k);
}

// Copies out the orders of one kind in the order they were pushed and passes over the others. The
// result is a temporary: reading through .at(0) within one expression is fine, but a reference
// kept beyond that statement would dangle.
template <class T>
std::vector<T> taken(const Flow& f) {
  std::vector<T> out;
  for (const auto& o : f.orders)
    if (const T* t = o.as<T>()) out.push_back(*t);
  return out;
}

// The sound names in the order they were requested, so a test can tell a step followed by a
// confirmation from the reverse.
std::vector<std::string_view> sounds(const Flow& f) {
  std::vector<std::string_view> out;
  for (const auto& s : taken<Order::Sound>(f)) out.push_back(s.name);
  return out;
}

// True when the sound was requested at least once since the flow was built, whatever came before
// or after it. Tests for which order or number matters compare sounds() instead.
bool sounded(const Flow& f, std::string_view name) { return std::ranges::count(sounds(f), name) > 0; }

// --- Start values and the path into a fight -------------------------------------------------

TEST(Flow, StartValues) {
  // A time point is passed in so the seed can be checked: 1,700,000,123 seconds after the epoch
  // gives that same number.
  Flow f = Flow::menus(true, std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'123)));
  EXPECT_EQ(f.page, View::Title);
  EXPECT_EQ(f.mode, Mode::Demo);
  EXPECT_EQ(f.seed, 1'700'000'123u);
  EXPECT_TRUE(f.autoplay);
  EXPECT_TRUE(f.redraw);
  EXPECT_EQ(f.picks[0], (Pick{0, false}));
  EXPECT_EQ(f.picks[1], (Pick{3, false}));
  EXPECT_EQ(f.life, 100u);
  EXPECT_EQ(f.countdown, 9u);
  EXPECT_EQ(f.initials, (std::array<char, 3>{'A', 'A', 'A'}));
  EXPECT_TRUE(f.endless_meter && f.frame_data && !f.hit_boxes);

  // A clock set before 1970 has a negative second count. It becomes seed 1 rather than wrapping to
  // a huge unsigned number.
  EXPECT_EQ(Flow::menus(false, std::chrono::system_clock::time_point(std::chrono::seconds(-5))).seed, 1u);

  // A fight started directly skips the menus: the page is already the fight, both fighters are
  // set, and the seed is 1 without a clock being involved.
  Flow d = Flow::direct("hel", "lord", false);
  EXPECT_EQ(d.page, View::InFight);
  EXPECT_EQ(d.mode, Mode::Direct);
  EXPECT_EQ(d.seed, 1u);
  EXPECT_EQ(d.fighters, (std::array<std::string, 2>{"hel", "lord"}));
}

// Walks the whole path a player takes from the title into the first arcade fight, so it also
// covers what the handlers leave behind for one another: the level in the save, the ladder in the
// flow and the fight among the orders.
TEST(Flow, ArcadeFromTitleOrdersOneStageFight) {
  Flow f = menus(41);
  save::Save s = fresh_save();
  s.settings.seconds = 30;  // the ladder ignores it
  // Title, main menu row 0 (Arcade), difficulty: down from Penance to Torment, then the
  // first fighter.
  presses(f, s, {CONFIRM, CONFIRM});
  EXPECT_EQ(f.page, View::Difficulty);
  // The difficulty page opens on the level in the save, which is Penance by default, so one step
  // down lands on Torment.
  EXPECT_EQ(f.cursor, static_cast<std::size_t>(Level::Penance));
  presses(f, s, {DOWN, CONFIRM});
  EXPECT_EQ(f.page, View::FighterSelect);
  EXPECT_EQ(s.settings.level, Level::Torment);
  presses(f, s, {CONFIRM});

  EXPECT_EQ(f.page, View::Versus);
  EXPECT_EQ(f.mode, Mode::Arcade);
  auto fights = taken<Order::Fight>(f);
  ASSERT_EQ(fights.size(), 1u);
  // The one store comes from confirming the difficulty. Choosing the fighter and starting the
  // fight add no other.
  EXPECT_EQ(taken<Order::Store>(f).size(), 1u);
  ASSERT_TRUE(f.ladder);
  EXPECT_EQ(f.ladder->fighter, "lucifer");
  EXPECT_EQ(f.ladder->level, Level::Torment);
  // One seed step for the ladder, one for the stage's match.
  EXPECT_EQ(*f.ladder, sim::campaign::Ladder("lucifer", Level::Torment, 42));
  const flow::Setup& setup = fights[0].setup;
  std::string opponent(f.ladder->opponent());
  EXPECT_EQ(setup.fighters, (std::array<std::string, 2>{"lucifer", opponent}));
  // No arena was picked, so the fight takes place in the home of the opponent, not in that of the
  // player's fighter.
  EXPECT_EQ(setup.arena, home(opponent));
  EXPECT_EQ(setup.drivers[0], Driver{Driver::Player{}});
  EXPECT_EQ(setup.drivers[1], Driver{Driver::Cpu{48}});
  // The settings ask for 30 seconds, yet an arcade round lasts 99.
  EXPECT_EQ(setup.rules.round_seconds, 99u);
  EXPECT_EQ(setup.rules.rounds_to_win, 2);
  // The flow started at 41. The ladder was drawn with 42, which leaves 43 for the match.
  EXPECT_EQ(setup.rules.seed, 43u);
  EXPECT_EQ(setup.rules.health, (std::array<std::int32_t, 2>{100, 100}));
  EXPECT_FALSE(setup.rules.boss);
  EXPECT_EQ(f.fighters, setup.fighters);
  // "round" comes from leaving the title page and "blade" from the fighter being chosen.
  EXPECT_TRUE(sounded(f, "round"));
  EXPECT_TRUE(sounded(f, "blade"));
}

TEST(Flow, LastArcadeStageIsTheBoss) {
  Flow f = menus();
  f.mode = Mode::Arcade;
  f.ladder = sim::campaign::Ladder("hel", Level::Oblivion, 7);
  // Stages count from 0, so the last one is the number of opponents less one.
  f.ladder->stage = f.ladder->opponents.size() - 1;
  f.next_stage();
  auto fights = taken<Order::Fight>(f);
  ASSERT_EQ(fights.size(), 1u);
  EXPECT_EQ(fights[0].setup.fighters[1], "devil");
  EXPECT_EQ(fights[0].setup.arena, "ninth");
  EXPECT_TRUE(fights[0].setup.rules.boss);
  // The strength grows with the stage and is capped: 90 + 2 * 6 is 102, which is held to 100.
  EXPECT_EQ(fights[0].setup.drivers[1], Driver{Driver::Cpu{std::min<std::uint32_t>(90 + 2 * 6, 100)}});

  // Without a ladder there is no stage to fight, and next_stage() must leave the order list
  // untouched.
  Flow none = menus();
  none.next_stage();
  EXPECT_TRUE(none.orders.empty());
}

// Calls begin() with the same arguments in seven modes, so that differences in the result come
// from the mode alone. Training modes get a dummy and no time limit although 60 seconds are passed
// in, and the demo sets two computers against each other.
TEST(Flow, BeginByMode) {
  struct Case {
    Mode mode;
    std::array<Driver, 2> drivers;
    std::uint32_t seconds;
    std::uint8_t rounds;
  };
  const Driver player{Driver::Player{}};
  const Case cases[] = {
      {Mode::Versus, {player, player}, 60, 2},
      {Mode::Direct, {player, player}, 60, 2},
      {Mode::Duel, {player, Driver{Driver::Cpu{25}}}, 60, 2},
      {Mode::FreeTraining, {player, Driver{Driver::Dummy{}}}, 0, 2},
      {Mode::FirstSteps, {player, Driver{Driver::Dummy{}}}, 0, 2},
      {Mode::Combos, {player, Driver{Driver::Dummy{}}}, 0, 2},
      {Mode::Demo, {Driver{Driver::Cpu{75}}, Driver{Driver::Cpu{75}}}, 60, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Flow f = menus(10);
    f.mode = c.mode;
    // Leftovers of an earlier match. begin() has to clear the score and both win counts, or a new
    // run would start with old points.
    f.score = 5;
    f.wins = {3, 4};
    f.begin("queen", "harpy", 60, Level::Penance);
    auto fights = taken<Order::Fight>(f);
    ASSERT_EQ(fights.size(), 1u);
    EXPECT_EQ(fights[0].setup.drivers, c.drivers);
    EXPECT_EQ(fights[0].setup.rules.round_seconds, c.seconds);
    EXPECT_EQ(fights[0].setup.rules.rounds_to_win, c.rounds);
    EXPECT_EQ(fights[0].setup.rules.seed, 11u);
    EXPECT_EQ(fights[0].setup.fighters, (std::array<std::string, 2>{"queen", "harpy"}));
    // "aerie" is the home of the harpy, the second fighter; no arena was picked in this flow.
    EXPECT_EQ(fights[0].setup.arena, "aerie");
    EXPECT_EQ(f.page, View::Versus);
    EXPECT_EQ(f.score, 0u);
    EXPECT_EQ(f.wins, (std::array<std::uint32_t, 2>{0, 0}));
  }
}

// Autoplay puts a computer of strength 100 on side 0 whatever the mode or level. Mercy is passed
// here, and the demo, which otherwise uses 75, gets 100 as well.
TEST(Flow, AutoplayGivesSideZeroToTheComputer) {
  for (Mode mode : {Mode::Arcade, Mode::Survival, Mode::FreeTraining, Mode::Demo, Mode::Versus}) {
    Flow f = menus();
    f.autoplay = true;
    f.mode = mode;
    f.begin("lord", "hel", 99, Level::Mercy);
    auto fights = taken<Order::Fight>(f);
    ASSERT_EQ(fights.size(), 1u);
    EXPECT_EQ(fights[0].setup.drivers[0], Driver{Driver::Cpu{100}}) << static_cast<int>(mode);
  }
}

TEST(Flow, PickedArenaOnlyInModesThatPickOne) {
  // "throne" is set as the picked arena in all six cases. The three modes that ignore it fall back
  // to "cathedral", the home of the second fighter, "lord". A pick left over from an earlier match
  // must not leak into them.
  const std::pair<Mode, std::string_view> cases[] = {
      {Mode::Versus, "throne"},  {Mode::Duel, "throne"},        {Mode::FreeTraining, "throne"},
      {Mode::Demo, "cathedral"}, {Mode::Survival, "cathedral"}, {Mode::Combos, "cathedral"},
  };
  for (auto [mode, arena] : cases) {
    Flow f = menus();
    f.mode = mode;
    f.arena = "throne";
    f.fight({"hel", "lord"}, {}, {});
    EXPECT_EQ(taken<Order::Fight>(f).at(0).setup.arena, arena) << static_cast<int>(mode);
  }
}

TEST(Flow, SurvivalVictims) {
  // Without a previous opponent the draw never reaches the Devil, the eighth fighter.
  for (std::uint64_t seed = 0; seed < 400; ++seed) {
    Flow f = menus(seed);
    f.mode = Mode::Survival;
    // The empty opponent name leaves the choice to the flow, which draws a victim from the roster.
    f.begin("reaper", "", 99, Level::Mercy);
    auto fights = taken<Order::Fight>(f);
    ASSERT_EQ(fights.size(), 1u);
    std::uint64_t next = seed + 1;
    // The expected draw, repeated by hand. For seed 0 the next seed is 1, 2654435761 >> 7 is
    // 20737779, and % 7 leaves 6, so ROSTER[6] is expected. The remainder is at most 6, which
    // keeps index 7, the Devil, out of reach.
    std::size_t k = ((next * 2654435761u) >> 7) % 7;
    EXPECT_EQ(fights[0].setup.fighters[1], ROSTER[k]);
    EXPECT_NE(fights[0].setup.fighters[1], "devil");
  }
  // Later in a run the previous opponent is left out and the Devil can come.
  bool devil = false;
  for (std::uint64_t seed = 0; seed < 400; ++seed) {
    Flow f = menus(seed);
    f.mode = Mode::Survival;
    // fighters[1] is the previous opponent here, the one the next draw must leave out.
    f.fighters = {"reaper", "hel"};
    f.beaten = 20;
    f.life = 55;
    f.next_victim();
    // A copy: the list of orders is a temporary that ends with this statement.
    const flow::Setup setup = taken<Order::Fight>(f).at(0).setup;
    EXPECT_NE(setup.fighters[1], "hel");
    devil = devil || setup.fighters[1] == "devil";
    EXPECT_EQ(setup.drivers[1], Driver{Driver::Cpu{100}});
    // The player's remaining life of 55 carries over into the next fight, while the new opponent
    // starts with the full 100.
    EXPECT_EQ(setup.rules.health, (std::array<std::int32_t, 2>{55, 100}));
    EXPECT_EQ(setup.rules.rounds_to_win, 1);
    EXPECT_EQ(setup.rules.round_seconds, 99u);
  }
  // The Devil need not come up for a given seed, so the loop gathers over 400 of them and asks for
  // at least one.
  EXPECT_TRUE(devil);
  Flow f = menus();
  f.fighters = {"reaper", "hel"};
  f.beaten = 3;
  f.next_victim();
  // The strength follows the number beaten: 28 after three, against 100 after the twenty in the
  // loop above.
  EXPECT_EQ(taken<Order::Fight>(f).at(0).setup.drivers[1], Driver{Driver::Cpu{28}});
}

TEST(Flow, PointsNeverNegative) {
  struct Case {
    sim::score::Tally tally;
    std::uint32_t percent;
    std::uint32_t points;
  };
  // The tally fields are unsigned, so a negative value is stored wrapped: -999 becomes 4294966297.
  // earned() has to read it as signed again, or a loss would turn into a very large gain.
  auto tally = [](std::int32_t damage, std::int32_t time) {
    sim::score::Tally t;
    t.damage = static_cast<std::uint32_t>(damage);
    t.time = static_cast<std::uint32_t>(time);
    t.victory = 1000;
    return t;
  };
  // The points are damage, time and victory added up, times the percentage: (500 + 250 + 1000) *
  // 150 / 100 is 2625. The last case comes to 12,000,003,000, which is held at the largest 32-bit
  // value instead of wrapping.
  const Case cases[] = {
      {tally(500, 250), 150, 2625}, {tally(-3000, 0), 200, 0},  // a negative total scores nothing
      {tally(-1000, 0), 100, 0},                                // exactly zero
      {tally(-999, 0), 300, 3},     {tally(2'000'000'000, 2'000'000'000), 300, 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(earned(c.tally, c.percent), c.points);

  Flow f = menus();
  f.mode = Mode::Arcade;
  f.ladder = sim::campaign::Ladder("hel", Level::Mercy, 1);
  f.ladder->points = 400;
  f.score = 400;
  // Points of the previous match. award() must replace them even when the new match earns nothing.
  f.match_points = 9;
  f.award(tally(-5000, 0), 300);
  EXPECT_EQ(f.match_points, 0u);
  EXPECT_EQ(f.score, 400u);
  EXPECT_EQ(f.ladder->points, 400u);
  // (100 + 1000) * 200 / 100 is 2200 for the match. Added to the 400 already there, the score
  // becomes 2600, and in arcade mode the ladder keeps the same total.
  f.award(tally(100, 0), 200);
  EXPECT_EQ(f.match_points, 2200u);
  EXPECT_EQ(f.score, 2600u);
  EXPECT_EQ(f.ladder->points, 2600u);
  // 296 below... the largest 32-bit value is near, and 1100 at 110 percent adds 1210, so the
  // running score has to stop at the limit too. The mode is now Survival, and the ladder that is
  // still present keeps its 2600.
  f.score = 4294967000u;
  f.mode = Mode::Survival;
  f.award(tally(100, 0), 110);
  EXPECT_EQ(f.score, 4294967295u);
  EXPECT_EQ(f.ladder->points, 2600u);
}

// --- Lists, page changes and the main menu --------------------------------------------------

TEST(Flow, List) {
  struct Case {
    std::size_t from;
    MenuKeys keys;
    std::size_t to;
    bool confirmed;
    std::vector<std::string_view> sounds;
  };
  // The list has eight rows and wraps at both ends. Up and down together cancel out but still
  // sound a step, and down with confirm moves first, so row 4 is the one confirmed, not row 3.
  const Case cases[] = {
      {0, UP, 7, false, {"step"}},
      {7, DOWN, 0, false, {"step"}},
      {3, keys({"up", "down"}), 3, false, {"step"}},
      {3, CONFIRM, 3, true, {"parry"}},
      {3, START, 3, true, {"parry"}},
      {3, keys({"down", "confirm"}), 4, true, {"step", "parry"}},
      {3, LEFT, 3, false, {}},
  };
  for (const auto& c : cases) {
    Flow f = menus();
    f.cursor = c.from;
    // A new flow starts with redraw set. It is cleared so that the check below sees what list()
    // itself does: ask for a redraw exactly when something sounded.
    f.redraw = false;
    auto [confirmed, row] = f.list(c.keys, 8);
    EXPECT_EQ(f.cursor, c.to);
    EXPECT_EQ(confirmed, c.confirmed);
    // The row is compared just when the press confirmed it; otherwise the moved cursor is what
    // counts.
    if (confirmed) {
      EXPECT_EQ(row, c.to);
    }
    EXPECT_EQ(sounds(f), c.sounds);
    EXPECT_EQ(f.redraw, !c.sounds.empty());
  }
}

// Two cursors are involved. The page cursor is overwritten by every page change in this path,
// while menu_cursor remembers the main menu row, so that coming back from fighter select or out of
// a fight lands on the row the player had chosen.
TEST(Flow, MainMenuRowComesBackAfterLeaving) {
  Flow f = menus();
  save::Save s = fresh_save();
  f.go(View::MainMenu);
  presses(f, s, {DOWN, DOWN, DOWN, CONFIRM});  // Survival
  EXPECT_EQ(f.page, View::FighterSelect);
  EXPECT_EQ(f.menu_cursor, 3u);
  presses(f, s, {BACK});
  EXPECT_EQ(f.page, View::MainMenu);
  EXPECT_EQ(f.cursor, 3u);

  presses(f, s, {DOWN, CONFIRM, CONFIRM});  // Training, First steps: a lesson fight
  EXPECT_EQ(f.page, View::Versus);
  // Opening the pause menu puts the page cursor on row 0, so the 4 expected after leaving must
  // come from menu_cursor.
  f.go(View::PauseMenu);
  f.leave();
  EXPECT_EQ(f.page, View::MainMenu);
  EXPECT_EQ(f.cursor, 4u);
  EXPECT_TRUE(taken<Order::Backdrop>(f).size() == 1);
}

TEST(Flow, MainMenuRows) {
  struct Case {
    std::size_t row;
    View page;
    Mode mode;
  };
  // A menu flow starts in demo mode, and the rows for training, options and quit leave it so. The
  // high scores row has to set another mode, because browse_scores() sends a demo back to the
  // title at the first call instead of turning pages.
  const Case cases[] = {
      {0, View::Difficulty, Mode::Arcade}, {1, View::FighterSelect, Mode::Versus},
      {2, View::Difficulty, Mode::Duel},   {3, View::FighterSelect, Mode::Survival},
      {4, View::TrainingMenu, Mode::Demo}, {5, View::HighScores, Mode::Arcade},
      {6, View::OptionsMenu, Mode::Demo},  {7, View::MainMenu, Mode::Demo},
  };
  for (const auto& c : cases) {
    Flow f = menus();
    f.go(View::MainMenu, c.row);
    // Leftovers of an earlier visit: both picks locked and a highlighted score. The rows that open
    // fighter select or the tables have to clear them.
    f.picks[0].chosen = f.picks[1].chosen = true;
    f.place = 2;
    f.menu(CONFIRM, Level::Perdition);
    EXPECT_EQ(f.page, c.page) << c.row;
    EXPECT_EQ(f.mode, c.mode) << c.row;
    if (c.page == View::Difficulty) {
      // Perdition, passed to menu() as the saved level, has index 3. The difficulty page starts on
      // it and the high scores open on the table of the same index.
      EXPECT_EQ(f.cursor, 3u);
    }
    if (c.page == View::FighterSelect) {
      EXPECT_FALSE(f.picks[0].chosen || f.picks[1].chosen);
    }
    if (c.page == View::HighScores) {
      EXPECT_EQ(f.table, 3u);
      EXPECT_FALSE(f.place);
    }
    EXPECT_EQ(taken<Order::Quit>(f).size(), c.row == 7 ? 1u : 0u);
  }
  Flow f = menus();
  f.go(View::MainMenu);
  f.menu(BACK, Level::Mercy);
  EXPECT_EQ(f.page, View::Title);
}

// Confirming the level that is already set still orders a store, so the handler does not have to
// tell whether the value changed.
TEST(Flow, SameDifficultyAgainIsStored) {
  Flow f = menus();
  save::Save s = fresh_save();
  f.mode = Mode::Duel;
  f.go(View::Difficulty, static_cast<std::size_t>(s.settings.level));
  f.choose_level(CONFIRM, s);
  EXPECT_EQ(taken<Order::Store>(f).size(), 1u);
  EXPECT_EQ(f.page, View::FighterSelect);
}

// --- Fighter select, arenas and the training menu -------------------------------------------

TEST(Flow, PickCursorsWrap) {
  struct Case {
    std::size_t from;
    MenuKeys keys;
    std::size_t to;
  };
  // The eight fighters stand in two rows of four. Right from 7 wraps to 0, and up or down moves by
  // four, modulo eight: 1 goes to 5 and back. Sideways movement wins over vertical, but left and
  // right together cancel out, and then up counts, taking 2 to 6.
  const Case cases[] = {
      {7, RIGHT, 0},
      {0, LEFT, 7},
      {3, RIGHT, 4},
      {1, UP, 5},
      {5, DOWN, 1},
      {6, keys({"left", "right"}), 6},
      {2, keys({"right", "down"}), 3},
      {2, keys({"left", "right", "up"}), 6},
  };
  save::Save s = fresh_save();
  for (const auto& c : cases) {
    Flow f = menus();
    f.mode = Mode::Survival;
    f.go(View::FighterSelect);
    f.picks[0].cursor = c.from;
    f.move_pick(0, c.keys, s);
    EXPECT_EQ(f.picks[0].cursor, c.to) << c.from;
    EXPECT_FALSE(f.picks[0].chosen);
  }
}

TEST(Flow, LockedDevilCannotBeChosen) {
  save::Save s = fresh_save();
  Flow f = menus();
  f.mode = Mode::Survival;
  f.go(View::FighterSelect);
  // The Devil is the last of the eight fighters and is locked in a fresh save.
  f.picks[0].cursor = 7;
  f.select(NONE, NONE, CONFIRM, s);
  EXPECT_EQ(sounds(f), (std::vector<std::string_view>{"block"}));
  EXPECT_EQ(f.page, View::FighterSelect);
  EXPECT_FALSE(f.picks[0].chosen);

  // An arcade clear with every other fighter unlocks him. His own is left out on purpose, since it
  // could not be earned before he is free.
  for (auto id : ROSTER)
    if (id != "devil") s.progress.arcade_clears.emplace(id);
  f.select(NONE, NONE, CONFIRM, s);
  EXPECT_TRUE(sounded(f, "blade"));
  EXPECT_EQ(f.page, View::Versus);
  EXPECT_EQ(f.fighters[0], "devil");
}

// Duel and free training use one set of keys for two picks in turn: the first confirm locks the
// player's own fighter, the next would choose the opponent. Back undoes one step at a time, so it
// takes two presses to leave the page.
TEST(Flow, BackOnTheOpponentRowReturnsToOwnPick) {
  save::Save s = fresh_save();
  for (Mode mode : {Mode::Duel, Mode::FreeTraining}) {
    Flow f = menus();
    f.mode = mode;
    f.go(View::FighterSelect);
    f.select(NONE, NONE, CONFIRM, s);
    EXPECT_TRUE(f.picks[0].chosen);
    EXPECT_EQ(f.page, View::FighterSelect);
    f.select(NONE, NONE, BACK, s);
    EXPECT_FALSE(f.picks[0].chosen);
    EXPECT_EQ(f.page, View::FighterSelect);
    f.select(NONE, NONE, BACK, s);
    EXPECT_EQ(f.page, mode == Mode::Duel ? View::Difficulty : View::TrainingMenu);
    // The page returned to shows where the player came from: the saved level on the difficulty
    // page, or row 2, free training, in the training menu.
    EXPECT_EQ(f.cursor, mode == Mode::Duel ? static_cast<std::size_t>(s.settings.level) : 2u);
  }
}

TEST(Flow, VersusPlayersPickApartAndEitherBackLeaves) {
  save::Save s = fresh_save();
  Flow f = menus();
  f.mode = Mode::Versus;
  f.go(View::MainMenu, 1);
  f.go(View::FighterSelect);
  // In versus the first two arguments are the players' own keys. The picks start at 0 and 3, so
  // right and left in the same frame give 1 and 2.
  f.select(RIGHT, LEFT, NONE, s);
  EXPECT_EQ(f.picks[0].cursor, 1u);
  EXPECT_EQ(f.picks[1].cursor, 2u);
  f.select(NONE, CONFIRM, NONE, s);
  EXPECT_TRUE(f.picks[1].chosen);
  // One locked pick is not enough. The page changes when both are chosen, and it does not matter
  // who was first.
  EXPECT_EQ(f.page, View::FighterSelect);
  f.select(CONFIRM, NONE, NONE, s);
  // Player two's "lord" lives in the cathedral, row 2.
  EXPECT_EQ(f.page, View::ArenaSelect);
  EXPECT_EQ(f.cursor, 2u);

  for (bool second : {false, true}) {
    Flow g = menus();
    g.mode = Mode::Versus;
    g.go(View::MainMenu, 1);
    g.go(View::FighterSelect);
    g.select(second ? NONE : BACK, second ? BACK : NONE, NONE, s);
    EXPECT_EQ(g.page, View::MainMenu);
    EXPECT_EQ(g.cursor, 1u);
  }
}

TEST(Flow, AtRandomTakesOneSeedStep) {
  save::Save s = fresh_save();
  for (std::uint64_t seed : {0u, 5u, 6u, 15u}) {
    Flow f = menus(seed);
    f.mode = Mode::Versus;
    // Row 8 follows the eight arenas and means a random one.
    f.go(View::ArenaSelect, 8);
    f.choose_arena(CONFIRM, 60, Level::Mercy);
    ASSERT_TRUE(f.arena);
    // One seed step, then the remainder by eight: seed 6 gives arena 7, and seed 15 gives 16 % 8,
    // which is arena 0. The seeds are chosen to reach both ends of the list.
    EXPECT_EQ(*f.arena, ARENAS[(seed + 1) % 8].id);
    auto fights = taken<Order::Fight>(f);
    ASSERT_EQ(fights.size(), 1u);
    EXPECT_EQ(fights[0].setup.arena, *f.arena);
    // The arena draw, then the match seed.
    EXPECT_EQ(fights[0].setup.rules.seed, seed + 2);
    EXPECT_EQ(fights[0].setup.rules.round_seconds, 60u);
    // Nobody moved the pick cursors, so their start positions 0 and 3 decide the fighters.
    EXPECT_EQ(fights[0].setup.fighters, (std::array<std::string, 2>{"lucifer", "queen"}));
  }
  Flow f = menus();
  f.mode = Mode::Duel;
  f.go(View::ArenaSelect, 4);
  f.choose_arena(CONFIRM, 60, Level::Perdition);
  EXPECT_EQ(taken<Order::Fight>(f).at(0).setup.arena, "masquerade");
  EXPECT_EQ(taken<Order::Fight>(f).at(0).setup.drivers[1], Driver{Driver::Cpu{70}});

  Flow b = menus();
  b.go(View::ArenaSelect, 3);
  // Going back unlocks both picks but keeps the cursors on 2 and 5, so the players find their
  // fighters where they left them.
  b.picks = {{{2, true}, {5, true}}};
  b.choose_arena(BACK, 60, Level::Mercy);
  EXPECT_EQ(b.page, View::FighterSelect);
  EXPECT_EQ(b.picks, (std::array<Pick, 2>{{{2, false}, {5, false}}}));
}

TEST(Flow, TrainingMenuAndComboList) {
  save::Save s = fresh_save();
  // There are fourteen lessons, and the menu continues after the last one learned. The count
  // wraps: 14 learned starts again at lesson 0, and 15 at lesson 1.
  for (auto [lessons, task] : {std::pair{0u, 0u}, {5u, 5u}, {14u, 0u}, {15u, 1u}}) {
    Flow f = menus();
    s.learned.lessons = lessons;
    f.go(View::TrainingMenu);
    f.choose_school(CONFIRM, s);
    EXPECT_EQ(f.mode, Mode::FirstSteps);
    EXPECT_EQ(f.task, task);
    auto fights = taken<Order::Fight>(f);
    ASSERT_EQ(fights.size(), 1u);
    EXPECT_EQ(fights[0].setup.fighters, (std::array<std::string, 2>{"lucifer", "reaper"}));
    EXPECT_EQ(fights[0].setup.drivers[1], Driver{Driver::Dummy{}});
  }

  // Combos: the fighter select, then the list on the first trial not yet mastered.
  struct Case {
    std::set<std::uint64_t> mastered;
    std::size_t cursor;
  };
  // The list opens on the lowest trial not yet mastered, so a gap counts: with 0, 1 and 3 done the
  // cursor is on 2. With all six done it falls back to 0.
  const Case cases[] = {{{}, 0}, {{0, 1, 3}, 2}, {{0, 1, 2, 3, 4, 5}, 0}};
  for (const auto& c : cases) {
    Flow f = menus();
    s.learned.combos = {{"hel", c.mastered}};
    f.go(View::TrainingMenu, 1);
    f.choose_school(CONFIRM, s);
    EXPECT_EQ(f.mode, Mode::Combos);
    EXPECT_EQ(f.page, View::FighterSelect);
    // One step right from fighter 0 is "hel", whose mastered trials were put into the save above.
    f.select(NONE, NONE, RIGHT, s);
    f.select(NONE, NONE, CONFIRM, s);
    EXPECT_EQ(f.page, View::ComboList);
    EXPECT_EQ(f.fighters[0], "hel");
    EXPECT_EQ(f.cursor, c.cursor);
  }

  // The dummy is "reaper", unless the player practises with "reaper"; then "lucifer" stands in, so
  // the two sides differ.
  for (auto [own, other] : {std::pair{"hel", "reaper"}, {"reaper", "lucifer"}}) {
    Flow f = menus();
    f.mode = Mode::Combos;
    f.fighters[0] = own;
    f.go(View::ComboList, 4);
    f.choose_trial(CONFIRM, 60, Level::Mercy);
    EXPECT_EQ(f.task, 4u);
    EXPECT_EQ(taken<Order::Fight>(f).at(0).setup.fighters, (std::array<std::string, 2>{own, other}));
    EXPECT_EQ(taken<Order::Fight>(f).at(0).setup.rules.round_seconds, 0u);
  }
}

// --- Scores and initials --------------------------------------------------------------------

sim::campaign::Record record(std::uint32_t points) { return {"ZZZ", "hel", points, 1}; }

// rank() uses the level as an index into this array and 5 for Survival, so the order has to match
// the levels. The names are also the keys under which the save keeps its records: renaming one
// would leave the old records under a name no longer looked up.
TEST(Flow, TableNames) {
  EXPECT_EQ(tables(), (std::array<std::string, 6>{"Arcade: Mercy", "Arcade: Penance", "Arcade: Torment",
                                                  "Arcade: Perdition", "Arcade: Oblivion", "Survival"}));
}

TEST(Flow, RankQualifies) {
  struct Case {
    std::vector<std::uint32_t> table;
    std::uint32_t score;
    std::optional<std::size_t> place;
  };
  // A full table of ten. The score of 500 already stands at index 4, so a new 500 gets place 5,
  // behind the older record.
  const std::vector<std::uint32_t> ten{900, 800, 700, 600, 500, 400, 300, 200, 100, 50};
  const Case cases[] = {
      {{}, 0, std::nullopt},  // zero never qualifies, not even an empty table
      {{}, 1, 0},
      {ten, 0, std::nullopt},
      {ten, 50, std::nullopt},  // the tenth place is taken by as many points
      {ten, 51, 9},
      {ten, 500, 5},
      {ten, 1000, 0},
      {{300, 300}, 300, 2},
  };
  for (const auto& c : cases) {
    save::Save s = fresh_save();
    for (auto p : c.table) s.progress.tables["Survival"].push_back(record(p));
    Flow f = menus();
    f.mode = Mode::Survival;
    f.score = c.score;
    f.rank(s);
    EXPECT_EQ(f.table, 5u);
    EXPECT_EQ(f.place, c.place) << c.score;
    // The place, counted from 0, decides the next page: with one the initials are asked for,
    // without one the tables are shown straight away. The backdrop is ordered in both cases.
    EXPECT_EQ(f.page, c.place ? View::Initials : View::HighScores);
    EXPECT_EQ(taken<Order::Backdrop>(f).size(), 1u);
  }
}

TEST(Flow, RankPicksTheTableAndLastInitials) {
  save::Save s = fresh_save();
  s.settings.level = Level::Mercy;
  s.settings.initials = "KES";
  Flow f = menus();
  f.mode = Mode::Arcade;
  // The ladder's level wins over the one in the settings: Perdition has index 3 and Mercy 0, so
  // table 3 shows which was used.
  f.ladder = sim::campaign::Ladder("hel", Level::Perdition, 1);
  f.score = 10;
  f.rank(s);
  EXPECT_EQ(f.table, 3u);
  EXPECT_EQ(f.initials, (std::array<char, 3>{'K', 'E', 'S'}));

  // Initials of another length stay as the letters were.
  for (std::string last : {"", "AB", "ABCD", "\xC3\xA9"}) {
    // rank() compares lengths in bytes with the three letters. The last string is one accented
    // letter of two bytes, so it is passed over like "AB".
    s.settings.initials = last;
    Flow g = menus();
    g.mode = Mode::Versus;
    g.initials = {'Q', 'R', 'S'};
    g.score = 10;
    g.rank(s);
    EXPECT_EQ(g.table, 0u);
    EXPECT_EQ(g.initials, (std::array<char, 3>{'Q', 'R', 'S'}));
  }
}

TEST(Flow, InitialLettersCycle) {
  struct Case {
    char from;
    MenuKeys keys;
    char to;
  };
  // The cycle begins with 'A' and ends with '.', with the digits after 'Z'. Down from 'A' is index
  // 0 plus the size less 1, modulo the size, which is the last entry, '.'. Up and down together
  // change nothing.
  const Case cases[] = {
      {'A', DOWN, '.'},
      {'.', UP, 'A'},
      {'Z', UP, '0'},
      {'0', DOWN, 'Z'},
      {'9', UP, '.'},
      {'M', UP, 'N'},
      {'x', UP, 'B'},  // outside the cycle counts as "A"
      {'M', keys({"up", "down"}), 'M'},
  };
  save::Save s = fresh_save();
  for (const auto& c : cases) {
    Flow f = menus();
    f.go(View::Initials, 1);
    // The cursor is on the middle letter, so a handler that ignored it and changed the first would
    // be noticed.
    f.initials = {'A', c.from, 'A'};
    f.write_initials(c.keys, s);
    EXPECT_EQ(f.initials[1], c.to) << c.from;
    EXPECT_EQ(f.page, View::Initials);
  }
}

TEST(Flow, InitialsCursor) {
  struct Case {
    std::size_t from;
    MenuKeys keys;
    std::size_t to;
    View page;
  };
  // Confirm acts as "next letter" until the last one, where it enters the record. Start enters
  // from wherever the cursor is. Right on the last letter does nothing, because it must not enter
  // by accident.
  const Case cases[] = {
      {0, BACK, 0, View::Initials},  // the entry cannot be left without entering
      {0, LEFT, 0, View::Initials},      {1, BACK, 0, View::Initials},    {2, LEFT, 1, View::Initials},
      {0, RIGHT, 1, View::Initials},     {2, RIGHT, 2, View::Initials},   {1, CONFIRM, 2, View::Initials},
      {2, CONFIRM, 0, View::HighScores}, {0, START, 0, View::HighScores}, {1, START, 0, View::HighScores},
  };
  for (const auto& c : cases) {
    save::Save s = fresh_save();
    Flow f = menus();
    f.mode = Mode::Survival;
    // The table is set by hand because rank(), which would choose it, is not called here.
    f.table = 5;
    f.score = 100;
    f.go(View::Initials, c.from);
    f.write_initials(c.keys, s);
    EXPECT_EQ(f.page, c.page) << c.from;
    EXPECT_EQ(f.cursor, c.to) << c.from;
    // The table appears in the save with its first record, so its presence tells whether the entry
    // was really made.
    EXPECT_EQ(s.progress.tables.contains("Survival"), c.page == View::HighScores);
  }
}

TEST(Flow, TenthAndEleventhRecords) {
  save::Save s = fresh_save();
  for (std::uint32_t p : {900, 800, 700, 600, 500, 400, 300, 200, 100})
    s.progress.tables["Arcade: Mercy"].push_back(record(p));
  s.settings.level = Level::Mercy;

  // Plays one entry from ranking to storing with a new flow but the same save, so the second call
  // meets the record of the first.
  auto enter = [&](std::uint32_t score, std::array<char, 3> letters) {
    Flow f = menus();
    f.mode = Mode::Duel;
    f.fighters = {"queen", "hel"};
    f.beaten = 0;
    f.score = score;
    f.rank(s);
    EXPECT_EQ(f.page, View::Initials);
    // The letters are set after rank(), which may overwrite them with the initials kept in the
    // save.
    f.initials = letters;
    f.write_initials(START, s);
    EXPECT_EQ(f.page, View::HighScores);
    EXPECT_EQ(taken<Order::Store>(f).size(), 1u);
    EXPECT_TRUE(sounded(f, "parry"));
    return f.place;
  };
  // The tenth record joins at the bottom.
  EXPECT_EQ(enter(50, {'T', 'E', 'N'}), 9u);
  // A reference, so that the checks after the second entry read the changed table.
  const auto& table = s.progress.tables["Arcade: Mercy"];
  ASSERT_EQ(table.size(), 10u);
  // Outside arcade mode the record takes the first fighter and the number beaten, here "queen" and
  // 0.
  EXPECT_EQ(table[9], (sim::campaign::Record{"TEN", "queen", 50, 0}));
  // The eleventh goes after the records with as many points, and the lowest drops.
  EXPECT_EQ(enter(500, {'E', 'L', 'V'}), 5u);
  ASSERT_EQ(table.size(), 10u);
  EXPECT_EQ(table[4].points, 500u);
  EXPECT_EQ(table[4].initials, "ZZZ");
  EXPECT_EQ(table[5].initials, "ELV");
  // The 50 entered first has dropped out again, which leaves 100 as the lowest record.
  EXPECT_EQ(table[9].points, 100u);
  // The letters are kept in the settings as well, where the next rank() finds them as a
  // suggestion.
  EXPECT_EQ(s.settings.initials, "ELV");
}

TEST(Flow, ArcadeRecordCountsStagesWon) {
  for (bool cleared : {false, true}) {
    save::Save s = fresh_save();
    Flow f = menus();
    f.mode = Mode::Arcade;
    f.ladder = sim::campaign::Ladder("marquis", Level::Torment, 3);
    // Stages count from 0, so standing on stage 6 means six have been won. A cleared ladder adds
    // the last one, which makes seven.
    f.ladder->stage = 6;
    f.cleared = cleared;
    f.fighters = {"marquis", "devil"};
    f.score = 777;
    f.rank(s);
    f.write_initials(START, s);
    const auto& table = s.progress.tables.at("Arcade: Torment");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0], (sim::campaign::Record{"AAA", "marquis", 777, cleared ? 7u : 6u}));
    EXPECT_EQ(f.place, 0u);
    // Carried out in this order: the backdrop behind the entry, the file, then the sound.
    ASSERT_EQ(f.orders.size(), 3u);
    EXPECT_TRUE(f.orders[0].is<Order::Backdrop>());
    EXPECT_TRUE(f.orders[1].is<Order::Store>());
    EXPECT_EQ(f.orders[2], Order{Order::Sound{"parry"}});
  }
}

TEST(Flow, InitialsBytesAreStoredAsText) {
  // A two-byte letter from the settings, of which the entry changed the first byte.
  save::Save s = fresh_save();
  // Three bytes in all, so rank() accepts them as three letters although they are two characters.
  s.settings.initials = "\xC3\xA9Z";
  Flow f = menus();
  f.mode = Mode::Survival;
  f.score = 5;
  f.rank(s);
  // The cursor is on byte 0xC3, which is not in the letter cycle and counts as 'A', so up makes it
  // 'B'. That leaves 0xA9, the second half of the accented letter, without its start.
  f.write_initials(UP, s);
  f.write_initials(START, s);
  // The stray byte became U+FFFD, three bytes long. The stored initials now have five bytes, so a
  // later rank() would not take them over.
  EXPECT_EQ(s.settings.initials, "B\xEF\xBF\xBDZ");
  EXPECT_EQ(s.progress.tables.at("Survival").at(0).initials, "B\xEF\xBF\xBDZ");
}

TEST(Flow, BrowseScores) {
  struct Case {
    std::size_t from;
    MenuKeys keys;
    std::size_t to;
    View page;
  };
  // Six tables in a ring: 5 and right gives 6 % 6, which is 0, and 0 and left gives 5. Left and
  // right together, or up, change nothing.
  const Case cases[] = {
      {5, RIGHT, 0, View::HighScores}, {0, LEFT, 5, View::HighScores},
      {2, RIGHT, 3, View::HighScores}, {2, keys({"left", "right"}), 2, View::HighScores},
      {2, UP, 2, View::HighScores},    {2, CONFIRM, 2, View::MainMenu},
      {2, BACK, 2, View::MainMenu},    {2, START, 2, View::MainMenu},
  };
  for (const auto& c : cases) {
    Flow f = menus();
    f.mode = Mode::Arcade;
    f.menu_cursor = 5;
    f.ladder = sim::campaign::Ladder("hel", Level::Mercy, 1);
    f.go(View::HighScores);
    f.table = c.from;
    f.place = 4;
    f.browse_scores(c.keys);
    EXPECT_EQ(f.table, c.to);
    EXPECT_EQ(f.page, c.page);
    // The highlight survives as long as the table stays the same; turning to another one clears
    // it.
    EXPECT_EQ(f.place.has_value(), c.from == c.to);
    if (c.page == View::MainMenu) {
      EXPECT_EQ(f.cursor, 5u);
      // Leaving the tables ends the run, so the ladder goes with it. Until then it is still there.
      EXPECT_FALSE(f.ladder);
    }
  }
  // In a demo the tables are just a page on display. Even left, which would turn the page
  // elsewhere, leads back to the title.
  Flow demo = menus();
  demo.go(View::HighScores);
  demo.browse_scores(LEFT);
  EXPECT_EQ(demo.page, View::Title);
  EXPECT_EQ(taken<Order::Backdrop>(demo).size(), 1u);
}

// --- Pause, training settings and results ---------------------------------------------------

TEST(Flow, PauseItems) {
  using enum PauseItem;
  EXPECT_EQ(Flow::pause_items(Mode::Arcade).size(), 3u);
  EXPECT_EQ(Flow::pause_items(Mode::Demo).size(), 3u);
  // The order of the items matters as much as the choice: pause() acts on the row number, so the
  // same row means different things in different modes. Row 1 is the move list in free training
  // but "show me" in combos.
  auto combos = Flow::pause_items(Mode::Combos);
  EXPECT_TRUE(std::ranges::equal(combos, std::array{FightOn, ShowMe, NextTask, AllCombos, MoveList, Leave}));
  auto training = Flow::pause_items(Mode::FreeTraining);
  EXPECT_TRUE(std::ranges::equal(training, std::array{FightOn, MoveList, TrainingSettings, StartOver, Leave}));
  auto lessons = Flow::pause_items(Mode::FirstSteps);
  EXPECT_TRUE(std::ranges::equal(lessons, std::array{FightOn, NextTask, MoveList, Leave}));
  EXPECT_TRUE(std::ranges::equal(Flow::pause_items(Mode::Direct), std::array{FightOn, MoveList, StartOver, Leave}));
}

TEST(Flow, PauseChoices) {
  struct Case {
    Mode mode;
    std::size_t row;
    View page;
    std::size_t orders_of_interest;  // Restart, Quit, ShowMe, NextTask or Backdrop pushed
  };
  // A direct fight has no menu to return to, so leaving it orders a quit and the page stays.
  // Giving up a survival run with a score of 0 passes by the initials, because zero earns no
  // place.
  const Case cases[] = {
      {Mode::Versus, 2, View::InFight, 1},       // start over: restart
      {Mode::Direct, 3, View::PauseMenu, 1},     // leave the game: quit and stay
      {Mode::Duel, 3, View::MainMenu, 1},        // main menu: backdrop
      {Mode::Survival, 2, View::HighScores, 1},  // give up with no score: backdrop, tables
      {Mode::Combos, 1, View::InFight, 1},       // show me
      {Mode::Combos, 3, View::ComboList, 1},     // all combos: backdrop
      {Mode::FirstSteps, 1, View::InFight, 1},   // next lesson
      {Mode::FreeTraining, 2, View::TrainingSettings, 0},
      {Mode::Arcade, 1, View::MoveList, 0},
      {Mode::Arcade, 0, View::InFight, 0},
  };
  for (const auto& c : cases) {
    save::Save s = fresh_save();
    Flow f = menus();
    f.mode = c.mode;
    f.go(View::PauseMenu, c.row);
    f.pause(CONFIRM, s);
    EXPECT_EQ(f.page, c.page) << static_cast<int>(c.mode) << " row " << c.row;
    // The five kinds are added up, so a choice that pushed an additional order of another of these
    // kinds would show in the sum.
    std::size_t n = taken<Order::Restart>(f).size() + taken<Order::Quit>(f).size() + taken<Order::ShowMe>(f).size() +
                    taken<Order::NextTask>(f).size() + taken<Order::Backdrop>(f).size();
    EXPECT_EQ(n, c.orders_of_interest) << static_cast<int>(c.mode) << " row " << c.row;
  }
  save::Save s = fresh_save();
  for (const auto& k : {BACK, START}) {
    Flow f = menus();
    // The cursor is on row 1, not on "fight on". Back and start must resume the fight without
    // choosing that row.
    f.go(View::PauseMenu, 1);
    f.pause(k, s);
    EXPECT_EQ(f.page, View::InFight);
  }
}

TEST(Flow, LastTaskEndsTheRun) {
  struct Case {
    Mode mode;
    std::size_t task;
    View page;
    std::size_t cursor;
  };
  // Lessons run from 0 to 13 and trials from 0 to 5, so 12 and 4 still have a successor. After the
  // last lesson the training menu opens on row 1, the combos.
  const Case cases[] = {
      {Mode::FirstSteps, 12, View::InFight, 0},
      {Mode::FirstSteps, 13, View::TrainingMenu, 1},
      {Mode::Combos, 4, View::InFight, 0},
      {Mode::Combos, 5, View::ComboList, 1},
  };
  for (const auto& c : cases) {
    Flow f = menus();
    f.mode = c.mode;
    f.fighters = {"hel", "reaper"};
    f.task = c.task;
    // Trial 0 is marked as mastered for "hel", which is why the combo list then opens on row 1.
    f.next_task({{"hel", {0}}});
    EXPECT_EQ(f.page, c.page);
    EXPECT_EQ(f.cursor, c.cursor);
    bool over = c.page != View::InFight;
    EXPECT_EQ(taken<Order::NextTask>(f).size(), over ? 0u : 1u);
    EXPECT_EQ(sounded(f, "victory"), over);
    EXPECT_EQ(taken<Order::Backdrop>(f).size(), over ? 1u : 0u);
  }
}

TEST(Flow, TrainingSettings) {
  struct Case {
    std::size_t row;
    MenuKeys keys;
    std::uint8_t dummy;
    bool endless;
    View page;
  };
  // Six dummy behaviours form a ring, so left from 0 gives 5. Confirm steps forward like right on
  // the value rows, while the rows from 4 to 7 carry out an action and return to the fight.
  const Case cases[] = {
      {0, LEFT, 5, true, View::TrainingSettings},  // "Stands" back to "Fights back"
      {0, RIGHT, 1, true, View::TrainingSettings}, {0, CONFIRM, 1, true, View::TrainingSettings},
      {1, LEFT, 0, false, View::TrainingSettings}, {1, CONFIRM, 0, false, View::TrainingSettings},
      {4, RIGHT, 0, true, View::TrainingSettings},  // actions ignore left and right
      {4, CONFIRM, 0, true, View::InFight},        {8, CONFIRM, 0, true, View::PauseMenu},
      {2, BACK, 0, true, View::PauseMenu},
  };
  for (const auto& c : cases) {
    Flow f = menus();
    f.mode = Mode::FreeTraining;
    f.go(View::TrainingSettings, c.row);
    f.adjust_drill(c.keys);
    EXPECT_EQ(f.dummy, c.dummy) << c.row;
    EXPECT_EQ(f.endless_meter, c.endless) << c.row;
    EXPECT_EQ(f.page, c.page) << c.row;
    // The step sounds even for right on an action row, where nothing changes. Back is the one
    // press in these cases without it.
    EXPECT_EQ(sounded(f, "step"), !c.keys.back) << c.row;
  }
  Flow f = menus();
  f.go(View::TrainingSettings, 0);
  f.dummy = 5;
  f.adjust_drill(RIGHT);
  EXPECT_EQ(f.dummy, 0);
  // These three rows each push one order of their own kind and resume the fight; the sum of 1
  // shows that no row pushes two.
  for (std::size_t row : {5, 6, 7}) {
    Flow g = menus();
    g.go(View::TrainingSettings, row);
    g.adjust_drill(CONFIRM);
    std::size_t n = taken<Order::PlayRecording>(g).size() + taken<Order::BackToMiddle>(g).size() +
                    taken<Order::PractiseJudgment>(g).size();
    EXPECT_EQ(n, 1u) << row;
    EXPECT_EQ(g.page, View::InFight);
  }
}

TEST(Flow, AfterResult) {
  save::Save s = fresh_save();
  // Survival after a defeat goes to the scores, never to another fight.
  Flow lost = menus();
  lost.mode = Mode::Survival;
  lost.winner = 1;
  lost.score = 0;
  lost.go(View::Result);
  lost.after_result(CONFIRM, s);
  EXPECT_EQ(lost.page, View::HighScores);
  EXPECT_TRUE(taken<Order::Fight>(lost).empty());

  Flow won = menus();
  won.mode = Mode::Survival;
  won.winner = 0;
  won.fighters = {"hel", "lord"};
  // Back does nothing on the result of a won survival fight; the run goes on with confirm or
  // start.
  won.after_result(BACK, s);
  EXPECT_TRUE(won.orders.empty());
  won.after_result(START, s);
  EXPECT_EQ(taken<Order::Fight>(won).size(), 1u);

  Flow clear = menus();
  clear.mode = Mode::Arcade;
  clear.cleared = true;
  // A leftover step. The ending has to begin at 0, or its first part would be skipped.
  clear.step = 2;
  clear.after_result(CONFIRM, s);
  EXPECT_EQ(clear.page, View::Ending);
  EXPECT_EQ(clear.step, 0u);
  EXPECT_TRUE(sounded(clear, "victory"));

  Flow stage = menus();
  stage.mode = Mode::Arcade;
  stage.ladder = sim::campaign::Ladder("hel", Level::Mercy, 2);
  stage.ladder->stage = 2;
  stage.after_result(CONFIRM, s);
  // after_result() fights the stage the ladder is already on and does not advance it: stage 2
  // means opponents[2].
  EXPECT_EQ(taken<Order::Fight>(stage).at(0).setup.fighters[1], stage.ladder->opponents[2]);

  struct Case {
    std::size_t row;
    View page;
  };
  for (auto c : {Case{0, View::InFight}, Case{1, View::FighterSelect}, Case{2, View::MainMenu}}) {
    Flow f = menus();
    f.mode = Mode::Versus;
    f.picks[0].chosen = f.picks[1].chosen = true;
    f.go(View::Result, c.row);
    f.after_result(CONFIRM, s);
    EXPECT_EQ(f.page, c.page);
    // A rematch restarts the present match instead of ordering a new fight, so the fighters and
    // arena stay.
    EXPECT_EQ(taken<Order::Restart>(f).size(), c.row == 0 ? 1u : 0u);
    if (c.row == 1) {
      EXPECT_FALSE(f.picks[0].chosen || f.picks[1].chosen);
    }
  }

  Flow quit = menus();
  quit.mode = Mode::Arcade;
  quit.score = 0;
  // Giving up goes through the same ranking as a finished run. With no points that leads directly
  // to the tables.
  quit.give_up(s);
  EXPECT_TRUE(sounded(quit, "crash"));
  EXPECT_EQ(quit.page, View::HighScores);
}

// --- Settings and controls ------------------------------------------------------------------

TEST(Flow, OptionValuesCycle) {
  using S = save::Settings;
  struct Case {
    View page;
    std::size_t row;
    MenuKeys keys;
    // Plain function pointers are enough because the lambdas capture nothing. One prepares the
    // setting and the other judges it after the press.
    void (*set)(S&);
    bool (*check)(const S&);
    const char* what;
  };
  // The sharpness entry that stands next to 0 in the ring: left from 0 reaches it, and right from
  // it returns to 0.
  constexpr std::uint32_t ALL = 4294967295u;
  // A value outside its cycle, as a hand-edited save may hold, counts as the first entry. A round
  // of 45 seconds is treated as 99, so right gives 60 and left gives 0; 1000 lines are treated as
  // 0, so right gives 720. Volumes stop at 0 and 10 with left and right, but confirm turns 10 into
  // 0.
  const Case cases[] = {
      {View::OptionsMenu, 1, RIGHT, [](S& s) { s.music = 10; }, [](const S& s) { return s.music == 10; },
       "music right at 10"},
      {View::OptionsMenu, 1, CONFIRM, [](S& s) { s.music = 10; }, [](const S& s) { return s.music == 0; },
       "music confirm at 10"},
      {View::OptionsMenu, 1, CONFIRM, [](S& s) { s.music = 3; }, [](const S& s) { return s.music == 4; },
       "music confirm at 3"},
      {View::OptionsMenu, 1, LEFT, [](S& s) { s.music = 0; }, [](const S& s) { return s.music == 0; },
       "music left at 0"},
      {View::OptionsMenu, 2, LEFT, [](S& s) { s.effects = 1; }, [](const S& s) { return s.effects == 0; },
       "effects left at 1"},
      {View::OptionsMenu, 2, CONFIRM, [](S& s) { s.effects = 10; }, [](const S& s) { return s.effects == 0; },
       "effects confirm at 10"},
      {View::OptionsMenu, 2, RIGHT, [](S& s) { s.effects = 10; }, [](const S& s) { return s.effects == 10; },
       "effects right at 10"},
      {View::OptionsMenu, 0, LEFT, [](S& s) { s.language = words::Language::English; },
       [](const S& s) { return s.language == words::Language::German; }, "language flips"},
      {View::OptionsMenu, 0, CONFIRM, [](S& s) { s.language = words::Language::German; },
       [](const S& s) { return s.language == words::Language::English; }, "language confirm"},
      {View::OptionsMenu, 3, LEFT, [](S& s) { s.gore = cli::Gore::Full; },
       [](const S& s) { return s.gore == cli::Gore::Off; }, "gore left at full"},
      {View::OptionsMenu, 3, RIGHT, [](S& s) { s.gore = cli::Gore::Off; },
       [](const S& s) { return s.gore == cli::Gore::Full; }, "gore right at off"},
      {View::OptionsMenu, 4, LEFT, [](S& s) { s.seconds = 99; }, [](const S& s) { return s.seconds == 0; },
       "round left at 99"},
      {View::OptionsMenu, 4, RIGHT, [](S& s) { s.seconds = 0; }, [](const S& s) { return s.seconds == 99; },
       "round right at 0"},
      {View::OptionsMenu, 4, RIGHT, [](S& s) { s.seconds = 45; }, [](const S& s) { return s.seconds == 60; },
       "round right at 45"},
      {View::OptionsMenu, 4, LEFT, [](S& s) { s.seconds = 45; }, [](const S& s) { return s.seconds == 0; },
       "round left at 45"},
      {View::OptionsMenu, 4, CONFIRM, [](S& s) { s.seconds = 30; }, [](const S& s) { return s.seconds == 0; },
       "round confirm at 30"},
      {View::OptionsMenu, 5, RIGHT, [](S& s) { s.rumble = true; }, [](const S& s) { return !s.rumble; },
       "rumble flips"},
      {View::Picture, 0, LEFT, [](S& s) { s.quality = save::Quality::Low; },
       [](const S& s) { return s.quality == save::Quality::Ultra; }, "quality left at low"},
      {View::Picture, 0, RIGHT, [](S& s) { s.quality = save::Quality::Ultra; },
       [](const S& s) { return s.quality == save::Quality::Low; }, "quality right at ultra"},
      {View::Picture, 1, LEFT, [](S& s) { s.lines = 0; }, [](const S& s) { return s.lines == ALL; }, "lines left at 0"},
      {View::Picture, 1, RIGHT, [](S& s) { s.lines = ALL; }, [](const S& s) { return s.lines == 0; },
       "lines right at all"},
      {View::Picture, 1, RIGHT, [](S& s) { s.lines = 1000; }, [](const S& s) { return s.lines == 720; },
       "lines right at 1000"},
      {View::Picture, 1, RIGHT, [](S& s) { s.lines = 1080; }, [](const S& s) { return s.lines == 1440; },
       "lines right at 1080"},
      {View::Picture, 2, LEFT, [](S& s) { s.frames = 0; }, [](const S& s) { return s.frames == 30; },
       "frames left at 0"},
      {View::Picture, 2, RIGHT, [](S& s) { s.frames = 30; }, [](const S& s) { return s.frames == 0; },
       "frames right at 30"},
      {View::Picture, 2, LEFT, [](S& s) { s.frames = 75; }, [](const S& s) { return s.frames == 30; },
       "frames left at 75"},
      {View::Picture, 3, LEFT, [](S& s) { s.fullscreen = false; }, [](const S& s) { return s.fullscreen; },
       "full screen flips"},
      {View::Reading, 0, RIGHT, [](S& s) { s.large = false; }, [](const S& s) { return s.large; }, "small print flips"},
      {View::Reading, 1, CONFIRM, [](S& s) { s.markers = true; }, [](const S& s) { return !s.markers; },
       "markers flip"},
      {View::Reading, 2, LEFT, [](S& s) { s.calm = false; }, [](const S& s) { return s.calm; }, "flashes flip"},
  };
  for (const auto& c : cases) {
    save::Save s = fresh_save();
    c.set(s.settings);
    Flow f = menus();
    f.go(c.page, c.row);
    f.adjust_options(c.keys, s);
    EXPECT_TRUE(c.check(s.settings)) << c.what;
    EXPECT_EQ(f.page, c.page) << c.what;
    EXPECT_EQ(f.cursor, c.row) << c.what;
    EXPECT_TRUE(sounded(f, "step")) << c.what;
    // Changing a value does not write the file. The store is ordered when the page is left, so
    // stepping through values costs no writes.
    EXPECT_TRUE(taken<Order::Store>(f).empty()) << c.what;
  }
}

TEST(Flow, OptionPages) {
  struct Case {
    View page;
    std::size_t row;
    MenuKeys keys;
    View to;
    std::size_t cursor;
    bool stored;
  };
  // Back from a sub-page lands on the row that opened it, 6 or 7. The code uses the Setting value
  // as the row number, which holds as long as the options page lists its rows in the order of the
  // enum. Right on a row that opens a page does nothing.
  const Case cases[] = {
      {View::OptionsMenu, 6, CONFIRM, View::Picture, 0, false},
      {View::OptionsMenu, 7, CONFIRM, View::Reading, 0, false},
      {View::OptionsMenu, 8, CONFIRM, View::ControlsMenu, 0, false},
      {View::OptionsMenu, 9, CONFIRM, View::Credits, 0, false},
      {View::OptionsMenu, 10, CONFIRM, View::MainMenu, 2, true},
      {View::OptionsMenu, 3, BACK, View::MainMenu, 2, true},
      {View::Picture, 2, BACK, View::OptionsMenu, 6, true},
      {View::Picture, 4, CONFIRM, View::OptionsMenu, 6, true},
      {View::Reading, 1, BACK, View::OptionsMenu, 7, true},
      {View::Reading, 3, START, View::OptionsMenu, 7, true},
      {View::OptionsMenu, 6, RIGHT, View::OptionsMenu, 6, false},
  };
  for (const auto& c : cases) {
    save::Save s = fresh_save();
    const save::Settings before = s.settings;
    Flow f = menus();
    f.menu_cursor = 2;
    // A column left from an earlier visit. Opening the controls page has to reset it to 0.
    f.column = 3;
    f.go(c.page, c.row);
    f.adjust_options(c.keys, s);
    EXPECT_EQ(f.page, c.to) << c.row;
    EXPECT_EQ(f.cursor, c.cursor) << c.row;
    EXPECT_EQ(taken<Order::Store>(f).size(), c.stored ? 1u : 0u) << c.row;
    EXPECT_EQ(s.settings, before);
    if (c.to == View::ControlsMenu) {
      EXPECT_EQ(f.column, 0u);
    }
    if (c.keys == RIGHT) {
      // Not even a sound: the row holds no value, so there is nothing to step.
      EXPECT_TRUE(f.orders.empty());
    }
  }
}

TEST(Flow, ControlsPage) {
  auto key = [](std::string_view name) { return controls::key(name).value(); };
  save::Save s = fresh_save();
  // Spoils one key for each player and a whole pad, so that a reset which missed a player or the
  // pads would be noticed.
  s.settings.controls.keys[0][0] = key("KeyQ");
  s.settings.controls.keys[1][10] = key("KeyZ");
  s.settings.controls.pads[1] = {0, 0, 0, 0, 0, 0, 0, 0};
  Flow f = menus();
  // The eleven actions take rows 0 to 10. Row 11 restores the defaults and row 12 goes back.
  f.go(View::ControlsMenu, controls::ACTIONS);
  f.choose_control(CONFIRM, s);
  EXPECT_EQ(f.page, View::ControlsMenu);
  // The defaults are in the live settings at once, but the file waits until the page is left.
  EXPECT_TRUE(taken<Order::Store>(f).empty());
  const std::array<std::string_view, 11> one{"KeyW", "KeyS", "KeyA", "KeyD", "KeyU", "KeyI",
                                             "KeyJ", "KeyK", "KeyL", "KeyO", "KeyP"};
  const std::array<std::string_view, 11> two{"ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Numpad4", "Numpad5",
                                             "Numpad1", "Numpad2",   "Numpad3",   "Numpad6",    "Numpad0"};
  for (std::size_t a = 0; a < 11; ++a) {
    EXPECT_EQ(s.settings.controls.keys[0][a], key(one[a])) << one[a];
    EXPECT_EQ(s.settings.controls.keys[1][a], key(two[a])) << two[a];
  }
  for (const auto& pad : s.settings.controls.pads)
    EXPECT_EQ(pad, (std::array<std::uint8_t, 8>{6, 7, 4, 5, 8, 8, 9, 10}));

  struct Case {
    std::size_t column;
    std::size_t row;
    bool rebinding;
  };
  // Columns 0 and 1 are the keyboards, 2 and 3 the pads. On a pad the first four rows are
  // directions served by the stick, so confirming there starts no rebinding; row 4 is the first
  // that can be changed in every column.
  const Case cases[] = {{0, 0, true}, {1, 10, true}, {2, 0, false}, {3, 3, false}, {2, 4, true}, {3, 10, true}};
  for (const auto& c : cases) {
    Flow g = menus();
    g.go(View::ControlsMenu, c.row);
    g.column = c.column;
    g.choose_control(CONFIRM, s);
    EXPECT_EQ(g.rebinding, c.rebinding) << c.column << " " << c.row;
    // The sound comes from list(), before the column is looked at, so it is heard on the rows that
    // refuse a rebinding too.
    EXPECT_TRUE(sounded(g, "parry"));
  }

  // Four columns in a ring: 0 and left gives 3, 3 and right gives 0. The row stays where it was.
  for (auto [from, k, to] : {std::tuple{0u, LEFT, 3u}, {3u, RIGHT, 0u}, {1u, keys({"left", "right"}), 1u}}) {
    Flow g = menus();
    g.go(View::ControlsMenu, 5);
    g.column = from;
    g.choose_control(k, s);
    EXPECT_EQ(g.column, to);
    EXPECT_EQ(g.cursor, 5u);
  }
  // The empty optional stands for the back key pressed on some other row, 12 for confirming the
  // back row. Both ways out must store once and return to the controls row, 8.
  for (auto row : {std::optional<std::size_t>{}, std::optional<std::size_t>{12}}) {
    Flow g = menus();
    g.go(View::ControlsMenu, row.value_or(4));
    g.choose_control(row ? CONFIRM : BACK, s);
    EXPECT_EQ(g.page, View::OptionsMenu);
    EXPECT_EQ(g.cursor, 8u);
    EXPECT_EQ(taken<Order::Store>(g).size(), 1u);
  }
}

TEST(Flow, HandlersByPage) {
  save::Save s = fresh_save();
  // Pages that handle() declines, so that its caller can deal with them. It must return false
  // without leaving orders behind, or those would be carried out in addition to what the caller
  // does.
  for (View page : {View::Title, View::Versus, View::InFight, View::MoveList, View::Continue, View::Ending,
                    View::DevilFreed, View::Credits}) {
    Flow f = menus();
    f.go(page);
    EXPECT_FALSE(f.handle(CONFIRM, CONFIRM, CONFIRM, s)) << static_cast<int>(page);
    EXPECT_TRUE(f.orders.empty());
  }
}

TEST(Flow, HomeArenas) {
  // An unknown or empty name gets "firmament", the same as "lucifer", so a fight has an arena
  // whatever the fighter is called.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"lucifer", "firmament"},  {"hel", "helheim"}, {"lord", "cathedral"}, {"queen", "throne"},
      {"marquis", "masquerade"}, {"harpy", "aerie"}, {"reaper", "ossuary"}, {"devil", "ninth"},
      {"stranger", "firmament"}, {"", "firmament"},
  };
  for (auto [id, arena] : cases) EXPECT_EQ(home(id), arena) << id;
}

// The menu state is driven headless by tests and read by the match driver, so it must not
// reach into the engine or the driver.
TEST(Flow, IncludesNoEngineNorDriver) {
  namespace fs = std::filesystem;
  // The build has to define KESTRUNE_SOURCE_DIR as a string, since the test reads the source files
  // at run time.
  const fs::path dir = fs::path(KESTRUNE_SOURCE_DIR) / "kestrune_game" / "core";
  std::size_t seen = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // Picks headers and sources by their name, so a new file starting with "flow" is covered
    // without a change here. Tests are left out because they may include what they like.
    if (!name.starts_with("flow") || name.ends_with("_test.cpp")) continue;
    ++seen;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("#include")) continue;
      // The whole line is searched, so one of these words in a comment behind an include counts as
      // well.
      EXPECT_EQ(line.find("engine/"), std::string::npos) << name << ": " << line;
      EXPECT_EQ(line.find("bridge"), std::string::npos) << name << ": " << line;
      EXPECT_EQ(line.find("SDL"), std::string::npos) << name << ": " << line;
    }
  }
  // If no file matched, the loop would pass without having checked anything.
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace kestrune::flow
