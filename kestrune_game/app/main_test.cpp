// Starts the real program under the test's X server, each run with a data folder of its
// own: command-line answers, direct matches that photograph themselves, replays that give
// the same picture, and the window the command line asks for.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/image.hpp"
#include "kestrune_game/testing/testmodels.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace {

using kestrune::testing::Env;
using kestrune::testing::Scratch;

// The asset folder of every run that starts a match: the build's, with a small model for
// each fighter.
const std::string& stand_ins() {
  static const kestrune::testing::StandIns folder;
  static const std::string path = folder.path().string();
  return path;
}

std::string shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// Help, version and bad options need no display: the program answers and ends.
TEST(Program, AnswersTheCommandLineBeforeOpeningAWindow) {
  struct Case {
    const char* args;
    int code;
    const char* stdout_starts;
    const char* stderr_starts;
  };
  const Case cases[] = {
      {"--version", 0, "Kestrune 0.10.0\n", ""},
      {"--help", 0, "Kestrune\n\nUsage: kestrune [options]\n", ""},
      {"--no-such-option", 2, "", "unknown option --no-such-option\n\nKestrune\n"},
  };
  Scratch folder;
  Env data("KESTRUNE_DATA", folder.path().c_str());
  for (const Case& c : cases) {
    const std::string out_file = testing::TempDir() + "/program_out.txt";
    const std::string err_file = testing::TempDir() + "/program_err.txt";
    const std::string cmd =
        std::string("env -u DISPLAY ") + KESTRUNE_PROGRAM + " " + c.args + " >" + out_file + " 2>" + err_file;
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.args;
    EXPECT_EQ(shell("cat " + out_file).rfind(c.stdout_starts, 0), 0u) << c.args;
    EXPECT_EQ(shell("cat " + err_file).rfind(c.stderr_starts, 0), 0u) << c.args;
  }
}

// What a windowed run showed: the window as xwininfo and xprop see it, then the exit code
// after the desktop asked the program to end, and how long that took.
struct Windowed {
  std::string info;
  int code = -1;
  long took_ms = 0;
};

// Runs the program on an X server of its own, so that no other test's window can be taken
// for it, waits for its window, describes it and asks it to end as the desktop would.
Windowed windowed(const Scratch& folder, const std::string& args) {
  const auto script = folder / "windowed.sh";
  const std::string dir = "'" + folder.path().string() + "'";
  kestrune::testing::write_file(
      script, "cd " + dir +
                  "\n"
                  // The server picks a display number no other server holds and says which.
                  "Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>display.txt 2>/dev/null &\n"
                  "server=$!\n"
                  "for i in $(seq 1200); do [ -s display.txt ] && break; sleep 0.1; done\n"
                  "export DISPLAY=:$(cat display.txt)\n"
                  "KESTRUNE_ASSETS='" +
                  stand_ins() + "' KESTRUNE_DATA=" + dir + " " + KESTRUNE_PROGRAM + " " + args +
                  " >/dev/null 2>err.txt &\n"
                  "pid=$!\n"
                  "for i in $(seq 1200); do xwininfo -name Kestrune 2>/dev/null | grep -q IsViewable && break; sleep "
                  "0.1; done\n"
                  "xwininfo -name Kestrune 2>/dev/null\n"
                  "xprop -name Kestrune WM_CLASS WM_NORMAL_HINTS 2>/dev/null\n"
                  "start=$(date +%s%N)\n"
                  "kill -TERM $pid\n"
                  "( sleep 60; kill -KILL $pid ) >/dev/null 2>&1 &\n"
                  "watchdog=$!\n"
                  "wait $pid; code=$?\n"
                  "end=$(date +%s%N)\n"
                  "kill $watchdog 2>/dev/null\n"
                  "echo \"exit: $code\"\n"
                  "echo \"took: $(( (end - start) / 1000000 ))\"\n"
                  "kill $server\n");
  Windowed w;
  w.info = shell("sh '" + script.string() + "'");
  if (auto at = w.info.find("exit: "); at != std::string::npos) w.code = std::stoi(w.info.substr(at + 6));
  if (auto at = w.info.find("took: "); at != std::string::npos) w.took_ms = std::stol(w.info.substr(at + 6));
  return w;
}

struct Run {
  int code;
  std::string out, err;
};

// Runs the program to its end in `folder`, which also serves as its data folder. The limit
// only stops a program that hangs: on a software renderer with other tests beside it, a run
// to a picture takes minutes, and an automated run gives up by itself after two.
Run run(const Scratch& folder, const std::string& args, const std::string& assets = stand_ins()) {
  const auto out = folder / "out.txt", err = folder / "err.txt";
  const std::string cmd = "cd '" + folder.path().string() + "' && KESTRUNE_ASSETS='" + assets + "' KESTRUNE_DATA='" +
                          folder.path().string() + "' timeout 900 " + KESTRUNE_PROGRAM + " " + args + " >" +
                          out.string() + " 2>" + err.string();
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, kestrune::testing::read_file(out).value_or(""),
          kestrune::testing::read_file(err).value_or("")};
}

