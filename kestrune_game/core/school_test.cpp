/*
 * Checks the lesson table, the goal checks, the opponent's frames and the restarts against the
 * shipped fighters. Most tests set the world's state by hand and pass in made-up events, so the
 * simulation itself does not run and each count can be followed step by step. One test near the
 * end plays the block lessons through real simulation steps instead. Where a test runs several
 * cases, each gets a new School, because marks and counts carry over from call to call.
 */
#include "kestrune_game/core/school.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrune_game/core/training.hpp"
#include "kestrune_game/testing/testfighters.hpp"
#include "kestrune_sim/trials.hpp"

namespace kestrune::school {
namespace {

using sim::fighter::FighterState;
using sim::world::Event;
using sim::world::World;
using testing::fighting;
using testing::shipped;

// GoogleTest builds a new fixture for each test, so changes to `world` do not reach the next one.
class Lessons : public ::testing::Test {
 protected:
  std::shared_ptr<const sim::data::FighterDef> pupil = shipped(PUPIL);
  std::shared_ptr<const sim::data::FighterDef> tutor = shipped(TUTOR);
  World world = fighting(pupil, tutor);

  // value() throws for an unknown id, so a renamed move fails the test instead of comparing a
  // wrong index.
  std::size_t move(std::string_view id) const { return pupil->find(id).value(); }
  // A hit by the pupil, side 0. `combo` is the hit's place in the running combo and matters to the
  // combo goals; the damage is only carried along, as no health is taken from it here.
  Event hit(std::string_view id, std::uint16_t combo = 1) const {
    return Event::Hit{.heavy = false, .combo = combo, .damage = 10, .side = 0, .move_index = move(id)};
  }
};

// The table names moves by plain strings, so a misspelt id would still compile and leave a goal
// that no event can meet.
TEST_F(Lessons, EveryNamedMoveIsInTheShippedFighters) {
  ASSERT_EQ(lessons().size(), 14u);
  for (const Lesson& lesson : lessons()) {
    SCOPED_TRACE(std::string(lesson.name));
    if (const auto* goal = lesson.goal.as<Goal::Move>()) {
      EXPECT_TRUE(pupil->find(goal->id)) << goal->id;
    }
    if (const auto* goal = lesson.goal.as<Goal::Combo>()) {
      for (std::string_view id : goal->ids) {
        EXPECT_TRUE(pupil->find(id)) << id;
      }
    }
    for (const auto& step : lesson.steps) {
      for (const Input& input : step) {
        if (const auto* m = input.as<Input::Move>()) {
          EXPECT_TRUE(pupil->find(m->id)) << m->id;
        }
        if (const auto* d = input.as<Input::Damnation>()) {
          bool found = false;
          for (const auto& damnation : pupil->damnations) {
            found = found || damnation.id == d->id;
          }
          EXPECT_TRUE(found) << d->id;
        }
      }
    }
    for (const Attack& attack : lesson.attacks) {
      // Looked up in the tutor's moves, since side 1 plays them. opponent() passes over a move
      // without a command silently, so this is where such a mistake shows.
      auto frames = sim::trials::step_inputs(*tutor, attack.move);
      EXPECT_TRUE(frames && !frames->empty()) << attack.move;
    }
    // Holds in both directions: an attacking opponent needs attacks, and one that stands or guards
    // must list none.
    EXPECT_EQ(lesson.dummy == Drill::Attack, !lesson.attacks.empty());
  }
}

TEST_F(Lessons, GoalsCountOnlyWhatTheyAskFor) {
  // Each case is a run of steps: the pupil's state in that step, the step's events, and
  // whether the goal is reached in it.
  struct Step {
    FighterState state;
    std::vector<Event> events;
    bool reached;
  };
  struct Case {
    std::string name;
    Goal goal;
    std::vector<Step> steps;
  };
  const FighterState idle = FighterState::Idle{};
  // The last step of several cases repeats a success and expects false, as marks that are already
  // complete report nothing. In the four buttons case the double `lp` sets one bit, while the
  // block, side 1's `lk` and the `throw` hit set none; `hp`, the pupil's own `lk` and `hk` then
  // complete 0b1111. Events of the wrong side come before the right one, so that a missing side
  // check would fail.
  const std::vector<Case> cases{
      {"walk both ways",
       Goal::Walk{},
       {{FighterState::Walk{1}, {}, false},
        {FighterState::Walk{1}, {}, false},
        {FighterState::Walk{-1}, {}, true},
        {FighterState::Walk{1}, {}, false}}},
      {"jump, then crouch",
       Goal::JumpCrouch{},
       {{idle, {Event::Jump{1}}, false},
        {idle, {Event::Jump{0}}, false},
        {FighterState::Crouch{}, {}, true},
        {FighterState::Crouch{}, {}, false}}},
      {"a held dash counts once",
       Goal::Dash{},
       {{FighterState::Dash{1}, {}, true},
        {FighterState::Dash{1}, {}, false},
        {idle, {}, false},
        {FighterState::Dash{1}, {}, true}}},
      {"four buttons need four hits",
       Goal::FourButtons{},
       {{idle, {hit("lp"), hit("lp", 2)}, false},
        {idle, {Event::Block{.side = 0}}, false},
        {idle, {hit("hp")}, false},
        {idle, {Event::Hit{.side = 1, .move_index = move("lk")}}, false},
        {idle, {hit("lk"), hit("throw")}, false},
        {idle, {hit("hk")}, true},
        {idle, {hit("hk")}, false}}},
      {"block the tutor's attack",
       Goal::Block{},
       {{idle, {Event::Block{.side = 0}}, false}, {idle, {Event::Block{.side = 1}}, true}}},
      {"throw", Goal::Throw{}, {{idle, {Event::Throw{1}}, false}, {idle, {Event::Throw{0}}, true}}},
      {"break a throw", Goal::BreakThrow{}, {{idle, {}, false}, {idle, {Event::ThrowBreak{}}, true}}},
      {"start the named move",
       Goal::Move{"morningstar"},
       {{idle, {Event::MoveStart{0, move("lp")}}, false},
        {idle, {Event::MoveStart{1, move("morningstar")}}, false},
        {idle, {Event::MoveStart{0, move("morningstar")}}, true}}},
      {"an enhanced move counts as its own id",
       Goal::Move{"morningstar_ex"},
       {{idle, {Event::MoveStart{0, move("morningstar")}}, false},
        {idle, {Event::Enhanced{0, move("morningstar_ex")}}, true}}},
      {"combo in order",
       Goal::Combo{{"lp", "lp2", "lp3"}},
       {{idle, {hit("lp", 1)}, false}, {idle, {hit("lp2", 2)}, false}, {idle, {hit("lp3", 3)}, true}}},
      {"breaker of the pupil",
       Goal::Breaker{},
       {{idle, {Event::Breaker{1}}, false}, {idle, {Event::Breaker{0}}, true}}},
      {"judgment",
       Goal::Judgment{},
       {{idle, {Event::DamnationStart{1, 0}}, false}, {idle, {Event::DamnationStart{0, 0}}, true}}},
  };
  for (const Case& c : cases) {
    School school;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // The world is shared by the cases, but its state is overwritten before each check, and
      // events are read only from the step itself.
      world.fighters[0].state = c.steps[i].state;
      EXPECT_EQ(school.reached(c.goal, world, c.steps[i].events), c.steps[i].reached) << c.name << ", step " << i;
    }
  }
}

TEST_F(Lessons, ComboMarksTheStepsDone) {
  School school;
  // Index 10 is the lesson with the goal `lp`, `lp2`, `lp3`.
  const Goal goal = lessons()[10].goal;
  std::vector<std::uint32_t> marks;
  for (const Event& e : {hit("lp", 1), hit("lp2", 2), hit("lp3", 3)}) {
    // One hit per call, as if each landed in its own step, so the marks can be read after 1, 2 and
    // 3 finished steps.
    school.reached(goal, world, std::vector{e});
    marks.push_back(school.marks);
  }
  EXPECT_EQ(marks, (std::vector<std::uint32_t>{0b1, 0b11, 0b111}));
}

TEST_F(Lessons, PassingCountsSuccessesThenPraises) {
  School school;
  const std::size_t dash = 2;  // needs two dashes
  const std::vector<Event> none;
  world.fighters[0].state = FighterState::Dash{1};
  EXPECT_EQ(school.lesson_step(dash, world, none, 0), Reset::None);
  EXPECT_EQ(school.count, 1u);
  EXPECT_EQ(school.done, 0u);
  // The idle step is needed: it clears the dash mark, without which the next dash would count as
  // the first one still going on.
  world.fighters[0].state = FighterState::Idle{};
  school.lesson_step(dash, world, none, 0);
  // A dash the other way counts as well, since the goal looks only at the state.
  world.fighters[0].state = FighterState::Dash{-1};
  school.lesson_step(dash, world, none, 0);
  EXPECT_EQ(school.count, 2u);
  EXPECT_EQ(school.done, 1u);
  EXPECT_TRUE(school.chime);
  // The passing step itself adds nothing to `since`; counting starts with the next call.
  EXPECT_EQ(school.since, 0u);

  // "Well done" counts steps, but not frozen ones.
  school.lesson_step(dash, world, none, 0);
  world.hit_stop = 3;
  school.lesson_step(dash, world, none, 0);
  world.hit_stop = 0;
  world.fighters[0].state = FighterState::Damning{0};
  school.lesson_step(dash, world, none, 0);
  // Of the three calls after passing only the first counts: the second falls in hit stop and the
  // third in a Damnation.
  EXPECT_EQ(school.since, 1u);
  EXPECT_EQ(school.count, 2u);
}

TEST_F(Lessons, FreeFightersAreRefilledWhileTheLessonRuns) {
  School school;
  world.fighters[0].health = 10;
  world.fighters[1].health = 20;
  world.fighters[0].meter = 0;
  // One stunned fighter holds back the refill of both.
  world.fighters[1].state = FighterState::HitStun{5};
  school.lesson_step(0, world, {}, 0);
  EXPECT_EQ(world.fighters[0].health, 10) << "one fighter is not free";
  // A fighter who merely holds a block counts as free, so the refill goes ahead.
  world.fighters[1].state = FighterState::Block{};
  school.lesson_step(0, world, {}, 0);
  EXPECT_EQ(world.fighters[0].health, pupil->health);
  EXPECT_EQ(world.fighters[1].health, tutor->health);
  EXPECT_EQ(world.fighters[0].meter, 300);
}

// The first two cases sit on either side of the limit: after 41 calm steps the count exceeds
// CALM_STEPS = 40, after 40 it does not. The other two run far longer but lack one condition, the
// distance or the released buttons.
TEST_F(Lessons, AnExchangeStartsOverOnlyAfterCalmAndAstray) {
  const std::size_t four_attacks = 3;
  const std::vector<Event> struck{hit("lp")};
  struct Case {
    std::string name;
    std::int32_t x;
    sim::input::InputFrame pressed;
    std::uint32_t steps;
    Reset last;
  };
  for (const Case& c : std::vector<Case>{
           {"astray and calm", 3300, 0, 41, Reset::Place},
           {"astray, one step short", 3300, 0, 40, Reset::None},
           {"near the middle", 3100, 0, 80, Reset::None},
           {"the player keeps pressing", 3300, sim::input::LEFT, 80, Reset::None},
       }) {
    School school;
    // A copy, so that one case's position and refills do not leak into the next.
    World w = world;
    w.fighters[1].x = c.x;
    // The hit is noted before calm is counted, so this same call already brings `calm` to 1 and
    // the loop below starts at 1.
    school.lesson_step(four_attacks, w, struck, 0);  // strikes, and counts one calm step
    const std::uint32_t marks = school.marks;
    Reset last = Reset::None;
    for (std::uint32_t i = 1; i < c.steps; ++i) {
      last = school.lesson_step(four_attacks, w, {}, c.pressed);
    }
    EXPECT_EQ(last, c.last) << c.name;
    if (c.last == Reset::Place) {
      EXPECT_FALSE(school.struck);
      EXPECT_EQ(school.calm, 0u);
      // The `lp` hit set bit 0, and that bit must outlive the restart.
      EXPECT_EQ(school.marks, marks) << "a restart keeps what was learned";
    }
  }
}

// Frames 40 and 41 are the two sides of JUDGMENT_AGAIN. No hit has happened, so calm cannot be
// what causes the reset.
TEST_F(Lessons, TheJudgmentLessonIsSetUpAgainAfterItsMatch) {
  School school;
  world.phase = sim::world::Phase::MatchOver{0};
  world.phase_frame = 40;
  EXPECT_EQ(school.lesson_step(JUDGMENT_LESSON, world, {}, 0), Reset::None);
  world.phase_frame = 41;
  EXPECT_EQ(school.lesson_step(JUDGMENT_LESSON, world, {}, 0), Reset::Judgment);
}

TEST_F(Lessons, TheTutorWalksUpThenAttacks) {
  School school;
  const std::size_t block = 4;  // reach 1050, attack "hp"
  EXPECT_EQ(school.opponent(block, world), sim::input::LEFT) << "facing left, 1800 away";
  // A distance of 1000 is within the reach of 1050, so the next call queues the attack rather than
  // walking.
  world.fighters[1].x = world.fighters[0].x + 1000;
  EXPECT_EQ(school.opponent(block, world), 0);
  const auto hp = sim::trials::step_inputs(*tutor, "hp").value();
  // The call that plans the attack returns 0 without taking from the queue, so all 45 idle frames
  // and the whole command are still there.
  ASSERT_EQ(school.queue.size(), WIND_UP + hp.size());
  for (std::size_t i = 0; i < WIND_UP; ++i) {
    EXPECT_EQ(school.opponent(block, world), 0);
  }
  for (sim::input::InputFrame frame : hp) {
    // The tutor faces left, so the command's directions come out mirrored.
    EXPECT_EQ(school.opponent(block, world), sim::input::mirror(frame));
  }

  // The loops above emptied the queue and the world has not moved, so this call plans again and
  // leaves something for the hit to clear.
  school.opponent(block, world);  // queues the next attack
  world.fighters[1].state = FighterState::HitStun{10};
  EXPECT_EQ(school.opponent(block, world), 0);
  EXPECT_TRUE(school.queue.empty()) << "a hit interrupts the sequence";

  world.fighters[1].state = FighterState::Idle{};
  // Now the tutor is free and the pupil is not, which must keep a new attack from being planned.
  world.fighters[0].state = FighterState::HitStun{10};
  EXPECT_EQ(school.opponent(block, world), 0);
  EXPECT_TRUE(school.queue.empty()) << "waits until the pupil is free";
}

TEST_F(Lessons, TheTutorStandsGuardsOrRestsWhenPassed) {
  School school;
  world.fighters[0].state = FighterState::Move{move("sweep")};
  EXPECT_EQ(school.opponent(0, world), 0);
  EXPECT_EQ(school.opponent(6, world), training::guard(world));
  // Task 14 is one past the last lesson and must give an idle frame instead of reading beyond the
  // table.
  EXPECT_EQ(school.opponent(14, world), 0);
  school.done = 1;
  // Task 6 has the guarding opponent, so the 0 here comes from `done`.
  EXPECT_EQ(school.opponent(6, world), 0);
}

TEST_F(Lessons, ComboTrialsPassOnlyOnThePlayersTurn) {
  const sim::trials::Trial trial{.gap = 600, .steps = {{0, "lp"}, {0, "lp2"}}};
  for (bool demonstrating : {true, false}) {
    School school;
    if (demonstrating) {
      // A performer stands for a running demonstration, which may finish the combo without passing
      // the trial.
      school.performer = sim::trials::Performer{};
    }
    school.trial_step(&trial, world, std::vector{hit("lp", 1)}, 0);
    school.trial_step(&trial, world, std::vector{hit("lp2", 2)}, 0);
    EXPECT_EQ(school.done, demonstrating ? 0u : 1u);
    EXPECT_EQ(school.chime, !demonstrating);
  }

  School school;
  EXPECT_EQ(school.trial_step(nullptr, world, std::vector{hit("lp")}, 0), Reset::None);
  EXPECT_FALSE(school.struck) << "a missing trial skips the bookkeeping";
  // `hp` is not part of the trial but still counts as a hit. This call is the first calm step, so
  // the loop needs at most 40 more to reach 41.
  school.trial_step(&trial, world, std::vector{hit("hp")}, 0);
  Reset last = Reset::None;
  for (int i = 0; i < 40 && last == Reset::None; ++i) {
    last = school.trial_step(&trial, world, {}, 0);
  }
  EXPECT_EQ(last, Reset::Place) << "a combo trial starts over after 41 calm steps, wherever they stand";
}

// Runs real steps to show that the opponent's attacks connect with the reach given in the table,
// and that each needs its own guard: the sweep gets past a standing block.
TEST_F(Lessons, TheBlockLessonsPassInTheSimulationOnlyWithTheRightGuard) {
  struct Case {
    std::string name;
    std::size_t task;
    sim::input::InputFrame held;
    bool passes;
  };
  for (const Case& c : std::vector<Case>{
           {"block the punch standing", 4, sim::input::BLOCK, true},
           {"take the punch", 4, 0, false},
           {"block the sweep crouching", 5, sim::input::DOWN | sim::input::BLOCK, true},
           {"block the sweep standing", 5, sim::input::BLOCK, false},
       }) {
    School school;
    World w = sim::trials::ring({pupil, tutor}, sim::world::Rules{}, GAP);
    // The limit ends the cases that cannot pass; the passing ones stop as soon as two blocks are
    // counted.
    for (int step = 0; step < 1800 && school.done == 0; ++step) {
      // The order matters: the opponent's frame is chosen from the world before the step, and the
      // lesson is judged with the events that step produced.
      const auto side1 = school.opponent(c.task, w);
      const auto events = w.step(sim::input::step_input(c.held, side1));
      school.lesson_step(c.task, w, events, c.held);
    }
    EXPECT_EQ(school.done == 1, c.passes) << c.name << ": " << school.count << " blocks";
    // Not passing would prove nothing if the tutor had stayed out of reach, so a failing case must
    // also have been hit.
    EXPECT_TRUE(c.passes || school.struck) << c.name << ": the attack should have landed";
  }
}

TEST(School, BeginKeepsTheTrials) {
  // Each field gets a value other than its default, so one that begin() leaves behind shows up in
  // the comparisons. A field added to School needs a value and a comparison here too.
  School school{.trials = {{"lucifer", {sim::trials::Trial{.gap = 600, .steps = {{0, "lp"}}}}}}};
  school.queue = {1, 2};
  school.performer = sim::trials::Performer{};
  school.done = 1;
  school.since = 9;
  school.attempt.done = 1;
  school.count = 3;
  school.marks = 5;
  school.calm = 7;
  school.chime = true;
  school.struck = true;
  // Copied before begin(), which moves the list out and back.
  const auto trials = school.trials;
  school.begin();
  School fresh;
  fresh.trials = trials;
  EXPECT_EQ(school.queue, fresh.queue);
  EXPECT_EQ(school.performer, fresh.performer);
  EXPECT_EQ(school.attempt, fresh.attempt);
  EXPECT_EQ(std::tie(school.done, school.since, school.count, school.marks, school.calm, school.chime, school.struck),
            std::tie(fresh.done, fresh.since, fresh.count, fresh.marks, fresh.calm, fresh.chime, fresh.struck));
  EXPECT_EQ(school.trials, trials);
  ASSERT_NE(school.trial("lucifer", 0), nullptr);
  // The list holds one trial, so index 1 is just past its end; the next line covers a fighter
  // without an entry.
  EXPECT_EQ(school.trial("lucifer", 1), nullptr);
  EXPECT_EQ(school.trial("hel", 0), nullptr);
}

}  // namespace
}  // namespace kestrune::school
