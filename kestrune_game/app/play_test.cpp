// The program driven from outside: scripted menu runs, and a person's keyboard through the
// X server. Each run has a data folder of its own, so no real save is touched.

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/image.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace {

using kestrune::testing::read_file;
using kestrune::testing::Scratch;
using kestrune::testing::write_file;

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

struct Run {
  int code;
  std::string err;
};

Run run(const Scratch& folder, const std::string& args) {
  const std::string cmd = "cd '" + folder.path().string() + "' && KESTRUNE_DATA='" + folder.path().string() +
                          "' ALSOFT_DRIVERS=null timeout 900 " + KESTRUNE_PROGRAM + " " + args + " >" +
                          (folder / "err.txt").string() + " 2>&1";
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(folder / "err.txt").value_or("")};
}

engine::Image picture(const std::filesystem::path& path) {
  const auto text = read_file(path).value_or("");
  auto image = engine::decode_image(std::vector<std::uint8_t>(text.begin(), text.end()), path.string());
  EXPECT_TRUE(image) << path;
  return image ? *image : engine::Image{};
}

struct Box {
  std::uint32_t x0, y0, x1, y1;
};
// At 960x540: the second fighter's health bar, and the lower rows of the pause menu's panel.
constexpr Box BAR{540, 25, 868, 52};
constexpr Box PANEL{330, 205, 630, 300};
// The bars' red: above this in red, below this in green and blue (encoded values, as the
// bar's picture was painted).
constexpr int RED_ABOVE = 201, OTHERS_BELOW = 152;
// The pause panel's near-black, in encoded values.
constexpr int DARK_BELOW = 110;
// A landed punch: the bar shows this many red pixels fewer than at its fullest, yet more than
// half of them (a picture without the bar holds only a little of the arena's red in its box).
constexpr std::size_t DROP = 20;
// The script punches at most this many times, with a picture after each.
constexpr int PUNCHES = 60;
// The fight is shown once the bar's box holds this many pixels of its red, which the lava and
// fires of the pages before it, orange rather than red, do not reach.
constexpr int FIGHT_SHOWN = 300;
// Pictures taken of the pause page.
constexpr int STILLS = 30;
bool punched(std::size_t bar, std::size_t full) { return 2 * bar > full && bar + DROP < full; }

template <class Test>
std::size_t count(const engine::Image& image, Box box, Test test) {
  std::size_t n = 0;
  for (std::uint32_t y = box.y0; y < std::min(box.y1, image.height); ++y)
    for (std::uint32_t x = box.x0; x < std::min(box.x1, image.width); ++x)
      n += test(&image.rgba[(std::size_t{y} * image.width + x) * 4]);
  return n;
}

std::size_t bar_red(const engine::Image& image) {
  return count(image, BAR,
               [](const std::uint8_t* p) { return p[0] > RED_ABOVE && p[1] < OTHERS_BELOW && p[2] < OTHERS_BELOW; });
}

// The same count by ImageMagick, for the script that plays; its channels run from 0 to 1,
// so each limit sits halfway between two byte values.
std::string bar_red_command(const std::string& picture) {
  return fmt::format(
      "convert {} -crop {}x{}+{}+{} +repage -fx '(r>{:.4f}&&g<{:.4f}&&b<{:.4f})' "
      "-format '%[fx:round(mean*w*h)]' info:",
      picture, BAR.x1 - BAR.x0, BAR.y1 - BAR.y0, BAR.x0, BAR.y0, (RED_ABOVE + 0.5) / 255, (OTHERS_BELOW - 0.5) / 255,
      (OTHERS_BELOW - 0.5) / 255);
}

