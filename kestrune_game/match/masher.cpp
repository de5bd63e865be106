// The random button masher of --mash: the same seed must give the same fight on every machine.

#include "kestrune_game/match/bridge.hpp"

namespace kestrune::bridge::source {

namespace {

namespace in = sim::input;

// A side changes what it holds about one step in five: one direction, and a button in
// three changes out of five, as a hand hammering a pad does.
InputFrame mash_side(Mash& mash, std::size_t side) {
  auto& rng = mash.rng[side];
  if (rng.below(100) >= 20) return mash.held[side];
  auto frame = static_cast<InputFrame>(1u << rng.below(4));
  if (rng.below(100) <= 59) frame = static_cast<InputFrame>(frame | (in::LP << rng.below(6)));
  mash.held[side] = frame;
  return frame;
}

}  // namespace

Mash Mash::seeded(std::uint64_t seed) {
  Mash mash;
  // Seeds two apart, as the generator drops bit 0: the sides must not mash alike.
  mash.rng = {sim::rng::Rng::seeded(seed * 2), sim::rng::Rng::seeded(seed * 2 + 2)};
  return mash;
}

std::uint32_t Mash::next() {
  const InputFrame a = mash_side(*this, 0);
  const InputFrame b = mash_side(*this, 1);
  return in::step_input(a, b);
}

}  // namespace kestrune::bridge::source