engine::Image picture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto image = engine::decode_image(bytes, path.string());
  EXPECT_TRUE(image) << path;
  return image ? *image : engine::Image{};
}

TEST(Program, RefusesAFighterIdThatIsAPath) {
  Scratch folder;
  // Refused before any window opens, so no display is needed.
  Env no_display("DISPLAY", nullptr);
  for (const char* args : {"--p1 ../../x", "--p2 /etc/passwd", "--p1 Hel"}) {
    auto got = run(folder, args);
    EXPECT_EQ(got.code, 1) << args;
    EXPECT_EQ(got.err.rfind("kestrune: unknown fighter ", 0), 0u) << got.err;
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
  }
}

// `from`, linked entry by entry into `into`, down the folders of `missing`, which is left out.
void link_without(const std::filesystem::path& from, const std::filesystem::path& into,
                  const std::filesystem::path& missing) {
  std::filesystem::create_directories(into);
  const auto first = *missing.begin();
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    if (entry.path().filename() != first) {
      std::filesystem::create_symlink(std::filesystem::absolute(entry.path()), into / entry.path().filename());
    } else if (missing != first) {
      link_without(entry.path(), into / first, missing.lexically_relative(first));
    }
  }
}

// A failure that ends the program before its frame loop leaves the crash report a crash
// would, holding the message the player was shown: from the text tables, read before the
// window opens, and from the stories, read once it is open.
TEST(Program, AStartUpFailureLeavesACrashReport) {
  struct Case {
    const char* missing;
    bool needs_display;
  };
  for (const Case c : {Case{"words/de.ron", false}, Case{"stories.ron", true}}) {
    SCOPED_TRACE(c.missing);
    if (c.needs_display && !std::getenv("DISPLAY")) continue;
    Scratch folder, assets;
    link_without(stand_ins(), assets.path(), c.missing);
    auto got = run(folder, "--p1 hel --p2 lord --screenshot-at 1 --screenshot shot.png", assets.path().string());
    EXPECT_EQ(got.code, 1) << got.err;
    ASSERT_TRUE(got.err.starts_with("kestrune: ")) << got.err;
    auto report = kestrune::testing::read_file(folder / "crash.txt");
    ASSERT_TRUE(report) << got.err;
    const std::string message = got.err.substr(got.err.rfind("kestrune: ") + 10);
    EXPECT_NE(report->find("\n" + message.substr(0, message.find('\n'))), std::string::npos) << *report;
    EXPECT_NE(message.find(c.missing), std::string::npos) << message;
    EXPECT_TRUE(report->starts_with("Kestrune 0.10.0 on linux\npanicked at ")) << *report;
  }
}

TEST(Program, AMashedFightAndItsReplayGiveTheSamePicture) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  Scratch folder;
  auto recorded = run(folder, "--mash 7 --boxes --record A --screenshot-at 600 --screenshot B.png");
  ASSERT_EQ(recorded.code, 0) << recorded.err;
  auto replayed = run(folder, "--replay A --boxes --screenshot-at 600 --screenshot C.png");
  ASSERT_EQ(replayed.code, 0) << replayed.err;
  const auto b = picture(folder / "B.png"), c = picture(folder / "C.png");
  EXPECT_EQ(b.width, 1600u);
  EXPECT_EQ(b.height, 900u);
  EXPECT_TRUE(b.rgba == c.rgba);
  // The boxes are drawn: some pixels are the hurt-box blue.
  std::size_t blue = 0;
  for (std::size_t i = 0; i + 3 < b.rgba.size(); i += 4)
    if (b.rgba[i + 2] > 150 && b.rgba[i] < 120) ++blue;
  EXPECT_GT(blue, 100u);
  // Kept for a person to look at.
  std::error_code ec;
  const auto kept = std::filesystem::path(KESTRUNE_BUILD_DIR) / "screenshots";
  std::filesystem::create_directories(kept, ec);
  std::filesystem::copy_file(folder / "B.png", kept / "mash.png", std::filesystem::copy_options::overwrite_existing,
                             ec);
}

