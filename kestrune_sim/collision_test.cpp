/*
 * Checks how a fighter's local box is placed in the world and how the shared area of two placed
 * boxes is found.
 */
#include "kestrune_sim/collision.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace {

using sim::collision::LocalBox;
using sim::collision::overlap_centre;
using sim::collision::overlaps;
using sim::collision::place;
using sim::collision::Point;
using sim::collision::WorldBox;

TEST(Collision, PlacingMirrorsByFacingAndTruncatesHalfWidth) {
  const LocalBox box{100, 50, 301, 200};
  // Half of 301 truncates to 150, so the centre 1000 + 100 gives 950 to 1250, a width of 300.
  EXPECT_EQ(place(box, 1000, 10, 1), (WorldBox{950, 1250, 60, 260}));
  EXPECT_EQ(place(box, 1000, 10, -1), (WorldBox{750, 1050, 60, 260}));
}

TEST(Collision, EdgesBeyondTheRangeAreHeldAtItsEnds) {
  constexpr auto big = std::numeric_limits<std::int32_t>::max();
  const WorldBox b = place(LocalBox{big, big, big, big}, big, big, 1);
  EXPECT_EQ(b.right, big);
  EXPECT_EQ(b.top, big);
  // Facing left subtracts the offset, which would put the box far below the smallest value, so its
  // left edge stops there.
  const WorldBox m = place(LocalBox{big, 0, 2, 2}, std::numeric_limits<std::int32_t>::min(), 0, -1);
  EXPECT_EQ(m.left, std::numeric_limits<std::int32_t>::min());
}

TEST(Collision, OverlapIsStrictAndItsCentreTruncates) {
  const WorldBox a{0, 100, 0, 100};
  struct Case {
    WorldBox b;
    std::optional<Point> centre;
  };
  // The box {-50, 25, -10, 5} shares 0 to 25 and 0 to 5 with a; the halves 12.5 and 2.5 truncate
  // to 12 and 2.
  const Case cases[] = {
      {{100, 200, 0, 100}, std::nullopt},  // shares an edge only
      {{0, 100, 100, 150}, std::nullopt}, {{99, 200, 50, 150}, Point{99, 75}},
      {{-50, 25, -10, 5}, Point{12, 2}},  {{20, 30, 20, 30}, Point{25, 25}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlaps(a, c.b), c.centre.has_value());
    EXPECT_EQ(overlap_centre(a, c.b), c.centre);
    EXPECT_EQ(overlap_centre(c.b, a), c.centre);
  }
}

}  // namespace
