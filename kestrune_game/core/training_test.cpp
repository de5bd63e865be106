/*
 * Checks the training dummy and its bookkeeping without running the simulation: the tests put
 * fighters, projectiles and hit stop in place by hand, pass hand-made events to observe() and read
 * side 1's half of the word from inputs(). The order of calls within a test matters, since a
 * Training carries its counts, log and playback position from one call to the next.
 */
#include "kestrune_game/core/training.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrune_game/testing/testfighters.hpp"

namespace kestrune::training {
namespace {

using sim::fighter::FighterState;
using sim::input::BLOCK;
using sim::input::DOWN;
using sim::input::LEFT;
using sim::input::LP;
using sim::input::RIGHT;
using sim::input::side_frame;
using sim::input::UP;
using sim::world::Event;
using sim::world::World;
using testing::fighting;
using testing::shipped;

// Written as numbers and not built from BLOCK and DOWN, so a change of those bits shows up here as
// well.
constexpr InputFrame STAND_GUARD = 0x100;
constexpr InputFrame LOW_GUARD = 0x102;

// Every test gets a fresh world with the player on side 0 and the dummy on side 1. The player's
// record is kept at hand so that moves can be looked up by id instead of by index.
class Dummies : public ::testing::Test {
 protected:
  std::shared_ptr<const sim::data::FighterDef> player = shipped("lucifer");
  World world = fighting(player, shipped("reaper"));
  sim::ai::Ai cpu{50, 7};

