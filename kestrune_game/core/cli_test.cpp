/*
 * Runs the command-line code without starting the game. run() sends arguments through
 * Options::parse and, when that returns a message, through answer() with string streams, while
 * parsed() hands back the options of a parse that should succeed. The folder tests set environment
 * variables and compare the resulting paths, and the trial-list test writes its files to a scratch
 * folder. Several expectations repeat literal values from the header, so a changed default has to
 * be changed here too.
 */
#include "kestrune_game/core/cli.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "kestrune_game/testing/testutil.hpp"

namespace kestrune::cli {
namespace {

// The code starts at -1, which neither answer() nor run() returns.
struct Printed {
  std::string out;
  std::string err;
  int code = -1;
};

// What main would print and return for these arguments (code 99: parsing succeeded).
Printed run(const std::vector<std::string>& args) {
  // `args` converts to the span that parse takes, and parse copies what it keeps, so the options
  // do not depend on the vector afterwards.
  auto parsed = Options::parse(args);
  if (parsed) {
    return {"", "", 99};
  }
  std::ostringstream out;
  std::ostringstream err;
  int code = answer(parsed.error(), out, err);
  return {out.str(), err.str(), code};
}

std::string usage_text() { return std::string(usage()); }

// Twenty-eight lines have 27 line feeds between them. The expected beginning also shows that the
// line feed opening the raw string is gone, and the `or ninth` line that a continued description
// keeps its indent.
TEST(Cli, UsageTextHasItsTwentyEightLinesAndNoFinalLineFeed) {
  std::string text = usage_text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 27);
  EXPECT_TRUE(text.starts_with("Kestrune\n\nUsage: kestrune [options]\n\n  --p1 ID, --p2 ID        fighters"));
  EXPECT_TRUE(text.ends_with("  --help                  show this text"));
  EXPECT_NE(text.find("  --gore full|reduced|off how Damnations end (default: full)\n"), std::string::npos);
  EXPECT_NE(text.find("\n                          or ninth, for matches without menus\n"), std::string::npos);
}

TEST(Cli, PrintedMessagesStreamsAndExitCodes) {
  // An unknown option prints its own line, an empty line and the whole usage; the last line feed
  // is the one answer() adds.
  const std::string unknown_tail = "\n\n" + usage_text() + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int code;
  };
  // The rows come in pairs that pin the order of reading: "--version --bogus" succeeds because the
  // unknown option is never reached, and "--lucifer --p1" complains about the first argument, not
  // the missing value. "-hV" and "--p1=hel" show that neither joined short options nor the equals
  // form is understood. 4294967296 is the first number too large.
  const std::vector<Case> cases{
      {{"--help"}, usage_text() + "\n", "", 0},
      {{"-h"}, usage_text() + "\n", "", 0},
      {{"--version"}, "Kestrune 0.10.0\n", "", 0},
      {{"-V"}, "Kestrune 0.10.0\n", "", 0},
      {{"--version", "--bogus"}, "Kestrune 0.10.0\n", "", 0},
      {{"--mode", "nonsense", "--help"}, "", "unknown mode nonsense\n", 2},
      {{"--p1"}, "", "--p1 needs a value\n", 2},
      {{"--lucifer", "--p1"}, "", "unknown option --lucifer" + unknown_tail, 2},
      {{"lucifer"}, "", "unknown option lucifer" + unknown_tail, 2},
      {{"--p1=hel"}, "", "unknown option --p1=hel" + unknown_tail, 2},
      {{"--P1", "hel"}, "", "unknown option --P1" + unknown_tail, 2},
      {{"-hV"}, "", "unknown option -hV" + unknown_tail, 2},
      {{"--mash", "-1"}, "", "-1 is not a valid number\n", 2},
      {{"--mash", ""}, "", " is not a valid number\n", 2},
      {{"--mash", "17a"}, "", "17a is not a valid number\n", 2},
      {{"--mash", "4294967296"}, "", "4294967296 is not a valid number\n", 2},
      {{"--mash", "+"}, "", "+ is not a valid number\n", 2},
      {{"--mash", "++1"}, "", "++1 is not a valid number\n", 2},
      {{"--mash", "99999999999999999999999"}, "", "99999999999999999999999 is not a valid number\n", 2},
      {{"--screenshot-at", " 5"}, "", " 5 is not a valid number\n", 2},
      {{"--screenshot-at"}, "", "--screenshot-at needs a value\n", 2},
      {{"--size", "1920X1080"}, "", "--size needs a size such as 1920x1080\n", 2},
      {{"--size", "800x"}, "", "--size needs a size such as 1920x1080\n", 2},
      {{"--size", "x600"}, "", "--size needs a size such as 1920x1080\n", 2},
      {{"--size", "1920x1080x2"}, "", "--size needs a size such as 1920x1080\n", 2},
      {{"--size", "-800x600"}, "", "--size needs a size such as 1920x1080\n", 2},
      {{"--mode", "versus"}, "", "unknown mode versus\n", 2},
      {{"--arena", "Helheim"}, "", "unknown arena Helheim\n", 2},
      {{"--gore", "Full"}, "", "unknown gore setting Full\n", 2},
      {{"--gore"}, "", "--gore needs a value\n", 2},
      {{"--help", "--mode", "nonsense"}, usage_text() + "\n", "", 0},
      {{"--p1", "hel"}, "", "", 99},
      {{}, "", "", 99},
  };
  for (const auto& c : cases) {
    // The brackets keep empty arguments and blanks visible: --mash with " 5" is shown as "[--mash]
    // [ 5] ".
    std::string shown;
    for (const auto& a : c.args) {
      shown += "[" + a + "] ";
    }
    SCOPED_TRACE(shown);
    Printed p = run(c.args);
    EXPECT_EQ(p.out, c.out);
    EXPECT_EQ(p.err, c.err);
    EXPECT_EQ(p.code, c.code);
  }
}

