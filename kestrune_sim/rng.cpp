#include "kestrune_sim/rng.hpp"

namespace sim::rng {

Rng Rng::seeded(std::uint64_t seed) { return Rng{(seed & ~std::uint64_t{1}) ^ 0x9E3779B97F4A7C15ULL}; }

std::uint64_t Rng::next() {
  std::uint64_t x = state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  state = x;
  return x * 0x2545F4914F6CDD1DULL;
}

std::uint32_t Rng::below(std::uint32_t n) {
  const auto high = static_cast<std::uint32_t>(next() >> 32);
  // An empty choice still draws, so the stream is the same, and gives 0 rather than
  // dividing by zero.
  return n == 0 ? 0 : high % n;
}

}  // namespace sim::rng
