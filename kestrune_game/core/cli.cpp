/*
 * Turns the command line into an Options value and settles where the game finds its assets and
 * keeps its data. Options::parse walks the arguments from left to right, with number, size_of and
 * the word tables as its checks, and ends at the first one it cannot take. Help and version
 * requests leave through the same error side as problems, and answer() tells them apart by
 * comparing the text. Rules that depend on several options are applied after the loop, so the
 * order on the command line does not change them.
 */
#include "kestrune_game/core/cli.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <system_error>

#include <fmt/format.h>

#include "kestrune_game/core/read_file.hpp"

namespace kestrune::cli {
namespace {

// A new option needs a line here as well as a branch in Options::parse. cli_test.cpp counts the
// line feeds and checks the first and last lines.
constexpr std::string_view USAGE = R"(
Kestrune

Usage: kestrune [options]

  --p1 ID, --p2 ID        fighters (default: lucifer, reaper)
  --mode MODE             start with arcade, computer, survival, training or demo
  --arena ID              firmament, helheim, cathedral, throne, masquerade, aerie, ossuary
                          or ninth, for matches without menus
  --swap                  with --finisher: the winner stands on the right
  --size WxH              size of the window, for example 1920x1080
  --empty                 show the arena alone, for pictures of it
  --autoplay              the computer plays for player one
  --script STEPS          press menu buttons, for example "ok,down,ok,wait:2,shot:a.png"
  --mash SEED             both fighters press random buttons
  --record FILE           save the match as a replay
  --replay FILE           play a replay
  --judgment              start with the final judgment and perform player one's Damnation
  --show MOVE             player one performs a move once, for example morningstar
  --finisher ID           the same with a certain Damnation or the `stage` kill
  --gore full|reduced|off how Damnations end (default: full)
  --fps                   run as fast as possible and report the frame rate
  --mute                  no sound
  --boxes                 show hit boxes from the start
  --probe FILE            with --arena: save the surroundings for reflections, then quit
  --screenshot-at TICK    save a picture this many steps after the start, then quit
  --screenshot FILE       where to save it (default: screenshot.png)
  --version               show the version
  --help                  show this text)";

// The compiler joins the two literals, so KESTRUNE_VERSION has to be a string literal and not a
// number.
constexpr std::string_view VERSION_TEXT = "Kestrune " KESTRUNE_VERSION;

struct ModeWord {
  std::string_view word;
  std::uint8_t code;
};
// The codes are not positions in this table: "demo" is the fifth entry but has code 7. NO_MODE,
// 255, must stay unused here, since parse takes it to mean that no mode was given.
constexpr std::array<ModeWord, 5> MODES{
    {{"arcade", 0}, {"computer", 2}, {"survival", 3}, {"training", 4}, {"demo", 7}}};

// --arena is checked against this list alone, so an id has to stand here as well as in the arena
// table.
constexpr std::array<std::string_view, 8> ARENAS{"firmament",  "helheim", "cathedral", "throne",
                                                 "masquerade", "aerie",   "ossuary",   "ninth"};

struct GoreWord {
  std::string_view word;
  Gore gore;
};
// The words are matched exactly in lower case, unlike the capitalised names in the save file:
// `--gore Full` is refused.
constexpr std::array<GoreWord, 3> GORES{{{"full", Gore::Full}, {"reduced", Gore::Reduced}, {"off", Gore::Off}}};

// Splits at the first `x` and leaves the rest to number(). In "1920x1080x2" the height part is
// "1080x2", which fails there, and "800x" fails on its empty height. Zero passes, so "0x0" gives
// {0, 0}. The reason from number() is dropped, because the caller has one message for all bad
// sizes.
std::optional<std::array<std::uint32_t, 2>> size_of(std::string_view value) {
  auto x = value.find('x');
  if (x == std::string_view::npos) {
    return std::nullopt;
  }
  auto w = number(value.substr(0, x));
  auto h = number(value.substr(x + 1));
  if (!w || !h) {
    return std::nullopt;
  }
  return std::array<std::uint32_t, 2>{*w, *h};
}

}  // namespace

std::string_view usage() { return USAGE.substr(1); }  // the raw string starts with a line feed
std::string_view version_text() { return VERSION_TEXT; }

