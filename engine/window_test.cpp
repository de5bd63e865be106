/*
 * Checks the window layer's input types and its SDL2 window system. The first tests call plain
 * functions and ButtonInput directly. The window tests build an App with the window plugin, change
 * components or push SDL events, run a frame with App::update, then compare the result with SDL,
 * the components and the messages. They need an X display and skip themselves without one. Steps
 * within a window test build on each other, since the entity, the SDL window and the added systems
 * carry over from frame to frame.
 */
#include "engine/window.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace {

using engine::App;
using engine::Stage;
using engine::World;

// Upper-case letters fold to the lower-case code: character('Z') turns 90 into 90 - 65 + 97 = 122,
// which is the key that must come back from the name.
TEST(Keys, NamesRoundTrip) {
  for (auto k :
       {engine::keys::Enter, engine::keys::Escape, engine::keys::F5, engine::keys::F11, engine::keys::Space,
        engine::keys::character('a'), engine::keys::character('Z'), engine::keys::character('7'), engine::keys::Left}) {
    auto name = engine::key_name(k);
    ASSERT_FALSE(name.empty());
    auto back = engine::key_from_name(name);
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(*back, k) << name;
  }
  EXPECT_EQ(engine::key_name(engine::keys::Escape), "Escape");
  EXPECT_EQ(engine::key_name(engine::keys::F5), "F5");
  EXPECT_EQ(engine::key_name(engine::keys::Unknown), "");
  EXPECT_FALSE(engine::key_from_name("").has_value());
  EXPECT_FALSE(engine::key_from_name("NoSuchKey").has_value());
  EXPECT_TRUE(engine::is_function_key(engine::keys::F1));
  EXPECT_TRUE(engine::is_function_key(engine::keys::F12));
  EXPECT_FALSE(engine::is_function_key(engine::keys::Enter));
}

TEST(Buttons, PressesAndReleasesLastOneFrame) {
  engine::Keys keys;
  keys.press(engine::keys::Space);
  keys.press(engine::keys::Space);  // auto-repeat is not a new press
  EXPECT_TRUE(keys.just_pressed(engine::keys::Space));
  // Empties only the two per-frame sets. The key stays in held, so it still reads as pressed.
  keys.clear_frame();
  EXPECT_TRUE(keys.pressed(engine::keys::Space));
  EXPECT_FALSE(keys.just_pressed(engine::keys::Space));
  keys.release(engine::keys::Space);
  EXPECT_TRUE(keys.just_released(engine::keys::Space));
  EXPECT_FALSE(keys.pressed(engine::keys::Space));
  keys.release(engine::keys::Enter);  // never held: nothing to report
  EXPECT_FALSE(keys.just_released(engine::keys::Enter));
}

TEST(Gamepads, ButtonMapping) {
  EXPECT_EQ(engine::detail::gamepad_button(SDL_CONTROLLER_BUTTON_A), engine::GamepadButton::South);
  EXPECT_EQ(engine::detail::gamepad_button(SDL_CONTROLLER_BUTTON_Y), engine::GamepadButton::North);
  EXPECT_EQ(engine::detail::gamepad_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), engine::GamepadButton::RightTrigger);
  EXPECT_FALSE(engine::detail::gamepad_button(SDL_CONTROLLER_BUTTON_INVALID).has_value());
}

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

