// Reading fighter files, the data fingerprint, and the notation on a replay-sized list.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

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
  // Read once outside the loop, so parsing is timed and file access is not.
  const std::string text = fixture();
  for (auto _ : state) {
    auto f = sim::data::FighterDef::from_ron(text);
    benchmark::DoNotOptimize(f);
  }
  // Bytes rather than items, so the rate can be compared between fighter files of different sizes.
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

// A file with n moves, each naming the last one as a follow-up and its enhanced form:
// reading and checking should grow linearly with n.
std::string many_moves(std::size_t n) {
  std::string moves;
  for (std::size_t i = 0; i < n; ++i) {
    // {0} is the move's own number and {1} the last one. With n = 3, m0, m1 and m2 all name m2, so
    // m2 names itself. Pointing at the end is the worst case for a search from the front: about n
    // looks per reference, and n squared for the file.
    moves += fmt::format(
        "(id: \"m{0}\", name: \"m{0}\", total: 30, follows: [\"m{1}\"], enhanced: \"m{1}\", "
        "hits: [(from: 1, to: 2, area: (0, 0, 1, 1), damage: 1, hit_stun: 1, block_stun: 1)]),\n",
        i, n - 1);
  }
  // Each move ends with a comma, the last one too, so the reader has to accept a comma before the
  // closing bracket.
  return "(id: \"big\", name: \"B\", title: \"T\", health: 1, walk_forward: 1, walk_back: 1, dash_forward: "
         "(speed: 1, frames: 1), dash_back: (speed: 1, frames: 1), jump_speed: 1, jump_drift: 1, gravity: 1, "
         "push_half: 1, stand: [(0, 0, 1, 1)], crouch: [(0, 0, 1, 1)], air: [(0, 0, 1, 1)], moves: [" +
         moves + "])";
}

void BM_FighterManyMoves(benchmark::State& state) {
  const std::string text = many_moves(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto f = sim::data::FighterDef::from_ron(text);
    // A refused file must show up as an error, or the time of an early failure would pass for the
    // time of a full read.
    if (!f) state.SkipWithError(f.error().text.c_str());
    benchmark::DoNotOptimize(f);
  }
  state.SetComplexityN(state.range(0));
}
// Powers of 4 between the two ends are added to them, so the sizes are 1000, 1024, 4096, 16384 and
// 64000.
BENCHMARK(BM_FighterManyMoves)->RangeMultiplier(4)->Range(1000, 64000)->Complexity(benchmark::oN);

using Entry = std::tuple<std::uint32_t, std::uint16_t, std::uint16_t>;

std::vector<Entry> entries(std::size_t n) {
  std::vector<Entry> v;
  for (std::size_t i = 0; i < n; ++i) {
    // The first number cycles through 1 to 90 and is never 0. The casts keep the low 16 bits, so
    // the others wrap in long lists: i = 9363 gives 65541, stored as 5. Neighbouring entries
    // differ, which keeps the text varied.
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
// The sizes are 1000, 10000 and 100000 entries, and the fit is made against a straight line.
BENCHMARK(BM_ReadInputList)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

// The list is built before the loop, so the time is that of writing the text.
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
