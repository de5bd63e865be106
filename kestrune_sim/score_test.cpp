/*
 * Checks the scaled total against a table of hand-computed cases, including truncation and 32-bit
 * wraparound.
 */
#include "kestrune_sim/score.hpp"

#include <gtest/gtest.h>

namespace {

using sim::score::Tally;

TEST(Tally, TotalAtAPercentage) {
  struct Case {
    Tally tally;
    std::uint32_t percent;
    std::uint32_t points;
  };
  // Half of 199 is expected as 99 because the division truncates, and setting blooded adds no
  // points.
  const Case cases[] = {
      {{}, 300, 0},
      {{1000, 0, 500, 0, 0, 0, 2000, false}, 100, 3500},
      {{1000, 0, 500, 0, 0, 0, 2000, true}, 300, 10500},
      {{199, 0, 0, 0, 0, 0, 0, false}, 50, 99},
      {{1, 2, 3, 4, 5, 6, 7, false}, 150, 42},
      // The sum and the product wrap in 32 bits.
      {{0xFFFFFFFFu, 1, 0, 0, 0, 0, 0, false}, 100, 0},
      {{0x80000000u, 0, 0, 0, 0, 0, 0, false}, 200, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tally.total(c.percent), c.points);
}

}  // namespace
