/*
 * Turns owner-relative boxes into world boxes and tests them for overlap, computing in 64 bits so
 * that extreme coordinates do not overflow.
 */
#include "kestrune_sim/collision.hpp"

#include <algorithm>
#include <limits>

namespace sim::collision {

namespace {

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

WorldBox place(const LocalBox& box, std::int32_t px, std::int32_t py, std::int32_t facing) {
  // Facing mirrors only the centre's offset: with px 1000, x 420, w 500 and facing -1, the centre
  // is 580 and the edges are 330 and 830.
  const std::int64_t cx = std::int64_t{px} + std::int64_t{facing} * box.x;
  // An odd width loses one unit: 5 gives a box 4 wide.
  const std::int64_t half = box.w / 2;
  const std::int64_t bottom = std::int64_t{py} + box.y;
  return WorldBox{saturate(cx - half), saturate(cx + half), saturate(bottom), saturate(bottom + box.h)};
}

bool overlaps(const WorldBox& a, const WorldBox& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

std::optional<Point> overlap_centre(const WorldBox& a, const WorldBox& b) {
  if (!overlaps(a, b)) {
    return std::nullopt;
  }
  const std::int64_t left = std::max(a.left, b.left);
  const std::int64_t right = std::min(a.right, b.right);
  const std::int64_t bottom = std::max(a.bottom, b.bottom);
  const std::int64_t top = std::min(a.top, b.top);
  // Division rounds towards zero, so a sum of -3 gives -1.
  return Point{static_cast<std::int32_t>((left + right) / 2), static_cast<std::int32_t>((bottom + top) / 2)};
}

}  // namespace sim::collision
