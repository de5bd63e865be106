#include "kestrune_sim/command.hpp"

#include <bit>

namespace sim::command {

namespace {

// Presses need the frame one older, so age 46 is the oldest one that can be tested.
constexpr std::size_t LAST_PRESS_AGE = BUFFER_FRAMES - 2;
// How far back (in steps) a motion step may lie before the next one.
constexpr std::size_t MOTION_SPAN = 14;
// A fresh press lies within this many newer unfrozen frames.
constexpr std::size_t FRESH_FRAMES = 5;
constexpr std::size_t TAP_OLDEST = 12;

}  // namespace

input::InputFrame dir_bit(data::Dir dir, std::int32_t facing) {
  switch (dir) {
    case data::Dir::Up: return input::UP;
    case data::Dir::Down: return input::DOWN;
    case data::Dir::Forward: return facing > 0 ? input::RIGHT : input::LEFT;
    case data::Dir::Back: return facing > 0 ? input::LEFT : input::RIGHT;
  }
  return 0;
}

void InputBuffer::push(input::InputFrame frame, bool frozen_now) {
  frozen = (frozen << 1) | (frozen_now ? 1u : 0u);
  head = (head + 1) % BUFFER_FRAMES;
  frames[head] = frame;
  if (len < BUFFER_FRAMES) {
    ++len;
  }
}

bool InputBuffer::pressed_at(input::InputFrame bit, std::size_t age) const {
  return age <= LAST_PRESS_AGE && (at(age) & bit) != 0 && (at(age + 1) & bit) == 0;
}

std::optional<std::size_t> InputBuffer::fresh_press(input::InputFrame bit) const {
  for (std::size_t k = 0; k < len; ++k) {
    // Frames newer than age k that were recorded outside hit stop.
    const std::uint64_t newer_mask = k == 0 ? 0 : (k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1);
    const std::size_t unfrozen = k - static_cast<std::size_t>(std::popcount(frozen & newer_mask));
    if (unfrozen > FRESH_FRAMES) {
      return std::nullopt;
    }
    if (pressed_at(bit, k)) {
      return k;
    }
  }
  return std::nullopt;
}

bool InputBuffer::matches(const data::Trigger& trigger, std::int32_t facing) const {
  if (len == 0) {
    return false;
  }
  const auto press = fresh_press(input::bit(trigger.button));
  if (!press) {
    return false;
  }
  if (trigger.hold && (at(*press) & dir_bit(*trigger.hold, facing)) == 0) {
    return false;
  }
  std::size_t pos = *press;
  for (std::size_t step = trigger.motion.size(); step-- > 0;) {
    const input::InputFrame bit = dir_bit(trigger.motion[step], facing);
    bool found = false;
    for (std::size_t j = pos; j <= pos + MOTION_SPAN && j <= LAST_PRESS_AGE; ++j) {
      if (pressed_at(bit, j)) {
        pos = j;
        found = true;
        break;
      }
    }
    if (found) {
      continue;
    }
    // A crouch held since before the buffer began has no press of Down, yet still
    // opens a motion that starts with Down once the fighter has let go of it.
    if (step == 0 && trigger.motion[0] == data::Dir::Down && (newest() & input::DOWN) == 0 && pos <= LAST_PRESS_AGE) {
      for (std::size_t j = pos + 1; j <= pos + MOTION_SPAN && j < BUFFER_FRAMES; ++j) {
        if ((at(j) & input::DOWN) != 0) {
          return true;
        }
      }
    }
    return false;
  }
  return true;
}

bool InputBuffer::double_tap(data::Dir dir, std::int32_t facing) const {
  const input::InputFrame bit = dir_bit(dir, facing);
  if ((at(0) & bit) == 0 || (at(1) & bit) != 0) {
    return false;
  }
  for (std::size_t k = 2; k <= TAP_OLDEST; ++k) {
    if (pressed_at(bit, k) && len >= k + 1) {
      return true;
    }
  }
  return false;
}

}  // namespace sim::command
