#pragma once

#include <cstdint>

namespace sim::score {

// Side 0's score of one match, component by component as the result page lists them.
struct Tally {
  std::uint32_t damage = 0;
  std::uint32_t combos = 0;
  std::uint32_t first_blood = 0;
  std::uint32_t untouched = 0;
  std::uint32_t time = 0;
  std::uint32_t damnation = 0;
  std::uint32_t victory = 0;
  bool blooded = false;  // a hit has landed in the current round; gates first_blood

  // The components' sum at a percentage. Wraps modulo 2^32 like the points it feeds.
  std::uint32_t total(std::uint32_t percent) const;

  friend bool operator==(const Tally&, const Tally&) = default;
};

}  // namespace sim::score