  std::size_t move(std::string_view id) const { return player->find(id).value(); }
  // Sets the state directly, so no MoveStart event exists; a test that needs one passes it to
  // observe() itself.
  void perform(std::string_view id, std::uint16_t frame) {
    world.fighters[0].state = FighterState::Move{move(id)};
    world.fighters[0].state_frame = frame;
  }
};

TEST_F(Dummies, GuardCrouchesOnlyAgainstALowHit) {
  // The frames below are taken from the move's own data, so retiming the sweep does not break the
  // cases. The level is asserted first because the low guard expected below rests on it.
  const auto& sweep = player->moves[move("sweep")].hits.front();
  ASSERT_EQ(sweep.level, sim::data::Level::Low);
  struct Case {
    std::string name;
    std::string move;  // empty: side 0 stands
    std::uint16_t frame;
    InputFrame guard;
  };
  // The two sweep cases at its end pin the inclusive bound: the frame equal to `to` still
  // crouches, the next one stands. The latter holds as long as the sweep has no later hit.
  for (const Case& c : std::vector<Case>{
           {"nothing coming", "", 0, STAND_GUARD},
           {"a sweep before it is active", "sweep", 1, LOW_GUARD},
           {"a sweep in its last active frame", "sweep", sweep.to, LOW_GUARD},
           {"a sweep that has passed", "sweep", static_cast<std::uint16_t>(sweep.to + 1), STAND_GUARD},
           {"a standing punch", "hp", 1, STAND_GUARD},
       }) {
    if (c.move.empty()) {
      world.fighters[0].state = FighterState::Idle{};
    } else {
      perform(c.move, c.frame);
    }
    EXPECT_EQ(guard(world), c.guard) << c.name;
  }
}

TEST_F(Dummies, GuardReadsTheFirstProjectileOfSideZero) {
  // A copy of the player whose fireball flies low.
  auto low = std::make_shared<sim::data::FighterDef>(*player);
  low->moves[move("morningstar")].projectile->hit.level = sim::data::Level::Low;
  world.defs[0] = low;
  const sim::world::Projectile fireball{.side = 0, .move_index = move("morningstar")};
  const sim::world::Projectile theirs{.side = 1, .move_index = 0};

  // The dummy's own projectile comes first in the list to show that the search skips it and goes
  // on.
  world.projectiles = {theirs, fireball};
  EXPECT_EQ(guard(world), LOW_GUARD) << "the player is no longer performing the move";
  world.projectiles = {theirs};
  EXPECT_EQ(guard(world), STAND_GUARD) << "the dummy's own projectile is no threat";
  world.projectiles = {fireball};
  perform("hp", 1);
  EXPECT_EQ(guard(world), STAND_GUARD) << "the move being performed comes first";
}

TEST_F(Dummies, EachBehaviourGivesItsFrame) {
  perform("sweep", 1);
  // Asking the computer opponent may change it, so the expected frame comes from a copy, and each
  // case below starts from another copy of the same state.
  sim::ai::Ai twin = cpu;
  World seen = world;
  const InputFrame fights_back = twin.next(seen, 1);
  struct Case {
    Dummy dummy;
    InputFrame side1;
  };
  // The sweep on side 0 makes the guard a low one. BlocksAfterHit still gives nothing, as a new
  // Training has an after_hit of 0.
  for (const Case& c : std::vector<Case>{
           {Dummy::Stands, 0},
           {Dummy::Crouches, DOWN},
           {Dummy::Jumps, UP},
           {Dummy::Blocks, LOW_GUARD},
           {Dummy::BlocksAfterHit, 0},
           {Dummy::FightsBack, fights_back},
       }) {
    Training training;
    sim::ai::Ai ai = cpu;
    const std::uint32_t word = training.inputs(world, LP, static_cast<std::uint8_t>(c.dummy), ai);
    EXPECT_EQ(side_frame(word, 0), LP) << DUMMIES[static_cast<std::size_t>(c.dummy)];
    EXPECT_EQ(side_frame(word, 1), c.side1) << DUMMIES[static_cast<std::size_t>(c.dummy)];
  }
}

TEST_F(Dummies, BlocksAfterAHitForEightyNineSteps) {
  Training training;
  // Each call runs one step of inputs() and so also uses up one count of the guard.
  auto guards = [&] {
    return side_frame(training.inputs(world, 0, static_cast<std::uint8_t>(Dummy::BlocksAfterHit), cpu), 1) != 0;
  };
  EXPECT_FALSE(guards());
  training.observe(world, std::vector<Event>{Event::Hit{.side = 0}}, 0, false);
  EXPECT_EQ(training.after_hit, AFTER_HIT);
  // After 50 guarded steps 40 counts are left, and the block sets them back to 90. The inner 50
  // steps bring that to 40 again, and the outer loop's remaining 39 guard on counts 40 to 2. The
  // call after the loop finds count 1 and does not guard.
  for (int i = 1; i <= 89; ++i) {
    ASSERT_TRUE(guards()) << "step " << i;
    if (i == 50) {
      training.observe(world, std::vector<Event>{Event::Block{.side = 0}}, 0, false);
      EXPECT_EQ(training.after_hit, AFTER_HIT) << "a block starts the count again";
      for (int j = 1; j <= 50; ++j) {
        ASSERT_TRUE(guards());
      }
    }
  }
  EXPECT_FALSE(guards());
  training.observe(world, std::vector<Event>{Event::Hit{.side = 1}}, 0, false);
  EXPECT_FALSE(guards()) << "the dummy's own hits do not count";
}

TEST_F(Dummies, RecordsFacingRightAndPlaysBackMirroredForItsFacing) {
  Training training;
  training.record();
  ASSERT_EQ(training.state, RECORDING);
  // The dummy faces left: the player's Right is the dummy's back, stored as Left.
  const std::uint32_t word = training.inputs(world, RIGHT | LP, 0, cpu);
  EXPECT_EQ(side_frame(word, 0), 0) << "side 0 stands still while the player drives the dummy";
  EXPECT_EQ(side_frame(word, 1), RIGHT | LP);
  training.inputs(world, BLOCK, 0, cpu);
  EXPECT_EQ(training.recording, (std::vector<InputFrame>{LEFT | LP, BLOCK}));
  training.record();
  EXPECT_EQ(training.state, OFF);

  training.play();
  ASSERT_EQ(training.state, PLAYING);
  // Turning the dummy between playback steps shows that the mirroring follows its facing at each
  // step, not the one it had when recorded.
  world.fighters[1].facing = 1;
  EXPECT_EQ(side_frame(training.inputs(world, DOWN, 0, cpu), 1), LEFT | LP) << "still the dummy's back";
  // This call plays the second frame and so moves the position past the end of the two-frame
  // recording, back to 0.
  EXPECT_EQ(side_frame(training.inputs(world, DOWN, 0, cpu), 0), DOWN);
  world.fighters[1].facing = -1;
  EXPECT_EQ(side_frame(training.inputs(world, 0, 0, cpu), 1), RIGHT | LP) << "loops to the start";
  training.play();
  EXPECT_EQ(training.state, OFF);
}

TEST_F(Dummies, RecordingStopsAtTenSecondsAndEmptyPlaybackStaysOff) {
  Training training;
  training.recording = {LP};
  training.record();
  EXPECT_TRUE(training.recording.empty()) << "a new recording replaces the old one";
  // Exactly 600 calls: the last one both stores its frame and switches the state to OFF, with no
  // further call needed.
  for (std::size_t i = 0; i < RECORDING_LIMIT; ++i) {
    training.inputs(world, UP, 0, cpu);
  }
  EXPECT_EQ(training.state, OFF);
  EXPECT_EQ(training.recording.size(), RECORDING_LIMIT);
  // The chosen behaviour takes over in the very next step, and the full recording stays as it was.
  EXPECT_EQ(side_frame(training.inputs(world, UP, static_cast<std::uint8_t>(Dummy::Crouches), cpu), 1), DOWN);

  Training empty;
  empty.play();
  EXPECT_EQ(empty.state, OFF);
  EXPECT_EQ(empty.position, 0u);
}

TEST_F(Dummies, TheLogKeepsFourteenChangesOfAtMostNinetyNineSteps) {
  Training training;
  for (int i = 0; i < 120; ++i) {
    training.observe(world, {}, LP, false);
  }
  ASSERT_EQ(training.log.size(), 1u);
  EXPECT_EQ(training.log.back().second, LOG_COUNT_LIMIT);
  // The frames 1 to 20 differ from one another, so each one opens its own entry and pushes out
  // older ones. The last 14 of them are 7 to 20, hence a front of 7.
  for (InputFrame f = 1; f <= 20; ++f) {
    training.observe(world, {}, f, false);
  }
  ASSERT_EQ(training.log.size(), LOG_LIMIT);
  EXPECT_EQ(training.log.front().first, 7);
  EXPECT_EQ(training.log.back(), (std::pair<InputFrame, std::uint32_t>{20, 1}));

  // A frame that differs from the last one would open an entry if the phase were not checked
  // first.
  world.phase = sim::world::Phase::RoundOver{};
  training.observe(world, {}, 99, false);
  EXPECT_EQ(training.log.back().first, 20) << "nothing is kept outside the fight";
}

TEST_F(Dummies, AdvantageCountsWhoRecoversFirst) {
  struct Case {
    std::string name;
    int player_busy;  // steps after the hit in which side 0 is not yet free
    int dummy_busy;
    std::int32_t advantage;
  };
  // In the first case the dummy alone is free at counted steps 5, 6 and 7, which gives -3 when
  // both are free at 8. In the second the player alone is free at 4 and 5, which gives 2.
  for (const Case& c : std::vector<Case>{
           {"the dummy recovers 3 steps earlier", 8, 5, -3},
           {"the player recovers 2 steps earlier", 4, 6, 2},
           {"both at once", 5, 5, 0},
       }) {
    Training training;
    World w = world;
    w.fighters[0].state = FighterState::Move{move("lp")};
    w.fighters[1].state = FighterState::HitStun{10};
    training.observe(w, std::vector<Event>{Event::Hit{.side = 0}}, 0, false);
    // The bound of 30 ends the loop even if the count never settles; the comparison after it would
    // then fail.
    for (int step = 1; training.tracking && step < 30; ++step) {
      if (step == 2) {
        w.hit_stop = 1;  // frozen steps are not counted
      } else {
        w.hit_stop = 0;
      }
      // Step 2 is the frozen one, so step 3 counts as 2 again and later steps run one behind.
      // Without this the fighters would be freed a step early.
      const int counted = step > 2 ? step - 1 : step;
      if (counted >= c.player_busy) w.fighters[0].state = FighterState::Idle{};
      if (counted >= c.dummy_busy) w.fighters[1].state = FighterState::Idle{};
      training.observe(w, {}, 0, false);
    }
    EXPECT_EQ(training.advantage, c.advantage) << c.name;
  }
}

TEST_F(Dummies, MovesAreShownAndFightersRefilled) {
  Training training;
  world.fighters[0].health = 1;
  world.fighters[1].health = 1;
  world.fighters[0].meter = 0;
  world.fighters[1].meter = 0;
  world.fighters[0].state = FighterState::Move{move("hp")};
  // The dummy's MoveStart comes first and must not become the last move. Side 0 is in a move,
  // which holds back both refills, while the free dummy gets both.
  training.observe(world, std::vector<Event>{Event::MoveStart{1, 3}, Event::MoveStart{0, move("hp")}}, 0, true);
  EXPECT_EQ(training.last_move, move("hp"));
  EXPECT_EQ(world.fighters[0].health, 1) << "busy fighters keep their health";
  EXPECT_EQ(world.fighters[0].meter, 0) << "and a fighter in a move its meter";
  EXPECT_EQ(world.fighters[1].health, world.def(1).health);
  EXPECT_EQ(world.fighters[1].meter, 300);

  // Emptied again, so that a refill without endless meter would show.
  world.fighters[1].meter = 0;
  training.observe(world, std::vector<Event>{Event::Enhanced{0, move("morningstar_ex")}}, 0, false);
  EXPECT_EQ(training.last_move, move("morningstar_ex"));
  EXPECT_EQ(world.fighters[1].meter, 0) << "without endless meter";
}

}  // namespace
}  // namespace kestrune::training
