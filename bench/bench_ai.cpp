// The computer opponent's cost per step, and whole matches of computer against computer.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kestrune_sim/ai.hpp"
#include "kestrune_sim/world.hpp"

namespace {

using namespace sim;

// A file that cannot be opened leaves the text empty, and a definition that does not parse aborts
// the run, so callers never get a null pointer.
std::shared_ptr<const data::FighterDef> fixture(const std::string& id) {
  std::ifstream file(std::string(KESTRUNE_SOURCE_DIR) + "/kestrune_sim/testdata/" + id + ".ron");
  std::stringstream text;
  text << file.rdbuf();
  auto def = data::FighterDef::from_ron(text.str());
  if (!def) std::abort();
  return std::make_shared<const data::FighterDef>(std::move(*def));
}

world::Rules rules(std::uint64_t seed) {
  world::Rules r;
  r.rounds_to_win = 2;
  r.round_seconds = 99;
  r.seed = seed;
  r.health = {100, 100};
  return r;
}

struct Match {
  world::World world;
  std::uint32_t steps = 0;
};

// One number seeds the rules and both opponents. The second opponent gets seed + 1, so the two are
// not seeded alike.
Match play(const world::Defs& defs, std::uint64_t seed, std::uint32_t skill0, std::uint32_t skill1) {
  Match m{world::World(defs, rules(seed))};
  ai::Ai a(skill0, seed), b(skill1, seed + 1);
  // The cap of 40000 steps ends a match that has not reached MatchOver, so a caller must check the
  // phase to know that it finished.
  while (!m.world.phase.is<world::Phase::MatchOver>() && m.steps < 40000) {
    m.world.step(input::step_input(a.next(m.world, 0), b.next(m.world, 1)));
    ++m.steps;
  }
  return m;
}

world::Defs defs() { return {fixture("bruiser"), fixture("caster")}; }

// One opponent's decision per step, over the worlds of a real match.
void BM_AiNext(benchmark::State& state) {
  const auto d = defs();
  std::vector<world::World> worlds;
  {
    world::World w(d, rules(3));
    ai::Ai a(100, 1), b(100, 2);
    for (int i = 0; i < 6000 && !w.phase.is<world::Phase::MatchOver>(); ++i) {
      // Saved before the step, so worlds[i] is a state the opponents decided on, and a finished
      // match is never stored.
      worlds.push_back(w);
      w.step(input::step_input(a.next(w, 0), b.next(w, 1)));
    }
  }
  const auto skill = static_cast<std::uint32_t>(state.range(0));
  ai::Ai ai(skill, 9);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ai.next(worlds[i], 0));
    // Back at the first world the opponent is made anew with the same seed, so nothing it keeps
    // from the end of the match is carried to the start.
    if (++i == worlds.size()) {
      i = 0;
      ai = ai::Ai(skill, 9);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AiNext)->Arg(0)->Arg(50)->Arg(100);

// A best-of-three match that goes the full three rounds, both sides played by the computer.
void BM_ThreeRoundMatch(benchmark::State& state) {
  const auto d = defs();
  std::uint64_t seed = 1;
  // The search is untimed. Both tests are needed, since a match stopped by the step cap can also
  // be in round 3.
  for (; seed < 500; ++seed) {
    auto m = play(d, seed, 100, 100);
    if (m.world.round == 3 && m.world.phase.is<world::Phase::MatchOver>()) break;
  }
  std::uint32_t steps = 0;
  for (auto _ : state) {
    auto m = play(d, seed, 100, 100);
    steps = m.steps;
    benchmark::DoNotOptimize(m.world.state_hash());
  }
  state.counters["steps"] = steps;
  state.counters["seed"] = static_cast<double>(seed);
  // Items are simulated steps: 10 matches of 5000 steps would count as 50000.
  state.SetItemsProcessed(state.iterations() * steps);
}
BENCHMARK(BM_ThreeRoundMatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
