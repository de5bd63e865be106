/*
 * Holds a test's changes to the environment and the disk for one scope: the constructors make them
 * and the destructors undo them. Two scopes that set the same variable must nest, since each
 * restores the value it found on entry. Writing and reading both use binary mode, so no line
 * ending is translated.
 */
#pragma once
// Helpers shared by this folder's tests: a caught log, a scoped environment variable and a
// scratch folder.

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "kestrune_game/testlog.hpp"

namespace kestrune::testing {

class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    // A null value removes the variable for the scope, while an empty string leaves it set but
    // empty.
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Env() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class Scratch {
 public:
  Scratch() {
    std::random_device rd;
    // The process id and a random number keep test processes that run side by side in separate
    // folders.
    path_ = std::filesystem::temp_directory_path() /
            ("kestrune-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kestrune::testing
