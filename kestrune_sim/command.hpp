#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kestrune_sim/data.hpp"
#include "kestrune_sim/input.hpp"

namespace sim::command {

inline constexpr std::size_t BUFFER_FRAMES = 48;

// The bit a direction stands for when the fighter faces `facing` (0 or below faces left).
input::InputFrame dir_bit(data::Dir dir, std::int32_t facing);

// A fighter's last 48 input frames. Frames recorded during hit stop are marked so
// that the freshness window of a button stretches over the freeze.
struct InputBuffer {
  std::array<input::InputFrame, BUFFER_FRAMES> frames{};
  std::size_t head = 0;
  std::size_t len = BUFFER_FRAMES;
  std::uint64_t frozen = 0;

  void push(input::InputFrame frame, bool frozen_now);

  // Forgets what was recorded for button presses; the frames stay for motions.
  void empty() { len = 0; }

  // The frame of age k (0 = newest); every age 0..47 names a stored frame.
  input::InputFrame at(std::size_t age) const { return frames[(head + BUFFER_FRAMES - age) % BUFFER_FRAMES]; }
  input::InputFrame newest() const { return frames[head]; }
  bool held(input::InputFrame bit) const { return (newest() & bit) != 0; }

  // A press at age k: the bit is in the frame of age k and not in the one before it.
  bool pressed_at(input::InputFrame bit, std::size_t age) const;

  // The age of the newest press of the bit within the last six unfrozen frames.
  std::optional<std::size_t> fresh_press(input::InputFrame bit) const;

  bool matches(const data::Trigger& trigger, std::int32_t facing) const;

  bool double_tap(data::Dir dir, std::int32_t facing) const;

  friend bool operator==(const InputBuffer&, const InputBuffer&) = default;
};

}  // namespace sim::command
