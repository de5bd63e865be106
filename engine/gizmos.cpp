/*
 * Breaks boxes and rectangles down into single edges and passes each to line(), which appends it
 * to the named group.
 */
#include "engine/gizmos.hpp"

namespace engine {

void Gizmos::box(math::float3 centre, math::float3 half, math::quatf turn, Color c, const std::string& group) {
  math::float3 corner[8];
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i choose the side on x, y and z: 5 gives (1, -1, 1).
    math::float3 s{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f};
    corner[i] = centre + turn * (s * half);
  }
  // Corners differ in one bit along each edge.
  for (int i = 0; i < 8; ++i)
    for (int bit : {1, 2, 4})
      if (!(i & bit)) line(corner[i], corner[i | bit], c, group);
}

void Gizmos::rect(math::float3 centre, math::float2 half, Color c, const std::string& group) {
  math::float3 p[4] = {centre + math::float3{-half.x, -half.y, 0}, centre + math::float3{half.x, -half.y, 0},
                       centre + math::float3{half.x, half.y, 0}, centre + math::float3{-half.x, half.y, 0}};
  // The remainder closes the outline from p[3] to p[0].
  for (int i = 0; i < 4; ++i) line(p[i], p[(i + 1) % 4], c, group);
}

}  // namespace engine
