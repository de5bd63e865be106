/*
 * Holds the rules of the arcade run and of the records kept from it. A ladder fixes its opponents
 * once, at construction, from the roster and a seed; the skill and the current opponent are then
 * worked out from the stage on each call. Progress ranks scores with one shared helper, so asking
 * for a place and entering a record agree. The Devil's release is not stored but derived from the
 * set of cleared fighters.
 */
#include "kestrune_sim/campaign.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "kestrune_sim/rng.hpp"

namespace sim::campaign {

namespace {

struct LevelInfo {
  std::string_view name;
  std::uint32_t skill;
  std::uint32_t percent;
};

// The rows must keep the order of the Level enum, whose value is the index. A value outside the
// five levels makes the lookup throw.
constexpr std::array<LevelInfo, 5> LEVEL_INFO{{
    {"Mercy", 5, 100},
    {"Penance", 25, 150},
    {"Torment", 48, 200},
    {"Perdition", 70, 250},
    {"Oblivion", 90, 300},
}};

const LevelInfo& info(Level level) { return LEVEL_INFO.at(static_cast<std::size_t>(level)); }

}  // namespace

std::string_view name(Level level) { return info(level).name; }
std::uint32_t base_skill(Level level) { return info(level).skill; }
std::uint32_t percent(Level level) { return info(level).percent; }

// --- Ladder -----------------------------------------------------------------------------

Ladder::Ladder(std::string_view player, Level difficulty, std::uint64_t seed) : fighter(player), level(difficulty) {
  // A roster fighter leaves six names to shuffle; the Devil or an unknown name leaves seven.
  for (auto id : ROSTER) {
    if (id != "devil" && id != player) opponents.emplace_back(id);
  }
  auto rng = rng::Rng::seeded(seed);
  // Shuffles from the back: each pass settles position d - 1 with a name drawn from the first d,
  // possibly itself. The Devil is added afterwards, so he stays last.
  for (std::size_t d = opponents.size(); d >= 2; --d) {
    std::size_t j = rng.below(static_cast<std::uint32_t>(d));
    std::swap(opponents[d - 1], opponents[j]);
  }
  opponents.emplace_back("devil");
}

std::uint32_t Ladder::skill() const {
  // Torment at stage 6 gives 48 + 12 = 60; Oblivion at stage 6 would give 102 and is held at 100.
  std::uint32_t s = base_skill(level) + 2u * static_cast<std::uint32_t>(stage);
  return std::min<std::uint32_t>(100, s);
}

std::string_view Ladder::opponent() const { return opponents.at(std::min(stage, opponents.size() - 1)); }

// --- Progress ---------------------------------------------------------------------------

namespace {

// Counts the entries with at least as many points, so a tie ranks behind the older score: 700
// among 900, 700 and 500 gives 2. An unknown table gives 0.
std::size_t rank_in(const Progress& progress, std::string_view table, std::uint32_t points) {
  auto found = progress.tables.find(std::string(table));
  if (found == progress.tables.end()) return 0;
  return static_cast<std::size_t>(std::count_if(found->second.begin(), found->second.end(),
                                                [points](const Record& r) { return r.points >= points; }));
}

}  // namespace

std::pair<bool, std::size_t> Progress::place(std::string_view table, std::uint32_t points) const {
  std::size_t rank = rank_in(*this, table, points);
  return {rank < TABLE_SIZE && points != 0, rank};
}

std::pair<bool, std::size_t> Progress::enter(std::string_view table, Record record) {
  std::size_t rank = rank_in(*this, table, record.points);
  // Must come before the lookup below, which creates the table if it is not there yet.
  if (record.points == 0 || rank >= TABLE_SIZE) return {false, rank};
  auto& list = tables[std::string(table)];
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(rank), std::move(record));
  if (list.size() > TABLE_SIZE) list.resize(TABLE_SIZE);
  return {true, rank};
}

bool Progress::devil_free() const {
  return std::all_of(ROSTER.begin(), ROSTER.end(),
                     [this](std::string_view id) { return id == "devil" || arcade_clears.contains(std::string(id)); });
}

bool Progress::clear(std::string_view fighter) {
  // The state before and after is compared, so repeated clears and names outside the roster return
  // false.
  bool before = devil_free();
  arcade_clears.emplace(fighter);
  return !before && devil_free();
}

}  // namespace sim::campaign
