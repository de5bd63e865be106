/*
 * Checks the computer opponent with two fighters loaded from test data. The first tests compare
 * its tuning, trigger frames and move summaries with exact values. The next ones hold a fighting
 * world in one situation and ask for frames without stepping it, so many seeds meet the same
 * moment. The last three feed the frames back into the world and follow longer play. Fixed seeds
 * make every run repeatable, so the bounds on random choices do not fail by chance.
 */
#include "kestrune_sim/ai.hpp"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace sim;
using fighter::FighterState;
using input::InputFrame;

// A definition that cannot be parsed records a failure but still yields an empty one, so callers
// get a valid pointer and the test goes on.
std::shared_ptr<const data::FighterDef> fixture(const std::string& id) {
  std::ifstream file(std::string(KESTRUNE_SOURCE_DIR) + "/kestrune_sim/testdata/" + id + ".ron");
  std::stringstream text;
  text << file.rdbuf();
  auto def = data::FighterDef::from_ron(text.str());
  if (!def) ADD_FAILURE() << id << ": " << def.error().text;
  return std::make_shared<const data::FighterDef>(def ? std::move(*def) : data::FighterDef{});
}

world::Defs defs() { return {fixture("bruiser"), fixture("caster")}; }

world::Rules rules(std::uint64_t seed = 1) {
  world::Rules r;
  r.rounds_to_win = 2;
  r.round_seconds = 99;
  r.seed = seed;
  r.health = {100, 100};
  r.boss = false;
  return r;
}

// Steps without input until the fight phase, because the tests then set positions and states by
// hand.
world::World fighting(const world::Defs& d) {
  world::World w(d, rules());
  while (!w.phase.is<world::Phase::Fight>()) w.step(0);
  return w;
}

TEST(AiTuning, SkillSetsSevenValues) {
  struct Case {
    std::uint32_t skill;
    std::array<std::uint32_t, 7> values;  // delay, rethink, guard, insight, combo, punish, escape
  };
  // The first two values fall with skill and the other five rise. Skill 50 gives the midpoint
  // rounded down: the delay is (34 + 11) / 2 = 22.5, so 22. Anything above 100 plays as 100.
  const Case cases[] = {
      {0, {34, 44, 10, 35, 8, 5, 2}},
      {50, {22, 26, 48, 63, 50, 45, 28}},
      {100, {11, 9, 86, 92, 92, 85, 55}},
      {101, {11, 9, 86, 92, 92, 85, 55}},
      {4000000000u, {11, 9, 86, 92, 92, 85, 55}},
  };
  for (const auto& c : cases) {
    ai::Ai a(c.skill, 7);
    std::array<std::uint32_t, 7> got{a.delay, a.rethink, a.guard, a.insight, a.combo, a.punish, a.escape};
    EXPECT_EQ(got, c.values) << "skill " << c.skill;
    // Equality with a fresh generator also shows that construction draws no random number.
    EXPECT_EQ(a.rng, rng::Rng::seeded(7));
    EXPECT_EQ(a.mode, 2);
    EXPECT_EQ(a.damn, 2);
    EXPECT_EQ(a.wait, 0u);
  }
}

TEST(AiCommand, FramesFacingRight) {
  using data::Dir;
  using input::Button;
  // The trigger is built from its parts rather than nested in the table: GCC 12 at -O3
  // reports the brace-built motion vectors as maybe uninitialised.
  struct Case {
    std::vector<Dir> motion;
    std::optional<Dir> hold;
    Button button;
    InputFrame extra;
    std::vector<InputFrame> frames;
  };
  // Up, down, left and right are the bits 1, 2, 4 and 8, with the buttons above them. The first
  // case gives 2 and 8 for two frames each, both after a neutral frame, then one more neutral
  // frame before 16. In the second, back and button make 4 + 128 = 132. In the third, the extra 2
  // stays held under the button: 2 + 64 = 66.
  const std::vector<Case> cases = {
      {{Dir::Down, Dir::Forward}, std::nullopt, Button::LP, 0, {0, 2, 2, 0, 8, 8, 0, 16, 16}},
      {{}, Dir::Back, Button::HK, 0, {4, 132, 132}},
      {{}, std::nullopt, Button::LK, 2, {2, 66, 66}},
      {{Dir::Up}, std::nullopt, Button::Throw, 0, {0, 1, 1, 0, 512, 512}},
  };
  for (const auto& c : cases) {
    data::Trigger trigger;
    trigger.motion = c.motion;
    trigger.hold = c.hold;
    trigger.button = c.button;
    EXPECT_EQ(ai::command(trigger, c.extra), c.frames);
  }
}

