/*
 * Exercises the input words and the ring buffer that recognises commands in them. Most buffer
 * tests describe a history as runs of equal frames joined with +, oldest first, and recorded
 * pushes that history into a new buffer. The last run is therefore the newest, and the age of a
 * press is the number of frames written after it. Tables of cases then compare fresh_press,
 * matches and double_tap with the expected answer.
 */
#include "kestrune_sim/command.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace {

using sim::command::InputBuffer;
using sim::data::Dir;
using sim::data::Trigger;
using sim::input::Button;
using sim::input::InputFrame;
namespace in = sim::input;

// Pushes frames oldest first; `frozen` marks the ones recorded during hit stop.
InputBuffer recorded(const std::vector<InputFrame>& frames, const std::vector<bool>& frozen = {}) {
  // A new buffer already counts 48 zero frames, so a press in the very first pushed frame still
  // has an older frame without the bit and is seen as a press.
  InputBuffer b;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The frozen list may be shorter than the frames; those past its end count as unfrozen.
    b.push(frames[i], i < frozen.size() && frozen[i]);
  }
  return b;
}

// `n` copies of a frame.
std::vector<InputFrame> times(std::size_t n, InputFrame f) { return std::vector<InputFrame>(n, f); }

// Takes the left side by value and appends to it, so a chain of runs grows from left to right in
// time order.
std::vector<InputFrame> operator+(std::vector<InputFrame> a, const std::vector<InputFrame>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(InputFrame, CleaningKeepsTenBitsAndCancelsOppositeDirections) {
  struct Case {
    InputFrame raw;
    InputFrame clean;
  };
  // Opposite directions cancel as a pair while the rest of the frame stays, and 0xFC00 covers just
  // the six bits above the ten that are kept.
  const Case cases[] = {
      {in::LEFT | in::RIGHT | in::LP, in::LP},
      {in::UP | in::DOWN | in::RIGHT, in::RIGHT},
      {in::UP | in::DOWN | in::LEFT | in::RIGHT, 0},
      {0xFC00 | in::THROW, in::THROW},
      {in::DOWN | in::RIGHT | in::HK, in::DOWN | in::RIGHT | in::HK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in::clean(c.raw), c.clean) << c.raw;
  }
}

TEST(InputFrame, ButtonsMirrorAndStepWords) {
  EXPECT_EQ(in::bit(Button::LP), 1 << 4);
  EXPECT_EQ(in::bit(Button::Throw), 1 << 9);
  EXPECT_EQ(in::mirror(in::LEFT | in::HP), in::RIGHT | in::HP);
  EXPECT_EQ(in::mirror(in::LEFT | in::RIGHT), in::LEFT | in::RIGHT);
  // A facing of 0 counts as left, so RIGHT turns into LEFT here.
  EXPECT_EQ(in::facing_frame(in::RIGHT, 0), in::LEFT);
  EXPECT_EQ(in::facing_frame(in::RIGHT, 1), in::RIGHT);
  const std::uint32_t word = in::step_input(in::LP, in::THROW);
  EXPECT_EQ(in::side_frame(word, 0), in::LP);
  EXPECT_EQ(in::side_frame(word, 1), in::THROW);
}

TEST(InputBuffer, PushKeepsTheRingAndTheFrozenMask) {
  InputBuffer b;
  EXPECT_EQ(b.len, 48u);
  b.empty();
  EXPECT_EQ(b.len, 0u);
  // Fifty pushes overrun the 48 slots by two: head ends at 2, and the oldest frame left is 50 - 47
  // = 3. Even frames are frozen, so the low mask bits for frames 50, 49, 48 and 47 read 1, 0, 1, 0
  // from the lowest up.
  for (std::size_t i = 1; i <= 50; ++i) {
    b.push(static_cast<InputFrame>(i), i % 2 == 0);
  }
  EXPECT_EQ(b.len, 48u);
  EXPECT_EQ(b.head, 50u % 48u);
  EXPECT_EQ(b.at(0), 50);
  EXPECT_EQ(b.at(47), 3);
  EXPECT_EQ(b.frozen & 0xF, 0b0101u);
}

TEST(InputBuffer, FreshPressWindowStretchesOverHitStop) {
  struct Case {
    const char* name;
    InputBuffer buffer;
    std::optional<std::size_t> age;
  };
  // At most five unfrozen frames may be newer than the press. In the third case eight are newer,
  // but the three right after the press are frozen, which leaves 8 - 3 = 5. A button held
  // throughout has no frame without the bit before it, so it gives no press.
  const Case cases[] = {
      {"pressed 5 steps ago", recorded(times(10, 0) + times(1, in::LP) + times(5, 0)), 5},
      {"pressed 6 steps ago", recorded(times(10, 0) + times(1, in::LP) + times(6, 0)), std::nullopt},
      {"8 ago, 3 newer frozen",
       recorded(times(10, 0) + times(1, in::LP) + times(8, 0),
                {false, false, false, false, false, false, false, false, false, false, false, true, true, true}),
       8},
      {"held for ever", recorded(times(48, in::LP)), std::nullopt},
      {"newest of two presses", recorded(times(3, in::LP) + times(2, 0) + times(1, in::LP)), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.buffer.fresh_press(in::LP), c.age) << c.name;
  }
}

TEST(InputBuffer, EmptyForgetsPressesButNotMotions) {
  // Down and Forward before emptying, the button after: the motion still counts.
  InputBuffer b = recorded(times(5, 0) + times(1, in::LP) + times(1, 0) + times(2, in::DOWN) +
                           times(2, in::DOWN | in::RIGHT) + times(1, in::RIGHT));
  // This sets only len to 0. The presses loop in fresh_press is bounded by len, while the motion
  // search reads the stored frames whatever len says.
  b.empty();
  const Trigger qcf{{Dir::Down, Dir::Forward}, std::nullopt, Button::LP};
  const Trigger jab{{}, std::nullopt, Button::LP};
  EXPECT_FALSE(b.matches(jab, 1));
  b.push(in::RIGHT, false);
  b.push(in::LP, false);
  // Two pushes make len 2, enough to find the button at age 0; the motion then finds Forward at
  // age 4 and Down at age 6, both from before the emptying.
  EXPECT_TRUE(b.matches(jab, 1));
  EXPECT_TRUE(b.matches(qcf, 1));
}

TEST(InputBuffer, CommandMatching) {
  const Trigger qcf{{Dir::Down, Dir::Forward}, std::nullopt, Button::HP};
  const Trigger held_back{{}, Dir::Back, Button::HK};
  struct Case {
    const char* name;
    Trigger trigger;
    std::int32_t facing;
    std::vector<InputFrame> frames;
    bool matches;
  };
  // The steps are searched backwards from the button, each at most 14 frames older than the one
  // after it. In the first case Forward lies at age 3 and Down at age 13, a gap of 10. A search
  // begins at the age just found, which is why one diagonal can serve two steps. The long crouch
  // has no press of Down left in the buffer and counts only because the newest frame no longer
  // holds Down.
  const Case cases[] = {
      {"down 10 before forward, forward 3 before button", qcf, 1,
       times(10, 0) + times(1, in::DOWN) + times(9, 0) + times(1, in::RIGHT) + times(2, 0) + times(1, in::HP), true},
      {"forward 15 before the button", qcf, 1,
       times(10, 0) + times(1, in::DOWN) + times(1, 0) + times(1, in::RIGHT) + times(14, 0) + times(1, in::HP), false},
      {"forward is left when facing left", qcf, -1,
       times(10, 0) + times(1, in::DOWN) + times(1, in::DOWN | in::LEFT) + times(1, in::HP), true},
      {"wrong way round for the facing", qcf, -1,
       times(10, 0) + times(1, in::DOWN) + times(1, in::DOWN | in::RIGHT) + times(1, in::HP), false},
      {"one diagonal serves both steps", qcf, 1, times(10, 0) + times(1, in::DOWN | in::RIGHT) + times(1, in::HP),
       true},
      {"crouch held from before, released", qcf, 1,
       times(48, in::DOWN) + times(1, in::DOWN | in::RIGHT) + times(1, in::RIGHT) + times(1, in::HP), true},
      {"crouch still held with the button", qcf, 1,
       times(48, in::DOWN) + times(1, in::DOWN | in::RIGHT) + times(1, in::DOWN | in::HP), false},
      {"held direction in the press frame", held_back, 1, times(5, 0) + times(1, in::LEFT | in::HK), true},
      {"held direction released at the press", held_back, 1, times(5, in::LEFT) + times(1, in::HK), false},
      {"held direction swaps with facing", held_back, -1, times(5, 0) + times(1, in::LEFT | in::HK), false},
      {"button held for many steps", held_back, 1, times(30, in::LEFT | in::HK), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recorded(c.frames).matches(c.trigger, c.facing), c.matches) << c.name;
  }
}

TEST(InputBuffer, DoubleTap) {
  struct Case {
    const char* name;
    std::vector<InputFrame> frames;
    bool tap;
  };
  // The newest frame must be a new press, and the older tap must lie 2 to 12 frames back; a
  // direction still held from the frame before is refused.
  const Case cases[] = {
      {"now and 12 ago", times(5, 0) + times(1, in::RIGHT) + times(11, 0) + times(1, in::RIGHT), true},
      {"now and 13 ago", times(5, 0) + times(1, in::RIGHT) + times(12, 0) + times(1, in::RIGHT), false},
      {"held into a second step", times(5, 0) + times(1, in::RIGHT) + times(3, 0) + times(2, in::RIGHT), false},
      {"quick tap two steps apart", times(1, in::RIGHT) + times(1, 0) + times(1, in::RIGHT), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recorded(c.frames).double_tap(Dir::Forward, 1), c.tap) << c.name;
  }
  // The older tap must lie within what was recorded since the buffer was emptied.
  InputBuffer b = recorded(times(5, 0) + times(1, in::RIGHT) + times(3, 0));
  b.empty();
  b.push(0, false);
  b.push(in::RIGHT, false);
  // The older tap is at age 5, inside the window, but would need len to be at least 6 and only two
  // frames were pushed since.
  EXPECT_FALSE(b.double_tap(Dir::Forward, 1));
  // Facing left, Back is the right of the screen.
  EXPECT_TRUE(recorded(times(1, in::RIGHT) + times(1, 0) + times(1, in::RIGHT)).double_tap(Dir::Back, -1));
}

}  // namespace
