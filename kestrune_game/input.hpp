#pragma once
// Both players' buttons as the fight reads them. Reading the keyboard and the pads into
// them comes with the controls; until then nothing is pressed.

#include <array>
#include <cstdint>

#include "engine/app.hpp"

namespace kestrune::input {

// The Special button beside the ten buttons of a fight frame.
inline constexpr std::uint16_t SPECIAL = 0x400;

struct Players {
  // Per player the action bits held now: the ten frame bits and Special.
  std::array<std::uint16_t, 2> held{};
  // Bits pressed since the fixed step last took them: player one low, player two high.
  // Only the fixed step clears it, so a press shorter than a step still counts once.
  std::uint32_t pressed = 0;
};

void plugin(engine::App& app);

}  // namespace kestrune::input
