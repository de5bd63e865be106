/*
 * Turns the glowing particles of a frame into three moving point lights. illuminate has gather sum
 * the pool into three buckets by nearness to the fighters, and follow then eases each lamp towards
 * its bucket's brightness, colour and centre. The lamps are spawned dark at startup and matched to
 * buckets by slot, so their intensity carries over from frame to frame.
 */
#include "kestrune_game/arena/air.hpp"

#include <algorithm>
#include <cmath>

#include "engine/time.hpp"
#include "kestrune_game/core/units.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::air {

engine::PointLight lamp_light() {
  engine::PointLight light;
  light.color = engine::Color{1, 1, 1, 1};
  light.intensity = 0;
  light.range = 6.0f;
  light.shadows = false;
  return light;
}

namespace {
// Glow nearer than this to a fighter lights that fighter's lamp.
constexpr float NEAR = 0.7f;
// Glow farther than this from the fighting plane lights nothing.
constexpr float DEPTH = 1.2f;
// Reached at a bucket weight of 0.5, since 260000 * 0.5 = 130000; more glow makes a lamp no
// brighter.
constexpr float BRIGHTEST = 130000.0f;
}  // namespace

std::array<Bucket, 3> gather(const fx::Particles& pool, float x0, float x1) {
  std::array<Bucket, 3> buckets{};
  for (std::size_t i = 0; i < pool.particles.size(); ++i) {
    const fx::Particle& p = pool.particles[i];
    if (p.layer != 2 || std::abs(p.position.z) > DEPTH) continue;
    const float d0 = std::abs(x0 - p.position.x), d1 = std::abs(x1 - p.position.x);
    std::size_t slot = 2;
    // A particle near both fighters goes to the nearer one, and a tie goes to fighter 0: with d0 =
    // 0.5 and d1 = 0.3 this test fails and slot 1 takes it.
    if (d0 < NEAR && !(d1 < NEAR && d0 > d1))
      slot = 0;
    else if (d1 < NEAR)
      slot = 1;
    const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
    const float s = p.start_size + (p.end_size - p.start_size) * t;
    const float f = p.colour.w * (1 - t) * s * s;
    const math::float3 c{p.colour.x * f, p.colour.y * f, p.colour.z * f};
    const float weight = c.x + c.y + c.z;
    auto& b = buckets[slot];
    b.weighted += weight * p.position;
    b.colour += c;
    b.weight += weight;
  }
  return buckets;
}

void follow(engine::PointLight& light, engine::Transform& place, const Bucket& b, float dt, bool calm) {
  // The exponential keeps the pace independent of the frame rate: about 31% of the gap closes in a
  // 60th of a second, and none when dt is 0.
  const float k = 1 - std::exp(-22.0f * dt);
  const float target = std::min(260000.0f * b.weight, BRIGHTEST) * (calm ? 0.2f : 1.0f);
  light.intensity += (target - light.intensity) * k;
  // With next to no glow the lamp dims where it last stood, in its last colour; this also keeps
  // the division by the weight below away from zero.
  if (!(b.weight > 0.002f)) return;
  const float m = std::max({b.colour.x, b.colour.y, b.colour.z, 0.000001f});
  light.color = engine::Color{b.colour.x / m, b.colour.y / m, b.colour.z / m, 1};
  const math::float3 centre = b.weighted / b.weight;
  place.translation = {centre.x, std::max(centre.y, 0.7f), centre.z + 0.55f};
}

void spawn_lamps(engine::World& w) {
  auto cmd = w.commands();
  for (std::size_t slot = 0; slot < 3; ++slot)
    cmd.spawn(Lamp{slot}, lamp_light(), engine::Transform{}, engine::GlobalTransform{});
}

void illuminate(engine::World& w) {
  const auto* pool = w.try_res<fx::Particles>();
  if (!pool) return;
  float x0 = 0, x1 = 0;
  if (const auto* match = w.try_res<bridge::Match>()) {
    x0 = units::metres(match->world.fighters[0].x);
    x1 = units::metres(match->world.fighters[1].x);
  }
  const auto buckets = gather(*pool, x0, x1);
  const auto* time = w.try_res<engine::VirtualTime>();
  const float dt = time ? static_cast<float>(time->delta) : 0.0f;
  for (auto [e, lamp, light, place] : w.query<Lamp, engine::PointLight, engine::Transform>())
    follow(light, place, buckets.at(lamp.slot), dt, pool->calm);
}

void plugin(engine::App& app) {
  app.add_system(engine::Stage::Startup, &spawn_lamps);
  app.add_system(engine::Stage::Update, &illuminate);
}

}  // namespace kestrune::air