// Accepts decimal digits with at most one leading plus sign, up to 4294967295. Leading zeros are
// fine: "0007" is 7. The message quotes the value as it was given, sign included.
std::expected<std::uint32_t, std::string> number(std::string_view value) {
  auto bad = [&] { return std::unexpected(fmt::format("{} is not a valid number", value)); };
  std::string_view digits = value;
  // Just one sign is removed. "++1" leaves "+1", whose plus fails the digit check, and "+" leaves
  // nothing.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return bad();
  }
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return bad();
    }
    // Here n is at most 4294967295, so the result is at most 42949672959 and fits easily in 64
    // bits. For "4294967296" the last step takes 429496729 to 4294967296, one above the limit.
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFF'FFFFull) {  // stops before a long run of digits could wrap
      return bad();
    }
  }
  return static_cast<std::uint32_t>(n);
}

// When an option is repeated the later value wins, and an error returns at once without the
// options read so far.
std::expected<Options, std::string> Options::parse(std::span<const std::string> args) {
  Options o;
  bool sized = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves `i` on to the value, so it may be called once per option. `arg` still refers to the
    // option's name afterwards. The next argument is taken whatever it looks like: "--p1 --p2"
    // makes "--p2" the first fighter.
    auto value = [&]() -> std::expected<std::string, std::string> {
      if (i + 1 >= args.size()) {
        return std::unexpected(fmt::format("{} needs a value", arg));
      }
      return args[++i];
    };
    // `direct` can be switched on here but not off, so a flag such as --mute leaves it as an
    // earlier option set it.
    auto flag = [&](bool& field, bool direct) {
      field = true;
      o.direct = o.direct || direct;
    };

    // Takes effect when the loop reaches it: "--help --mode nonsense" shows the usage, while
    // "--mode nonsense --help" reports the mode.
    if (arg == "--help" || arg == "-h") {
      return std::unexpected(std::string(usage()));
    }
    if (arg == "--version" || arg == "-V") {
      return std::unexpected(std::string(version_text()));
    }
    if (arg == "--swap") {
      flag(o.swap, false);
    } else if (arg == "--empty") {
      flag(o.empty, true);
    } else if (arg == "--autoplay") {
      flag(o.autoplay, false);
    } else if (arg == "--judgment") {
      flag(o.judgment, true);
    } else if (arg == "--fps") {
      flag(o.fps, true);
    } else if (arg == "--mute") {
      flag(o.mute, false);
    } else if (arg == "--boxes") {
      flag(o.boxes, false);
    } else if (arg == "--p1" || arg == "--p2" || arg == "--mode" || arg == "--arena" || arg == "--size" ||
               arg == "--script" || arg == "--mash" || arg == "--record" || arg == "--replay" || arg == "--show" ||
               arg == "--finisher" || arg == "--gore" || arg == "--probe" || arg == "--screenshot-at" ||
               arg == "--screenshot") {
      // The list of names above and the chain below must agree. The last branch has no test of its
      // own and would take a listed option without a branch as --screenshot.
      auto v = value();
      if (!v) {
        return std::unexpected(v.error());
      }
      const std::string& text = *v;
      if (arg == "--p1") {
        o.p1 = text;
        o.direct = true;
      } else if (arg == "--p2") {
        o.p2 = text;
        o.direct = true;
      } else if (arg == "--mode") {
        auto it = std::ranges::find(MODES, std::string_view(text), &ModeWord::word);
        if (it == MODES.end()) {
          return std::unexpected(fmt::format("unknown mode {}", text));
        }
        o.mode = it->code;
      } else if (arg == "--arena") {
        if (std::ranges::find(ARENAS, std::string_view(text)) == ARENAS.end()) {
          return std::unexpected(fmt::format("unknown arena {}", text));
        }
        o.arena = text;
        o.direct = true;
      } else if (arg == "--size") {
        auto s = size_of(text);
        if (!s) {
          return std::unexpected(std::string("--size needs a size such as 1920x1080"));
        }
        o.size = *s;
        // Remembered apart from the value, because asking for 1600x900 would otherwise look like
        // no request at all.
        sized = true;
      } else if (arg == "--script") {
        o.script = text;
      } else if (arg == "--mash") {
        auto n = number(text);
        if (!n) {
          return std::unexpected(n.error());
        }
        o.mash = *n;
        o.direct = true;
      } else if (arg == "--record") {
        o.record = std::filesystem::path(text);
      } else if (arg == "--replay") {
        o.replay = std::filesystem::path(text);
        o.direct = true;
      } else if (arg == "--show") {
        o.show = text;
        o.direct = true;
      } else if (arg == "--finisher") {
        // Stored without a check of the id. It switches the judgment on by itself, so --judgment
        // need not be given too.
        o.finisher = text;
        o.judgment = true;
        o.direct = true;
      } else if (arg == "--gore") {
        auto it = std::ranges::find(GORES, std::string_view(text), &GoreWord::word);
        if (it == GORES.end()) {
          return std::unexpected(fmt::format("unknown gore setting {}", text));
        }
        o.gore = it->gore;
        // Tells an explicit "full" from the default, as `gore` is Full in both cases.
        o.gore_given = true;
      } else if (arg == "--probe") {
        o.probe = std::filesystem::path(text);
        o.empty = true;
        o.direct = true;
      } else if (arg == "--screenshot-at") {
        auto n = number(text);
        if (!n) {
          return std::unexpected(n.error());
        }
        o.screenshot_at = *n;
      } else {
        o.screenshot = std::filesystem::path(text);
      }
    } else {
      return std::unexpected(fmt::format("unknown option {}\n\n{}", arg, usage()));
    }
  }
  // A mode overrides every option that asked for a direct start. Done after the loop, so "--arena
  // ninth --mode arcade" and the reverse order both end with `direct` false.
  if (o.mode != NO_MODE) {
    o.direct = false;
  }
  // A capture draws its faces off-screen; a full-sized window would only make every frame
  // before it, the loading ones among them, cost more on a software renderer.
  if (o.probe && !sized) {
    o.size = PROBE_WINDOW;
  }
  return o;
}

