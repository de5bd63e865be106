// The busiest frame of a Damnation for the props that move by themselves: two swarms of
// bats, a blast's chunks, a shatter's shards and a burst's gibs in flight, a ring of thorns
// and spikes growing, an open pit spewing flames, both weapon trails being sampled, and the
// particle pool at its cap. One frame of fly, grow, flutter, open and the trail sampling.

#include <filesystem>
#include <utility>

#include <benchmark/benchmark.h>

#include "engine/time.hpp"
#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/effects/finisher.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace {

using namespace kestrune;
using State = sim::fighter::FighterState;
using Vec3 = engine::math::float3;

const std::filesystem::path ASSETS = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets";

constexpr std::uint16_t SCENE_FRAME = 90;

struct Scene {
  engine::World w;

  Scene() {
    cli::Options options;
    options.p1 = "reaper";
    options.p2 = "queen";
    auto match = bridge::Match::described(options, ASSETS).value();
    auto looks = arena::load_looks(ASSETS, match.world, match.arena).value();
    match.world.fighters[0].state = State::Damning{};
    match.world.fighters[1].state = State::Damned{0};
    match.world.fighters[1].state_frame = SCENE_FRAME;
    // The blows around the strike: both trails active for the performer.
    looks.kill.strike = SCENE_FRAME;
    for (auto& look : looks.looks) look.damnations.clear();
    w.insert_resource(std::move(match));
    w.insert_resource(std::move(looks));
    w.insert_resource(options);
    w.insert_resource(fx::Particles{});
    w.insert_resource(fx::Trails{});
    engine::VirtualTime clock;
    clock.delta = 1.0 / 60.0;
    clock.elapsed = 3.0;
    w.insert_resource(clock);
    w.spawn_with(model::Body{{}, 0, 0.0f}, engine::Transform::at({-0.8f, 0, 0}));
    w.spawn_with(model::Body{{}, 1, 0.0f}, engine::Transform::at({0.8f, 0, 0}));
    for (std::size_t side = 0; side < 2; ++side) {
      engine::GlobalTransform edge;
      edge.matrix = engine::math::mat4f::translation(Vec3{side ? 0.8f : -0.8f, 1.2f, 0});
      w.spawn_with(model::Part{side, model::PartKind::Weapon}, edge);
    }
    auto& pool = w.res_mut<fx::Particles>();
    // Two swarms of 46, released 10 frames ago.
    for (int i = 0; i < 92; ++i)
      w.spawn_with(finisher::Debris{},
                   finisher::Bat{6.3f * pool.random(), 0.35f + 0.9f * pool.random(), 2 * pool.random() - 0.9f,
                                 3.5f + 4.5f * pool.random(), SCENE_FRAME - 10},
                   engine::Transform::at({0, 1.3f, 0}));
    // 22 chunks, 64 shards, 34 gibs, bleeding, some in the air and some on the floor.
    for (int i = 0; i < 120; ++i) {
      const Vec3 d = pool.sphere();
      finisher::Flying f{{4 * d.x, 1.5f + 5 * std::abs(d.y), 3 * d.z}, 9.0f * d, 0.05f, i >= 86};
      w.spawn_with(finisher::Debris{}, f, engine::Transform::at({d.x, i % 2 ? 1.0f + d.y : 0.05f, d.z}));
    }
    // Five spikes and eighteen thorns.
    for (int i = 0; i < 23; ++i)
      w.spawn_with(finisher::Debris{}, finisher::Growing{0.03f * static_cast<float>(i % 4), {1.8f, 0.8f, 1.8f}},
                   engine::Transform::at({0.1f * static_cast<float>(i), 0, 0}));
    w.spawn_with(finisher::Debris{}, finisher::Hole{0, 200}, engine::Transform::at({0.8f, 0.014f, 0}));
  }

  void top_up() {
    auto& pool = w.res_mut<fx::Particles>();
    while (pool.particles.size() < fx::POOL_SIZE) {
      pool.blood({0, 1, 0.2f}, {0.9f, 0.35f, 0}, 26, 5.4f);
      pool.flame({-2, 1, -1}, 1.0f);
    }
  }
};

void BM_FinisherFrame(benchmark::State& state) {
  Scene scene;
  auto& w = scene.w;
  for (auto _ : state) {
    state.PauseTiming();
    scene.top_up();
    state.ResumeTiming();
    finisher::fly(w);
    finisher::grow(w);
    finisher::flutter(w);
    finisher::open(w);
    fx::record_trails(w);
    w.apply_commands();
  }
  state.counters["bats"] = static_cast<double>(w.query<finisher::Bat>().entities_list().size());
  state.counters["pieces"] = static_cast<double>(w.query<finisher::Flying>().entities_list().size());
  state.counters["particles"] = static_cast<double>(w.res<fx::Particles>().particles.size());
  state.counters["trail"] = static_cast<double>(w.res<fx::Trails>().samples[0].size());
}
BENCHMARK(BM_FinisherFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
