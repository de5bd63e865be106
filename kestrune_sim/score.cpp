/*
 * Sums a match's point components and scales them by a percentage, dropping fractions.
 */
#include "kestrune_sim/score.hpp"

namespace sim::score {

std::uint32_t Tally::total(std::uint32_t percent) const {
  std::uint32_t sum = damage + combos + first_blood + untouched + time + damnation + victory;
  return sum * percent / 100u;
}

}  // namespace sim::score
