/*
 * Checks fighter rules that can be tested without stepping a match: when a state change restarts
 * the clock and combo records, which hurt boxes a state selects and how facing mirrors them, and
 * where the walls stop a fighter. Each test sets the fields it needs by hand, calls one method or
 * helper and compares exact integers.
 */
#include "kestrune_sim/fighter.hpp"

#include <gtest/gtest.h>

namespace {

using sim::collision::WorldBox;
using sim::data::FighterDef;
using sim::data::MoveDef;
using sim::data::Stance;
using sim::fighter::Fighter;
using sim::fighter::FighterState;

TEST(Fighter, KeepLetsAHeldStateRunOn) {
  Fighter f;
  f.keep(FighterState::Walk{1});
  f.state_frame = 12;
  f.combo_hits = 3;
  f.keep(FighterState::Walk{1});
  EXPECT_EQ(f.state_frame, 12);
  EXPECT_EQ(f.combo_hits, 3);
  // The direction is part of the state's equality, so turning round counts as a new state and
  // restarts the clock, although it is still a Walk.
  f.keep(FighterState::Walk{-1});
  EXPECT_EQ(f.state_frame, 0);
  EXPECT_EQ(f.combo_hits, 0);

  // Entering a state that is not a free one keeps the combo against the fighter.
  f.combo_hits = 2;
  f.hits_landed = 5;
  f.connected = true;
  f.keep(FighterState::Dash{1});
  EXPECT_EQ(f.combo_hits, 2);
  EXPECT_EQ(f.hits_landed, 0);
  EXPECT_FALSE(f.connected);
  EXPECT_FALSE(f.free());
}

TEST(Fighter, HurtBoxesFollowStanceAndFacing) {
  FighterDef d;
  d.push_half = 100;
  d.stand = {{100, 0, 400, 1700}, {0, 1700, 200, 300}};
  d.crouch = {{100, 0, 400, 1000}};
  d.air = {{100, 200, 400, 1200}};
  MoveDef low;
  low.stance = Stance::Crouch;
  low.total = 10;
  MoveDef high;
  high.total = 10;
  d.moves = {low, high};

  struct Case {
    const char* name;
    FighterState state;
    std::int32_t y;
    std::int32_t top;  // of the first box, placed at y
  };
  // The expected top is y plus the box's own bottom and height: the air box gives 200 + 1400 - 200
  // = 1400 on the floor and 1450 at y 50. Move indices 0 and 1 pick low and high from d.moves, so
  // the stance comes from the move.
  const Case cases[] = {
      {"standing", FighterState::Idle{}, 0, 1700},
      {"any state above the floor", FighterState::Idle{}, 50, 50 + 1400},
      {"airborne on the floor", FighterState::Airborne{}, 0, 1400},
      {"launched", FighterState::Launched{}, 0, 1400},
      {"crouching", FighterState::Crouch{}, 0, 1000},
      {"crouching guard", FighterState::Block{true}, 0, 1000},
      {"standing guard", FighterState::Block{false}, 0, 1700},
      {"crouching block stun", FighterState::BlockStun{5, true}, 0, 1000},
      {"crouching move", FighterState::Move{0}, 0, 1000},
      {"standing move", FighterState::Move{1}, 0, 1700},
      {"hit stun", FighterState::HitStun{5}, 0, 1700},
  };
  for (const Case& c : cases) {
    Fighter f;
    f.x = 1000;
    f.y = c.y;
    f.state = c.state;
    const auto boxes = f.hurt_boxes(d);
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].top, c.top) << c.name;
  }
  Fighter f;
  f.x = 1000;
  f.facing = -1;
  const auto boxes = f.hurt_boxes(d).to_vector();
  ASSERT_EQ(boxes.size(), 2u);
  // Facing left mirrors the box's centre offset: 1000 - 100 = 900, and half the width of 400 on
  // either side gives 700 to 1100.
  EXPECT_EQ(boxes[0], (WorldBox{700, 1100, 0, 1700}));
  EXPECT_EQ(boxes[1], (WorldBox{900, 1100, 1700, 2000}));
}

TEST(Fighter, WallLimitNeverCrosses) {
  FighterDef d;
  // The limit is 6000 less the half width, held at 0: 9000 would otherwise give -3000.
  for (const auto& [half, limit] : {std::pair{300, 5700}, {6000, 0}, {9000, 0}}) {
    d.push_half = half;
    EXPECT_EQ(sim::fighter::wall_limit(d), limit) << half;
  }
}

}  // namespace
