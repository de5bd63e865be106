// The scripted run of --script: menu steps fed to the players' menu input one at a time,
// waits, screenshots and the fight shortcuts, and the give-up rule of every automated run.

#include "kestrune_game/app/script.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "engine/app.hpp"
#include "engine/log.hpp"
#include "engine/render.hpp"
#include "engine/time.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/controls.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/school.hpp"
#include "kestrune_game/input/input.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/lifecycle/quit.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::game {

namespace {

// White space by the Unicode property: the ASCII blanks, NEL, no-break space and the
// spaces of the General Punctuation and CJK blocks.
std::size_t blank_at(std::string_view s, std::size_t i) {
  // Returns the byte length of the blank starting at i, or 0 when there is none. It reads s[i]
  // unchecked, so i must be below s.size().
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // substr cuts at the end of the text, so a sequence broken off there compares unequal instead of
  // reading past it.
  auto is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  if (is("\xC2\x85") || is("\xC2\xA0")) return 2;
  if (is("\xE1\x9A\x80") || is("\xE2\x80\xA8") || is("\xE2\x80\xA9") || is("\xE2\x80\xAF") || is("\xE2\x81\x9F") ||
      is("\xE3\x80\x80"))
    return 3;
  // U+2000 to U+200A differ only in their last byte, so a range test covers them. The size check
  // comes first because s[i + 1] and s[i + 2] are read directly.
  if (s.size() - i >= 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    const auto last = static_cast<unsigned char>(s[i + 2]);
    if (last >= 0x80 && last <= 0x8A) return 3;
  }
  return 0;
}

std::string trimmed(std::string_view s) {
  std::size_t from = 0;
  while (from < s.size()) {
    const std::size_t n = blank_at(s, from);
    if (n == 0) break;
    from += n;
  }
  std::size_t to = s.size();
  while (to > from) {
    // Step back over one UTF-8 character and test it.
    std::size_t start = to - 1;
    while (start > from && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // The blank must fill all the bytes stepped over: a trailing C2 A0 gives 2 == 2 and goes,
    // while a blank followed by stray continuation bytes stays.
    if (blank_at(s, start) != to - start) break;
    to = start;
  }
  return std::string(s.substr(from, to - from));
}

}  // namespace

// Splits at commas without checking the names; script() refuses an unknown step only on reaching
// it, after the earlier ones have run. A trailing comma counts: "ok," yields "ok" and an empty
// step.
Script Script::parse(const std::optional<std::string>& text) {
  Script script;
  if (text) {
    std::string_view rest = *text;
    while (true) {
      const auto comma = rest.find(',');
      script.steps.push_back(trimmed(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // False only when no text was given, since even an empty text yields one empty step.
  script.running = !script.steps.empty();
  return script;
}

// Turns the argument of a wait step into frames: "1.25" gives 60 + 25 * 60 / 100 = 75.
std::uint32_t wait_frames(std::string_view a) {
  constexpr std::uint32_t UNREAD = 60;
  std::size_t i = 0;
  bool negative = false;
  if (!a.empty() && (a[0] == '+' || a[0] == '-')) negative = a[i++] == '-';
  // Frames are counted exactly from the decimal digits: whole seconds × 60, plus the
  // fraction's share, cut.
  std::uint64_t whole = 0;
  bool digits = false;
  for (; i < a.size() && a[i] >= '0' && a[i] <= '9'; ++i) {
    digits = true;
    // Anything past the largest count is that count; the digits still have to be read.
    whole = std::min<std::uint64_t>(whole * 10 + static_cast<std::uint64_t>(a[i] - '0'), UINT32_MAX);
  }
  std::uint64_t numerator = 0;
  std::uint64_t denominator = 1;
  if (i < a.size() && a[i] == '.') {
    for (++i; i < a.size() && a[i] >= '0' && a[i] <= '9'; ++i) {
      digits = true;
      // Past 18 digits the fraction no longer changes a whole frame.
      if (denominator < 1'000'000'000'000'000'000ull) {
        numerator = numerator * 10 + static_cast<std::uint64_t>(a[i] - '0');
        denominator *= 10;
      }
    }
  }
  // Tested before the sign, so "-x" is unread and gives 60 while "-3" gives 0. An empty argument,
  // a lone "." and trailing characters are unread too.
  if (!digits || i != a.size()) return UNREAD;
  if (negative) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(whole * 60 + (numerator * 60) / denominator, UINT32_MAX));
}

namespace {

// The match is looked at only once loading is done and the page is InFight. Every phase but Intro
// counts, including a match already over.
bool running_fight(engine::World& w) {
  const auto* ready = w.try_res<loading::Ready>();
  const auto& flow = w.res<flow::Flow>();
  return ready && ready->value && flow.page == flow::View::InFight &&
         !w.res<bridge::Match>().world.phase.is<sim::world::Phase::Intro>();
}

// Ends an automated run that has waited too long for something that does not come.
bool give_up(engine::World& w, double& stalled, std::string_view missing) {
  // Without a RealTime resource nothing is added, so the limit is not reached. The caller owns the
  // total: it resets it on progress and must stop calling after true, or the error and exit would
  // be repeated.
  const auto* time = w.try_res<engine::RealTime>();
  stalled += time ? time->delta : 0.0;
  if (stalled <= GIVE_UP_SECONDS) return false;
  LOG_ERROR("game", "gave up after {:.0f} s waiting for {}", GIVE_UP_SECONDS, missing);
  w.write(engine::AppExit::error(1));
  return true;
}

constexpr std::array<std::string_view, 14> STEPS{"ok",  "back", "up",    "down", "left", "right", "start",
                                                 "key", "wait", "fight", "win",  "lose", "low",   "done"};

}  // namespace

void script(engine::World& w) {
  auto& s = w.res_mut<Script>();
  if (!s.running) return;
  const auto* ready = w.try_res<loading::Ready>();
  const bool loaded = ready && ready->value;
  if (s.shot) {
    for (const auto& done : w.reader<engine::ScreenshotDone>().read()) {
      if (done.path != *s.shot) continue;
      if (!done.saved) LOG_ERROR("game", "cannot save the screenshot {}: {}", done.path.string(), done.error);
      s.shot.reset();
      // Cuts short the long hold set by the shot step, so the script resumes a few frames later. A
      // failed save is logged and the run goes on as well.
      s.wait = std::min<std::uint32_t>(s.wait, 5);
      s.stalled = 0;
    }
    if (s.shot && give_up(w, s.stalled, fmt::format("the screenshot {}", s.shot->string()))) {
      s.running = false;
      return;
    }
  }
  // The Versus page is let through, so steps still run there during loading. On other pages the
  // wait count stands still until loading is done.
  if (!loaded && w.res<flow::Flow>().page != flow::View::Versus) {
    if (give_up(w, s.stalled, "the match to finish loading")) s.running = false;
    return;
  }
  if (s.wait > 0) {
    --s.wait;
    return;
  }
  // Reached only after the last step's wait has run out, so that step still gets its frames before
  // the run leaves.
  if (s.steps.empty()) {
    s.running = false;
    w.write(quit::Leave{});
    return;
  }
  const std::string step = s.steps.front();
  // The default gap: 14 calls count down and the next step runs on the 15th. The wait and shot
  // steps overwrite it below.
  s.wait = 14;
  const auto colon = step.find(':');
  std::string name = step.substr(0, colon);
  const std::string argument = colon == std::string::npos ? std::string() : step.substr(colon + 1);
  std::size_t player = 0;
  // The suffix is taken from the name, not the argument: "up2" becomes "up" for players[1], and an
  // unknown "zz2" is reported as "zz".
  if (name.ends_with('2')) {
    player = 1;
    name.pop_back();
  }
  const bool known =
      name.size() >= 2 && name.size() <= 5 && (std::ranges::find(STEPS, name) != STEPS.end() || name == "shot");
  if (!known) {
    LOG_ERROR("game", "unknown step {}", name);
    w.write(engine::AppExit::error(1));
    s.steps.pop_front();
    s.running = false;
    return;
  }
  // The fight step has no action further down; waiting here for a running fight is all it does.
  const bool needs_fight = name == "fight" || name == "win" || name == "lose" || name == "low" || name == "done";
  if (needs_fight && !running_fight(w)) {
    // The step stays at the front of the queue and is tried again on every third call.
    s.wait = 2;
    if (give_up(w, s.stalled, fmt::format("a running fight for the step {}", step))) s.running = false;
    return;
  }
  // Waiting for loading and then for a fight draws on one total, which starts afresh only when a
  // step really runs or a screenshot arrives.
  s.stalled = 0;
  auto& players = w.res_mut<input::Players>();
  auto& menu = players.players[player].menu;
  if (name == "ok") menu.confirm = true;
  if (name == "back") menu.back = true;
  if (name == "up") menu.up = true;
  if (name == "down") menu.down = true;
  if (name == "left") menu.left = true;
  if (name == "right") menu.right = true;
  if (name == "start") menu.start = true;
  // The key belongs to both players' shared input, so a "2" suffix changes nothing here.
  if (name == "key") players.key = controls::key(argument);
  if (name == "wait") s.wait = wait_frames(argument);
  // The outcome is written straight into the match, with 0 for win and 1 for lose, whatever the
  // suffix.
  if (name == "win" || name == "lose") {
    auto& world = w.res_mut<bridge::Match>().world;
    world.phase = sim::world::Phase::MatchOver{name == "win" ? 0u : 1u};
    world.phase_frame = 190;
  }
  if (name == "low") w.res_mut<bridge::Match>().world.fighters[1].health = 1;
  if (name == "done") {
    auto& school = w.res_mut<school::School>();
    school.done = 1;
    school.since = 0;
    school.chime = true;
  }
  if (name == "shot") {
    // Holds back the next step until the ScreenshotDone with the path kept in s.shot shortens the
    // wait.
    s.wait = 100000;
    s.shot = argument;
    engine::request_screenshot(w, argument);
  }
  s.steps.pop_front();
}

// Applies the give-up rule to runs that take a screenshot without a script. Scripted runs are left
// out because script() keeps its own count in the same stalled field.
void watch_automated(engine::World& w) {
  const auto& options = w.res<cli::Options>();
  if (!options.screenshot_at || options.script) return;
  const auto* ready = w.try_res<loading::Ready>();
  auto& s = w.res_mut<Script>();
  // Once given up, stays so, and the error and exit are written a single time.
  if (s.given_up) return;
  if (ready && ready->value) {
    s.stalled = 0;
    return;
  }
  s.given_up = give_up(w, s.stalled, "the match to finish loading");
}

}  // namespace kestrune::game
