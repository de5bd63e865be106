// Starts the real program under the test's X server, finds its window, asks it to end as
// the desktop would, and checks the exit code and the pause before the exit.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kestrune_game/testutil.hpp"

namespace {

using kestrune::testing::Env;
using kestrune::testing::read_file;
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
  Scratch data;
  Env keep("KESTRUNE_DATA", data.path().c_str());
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

TEST(Program, OpensItsWindowAndEndsWithSuccessWhenAskedToClose) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  Scratch data;
  Env keep("KESTRUNE_DATA", data.path().c_str());
  Env quiet("MESA_DEBUG", nullptr);
  const auto out_file = data / "out.txt";
  const auto err_file = data / "err.txt";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(126);
    execl(KESTRUNE_PROGRAM, KESTRUNE_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait for the window to be mapped.
  std::string info;
  for (int i = 0; i < 200 && info.find("IsViewable") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    info = shell("xwininfo -name Kestrune 2>/dev/null");
  }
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
  // The renderer's and the GL driver's own chatter goes to the log, not to the terminal.
  EXPECT_EQ(read_file(out_file), "");
  EXPECT_EQ(read_file(err_file), "");
}

}  // namespace
