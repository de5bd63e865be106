// The match driver's share of a fixed step: bridge::step (the input word, the replay, the
// world step, the score and one message per event) against World::step alone, on the same
// mashed fight in the same run.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/world.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/training.hpp"
#include "kestrune_game/input/input.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace {

namespace bridge = kestrune::bridge;

// One minute of fight per iteration, from the same start each time.
constexpr int STEPS = 3600;

bridge::Match mashed() {
  kestrune::cli::Options options;
  options.mash = 11;
  auto match = bridge::Match::described(options, std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets");
  if (!match) {
    std::fprintf(stderr, "%s\n", match.error().c_str());
    std::exit(1);
  }
  return std::move(*match);
}

void BM_WorldStep(benchmark::State& state) {
  const auto start = mashed();
  auto words_of = start;
  std::vector<std::uint32_t> words;
  for (int i = 0; i < STEPS; ++i) words.push_back(words_of.next_inputs(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto world = start.world;
    state.ResumeTiming();
    for (std::uint32_t w : words) benchmark::DoNotOptimize(world.step(w));
  }
  state.SetItemsProcessed(state.iterations() * STEPS);
}
BENCHMARK(BM_WorldStep)->Unit(benchmark::kMillisecond);

void BM_BridgeStep(benchmark::State& state) {
  const auto start = mashed();
  engine::World w;
  w.insert_resource(kestrune::cli::Options{});
  w.insert_resource(bridge::Pause{});
  w.insert_resource(kestrune::loading::Ready{true});
  w.insert_resource(kestrune::training::Training{});
  w.insert_resource(kestrune::input::Players{});
  w.insert_resource(kestrune::flow::Flow{});
  w.add_message<bridge::FightEvent>();
  for (auto _ : state) {
    state.PauseTiming();
    w.insert_resource(start);
    state.ResumeTiming();
    for (int i = 0; i < STEPS; ++i) {
      bridge::step(w);
      // As the frame loop does once a frame, so the messages do not pile up.
      w.rotate_messages();
    }
  }
  state.SetItemsProcessed(state.iterations() * STEPS);
}
BENCHMARK(BM_BridgeStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
