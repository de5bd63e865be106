/*
 * Joins SDL's windows, keyboard and gamepads to the entities, resources and messages of a World.
 * Platform holds the SDL handles and the maps from SDL's ids to entities, and every system here
 * reaches it through PlatformHandle. Each frame read_events drains SDL's queue into components,
 * key state and messages, and later sync_windows pushes changed Window properties back to SDL
 * before rendering. Each open window keeps a copy of the properties last applied, and that copy is
 * how a change made by the program is told from one that came from SDL. window_plugin must run
 * first, since it starts SDL and registers all of this.
 */
#include "engine/window.hpp"

#include <array>
#include <map>
#include <memory>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "engine/log.hpp"

namespace engine {

namespace {
// Key codes are cast to and from SDL keycodes without a table, in key_name, key_from_name and
// on_key. The checks below stop the build if a constant drifts from SDL's value.
constexpr bool same(Key k, SDL_Keycode code) { return k.code == static_cast<std::int32_t>(code); }
static_assert(keys::POSITION_BIT == SDLK_SCANCODE_MASK);
static_assert(same(keys::Unknown, SDLK_UNKNOWN) && same(keys::Enter, SDLK_RETURN) && same(keys::Escape, SDLK_ESCAPE) &&
              same(keys::Space, SDLK_SPACE) && same(keys::Backspace, SDLK_BACKSPACE) && same(keys::Tab, SDLK_TAB));
static_assert(same(keys::Up, SDLK_UP) && same(keys::Down, SDLK_DOWN) && same(keys::Left, SDLK_LEFT) &&
              same(keys::Right, SDLK_RIGHT));
static_assert(same(keys::F1, SDLK_F1) && same(keys::F2, SDLK_F2) && same(keys::F3, SDLK_F3) &&
              same(keys::F4, SDLK_F4) && same(keys::F5, SDLK_F5) && same(keys::F6, SDLK_F6) &&
              same(keys::F7, SDLK_F7) && same(keys::F8, SDLK_F8) && same(keys::F9, SDLK_F9) &&
              same(keys::F10, SDLK_F10) && same(keys::F11, SDLK_F11) && same(keys::F12, SDLK_F12));
static_assert(same(keys::LShift, SDLK_LSHIFT) && same(keys::RShift, SDLK_RSHIFT) && same(keys::LCtrl, SDLK_LCTRL) &&
              same(keys::RCtrl, SDLK_RCTRL));
// Letters use the lower-case code, so character('Z') must give the same key as SDLK_z.
static_assert(same(keys::character('a'), SDLK_a) && same(keys::character('Z'), SDLK_z) &&
              same(keys::character('0'), SDLK_0));
}  // namespace

// Gives an empty string for the unknown key. The result is copied at once because SDL may reuse
// its buffer on the next call.
std::string key_name(Key k) {
  if (k.code == SDLK_UNKNOWN) return {};
  return SDL_GetKeyName(static_cast<SDL_Keycode>(k.code));
}

// The reverse of key_name; an empty or unrecognised name gives nullopt. The view is copied into a
// string because SDL needs a terminating zero, which a view does not promise.
std::optional<Key> key_from_name(std::string_view name) {
  if (name.empty()) return std::nullopt;
  SDL_Keycode code = SDL_GetKeyFromName(std::string(name).c_str());
  if (code == SDLK_UNKNOWN) return std::nullopt;
  return Key{code};
}

// Two ranges are needed because F13 does not follow F12 in SDL's codes: Print Screen, the arrows
// and the number pad lie between them.
bool is_function_key(Key k) {
  return (k.code >= SDLK_F1 && k.code <= SDLK_F12) || (k.code >= SDLK_F13 && k.code <= SDLK_F24);
}

namespace detail {
// The shoulder buttons become LeftTrigger and RightTrigger. The analogue triggers reach SDL as
// axes, so on_pad_axis reports them as LeftTrigger2 and RightTrigger2. A button without a
// counterpart gives nullopt, and on_pad_button ignores it.
std::optional<GamepadButton> gamepad_button(int b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return GamepadButton::South;
    case SDL_CONTROLLER_BUTTON_B: return GamepadButton::East;
    case SDL_CONTROLLER_BUTTON_X: return GamepadButton::West;
    case SDL_CONTROLLER_BUTTON_Y: return GamepadButton::North;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return GamepadButton::LeftTrigger;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return GamepadButton::RightTrigger;
    case SDL_CONTROLLER_BUTTON_BACK: return GamepadButton::Select;
    case SDL_CONTROLLER_BUTTON_START: return GamepadButton::Start;
    case SDL_CONTROLLER_BUTTON_GUIDE: return GamepadButton::Mode;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return GamepadButton::LeftThumb;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return GamepadButton::RightThumb;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return GamepadButton::DPadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return GamepadButton::DPadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return GamepadButton::DPadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return GamepadButton::DPadRight;
    default: return std::nullopt;
  }
}

// Names a key by its place on the keyboard, whatever the layout prints on it. The views point at
// string literals, so they stay valid for the whole run. A scancode with no name gives an empty
// view, which on_key takes as nothing to record.
std::string_view code_name(int sc) {
  // SDL's scancodes follow the USB usage table, as the W3C code names do.
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return "Escape";
    case SDL_SCANCODE_RETURN: return "Enter";
    case SDL_SCANCODE_SPACE: return "Space";
    case SDL_SCANCODE_TAB: return "Tab";
    case SDL_SCANCODE_BACKSPACE: return "Backspace";
    case SDL_SCANCODE_CAPSLOCK: return "CapsLock";
    case SDL_SCANCODE_MINUS: return "Minus";
    case SDL_SCANCODE_EQUALS: return "Equal";
    case SDL_SCANCODE_LEFTBRACKET: return "BracketLeft";
    case SDL_SCANCODE_RIGHTBRACKET: return "BracketRight";
    case SDL_SCANCODE_BACKSLASH: return "Backslash";
    case SDL_SCANCODE_NONUSHASH: return "Backslash";
    case SDL_SCANCODE_SEMICOLON: return "Semicolon";
    case SDL_SCANCODE_APOSTROPHE: return "Quote";
    case SDL_SCANCODE_GRAVE: return "Backquote";
    case SDL_SCANCODE_COMMA: return "Comma";
    case SDL_SCANCODE_PERIOD: return "Period";
    case SDL_SCANCODE_SLASH: return "Slash";
    case SDL_SCANCODE_NONUSBACKSLASH: return "IntlBackslash";
    case SDL_SCANCODE_INTERNATIONAL1: return "IntlRo";
    case SDL_SCANCODE_INTERNATIONAL3: return "IntlYen";
    case SDL_SCANCODE_PRINTSCREEN: return "PrintScreen";
    case SDL_SCANCODE_SCROLLLOCK: return "ScrollLock";
    case SDL_SCANCODE_PAUSE: return "Pause";
    case SDL_SCANCODE_INSERT: return "Insert";
    case SDL_SCANCODE_HOME: return "Home";
    case SDL_SCANCODE_PAGEUP: return "PageUp";
    case SDL_SCANCODE_DELETE: return "Delete";
    case SDL_SCANCODE_END: return "End";
    case SDL_SCANCODE_PAGEDOWN: return "PageDown";
    case SDL_SCANCODE_RIGHT: return "ArrowRight";
    case SDL_SCANCODE_LEFT: return "ArrowLeft";
    case SDL_SCANCODE_DOWN: return "ArrowDown";
    case SDL_SCANCODE_UP: return "ArrowUp";
    case SDL_SCANCODE_NUMLOCKCLEAR: return "NumLock";
    case SDL_SCANCODE_KP_DIVIDE: return "NumpadDivide";
    case SDL_SCANCODE_KP_MULTIPLY: return "NumpadMultiply";
    case SDL_SCANCODE_KP_MINUS: return "NumpadSubtract";
    case SDL_SCANCODE_KP_PLUS: return "NumpadAdd";
    case SDL_SCANCODE_KP_ENTER: return "NumpadEnter";
    case SDL_SCANCODE_KP_PERIOD: return "NumpadDecimal";
    case SDL_SCANCODE_KP_EQUALS: return "NumpadEqual";
    case SDL_SCANCODE_KP_COMMA: return "NumpadComma";
    case SDL_SCANCODE_APPLICATION: return "ContextMenu";
    case SDL_SCANCODE_POWER: return "Power";
    case SDL_SCANCODE_HELP: return "Help";
    case SDL_SCANCODE_MUTE: return "AudioVolumeMute";
    case SDL_SCANCODE_VOLUMEUP: return "AudioVolumeUp";
    case SDL_SCANCODE_VOLUMEDOWN: return "AudioVolumeDown";
    case SDL_SCANCODE_LCTRL: return "ControlLeft";
    case SDL_SCANCODE_LSHIFT: return "ShiftLeft";
    case SDL_SCANCODE_LALT: return "AltLeft";
    case SDL_SCANCODE_LGUI: return "SuperLeft";
    case SDL_SCANCODE_RCTRL: return "ControlRight";
    case SDL_SCANCODE_RSHIFT: return "ShiftRight";
    case SDL_SCANCODE_RALT: return "AltRight";
    case SDL_SCANCODE_RGUI: return "SuperRight";
    default: break;
  }
  static const std::array<std::string_view, 26> letters{
      "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
      "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
  // Zero comes last because SDL numbers the digit keys 1 to 9 and then 0; the number pad follows
  // the same order.
  static const std::array<std::string_view, 10> digits{"Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
                                                       "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"};
  static const std::array<std::string_view, 10> pad_digits{"Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5",
                                                           "Numpad6", "Numpad7", "Numpad8", "Numpad9", "Numpad0"};
  static const std::array<std::string_view, 24> functions{"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                                          "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                                          "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
  // Looks up a run of consecutive scancodes starting at first, and gives an empty view outside it
  // so that the next table can be tried. SDL_SCANCODE_C is 2 past SDL_SCANCODE_A, which gives
  // "KeyC".
  auto at = [sc](auto& names, int first) -> std::string_view {
    const int i = sc - first;
    return i >= 0 && i < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(i)] : std::string_view{};
  };
  if (auto n = at(letters, SDL_SCANCODE_A); !n.empty()) return n;
  if (auto n = at(digits, SDL_SCANCODE_1); !n.empty()) return n;
  if (auto n = at(pad_digits, SDL_SCANCODE_KP_1); !n.empty()) return n;
  // The table holds 24 names but only the first 12 are consecutive from F1. Without the upper
  // bound, a scancode just past F12 would be named F13 or higher.
  if (auto n = at(functions, SDL_SCANCODE_F1); sc <= SDL_SCANCODE_F12 && !n.empty()) return n;
  // The second run starts at index 12 of the table: F15 is 2 past F13, so it reads entry 14,
  // "F15".
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24)
    return functions[static_cast<std::size_t>(sc - SDL_SCANCODE_F13 + 12)];
  return {};
}

}  // namespace detail

