/*
 * Checks the trial tools from text to verdict: trial lists are parsed, steps become input frames,
 * a ring is set up, a performer plays a trial, and a referee counts the steps out of world events.
 * Expected frames are written as raw bit sums, where 1, 2, 4 and 8 are up, down, left and right,
 * 16 is LP, 32 HP, 64 LK, 128 HK, 256 Block and 512 Throw. Many tests share the fighter built by
 * fighter(), so a change to its triggers, stances or enhanced ids also changes the expected values
 * further down.
 */
#include "kestrune_sim/trials.hpp"

#include <limits>
#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace sim;
using data::Dir;
using input::Button;
using input::InputFrame;
using Frames = std::vector<InputFrame>;
using world::Event;

// A striking move gets one hit, active on frames 3 to 5 of 20. With strikes false the hit list
// stays empty, which is what makes the referee count the move when it starts.
data::MoveDef move(const char* id, std::optional<data::Trigger> trigger, bool strikes = true) {
  data::MoveDef m;
  m.id = id;
  m.name = id;
  m.trigger = std::move(trigger);
  m.total = 20;
  if (strikes) {
    data::HitDef hit;
    hit.from = 3;
    hit.to = 5;
    hit.area = {100, 800, 300, 200};
    hit.damage = 40;
    hit.hit_stun = 12;
    hit.block_stun = 8;
    m.hits.push_back(hit);
  }
  return m;
}

// With the defaults this is a bare button, with neither a motion nor a held direction.
data::Trigger press(Button button, std::vector<Dir> motion = {}, std::optional<Dir> hold = std::nullopt) {
  return data::Trigger{std::move(motion), hold, button};
}

// A small fighter whose moves cover what the trials translate: plain buttons, motions,
// a crouching normal, an enhanced special and a move without a trigger.
data::FighterDef fighter() {
  data::FighterDef f;
  f.id = "tester";
  f.name = "Tester";
  f.title = "Test";
  f.health = 1000;
  f.jump_speed = 60;
  f.gravity = 4;
  f.push_half = 300;
  f.stand = f.crouch = f.air = {{0, 0, 600, 1800}};
  f.moves.push_back(move("jab", press(Button::LP)));
  f.moves.push_back(move("low_kick", press(Button::LK)));
  // back() is the move just pushed, so an edit like this has to follow its own push_back directly.
  f.moves.back().stance = data::Stance::Crouch;
  f.moves.push_back(move("fireball", press(Button::LP, {Dir::Down, Dir::Forward})));
  f.moves.back().kind = data::Kind::Special;
  f.moves.back().enhanced = "big_fireball";
  // Without a trigger this move can be reached only through the enhanced id of "fireball".
  f.moves.push_back(move("big_fireball", std::nullopt));
  f.moves.push_back(move("heavy", press(Button::HP)));
  f.moves.back().enhanced = "heavier";
  f.moves.push_back(move("heavier", std::nullopt));
  f.moves.push_back(move("kick", press(Button::HK)));
  // The one move here that has a trigger but no hits; the referee test depends on that pairing.
  f.moves.push_back(move("taunt", press(Button::Throw, {}, Dir::Back), false));
  // It has no trigger and no other move names it as enhanced, so no input can lead to it.
  f.moves.push_back(move("ghost", std::nullopt, false));
  // Enhanced ids that name each other in a circle.
  f.moves.push_back(move("yin", std::nullopt));
  f.moves.back().enhanced = "yang";
  f.moves.push_back(move("yang", std::nullopt));
  f.moves.back().enhanced = "yin";
  return f;
}

