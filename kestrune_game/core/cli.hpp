#pragma once
// The command line of one run, and the folders the program reads from and writes to.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kestrune_sim/trials.hpp"

namespace kestrune::cli {

// The window of a probe capture when no size is asked for: the faces' own size.
inline constexpr std::array<std::uint32_t, 2> PROBE_WINDOW{256, 256};
// The project version, written once in the top CMakeLists.txt.
inline constexpr std::string_view VERSION = KESTRUNE_VERSION;

// How Damnations end; also a saved setting ("Full", "Reduced", "Off" in the save file).
enum class Gore : std::uint8_t { Full = 0, Reduced = 1, Off = 2 };

// Mode code held when no --mode was given.
inline constexpr std::uint8_t NO_MODE = 255;

struct Options {
  std::string p1 = "lucifer";
  std::string p2 = "reaper";
  std::uint8_t mode = NO_MODE;
  std::optional<std::string> arena;
  bool swap = false;
  std::array<std::uint32_t, 2> size{1600, 900};
  bool empty = false;
  bool autoplay = false;
  std::optional<std::string> script;
  std::optional<std::uint64_t> mash;
  std::optional<std::filesystem::path> record;
  std::optional<std::filesystem::path> replay;
  bool judgment = false;
  std::optional<std::string> show;
  std::string finisher;
  Gore gore = Gore::Full;
  bool gore_given = false;
  bool fps = false;
  bool mute = false;
  bool boxes = false;
  std::optional<std::filesystem::path> probe;
  std::optional<std::uint32_t> screenshot_at;
  std::filesystem::path screenshot = "screenshot.png";
  bool direct = false;

  bool operator==(const Options&) const = default;

  // The arguments after the program's own name. The error side carries the text to print:
  // the usage or version text when asked for, otherwise the problem.
  static std::expected<Options, std::string> parse(std::span<const std::string> args);
};

// The usage text, without a final line feed.
std::string_view usage();
// "Kestrune 0.10.0"
std::string_view version_text();

// The number rule of --mash and --screenshot-at.
std::expected<std::uint32_t, std::string> number(std::string_view value);

// Prints a message that ended parsing, followed by a line feed, and returns the exit code:
// 0 on `out` for the usage and version texts, 2 on `err` for everything else.
int answer(std::string_view message, std::ostream& out, std::ostream& err);

// The asset folder; found the same way on every call.
std::filesystem::path asset_root();
// The folder of the save file and the crash report (not created here).
std::filesystem::path data_root();
// data_root() joined with "save.json".
std::filesystem::path save_path();

// "trials.ron" from the asset folder. The error is the message to show after "kestrune: ".
std::expected<sim::trials::TrialList, std::string> trial_list(const std::filesystem::path& assets);

// The whole file as text; the error is the file's path, ": " and the operating system's reason.
std::expected<std::string, std::string> read_text(const std::filesystem::path& path);

}  // namespace kestrune::cli