namespace {

struct OpenWindow {
  SDL_Window* sdl = nullptr;
  Window applied;  // the properties last given to the platform
};

// Every handle opened from SDL. windows and by_id describe the same windows from both sides, so an
// entry must be added to or removed from both together. pads is keyed by SDL's instance id, which
// stays with a controller while it is connected.
struct Platform {
  std::map<Entity, OpenWindow> windows;
  std::map<std::uint32_t, Entity> by_id;
  std::map<SDL_JoystickID, std::pair<SDL_GameController*, Entity>> pads;
  // Tells "every window has been closed" from "none was ever opened"; it is never reset.
  bool had_window = false;
  bool initialised = false;
  // Windows and controllers must be released while SDL is still running, so SDL_Quit comes last,
  // and only if SDL_Init succeeded.
  ~Platform() {
    for (auto& [e, w] : windows) SDL_DestroyWindow(w.sdl);
    for (auto& [id, p] : pads) SDL_GameControllerClose(p.first);
    if (initialised) SDL_Quit();
  }
};

// Copies of this resource share one Platform, so the handles are released once, when the last copy
// goes.
struct PlatformHandle {
  std::shared_ptr<Platform> p = std::make_shared<Platform>();
};

Platform& platform(World& w) { return *w.res<PlatformHandle>().p; }

// Acts on the GL context current on the calling thread and does nothing when there is none.
void apply_swap_interval(const Window& win) {
  // The renderer owns the drawing context; where the platform cannot change the interval
  // from here, the window runs with the driver's default. That is not an error.
  int want = win.present == PresentMode::AutoVsync ? 1 : 0;
  if (SDL_GL_GetCurrentContext() == nullptr) return;
  // With vsync wanted, -1 asks for adaptive vsync first, and if the driver refuses, plain vsync
  // (1) is tried. Without vsync both attempts ask for 0.
  if (SDL_GL_SetSwapInterval(want == 1 ? -1 : 0) != 0 && SDL_GL_SetSwapInterval(want) != 0)
    LOG_DEBUG("engine::window", "swap interval not set: {}", SDL_GetError());
}

// Creates the SDL window for an entity, records it in both maps and attaches a NativeWindow with
// its handle and size in pixels. Throws if SDL cannot create the window, before anything has been
// recorded.
void open(World& w, Platform& p, Entity e, Window& win) {
  if (!win.app_id.empty()) {
    SDL_SetHint(SDL_HINT_APP_NAME, win.app_id.c_str());
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", win.app_id.c_str());
  }
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (win.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!win.visible) flags |= SDL_WINDOW_HIDDEN;
  if (win.mode == WindowMode::BorderlessFullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // Window sizes are kept unscaled, so 1280 at a scale factor of 1.5 asks SDL for 1920. Fractions
  // are cut off.
  int width = static_cast<int>(static_cast<float>(win.width) * win.scale_factor);
  int height = static_cast<int>(static_cast<float>(win.height) * win.scale_factor);
  SDL_Window* sdl =
      SDL_CreateWindow(win.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!sdl) throw std::runtime_error(fmt::format("cannot open a window: {}", SDL_GetError()));
  apply_swap_interval(win);
  // The copy of win is the baseline that sync compares against from the next pass on.
  p.windows[e] = OpenWindow{sdl, win};
  p.by_id[SDL_GetWindowID(sdl)] = e;
  p.had_window = true;
  SDL_SysWMinfo info;
  // SDL checks this version before filling the structure, so it must be set before the query.
  SDL_VERSION(&info.version);
  void* native = nullptr;
  if (SDL_GetWindowWMInfo(sdl, &info)) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) native = reinterpret_cast<void*>(info.info.x11.window);
#endif
  }
  int dw = 0, dh = 0;
  // Asks for the real size in pixels, which on a high-density display can exceed the size
  // requested above.
  SDL_GetWindowSizeInPixels(sdl, &dw, &dh);
  w.insert(e, NativeWindow{native, static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(dh)});
}