TEST(TrialList, Reads) {
  // The text also exercises what the reader tolerates: a comment, trailing commas, fields in
  // either order and an optional Trial name before the parentheses.
  auto list = trials::read_list(R"({
        // two trials for one fighter, the second with a record name
        "brawler": [
            (gap: 1800, steps: [(0, "jab"), (12, "straight")]),
            Trial(steps: [(0, "jump"), (30, "dive")], gap: 2400,),
        ],
        "caster": [],
        "brawler": [(gap: 900, steps: [(0, "poke")])],
    })");
  // The message is streamed only when the assertion fails, so error() is asked only of a list that
  // was refused.
  ASSERT_TRUE(list) << list.error();
  // Three entries make two keys, because "brawler" is written twice.
  ASSERT_EQ(list->size(), 2u);
  // The fighter named last keeps its list.
  ASSERT_EQ(list->at("brawler").size(), 1u);
  EXPECT_EQ(list->at("brawler")[0], (trials::Trial{900, {{0, "poke"}}}));
  EXPECT_TRUE(list->at("caster").empty());

  // The first two trials again, this time without a later "brawler" entry replacing them, so that
  // the named trial with its fields swapped can be compared.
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
  // Each row breaks one rule: an unknown field, no gap, no steps, gap given twice, a step number
  // of 70000, a step of three parts, a name other than Trial, and text after the closing brace.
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
    // Messages have to begin with two numbers joined by a colon. MatchesRegex tests the whole
    // string, hence the trailing ".*".
    EXPECT_THAT(list.error(), ::testing::MatchesRegex("^[0-9]+:[0-9]+.*")) << list.error();
  }
}

TEST(TrialCommand, Frames) {
  struct Case {
    const char* what;
    data::Trigger trigger;
    InputFrame extra;
    Frames frames;
  };
  // A motion is played as a neutral frame and two frames per direction, with a neutral frame
  // between directions and another before the button: 0, 2 2, 0, 8 8, 0, 16. A held direction
  // comes one frame early and stays for the button, 4 then 4 + 128 = 132. Extra bits join the
  // button frame alone, 256 + 2 = 258.
  const Case cases[] = {
      {"quarter circle", press(Button::LP, {Dir::Down, Dir::Forward}), 0, {0, 2, 2, 0, 8, 8, 0, 16}},
      {"hold back", press(Button::HK, {}, Dir::Back), 0, {4, 132}},
      {"extra bits", press(Button::Block, {Dir::Up}), 2, {0, 1, 1, 2, 258}},
      {"throw", press(Button::Throw), 0, {0, 512}},
  };
  for (const auto& c : cases) EXPECT_EQ(trials::command(c.trigger, c.extra), c.frames) << c.what;
}

TEST(TrialStepInputs, Steps) {
  const auto f = fighter();
  struct Case {
    const char* text;
    std::optional<Frames> frames;
  };
  // A jump is up and right together, 1 + 8 = 9, for two frames. A crouching move adds down to both
  // frames, 2 then 2 + 64 = 66. An enhanced move is the input of its base move followed by 0, 256,
  // where the neutral frame makes Block a fresh press.
  const Case cases[] = {
      {"jump", Frames{9, 9}},
      {"jab", Frames{0, 16}},
      {"low_kick", Frames{2, 66}},
      {"heavier", Frames{0, 32, 0, 256}},
      {"big_fireball", Frames{0, 2, 2, 0, 8, 8, 0, 16, 0, 256}},
      {"nothing", std::nullopt},
      {"ghost", std::nullopt},
      {"yin", std::nullopt},  // a circle of enhanced moves ends in nothing
  };
  for (const auto& c : cases) EXPECT_EQ(trials::step_inputs(f, c.text), c.frames) << c.text;
}

// The search runs backwards, from an enhanced id to the move that names it. No move names "heavy"
// as its enhanced form, so the answer there is null.
TEST(TrialPlain, FindsTheBaseMove) {
  const auto f = fighter();
  ASSERT_NE(trials::plain(f, "heavier"), nullptr);
  EXPECT_EQ(trials::plain(f, "heavier")->id, "heavy");
  EXPECT_EQ(trials::plain(f, "heavy"), nullptr);
}

world::Rules plain_rules() {
  world::Rules r;
  r.rounds_to_win = 2;
  r.round_seconds = 99;
  // A fixed seed keeps the worlds built from these rules alike from run to run.
  r.seed = 1;
  // These are percentages of full health, not points.
  r.health = {100, 100};
  return r;
}

