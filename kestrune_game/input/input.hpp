#pragma once
// Both players' buttons from the shared keyboard and up to two gamepads, through the
// bindings of the saved settings: what the fight holds and newly presses, and what the
// menus are asked this frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/app.hpp"
#include "engine/window.hpp"
#include "kestrune_game/core/controls.hpp"
#include "kestrune_game/core/flow.hpp"

namespace kestrune::input {

using MenuKeys = flow::MenuKeys;

struct Action {
  std::string_view label;
  std::uint16_t bit;
};
// The eleven actions in binding order; the low ten bits are the fight frame's, Special is
// the match driver's own.
inline constexpr std::array<Action, 11> ACTIONS{{
    {"Up", 0x001},
    {"Down", 0x002},
    {"Left", 0x004},
    {"Right", 0x008},
    {"Light punch", 0x010},
    {"Heavy punch", 0x020},
    {"Light kick", 0x040},
    {"Heavy kick", 0x080},
    {"Block", 0x100},
    {"Throw", 0x200},
    {"Special", 0x400},
}};
inline constexpr std::uint16_t SPECIAL = 0x400;
inline constexpr std::uint16_t DIRECTIONS = 0x00F;
// Held across a page change, these keep counting: steering and guarding are never a
// left-over press.
inline constexpr std::uint16_t KEPT_ON_PAGE_CHANGE = 0x010F;
// The stick must lean further than this to steer.
inline constexpr float STICK_THRESHOLD = 0.45f;
inline constexpr float FIRST_REPEAT = 0.42f;
inline constexpr float NEXT_REPEAT = 0.11f;

// Menu auto-repeat: the directions held last frame and the time to the next repeat.
struct Repeat {
  std::uint8_t directions = 0;
  float left = 0.0f;
};

struct Player {
  std::optional<engine::Entity> pad;
  std::optional<controls::Signs> signs;
  std::uint16_t suppressed = 0;
  MenuKeys menu;
  Repeat repeat;
  std::optional<std::size_t> button;  // bindable pad slot newly pressed this frame
};

struct Players {
  std::array<Player, 2> players{};
  // Per player the action bits held now, without the suppressed ones.
  std::array<std::uint16_t, 2> held{};
  // Bits pressed since the fixed step last took them: player one low, player two high.
  // Only the fixed step clears it, so a press shorter than a step still counts once.
  std::uint32_t pressed = 0;
  std::optional<controls::Key> key;  // a key newly pressed this frame
  bool escape = false;
  bool any = false;
  // A pad of a player went away, or the window lost focus: the menu driver pauses a fight.
  bool pause = false;
  // After a binding: no menu directions until neither player steers.
  bool settle = false;
};

// The label style of a pad by its maker.
std::optional<controls::Signs> signs(std::optional<std::uint16_t> vendor);

// One player's menu directions this frame: each direction pressed since the last frame
// (`tapped`, even when already let go) or newly held fires once, and a direction held on
// repeats on the real clock, `delta` seconds a frame, at most once a frame. Keeps the
// repeat state.
std::uint8_t repeat(Repeat& state, std::uint8_t held, std::uint8_t tapped, float delta);

// After a menu page change: held attacks wait for their release, and nothing pressed
// before the change reaches the fight.
void suppress(Players& players);

void plugin(engine::App& app);
void disconnect(engine::World& w);
void join(engine::World& w);
void read(engine::World& w);

}  // namespace kestrune::input
