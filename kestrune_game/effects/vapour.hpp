#pragma once
// The material of the atmosphere's two sprite layers, which the effects' particles are drawn
// with: apart from the air's lamps (arena/air.hpp), so that the effects need nothing of the arena.

#include "engine/render.hpp"

namespace kestrune::air {

// The sprite layers' material: the atlas and one number, 0 for the blended layer and 1 for
// the glowing (added) one, in all four components.
struct Vapour {
  engine::Texture texture;
  engine::math::float4 glow{0};

  // Added rather than blended when the glow's x is above one half.
  [[nodiscard]] bool additive() const { return glow.x > 0.5f; }
  // How far the layer is drawn in front of what it meets, in depth-bias units.
  [[nodiscard]] float depth_bias() const { return 1.0f + glow.x; }
  [[nodiscard]] engine::Material material() const;
};
engine::Material vapour(engine::Texture atlas, float glow);

}  // namespace kestrune::air
