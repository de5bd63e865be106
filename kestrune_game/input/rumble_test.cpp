/*
 * Checks the table of shakes and the system that sends them, with no platform or real pad
 * involved. The first test compares `shakes` with spelled-out values for both sides, so a change
 * to the table must be made here too. The second runs `shake` once on a bare world and reads back
 * the requests it wrote.
 */
#include "kestrune_game/input/rumble.hpp"

#include <gtest/gtest.h>

#include "engine/window.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/input/input.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace {

using kestrune::rumble::Shake;
using sim::world::Event;

TEST(Rumble, TableBySide) {
  struct Case {
    const char* what;
    Event event;
    std::optional<Shake> side0, side1;
  };
  const Case cases[] = {
      {"heavy hit by 0", Event::Hit{.heavy = true, .side = 0}, Shake{0.25f, 0.4f, 90}, Shake{0.9f, 0.6f, 220}},
      {"heavy hit by 1", Event::Hit{.heavy = true, .side = 1}, Shake{0.9f, 0.6f, 220}, Shake{0.25f, 0.4f, 90}},
      {"light hit by 0", Event::Hit{.heavy = false, .side = 0}, Shake{0.0f, 0.25f, 50}, Shake{0.35f, 0.4f, 110}},
      {"knockdown of 1", Event::Knockdown{1}, std::nullopt, Shake{0.7f, 0.2f, 180}},
      {"Damnation beat", Event::DamnationBeat{0, 2}, Shake{0.8f, 0.5f, 260}, Shake{0.8f, 0.5f, 260}},
      {"rage", Event::Rage{1}, Shake{1.0f, 1.0f, 700}, Shake{1.0f, 1.0f, 700}},
      {"breaker", Event::Breaker{0}, Shake{0.5f, 0.8f, 200}, Shake{0.5f, 0.8f, 200}},
      {"block", Event::Block{0}, std::nullopt, std::nullopt},
      {"jump", Event::Jump{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = kestrune::rumble::shakes(c.event);
    EXPECT_EQ(got[0], c.side0) << c.what;
    EXPECT_EQ(got[1], c.side1) << c.what;
  }
}

// One pad, on player one: side 1's requests go nowhere, several events keep their order.
TEST(Rumble, OnlyAssignedPadsInEventOrder) {
  // No plugin is added here, so the message types and resources that `shake` looks up are put in
  // by hand.
  engine::World w;
  w.add_message<kestrune::bridge::FightEvent>();
  w.add_message<engine::RumbleRequest>();
  kestrune::save::Save save;
  save.settings = kestrune::save::Settings{};
  w.insert_resource(std::move(save));
  kestrune::flow::Flow flow;
  flow.mode = kestrune::flow::Mode::Versus;
  w.insert_resource(flow);
  kestrune::input::Players players;
  const auto pad = w.spawn_with(engine::Gamepad{});
  players.players[0].pad = pad;
  w.insert_resource(players);
  // The hit by side 1 asks for both pads, but only side 0 has one, which gets the defender's
  // share. The knockdown of side 0 goes through and that of side 1 is dropped: two requests from
  // three events.
  w.write(kestrune::bridge::FightEvent{Event::Hit{.heavy = true, .side = 1}});
  w.write(kestrune::bridge::FightEvent{Event::Knockdown{0}});
  w.write(kestrune::bridge::FightEvent{Event::Knockdown{1}});
  kestrune::rumble::shake(w);
  const auto sent = w.reader<engine::RumbleRequest>().read();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].gamepad, pad);
  EXPECT_FLOAT_EQ(sent[0].strong, 0.9f);
  // The table's 220 ms arrive as seconds.
  EXPECT_DOUBLE_EQ(sent[0].seconds, 0.22);
  EXPECT_FLOAT_EQ(sent[1].strong, 0.7f);
}

}  // namespace