// Opens the window the first time its entity is seen, and after that sends SDL only the properties
// that differ from the applied copy. A property not compared here, such as app_id, has an effect
// only at opening.
void sync(World& w, Platform& p, Entity e, Window& win) {
  auto it = p.windows.find(e);
  if (it == p.windows.end()) {
    open(w, p, e, win);
    return;
  }
  auto& [sdl, applied] = it->second;
  if (win.title != applied.title) SDL_SetWindowTitle(sdl, win.title.c_str());
  if (win.resizable != applied.resizable) SDL_SetWindowResizable(sdl, win.resizable ? SDL_TRUE : SDL_FALSE);
  // The scale factor counts as a size change too: 800 units going from scale 1 to 2 must resize
  // the window from 800 to 1600.
  if (win.width != applied.width || win.height != applied.height || win.scale_factor != applied.scale_factor)
    SDL_SetWindowSize(sdl, static_cast<int>(static_cast<float>(win.width) * win.scale_factor),
                      static_cast<int>(static_cast<float>(win.height) * win.scale_factor));
  if (win.mode != applied.mode)
    SDL_SetWindowFullscreen(sdl, win.mode == WindowMode::BorderlessFullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (win.visible != applied.visible) {
    if (win.visible)
      SDL_ShowWindow(sdl);
    else
      SDL_HideWindow(sdl);
  }
  if (win.present != applied.present) apply_swap_interval(win);
  // Without this, each difference would be sent to SDL again on every frame.
  applied = win;
  // Refreshes the pixel size after the calls above, since a resize or a change to fullscreen can
  // alter it.
  if (auto* n = w.get<NativeWindow>(e)) {
    int dw = 0, dh = 0;
    SDL_GetWindowSizeInPixels(sdl, &dw, &dh);
    n->width = static_cast<std::uint32_t>(dw);
    n->height = static_cast<std::uint32_t>(dh);
  }
}

void sync_windows(World& w) {
  auto& p = platform(w);
  for (auto [e, win] : w.query<Window>()) sync(w, p, e, win);
}

// An id that belongs to no open window gives a default Entity, so callers must check the result
// before using it as a window.
Entity window_of(const Platform& p, std::uint32_t id) {
  auto it = p.by_id.find(id);
  return it == p.by_id.end() ? Entity{} : it->second;
}

void on_window_event(World& w, Platform& p, const SDL_WindowEvent& ev) {
  Entity e = window_of(p, ev.windowID);
  // The event may name a window that is no longer open here, or an entity whose Window has been
  // removed; both are ignored.
  if (!w.alive(e)) return;
  auto* win = w.get<Window>(e);
  if (!win) return;
  switch (ev.event) {
    case SDL_WINDOWEVENT_CLOSE:
      w.write(WindowCloseRequested{e});
      // The SDL window is not destroyed here. That happens in the on_remove hook set up by
      // window_plugin, once the Window component goes.
      if (win->close_when_requested) w.commands().despawn(e);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      bool focused = ev.event == SDL_WINDOWEVENT_FOCUS_GAINED;
      win->focused = focused;
      p.windows[e].applied.focused = focused;
      if (!focused) {  // keys released elsewhere never reach us
        w.res_mut<Keys>().release_all();
        w.res_mut<KeyCodes>().release_all();
      }
      w.write(WindowFocused{e, focused});
      break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      auto width = static_cast<std::uint32_t>(static_cast<float>(ev.data1) / win->scale_factor);
      auto height = static_cast<std::uint32_t>(static_cast<float>(ev.data2) / win->scale_factor);
      win->width = width;
      win->height = height;
      // The applied copy must change along with the component, or sync would take the user's
      // resize for the program's. At scale 1.5 a width of 1001 is stored as 667, and sending that
      // back would shrink the window to 1000.
      p.windows[e].applied.width = width;
      p.windows[e].applied.height = height;
      if (auto* n = w.get<NativeWindow>(e)) {
        int dw = 0, dh = 0;
        SDL_GetWindowSizeInPixels(p.windows[e].sdl, &dw, &dh);
        n->width = static_cast<std::uint32_t>(dw);
        n->height = static_cast<std::uint32_t>(dh);
      }
      w.write(WindowResized{e, width, height});
      break;
    }
    default: break;
  }
}