TEST(Scripted, FromTheTitleThroughAFightToTheResult) {
  if (!have_display()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  Scratch folder;
  const auto got = run(folder, "--size 640x360 --script 'ok,ok,ok,ok,fight,win,wait:1,shot:R.png'");
  EXPECT_EQ(got.code, 0) << got.err;
  const auto shot = picture(folder / "R.png");
  EXPECT_EQ(shot.width, 640u);
  std::filesystem::create_directories(std::filesystem::path(KESTRUNE_BUILD_DIR) / "screenshots");
  std::filesystem::copy_file(folder / "R.png", std::filesystem::path(KESTRUNE_BUILD_DIR) / "screenshots/result.png",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST(Scripted, RefusedStepsEndWithExitCodeOne) {
  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"zz", "unknown step zz"},
      {"ok,", "unknown step "},
      {"okay", "unknown step okay"},
  };
  // Refused before a fight is needed, but after the window opens.
  if (!have_display()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  for (const auto& c : cases) {
    Scratch folder;
    const auto got = run(folder, std::string("--size 320x180 --script '") + c.script + "'");
    EXPECT_EQ(got.code, 1) << c.script;
    EXPECT_NE(got.err.find(c.message), std::string::npos) << c.script << ": " << got.err;
  }
}

// A person at the keyboard, through the X server: from the title into an arcade fight,
// walk in and punch, pause, and switch to full screen, which the save file keeps.
// It has an X server of its own, so that no other test's window takes the keyboard's focus.
TEST(Played, TitleToAFightAHitAndAPause) {
  if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null") !=
      0)
    GTEST_SKIP() << "needs xvfb-run, xdotool and ImageMagick's import";
  Scratch folder;
  const auto shots = std::filesystem::path(KESTRUNE_BUILD_DIR) / "screenshots";
  std::filesystem::create_directories(shots);
  const auto script = folder / "play.sh";
  write_file(script, std::string(R"(set -u
cd ')") + folder.path().string() +
                         R"('
export KESTRUNE_DATA="$PWD" ALSOFT_DRIVERS=null
)" + KESTRUNE_PROGRAM + R"( --size 960x540 --boxes >out.txt 2>err.txt &
pid=$!
win=
for i in $(seq 1200); do win=$(xdotool search --pid $pid --name '^Kestrune$' 2>/dev/null | head -1); [ -n "$win" ] && break; sleep 0.1; done
[ -n "$win" ] || { echo "no window"; kill $pid; exit 3; }
xdotool windowfocus --sync "$win"
shot() { sleep 0.3; import -window "$win" "$1"; }
# A loaded machine draws a few frames a second: each wait is for something seen, up to a few
# minutes, and each key is held long enough for a frame to see it.
until_seen() {  # picture, then a check it must pass
  for i in $(seq 300); do sleep 0.5; import -window "$win" "$1" 2>/dev/null && "$2" "$1" && return 0; done
  echo "never seen: $2"; return 1
}
lit() { m=$(convert "$1" -format '%[fx:mean>0.04]' info:); [ "$m" = 1 ]; }
bar() { echo $()" + bar_red_command("$1") +
                         R"( 2>/dev/null || echo 0); }
fighting() { n=$(bar "$1"); [ "$n" -gt )" +
                         std::to_string(FIGHT_SHOWN) + R"( ]; }
tap() { xdotool keydown "$1"; sleep 0.4; xdotool keyup "$1"; sleep "${2:-1.5}"; }
# The menus stand in front of a backdrop fight that loads its fighters and arena first, behind
# a black curtain.
until_seen title.png lit || exit 4
tap Return    # title to the main menu
tap Return    # Arcade
tap w 0.5     # the gentlest opponent, one row up: it leaves openings, and does not end the match early
tap Return    # the difficulty
tap Return 0  # the fighter, then the versus intro and the fight's loading
until_seen fight.png fighting || exit 5
xdotool keydown d; sleep 2.5   # walk in until the fighters touch
# Keep pushing in and punching, a picture after each punch, until the second fighter's
# health bar has lost some of its red (a fight that runs on would end the match).
full=0
for i in $(seq )" + std::to_string(PUNCHES) +
                         R"(); do
  tap u 0.1; import -window "$win" hit$i.png
  n=$(bar hit$i.png)
  [ "$n" -gt "$full" ] && full=$n
  [ $((2 * n)) -gt "$full" ] && [ $((full - n)) -gt )" +
                         std::to_string(DROP) + R"( ] && break
done
xdotool keyup d
tap Escape 2
# The pause page may take a while to show: pictures until the test finds two in a row that
# agree.
for i in $(seq )" + std::to_string(STILLS) +
                         R"(); do sleep 1; import -window "$win" still$i.png; done
tap F11 0
# Full screen once the window covers the whole screen.
for i in $(seq 600); do xdotool getwindowgeometry "$win" | grep -q 'Geometry: 1280x720' && break; sleep 0.2; done
kill -TERM $pid; wait $pid; echo "exit: $?"
)");
  const int status = std::system(("xvfb-run -a -s '-screen 0 1280x720x24' sh '" + script.string() + "' >" +
                                  (folder / "play.txt").string() + " 2>&1")
                                     .c_str());
  const auto said = read_file(folder / "play.txt").value_or("");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_NE(said.find("exit: 0"), std::string::npos) << said << read_file(folder / "err.txt").value_or("");
  for (const char* name : {"title.png", "fight.png"})
    std::filesystem::copy_file(folder / name, shots / (std::string("play-") + name),
                               std::filesystem::copy_options::overwrite_existing);
  // A punch came out and landed: the second fighter's health bar, once seen whole, later
  // shows less of its red.
  std::size_t full = 0;
  std::string hit, seen_bars;
  for (int i = 0; i <= PUNCHES && hit.empty(); ++i) {
    const auto name = i == 0 ? std::string("fight.png") : "hit" + std::to_string(i) + ".png";
    if (!std::filesystem::exists(folder / name)) break;
    const auto bar = bar_red(picture(folder / name));
    seen_bars += fmt::format(" {}:{}", i, bar);
    if (punched(bar, full)) hit = name;
    full = std::max(full, bar);
  }
  EXPECT_FALSE(hit.empty()) << "the second fighter's bar, picture by picture:" << seen_bars;
  if (!hit.empty())
    std::filesystem::copy_file(folder / hit, shots / "play-hit.png", std::filesystem::copy_options::overwrite_existing);
  // Paused: the fight stands still. The menu's chosen row pulses on the real clock, so only
  // the fighters' legs and the floor below the menu are compared; the arena's flames may
  // still change a few pixels there, a little.
  auto moved = [](const engine::Image& a, const engine::Image& b) {
    if (a.rgba.size() != b.rgba.size() || a.width == 0) return 1.0;
    const std::size_t from = std::size_t{a.width} * 4 * (a.height * 2 / 3);
    std::size_t n = 0;
    for (std::size_t i = from; i < a.rgba.size(); ++i)
      if (std::abs(int(a.rgba[i]) - int(b.rgba[i])) > 24) ++n;
    return double(n) / double(a.rgba.size() - from);
  };
  // The pause menu's panel: its lower rows are nearly black wherever the fight is.
  auto menu_shown = [](const engine::Image& a) {
    if (a.width != 960 || a.height != 540) return 0.0;
    const auto dark = count(a, PANEL, [](const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}) < DARK_BELOW; });
    return double(dark) / double((PANEL.x1 - PANEL.x0) * (PANEL.y1 - PANEL.y0));
  };
  std::string seen;
  int still = 0;
  auto earlier = picture(folder / "still1.png");
  double shown_before = menu_shown(earlier);
  for (int i = 2; i <= STILLS && !still; ++i) {
    auto now = picture(folder / ("still" + std::to_string(i) + ".png"));
    const double m = moved(earlier, now), shown = menu_shown(now);
    seen += fmt::format(" {}:{:.4f}/{:.2f}", i, m, shown);
    if (m < 0.01 && shown > 0.8 && shown_before > 0.8) still = i;
    earlier = std::move(now);
    shown_before = shown;
  }
  EXPECT_NE(still, 0) << "picture: changed share since the last one / the menu panel's dark share:" << seen;
  if (still) {
    std::filesystem::copy_file(folder / ("still" + std::to_string(still - 1) + ".png"), shots / "play-pause.png",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(folder / ("still" + std::to_string(still) + ".png"), shots / "play-paused_later.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  const auto saved = read_file(folder / "save.json").value_or("");
  EXPECT_NE(saved.find("\"fullscreen\": true"), std::string::npos) << saved;
}

}  // namespace
