/*
 * Checks the level table, the ladder and the kept progress against fixed expectations. The ladder
 * tests pin exact shuffles for a few seeds and then general rules over many seeds and fighters.
 * The progress tests build tables by hand, including full and overlong ones, and check that a
 * score's predicted place matches what entering it does.
 */
#include "kestrune_sim/campaign.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace sim::campaign;
using ::testing::HasSubstr;

std::vector<std::string> ids(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(Level, TableOfLevels) {
  struct Case {
    Level level;
    const char* name;
    std::uint32_t skill;
    std::uint32_t percent;
  };
  const Case cases[] = {
      {Level::Mercy, "Mercy", 5, 100},        {Level::Penance, "Penance", 25, 150},
      {Level::Torment, "Torment", 48, 200},   {Level::Perdition, "Perdition", 70, 250},
      {Level::Oblivion, "Oblivion", 90, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name(c.level), c.name);
    EXPECT_EQ(base_skill(c.level), c.skill);
    EXPECT_EQ(percent(c.level), c.percent);
  }
}

TEST(Ladder, ShufflesTheRosterAndEndsWithTheDevil) {
  struct Case {
    const char* fighter;
    std::uint64_t seed;
    std::vector<std::string> opponents;
  };
  // These orders depend on both the roster's order and the generator's sequence, so a change to
  // either breaks them. Seeds 0 and 1 share a ladder.
  const Case cases[] = {
      {"lucifer", 1, ids({"marquis", "lord", "reaper", "harpy", "queen", "hel", "devil"})},
      {"lucifer", 0, ids({"marquis", "lord", "reaper", "harpy", "queen", "hel", "devil"})},
      {"reaper", 1, ids({"queen", "hel", "harpy", "marquis", "lord", "lucifer", "devil"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fighter);
    Ladder ladder(c.fighter, Level::Mercy, c.seed);
    EXPECT_EQ(ladder.opponents, c.opponents);
    EXPECT_EQ(ladder.fighter, c.fighter);
    EXPECT_EQ(ladder.stage, 0u);
    EXPECT_EQ(ladder.points, 0u);
  }
}

TEST(Ladder, EveryRunMeetsEachOtherFighterOnce) {
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    for (const char* fighter : {"lucifer", "hel", "lord", "queen", "marquis", "harpy", "reaper", "devil", "nobody"}) {
      Ladder ladder(fighter, Level::Torment, seed);
      bool roster = std::string_view(fighter) != "devil" && std::string_view(fighter) != "nobody";
      // A roster fighter is left out of the pool, giving six opponents and the Devil. For the
      // Devil himself or an unknown name nobody else drops out, which gives seven and the Devil.
      ASSERT_EQ(ladder.opponents.size(), roster ? 7u : 8u) << fighter;
      EXPECT_EQ(ladder.opponents.back(), "devil");
      // Takes all but the final Devil. A set drops duplicates, so a smaller size below would
      // reveal a repeated opponent.
      std::set<std::string> met(ladder.opponents.begin(), ladder.opponents.end() - 1);
      EXPECT_EQ(met.size(), ladder.opponents.size() - 1) << "a fighter met twice";
      EXPECT_FALSE(met.contains(fighter));
      EXPECT_FALSE(met.contains("devil"));
      // Seeds differing only in the lowest bit give the same ladder.
      EXPECT_EQ(Ladder(fighter, Level::Torment, seed ^ 1).opponents, ladder.opponents);
    }
  }
}

TEST(Ladder, SkillGrowsByStage) {
  struct Case {
    Level level;
    std::size_t stage;
    std::uint32_t skill;
  };
  // Each stage adds 2. Mercy reaches 5 + 12 = 17 at stage 6, Oblivion meets the limit exactly at
  // stage 5 with 90 + 10, and Penance at stage 100 would be 225 without it.
  const Case cases[] = {
      {Level::Torment, 0, 48},   {Level::Torment, 6, 60},   {Level::Mercy, 6, 17},      {Level::Oblivion, 0, 90},
      {Level::Oblivion, 1, 92},  {Level::Oblivion, 2, 94},  {Level::Oblivion, 3, 96},   {Level::Oblivion, 4, 98},
      {Level::Oblivion, 5, 100}, {Level::Oblivion, 6, 100}, {Level::Penance, 100, 100},
  };
  for (const auto& c : cases) {
    Ladder ladder("lucifer", c.level, 7);
    ladder.stage = c.stage;
    EXPECT_EQ(ladder.skill(), c.skill) << name(c.level) << " stage " << c.stage;
  }
}

TEST(Ladder, OpponentPastTheEndIsTheDevil) {
  Ladder ladder("hel", Level::Mercy, 5);
  ladder.stage = 0;
  EXPECT_EQ(ladder.opponent(), ladder.opponents[0]);
  // The seven opponents have indices 0 to 6, so 6 is the Devil's own stage and the other two lie
  // past the end.
  for (std::size_t stage : {6u, 7u, 100u}) {
    ladder.stage = stage;
    EXPECT_EQ(ladder.opponent(), "devil");
  }
}

Record rec(std::uint32_t points, const char* initials = "AAA") { return Record{initials, "lucifer", points, 3}; }

TEST(Progress, PlaceAndEnterRankAfterEqualScores) {
  Progress tens;
  for (int i = 0; i < 10; ++i) tens.tables["Arcade: Mercy"].push_back(rec(500));
  Progress three;
  three.tables["T"] = {rec(900), rec(700, "OLD"), rec(500)};

  struct Case {
    const char* what;
    Progress progress;
    const char* table;
    std::uint32_t points;
    bool entered;
    std::size_t rank;
  };
  // In the table full of 500s, another 500 ranks behind all ten and is refused, while 501 goes
  // straight to the top. A refused score still reports the rank it would have had, as in the last
  // case.
  const Case cases[] = {
      {"empty, one point", {}, "Survival", 1, true, 0},
      {"empty, no points", {}, "Survival", 0, false, 0},
      {"full of equals", tens, "Arcade: Mercy", 500, false, 10},
      {"beats a full table", tens, "Arcade: Mercy", 501, true, 0},
      {"other table", tens, "Arcade: Oblivion", 5, true, 0},
      {"ties go after", three, "T", 700, true, 2},
      {"last", three, "T", 1, true, 3},
      {"zero into a table", three, "T", 0, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto placed = c.progress.place(c.table, c.points);
    EXPECT_EQ(placed, std::make_pair(c.entered, c.rank));
    // Works on a copy so that the original remains for the comparison after a refusal. That
    // comparison also catches an empty table left behind.
    Progress changed = c.progress;
    auto result = changed.enter(c.table, rec(c.points, "NEW"));
    EXPECT_EQ(result, std::make_pair(c.entered, c.rank));
    if (!c.entered) {
      EXPECT_EQ(changed, c.progress);
      continue;
    }
    const auto& list = changed.tables.at(c.table);
    EXPECT_EQ(list.at(c.rank).initials, "NEW");
    EXPECT_LE(list.size(), TABLE_SIZE);
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_GE(list[i - 1].points, list[i].points);
  }
}

TEST(Progress, EnterCutsTheTableToTen) {
  Progress progress;
  for (int i = 0; i < 10; ++i) progress.tables["T"].push_back(rec(500, "OLD"));
  // Marks the last of ten equal entries. The 501 goes in front, pushes the marked one to eleventh
  // place, and the cut removes it.
  progress.tables["T"].back().initials = "LST";
  progress.enter("T", rec(501, "TOP"));
  const auto& list = progress.tables["T"];
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front().initials, "TOP");
  for (const auto& r : list) EXPECT_NE(r.initials, "LST");
}

TEST(Progress, ZeroPointsNeverCreatesATable) {
  Progress progress;
  EXPECT_EQ(progress.enter("Survival", rec(0)), std::make_pair(false, std::size_t{0}));
  EXPECT_TRUE(progress.tables.empty());
}

TEST(Progress, OverlongTableIsCutOnlyByTheNextEntry) {
  // A save file may hold a longer table than this game writes.
  Progress read;
  // Fills twelve entries from 1200 down to 100. The unsigned counter ends at 0, which stops the
  // loop before it could wrap.
  for (std::uint32_t points = 1200; points >= 100; points -= 100) read.tables["T"].push_back(rec(points));
  EXPECT_EQ(read.tables["T"].size(), 12u);
  // The eleven entries from 1200 to 200 beat 150, so its rank lies beyond the ten places although
  // the table holds twelve.
  EXPECT_EQ(read.place("T", 150), std::make_pair(false, std::size_t{11}));
  // The new entry makes thirteen, and the cut then drops three at once.
  EXPECT_EQ(read.enter("T", rec(2000)), std::make_pair(true, std::size_t{0}));
  EXPECT_EQ(read.tables["T"].size(), 10u);
}

TEST(Progress, SevenClearsFreeTheDevilOnce) {
  Progress progress;
  EXPECT_FALSE(progress.devil_free());
  const char* seven[] = {"reaper", "hel", "lucifer", "queen", "harpy", "lord", "marquis"};
  for (int i = 0; i < 7; ++i) {
    // These two clears are repeated before every real one to show that they neither count towards
    // the seven nor trigger the release.
    EXPECT_FALSE(progress.clear("devil"));
    EXPECT_FALSE(progress.clear("nobody"));
    // Only the seventh distinct fighter returns true, whatever the order of the clears.
    EXPECT_EQ(progress.clear(seven[i]), i == 6) << seven[i];
  }
  EXPECT_TRUE(progress.devil_free());
  for (const char* again : {"hel", "devil", "marquis", "stranger"}) EXPECT_FALSE(progress.clear(again));
  EXPECT_TRUE(progress.devil_free());
}

}  // namespace