// The platform asks the whole program to end (a signal, the session closing): every window
// receives a close request.
void on_quit(World& w) {
  for (auto [e, win] : w.query<Window>()) {
    w.write(WindowCloseRequested{e});
    if (win.close_when_requested) w.commands().despawn(e);
  }
}

// Records each key twice: in Keys by what the layout gives, and in KeyCodes by position. On a
// French layout the key right of Tab is 'a' in the first and "KeyQ" in the second. A key without a
// position name still changes Keys and sends its message.
void on_key(World& w, const Platform& p, const SDL_KeyboardEvent& ev) {
  auto& keys = w.res_mut<Keys>();
  auto& codes = w.res_mut<KeyCodes>();
  Key k{ev.keysym.sym};
  bool down = ev.type == SDL_KEYDOWN;
  const auto code = detail::code_name(ev.keysym.scancode);
  if (down) {
    keys.press(k);
    if (!code.empty()) codes.press(code);
  } else {
    keys.release(k);
    if (!code.empty()) codes.release(code);
  }
  // Auto-repeat also arrives as key-down events, so readers that want only the first press must
  // look at the repeat flag.
  w.write(KeyboardInput{k, down, ev.repeat != 0, window_of(p, ev.windowID)});
}

void add_gamepad(World& w, Platform& p, const SDL_ControllerDeviceEvent& ev) {
  // For an added device ev.which is an index into the current device list, not the instance id
  // that later events carry. The id is therefore read from the opened controller below.
  SDL_GameController* c = SDL_GameControllerOpen(ev.which);
  if (!c) {
    LOG_WARN("engine::input", "cannot open gamepad {}: {}", ev.which, SDL_GetError());
    return;
  }
  SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
  // A controller already held has been opened a second time here. SDL counts the openings, so this
  // close gives back only the extra one and the first handle stays usable.
  if (p.pads.contains(id)) {
    SDL_GameControllerClose(c);
    return;
  }
  Gamepad pad;
  if (const char* n = SDL_GameControllerName(c)) pad.name = n;
  // SDL returns 0 when the vendor is not known, and the field then keeps its default.
  if (auto v = SDL_GameControllerGetVendor(c); v != 0) pad.vendor_id = v;
  // rumble uses this id to get from the component back to the SDL controller.
  pad.device = id;
  Entity e = w.spawn_with(std::move(pad));
  p.pads[id] = {c, e};
  w.write(GamepadConnection{e, true});
}

