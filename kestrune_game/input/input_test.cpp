#include "kestrune_game/input/input.hpp"

#include <sstream>
#include <stdexcept>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "engine/time.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/input/rumble.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace {

using engine::GamepadButton;
using kestrune::input::Players;
namespace input = kestrune::input;
namespace flow = kestrune::flow;

// A save that does not depend on the test machine's locale.
[[gnu::noinline]] kestrune::save::Save fresh_save() {
  kestrune::save::Save s;
  s.settings = kestrune::save::Settings{};
  return s;
}

// A world with the resources input::read looks at, a keyboard by code names and a clock
// of one 60th of a second a frame.
struct Desk {
  engine::World w;
  explicit Desk(double delta = 1.0 / 60.0) {
    w.insert_resource(Players{});
    w.insert_resource(engine::KeyCodes{});
    w.insert_resource(engine::RealTime{delta, 0, 0});
    w.insert_resource(fresh_save());
    w.add_message<engine::GamepadConnection>();
  }
  Players& players() { return w.res_mut<Players>(); }
  engine::KeyCodes& keys() { return w.res_mut<engine::KeyCodes>(); }
  // One frame: this frame's presses and releases (and whatever a test did to the pads
  // before), then the three systems.
  void frame(const std::vector<std::string_view>& press = {}, const std::vector<std::string_view>& release = {}) {
    for (auto k : press) keys().press(k);
    for (auto k : release) keys().release(k);
    input::disconnect(w);
    input::join(w);
    input::read(w);
    // What was newly pressed before this frame is old news in the next.
    keys().clear_frame();
    for (auto [e, pad] : w.query<engine::Gamepad>()) pad.buttons.clear_frame();
  }
  engine::Entity pad(std::optional<std::uint16_t> vendor = std::nullopt) {
    engine::Gamepad g;
    g.vendor_id = vendor;
    return w.spawn_with(std::move(g));
  }
  engine::Gamepad& of(engine::Entity e) {
    auto* g = w.get<engine::Gamepad>(e);
    if (!g) throw std::logic_error("no such pad");
    return *g;
  }
};

TEST(Input, BindingsGiveHeldAndPressedBits) {
  Desk d;
  d.frame({"KeyW", "KeyU", "Numpad2"});
  EXPECT_EQ(d.players().held[0], 0x011);  // Up, Light punch
  EXPECT_EQ(d.players().held[1], 0x080);  // Heavy kick of player two
  EXPECT_EQ(d.players().pressed, 0x011u | (0x080u << 16));
  d.frame();
  EXPECT_EQ(d.players().held[0], 0x011);
  // Pressed bits wait for the fixed step, which alone clears them.
  EXPECT_EQ(d.players().pressed, 0x011u | (0x080u << 16));
  d.players().pressed = 0;
  d.frame({"KeyP", "Numpad0"}, {"KeyW", "KeyU"});
  EXPECT_EQ(d.players().held[0], input::SPECIAL);
  EXPECT_EQ(d.players().pressed, 0x400u | (0x400u << 16));  // Special is bit 26 for player two
  // A binding changed in the save acts in the next frame.
  d.w.res_mut<kestrune::save::Save>().settings.controls.keys[0][0] = *kestrune::controls::key("KeyQ");
  d.frame({"KeyQ"});
  EXPECT_EQ(d.players().held[0] & 0x001, 0x001);
}

TEST(Input, ConfirmAndBackFromTheKeyboard) {
  struct Case {
    const char* what;
    std::string_view key;
    bool space_bound;
    bool one_confirms, two_confirms, one_backs;
  };
  const Case cases[] = {
      {"Enter is player one's", "Enter", false, true, false, false},
      {"Space confirms while unbound", "Space", false, true, false, false},
      {"Space bound: no confirm", "Space", true, false, false, false},
      {"Enter still confirms with Space bound", "Enter", true, true, false, false},
      {"player one's Light kick", "KeyJ", false, true, false, false},
      {"player two's Light kick", "Numpad1", false, false, true, false},
      {"Heavy kick backs out", "KeyK", false, false, false, true},
  };
  for (const auto& c : cases) {
    Desk d;
    if (c.space_bound)
      d.w.res_mut<kestrune::save::Save>().settings.controls.keys[1][9] = *kestrune::controls::key("Space");
    d.frame({c.key});
    EXPECT_EQ(d.players().players[0].menu.confirm, c.one_confirms) << c.what;
    EXPECT_EQ(d.players().players[1].menu.confirm, c.two_confirms) << c.what;
    EXPECT_EQ(d.players().players[0].menu.back, c.one_backs) << c.what;
  }
}

