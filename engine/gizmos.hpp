#pragma once
// Immediate-mode lines for debugging aids: whatever is drawn during a frame is shown in
// that frame only. Lines belong to named groups with their own settings.

#include <map>
#include <string>
#include <vector>

#include "engine/hierarchy.hpp"
#include "engine/render.hpp"

namespace engine {

struct GizmoGroup {
  bool enabled = true;
  // Requested width in pixels. The OpenGL backend draws one-pixel lines whatever is asked.
  float line_width = 2.0f;
  // 0: hidden behind nearer surfaces like any geometry; -1 or less: drawn over everything.
  float depth_bias = 0.0f;
  std::uint8_t layers = 1;
};

struct GizmoLine {
  math::float3 a, b;
  Color color;
};

struct Gizmos {
  std::map<std::string, GizmoGroup> groups;
  std::map<std::string, std::vector<GizmoLine>> lines;

  GizmoGroup& group(const std::string& name) { return groups[name]; }
  void line(math::float3 a, math::float3 b, Color c, const std::string& group = "default") {
    lines[group].push_back({a, b, c});
  }
  // The twelve edges of a box given by its centre, half sizes and turn.
  void box(math::float3 centre, math::float3 half, math::quatf turn, Color c, const std::string& group = "default");
  // A rectangle in the XY plane at depth z (hit boxes seen from the side).
  void rect(math::float3 centre, math::float2 half, Color c, const std::string& group = "default");
  void clear() { lines.clear(); }
  [[nodiscard]] std::size_t count() const {
    std::size_t n = 0;
    for (auto& [g, l] : lines) n += l.size();
    return n;
  }
};

}  // namespace engine