TEST(Windows, PropertiesAndCloseRequests) {
  if (!have_display()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  App app;
  engine::Window win;
  win.title = "probe";
  win.app_id = "probe";
  win.width = 400;
  win.height = 300;
  win.resizable = false;
  win.close_when_requested = false;
  app.insert_resource(engine::WindowSettings{win, true});
  engine::window_plugin(app);
  app.update();
  // single() gives nothing for several matches as well as for none, so this also proves there is
  // exactly one primary window.
  auto primary = app.world().query<engine::Window>().with<engine::PrimaryWindow>().single();
  ASSERT_TRUE(primary.has_value());
  auto e = std::get<0>(*primary);
  // The pointer leads into the storage's dense array, which moves when it grows, so it is used
  // only before the next update.
  auto* native = app.world().get<engine::NativeWindow>(e);
  ASSERT_NE(native, nullptr);
  EXPECT_NE(native->handle, nullptr);
  SDL_Window* sdl = SDL_GetWindowFromID(1);
  ASSERT_NE(sdl, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(sdl), "probe");
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE, 0u);
  int w = 0, h = 0;
  SDL_GetWindowSize(sdl, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);

  // Changes to the component reach the window at the end of the frame.
  app.world().component<engine::Window>(e).title = "renamed";
  app.world().component<engine::Window>(e).visible = false;
  app.update();
  EXPECT_STREQ(SDL_GetWindowTitle(sdl), "renamed");
  EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN, 0u);

  // A close request reaches the game and leaves the window open.
  std::size_t requests = 0;
  // The lambda keeps a reference to the counter and runs in every later update, so the counter
  // must outlive them. The system's cursor counts a message once although the queue keeps it for
  // two rotations.
  app.add_system(Stage::Update, "count",
                 [&](World& world) { requests += world.reader<engine::WindowCloseRequested>().read().size(); });
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = SDL_WINDOWEVENT_CLOSE;
  ev.window.windowID = SDL_GetWindowID(sdl);
  // SDL copies the event into its queue, so ev can be changed and pushed again below.
  SDL_PushEvent(&ev);
  app.update();
  EXPECT_EQ(requests, 1u);
  EXPECT_TRUE(app.world().alive(e));
  EXPECT_FALSE(app.exit_code().has_value());

  // Focus changes arrive as messages and in the component.
  std::vector<engine::WindowFocused> focus;
  // A reader's first use starts at the oldest message still kept, so focus changes from before
  // this system was added can turn up too.
  app.add_system(Stage::Update, "focus", [&](World& world) {
    for (auto& f : world.reader<engine::WindowFocused>().read()) focus.push_back(f);
  });
  // The type and window id are still those of the close request; only the kind of window event
  // changes.
  ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&ev);
  app.update();
  // The display server may have sent focus changes of its own before ours.
  ASSERT_FALSE(focus.empty());
  EXPECT_FALSE(focus.back().focused);
  EXPECT_EQ(focus.back().window, e);
  EXPECT_FALSE(app.world().component<engine::Window>(e).focused);

  // Borderless full screen and back.
  app.world().component<engine::Window>(e).visible = true;
  app.world().component<engine::Window>(e).mode = engine::WindowMode::BorderlessFullscreen;
  app.update();
  // This flag has two bits, one of them shared with exclusive full screen, so the masked value is
  // compared with the whole flag and not just with zero.
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP,
            static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
  app.world().component<engine::Window>(e).mode = engine::WindowMode::Windowed;
  app.update();
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);

  // With the default rule, despawning the last window ends the loop with success.
  app.world().despawn(e);
  app.update();
  ASSERT_TRUE(app.exit_code().has_value());
  EXPECT_EQ(*app.exit_code(), 0);
}

TEST(Windows, KeyboardEventsUpdateKeys) {
  if (!have_display()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  App app;
  engine::window_plugin(app);
  app.update();
  // Zeroed fields mean no repeat, no window id and an unknown scancode, so the key code alone
  // drives this test.
  SDL_Event ev{};
  ev.type = SDL_KEYDOWN;
  ev.key.keysym.sym = SDLK_F5;
  SDL_PushEvent(&ev);
  std::vector<engine::KeyboardInput> seen;
  app.add_system(Stage::Update, "keys", [&](World& world) {
    for (auto& k : world.reader<engine::KeyboardInput>().read()) seen.push_back(k);
  });
  app.update();
  EXPECT_TRUE(app.world().res<engine::Keys>().just_pressed(engine::keys::F5));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].pressed);
  // No release was pushed, so the key stays held while its press, still visible after the previous
  // update, is cleared by this one.
  app.update();
  EXPECT_TRUE(app.world().res<engine::Keys>().pressed(engine::keys::F5));
  EXPECT_FALSE(app.world().res<engine::Keys>().just_pressed(engine::keys::F5));
}

}  // namespace
