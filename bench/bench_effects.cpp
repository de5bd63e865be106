// The effects' per-frame work on one core with the pool full: every particle moved and aged
// (fade), then the three layer meshes built from the pool (draw's CPU side).

#include <benchmark/benchmark.h>

#include "engine/time.hpp"
#include "engine/world.hpp"
#include "kestrune_game/fx.hpp"

namespace {

using namespace kestrune;

// Keeps the pool at its cap with the mix a busy fight makes: hits, blood, dust, fire.
void top_up(fx::Particles& pool) {
  while (pool.particles.size() < fx::POOL_SIZE) {
    pool.impact({0, 1, 0.2f}, {1, 0, 0}, 1.0f, {9, 4.4f, 1.2f, 1});
    pool.blood({0, 1, 0.2f}, {0.9f, 0.35f, 0}, 26, 5.4f);
    pool.dust({1, 0, 0}, 16, 2.4f);
    pool.flame({-2, 1, -1}, 1.0f);
  }
}

void BM_EffectsFrame(benchmark::State& state) {
  engine::World w;
  w.insert_resource(fx::Particles{});
  engine::VirtualTime time;
  time.delta = 1.0 / 60.0;
  w.insert_resource(time);
  fx::View view;
  view.eye = {0, 1.6f, 5};
  view.lights = {{{0, 1, 0.9f}, {2, 1, 0.5f}}, {{1.5f, 1.2f, 1.5f}, {1, 1, 1}}};
  std::array<fx::Quads, 3> layers;
  for (auto& q : layers) q.reserve(fx::POOL_SIZE);
  const fx::Trails trails;
  for (auto _ : state) {
    state.PauseTiming();
    top_up(w.res_mut<fx::Particles>());
    state.ResumeTiming();
    fx::fade(w);
    fx::build(w.res<fx::Particles>(), trails, {fx::Vec3{1}, fx::Vec3{1}}, view, layers);
    benchmark::DoNotOptimize(layers[2].positions.data());
  }
  state.counters["particles"] = static_cast<double>(w.res<fx::Particles>().particles.size());
}
BENCHMARK(BM_EffectsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
