/*
 * Turns keyboard and gamepad state into the fight's action bits and the menu signals of both
 * players, once per frame. Three systems share the Players resource and run in order: disconnect
 * frees the seats of lost pads, join seats a pad that presses a button, and read rebuilds the held
 * bits and menu signals while adding to the pressed bits. suppress, called from elsewhere, hides
 * buttons still down until read sees them released.
 */
#include "kestrune_game/input/input.hpp"

#include <algorithm>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "kestrune_game/core/save.hpp"

namespace kestrune::input {

namespace {

using engine::GamepadButton;

// The index in this table is the slot number used by the saved pad bindings and by Player::button,
// so reordering it would change what a saved binding means.
constexpr std::array<GamepadButton, 8> SLOTS{
    GamepadButton::South,        GamepadButton::East,          GamepadButton::West,        GamepadButton::North,
    GamepadButton::RightTrigger, GamepadButton::RightTrigger2, GamepadButton::LeftTrigger, GamepadButton::LeftTrigger2,
};
// Must keep the order of the first four actions, since the index here also picks the action bit.
constexpr std::array<GamepadButton, 4> DPAD{GamepadButton::DPadUp, GamepadButton::DPadDown, GamepadButton::DPadLeft,
                                            GamepadButton::DPadRight};

bool newly(const engine::Gamepad& pad) { return !pad.buttons.just_pressed_set.empty(); }

float axis(float v) { return std::clamp(v, -1.0f, 1.0f); }

}  // namespace

// An absent or unknown vendor gives no signs, which leaves the choice to the caller.
std::optional<controls::Signs> signs(std::optional<std::uint16_t> vendor) {
  if (!vendor) return std::nullopt;
  switch (*vendor) {
    case 0x045E:
    case 0x28DE: return controls::Signs::Xbox;
    case 0x054C: return controls::Signs::PlayStation;
    case 0x057E: return controls::Signs::Nintendo;
    default: return std::nullopt;
  }
}

// Fires directions that are new or tapped, then repeats what stays held. Going from 0x1 to 0x5
// fires only 0x4 and restarts the long wait; a release restarts it too. The tapped bits catch a
// press that ended before it could be seen as held. One call gives at most one repeat, however
// long the frame.
std::uint8_t repeat(Repeat& state, std::uint8_t held, std::uint8_t tapped, float delta) {
  std::uint8_t fired = static_cast<std::uint8_t>(tapped | (held & ~state.directions));
  if (fired != 0 || held != state.directions) {
    state.left = FIRST_REPEAT;
  } else if (held != 0 && state.left <= delta) {
    fired = held;
    state.left = NEXT_REPEAT;
  } else {
    state.left -= delta;
  }
  state.directions = held;
  return fired;
}

// The masked bits go into suppressed before held is cut down, because they are taken from it.
// Clearing pressed drops presses that the fixed step has not yet taken.
void suppress(Players& players) {
  for (std::size_t p = 0; p < 2; ++p) {
    players.players[p].suppressed = static_cast<std::uint16_t>(players.held[p] & ~KEPT_ON_PAGE_CHANGE);
    players.held[p] &= KEPT_ON_PAGE_CHANGE;
  }
  players.pressed = 0;
}

void disconnect(engine::World& w) {
  auto& players = w.res_mut<Players>();
  for (const auto& c : w.reader<engine::GamepadConnection>().read()) {
    if (c.connected) continue;
    for (auto& p : players.players) {
      if (p.pad != c.gamepad) continue;
      p.pad.reset();
      p.signs.reset();
      players.pause = true;
    }
  }
}

void join(engine::World& w) {
  auto& players = w.res_mut<Players>();
  for (auto [e, pad] : w.query<engine::Gamepad>()) {
    // A seat is claimed by a fresh press, so a pad that is merely plugged in takes none. The first
    // free player gets it, and with both seats taken the press is ignored here.
    if (!newly(pad)) continue;
    if (players.players[0].pad == e || players.players[1].pad == e) continue;
    auto free = std::ranges::find_if(players.players, [](const Player& p) { return !p.pad; });
    if (free == players.players.end()) continue;
    free->pad = e;
    free->signs = signs(pad.vendor_id);
    LOG_INFO("input", "gamepad joined as player {}", free - players.players.begin() + 1);
  }
}

void read(engine::World& w) {
  auto& players = w.res_mut<Players>();
  // Each of these resources may be absent: without key codes no key counts, without a clock the
  // repeat timer stands still, and without a save the default bindings apply.
  const auto* codes = w.try_res<engine::KeyCodes>();
  const auto* time = w.try_res<engine::RealTime>();
  const float delta = time ? static_cast<float>(time->delta) : 0.0f;
  const auto* save = w.try_res<save::Save>();
  const controls::Controls defaults;
  const controls::Controls& bindings = save ? save->settings.controls : defaults;

  auto held_key = [&](controls::Key k) { return codes && codes->pressed(controls::code_name(k)); };
  auto new_key = [&](controls::Key k) { return codes && codes->just_pressed(controls::code_name(k)); };

  // 1. The shared keyboard.
  players.key.reset();
  bool any = false;
  bool escape = false;
  if (codes) {
    for (std::string_view name : codes->just_pressed_set) {
      if (name == "Escape") escape = true;
      // F11 alone does not count as any key.
      if (name != "F11") any = true;
      if (!players.key)
        if (auto k = controls::key(name)) players.key = k;
    }
  }
  for (auto [e, pad] : w.query<engine::Gamepad>())
    if (newly(pad)) any = true;
  players.escape = escape;
  players.any = any;

  // 2. Space confirms for player one only while no action is bound to it.
  const auto space = controls::key("Space");
  // Rows of both players are searched, so Space bound by player two also stops it confirming for
  // player one.
  const bool space_bound =
      std::ranges::any_of(bindings.keys, [&](const auto& row) { return std::ranges::find(row, space) != row.end(); });

  bool steering = false;
  for (std::size_t p = 0; p < 2; ++p) {
    auto& player = players.players[p];
    player.button.reset();
    std::uint16_t held = 0;
    std::uint16_t fresh = 0;
    for (std::size_t a = 0; a < ACTIONS.size(); ++a) {
      const controls::Key k = bindings.keys[p][a];
      if (held_key(k)) held |= ACTIONS[a].bit;
      if (new_key(k)) fresh |= ACTIONS[a].bit;
    }
    // Read before the pad adds its bits, so only keyboard kicks confirm or go back here. On a pad
    // South and East do that, whatever actions they are bound to.
    const bool light_kick = (fresh & ACTIONS[6].bit) != 0;
    const bool heavy_kick = (fresh & ACTIONS[7].bit) != 0;
    MenuKeys menu;
    menu.confirm = light_kick;
    if (p == 0 && codes)
      menu.confirm = menu.confirm || codes->just_pressed("Enter") || (!space_bound && codes->just_pressed("Space"));
    menu.back = heavy_kick;

    // The pad's entity may already be gone while the seat still names it, so it is checked before
    // use.
    const engine::Gamepad* pad = player.pad && w.alive(*player.pad) ? w.get<engine::Gamepad>(*player.pad) : nullptr;
    if (pad) {
      const auto& b = pad->buttons;
      menu.start = b.just_pressed(GamepadButton::Start);
      menu.confirm = menu.confirm || b.just_pressed(GamepadButton::South);
      menu.back = menu.back || b.just_pressed(GamepadButton::East);
      const float x = axis(pad->left_x);
      const float y = axis(pad->left_y);
      // The stick sets only held bits. Its directions reach the menus through the repeat logic but
      // never enter the pressed bits, unlike the directional pad.
      if (y > STICK_THRESHOLD) held |= ACTIONS[0].bit;
      if (y < -STICK_THRESHOLD) held |= ACTIONS[1].bit;
      if (x < -STICK_THRESHOLD) held |= ACTIONS[2].bit;
      if (x > STICK_THRESHOLD) held |= ACTIONS[3].bit;
      for (std::size_t d = 0; d < DPAD.size(); ++d) {
        if (b.pressed(DPAD[d])) held |= ACTIONS[d].bit;
        if (b.just_pressed(DPAD[d])) fresh |= ACTIONS[d].bit;
      }
      for (std::size_t s = 0; s < SLOTS.size(); ++s) {
        const std::uint8_t action = bindings.pads[p][s];
        // A hand-edited save could hold any number here; a slot outside the attack
        // actions does nothing rather than reach past the table.
        if (action < 4 || action >= ACTIONS.size()) continue;
        if (b.pressed(SLOTS[s])) held |= ACTIONS[action].bit;
        if (b.just_pressed(SLOTS[s])) fresh |= ACTIONS[action].bit;
      }
      // Reports the raw slot, bound or not; if several go down together the lowest slot wins.
      for (std::size_t s = 0; s < SLOTS.size() && !player.button; ++s)
        if (b.just_pressed(SLOTS[s])) player.button = s;
    }

    const auto directions = static_cast<std::uint8_t>(held & DIRECTIONS);
    if (directions != 0) steering = true;
    std::uint8_t fired = repeat(player.repeat, directions, static_cast<std::uint8_t>(fresh & DIRECTIONS), delta);
    // The repeat state is still updated above while settling, so a direction held over is not
    // taken for a new one later. Settling ends once neither player holds a direction.
    if (players.settle) fired = 0;
    menu.up = (fired & 0x1) != 0;
    menu.down = (fired & 0x2) != 0;
    menu.left = (fired & 0x4) != 0;
    menu.right = (fired & 0x8) != 0;
    player.menu = menu;

    // Only bits still held stay suppressed. With 0x10 suppressed, a frame without it clears the
    // mark, and the next press counts again.
    player.suppressed &= held;
    players.held[p] = static_cast<std::uint16_t>(held & ~player.suppressed);
    // Added to, not replaced, so presses from several frames can build up. Player two's 0x10 is
    // stored as 0x100000.
    players.pressed |= static_cast<std::uint32_t>(fresh & ~player.suppressed) << (16 * p);
  }
  if (!steering) players.settle = false;
}

void plugin(engine::App& app) {
  app.init_resource(Players{});
  app.add_message<engine::GamepadConnection>();
  // This order lets a freed seat be taken in the same frame, and lets the press that joins a pad
  // be read as input at once.
  auto chain = app.add_chain(engine::Stage::PreUpdate, {&disconnect, &join, &read});
  chain.front().after("engine::input");
}

}  // namespace kestrune::input