TEST(Program, ShowcasesRunToTheirPicture) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  for (const char* args : {"--show morningstar", "--finisher bow --p1 lucifer", "--judgment"}) {
    Scratch folder;
    auto got = run(folder, std::string(args) + " --screenshot-at 120 --screenshot s.png");
    EXPECT_EQ(got.code, 0) << args << ": " << got.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "s.png")) << args;
    // The renderer's and the GL driver's own chatter goes to the log, not to the terminal.
    EXPECT_EQ(got.out, "") << args;
    EXPECT_EQ(got.err, "") << args;
  }
}

TEST(Program, TwoFightersStandTurnedToEachOtherUnderTheirRimLights) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  Scratch folder;
  auto got = run(folder, "--p1 hel --p2 reaper --screenshot-at 120 --screenshot s.png");
  ASSERT_EQ(got.code, 0) << got.out << got.err;
  const auto shot = picture(folder / "s.png");
  // The curtain is gone: the picture is not black.
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i + 3 < shot.rgba.size(); i += 4) sum += shot.rgba[i] + shot.rgba[i + 1] + shot.rgba[i + 2];
  EXPECT_GT(sum / (shot.rgba.size() / 4), 10u);
  std::error_code ec;
  const auto kept = std::filesystem::path(KESTRUNE_BUILD_DIR) / "screenshots";
  std::filesystem::create_directories(kept, ec);
  std::filesystem::copy_file(folder / "s.png", kept / "fighters.png", std::filesystem::copy_options::overwrite_existing,
                             ec);
}

TEST(Program, AModelWithoutANodeIsOneErrorNotABlackScreen) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  Scratch folder, assets;
  for (const auto& entry : std::filesystem::directory_iterator(stand_ins()))
    if (entry.path().filename() != "models")
      std::filesystem::create_symlink(entry.path(), assets / entry.path().filename());
  std::filesystem::create_directories(assets / "models");
  for (const char* id : {"hel", "reaper"})
    kestrune::testing::write_file(assets / "models" / (std::string(id) + ".glb"),
                                  kestrune::testing::fighter_model(kestrune::testing::required_nodes(),
                                                                   id == std::string("hel") ? "LeftForeArm" : ""));
  auto got = run(folder, "--p1 hel --p2 reaper --screenshot-at 120 --screenshot s.png", assets.path().string());
  EXPECT_EQ(got.code, 1) << got.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "s.png"));
  // The log goes to the standard output.
  EXPECT_NE(got.out.find("[model] models/hel.glb: no node LeftForeArm"), std::string::npos) << got.out;
  EXPECT_EQ(std::count(got.out.begin(), got.out.end(), '\n'), 1) << got.out;
}

// A copy of the stand-in asset folder with `file` (folder/name) replaced by `bytes`: the
// file's folder is a real one of links, everything else links to the original.
void damaged_copy(const Scratch& into, const std::filesystem::path& file, const std::string& bytes) {
  const std::filesystem::path from = stand_ins();
  const auto folder = *file.begin();
  for (const auto& entry : std::filesystem::directory_iterator(from))
    if (entry.path().filename() != folder)
      std::filesystem::create_symlink(entry.path(), into / entry.path().filename());
  std::filesystem::create_directories(into / folder);
  for (const auto& entry : std::filesystem::directory_iterator(from / folder))
    if (entry.path().filename() != file.filename())
      std::filesystem::create_symlink(std::filesystem::canonical(entry.path()),
                                      into / folder / entry.path().filename());
  kestrune::testing::write_file(into / file, bytes);
}

