/*
 * Checks the conversion from simulation lengths to metres, both for a single length and for a
 * blend between two steps, including negative and very large values.
 */
#include "kestrune_game/core/units.hpp"

#include <gtest/gtest.h>

namespace kestrune::units {
namespace {

TEST(Units, BlendRunsFromThePreviousStepToThisOne) {
  struct Case {
    const char* what;
    std::int64_t before, now;
    float fraction, metres;
  };
  // A quarter of the way from 1000 to 2000 is 750 + 500 = 1250 units, hence 1.25 metres.
  const Case cases[] = {
      {"at the previous step", 1000, 1100, 0.0f, 1.0f},
      {"at this step", 1000, 1100, 1.0f, 1.1f},
      {"a quarter of the way", 1000, 2000, 0.25f, 1.25f},
      {"left of the centre", -2000, -1000, 0.5f, -1.5f},
      {"standing still", 1100, 1100, 0.7f, 1.1f},
      // The widest debug box edges are summed in 64 bits before they are converted.
      {"beyond 32 bits", 5'000'000'000, 5'000'000'000, 0.5f, 5'000'000.0f},
  };
  // Compared with a tolerance, as 1.1 has no exact float.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(metres(c.before, c.now, c.fraction), c.metres);
  }
  EXPECT_FLOAT_EQ(metres(-1500), -1.5f);
}

}  // namespace
}  // namespace kestrune::units
