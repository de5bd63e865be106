// Cost of the simulation's hot paths: one fight step, the state hash and a world copy.
// The fighters are the game's own, mashing random buttons from the simulation's generator.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// A long match: no clock and a hundred times the health, so it stays in the fight.
World long_match() {
    sim::world::Rules rules;
    rules.round_seconds = 0;
    rules.health = {10000, 10000};
    rules.seed = 42;
    return World({load("lucifer"), load("reaper")}, rules);
}

std::vector<std::uint32_t> mashing(std::size_t n) {
    auto rng = sim::rng::Rng::seeded(2027);
    std::vector<std::uint32_t> words(n);
    for (auto& w : words) {
        // Buttons are sparse in real play; one in four bits held keeps presses frequent.
        const std::uint64_t a = rng.next();
        const std::uint64_t b = rng.next();
        w = static_cast<std::uint32_t>((a & b) >> 32) & 0x03FF03FFu;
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

void BM_WorldStep(benchmark::State& state) {
    const World start = long_match();
    const std::vector<std::uint32_t> words = mashing(1 << 16);
    World w = start;
    std::size_t i = 0;
    for (auto _ : state) {
        auto events = w.step(words[i]);
        benchmark::DoNotOptimize(events);
        if (++i == words.size()) {
            i = 0;
            w = start;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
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
