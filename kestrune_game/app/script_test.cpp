/*
 * Runs tables of inputs through Script::parse and wait_frames and compares the steps, the running
 * flag and the frame counts that come back, with no world or app needed.
 */
#include "kestrune_game/app/script.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace game = kestrune::game;

TEST(Script, StepsAreSplitAndTrimmed) {
  struct Case {
    std::optional<std::string> text;
    std::vector<std::string> steps;
  };
  // An absent text gives no steps and no run, but an empty one gives a single empty step and does
  // run.
  const Case cases[] = {
      {std::nullopt, {}},
      {"ok,down,ok,wait:2,shot:a.png", {"ok", "down", "ok", "wait:2", "shot:a.png"}},
      {"  ok ,\tback\xC2\xA0", {"ok", "back"}},
      {"ok,,back", {"ok", "", "back"}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    const auto s = game::Script::parse(c.text);
    EXPECT_EQ(std::vector<std::string>(s.steps.begin(), s.steps.end()), c.steps) << c.text.value_or("(none)");
    EXPECT_EQ(s.running, !c.steps.empty());
    EXPECT_EQ(s.wait, 60u);
  }
}

TEST(Script, WaitsAreDecimalSecondsAndASecondWhenUnread) {
  struct Case {
    std::string_view arg;
    std::uint32_t frames;
  };
  // 0.0166 * 60 is 0.996 and is cut to 0. 71582788 * 60 = 4294967280 still fits 32 bits; one
  // second more would not and is held at the counter's maximum.
  const Case cases[] = {
      {"", 60},
      {"0.5", 30},
      {"2", 120},
      {"1.", 60},
      {".25", 15},
      {"-3", 0},
      {"+1", 60},
      {"0.0166", 0},
      {"inf", 60},
      {"nan", 60},
      {"0x1p4", 60},
      {"1e3", 60},
      {"1 ", 60},
      {"abc", 60},
      {"-", 60},
      {".", 60},
      {"71582788", 4294967280u},
      {"71582789", 4294967295u},
      {"99999999999999999999999", 4294967295u},
      {"99999999999999999999999.5", 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(game::wait_frames(c.arg), c.frames) << c.arg;
}

}  // namespace
