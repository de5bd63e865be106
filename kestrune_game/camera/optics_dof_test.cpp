/*
 * Checks the CPU depth of field from its small formulas up to whole pictures. The first tests pin
 * rounding, spread and reach at their edges; the later ones run both blur modes over the Body
 * scene, once as a sharp body before a blurred wall and once repainted as an even checkered wall.
 */
#include "kestrune_game/camera/optics_dof.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace kestrune::optics {
namespace {

TEST(DepthOfField, BokehTapsRoundHalvesToEven) {
  const struct {
    float spread;
    int taps;
  } cases[] = {{0.0f, 0}, {0.5f, 0}, {1.5f, 2}, {2.4f, 2}, {2.5f, 2}, {2.6f, 3}, {3.5f, 4}};
  for (const auto& c : cases) EXPECT_EQ(bokeh_taps(c.spread), c.taps) << c.spread;
}

TEST(DepthOfField, SpreadIsNoneInFocusAndCappedFarAway) {
  // An aperture of 0.1 opens the lens far enough to reach the cap: at 40 m the blur would be about
  // 43 pixels across, is cut to 24, and half of that is the 12 expected below.
  const Focus focus{4.0f, 0.01866f, 0.1f, 24.0f, 40.0f, false};
  const Lens l = lens(focus, 40.0f);
  EXPECT_GT(l.focal_length, 0.0f);
  EXPECT_FLOAT_EQ(spread(l, 4.0f, 540.0f), 0.0f);
  EXPECT_GT(spread(l, 8.0f, 540.0f), 0.0f);
  EXPECT_FLOAT_EQ(spread(l, 1000.0f, 540.0f), 12.0f);
  EXPECT_FLOAT_EQ(spread(l, 40.0f, 540.0f), spread(l, 4000.0f, 540.0f));
  // A focus inside the lens's own length divides by the guard, not by zero.
  Lens close = l;
  // The difference of the two is now exactly zero, so only the least divisor keeps the quotient
  // finite.
  close.focal_distance = close.focal_length;
  EXPECT_TRUE(std::isfinite(spread(close, 2.0f, 540.0f)));
}

TEST(DepthOfField, ReachEndsAPixelPastTheSpread) {
  EXPECT_FLOAT_EQ(reach(0.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(reach(3.0f, 2.0f), 1.0f);
  EXPECT_FLOAT_EQ(reach(3.0f, 3.5f), 0.5f);
  EXPECT_FLOAT_EQ(reach(3.0f, 5.0f), 0.0f);
}

// A sharp body (in focus) standing in front of a far, blurred wall of another colour.
struct Body {
  static constexpr std::size_t SIZE = 32, LEFT = 12, RIGHT = 20;
  static constexpr Rgb BODY{1.0f, 0.2f, 0.1f}, WALL{0.1f, 0.3f, 0.9f};
  // At 30 m in a picture 32 pixels tall the wall's spread is 0.5 * 32 * 27 / (30 * 2.95), about
  // 4.9 pixels; the body at 3 m has none.
  Lens l{3.0f, 0.05f, 1.0f, 24.0f, 40.0f};
  Picture p;
  Body() {
    p.width = p.height = SIZE;
    for (std::size_t y = 0; y < SIZE; ++y)
      for (std::size_t x = 0; x < SIZE; ++x) {
        const bool body = x >= LEFT && x < RIGHT;
        p.colour.push_back(body ? BODY : WALL);
        p.distance.push_back(body ? 3.0f : 30.0f);
      }
  }
};

TEST(DepthOfField, SharpBodyKeepsItsEdgeAndLeavesNoHaloInEitherMode) {
  const Body b;
  ASSERT_GT(spread(b.l, 30.0f, Body::SIZE), 2.0f);  // the wall is blurred
  const struct {
    const char* mode;
    std::vector<Rgb> out;
  } modes[] = {{"gaussian", gaussian_blur(b.p, b.l)}, {"bokeh", bokeh_blur(b.p, b.l)}};
  for (const auto& m : modes)
    for (std::size_t y = 0; y < Body::SIZE; ++y)
      for (std::size_t x = 0; x < Body::SIZE; ++x) {
        const bool body = x >= Body::LEFT && x < Body::RIGHT;
        const Rgb want = body ? Body::BODY : Body::WALL;
        const Rgb& got = m.out[y * Body::SIZE + x];
        // Both areas are of one colour, so any change means that one has leaked into the other.
        for (std::size_t k = 0; k < 3; ++k) ASSERT_NEAR(got[k], want[k], 1e-5) << m.mode << " at " << x << "," << y;
      }
}

TEST(DepthOfField, BlurredPixelsMixTheirBlurredNeighbours) {
  // A far checkered wall: its blur evens the checks out, in both modes.
  Body b;
  for (std::size_t i = 0; i < b.p.colour.size(); ++i) {
    b.p.distance[i] = 30.0f;
    b.p.colour[i] = ((i % Body::SIZE) + (i / Body::SIZE)) % 2 ? Rgb{1, 1, 1} : Rgb{0, 0, 0};
  }
  // Far enough from the borders that no tap of about five pixels is clamped to an edge.
  const std::size_t centre = 16 * Body::SIZE + 16;
  for (const auto& out : {gaussian_blur(b.p, b.l), bokeh_blur(b.p, b.l)}) {
    EXPECT_GT(out[centre][0], 0.2f);
    EXPECT_LT(out[centre][0], 0.8f);
  }
}

}  // namespace
}  // namespace kestrune::optics
