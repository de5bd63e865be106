#pragma once
// Everything kept between runs: progress, what the tutorial taught and the settings, in one
// JSON file with a backup beside it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <set>
#include <source_location>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/controls.hpp"
#include "kestrune_game/core/words.hpp"
#include "kestrune_sim/campaign.hpp"

namespace kestrune::save {

enum class Quality : std::uint8_t { Low = 0, Medium = 1, High = 2, Ultra = 3 };

struct Settings {
  std::uint32_t music = 8;
  std::uint32_t effects = 8;
  cli::Gore gore = cli::Gore::Full;
  sim::campaign::Level level = sim::campaign::Level::Penance;
  std::uint32_t seconds = 99;  // 0: no limit
  Quality quality = Quality::High;
  std::uint32_t lines = 0;   // 0: as the quality; 4294967295: every pixel
  std::uint32_t frames = 0;  // 0: as the screen
  bool fullscreen = false;
  words::Language language = words::Language::English;
  bool large = false;
  bool markers = false;
  bool calm = false;
  bool rumble = true;
  controls::Controls controls;
  std::string initials = "AAA";

  // The default settings; the language comes from LC_ALL, LC_MESSAGES and LANG, read anew on
  // every call.
  static Settings defaults();

  bool operator==(const Settings&) const = default;
};

// German when the first of LC_ALL, LC_MESSAGES and LANG that is set, not empty and valid UTF-8
// begins with "de"; English otherwise.
words::Language default_language();

struct Learned {
  std::uint64_t lessons = 0;                              // highest passed lesson + 1
  std::map<std::string, std::set<std::uint64_t>> combos;  // fighter id -> passed trials

  bool operator==(const Learned&) const = default;
};

struct Save {
  std::uint32_t version = 0;
  sim::campaign::Progress progress;
  Learned learned;
  Settings settings = Settings::defaults();

  bool operator==(const Save&) const = default;

  // The save file, else its backup, else the defaults (version 0). Files that cannot be used
  // are set aside and reported on `err`; never fails.
  static Save load(const std::filesystem::path& path, std::ostream& err);
  // Writes the save through a new file and keeps the previous save as the backup. On failure
  // the file on disk is the old save or the new one, whole; the error names the failing step.
  static std::expected<void, std::string> store(const Save& save, const std::filesystem::path& path);
};

// The document's text (any version); the error is the reader's, ready to show.
std::expected<Save, std::string> read(std::string_view text);
// The written form, version 1, without a final line feed.
std::string write(const Save& save);

// The progress part of the save file. The readers' messages name what they expected.
std::expected<sim::campaign::Level, std::string> read_level(const nlohmann::json& value);
std::expected<sim::campaign::Record, std::string> read_record(const nlohmann::json& value);
std::expected<sim::campaign::Progress, std::string> read_progress(const nlohmann::json& value);
// Keys in the written order ("initials", "fighter", "points", "wins").
nlohmann::ordered_json progress_json(const sim::campaign::Progress& progress);

// The save file's full path and the files named from it.
struct Place {
  std::filesystem::path path;

  std::filesystem::path backup() const;
  std::filesystem::path fresh() const;  // the file being written
  std::filesystem::path damaged(std::uint64_t n) const;
  std::filesystem::path free_damaged() const;  // the first damaged name not taken
  std::filesystem::path crash_report() const;

  // Installs a process-wide handler for fatal failures (uncaught exceptions and fatal
  // signals) that writes the crash report, then hands the failure to the handler installed
  // before it.
  void report_crashes() const;
};

// Writes the crash report for a failure that ends the program before its frame loop runs,
// with the message the player is shown; the report's location is the caller's. Does nothing
// before `Place::report_crashes` has been called.
void report_failure(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace kestrune::save
