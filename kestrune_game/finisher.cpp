#include "kestrune_game/finisher.hpp"

namespace kestrune::finisher {

engine::Mesh surface(const std::vector<math::float3>& /*positions*/, const std::optional<std::vector<math::float4>>& /*colours*/) {
  return {};
}
engine::Mesh bat() { return {}; }
engine::Mesh pit() { return {}; }

void stock(engine::World& /*w*/) {}
void fly(engine::World& /*w*/) {}
void grow(engine::World& /*w*/) {}
void flutter(engine::World& /*w*/) {}
void open(engine::World& /*w*/) {}

void plugin(engine::App& /*app*/) {}

}  // namespace kestrune::finisher