// Here ev.which is the instance id, so it can be looked up directly. A device that add_gamepad
// could not open has no entry and is ignored.
void remove_gamepad(World& w, Platform& p, const SDL_ControllerDeviceEvent& ev) {
  auto it = p.pads.find(ev.which);
  if (it == p.pads.end()) return;
  SDL_GameControllerClose(it->second.first);
  // The entity in this message is despawned on the next line, so a reader can use it as an
  // identity but cannot fetch its Gamepad.
  w.write(GamepadConnection{it->second.second, false});
  w.despawn(it->second.second);
  p.pads.erase(it);
}

void on_pad_button(World& w, const Platform& p, const SDL_ControllerButtonEvent& ev) {
  auto it = p.pads.find(ev.which);
  auto b = detail::gamepad_button(ev.button);
  if (it == p.pads.end() || !b) return;
  // The component can be missing even while the controller is connected, if something else removed
  // it or despawned the entity.
  if (auto* pad = w.get<Gamepad>(it->second.second)) {
    if (ev.type == SDL_CONTROLLERBUTTONDOWN)
      pad->buttons.press(*b);
    else
      pad->buttons.release(*b);
  }
}

void on_pad_axis(World& w, const Platform& p, const SDL_ControllerAxisEvent& ev) {
  auto it = p.pads.find(ev.which);
  if (it == p.pads.end()) return;
  auto* pad = w.get<Gamepad>(it->second.second);
  if (!pad) return;
  // SDL's axis values run from -32768 to 32767, so the lowest one falls just below -1 and is
  // clamped on the next line.
  float v = static_cast<float>(ev.value) / 32767.0f;
  v = v < -1.0f ? -1.0f : v;
  switch (ev.axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: pad->left_x = v; break;
    // SDL counts down as positive; the sign is turned so that up is positive on both sticks.
    case SDL_CONTROLLER_AXIS_LEFTY: pad->left_y = -v; break;
    case SDL_CONTROLLER_AXIS_RIGHTX: pad->right_x = v; break;
    case SDL_CONTROLLER_AXIS_RIGHTY: pad->right_y = -v; break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: {
      bool left = ev.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT;
      (left ? pad->left_trigger : pad->right_trigger) = v;
      // The analogue triggers also count as buttons once pressed half way.
      auto button = left ? GamepadButton::LeftTrigger2 : GamepadButton::RightTrigger2;
      // A trigger runs from 0 to 1, so the button is held from a raw value of 16384 up and
      // released at 16383 and below.
      if (v > 0.5f)
        pad->buttons.press(button);
      else
        pad->buttons.release(button);
      break;
    }
    default: break;
  }
}

