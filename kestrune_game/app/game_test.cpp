/*
 * Checks start-up up to the first running fight, without opening a window. Options made from a
 * command line go to window, first_flow or prepare, and the results or the wording of the errors
 * are compared. Prepare finds its asset and data folders through environment variables, so the Env
 * objects have to be alive before it is called. The last test passes what prepare returned on to
 * assemble and steps the application by hand.
 */
#include "kestrune_game/app/game.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "engine/scene.hpp"
#include "kestrune_game/input/input.hpp"
#include "kestrune_game/lifecycle/debug.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/lifecycle/quit.hpp"
#include "kestrune_game/testing/testmodels.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace {

namespace game = kestrune::game;
namespace cli = kestrune::cli;
namespace flow = kestrune::flow;
using kestrune::testing::Env;
using kestrune::testing::Scratch;
using kestrune::testing::write_file;

// The asset folder of the source tree, shared by several tests and only read; a test that removes
// or damages files does so in a copy.
const std::string ASSETS = std::string(KESTRUNE_SOURCE_DIR) + "/assets";

// The error text is evaluated only when the check fails, so it is not touched for a good command
// line. After a refusal the default options are returned, so the test goes on and reports its
// other checks too.
cli::Options parsed(std::vector<std::string> args) {
  auto o = cli::Options::parse(args);
  EXPECT_TRUE(o) << o.error();
  return o ? *o : cli::Options{};
}

TEST(Start, TheWindowFollowsTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::uint32_t width, height;
    bool resizable;
    engine::PresentMode present;
  };
  // A size of 0x0 is raised to 1x1. Scripted runs, screenshot runs and the frame rate display get
  // a window of fixed size, and "--screenshot-at 0" counts as such a run although its number is
  // zero. Only the frame rate display turns the wait for the screen off.
  const Case cases[] = {
      {{}, 1600, 900, true, engine::PresentMode::AutoVsync},
      {{"--size", "800x600"}, 800, 600, true, engine::PresentMode::AutoVsync},
      {{"--size", "0x0"}, 1, 1, true, engine::PresentMode::AutoVsync},
      {{"--fps"}, 1600, 900, false, engine::PresentMode::AutoNoVsync},
      {{"--script", "ok"}, 1600, 900, false, engine::PresentMode::AutoVsync},
      {{"--screenshot-at", "0"}, 1600, 900, false, engine::PresentMode::AutoVsync},
  };
  for (const auto& c : cases) {
    const auto w = game::window(parsed(c.args));
    const std::string name = c.args.empty() ? "defaults" : c.args[0];
    EXPECT_EQ(w.title, "Kestrune");
    EXPECT_EQ(w.app_id, "kestrune");
    EXPECT_EQ(w.width, c.width) << name;
    EXPECT_EQ(w.height, c.height) << name;
    EXPECT_EQ(w.resizable, c.resizable) << name;
    EXPECT_EQ(w.present, c.present) << name;
    // The window must not close by itself: the request goes to the program, which may still have
    // settings to store before it ends.
    EXPECT_FALSE(w.close_when_requested);
  }
}

