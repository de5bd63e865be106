#include "engine/image.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(HalfFloat, Conversions) {
  struct Case {
    float value;
    std::uint16_t half;
  };
  const std::vector<Case> cases{
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3c00},
      {-2.0f, 0xc000},
      {0.5f, 0x3800},
      {65504.0f, 0x7bff},  // the largest half
      {65520.0f, 0x7c00},  // rounds up past it: infinity
      {1e9f, 0x7c00},
      {-1e9f, 0xfc00},
      {std::numeric_limits<float>::infinity(), 0x7c00},
      {std::ldexp(1.0f, -24), 0x0001},                                 // the smallest subnormal
      {std::ldexp(1.0f, -25), 0x0000},                                 // halfway to it: ties to even, zero
      {std::ldexp(3.0f, -25), 0x0002},                                 // halfway between 1 and 2 subnormal steps: to 2
      {1.0f + std::ldexp(1.0f, -11), 0x3c00},                          // halfway between 1 and the next half: even
      {1.0f + std::ldexp(3.0f, -11), 0x3c02},                          // halfway above an odd mantissa: up
      {1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -20), 0x3c01},  // just past halfway: up
  };
  for (const auto& c : cases) EXPECT_EQ(to_half(c.value), c.half) << c.value;
  EXPECT_NE(to_half(std::numeric_limits<float>::quiet_NaN()) & 0x3ff, 0);
  for (std::uint16_t h : {0x0000, 0x0001, 0x03ff, 0x3c00, 0x3555, 0x7bff, 0xc000}) EXPECT_EQ(to_half(from_half(h)), h);
}

TEST(HalfFloat, CubeLayout) {
  const std::vector<std::uint16_t> halves(24, 0x3c00);
  const auto cube = Image::cube(1, halves);
  EXPECT_EQ(cube.faces, 6u);
  EXPECT_EQ(cube.rgba.size(), 48u);
  EXPECT_EQ(cube.texel_bytes(), 8u);
  EXPECT_FALSE(cube.srgb);
}

}  // namespace
}  // namespace engine