// Both sides point to one shared definition; World aborts when either pointer is null.
world::Defs both() {
  auto f = std::make_shared<const data::FighterDef>(fighter());
  return {f, f};
}

TEST(TrialRing, PlacesTheFightersReadyToFight) {
  struct Case {
    std::int32_t distance;
    std::int32_t left, right;
  };
  // Half the distance goes to either side, rounded toward zero, so 1801 gives 900 and a negative
  // distance swaps the sides. The last row needs halving before negating: the smallest int32 has
  // no positive counterpart, but its half, -1073741824, has one.
  const Case cases[] = {{1800, -900, 900},
                        {1801, -900, 900},
                        {0, 0, 0},
                        {-600, 300, -300},
                        {std::numeric_limits<std::int32_t>::min(), 1073741824, -1073741824}};
  for (const auto& c : cases) {
    auto w = trials::ring(both(), plain_rules(), c.distance);
    // The ring starts in the fight itself, without the intro phase during which World lets nobody
    // act.
    EXPECT_TRUE(w.phase.is<world::Phase::Fight>());
    EXPECT_EQ(w.phase_frame, 0u);
    EXPECT_EQ(w.fighters[0].x, c.left) << c.distance;
    EXPECT_EQ(w.fighters[1].x, c.right) << c.distance;
    EXPECT_EQ(w.fighters[0].meter, 300);
    EXPECT_EQ(w.fighters[1].meter, 300);
  }
}

TEST(TrialPerformer, WaitsPassesOverAndMirrors) {
  // Eighteen calls cover it all: three waits and the two jab frames, one empty result for the
  // unknown step, eight fireball frames, then four empty results once the trial is over.
  const trials::Trial t{1800, {{3, "jab"}, {0, "nothing"}, {0, "fireball"}}};
  for (bool left : {false, true}) {
    auto w = trials::ring(both(), plain_rules(), 1800);
    // The world is not stepped between calls, so this facing holds throughout and forward becomes
    // LEFT.
    if (left) w.fighters[0].facing = -1;
    trials::Performer p;
    std::vector<std::optional<InputFrame>> sent;
    for (int i = 0; i < 18; ++i) sent.push_back(p.next(w, t));
    const InputFrame fwd = left ? input::LEFT : input::RIGHT;
    const std::vector<std::optional<InputFrame>> expected{0,
                                                          0,
                                                          0,
                                                          0,
                                                          16,            // three waits, then the jab
                                                          std::nullopt,  // a step naming nothing is passed over
                                                          0,
                                                          2,
                                                          2,
                                                          0,
                                                          fwd,
                                                          fwd,
                                                          0,
                                                          16,
                                                          std::nullopt,
                                                          std::nullopt,
                                                          std::nullopt,
                                                          std::nullopt};
    EXPECT_EQ(sent, expected) << (left ? "facing left" : "facing right");
  }
}

// --- the referee ------------------------------------------------------------------------

std::size_t index_of(const data::FighterDef& f, const char* id) { return *f.find(id); }

// The fields follow the order used in World: heavy flag, combo count, damage, attacking side, move
// index and the point of contact.
Event hit(const data::FighterDef& f, const char* id, std::uint16_t combo, std::size_t side = 0) {
  return Event::Hit{false, combo, 30, side, index_of(f, id), 0, 900};
}

trials::Trial trial(std::initializer_list<const char*> moves) {
  trials::Trial t;
  t.gap = 1800;
  // The waits are 0 because the referee tests hand over events directly instead of playing the
  // trial.
  for (const char* m : moves) t.steps.push_back({0, m});
  return t;
}