TEST(Start, TheFirstMenuState) {
  // Builds a clock reading from seconds since 1970, so that the results do not depend on when the
  // test runs.
  const auto at = [](std::int64_t seconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
  };
  const kestrune::save::Settings settings;
  struct Case {
    std::vector<std::string> args;
    std::int64_t clock;
    flow::View page;
    flow::Mode mode;
    std::array<std::string, 2> fighters;
  };
  // Naming one fighter is enough to skip the menus; the other side is then filled with reaper.
  const Case cases[] = {
      {{}, 1800000000, flow::View::Title, flow::Mode::Demo, {"", ""}},
      {{"--p1", "hel"}, 1800000000, flow::View::InFight, flow::Mode::Direct, {"hel", "reaper"}},
  };
  for (const auto& c : cases) {
    const auto f = game::first_flow(parsed(c.args), settings, at(c.clock));
    EXPECT_EQ(f.page, c.page);
    EXPECT_EQ(f.mode, c.mode);
    EXPECT_EQ(f.fighters, c.fighters);
  }
  // In the menus the clock gives the seed, so 1800000000 seconds become that very number. A direct
  // match has seed 1 whatever the time, which makes it repeatable, and a clock set before 1970,
  // such as -5, also falls back to 1.
  EXPECT_EQ(game::first_flow(parsed({}), settings, at(1800000000)).seed, 1800000000u);
  EXPECT_EQ(game::first_flow(parsed({"--p1", "hel"}), settings, at(1800000000)).seed, 1u);
  EXPECT_EQ(game::first_flow(parsed({}), settings, at(-5)).seed, 1u);
  EXPECT_TRUE(game::first_flow(parsed({"--autoplay"}), settings, at(1)).autoplay);
  // A mode from the command line is started at once and leaves its fight ordered.
  const auto survival = game::first_flow(parsed({"--mode", "survival", "--p1", "hel"}), settings, at(5));
  EXPECT_EQ(survival.mode, flow::Mode::Survival);
  EXPECT_FALSE(survival.orders.empty());
}

TEST(Start, ArenaAndGoreFromTheCommandLineOrTheSave) {
  Scratch data;
  Env assets("KESTRUNE_ASSETS", ASSETS.c_str());
  Env folder("KESTRUNE_DATA", data.path().c_str());
  // The save asks for Reduced. The first start has no gore option and takes that value over; the
  // second one says off, and the command line wins over the save.
  write_file(data / "save.json", R"({"version": 1, "settings": {"gore": "Reduced"}})");
  std::ostringstream err;
  auto start = game::prepare(parsed({"--arena", "ossuary", "--p1", "hel"}), err);
  ASSERT_TRUE(start) << start.error();
  EXPECT_EQ(start->match.arena, "ossuary");
  EXPECT_EQ(start->match.world.def(0).id, "hel");
  EXPECT_EQ(start->options.gore, cli::Gore::Reduced);
  EXPECT_EQ(err.str(), "");
  auto given = game::prepare(parsed({"--gore", "off"}), err);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->options.gore, cli::Gore::Off);
  EXPECT_EQ(given->match.world.def(1).id, "devil");  // the backdrop behind the menus
}

TEST(Start, FailuresNameTheirFile) {
  Scratch data, assets;
  Env folder("KESTRUNE_DATA", data.path().c_str());
  Env root("KESTRUNE_ASSETS", assets.path().c_str());
  // The whole folder is copied because the steps below remove and spoil files one after another,
  // and the damage adds up.
  std::filesystem::copy(ASSETS, assets.path(), std::filesystem::copy_options::recursive);
  std::ostringstream err;
  // A start that succeeds against expectation returns a marker in place of an error, so the
  // comparison fails and does not ask for an error that is not there.
  auto failure = [&](std::vector<std::string> args) {
    auto s = game::prepare(parsed(std::move(args)), err);
    return s ? std::string("(started)") : s.error();
  };
  std::filesystem::remove(assets / "looks" / "hel.ron");
  // Searching backwards from position 0 can match only at the very beginning, so this tests how
  // the message starts and leaves the system's own reason open.
  EXPECT_EQ(failure({"--p1", "hel"}).rfind("cannot read " + (assets / "looks" / "hel.ron").string() + ": ", 0), 0u);
  EXPECT_EQ(failure({"--p1", "nobody"}).rfind("cannot read " + (assets / "fighters" / "nobody.ron").string(), 0), 0u);
  // The look of hel is still missing here, but it does not matter as long as nobody picks that
  // fighter.
  write_file(assets / "trials.ron", "{ \"lucifer\": [ (");
  EXPECT_EQ(failure({}).rfind("trials.ron: ", 0), 0u);
  std::filesystem::remove(assets / "words" / "de.ron");
  // The trials are still broken at this point, so naming the word table also shows that the tables
  // are read before the trials.
  EXPECT_EQ(failure({}).rfind((assets / "words" / "de.ron").string() + ": ", 0), 0u);
}

