#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <exception>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "kestrune_game/core/save.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace kestrune::save {
namespace {

using testing::read_file;
using testing::Scratch;

struct Ended {
  int signal = 0;  // 0: exited
  std::string err;
};

// Runs `body` in a child process and waits for it to end, collecting its standard error.
template <class F>
Ended in_child(F body) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    body();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) {
    err.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFSIGNALED(status) ? WTERMSIG(status) : 0, err};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

[[gnu::noinline]] void throw_pit_full() { throw std::runtime_error("the pit is full"); }

extern "C" void* pit_full_thread(void*) {
  throw_pit_full();
  return nullptr;
}

// Throws where nothing catches: on a thread of its own, since the test runner would catch it
// on this one.
void throw_uncaught() {
  pthread_t thread;
  ::pthread_create(&thread, nullptr, pit_full_thread, nullptr);
  ::pthread_join(thread, nullptr);
}

TEST(CrashReport, UncaughtExceptionOnAFirstRun) {
  Scratch dir;
  Place place{dir / "not" / "yet" / "save.json"};  // no data folder exists yet
  Ended end = in_child([&] {
    place.report_crashes();
    throw_uncaught();
  });
  EXPECT_EQ(end.signal, SIGABRT);
  // The handler installed before still reports the failure.
  EXPECT_NE(end.err.find("the pit is full"), std::string::npos) << end.err;

  auto report = read_file(dir / "not" / "yet" / "crash.txt");
  ASSERT_TRUE(report);
  auto lines = lines_of(*report);
  ASSERT_GE(lines.size(), 4u) << *report;
  EXPECT_EQ(lines[0], "Kestrune 0.10.0 on linux");
  EXPECT_TRUE(lines[1].starts_with("panicked at ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(":")) << lines[1];
  EXPECT_NE(lines[1].find("crash_test.cpp:"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "the pit is full");
  EXPECT_EQ(lines[3], "");
  EXPECT_NE(report->find("Stack trace"), std::string::npos) << *report;
  EXPECT_TRUE(report->ends_with("\n"));
}

TEST(CrashReport, FailuresWithoutAMessage) {
  struct Case {
    const char* name;
    void (*fail)();
    int signal;
    const char* message;  // second line's tail, if any
  };
  const std::vector<Case> cases{
      {"terminate", [] { std::terminate(); }, SIGABRT, nullptr},
      {"segmentation fault", [] { std::raise(SIGSEGV); }, SIGSEGV, "fatal signal 11 (Segmentation fault)"},
      {"abort", [] { std::abort(); }, SIGABRT, "fatal signal 6 (Aborted)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    Place place{dir / "save.json"};
    // An older report is replaced whole.
    testing::write_file(place.crash_report(), std::string(10000, 'x'));
    Ended end = in_child([&] {
      place.report_crashes();
      c.fail();
    });
    EXPECT_EQ(end.signal, c.signal);
    auto report = read_file(place.crash_report());
    ASSERT_TRUE(report);
    auto lines = lines_of(*report);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Kestrune 0.10.0 on linux");
    EXPECT_TRUE(lines[1].starts_with("panicked at ")) << lines[1];
    EXPECT_EQ(report->find("xxxx"), std::string::npos);
    if (c.message) {
      EXPECT_TRUE(lines[1].ends_with(":")) << lines[1];
      EXPECT_EQ(lines[2], c.message);
    } else {
      EXPECT_FALSE(lines[1].ends_with(":")) << lines[1];
      EXPECT_EQ(lines[2], "");
    }
  }
}

TEST(CrashReport, UnwritableReportStillReachesStandardError) {
  Scratch dir;
  testing::write_file(dir / "file", "");
  Place place{dir / "file" / "save.json"};  // its folder cannot be created
  Ended end = in_child([&] {
    place.report_crashes();
    throw_uncaught();
  });
  EXPECT_EQ(end.signal, SIGABRT);
  EXPECT_NE(end.err.find("the pit is full"), std::string::npos) << end.err;
}

// A child stores the save over and over and is killed at a random moment: whatever the moment,
// the save file on disk is one of the versions written, whole.
TEST(CrashSafety, KilledWhileStoringLeavesAWholeSave) {
  Scratch dir;
  Place place{dir / "save.json"};
  auto version_of = [](std::uint32_t n) {
    Save s;
    s.settings.music = n;
    s.settings.initials = std::string(n % 5000, 'k');  // sizes vary, so a torn write shows
    return s;
  };
  std::mt19937 rng(12345);
  std::uint32_t next = 1;
  for (int round = 0; round < 60; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::uint32_t first = next;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      for (std::uint32_t n = first;; ++n) {
        if (!Save::store(version_of(n), place.path)) {
          ::_exit(3);
        }
        if (n == first) {
          char one = 1;
          (void)!::write(ready[1], &one, 1);
        }
      }
    }
    ::close(ready[1]);
    char one = 0;
    ASSERT_EQ(::read(ready[0], &one, 1), 1);  // the first store of this round is done
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto text = read_file(place.path);
    ASSERT_TRUE(text) << "round " << round;
    auto saved = read(*text);
    ASSERT_TRUE(saved) << "round " << round << ": " << saved.error();
    const std::uint32_t n = saved->settings.music;
    ASSERT_GE(n, first) << "round " << round;
    EXPECT_EQ(*text, write(version_of(n))) << "round " << round;

    // The backup is replaced the same way: whole, and one of the versions written.
    if (auto backup = read_file(place.backup())) {
      auto kept = read(*backup);
      ASSERT_TRUE(kept) << "round " << round << ": backup " << kept.error();
      EXPECT_EQ(*backup, write(version_of(kept->settings.music))) << "round " << round;
    }

    std::ostringstream err;
    EXPECT_EQ(Save::load(place.path, err).settings.music, n);
    EXPECT_EQ(err.str(), "");
    next = n + 1000000;  // the next round's versions cannot be mistaken for this one's
  }
}

}  // namespace
}  // namespace kestrune::save