TEST(Input, KeyEscapeAndAny) {
  Desk d;
  d.frame({"F11"});
  EXPECT_FALSE(d.players().any);
  ASSERT_TRUE(d.players().key);
  EXPECT_EQ(kestrune::controls::code_name(*d.players().key), "F11");
  d.frame({"Escape"});
  EXPECT_TRUE(d.players().escape);
  EXPECT_TRUE(d.players().any);
  d.frame();
  EXPECT_FALSE(d.players().escape);
  EXPECT_FALSE(d.players().key);
  // Any button of any pad counts, assigned or not.
  auto a = d.pad();
  auto b = d.pad();
  auto c = d.pad();
  d.players().players[0].pad = a;
  d.players().players[1].pad = b;
  d.keys().clear_frame();
  d.of(c).buttons.press(GamepadButton::Select);
  input::read(d.w);
  EXPECT_TRUE(d.players().any);
}

TEST(Input, MenuDirectionsRepeatOnTheRealClock) {
  Desk d;
  auto fires = [&](std::size_t frames) {
    std::vector<std::size_t> at;
    for (std::size_t f = 0; f < frames; ++f) {
      d.frame();
      if (d.players().players[0].menu.down) at.push_back(f);
    }
    return at;
  };
  d.frame({"KeyS"});
  EXPECT_TRUE(d.players().players[0].menu.down);
  // 0.42 s is the 26th frame after the press; then every 0.11 s, about 7 frames.
  const auto at = fires(45);
  ASSERT_GE(at.size(), 3u);
  EXPECT_EQ(at[0], 25u);
  EXPECT_EQ(at[1] - at[0], 7u);
  EXPECT_EQ(at[2] - at[1], 7u);
  // A second direction fires alone and restarts the long wait.
  d.frame({"KeyD"});
  EXPECT_TRUE(d.players().players[0].menu.right);
  EXPECT_FALSE(d.players().players[0].menu.down);
  EXPECT_TRUE(fires(20).empty());
  // Releasing one of the two fires nothing.
  d.frame({}, {"KeyD"});
  EXPECT_FALSE(d.players().players[0].menu.any());
  // Pause and slow motion do not touch the repeat: only the real clock counts.
  input::Repeat r;
  EXPECT_EQ(input::repeat(r, 0x2, 0x2, 0.016f), 0x2);
  EXPECT_EQ(input::repeat(r, 0x2, 0, 0.40f), 0);
  EXPECT_EQ(input::repeat(r, 0x2, 0, 0.03f), 0x2);
}