// An asset folder that is not there is told as such, not as its first missing file; a
// data folder that is a file is told at once, and the start goes on without saving.
TEST(Start, FoldersThatAreMissingOrFilesAreSaidSo) {
  Scratch scratch;
  const auto plain = scratch / "plain", nowhere = scratch / "nowhere";
  write_file(plain, "not a folder");
  struct Case {
    std::filesystem::path assets, data;
    std::string error;  // empty: it starts
    std::string said;
  };
  const Case cases[] = {
      {nowhere, scratch.path(), "the asset folder " + nowhere.string() + " is missing", ""},
      {plain, scratch.path(), "the asset folder " + plain.string() + " is not a folder", ""},
      {ASSETS, plain, "",
       "kestrune: the data folder " + plain.string() + " is a file, not a folder: nothing will be saved\n"},
  };
  for (const auto& c : cases) {
    Env root("KESTRUNE_ASSETS", c.assets.c_str());
    Env folder("KESTRUNE_DATA", c.data.c_str());
    std::ostringstream err;
    auto start = game::prepare(cli::Options{}, err);
    EXPECT_EQ(start ? std::string() : start.error(), c.error) << c.assets;
    EXPECT_EQ(err.str(), c.said) << c.assets;
    if (!start) continue;
    // Reached only by the case that starts: its data folder is a plain file, so storing has to
    // return an error that names the path.
    const auto stored = kestrune::save::Save::store(start->save, start->place.path);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), plain.string() + ": the data folder is a file, not a folder");
  }
}

// Without window and renderer: the whole application assembles and the backdrop fight runs.
TEST(Start, AssembledTheBackdropFightRuns) {
  Scratch data;
  kestrune::testing::StandIns stand_ins;
  Env assets("KESTRUNE_ASSETS", stand_ins.path().c_str());
  Env folder("KESTRUNE_DATA", data.path().c_str());
  std::ostringstream err;
  auto start = game::prepare(cli::Options{}, err);
  ASSERT_TRUE(start) << start.error();
  engine::App app;
  app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
  app.add_message<engine::WindowCloseRequested>();
  // The same order as in the program itself: settings first, then the engine's plugins, then the
  // game on top of them.
  app.insert_resource(engine::AssetSettings{stand_ins.path()});
  engine::asset_plugin(app);
  engine::scene_plugin(app);
  game::assemble(app, std::move(*start));
  auto& w = app.world();
  EXPECT_TRUE(w.has_resource<cli::Options>());
  EXPECT_TRUE(w.has_resource<kestrune::model::Looks>());
  EXPECT_TRUE(w.has_resource<kestrune::school::School>());
  EXPECT_TRUE(w.has_resource<kestrune::save::Place>());
  EXPECT_TRUE(w.has_resource<kestrune::input::Players>());
  EXPECT_TRUE(w.has_resource<kestrune::debug::ShowBoxes>());
  // Adding a plugin a second time is refused with an exception, which shows that assemble has
  // already added this one.
  EXPECT_THROW(app.add_plugin(&kestrune::quit::plugin), std::exception);
  // A copy of the tick before the first update, to measure how far the fight moves.
  const auto tick = w.res<kestrune::bridge::Match>().world.tick;
  // The first frames wait for both models to load and bind and for the curtain's calm.
  for (int i = 0; i < 45; ++i) app.update();
  // At one step a frame, 45 frames could give 45 ticks; asking for 28 leaves up to 17 frames for
  // the waiting.
  EXPECT_GE(w.res<kestrune::bridge::Match>().world.tick, tick + 28);
  EXPECT_TRUE(w.res<kestrune::loading::Ready>().value);
}

}  // namespace
