#pragma once
// Windows, keyboard and gamepads through SDL2.
//
// Windows are entities with a Window component; the window system creates the real window
// the first time it sees one and keeps it in line with the component every frame. Input
// events are read at the start of the pre-update stage by the system labelled
// "engine::input", before every other pre-update system.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/app.hpp"

namespace engine {

enum class WindowMode { Windowed, BorderlessFullscreen };
// Synchronised to the display's refresh, or not; the platform picks among its modes.
enum class PresentMode { AutoVsync, AutoNoVsync };

struct Window {
  std::string title = "engine";
  std::string app_id;  // groups the window with its application on platforms that do so
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  float scale_factor = 1.0f;
  bool resizable = true;
  PresentMode present = PresentMode::AutoVsync;
  WindowMode mode = WindowMode::Windowed;
  bool visible = true;
  // When false, a close request only reaches the game as a WindowCloseRequested message.
  bool close_when_requested = true;
  bool focused = false;  // written by the window system
};
struct PrimaryWindow {};
// Set by the window system once the real window exists: the platform's handle (an X11
// window id on Linux) and the drawable size in pixels, for the renderer.
struct NativeWindow {
  void* handle = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What the window plugin creates at start.
struct WindowSettings {
  std::optional<Window> primary = Window{};
  // End the frame loop (exit code 0) once the last window is gone.
  bool exit_when_all_closed = true;
};

struct WindowCloseRequested {
  Entity window;
};
struct WindowFocused {
  Entity window;
  bool focused;
};
struct WindowResized {
  Entity window;
  std::uint32_t width, height;
};

// A keyboard key by its layout-dependent key code. The codes are the window library's
// own (window.cpp checks each one against it), written out so that users of keys need
// not see that library.
struct Key {
  std::int32_t code = 0;
  friend bool operator==(Key, Key) = default;
  friend auto operator<=>(Key, Key) = default;
};
namespace keys {
// Keys without a character have their position code with this bit set.
inline constexpr std::int32_t POSITION_BIT = 1 << 30;
constexpr Key at(std::int32_t position) { return Key{position | POSITION_BIT}; }
inline constexpr Key Unknown{0}, Enter{'\r'}, Escape{'\x1B'}, Space{' '}, Backspace{'\b'}, Tab{'\t'}, Up{at(82)},
    Down{at(81)}, Left{at(80)}, Right{at(79)}, F1{at(58)}, F2{at(59)}, F3{at(60)}, F4{at(61)}, F5{at(62)}, F6{at(63)},
    F7{at(64)}, F8{at(65)}, F9{at(66)}, F10{at(67)}, F11{at(68)}, F12{at(69)}, LShift{at(225)}, RShift{at(229)},
    LCtrl{at(224)}, RCtrl{at(228)};
// A letter or digit key: 'a' to 'z', '0' to '9'.
constexpr Key character(char c) { return Key{static_cast<std::int32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)}; }
}  // namespace keys
// The key's display name ("Return", "Escape", "F5", "A"); empty for the unknown key.
std::string key_name(Key k);
// The key a name stands for, as key_name writes it; nothing for a name no key has.
std::optional<Key> key_from_name(std::string_view name);
[[nodiscard]] bool is_function_key(Key k);

struct KeyboardInput {
  Key key;
  bool pressed;
  bool repeat;
  Entity window;
};

// Held buttons with this frame's presses and releases.
template <class T>
struct ButtonInput {
  std::set<T> held, just_pressed_set, just_released_set;
  [[nodiscard]] bool pressed(T b) const { return held.contains(b); }
  [[nodiscard]] bool just_pressed(T b) const { return just_pressed_set.contains(b); }
  [[nodiscard]] bool just_released(T b) const { return just_released_set.contains(b); }
  void press(T b) {
    if (held.insert(b).second) just_pressed_set.insert(b);
  }
  void release(T b) {
    if (held.erase(b)) just_released_set.insert(b);
  }
  void release_all() {
    for (auto b : held) just_released_set.insert(b);
    held.clear();
  }
  void clear_frame() {
    just_pressed_set.clear();
    just_released_set.clear();
  }
};
using Keys = ButtonInput<Key>;
// Keys by their place on the keyboard, whatever the layout prints on them, named by their
// W3C UI Events code ("KeyW", "ArrowUp", "Numpad4"); the names are static texts.
using KeyCodes = ButtonInput<std::string_view>;

enum class GamepadButton : std::uint8_t {
  South,
  East,
  West,
  North,
  LeftTrigger,
  LeftTrigger2,
  RightTrigger,
  RightTrigger2,  // shoulders and the analogue triggers
  Select,
  Start,
  Mode,
  LeftThumb,
  RightThumb,
  DPadUp,
  DPadDown,
  DPadLeft,
  DPadRight,
};

// A connected pad; the entity lives while the pad is connected.
struct Gamepad {
  std::string name;
  std::optional<std::uint16_t> vendor_id;
  ButtonInput<GamepadButton> buttons;
  float left_x = 0, left_y = 0, right_x = 0, right_y = 0;  // -1 to 1, y up
  float left_trigger = 0, right_trigger = 0;               // 0 to 1
  std::int32_t device = -1;                                // the platform's instance id
};
struct GamepadConnection {
  Entity gamepad;
  bool connected;
};
// Rumble of a strong (low-frequency) and a weak (high-frequency) motor, 0 to 1, for a time;
// a request with both at 0 stops the pad.
struct RumbleRequest {
  Entity gamepad;
  float strong = 0;
  float weak = 0;
  double seconds = 0;
};

// Creates the primary window of WindowSettings, reads window, keyboard and gamepad events
// into the resources and messages above, and applies rumble requests.
void window_plugin(App& app);

namespace detail {
// Maps a platform button to ours; used by the window system and its tests.
std::optional<GamepadButton> gamepad_button(int sdl_button);
// The code name of a platform scancode; empty for a key without one.
std::string_view code_name(int sdl_scancode);
}  // namespace detail

}  // namespace engine
