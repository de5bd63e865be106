/*
 * Fixes the generator's output for known seeds, since replays depend on the same stream.
 */
#include "kestrune_sim/rng.hpp"

#include <gtest/gtest.h>

namespace {

using sim::rng::Rng;

TEST(Rng, XorshiftStarStreamIsFixed) {
  Rng r = Rng::seeded(42);
  EXPECT_EQ(r.state, 42ULL ^ 0x9E3779B97F4A7C15ULL);
  EXPECT_EQ(r.next(), 0x08328d7f03bcec1aULL);
  EXPECT_EQ(r.next(), 0x077e7279e17ab6cdULL);
  EXPECT_EQ(r.next(), 0x0c4e098f541bb09eULL);
  Rng roll = Rng::seeded(43);  // bit 0 of the seed is dropped
  // Uses the high half of the first output: 137530751 % 100 is 51.
  EXPECT_EQ(roll.below(100), 0x08328d7fU % 100);
}

TEST(Rng, BelowZeroDrawsAndGivesZero) {
  Rng a = Rng::seeded(5);
  Rng b = Rng::seeded(5);
  EXPECT_EQ(a.below(0), 0u);
  b.next();
  EXPECT_EQ(a, b);
}

}  // namespace