std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 12345;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// Each damaged file ends the run as its kind must, with one message that names it; none
// ends it with a crash or says nothing.
TEST(Program, ADamagedFileIsNamedNotACrashOrSilence) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  using Spoil = std::function<std::string(const std::string&)>;
  const Spoil cut = [](const std::string& b) { return b.substr(0, 1000); };
  const Spoil random = [](const std::string& b) { return noise(b.size()); };
  const Spoil emptied = [](const std::string&) { return std::string(); };
  const Spoil no_material = [](const std::string& b) {
    auto doc = nlohmann::json::parse(b);
    doc["meshes"][0]["primitives"][0]["material"] = 9;
    return doc.dump();
  };
  const Spoil not_a_probe = [](const std::string&) { return noise(6 * 256 * 256 * 8); };
  struct Case {
    const char* file;
    const Spoil* spoil;
    int code;
    const char* said;  // in the one line that tells it
  };
  const Case cases[] = {
      {"materials/fighter.filamat", &cut, 1, "fighter.filamat: not a material package: chunk"},
      {"materials/fighter.filamat", &random, 1, "fighter.filamat: not a material package"},
      {"models/hel.glb", &cut, 1, "[model] "},
      {"models/hel.glb", &random, 1, "[model] "},
      {"models/hel.glb", &no_material, 1, "[model] "},
      {"audio/say_fight.ogg", &random, 0, "[engine::assets] audio/say_fight.ogg: "},
      {"audio/music_title.ogg", &cut, 0, "[engine::assets] audio/music_title.ogg: "},
      {"audio/music_title.ogg", &emptied, 0, "[engine::assets] audio/music_title.ogg: "},
      {"audio/music_title.beat", &random, 0, "music_title.beat: not a beat file"},
      {"arenas/helheim.probe", &not_a_probe, 0, "helheim.probe: not a probe"},
  };
  for (const auto& c : cases) {
    Scratch folder, assets;
    const auto original = kestrune::testing::read_file(std::filesystem::path(stand_ins()) / c.file).value_or("");
    damaged_copy(assets, c.file, (*c.spoil)(original));
    auto got = run(folder, "--p1 hel --p2 reaper --arena helheim --screenshot-at 30 --screenshot s.png",
                   assets.path().string());
    EXPECT_EQ(got.code, c.code) << c.file << "\n" << got.out << got.err;
    const std::string told = got.out + got.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < told.size(); at = end + 1) {
      end = told.find('\n', at);
      if (end == std::string::npos) end = told.size();
      const auto line = told.substr(at, end - at);
      // The structured log puts its time and level before the module.
      if (line.find(c.said) != std::string::npos &&
          line.find(std::filesystem::path(c.file).filename().string()) != std::string::npos)
        lines.push_back(line);
    }
    EXPECT_EQ(lines.size(), 1u) << c.file << "\n" << told;
  }
}

TEST(Program, AFailedScreenshotOrRecordingIsNoSuccess) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  Scratch folder;
  EXPECT_NE(run(folder, "--mash 1 --screenshot-at 5 --screenshot missing/s.png").code, 0);
  EXPECT_NE(run(folder, "--mash 1 --record missing/a --screenshot-at 5 --screenshot s.png").code, 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(Program, AProbeCaptureWritesSixFacesOrFailsAloud) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const struct {
    const char* path;
    int code;
    const char* said;
  } cases[] = {
      {"out.probe", 0, "probe saved to out.probe"},
      {"missing/out.probe", 1, "cannot write missing/out.probe"},
  };
  for (const auto& c : cases) {
    Scratch folder;
    auto got = run(folder, std::string("--arena helheim --mute --probe ") + c.path);
    EXPECT_EQ(got.code, c.code) << c.path << "\n" << got.err;
    EXPECT_NE((got.out + got.err).find(c.said), std::string::npos) << c.path << "\n" << got.out << got.err;
    if (c.code != 0) continue;
    const auto bytes = kestrune::testing::read_file(folder / c.path).value_or("");
    ASSERT_EQ(bytes.size(), 3145728u);
    // Every half float is at most 32.0 (0x5000); none is negative, infinite or NaN.
    std::uint16_t highest = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      highest =
          std::max<std::uint16_t>(highest, static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                                      static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    EXPECT_LE(highest, 0x5000);
    EXPECT_GT(highest, 0) << "an unlit probe";
  }
}

TEST(Program, TheWindowFollowsTheCommandLine) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  struct Case {
    const char* args;
    const char* width;
    const char* height;
    bool resizable;
  };
  const Case cases[] = {
      {"", "Width: 1600", "Height: 900", true},
      {"--size 800x600", "Width: 800", "Height: 600", true},
      {"--size 0x0", "Width: 1\n", "Height: 1\n", true},
      {"--fps", "Width: 1600", "Height: 900", false},
      {"--mash 1 --screenshot-at 4000000000", "Width: 1600", "Height: 900", false},
  };
  for (const auto& c : cases) {
    Scratch folder;
    const auto w = windowed(folder, c.args);
    EXPECT_NE(w.info.find("IsViewable"), std::string::npos) << c.args << w.info;
    EXPECT_NE(w.info.find(c.width), std::string::npos) << c.args << w.info;
    EXPECT_NE(w.info.find(c.height), std::string::npos) << c.args << w.info;
    EXPECT_NE(w.info.find("\"kestrune\""), std::string::npos) << c.args << w.info;
    // A window that cannot be resized tells the window manager so by equal size limits.
    const auto min = w.info.find("minimum size"), max = w.info.find("maximum size");
    const bool fixed = min != std::string::npos && max != std::string::npos &&
                       w.info.substr(min + 13, 12) == w.info.substr(max + 13, 12);
    EXPECT_EQ(!fixed, c.resizable) << c.args << w.info;
    // The platform's quit becomes a close request: the window hides at once and the
    // program ends with success after the orderly quit and its pause.
    EXPECT_EQ(w.code, 0) << c.args << w.info;
    EXPECT_GE(w.took_ms, 300) << c.args;
  }
}

}  // namespace