TEST(Input, EveryMenuTapCountsOnceAtOneFrameASecond) {
  // Each case is a run of one-second frames: keys pressed and let go before each frame.
  struct Frame {
    std::vector<std::string_view> press, release;
  };
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    std::vector<int> ups;  // per frame: 1 when Up fired
  };
  const std::vector<Case> cases = {
      {"a tap between two frames", {{{"KeyW"}, {"KeyW"}}, {}}, {1, 0}},
      {"two taps, one a frame", {{{"KeyW"}, {"KeyW"}}, {{"KeyW"}, {"KeyW"}}}, {1, 1}},
      {"a tap seen held, let go before the next frame", {{{"KeyW"}, {}}, {{}, {"KeyW"}}, {}}, {1, 0, 0}},
      // Held past the first wait: one more row a frame, never two.
      {"a hold over three frames", {{{"KeyW"}, {}}, {}, {}, {{}, {"KeyW"}}}, {1, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    Desk d(1.0);
    std::vector<int> ups;
    for (const auto& f : c.frames) {
      d.frame(f.press, f.release);
      ups.push_back(d.players().players[0].menu.up ? 1 : 0);
    }
    EXPECT_EQ(ups, c.ups) << c.what;
  }
  // The pad's cross too, with its press and release in one frame.
  Desk d(1.0);
  auto e = d.pad();
  d.players().players[0].pad = e;
  d.of(e).buttons.press(GamepadButton::DPadDown);
  d.of(e).buttons.release(GamepadButton::DPadDown);
  d.frame();
  EXPECT_TRUE(d.players().players[0].menu.down);
  d.frame();
  EXPECT_FALSE(d.players().players[0].menu.down);
}

TEST(Input, PageChangeSuppressesHeldAttacksUntilReleased) {
  Desk d;
  d.frame({"KeyU", "KeyL", "KeyA"});
  input::suppress(d.players());
  EXPECT_EQ(d.players().held[0], 0x104);  // Block and Left stay
  EXPECT_EQ(d.players().pressed, 0u);
  d.frame();
  EXPECT_EQ(d.players().held[0], 0x104);
  EXPECT_EQ(d.players().pressed, 0u);
  d.frame({}, {"KeyU"});
  d.frame({"KeyU"});
  EXPECT_EQ(d.players().held[0] & 0x010, 0x010);
  EXPECT_EQ(d.players().pressed & 0x010, 0x010u);
}

TEST(Input, SettleHoldsMenuDirectionsUntilNoneHeld) {
  Desk d;
  d.players().settle = true;
  d.frame({"KeyS", "KeyJ"});
  EXPECT_FALSE(d.players().players[0].menu.down);
  EXPECT_TRUE(d.players().players[0].menu.confirm);
  EXPECT_TRUE(d.players().settle);
  d.frame({}, {"KeyS"});
  EXPECT_FALSE(d.players().settle);
  d.frame({"KeyS"});
  EXPECT_TRUE(d.players().players[0].menu.down);
}

TEST(Input, PadSticksButtonsAndBindings) {
  Desk d;
  auto e = d.pad(0x054C);
  d.of(e).buttons.press(GamepadButton::North);
  d.frame();
  ASSERT_EQ(d.players().players[0].pad, e);
  EXPECT_EQ(d.players().players[0].signs, kestrune::controls::Signs::PlayStation);
  // The button that joined also acts.
  EXPECT_EQ(d.players().held[0], 0x020);
  EXPECT_EQ(d.players().players[0].button, 3u);
  d.players().pressed = 0;

  struct Stick {
    float x, y;
    std::uint16_t held;
  };
  for (const Stick s : {Stick{0.45f, 0.45f, 0}, Stick{-0.45f, -0.45f, 0}, Stick{0.46f, 0, 0x008}, Stick{0, 0.5f, 0x001},
                        Stick{-2.0f, -2.0f, 0x006}}) {
    d.of(e).left_x = s.x;
    d.of(e).left_y = s.y;
    d.frame();
    EXPECT_EQ(d.players().held[0] & 0x00F, s.held) << s.x << "," << s.y;
  }
  // The stick steers but never presses.
  EXPECT_EQ(d.players().pressed, 0u);
  d.of(e).left_x = d.of(e).left_y = 0;
  d.of(e).buttons.press(GamepadButton::DPadLeft);
  d.frame();
  EXPECT_EQ(d.players().pressed, 0x004u);

  // Confirm and back stay on the bottom and right buttons whatever they are bound to.
  auto& pads = d.w.res_mut<kestrune::save::Save>().settings.controls.pads[0];
  pads = {4, 5, 6, 7, 8, 9, 10, 10};
  d.of(e).buttons.release_all();
  d.frame();
  d.of(e).buttons.press(GamepadButton::South);
  d.of(e).buttons.press(GamepadButton::East);
  d.of(e).buttons.press(GamepadButton::Start);
  d.frame();
  EXPECT_TRUE(d.players().players[0].menu.confirm);
  EXPECT_TRUE(d.players().players[0].menu.back);
  EXPECT_TRUE(d.players().players[0].menu.start);
  EXPECT_EQ(d.players().held[0], 0x030);  // Light and Heavy punch as bound
}

TEST(Input, PadSlotOutsideTheAttacksIsIgnored) {
  Desk d;
  auto e = d.pad();
  d.players().players[0].pad = e;
  // A hand-edited save the reader never saw: the slots hold a direction and a number past the table.
  d.w.res_mut<kestrune::save::Save>().settings.controls.pads[0] = {0, 200, 11, 5, 8, 8, 9, 10};
  for (auto b : {GamepadButton::South, GamepadButton::East, GamepadButton::West, GamepadButton::North})
    d.of(e).buttons.press(b);
  d.frame();
  EXPECT_EQ(d.players().held[0], 0x020);
}

TEST(Input, JoiningAndLeaving) {
  Desk d;
  struct Vendor {
    std::optional<std::uint16_t> id;
    std::optional<kestrune::controls::Signs> signs;
  };
  using kestrune::controls::Signs;
  for (const auto& v :
       {Vendor{0x045E, Signs::Xbox}, Vendor{0x28DE, Signs::Xbox}, Vendor{0x054C, Signs::PlayStation},
        Vendor{0x057E, Signs::Nintendo}, Vendor{0x1234, std::nullopt}, Vendor{std::nullopt, std::nullopt}})
    EXPECT_EQ(input::signs(v.id), v.signs);

  auto a = d.pad(0x057E);
  auto b = d.pad();
  auto c = d.pad(0x045E);
  d.frame();
  EXPECT_FALSE(d.players().players[0].pad);  // nothing pressed, nobody joins
  d.of(b).buttons.press(GamepadButton::Start);
  d.frame();
  EXPECT_EQ(d.players().players[0].pad, b);
  EXPECT_FALSE(d.players().players[0].signs);
  d.of(a).buttons.press(GamepadButton::South);
  d.of(c).buttons.press(GamepadButton::South);
  d.frame();
  EXPECT_EQ(d.players().players[1].pad, a);
  EXPECT_EQ(d.players().players[1].signs, Signs::Nintendo);
  // A third pad waits for a free slot.
  d.w.write(engine::GamepadConnection{b, false});
  d.w.despawn(b);
  d.frame();
  EXPECT_FALSE(d.players().players[0].pad);
  EXPECT_TRUE(d.players().pause);
  EXPECT_EQ(d.players().players[1].pad, a);
  d.players().pause = false;
  d.of(c).buttons.press(GamepadButton::West);
  d.frame();
  EXPECT_EQ(d.players().players[0].pad, c);
  EXPECT_EQ(d.players().players[0].signs, Signs::Xbox);
  EXPECT_FALSE(d.players().pause);
}

// ---- a virtual pad through the platform ----------------------------------------------------

struct Felt {
  int calls = 0;
  Uint16 low = 0, high = 0;
};

int SDLCALL felt(void* data, Uint16 low, Uint16 high) {
  auto* f = static_cast<Felt*>(data);
  if (low == 0 && high == 0) return 0;  // the end of a rumble
  ++f->calls;
  f->low = low;
  f->high = high;
  return 0;
}

struct Logged {
  std::ostringstream text;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
  Logged() { spdlog::default_logger()->sinks().push_back(sink); }
  ~Logged() { std::erase(spdlog::default_logger()->sinks(), sink); }
};

class VirtualPad : public ::testing::Test {
 protected:
  void SetUp() override {
    video = std::make_unique<kestrune::testing::Env>("SDL_VIDEODRIVER", "dummy");
    app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
    app.insert_resource(engine::WindowSettings{std::nullopt, false});
    engine::window_plugin(app);
    app.insert_resource(fresh_save());
    app.insert_resource(flow::Flow{});
    app.add_plugin(&input::plugin);
    app.add_plugin(&kestrune::rumble::plugin);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = 0x045E;
    desc.product_id = 0x02EA;
    desc.name = "probe pad";
    desc.userdata = &rumbled;
    desc.Rumble = &felt;
    device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    for (int i = 0; i < 5; ++i) app.update();
  }
  void TearDown() override {
    if (joystick) SDL_JoystickClose(joystick);
    if (device >= 0) SDL_JoystickDetachVirtual(device);
  }
  void press(SDL_GameControllerButton b) {
    SDL_JoystickSetVirtualButton(joystick, b, 1);
    app.update();
    SDL_JoystickSetVirtualButton(joystick, b, 0);
    app.update();
  }
  void heavy_hit_by_side_0() {
    sim::world::Event e{sim::world::Event::Hit{.heavy = true, .combo = 1, .damage = 80, .side = 0}};
    app.world().write(kestrune::bridge::FightEvent{e});
    app.update();
    for (int i = 0; i < 3; ++i) app.update();
  }

  std::unique_ptr<kestrune::testing::Env> video;
  engine::App app;
  Felt rumbled;
  int device = -1;
  SDL_Joystick* joystick = nullptr;
};

TEST_F(VirtualPad, JoinsAsPlayerOneAndRumblesOnAHeavyHit) {
  Logged log;
  press(SDL_CONTROLLER_BUTTON_A);
  const auto& players = app.world().res<Players>();
  ASSERT_TRUE(players.players[0].pad);
  EXPECT_EQ(players.players[0].signs, kestrune::controls::Signs::Xbox);
  EXPECT_NE(log.text.str().find("gamepad joined as player 1"), std::string::npos) << log.text.str();

  app.world().res_mut<flow::Flow>().mode = flow::Mode::Arcade;
  heavy_hit_by_side_0();
  // Side 0 attacked: its pad feels the attacker's share.
  EXPECT_EQ(rumbled.calls, 1);
  EXPECT_EQ(rumbled.low, static_cast<Uint16>(0.25f * 65535.0f));
  EXPECT_EQ(rumbled.high, static_cast<Uint16>(0.4f * 65535.0f));
}

TEST_F(VirtualPad, DemoAndSwitchedOffRumbleNothing) {
  press(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(app.world().res<Players>().players[0].pad);
  app.world().res_mut<flow::Flow>().mode = flow::Mode::Demo;
  heavy_hit_by_side_0();
  app.world().res_mut<flow::Flow>().mode = flow::Mode::Versus;
  app.world().res_mut<kestrune::save::Save>().settings.rumble = false;
  heavy_hit_by_side_0();
  EXPECT_EQ(rumbled.calls, 0);
  // Switching it on again does not replay what was left out.
  app.world().res_mut<kestrune::save::Save>().settings.rumble = true;
  app.update();
  EXPECT_EQ(rumbled.calls, 0);
}

}  // namespace