int answer(std::string_view message, std::ostream& out, std::ostream& err) {
  // The comparison is with the whole text. The message for an unknown option merely ends with the
  // usage, so it goes to `err` with code 2.
  if (message == usage() || message == version_text()) {
    out << message << '\n';
    out.flush();
    return 0;
  }
  err << message << '\n';
  err.flush();
  return 2;
}

std::filesystem::path asset_root() {
  // The variable wins over both other places and is used as it stands, without a look at whether
  // the folder exists.
  if (const char* set = std::getenv("KESTRUNE_ASSETS")) {
    return std::filesystem::path(set);
  }
  // The error-code overloads do not throw for file-system errors, so where /proc is absent the
  // search simply goes on to the build-time folder.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    auto beside = exe.parent_path() / "assets";
    if (std::filesystem::is_directory(beside, ec)) {
      return beside;
    }
  }
  // KESTRUNE_GAME_DIR is fixed when the program is built. The `..` stays in the result, so compare
  // it after normalising.
  return std::filesystem::path(KESTRUNE_GAME_DIR) / "../assets";
}

// The first usable variable decides, and one that is set but empty counts as not set.
std::filesystem::path data_root() {
  if (const char* data = std::getenv("KESTRUNE_DATA"); data && *data) {
    return std::filesystem::path(data);
  }
  if (const char* roaming = std::getenv("APPDATA"); roaming && *roaming) {
    return std::filesystem::path(roaming) / "Kestrune";
  }
  // The counterpart of the roaming folder on Linux. A relative XDG_DATA_HOME is ignored, as
  // the base-directory convention asks; without a home the working folder stays the answer.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / "Kestrune";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share" / "Kestrune";
  }
  return {};
}

// With an empty data_root() this is plain "save.json", relative to the working folder.
std::filesystem::path save_path() { return data_root() / "save.json"; }

std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
  auto text = files::read_file(path);
  if (!text) {
    return std::unexpected(fmt::format("{}: {}", path.string(), text.error()));
  }
  return text;
}

// The two failures read differently: a file that cannot be read is named by its full path, and one
// that cannot be understood by "trials.ron" and the reader's message.
std::expected<sim::trials::TrialList, std::string> trial_list(const std::filesystem::path& assets) {
  auto text = read_text(assets / "trials.ron");
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  auto list = sim::trials::read_list(*text);
  if (!list) {
    return std::unexpected(fmt::format("trials.ron: {}", list.error()));
  }
  return std::move(*list);
}

}  // namespace kestrune::cli
