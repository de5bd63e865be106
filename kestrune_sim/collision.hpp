#pragma once

#include <cstdint>
#include <optional>

namespace sim::collision {

// A box relative to its owner: x is the centre's offset towards the owner's facing,
// y the lower edge above the owner, w the full width, h the height.
struct LocalBox {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;

  friend bool operator==(const LocalBox&, const LocalBox&) = default;
};

// An axis-aligned box in world units.
struct WorldBox {
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t top = 0;

  friend bool operator==(const WorldBox&, const WorldBox&) = default;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

// Places a local box at (px, py) for an owner with the given facing (+1 right, -1
// left). Edges beyond the 32-bit range are held at its ends.
WorldBox place(const LocalBox& box, std::int32_t px, std::int32_t py, std::int32_t facing);

// Strict overlap on both axes; boxes that only share an edge do not touch.
bool overlaps(const WorldBox& a, const WorldBox& b);

// The middle of the overlap of two boxes, or none when they do not overlap.
std::optional<Point> overlap_centre(const WorldBox& a, const WorldBox& b);

}  // namespace sim::collision
