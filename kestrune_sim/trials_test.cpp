#include "kestrune_sim/trials.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace sim;

TEST(TrialList, Reads) {
    auto list = trials::read_list(R"({
        // two trials for one fighter, the second with a record name
        "brawler": [
            (gap: 1800, steps: [(0, "jab"), (12, "straight")]),
            Trial(steps: [(0, "jump"), (30, "dive")], gap: 2400,),
        ],
        "caster": [],
        "brawler": [(gap: 900, steps: [(0, "poke")])],
    })");
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    // The fighter named last keeps its list.
    ASSERT_EQ(list->at("brawler").size(), 1u);
    EXPECT_EQ(list->at("brawler")[0], (trials::Trial{900, {{0, "poke"}}}));
    EXPECT_TRUE(list->at("caster").empty());

    auto two = trials::read_list(R"({"brawler": [
        (gap: 1800, steps: [(0, "jab"), (12, "straight")]),
        Trial(steps: [(0, "jump"), (30, "dive")], gap: 2400)]})");
    ASSERT_TRUE(two) << two.error();
    EXPECT_EQ(two->at("brawler")[1], (trials::Trial{2400, {{0, "jump"}, {30, "dive"}}}));
}

TEST(TrialList, Refusals) {
    struct Case {
        const char* text;
        const char* names;
    };
    const Case cases[] = {
        {R"({"a": [(gap: 1, steps: [], wait: 3)]})", "wait"},
        {R"({"a": [(steps: [])]})", "gap"},
        {R"({"a": [(gap: 1)]})", "steps"},
        {R"({"a": [(gap: 1, gap: 2, steps: [])]})", "gap"},
        {R"({"a": [(gap: 1, steps: [(70000, "jab")])]})", ""},
        {R"({"a": [(gap: 1, steps: [(1, "jab", 2)])]})", ""},
        {R"({"a": [Lesson(gap: 1, steps: [])]})", "Trial"},
        {R"({"a": []} {})", ""},
    };
    for (const auto& c : cases) {
        auto list = trials::read_list(c.text);
        ASSERT_FALSE(list) << c.text;
        EXPECT_THAT(list.error(), ::testing::HasSubstr(c.names)) << c.text;
        EXPECT_THAT(list.error(), ::testing::MatchesRegex("^[0-9]+:[0-9]+.*")) << list.error();
    }
}

}  // namespace
