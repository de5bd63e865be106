#include "kestrune_sim/campaign.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace sim::campaign;
using ::testing::HasSubstr;

std::vector<std::string> ids(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

TEST(Level, TableOfLevels) {
    struct Case {
        Level level;
        const char* name;
        std::uint32_t skill;
        std::uint32_t percent;
    };
    const Case cases[] = {
        {Level::Mercy, "Mercy", 5, 100},         {Level::Penance, "Penance", 25, 150},
        {Level::Torment, "Torment", 48, 200},    {Level::Perdition, "Perdition", 70, 250},
        {Level::Oblivion, "Oblivion", 90, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name(c.level), c.name);
        EXPECT_EQ(base_skill(c.level), c.skill);
        EXPECT_EQ(percent(c.level), c.percent);
        nlohmann::json written = c.level;
        EXPECT_EQ(written, c.name);
        EXPECT_EQ(read_level(written), c.level);
    }
}

TEST(Level, RefusesOtherTexts) {
    auto unknown = read_level(nlohmann::json("mercy"));
    ASSERT_FALSE(unknown);
    EXPECT_THAT(unknown.error(), HasSubstr("unknown variant `mercy`"));
    auto number = read_level(nlohmann::json(2));
    ASSERT_FALSE(number);
    EXPECT_THAT(number.error(), HasSubstr("expected variant identifier"));
}

TEST(Ladder, ShufflesTheRosterAndEndsWithTheDevil) {
    struct Case {
        const char* fighter;
        std::uint64_t seed;
        std::vector<std::string> opponents;
    };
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
        for (const char* fighter : {"lucifer", "hel", "lord", "queen", "marquis", "harpy",
                                    "reaper", "devil", "nobody"}) {
            Ladder ladder(fighter, Level::Torment, seed);
            bool roster = std::string_view(fighter) != "devil" &&
                          std::string_view(fighter) != "nobody";
            ASSERT_EQ(ladder.opponents.size(), roster ? 7u : 8u) << fighter;
            EXPECT_EQ(ladder.opponents.back(), "devil");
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
    const Case cases[] = {
        {Level::Torment, 0, 48},  {Level::Torment, 6, 60},   {Level::Mercy, 6, 17},
        {Level::Oblivion, 0, 90}, {Level::Oblivion, 1, 92},  {Level::Oblivion, 2, 94},
        {Level::Oblivion, 3, 96}, {Level::Oblivion, 4, 98},  {Level::Oblivion, 5, 100},
        {Level::Oblivion, 6, 100}, {Level::Penance, 100, 100},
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
    for (std::size_t stage : {6u, 7u, 100u}) {
        ladder.stage = stage;
        EXPECT_EQ(ladder.opponent(), "devil");
    }
}

Record rec(std::uint32_t points, const char* initials = "AAA") {
    return Record{initials, "lucifer", points, 3};
}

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
        for (std::size_t i = 1; i < list.size(); ++i)
            EXPECT_GE(list[i - 1].points, list[i].points);
    }
}

TEST(Progress, EnterCutsTheTableToTen) {
    Progress progress;
    for (int i = 0; i < 10; ++i) progress.tables["T"].push_back(rec(500, "OLD"));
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
    auto read = read_progress(nlohmann::json::parse(R"({"tables": {"T": [
        [ "A", "hel", 1200, 1 ], [ "A", "hel", 1100, 1 ], [ "A", "hel", 1000, 1 ],
        [ "A", "hel", 900, 1 ], [ "A", "hel", 800, 1 ], [ "A", "hel", 700, 1 ],
        [ "A", "hel", 600, 1 ], [ "A", "hel", 500, 1 ], [ "A", "hel", 400, 1 ],
        [ "A", "hel", 300, 1 ], [ "A", "hel", 200, 1 ], [ "A", "hel", 100, 1 ]]}})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->tables["T"].size(), 12u);
    EXPECT_EQ(read->place("T", 150), std::make_pair(false, std::size_t{11}));
    EXPECT_EQ(read->enter("T", rec(2000)), std::make_pair(true, std::size_t{0}));
    EXPECT_EQ(read->tables["T"].size(), 10u);
}

TEST(Progress, SevenClearsFreeTheDevilOnce) {
    Progress progress;
    EXPECT_FALSE(progress.devil_free());
    const char* seven[] = {"reaper", "hel", "lucifer", "queen", "harpy", "lord", "marquis"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_FALSE(progress.clear("devil"));
        EXPECT_FALSE(progress.clear("nobody"));
        EXPECT_EQ(progress.clear(seven[i]), i == 6) << seven[i];
    }
    EXPECT_TRUE(progress.devil_free());
    for (const char* again : {"hel", "devil", "marquis", "stranger"})
        EXPECT_FALSE(progress.clear(again));
    EXPECT_TRUE(progress.devil_free());
}

// --- JSON -------------------------------------------------------------------------------

Progress sample() {
    Progress progress;
    progress.arcade_clears = {"lucifer", "hel", "queen"};
    progress.enter("Arcade: Torment", Record{"JOE", "lucifer", 12000, 7});
    progress.enter("Arcade: Torment", Record{"ÄÖÜ", "hel", 9000, 5});
    progress.enter("Survival", Record{"A\"B", "reaper", 300, 2});
    return progress;
}