// Runs in PreUpdate, so the stages after it see this frame's input. Events are handled in the
// order SDL queued them until the queue is empty.
void read_events(World& w) {
  auto& p = platform(w);
  // The per-frame button state must be cleared before polling; doing it afterwards would wipe what
  // this frame's events are about to record.
  w.res_mut<Keys>().clear_frame();
  w.res_mut<KeyCodes>().clear_frame();
  for (auto [e, pad] : w.query<Gamepad>()) pad.buttons.clear_frame();
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_WINDOWEVENT: on_window_event(w, p, ev.window); break;
      case SDL_QUIT: on_quit(w); break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: on_key(w, p, ev.key); break;
      case SDL_CONTROLLERDEVICEADDED: add_gamepad(w, p, ev.cdevice); break;
      case SDL_CONTROLLERDEVICEREMOVED: remove_gamepad(w, p, ev.cdevice); break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: on_pad_button(w, p, ev.cbutton); break;
      case SDL_CONTROLLERAXISMOTION: on_pad_axis(w, p, ev.caxis); break;
      default: break;
    }
  }
}

// Runs in the Last stage and passes each request to the controller behind its Gamepad. Requests
// for a pad that has gone are skipped without a message.
void rumble(World& w) {
  auto& p = platform(w);
  for (auto& r : w.reader<RumbleRequest>().read()) {
    auto* pad = w.get<Gamepad>(r.gamepad);
    if (!pad) continue;
    auto it = p.pads.find(pad->device);
    if (it == p.pads.end()) continue;
    // Strengths are clamped to 0 to 1 and spread over SDL's 16-bit range, so 0.5 becomes 32767. A
    // duration of 0.25 seconds becomes 250 ms, and zero or less becomes 0.
    auto level = [](float f) { return static_cast<Uint16>((f < 0 ? 0 : f > 1 ? 1 : f) * 65535.0f); };
    auto ms = static_cast<Uint32>(r.seconds > 0 ? r.seconds * 1000.0 : 0);
    // SDL takes the low-frequency motor first and the high-frequency one second, so strong must
    // come before weak.
    SDL_GameControllerRumble(it->second.first, level(r.strong), level(r.weak), ms);
  }
}

}  // namespace

