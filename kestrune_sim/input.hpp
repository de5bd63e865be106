#pragma once

#include <cstddef>
#include <cstdint>

namespace sim::input {

// The six fight buttons; the value is the index used by the data files and hashes.
enum class Button : std::uint8_t { LP, HP, LK, HK, Block, Throw };

// One side's controls for one step, one bit per control.
using InputFrame = std::uint16_t;

inline constexpr InputFrame UP = 1u << 0;
inline constexpr InputFrame DOWN = 1u << 1;
inline constexpr InputFrame LEFT = 1u << 2;
inline constexpr InputFrame RIGHT = 1u << 3;
inline constexpr InputFrame LP = 1u << 4;
inline constexpr InputFrame HP = 1u << 5;
inline constexpr InputFrame LK = 1u << 6;
inline constexpr InputFrame HK = 1u << 7;
inline constexpr InputFrame BLOCK = 1u << 8;
inline constexpr InputFrame THROW = 1u << 9;
// Bits 10-15 carry nothing inside the simulation.
inline constexpr InputFrame MEANINGFUL = 0x03FF;

constexpr InputFrame bit(Button button) { return static_cast<InputFrame>(1u << (4u + static_cast<unsigned>(button))); }

// The word as the buffer records it: only the ten control bits, and opposite
// directions held together cancel out.
constexpr InputFrame clean(InputFrame frame) {
  InputFrame f = frame & MEANINGFUL;
  if ((f & (LEFT | RIGHT)) == (LEFT | RIGHT)) {
    f &= static_cast<InputFrame>(~(LEFT | RIGHT));
  }
  if ((f & (UP | DOWN)) == (UP | DOWN)) {
    f &= static_cast<InputFrame>(~(UP | DOWN));
  }
  return f;
}

// Swaps Left and Right: frames kept for a fighter facing right become the frames
// of one facing left, and back.
constexpr InputFrame mirror(InputFrame frame) {
  const InputFrame rest = frame & static_cast<InputFrame>(~(LEFT | RIGHT));
  const InputFrame left = (frame & LEFT) != 0 ? RIGHT : 0;
  const InputFrame right = (frame & RIGHT) != 0 ? LEFT : 0;
  return static_cast<InputFrame>(rest | left | right);
}

// A frame kept in the facing-right convention, turned for a fighter's facing.
constexpr InputFrame facing_frame(InputFrame frame, std::int32_t facing) { return facing > 0 ? frame : mirror(frame); }

// The 32-bit step input carries side 0 in its low half and side 1 in its high half.
constexpr std::uint32_t step_input(InputFrame side0, InputFrame side1) {
  return static_cast<std::uint32_t>(side0) | (static_cast<std::uint32_t>(side1) << 16);
}

constexpr InputFrame side_frame(std::uint32_t step, std::size_t side) {
  return static_cast<InputFrame>(side == 0 ? step & 0xFFFFu : step >> 16);
}

}  // namespace sim::input