TEST(AiTool, ReadsReachAndTimingFromTheMoves) {
  auto bruiser = fixture("bruiser");
  auto caster = fixture("caster");
  // A stomp whose every hit lies below the floor line: its top is below 0 too.
  data::FighterDef digger;
  data::MoveDef stomp;
  stomp.id = "stomp";
  stomp.total = 20;
  data::HitDef below;
  below.from = 6;
  below.to = 8;
  below.area = {200, -300, 200, 100};
  below.damage = 20;
  below.level = data::Level::Low;
  stomp.hits = {below, below};
  // This hit reaches only 100 + 50 + 120 = 270, so the first one sets the reach, while the damage
  // adds up to 20 + 20 = 40. A search for the highest top that began at 0 would miss both negative
  // tops.
  stomp.hits[1].area = {100, -500, 100, 150};
  digger.moves.push_back(stomp);
  struct Case {
    const data::FighterDef* fighter;
    const char* move;
    std::int32_t startup, near, far, top, damage;
    data::Level level;
  };
  using data::Level;
  const Case cases[] = {
      // 420 + 250 + 120
      {bruiser.get(), "jab", 4, 0, 790, 1500, 30, Level::Mid},
      // two hits: the farther one, plus nothing moved
      {bruiser.get(), "uppercut_plus", 5, 0, 670, 2600, 140, Level::Mid},
      // 350 + 250 + 120 + (18 - 4 + 1) * 120 for the hit ending at 18
      {bruiser.get(), "rush", 6, 0, 2520, 1500, 90, Level::Mid},
      // a throw reaches its range less 40
      {bruiser.get(), "grab", 3, 0, 660, 0, 120, Level::Mid},
      // the counter has nothing but its window
      {bruiser.get(), "parry", 30, 0, 1300, 0, 0, Level::Mid},
      {bruiser.get(), "sweep", 8, 0, 990, 220, 60, Level::Low},
      // a flying projectile: 70 * 90 + 500, at most 4600
      {caster.get(), "spark", 12, 1200, 4600, 0, 60, Level::Mid},
      // a standing one: 1500 -+ (200 + 150)
      {caster.get(), "orb", 10, 1150, 1850, 0, 50, Level::Overhead},
      {caster.get(), "blink", 36, 900, 3600, 0, 0, Level::Mid},
      // 200 + 100 + 120; the higher of -200 and -350
      {&digger, "stomp", 6, 0, 420, -200, 40, Level::Low},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.move);
    auto index = c.fighter->find(c.move);
    // The index is dereferenced next, so a missing move ends the whole test here.
    ASSERT_TRUE(index);
    auto t = ai::tool(*index, c.fighter->moves[*index]);
    EXPECT_EQ(t.index, *index);
    EXPECT_EQ(t.startup, c.startup);
    EXPECT_EQ(t.near, c.near);
    EXPECT_EQ(t.far, c.far);
    EXPECT_EQ(t.top, c.top);
    EXPECT_EQ(t.damage, c.damage);
    EXPECT_EQ(t.level, c.level);
  }
}

TEST(Ai, KeepsItsModeAndTurnsForwardWithTheFacing) {
  auto d = defs();
  for (bool swapped : {false, true}) {
    world::World w = fighting(d);
    w.fighters[0].x = swapped ? 2000 : -2000;
    w.fighters[0].facing = swapped ? -1 : 1;
    w.fighters[1].x = swapped ? -2000 : 2000;
    w.fighters[1].facing = swapped ? 1 : -1;
    ai::Ai a(50, 3);
    a.mode = 3;  // approach
    // The wait outlasts the 31 calls below, so no new decision replaces the preset mode.
    a.wait = 40;
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(a.next(w, 0), swapped ? input::LEFT : input::RIGHT) << "step " << i;
    }
    // Close enough: approaching means standing still.
    w.fighters[1].x = w.fighters[0].x + (swapped ? -600 : 600);
    // The stored glimpses still show the opponent 4000 units away. With a delay of 22 steps at
    // skill 50, the new distance of 600 would otherwise be noticed too late for the next call.
    a.glimpses.clear();
    EXPECT_EQ(a.next(w, 0), 0);
  }
}

TEST(Ai, TriesAboutHalfOfTheThrowBreaksAtTopSkill) {
  auto d = defs();
  world::World w = fighting(d);
  w.fighters[0].state = FighterState::Thrown{};
  int tried = 0;
  const int runs = 400;
  for (int seed = 0; seed < runs; ++seed) {
    // Seeds that differ only in their lowest bit can give the same draws, so doubling keeps the
    // 400 runs distinct.
    ai::Ai a(100, static_cast<std::uint64_t>(seed) * 2);
    for (int step = 1; step <= 12; ++step) {
      InputFrame frame = a.next(w, 0);
      if (frame & input::THROW) {
        ++tried;
        EXPECT_GE(step, 2);
        EXPECT_LE(step, 8);
        EXPECT_EQ(frame, input::THROW);
      }
    }
  }
  // The escape value at skill 100 is 55, so about 220 of the 400 runs should press the button; the
  // bounds accept 181 to 259.
  EXPECT_GT(tried, runs * 45 / 100);
  EXPECT_LT(tried, runs * 65 / 100);
}

