#pragma once

// The arcade run (ladder, difficulty, roster) and what the player keeps from it
// (cleared fighters and high-score tables).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim::campaign {

enum class Level : std::uint8_t { Mercy, Penance, Torment, Perdition, Oblivion };

inline constexpr std::array<Level, 5> LEVELS{Level::Mercy, Level::Penance, Level::Torment, Level::Perdition,
                                             Level::Oblivion};

// "Mercy" ... "Oblivion": the level's name, also its JSON text.
std::string_view name(Level level);
// The computer's skill on the first stage of a run at this level.
std::uint32_t base_skill(Level level);
// The percentage at which a won arcade stage's tally is turned into points.
std::uint32_t percent(Level level);

// The eight fighters in roster order: the ladder's order before shuffling and the order in
// which the cleared fighters are checked.
inline constexpr std::array<std::string_view, 8> ROSTER{"lucifer", "hel",   "lord",   "queen",
                                                        "marquis", "harpy", "reaper", "devil"};

// One arcade run.
struct Ladder {
  std::string fighter;
  std::vector<std::string> opponents;  // the last is always "devil"
  std::size_t stage = 0;
  std::uint32_t points = 0;
  std::uint32_t continues = 0;  // times the run went on after a lost stage
  Level level = Level::Mercy;

  Ladder() = default;
  // A fresh run: the roster without the player's fighter and the Devil, shuffled by the
  // seed, then the Devil.
  Ladder(std::string_view fighter, Level level, std::uint64_t seed);

  // Computer skill (0..100) for the current stage.
  std::uint32_t skill() const;
  // The current opponent; past the end it keeps naming the last one.
  std::string_view opponent() const;

  friend bool operator==(const Ladder&, const Ladder&) = default;
};

// One high-score entry.
struct Record {
  std::string initials;
  std::string fighter;
  std::uint32_t points = 0;
  std::uint32_t wins = 0;

  friend bool operator==(const Record&, const Record&) = default;
};

inline constexpr std::size_t TABLE_SIZE = 10;

struct Progress {
  std::set<std::string> arcade_clears;
  std::map<std::string, std::vector<Record>> tables;  // each list best first

  // Whether a score earns an entry in the table, and the place it would take.
  std::pair<bool, std::size_t> place(std::string_view table, std::uint32_t points) const;
  // Stores the record at its place (after every entry with as many points) or drops it.
  std::pair<bool, std::size_t> enter(std::string_view table, Record record);
  // Records an arcade clear; true when this very call made the Devil playable.
  bool clear(std::string_view fighter);
  // Every roster fighter but the Devil has cleared the ladder.
  bool devil_free() const;

  friend bool operator==(const Progress&, const Progress&) = default;
};

}  // namespace sim::campaign
