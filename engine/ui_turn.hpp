#pragma once
// A turn of an interface rectangle about its centre, for the interface nodes that carry it.

namespace engine {

struct NodeTurn {
  float radians = 0;  // clockwise on the screen
};

}  // namespace engine
