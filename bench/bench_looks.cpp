// Loading a match's looks and the per-frame look-ups the presentation makes.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/core/model.hpp"

namespace {

const std::filesystem::path ASSETS = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets";

// Reads the whole file into memory and parses it; the result is shared as const, so a world can
// hold it but not change it.
std::shared_ptr<const sim::data::FighterDef> fighter(const std::string& id) {
  std::ifstream in(ASSETS / "fighters" / (id + ".ron"));
  std::stringstream ss;
  ss << in.rdbuf();
  return std::make_shared<const sim::data::FighterDef>(sim::data::FighterDef::from_ron(ss.str()).value());
}

// Side 0 is lucifer and side 1 is devil, whose moves BM_CurrentStrike walks through.
sim::world::World match() { return sim::world::World({fighter("lucifer"), fighter("devil")}, {}); }

void BM_LooksLoad(benchmark::State& state) {
  // Built once before the loop, so reading and parsing the fighter files stays out of the measured
  // time.
  const auto world = match();
  for (auto _ : state) {
    auto looks = kestrune::arena::load_looks(ASSETS, world, "ninth");
    benchmark::DoNotOptimize(looks);
  }
}
BENCHMARK(BM_LooksLoad)->Unit(benchmark::kMillisecond);

// Every move of a side in turn, as a fight would show them.
void BM_CurrentStrike(benchmark::State& state) {
  auto world = match();
  const auto looks = kestrune::arena::load_looks(ASSETS, world, "ninth").value();
  const std::size_t moves = world.def(1).moves.size();
  std::size_t i = 0;
  for (auto _ : state) {
    // The look-up works from the fighter's state, so each pass sets the next move first; that
    // assignment is part of the time.
    world.fighters[1].state = sim::fighter::FighterState::Move{i};
    const auto* strike = kestrune::model::current_strike(world, 1, looks.looks[1]);
    benchmark::DoNotOptimize(strike->swings());
    // Wraps to the first move after the last: with 3 moves, i runs 0, 1, 2, 0.
    i = (i + 1) % moves;
  }
}
BENCHMARK(BM_CurrentStrike);

void BM_CurrentScene(benchmark::State& state) {
  auto world = match();
  const auto looks = kestrune::arena::load_looks(ASSETS, world, "ninth").value();
  // The two sides hold the two halves of one scene, with the same index 1. Nothing changes inside
  // the loop, so each pass repeats the same look-up.
  world.fighters[0].state = sim::fighter::FighterState::Damned{1};
  world.fighters[1].state = sim::fighter::FighterState::Damning{1};
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrune::model::current_scene(world, looks));
  }
}
BENCHMARK(BM_CurrentScene);

}  // namespace

BENCHMARK_MAIN();
