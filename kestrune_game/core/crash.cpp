// The crash report: a fatal failure on any thread leaves "crash.txt" beside the save file and
// then takes the course it would have taken without it.

#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <source_location>
#include <sstream>
#include <string>

#include <backward.hpp>
#include <fmt/format.h>

#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/save.hpp"

namespace kestrune::save {
namespace {

#if defined(_WIN32)
constexpr std::string_view OS = "windows";
#elif defined(__APPLE__)
constexpr std::string_view OS = "macos";
#else
constexpr std::string_view OS = "linux";
#endif

constexpr std::array<int, 5> FATAL_SIGNALS{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Read-only once installed.
std::string* report_path = nullptr;
std::terminate_handler previous_terminate = nullptr;
std::array<struct sigaction, NSIG> previous_actions{};

// The first failure writes the report; an abort that the previous handler raises after an
// uncaught exception must not write a second one over it.
std::atomic<bool> reported{false};

// The innermost frame of the program's own code: frames of the runtime and the C library, of
// system headers and of this handler are stepped over.
std::string location(backward::StackTrace& trace) {
  backward::TraceResolver resolver;
  resolver.load_stacktrace(trace);
  for (std::size_t i = 0; i < trace.size(); ++i) {
    backward::ResolvedTrace frame = resolver.resolve(trace[i]);
    const auto& file = frame.source.filename;
    // The C library reports its own sources by relative paths.
    if (!file.starts_with("/") || file.starts_with("/usr/") || file.ends_with("crash.cpp")) {
      continue;
    }
    return fmt::format("{}:{}:{}", file, frame.source.line, frame.source.col);
  }
  return "<unknown>:0:0";
}

void write_report(const std::string& description, backward::StackTrace& trace) {
  std::ostringstream backtrace;
  backward::Printer printer;
  printer.snippet = false;
  printer.color_mode = backward::ColorMode::never;
  printer.address = true;
  printer.print(trace, backtrace);

  std::string text = fmt::format("Kestrune {} on {}\n{}\n\n{}\n", cli::VERSION, OS, description, backtrace.str());
  std::filesystem::path path(*report_path);
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

[[noreturn]] void on_terminate() {
  if (!reported.exchange(true)) {
    std::string message;
    bool has_message = false;
    if (auto current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        message = e.what();
        has_message = true;
      } catch (...) {
      }
    }
    // No unwinding has happened yet, so the throwing frame is still on the stack.
    backward::StackTrace trace;
    trace.load_here(64);
    std::string where = location(trace);
    std::string description =
        has_message ? fmt::format("panicked at {}:\n{}", where, message) : fmt::format("panicked at {}", where);
    write_report(description, trace);
  }
  if (previous_terminate != nullptr) {
    previous_terminate();
  }
  std::abort();
}

void on_signal(int sig, siginfo_t* info, void* context) {
  if (!reported.exchange(true)) {
    auto* uc = static_cast<ucontext_t*>(context);
    backward::StackTrace trace;
    void* at = nullptr;
#if defined(__x86_64__)
    at = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    at = reinterpret_cast<void*>(uc->uc_mcontext.pc);
#endif
    if (at != nullptr && sig != SIGABRT) {
      trace.load_from(at, 64, context, info->si_addr);
    } else {
      trace.load_here(64, context, info->si_addr);
    }
    const char* name = strsignal(sig);
    std::string description =
        fmt::format("panicked at {}:\nfatal signal {} ({})", location(trace), sig, name != nullptr ? name : "unknown");
    write_report(description, trace);
  }
  // Hand the signal on: the previous action runs when it is raised again, or when the faulting
  // instruction runs again after this handler returns.
  ::sigaction(sig, &previous_actions[static_cast<std::size_t>(sig)], nullptr);
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) {
    ::raise(sig);
  }
}

}  // namespace

void report_failure(std::string_view message, std::source_location where) {
  if (report_path == nullptr || reported.exchange(true)) return;
  backward::StackTrace trace;
  trace.load_here(64);
  write_report(fmt::format("panicked at {}:{}:{}:\n{}", where.file_name(), where.line(), where.column(), message),
               trace);
}

void Place::report_crashes() const {
  static std::string path_text;
  path_text = crash_report().string();
  report_path = &path_text;
  // Installing twice would make the handler its own predecessor.
  static bool installed = false;
  if (installed) {
    return;
  }
  installed = true;

  // A stack overflow leaves no stack for the handler; give the installing thread a spare one.
  static std::array<char, 1 << 20> spare{};
  stack_t alt{};
  alt.ss_sp = spare.data();
  alt.ss_size = spare.size();
  ::sigaltstack(&alt, nullptr);

  previous_terminate = std::set_terminate(on_terminate);
  for (int sig : FATAL_SIGNALS) {
    struct sigaction action {};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, &previous_actions[static_cast<std::size_t>(sig)]);
  }
}

}  // namespace kestrune::save
