#pragma once
// Interface rectangles placed absolutely over the picture of the primary window.
//
// A Node is placed relative to its parent node (or the whole window for a root), by
// left/top offsets and a size, each in interface pixels or in percent of the parent's
// size. Interface pixels are window pixels divided by UiScale. Nodes are drawn after
// every camera, in order of z_index (then depth in the tree, then creation): their
// background colour with their picture over it; a hidden node (Visibility) hides its children.

#include <optional>

#include "engine/assets.hpp"
#include "engine/image.hpp"
#include "engine/render.hpp"

namespace engine {

struct Val {
  enum class Unit { Px, Percent } unit = Unit::Px;
  float value = 0;
  static Val px(float v) { return {Unit::Px, v}; }
  static Val percent(float v) { return {Unit::Percent, v}; }
  [[nodiscard]] float resolve(float parent, float scale) const {
    return unit == Unit::Px ? value * scale : parent * value / 100.0f;
  }
};

struct Node {
  Val left = Val::px(0), top = Val::px(0);
  Val width = Val::percent(100), height = Val::percent(100);
  Color background{0, 0, 0, 0};  // filled behind the picture; none by default
  std::optional<Handle<Image>> image;
  Color tint{1, 1, 1, 1};  // multiplies the picture
  int z_index = 0;         // global: higher is drawn over lower wherever the nodes are in the tree
};

// A node drawn with its own material in place of its background and picture; the
// package's uv0 runs from the top left (0, 0) to the bottom right (1, 1) of the node. The
// node is not drawn until every picture the material names has loaded.
struct MaterialNode {
  Handle<Material> material;
};

struct UiScale {
  float scale = 1.0f;
};

// Where a node was placed in the last frame, in window pixels from the top left corner.
struct ComputedNode {
  float x = 0, y = 0, width = 0, height = 0;
};

}  // namespace engine