// Registers the resources, messages and systems for windows and input, and starts SDL. Throws if
// SDL cannot start.
void window_plugin(App& app) {
  auto& w = app.world();
  auto settings = w.init_resource(WindowSettings{});
  w.init_resource(PlatformHandle{});
  w.init_resource(Keys{});
  w.init_resource(KeyCodes{});
  app.add_message<WindowCloseRequested>()
      .add_message<WindowFocused>()
      .add_message<WindowResized>()
      .add_message<KeyboardInput>()
      .add_message<GamepadConnection>()
      .add_message<RumbleRequest>();
  // The one place where a single window is closed, whether by a close request, by game code or at
  // shutdown. An entity that loses its Window before sync ever opened it has no entry and needs no
  // work.
  w.on_remove<Window>([](World& world, Entity e) {
    auto& p = platform(world);
    auto it = p.windows.find(e);
    if (it == p.windows.end()) return;
    // The id must be read while the SDL window still exists, so by_id is cleaned before the window
    // is destroyed.
    p.by_id.erase(SDL_GetWindowID(it->second.sdl));
    SDL_DestroyWindow(it->second.sdl);
    p.windows.erase(it);
  });

  // Started now rather than at the first frame, so that a missing display is reported
  // before anything else (the renderer) tries to reach it.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0)
    throw std::runtime_error(fmt::format("cannot start the window system: {}", SDL_GetError()));
  // Set only after SDL_Init succeeded, as it is what makes the Platform destructor call SDL_Quit.
  platform(w).initialised = true;
  app.add_system(Stage::PreStartup, "engine::open_windows", [](World& world) {
    // The primary window's entity is spawned before the sync so that the same call opens it. With
    // no primary set, only windows that already have entities are opened.
    if (auto primary = world.res<WindowSettings>().primary) world.spawn_with(*primary, PrimaryWindow{});
    sync_windows(world);
  });
  app.add_system(Stage::PreUpdate, "engine::input", read_events);
  app.add_system(Stage::Last, "engine::rumble", rumble);
  // After the last stage, so that what the game changed this frame reaches the screen now.
  app.add_system(Stage::Render, "engine::sync_windows",
                 [](World& world) {
                   // Syncing before the check below means that a window added this frame is
                   // already open and keeps the program running. The had_window test there lets a
                   // program that never opens a window run on.
                   sync_windows(world);
                   auto& p = platform(world);
                   if (p.had_window && p.windows.empty() && world.res<WindowSettings>().exit_when_all_closed)
                     world.write(AppExit::success());
                 })
      .before("engine::render");
  app.on_shutdown([](World& world) {
    // Windows go before the platform they belong to.
    std::vector<Entity> all;
    // The entities are gathered first because despawning inside the loop would change the set the
    // query is walking. Each despawn then closes its SDL window through the on_remove hook.
    for (auto [e, win] : world.query<Window>()) all.push_back(e);
    for (auto e : all) world.despawn(e);
  });
  (void)settings;
}

}  // namespace engine