// On failure this records the error text and goes on with default options, so the test that called
// it continues and may report further mismatches.
Options parsed(const std::vector<std::string>& args) {
  auto o = Options::parse(args);
  EXPECT_TRUE(o.has_value()) << (o ? "" : o.error());
  return o.value_or(Options{});
}

// The values are written out, 255 for NO_MODE among them, so a changed constant is noticed here.
TEST(Cli, DefaultsWithoutArguments) {
  Options o = parsed({});
  EXPECT_EQ(o.p1, "lucifer");
  EXPECT_EQ(o.p2, "reaper");
  EXPECT_EQ(o.mode, 255);
  EXPECT_EQ(o.size, (std::array<std::uint32_t, 2>{1600, 900}));
  EXPECT_EQ(o.screenshot, std::filesystem::path("screenshot.png"));
  EXPECT_EQ(o.gore, Gore::Full);
  EXPECT_FALSE(o.direct);
  EXPECT_FALSE(o.gore_given);
}

TEST(Cli, ValuesAndTheDirectRule) {
  // The accepted edges of number(): a plus sign, the largest 32-bit value and leading zeros. The
  // refused neighbours are in the table of messages above.
  EXPECT_EQ(parsed({"--mash", "+17"}).mash, 17u);
  EXPECT_EQ(parsed({"--mash", "4294967295"}).mash, 4294967295u);
  EXPECT_EQ(parsed({"--mash", "0007"}).mash, 7u);
  EXPECT_TRUE(parsed({"--mash", "1"}).direct);
  EXPECT_EQ(parsed({"--screenshot-at", "120"}).screenshot_at, 120u);
  // A picture at a certain step does not by itself skip the menus, whereas --mash does.
  EXPECT_FALSE(parsed({"--screenshot-at", "120"}).direct);
  // Both halves go through number(), so each may carry its own plus sign.
  EXPECT_EQ(parsed({"--size", "+800x+600"}).size, (std::array<std::uint32_t, 2>{800, 600}));
  EXPECT_EQ(parsed({"--size", "0x0"}).size, (std::array<std::uint32_t, 2>{0, 0}));

  // --p1 alone would set `direct`; the mode takes it back but leaves the chosen fighter.
  Options demo = parsed({"--mode", "demo", "--p1", "hel"});
  EXPECT_FALSE(demo.direct);
  EXPECT_EQ(demo.mode, 7);
  EXPECT_EQ(demo.p1, "hel");

  struct ModeCase {
    std::string word;
    int code;
  };
  // The words are given as strings rather than read from the table, so a renamed word or a moved
  // code fails here.
  for (const auto& [word, code] :
       std::vector<ModeCase>{{"arcade", 0}, {"computer", 2}, {"survival", 3}, {"training", 4}, {"demo", 7}}) {
    EXPECT_EQ(parsed({"--mode", word}).mode, code) << word;
  }

  // One option sets three fields: the finisher, the judgment and the direct start.
  Options fin = parsed({"--finisher", "stage"});
  EXPECT_TRUE(fin.judgment);
  EXPECT_TRUE(fin.direct);
  EXPECT_EQ(fin.finisher, "stage");

  Options probe = parsed({"--probe", "out.probe"});
  EXPECT_TRUE(probe.empty);
  EXPECT_TRUE(probe.direct);
  EXPECT_EQ(probe.probe, std::filesystem::path("out.probe"));
  // The window is only as large as a face, unless a size is asked for, before or after.
  EXPECT_EQ(probe.size, PROBE_WINDOW);
  EXPECT_EQ(parsed({"--size", "640x360", "--probe", "out.probe"}).size, (std::array<std::uint32_t, 2>{640, 360}));
  EXPECT_EQ(parsed({"--probe", "out.probe", "--size", "640x360"}).size, (std::array<std::uint32_t, 2>{640, 360}));

  // The last of two equal options counts.
  EXPECT_EQ(parsed({"--p1", "hel", "--p1", "lord"}).p1, "lord");
  // --p2 is swallowed as the value of --p1, so the second fighter keeps the default.
  Options taken = parsed({"--p1", "--p2"});
  EXPECT_EQ(taken.p1, "--p2");
  EXPECT_EQ(taken.p2, "reaper");
  // A value may begin with a dash, because parse does not look at its form.
  EXPECT_EQ(parsed({"--script", "-x"}).script, "-x");

  Options gore = parsed({"--gore", "reduced"});
  EXPECT_EQ(gore.gore, Gore::Reduced);
  EXPECT_TRUE(gore.gore_given);
  EXPECT_FALSE(gore.direct);

  // Giving --swap twice is no error. Of these flags --fps alone sets `direct`, and the four after
  // --swap must not disturb it whichever side of it they stand on.
  Options flags = parsed({"--swap", "--swap", "--mute", "--boxes", "--autoplay", "--fps"});
  EXPECT_TRUE(flags.swap && flags.mute && flags.boxes && flags.autoplay && flags.fps && flags.direct);
  EXPECT_TRUE(parsed({"--arena", "ninth"}).direct);
  EXPECT_EQ(parsed({"--arena", "ninth"}).arena, "ninth");
  EXPECT_FALSE(parsed({"--arena", "ninth", "--mode", "arcade"}).direct);
  EXPECT_TRUE(parsed({"--replay", "r.rep"}).direct);
  // Recording goes along with an ordinary start, while playing a replay is a start of its own.
  EXPECT_FALSE(parsed({"--record", "r.rep"}).direct);
  EXPECT_TRUE(parsed({"--show", "morningstar"}).direct);
  EXPECT_TRUE(parsed({"--judgment"}).direct);
  EXPECT_TRUE(parsed({"--empty"}).direct);
}

