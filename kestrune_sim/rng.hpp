#pragma once

#include <cstdint>

namespace sim::rng {

// xorshift64*: small, fast and identical on every machine, which replays rely on.
struct Rng {
  std::uint64_t state = 0;

  // Bit 0 of the seed is dropped, so seeds 2k and 2k+1 give one sequence.
  static Rng seeded(std::uint64_t seed);

  std::uint64_t next();

  // The high half of the next output modulo n; below(0) draws and gives 0.
  std::uint32_t below(std::uint32_t n);

  friend bool operator==(const Rng&, const Rng&) = default;
};

}  // namespace sim::rng