TEST(ProgressJson, WritesKeysInOrderAndReadsBackTheSame) {
    Progress progress = sample();
    std::string text = write(progress);
    EXPECT_EQ(text.substr(0, 40), "{\n  \"arcade_clears\": [\n    \"hel\",\n    \"l");
    EXPECT_LT(text.find("\"initials\""), text.find("\"fighter\""));
    EXPECT_LT(text.find("\"fighter\""), text.find("\"points\""));
    EXPECT_LT(text.find("\"points\""), text.find("\"wins\""));
    EXPECT_NE(text.find("ÄÖÜ"), std::string::npos) << "non-ASCII stays UTF-8";
    auto doc = parse(text);
    ASSERT_TRUE(doc) << doc.error();
    auto read = read_progress(*doc);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, progress);
    EXPECT_EQ(write(Progress{}), "{\n  \"arcade_clears\": [],\n  \"tables\": {}\n}");
}

TEST(ProgressJson, ReadsWhatThePartsMayLeaveOut) {
    struct Case {
        const char* text;
        std::size_t clears;
        std::size_t tables;
    };
    const Case cases[] = {
        {"{}", 0, 0},
        {R"({"arcade_clears": ["hel", "hel", "lord"]})", 2, 0},
        {R"({"tables": {"Survival": []}, "later": {"x": [1, 2]}})", 0, 1},
        {R"([["hel"]])", 1, 0},
        {R"([])", 0, 0},
        {R"({"tables": {"T": [{"wins": 1, "points": 2, "fighter": "hel", "initials": "AB",
             "extra": null}]}})",
         0, 1},
        // A free-form map keeps the later of two lists under one name.
        {R"({"tables": {"T": [], "T": [["A", "hel", 5, 1]]}})", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto doc = parse(c.text);
        ASSERT_TRUE(doc) << doc.error();
        auto read = read_progress(*doc);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->arcade_clears.size(), c.clears);
        EXPECT_EQ(read->tables.size(), c.tables);
    }
    auto later = read_progress(*parse(R"({"tables": {"T": [], "T": [["A", "hel", 5, 1]]}})"));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->tables["T"].size(), 1u);
}

TEST(ProgressJson, Refusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({"tables": {}, "arcade_clears": [], "tables": {}})", "duplicate field `tables`"},
        {R"({"arcade_clears": [], "arcade_clears": []})", "duplicate field `arcade_clears`"},
        {R"({"tables": {"T": [{"initials": "A", "initials": "B", "fighter": "hel",
             "points": 1, "wins": 1}]}})",
         "duplicate field `initials`"},
        {R"({"tables": {"T": [{"initials": "A", "fighter": "hel", "points": 1}]}})",
         "missing field `wins`"},
        {R"({"tables": {"T": [{"wins": 1, "points": 1}]}})", "missing field `initials`"},
        {R"({"tables": {"T": [{"initials": "A", "wins": 1, "points": 1}]}})",
         "missing field `fighter`"},
        {R"({"tables": {"T": [{"initials": "A", "fighter": "hel", "points": -1, "wins": 0}]}})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"tables": {"T": [{"initials": "A", "fighter": "hel", "points": 1.5, "wins": 0}]}})",
         "expected u32"},
        {R"({"tables": {"T": [{"initials": "A", "fighter": "hel", "points": 4294967296,
             "wins": 0}]}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"tables": {"T": [{"initials": "A", "fighter": "hel", "points": 1e3, "wins": 0}]}})",
         "expected u32"},
        {R"({"tables": {"T": ["AAA"]}})", "expected struct Record"},
        {R"({"tables": {"T": [["A", "hel", 1]]}})", "invalid length 3"},
        {R"({"tables": []})", "expected a map"},
        {R"({"tables": null})", "expected a map"},
        {R"({"arcade_clears": [1]})", "expected a string"},
        {R"({"arcade_clears": "hel"})", "expected a sequence"},
        {R"("progress")", "expected struct Progress"},
        {R"([[], {}, 3])", "invalid length 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto doc = parse(c.text);
        ASSERT_TRUE(doc) << doc.error();
        auto read = read_progress(*doc);
        ASSERT_FALSE(read);
        EXPECT_THAT(read.error(), HasSubstr(c.message));
    }
}

TEST(ProgressJson, RecordOfFullRangeSurvives) {
    auto read = read_record(*parse(R"({"initials": "ZZZ", "fighter": "devil",
                                       "points": 4294967295, "wins": -0})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->points, 4294967295u);
    EXPECT_EQ(read->wins, 0u);
}

TEST(Parse, RefusesBadDocumentsWithAPosition) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "line 1"},
        {"{} x", "line 1"},
        {"{\n\"a\": }", "line 2"},
        {"\xEF\xBB\xBF{}", "line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto doc = parse(c.text);
        ASSERT_FALSE(doc) << c.text;
        EXPECT_THAT(doc.error(), HasSubstr(c.message)) << c.text;
    }
}

TEST(Parse, NamesWhereAKeyWasRepeated) {
    auto doc = parse("{\n  \"tables\": {},\n  \"tables\": {}\n}");
    ASSERT_TRUE(doc);
    EXPECT_EQ(duplicate(*doc, {"tables"}), "duplicate field `tables` at line 3 column 10");
    EXPECT_EQ(duplicate(*doc, {"arcade_clears"}), std::nullopt);
    // The bookkeeping member is no table.
    auto read = read_progress(*parse(R"({"tables": {"T": [], "T": []}})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tables.size(), 1u);
}

}  // namespace