TEST(Ai, BreaksLongCombosWhenItHasTheMeter) {
  auto d = defs();
  struct Case {
    std::uint16_t combo_hits;
    std::int32_t meter;
    bool hit_stop;
    bool tries;
  };
  // The first case just meets every condition: three hits, 200 meter and no hit stop. Each of the
  // others breaks exactly one of them.
  const Case cases[] = {{3, 200, false, true}, {2, 300, false, false}, {5, 199, false, false}, {3, 200, true, false}};
  for (const auto& c : cases) {
    world::World w = fighting(d);
    w.fighters[0].state = FighterState::HitStun{20};
    w.fighters[0].combo_hits = c.combo_hits;
    w.fighters[0].meter = c.meter;
    w.fighters[0].facing = -1;  // Forward is sent as Left
    w.hit_stop = c.hit_stop ? 5 : 0;
    int tried = 0;
    for (std::uint64_t seed = 0; seed < 200; seed += 2) {
      ai::Ai a(100, seed);
      std::vector<InputFrame> sent;
      for (int i = 0; i < 3; ++i) sent.push_back(a.next(w, 0));
      // An attempt is this exact sequence. Any other run must stay neutral for all three frames,
      // so a half-sent command fails the test.
      if (sent == std::vector<InputFrame>{0, input::BLOCK | input::LEFT, input::LEFT}) {
        ++tried;
      } else {
        EXPECT_EQ(sent, std::vector<InputFrame>(3, 0));
      }
    }
    if (c.tries) {
      // The loop makes 100 runs, and an escape value of 55 puts the expected count near 55.
      EXPECT_GT(tried, 40);
      EXPECT_LT(tried, 70);
    } else {
      EXPECT_EQ(tried, 0);
    }
  }
}

TEST(Ai, SameSkillAndSeedPlayAlikeAndNeverTouchTheWorld) {
  auto d = defs();
  world::World w(d, rules(9));
  ai::Ai a(70, 11), b(70, 11), other(70, 12);
  bool differed = false;
  for (int step = 0; step < 3000; ++step) {
    const std::uint64_t before = w.state_hash();
    // The full copy backs up the hash by comparing the worlds themselves.
    const world::World copy = w;
    InputFrame fa = a.next(w, 0);
    InputFrame fb = b.next(w, 0);
    InputFrame fo = other.next(w, 0);
    ai::Ai side1(100, 5);
    (void)side1.next(w, 1);
    ASSERT_EQ(fa, fb) << "step " << step;
    differed |= fa != fo;
    ASSERT_EQ(w.state_hash(), before);
    ASSERT_TRUE(w == copy);
    // Only the first opponent steers the world. The other two answer the same situations, so a
    // differing frame comes from the seed alone.
    w.step(input::step_input(fa, 0));
  }
  EXPECT_TRUE(differed) << "the seed should matter";
}

TEST(Ai, JudgmentWinnerWaitsThenFinishes) {
  auto d = defs();
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    world::World w = world::World::judgment(d, rules(), 0);
    w.fighters[0].x = -2500;  // out of every range: it has to walk in
    ai::Ai a(100, seed);
    bool damned = false, struck = false;
    for (int step = 0; step < 1200 && !w.phase.is<world::Phase::MatchOver>(); ++step) {
      InputFrame frame = a.next(w, 0);
      // The phase clock is read before the step, so it belongs to the same world the frame was
      // chosen for.
      if (w.phase_frame < 70) {
        EXPECT_EQ(frame, 0) << "seed " << seed;
      }
      for (const auto& e : w.step(input::step_input(frame, 0))) {
        damned |= e.is<world::Event::DamnationStart>();
        struck |= e.is<world::Event::MoveStart>();
      }
    }
    EXPECT_TRUE(w.phase.is<world::Phase::MatchOver>()) << "seed " << seed;
    // Reaching the end of the match is not enough: the winner must have started a finisher or at
    // least one move.
    EXPECT_TRUE(damned || struck) << "seed " << seed;
  }
}

// Thousands of steps of computer against computer, on both sides and through rounds,
// pin the opponent's behaviour: any change to its decisions changes this hash.
TEST(Ai, GoldenMatchHash) {
  auto d = defs();
  world::World w(d, rules(42));
  ai::Ai left(100, 1), right(60, 2);
  std::uint32_t steps = 0;
  for (; steps < 6000; ++steps) {
    std::uint64_t before = w.state_hash();
    // Both sides choose from the same world before it steps, so neither can react to the other's
    // frame for this step.
    InputFrame a = left.next(w, 0);
    InputFrame b = right.next(w, 1);
    ASSERT_EQ(w.state_hash(), before);
    w.step(input::step_input(a, b));
  }
  EXPECT_EQ(w.state_hash(), 14730107749261989179u) << "steps " << steps;
}

}  // namespace
