#pragma once
// The atmosphere: the material of the two sprite layers (effects/vapour.hpp), and three lamps
// that let glowing particles light the fighters and the arena.

#include <array>
#include <cstdint>

#include "engine/app.hpp"
#include "engine/render.hpp"
#include "kestrune_game/effects/vapour.hpp"

namespace kestrune::fx {
struct Particles;
}

namespace kestrune::air {

namespace math = engine::math;

// A lamp that follows the glow of one bucket: 0 near fighter 0, 1 near fighter 1, 2 the rest.
struct Lamp {
  std::size_t slot = 0;
};
engine::PointLight lamp_light();

// The glow of a frame gathered per bucket: weighted position, colour and weight.
struct Bucket {
  math::float3 weighted{0};  // sum of weight times position
  math::float3 colour{0};
  float weight = 0;
};
std::array<Bucket, 3> gather(const fx::Particles& pool, float x0, float x1);
// One lamp moved towards its bucket over a frame of `dt` seconds.
void follow(engine::PointLight& light, engine::Transform& place, const Bucket& bucket, float dt, bool calm);

void spawn_lamps(engine::World& w);
void illuminate(engine::World& w);

void plugin(engine::App& app);

}  // namespace kestrune::air
