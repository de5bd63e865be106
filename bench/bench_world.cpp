// Cost of the simulation's hot paths: one fight step, the state hash and a world copy.
// The fighters are the game's own, mashing random buttons from the simulation's generator.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kestrune_sim/data.hpp"
#include "kestrune_sim/rng.hpp"
#include "kestrune_sim/world.hpp"

namespace {

using sim::world::World;

std::shared_ptr<const sim::data::FighterDef> load(const std::string& id) {
  const std::string path = std::string(KESTRUNE_SOURCE_DIR) + "/assets/fighters/" + id + ".ron";
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  auto def = sim::data::FighterDef::from_ron(text.str());
  if (!def) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), def.error().text.c_str());
    std::exit(1);
  }
  return std::make_shared<const sim::data::FighterDef>(std::move(*def));
}

// A long match: no clock, so only knock-outs end its rounds.
World long_match() {
  sim::world::Rules rules;
  rules.round_seconds = 0;
  rules.seed = 42;
  World w({load("lucifer"), load("reaper")}, rules);
  while (!w.phase.is<sim::world::Phase::Fight>()) {
    w.step(0);
  }
  return w;
}

// Each side holds a direction and at most one button, changing them now and then, as a
// masher does.
std::vector<std::uint32_t> mashing(std::size_t n) {
  using namespace sim::input;
  constexpr InputFrame directions[] = {0, UP, DOWN, LEFT, RIGHT, DOWN | LEFT, DOWN | RIGHT, UP | LEFT, UP | RIGHT};
  constexpr InputFrame buttons[] = {0, 0, LP, HP, LK, HK, BLOCK, THROW};
  auto rng = sim::rng::Rng::seeded(2027);
  std::vector<std::uint32_t> words(n);
  InputFrame held[2] = {0, 0};
  for (auto& w : words) {
    for (InputFrame& h : held) {
      if (rng.below(100) < 30) {
        h = directions[rng.below(9)] | buttons[rng.below(8)];
      }
    }
    w = step_input(held[0], held[1]);
  }
  return words;
}

World mid_match() {
  World w = long_match();
  for (std::uint32_t word : mashing(3000)) {
    w.step(word);
  }
  return w;
}

// Steps of the fight phase only: when a round ends the match starts over from the fight.
void BM_WorldStep(benchmark::State& state) {
  const World start = long_match();
  const std::vector<std::uint32_t> words = mashing(1 << 16);
  World w = start;
  std::size_t i = 0;
  std::int64_t restarts = 0;
  for (auto _ : state) {
    auto events = w.step(words[i]);
    benchmark::DoNotOptimize(events);
    i = (i + 1) % words.size();
    if (!w.phase.is<sim::world::Phase::Fight>()) {
      w = start;
      ++restarts;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["rounds"] = static_cast<double>(restarts);
}
BENCHMARK(BM_WorldStep);

void BM_StateHash(benchmark::State& state) {
  const World w = mid_match();
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.state_hash());
  }
}
BENCHMARK(BM_StateHash);

void BM_WorldCopy(benchmark::State& state) {
  const World w = mid_match();
  for (auto _ : state) {
    World copy = w;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_WorldCopy);

}  // namespace

BENCHMARK_MAIN();