using testing::Env;

// The rows take the candidates away one by one, in the order KESTRUNE_DATA, APPDATA,
// XDG_DATA_HOME, HOME. "relative/dir" is passed over for the home folder, and with nothing left
// the folder is the empty path.
TEST(Cli, DataFolder) {
  struct Case {
    const char* data;
    const char* appdata;
    const char* xdg;
    const char* home;
    const char* folder;
  };
  const Case cases[] = {
      {"/tmp/kd", "/tmp/roam", "/tmp/xdg", "/home/u", "/tmp/kd"},
      {"", "/tmp/roam", "/tmp/xdg", "/home/u", "/tmp/roam/Kestrune"},
      {nullptr, "", "/tmp/xdg", "/home/u", "/tmp/xdg/Kestrune"},
      {nullptr, nullptr, "", "/home/u", "/home/u/.local/share/Kestrune"},
      {nullptr, nullptr, nullptr, "/home/u", "/home/u/.local/share/Kestrune"},
      {nullptr, nullptr, "relative/dir", "/home/u", "/home/u/.local/share/Kestrune"},
      {nullptr, nullptr, nullptr, "", ""},
      {nullptr, nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    // All four variables are given in every round, so the settings of the machine running the test
    // do not decide the result.
    Env data("KESTRUNE_DATA", c.data);
    Env app("APPDATA", c.appdata);
    Env xdg("XDG_DATA_HOME", c.xdg);
    Env home("HOME", c.home);
    EXPECT_EQ(data_root(), std::filesystem::path(c.folder)) << c.folder;
    // For the last two rows both sides are the bare "save.json".
    EXPECT_EQ(save_path(), std::filesystem::path(c.folder) / "save.json") << c.folder;
  }
}

TEST(Cli, AssetFolder) {
  {
    Env assets("KESTRUNE_ASSETS", "");
    EXPECT_EQ(asset_root(), std::filesystem::path());
  }
  {
    Env assets("KESTRUNE_ASSETS", "/somewhere/else");
    // The folder need not exist, since asset_root() returns the variable's value without looking.
    EXPECT_EQ(asset_root(), std::filesystem::path("/somewhere/else"));
  }
  {
    Env assets("KESTRUNE_ASSETS", nullptr);
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    // Other tests may look for the asset folder at the same time, so none is made beside the
    // test binary here; without one the source tree's folder is used.
    if (!std::filesystem::exists(exe.parent_path() / "assets")) {
      // asset_root() returns the source folder with a `..` step in it, so both sides are
      // normalised before they are compared.
      EXPECT_EQ(asset_root().lexically_normal(),
                (std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets").lexically_normal());
    }
  }
}

// Covers the three outcomes in turn: no file, a readable list and a broken one.
TEST(Cli, TrialList) {
  testing::Scratch assets;
  auto missing = trial_list(assets.path());
  ASSERT_FALSE(missing);
  // Just the beginning is compared, as the rest is the operating system's wording.
  EXPECT_TRUE(missing.error().starts_with((assets / "trials.ron").string() + ": ")) << missing.error();

  // The first list has one trial and the second two, so a size of 2 rules out both keeping the
  // first list and joining them, which would give 3.
  testing::write_file(assets / "trials.ron", R"({
    "hel": [(gap: 1000, steps: [(0, "jab")])],
    "hel": [(gap: 1500, steps: []), (gap: 900, steps: [])],
  })");
  auto list = trial_list(assets.path());
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->at("hel").size(), 2u);  // the later list of a fighter named twice
  // The order within the list is kept: 1500 stands before 900 in the file.
  EXPECT_EQ(list->at("hel")[0].gap, 1500);

  testing::write_file(assets / "trials.ron", "{\"hel\": [(gap: 1000,]}");
  auto broken = trial_list(assets.path());
  ASSERT_FALSE(broken);
  // The fault is on the first line of the text, so the position begins with `1:`; the column is
  // left open.
  EXPECT_TRUE(broken.error().starts_with("trials.ron: 1:")) << broken.error();
}

}  // namespace
}  // namespace kestrune::cli
