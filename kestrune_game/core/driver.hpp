#pragma once
// Who plays one side of a match. The menus ask for a fight with two of these and the match
// driver builds that fight's input sources from them, so the record stays free of the engine.

#include <cstdint>

#include "kestrune_sim/tagged.hpp"

namespace kestrune::bridge {

namespace driver {
// clang-format off
struct Player { friend bool operator==(const Player&, const Player&) = default; };
struct Cpu { std::uint32_t skill = 0; friend bool operator==(const Cpu&, const Cpu&) = default; };  // 0 to 100
// Side 1 only: the training dummy.
struct Dummy { friend bool operator==(const Dummy&, const Dummy&) = default; };
// clang-format on
}  // namespace driver

struct Driver : sim::Tagged<driver::Player, driver::Cpu, driver::Dummy> {
  using Player = driver::Player;
  using Cpu = driver::Cpu;
  using Dummy = driver::Dummy;

  using Tagged::Tagged;
  Driver() : Tagged(Player{}) {}

  friend bool operator==(const Driver&, const Driver&) = default;
};

}  // namespace kestrune::bridge