TEST(TrialAttempt, JumpPunchKick) {
  const auto f = fighter();
  const auto t = trial({"jump", "jab", "kick"});
  struct Step {
    std::vector<Event> events;
    std::size_t done;
    bool complete;
  };
  // The rows form one sequence: done is the count after the row, and complete is true just for the
  // call that finishes the trial. The jump adds nothing to the combo, so the jab after it still
  // arrives as hit 1.
  const std::vector<Step> steps = {
      {{Event::Jump{0}}, 1, false},
      {{Event::Jump{1}, hit(f, "jab", 1, 1)}, 1, false},  // the other side does not count
      {{hit(f, "jab", 1)}, 2, false},
      {{hit(f, "jab", 2)}, 2, false},                // the same punch hitting again
      {{Event::Land{0}, Event::Jump{0}}, 2, false},  // ignored while a combo is counted
      {{hit(f, "kick", 3)}, 3, true},
      {{hit(f, "kick", 4)}, 3, false},  // nothing more once done
  };
  // One Attempt lives through all the rows, so reordering them changes what the later ones test.
  trials::Attempt attempt;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(attempt.observe(f, t, steps[i].events), steps[i].complete) << "step " << i;
    EXPECT_EQ(attempt.done, steps[i].done) << "step " << i;
  }
}

TEST(TrialAttempt, RestartsAndMisses) {
  const auto f = fighter();
  const auto t = trial({"jab", "heavy", "kick"});
  struct Step {
    Event event;
    std::size_t done;
    std::uint16_t combo;
  };
  // combo follows the latest hit even when done drops to 0, because the next hit is judged against
  // it. That is why "jab" at 2 after a 4 restarts the count yet earns nothing, while "jab" at 1
  // does. A landing leaves combo as it was.
  const std::vector<Step> steps = {
      {hit(f, "jab", 1), 1, 1},   {hit(f, "heavy", 2), 2, 2},
      {hit(f, "jab", 1), 1, 1},    // a new combo that starts the trial afresh
      {hit(f, "kick", 2), 0, 2},   // out of order: a miss
      {hit(f, "heavy", 3), 0, 3},  // no first step before it
      {hit(f, "jab", 4), 0, 4},    // the first move, but not as a fresh combo
      {hit(f, "jab", 2), 0, 2},    // not above the counted combo: restarts, but not fresh
      {Event::Land{0}, 0, 2},     {hit(f, "jab", 1), 1, 1},
      {hit(f, "jab", 2), 1, 2},  // hitting again with the last counted move
      {hit(f, "heavy", 3), 2, 3},
  };
  trials::Attempt attempt;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::vector<Event> events{steps[i].event};
    EXPECT_FALSE(attempt.observe(f, t, events)) << "step " << i;
    EXPECT_EQ(attempt.done, steps[i].done) << "step " << i;
    EXPECT_EQ(attempt.combo, steps[i].combo) << "step " << i;
  }
}

// "taunt" has no hits and so can produce no hit event; its start has to count instead. The jab
// that follows still opens its combo at 1.
TEST(TrialAttempt, MovesThatDoNotStrikeCountWhenStarted) {
  const auto f = fighter();
  const auto t = trial({"taunt", "jab"});
  trials::Attempt attempt;
  std::vector<Event> start_jab{Event::MoveStart{0, index_of(f, "jab")}};
  EXPECT_FALSE(attempt.observe(f, t, start_jab));
  EXPECT_EQ(attempt.done, 0u) << "a striking move counts by its hits";
  std::vector<Event> taunt{Event::MoveStart{0, index_of(f, "taunt")}};
  EXPECT_FALSE(attempt.observe(f, t, taunt));
  EXPECT_EQ(attempt.done, 1u);
  std::vector<Event> jab{hit(f, "jab", 1)};
  EXPECT_TRUE(attempt.observe(f, t, jab));
}

// With no steps, done equals the number of steps from the beginning, and observe() must not take
// that for a completed trial.
TEST(TrialAttempt, TrialWithoutStepsNeverCompletes) {
  const auto f = fighter();
  const trials::Trial empty{1800, {}};
  trials::Attempt attempt;
  std::vector<Event> events{Event::Jump{0}, hit(f, "jab", 1), Event::Land{0}};
  EXPECT_FALSE(attempt.observe(f, empty, events));
  EXPECT_EQ(attempt.done, 0u);
}

}  // namespace
