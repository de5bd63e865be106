/*
 * Turns a Vapour into the engine material whose package, parameters and depth bias decide how the
 * renderer draws its layer.
 */
#include "kestrune_game/effects/vapour.hpp"

namespace kestrune::air {

engine::Material Vapour::material() const {
  engine::Material m;
  m.package = "vapour";
  m.params["texture"] = texture;
  m.params["glow"] = glow;
  m.depth_bias = depth_bias();
  return m;
}

engine::Material vapour(engine::Texture atlas, float glow) {
  return Vapour{atlas, engine::math::float4{glow}}.material();
}

}  // namespace kestrune::air
