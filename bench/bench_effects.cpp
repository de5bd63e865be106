// The effects' per-frame work on one core with the pool full: every particle moved and aged
// (fade), then the three layer meshes built from the pool (draw's CPU side). Then the
// Damnation staging: a scene frame with ten acts emitting at once, and a frame in which the
// bursts fling and queue all their props.

#include <stdexcept>

#include <benchmark/benchmark.h>

#include "engine/assets.hpp"
#include "engine/time.hpp"
#include "engine/world.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/effects/finisher.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/match/bridge.hpp"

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

using Kind = model::Act::Kind;

// A judgment between two shipped fighters with side 1 damned, its scene the arena kill.
struct Staged {
  engine::World w;
  explicit Staged(std::vector<model::ActEntry> acts) {
    const auto assets = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets";
    auto hel = bridge::load(assets, "hel"), reaper = bridge::load(assets, "reaper");
    if (!hel || !reaper) throw std::runtime_error("cannot read the fighters");
    sim::world::World world({*hel, *reaper}, sim::world::Rules{});
    world.phase = sim::world::Phase::Fight{};
    world.fighters[1].x = 900;
    world.fighters[1].facing = -1;
    world.fighters[1].state = sim::fighter::FighterState::Damned{0};
    w.insert_resource(bridge::Match(std::move(world), bridge::Source::words({})));
    model::Looks looks;
    looks.kill.acts = std::move(acts);
    looks.kill.strike = 65000;
    w.insert_resource(std::move(looks));
    w.insert_resource(cli::Options{});
    auto& meshes = w.init_resource(engine::Assets<engine::Mesh>{});
    auto& materials = w.init_resource(engine::Assets<engine::Material>{});
    fx::Pieces pieces;
    for (std::size_t i = 0; i < fx::PIECE_MESHES; ++i) pieces.meshes.push_back(meshes.add(engine::Mesh::cube()));
    for (std::size_t i = 0; i < fx::PIECE_MATERIALS; ++i)
      pieces.materials.push_back(materials.add(engine::Material::standard({})));
    w.insert_resource(pieces);
    w.insert_resource(fx::Bones{pieces.meshes[0], pieces.materials[0]});
    w.insert_resource(finisher::Stock{pieces.meshes[1], pieces.meshes[2], pieces.materials[1], pieces.materials[2]});
    w.insert_resource(fx::Particles{});
    engine::VirtualTime time;
    time.delta = 1.0 / 60.0;
    w.insert_resource(time);
  }
  void at(std::uint16_t frame) {
    w.res_mut<bridge::Match>().world.fighters[1].state_frame = frame;
    finisher::perform(w);
    w.apply_commands();
  }
};

void BM_StagingSpans(benchmark::State& state) {
  Staged staged({{0, 65535, {Kind::Burn}},
                 {0, 65535, {Kind::Freeze}},
                 {0, 65535, {Kind::Drain}},
                 {0, 65535, {Kind::Soul}},
                 {0, 65535, {Kind::Whirl}},
                 {0, 65535, {Kind::Light, model::Magic::Frost}},
                 {0, 65535, {Kind::Trail, model::Magic::Star}},
                 {0, 65535, {Kind::Shard}},
                 {0, 65535, {Kind::Feathers}},
                 {0, 65535, {Kind::Dissolve}}});
  std::uint16_t frame = 1;
  for (auto _ : state) {
    staged.at(frame);
    frame = frame == 60000 ? 1 : static_cast<std::uint16_t>(frame + 1);
  }
  state.counters["particles"] = static_cast<double>(staged.w.res<fx::Particles>().particles.size());
}
BENCHMARK(BM_StagingSpans)->Unit(benchmark::kMicrosecond);

// Gibs, shards, chunks, spikes, thorns, a swarm and a pit in one frame, cleared after it.
void BM_StagingBursts(benchmark::State& state) {
  Staged staged({{10, 100, {Kind::Burst}},
                 {10, 100, {Kind::Shatter}},
                 {10, 100, {Kind::Blast, model::Magic::Hellfire}},
                 {10, 100, {Kind::Impale}},
                 {10, 100, {Kind::Thorns}},
                 {10, 100, {Kind::Bats}},
                 {10, 100, {Kind::Pit}}});
  for (auto _ : state) {
    state.PauseTiming();
    staged.at(9);
    state.ResumeTiming();
    staged.at(10);
    state.PauseTiming();
    auto& world = staged.w.res_mut<bridge::Match>().world;
    world.fighters[1].state = sim::fighter::FighterState::Idle{};
    finisher::perform(staged.w);
    staged.w.apply_commands();
    world.fighters[1].state = sim::fighter::FighterState::Damned{0};
    staged.w.res_mut<fx::Particles>().particles.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StagingBursts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
