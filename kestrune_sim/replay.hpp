#pragma once

// A match recorded for exact playback: the fighters' fingerprint, the rules and the
// run-length step inputs, plus the state hash of the world when it was saved.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune_sim/input.hpp"
#include "kestrune_sim/world.hpp"

namespace sim::replay {

inline constexpr std::uint32_t VERSION = 4;

enum class ReplayError : std::uint8_t { OtherVersion, FightersChanged, NotReproduced };

// The refusal as shown to the player.
std::string_view message(ReplayError error);

// `count` consecutive steps with the same two frames.
struct Entry {
  std::uint32_t count = 0;
  input::InputFrame side0 = 0;
  input::InputFrame side1 = 0;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// Plays a run-length input list one step at a time. It keeps the list, which is no longer
// than the text it was read from, and never its expansion: a count near 2^32 in a tiny file
// would otherwise ask for gigabytes.
class Cursor {
 public:
  Cursor() = default;
  explicit Cursor(std::vector<Entry> inputs);

  // The next step's input word, or nothing once every recorded step is given.
  std::optional<std::uint32_t> next();
  bool done() const { return remaining_ == 0; }
  // Steps still to give; up to 2^32 - 1 per entry, so it needs 64 bits.
  std::uint64_t remaining() const { return remaining_; }

  friend bool operator==(const Cursor&, const Cursor&) = default;

 private:
  void skip_empty();

  std::vector<Entry> inputs_;
  std::size_t entry_ = 0;
  std::uint32_t given_ = 0;  // steps of inputs_[entry_] already given
  std::uint64_t remaining_ = 0;
};

struct Replay {
  std::uint32_t version = VERSION;
  std::array<std::string, 2> fighters;
  std::uint64_t data_hash = 0;
  sim::world::Rules rules;
  std::vector<Entry> inputs;
  std::uint64_t final_hash = 0;

  Replay() = default;
  // A recording of a match that starts from `start`.
  explicit Replay(const sim::world::World& start);

  // Appends one step's input word.
  void push(std::uint32_t word);

  // The starting world of the replay, or why it cannot be played with these fighters.
  std::expected<sim::world::World, ReplayError> world(sim::world::Defs defs) const;

  // The recorded steps one by one; a count of 0 stands for no step.
  Cursor cursor() const { return Cursor(inputs); }
  // How many steps were recorded.
  std::uint64_t steps() const;

  // Whether a world that has played every recorded step ended where the recording did.
  // Playback calls it after the last recorded step: a replay that plays out differently
  // must be refused (NotReproduced), never shown as if it were the recorded match.
  std::expected<void, ReplayError> check(const sim::world::World& played) const;

  // One line of text in the data files' notation, without spaces or record names.
  std::string to_text() const;
  // Reads a replay text; unknown fields are skipped, every known one is required.
  static std::expected<Replay, std::string> from_text(std::string_view text);

  friend bool operator==(const Replay&, const Replay&) = default;
};

// Builds the replay's world, plays every recorded step and checks the result: the whole
// road from a saved replay to a verified final state.
std::expected<sim::world::World, ReplayError> play(const Replay& replay, sim::world::Defs defs);

}  // namespace sim::replay
