// Reading fighter files, the data fingerprint, and the notation on a replay-sized list.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kestrune_sim/data.hpp"
#include "kestrune_sim/hash.hpp"
#include "notation/notation.hpp"

namespace {

std::string fixture() {
    std::ifstream in(std::string(KESTRUNE_SOURCE_DIR) + "/kestrune_sim/testdata/fighter.ron");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void BM_FighterFromRon(benchmark::State& state) {
    const std::string text = fixture();
    for (auto _ : state) {
        auto f = sim::data::FighterDef::from_ron(text);
        benchmark::DoNotOptimize(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FighterFromRon);

void BM_Fingerprint(benchmark::State& state) {
    const auto f = sim::data::FighterDef::from_ron(fixture());
    for (auto _ : state) {
        benchmark::DoNotOptimize(sim::hash::fingerprint(*f, *f));
    }
}
BENCHMARK(BM_Fingerprint);

using Entry = std::tuple<std::uint32_t, std::uint16_t, std::uint16_t>;

std::vector<Entry> entries(std::size_t n) {
    std::vector<Entry> v;
    for (std::size_t i = 0; i < n; ++i) {
        v.emplace_back(static_cast<std::uint32_t>(i % 90 + 1), static_cast<std::uint16_t>(i * 7),
                       static_cast<std::uint16_t>(i * 13));
    }
    return v;
}

// A long replay's run-length list: reading time should grow linearly with its length.
void BM_ReadInputList(benchmark::State& state) {
    const std::string text = notation::to_text(entries(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto v = notation::from_text<std::vector<Entry>>(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadInputList)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

void BM_WriteInputList(benchmark::State& state) {
    const auto v = entries(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto text = notation::to_text(v);
        benchmark::DoNotOptimize(text);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WriteInputList)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
