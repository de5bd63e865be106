// Starts the real program under the test's X server, each run with a data folder of its
// own: command-line answers, direct matches that photograph themselves, replays that give
// the same picture, and the window the command line asks for.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/image.hpp"
#include "kestrune_game/testutil.hpp"

namespace {

using kestrune::testing::Env;
using kestrune::testing::Scratch;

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
    const std::string cmd = std::string("env -u DISPLAY ") + KESTRUNE_PROGRAM + " " + c.args + " >" + out_file +
                            " 2>" + err_file;
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.args;
    EXPECT_EQ(shell("cat " + out_file).rfind(c.stdout_starts, 0), 0u) << c.args;
    EXPECT_EQ(shell("cat " + err_file).rfind(c.stderr_starts, 0), 0u) << c.args;
  }
}

// Starts the program with `args` and waits for its window to be mapped; returns the pid and
// what xwininfo says of the window.
std::pair<pid_t, std::string> start_windowed(std::vector<std::string> args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(KESTRUNE_PROGRAM)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(KESTRUNE_PROGRAM, argv.data());
    _exit(127);
  }
  std::string info;
  for (int i = 0; i < 200 && info.find("IsViewable") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    info = shell("xwininfo -name Kestrune 2>/dev/null");
  }
  return {pid, info};
}

// Waits up to ten seconds; the exit status, or -1 after killing a program that hangs.
int finish(pid_t pid, bool ask = true) {
  if (ask) kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

struct Run {
  int code;
  std::string out, err;
};

// Runs the program to its end in `folder`, which also serves as its data folder.
Run run(const Scratch& folder, const std::string& args) {
  const auto out = folder / "out.txt", err = folder / "err.txt";
  const std::string cmd = "cd '" + folder.path().string() + "' && KESTRUNE_DATA='" + folder.path().string() +
                          "' timeout 120 " + KESTRUNE_PROGRAM + " " + args + " >" + out.string() + " 2>" +
                          err.string();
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
  std::error_code ec;
  std::filesystem::copy_file(folder / "B.png", std::filesystem::path(KESTRUNE_BUILD_DIR) / "screenshots" / "mash.png",
                             std::filesystem::copy_options::overwrite_existing, ec);
}

TEST(Program, ShowcasesRunToTheirPicture) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  for (const char* args : {"--show morningstar", "--finisher bow --p1 lucifer", "--judgment"}) {
    Scratch folder;
    auto got = run(folder, std::string(args) + " --screenshot-at 120 --screenshot s.png");
    EXPECT_EQ(got.code, 0) << args << ": " << got.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "s.png")) << args;
  }
}

TEST(Program, AFailedScreenshotOrRecordingIsNoSuccess) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  Scratch folder;
  EXPECT_NE(run(folder, "--mash 1 --screenshot-at 5 --screenshot missing/s.png").code, 0);
  EXPECT_NE(run(folder, "--mash 1 --record missing/a --screenshot-at 5 --screenshot s.png").code, 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(Program, TheWindowFollowsTheCommandLine) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  Scratch folder;
  Env data("KESTRUNE_DATA", folder.path().c_str());
  struct Case {
    std::vector<std::string> args;
    const char* width;
    const char* height;
    bool resizable;
  };
  const Case cases[] = {
      {{"--size", "800x600"}, "Width: 800", "Height: 600", true},
      {{"--size", "0x0"}, "Width: 1\n", "Height: 1\n", true},
      {{"--fps"}, "Width: 1600", "Height: 900", false},
      {{"--mash", "1", "--screenshot-at", "4000000000"}, "Width: 1600", "Height: 900", false},
  };
  for (const auto& c : cases) {
    auto [pid, info] = start_windowed(c.args);
    ASSERT_GT(pid, 0);
    EXPECT_NE(info.find(c.width), std::string::npos) << c.args[0] << info;
    EXPECT_NE(info.find(c.height), std::string::npos) << c.args[0] << info;
    // A window that cannot be resized tells the window manager so by equal size limits.
    const auto hints = shell("xprop -name Kestrune WM_NORMAL_HINTS 2>/dev/null");
    const bool fixed = hints.find("minimum size") != std::string::npos &&
                       hints.substr(hints.find("minimum size") + 13, 12) ==
                           hints.substr(hints.find("maximum size") + 13, 12);
    EXPECT_EQ(!fixed, c.resizable) << c.args[0] << hints;
    EXPECT_EQ(finish(pid), 0) << c.args[0];
  }
}

TEST(Program, OpensItsWindowAndEndsWithSuccessWhenAskedToClose) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  Scratch folder;
  Env data("KESTRUNE_DATA", folder.path().c_str());
  auto [pid, info] = start_windowed({});
  ASSERT_GT(pid, 0);
  EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;
  EXPECT_NE(info.find("Width: 1600"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 900"), std::string::npos) << info;
  auto wm_class = shell("xprop -name Kestrune WM_CLASS 2>/dev/null");
  EXPECT_NE(wm_class.find("\"kestrune\""), std::string::npos) << wm_class;

  // The platform's quit becomes a close request: the window hides at once and the
  // program ends with success after the orderly quit and its pause.
  auto asked = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  pid_t got = 0;
  for (int i = 0; i < 200 && got == 0; ++i) {
    got = waitpid(pid, &status, WNOHANG);
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (got == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program did not end within ten seconds";
  }
  auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GE(took, std::chrono::milliseconds(300));
}

}  // namespace
