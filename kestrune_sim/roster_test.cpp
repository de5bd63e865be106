// The shipped roster: the eight fighter files and the trial list in assets/, read the way
// the game reads them and played through the simulation itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune_sim/data.hpp"
#include "kestrune_sim/input.hpp"

namespace {

using namespace sim;
using data::FighterDef;
using data::Kind;
using data::Stance;
using input::Button;
using Def = std::shared_ptr<const FighterDef>;

constexpr std::array<std::string_view, 8> IDS{"lucifer", "hel", "lord", "queen", "marquis", "harpy", "reaper", "devil"};

std::string read_asset(const std::string& relative) {
    const std::string path = std::string(KESTRUNE_SOURCE_DIR) + "/assets/" + relative;
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << "cannot open " << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every fighter, read once for the whole test binary. A file that does not load is
// reported by the load test; the others then find it missing.
const std::map<std::string, Def>& roster() {
    static const std::map<std::string, Def> defs = [] {
        std::map<std::string, Def> out;
        for (std::string_view id : IDS) {
            auto def = FighterDef::from_ron(read_asset("fighters/" + std::string(id) + ".ron"));
            if (def) {
                out.emplace(std::string(id), std::make_shared<const FighterDef>(std::move(*def)));
            }
        }
        return out;
    }();
    return defs;
}

const Def& fighter(std::string_view id) {
    static const Def none;
    auto it = roster().find(std::string(id));
    return it == roster().end() ? none : it->second;
}

const data::MoveDef* move(const FighterDef& def, std::string_view id) {
    auto index = def.find(std::string(id));
    return index ? &def.moves[*index] : nullptr;
}

TEST(Roster, EveryFileLoadsAndNamesItsFighter) {
    for (std::string_view id : IDS) {
        SCOPED_TRACE(std::string(id));
        auto def = FighterDef::from_ron(read_asset("fighters/" + std::string(id) + ".ron"));
        ASSERT_TRUE(def.has_value()) << def.error().text;
        EXPECT_EQ(def->id, id);
        EXPECT_FALSE(def->name.empty());
        EXPECT_FALSE(def->title.empty());
    }
}

// What makes a fighter a full fighter: normals in every stance with chains, a throw,
// three or more special moves on motion commands with enhanced versions, a Super, and an
// own Damnation with its beats.
TEST(Roster, EveryFighterHasAFullMoveList) {
    for (std::string_view id : IDS) {
        SCOPED_TRACE(std::string(id));
        const Def& def = fighter(id);
        ASSERT_TRUE(def);
        std::map<Stance, int> normals;
        int chains = 0, throws = 0, specials = 0, enhanced = 0, supers = 0, lows = 0, overheads = 0;
        for (const auto& m : def->moves) {
            if (m.kind == Kind::Normal && m.trigger && m.follows.empty() && !m.hits.empty()) {
                ++normals[m.stance];
            }
            if (!m.follows.empty()) {
                ++chains;
            }
            if (m.throw_ && m.trigger && m.trigger->button == Button::Throw) {
                ++throws;
            }
            if (m.kind == Kind::Special && m.trigger && !m.trigger->motion.empty()) {
                ++specials;
                if (m.enhanced) {
                    ++enhanced;
                }
            }
            if (m.kind == Kind::Super && m.trigger && m.cost > 0) {
                ++supers;
            }
            for (const auto& h : m.hits) {
                lows += h.level == data::Level::Low;
                overheads += h.level == data::Level::Overhead;
            }
        }
        EXPECT_GE(normals[Stance::Stand], 4);
        EXPECT_GE(normals[Stance::Crouch], 3);
        EXPECT_GE(normals[Stance::Air], 3);
        EXPECT_GE(chains, 1);
        EXPECT_GE(throws, 1);
        EXPECT_GE(specials, 3);
        EXPECT_GE(enhanced, 3);
        EXPECT_GE(supers, 1);
        EXPECT_GT(lows, 0);
        EXPECT_GT(overheads, 0);
        ASSERT_FALSE(def->damnations.empty());
        for (const auto& d : def->damnations) {
            EXPECT_FALSE(d.beats.empty()) << d.id;
        }
    }
}

// The moves the tutorial and its sparring partner perform, by id, with what the lessons
// rely on: the button that starts them, the chain they follow, their kind and cost.
TEST(Roster, LessonMovesExistWithTheirKinds) {
    struct Need {
        std::string_view fighter, move;
        Kind kind;
        std::optional<Button> button;  // none: a move without its own command
        std::string_view follows;      // empty: starts from neutral
        bool motion;                   // a motion command
    };
    const Need needs[] = {
        {"lucifer", "lp", Kind::Normal, Button::LP, "", false},
        {"lucifer", "lp2", Kind::Normal, Button::LP, "lp", false},
        {"lucifer", "lp3", Kind::Normal, Button::HP, "lp2", false},
        {"lucifer", "hp", Kind::Normal, Button::HP, "", false},
        {"lucifer", "sweep", Kind::Normal, Button::HK, "", false},
        {"lucifer", "throw", Kind::Normal, Button::Throw, "", false},
        {"lucifer", "morningstar", Kind::Special, Button::LP, "", true},
        {"lucifer", "morningstar_ex", Kind::Special, std::nullopt, "", false},
        {"lucifer", "wrath", Kind::Super, Button::HP, "", true},
        {"reaper", "lp", Kind::Normal, Button::LP, "", false},
        {"reaper", "lp2", Kind::Normal, Button::LP, "lp", false},
        {"reaper", "hp", Kind::Normal, Button::HP, "", false},
        {"reaper", "sweep", Kind::Normal, Button::HK, "", false},
        {"reaper", "throw", Kind::Normal, Button::Throw, "", false},
        {"reaper", "soul_hook", Kind::Special, Button::HP, "", true},
    };
    for (const Need& n : needs) {
        SCOPED_TRACE(std::string(n.fighter) + " " + std::string(n.move));
        const Def& def = fighter(n.fighter);
        ASSERT_TRUE(def);
        const data::MoveDef* m = move(*def, n.move);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->kind, n.kind);
        ASSERT_EQ(m->trigger.has_value(), n.button.has_value());
        if (n.button) {
            EXPECT_EQ(m->trigger->button, *n.button);
            EXPECT_EQ(!m->trigger->motion.empty(), n.motion);
        }
        if (n.follows.empty()) {
            EXPECT_TRUE(m->follows.empty());
        } else {
            EXPECT_NE(std::find(m->follows.begin(), m->follows.end(), n.follows), m->follows.end());
        }
    }
    const Def& lucifer = fighter("lucifer");
    ASSERT_TRUE(lucifer);
    // "Enhanced": one seal; "Infernal Wrath": three full seals.
    EXPECT_EQ(move(*lucifer, "morningstar")->enhanced, "morningstar_ex");
    EXPECT_EQ(move(*lucifer, "morningstar_ex")->cost, 100);
    EXPECT_EQ(move(*lucifer, "wrath")->cost, 300);
    EXPECT_EQ(move(*lucifer, "sweep")->stance, Stance::Crouch);
    EXPECT_TRUE(std::any_of(lucifer->damnations.begin(), lucifer->damnations.end(),
                            [](const data::DamnationDef& d) { return d.id == "bow"; }));
    // "Four attacks" wants a hit with a move on each of the four attack buttons.
    for (Button b : {Button::LP, Button::HP, Button::LK, Button::HK}) {
        EXPECT_TRUE(std::any_of(lucifer->moves.begin(), lucifer->moves.end(), [b](const data::MoveDef& m) {
            return m.trigger && m.trigger->button == b && m.trigger->motion.empty() && !m.trigger->hold &&
                   m.follows.empty() && m.stance == Stance::Stand && !m.hits.empty();
        })) << static_cast<int>(b);
    }
}

TEST(Roster, OnlyTheDevilRages) {
    for (std::string_view id : IDS) {
        const Def& def = fighter(id);
        ASSERT_TRUE(def) << id;
        EXPECT_EQ(def->boss.has_value(), id == "devil") << id;
    }
    const auto& boss = fighter("devil")->boss;
    ASSERT_TRUE(boss);
    EXPECT_GT(boss->health, 0);
    EXPECT_LE(boss->health, 100);
    EXPECT_GT(boss->damage, 100);
    EXPECT_GE(boss->speed, 100);
    EXPECT_GT(boss->meter, 0);
    for (std::string_view id : IDS) {
        EXPECT_LE(fighter(id)->health, fighter("devil")->health) << id;
    }
}

}  // namespace
