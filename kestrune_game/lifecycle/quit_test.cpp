#include "kestrune_game/lifecycle/quit.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/image.hpp"
#include "engine/render.hpp"
#include "engine/window.hpp"

namespace {

using engine::App;
using engine::Stage;
using engine::World;
namespace quit = kestrune::quit;

// An app with the quit logic and stand-ins for the window layer and the render side: the
// test writes the pending count each frame and says in which frames requests arrive.
struct Rig {
  App app;
  int frame = 0;
  std::vector<int> leave_at, close_at;
  std::vector<std::size_t> pending;  // per frame from 1; the last value repeats
  std::optional<int> exit_frame;

  explicit Rig(double dt = 1.0 / 60.0) {
    app.insert_resource(engine::TimeUpdate::manual(dt));
    app.add_message<engine::WindowCloseRequested>();
    app.add_plugin(&quit::plugin);
    app.add_system(Stage::Update, "drive", [this](World& w) {
      ++frame;
      for (int f : leave_at)
        if (f == frame) w.write(quit::Leave{});
      for (int f : close_at)
        if (f == frame) w.write(engine::WindowCloseRequested{});
      if (!pending.empty())
        w.res<quit::Busy>().counter->store(pending[std::min<std::size_t>(frame - 1, pending.size() - 1)]);
    });
  }
  int run(int limit = 1000) {
    while (!app.exit_code() && frame < limit) app.update();
    return app.exit_code() ? frame : -1;
  }
};

TEST(Quit, ExitFrame) {
  struct Case {
    const char* name;
    std::vector<int> leave_at, close_at;
    std::vector<std::size_t> pending;
    double dt;
    int exit_frame;
  };
  const Case cases[] = {
      {"quit message, nothing pending: sixth frame after", {3}, {}, {}, 1.0 / 60, 9},
      {"close request alone", {}, {3}, {}, 1.0 / 60, 9},
      {"both in one frame: one quit", {3}, {3}, {}, 1.0 / 60, 9},
      {"later requests change nothing", {3, 5, 7}, {6}, {}, 1.0 / 60, 9},
      // Frames 4.. read 0, 0, 0, 2, 0...: counting starts again after the busy frame.
      {"busy frame restarts the count", {3}, {}, {0, 0, 0, 0, 0, 0, 2, 0}, 1.0 / 60, 13},
      // Always busy: the first frame whose clock passes 4 s (0.5 s frames, clock 4.5 s).
      {"pipelines never finish", {1}, {}, {3}, 0.5, 10},
  };
  for (const auto& c : cases) {
    Rig rig(c.dt);
    rig.leave_at = c.leave_at;
    rig.close_at = c.close_at;
    rig.pending = c.pending;
    EXPECT_EQ(rig.run(), c.exit_frame) << c.name;
    EXPECT_EQ(*rig.app.exit_code(), 0) << c.name;
  }
}

TEST(Quit, WithoutRequestsNothingHappens) {
  Rig rig;
  EXPECT_EQ(rig.run(50), -1);
}

TEST(Quit, HidesWindowsAndSwitchesCamerasOff) {
  Rig rig;
  rig.leave_at = {2};
  auto& w = rig.app.world();
  auto shown = w.spawn_with(engine::Window{});
  engine::Window hidden_window;
  hidden_window.visible = false;
  auto hidden = w.spawn_with(hidden_window);
  auto camera = w.spawn_with(engine::Camera{});
  std::optional<engine::Entity> late;
  rig.app.add_system(Stage::PostUpdate, "late_camera", [&](World& world) {
    if (rig.frame == 4) late = world.spawn_with(engine::Camera{});
  });
  rig.app.update();
  rig.app.update();  // the request: windows hidden, cameras not yet touched
  EXPECT_FALSE(w.component<engine::Window>(shown).visible);
  EXPECT_FALSE(w.component<engine::Window>(hidden).visible);
  EXPECT_TRUE(w.component<engine::Camera>(camera).active);
  rig.app.update();
  EXPECT_FALSE(w.component<engine::Camera>(camera).active);
  rig.app.update();  // a camera made in this frame, after the quit began...
  ASSERT_TRUE(late.has_value());
  EXPECT_FALSE(w.component<engine::Camera>(*late).active);  // ...is caught in the same frame's last stage
}

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

// A lit scene in the program's own window, a screenshot, then the orderly quit.
TEST(Quit, WindowedRunShootsAndQuitsWithSuccess) {
  if (!have_display()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  App app;
  engine::Window window;
  // Not the program's own title: the program test looks its window up by that name.
  window.title = "Kestrune quit test";
  window.app_id = "kestrune";
  window.width = 960;
  window.height = 540;
  window.close_when_requested = false;
  app.insert_resource(engine::WindowSettings{window, true});
  engine::default_plugins(app);
  app.add_plugin(&quit::plugin);

  app.add_system(Stage::Startup, "scene", [](World& w) {
    auto& meshes = w.res_mut<engine::Assets<engine::Mesh>>();
    auto& mats = w.res_mut<engine::Assets<engine::Material>>();
    auto cube = meshes.add(engine::Mesh::cube(1.0f));
    auto ball = meshes.add(engine::Mesh::sphere(0.45f, 48));
    auto floor = meshes.add(engine::Mesh::plane(12.0f));
    auto crimson = mats.add(engine::Material::standard(engine::Color::srgb(0.7f, 0.08f, 0.1f), 0.0f, 0.35f));
    auto gold = mats.add(engine::Material::standard(engine::Color::srgb(1.0f, 0.78f, 0.34f), 1.0f, 0.3f));
    auto stone = mats.add(engine::Material::standard(engine::Color::srgb(0.45f, 0.43f, 0.4f), 0.0f, 0.9f));
    auto turned = engine::Transform::at({-0.7f, 0.5f, 0});
    turned.rotation = engine::math::quatf::fromAxisAngle(engine::math::float3{0, 1, 0}, 0.6f);
    w.spawn_with(turned, engine::MeshRenderer{cube, crimson});
    w.spawn_with(engine::Transform::at({0.8f, 0.45f, 0.3f}), engine::MeshRenderer{ball, gold});
    w.spawn_with(engine::Transform::at({0, 0, 0}), engine::MeshRenderer{floor, stone});
    auto sun = engine::Transform::at({-3, 5, 4});
    sun.look_at({0, 0, 0});
    w.spawn_with(sun, engine::DirectionalLight{engine::Color{1.0f, 0.95f, 0.9f, 1}, 90000.0f, true});
    w.spawn_with(engine::Transform::at({1.5f, 1.2f, 1.5f}),
                 engine::PointLight{engine::Color{1.0f, 0.5f, 0.2f, 1}, 20000.0f, 6.0f, false});
    auto eye = engine::Transform::at({0.5f, 1.8f, 4.2f});
    eye.look_at({0, 0.4f, 0});
    w.spawn_with(eye, engine::Camera{});
    w.insert_resource(engine::AmbientLight{engine::Color{0.6f, 0.7f, 1.0f, 1}, 15000.0f});
  });

  // Kept in the build folder, so the picture of the last run can be looked at.
  auto out = std::filesystem::path(KESTRUNE_BUILD_DIR) / "screenshots" / "quit_960x540.png";
  std::filesystem::create_directories(out.parent_path());
  std::filesystem::remove(out);
  int frame = 0, shot_frame = -1;
  std::optional<engine::ScreenshotDone> done;
  app.add_system(Stage::Update, "shoot", [&](World& w) {
    ++frame;
    if (frame == 10) engine::request_screenshot(w, out);
    for (auto& d : w.reader<engine::ScreenshotDone>().read()) {
      done = d;
      shot_frame = frame;
      w.write(quit::Leave{});
    }
  });
  EXPECT_EQ(app.run(), 0);
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(done->saved) << done->error;
  // Six idle frames at the least; a loaded machine may still be finishing pipeline work.
  EXPECT_GE(frame, shot_frame + 6);

  std::ifstream in(out, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto img = engine::decode_image(bytes, out.string());
  ASSERT_TRUE(img.has_value()) << img.error();
  EXPECT_EQ(img->width, 960u);
  EXPECT_EQ(img->height, 540u);
  // Lit: a good share of the picture is neither black nor one flat colour.
  std::size_t bright = 0;
  std::vector<int> levels;
  for (std::size_t i = 0; i < img->rgba.size(); i += 4) {
    int l = img->rgba[i] + img->rgba[i + 1] + img->rgba[i + 2];
    if (l > 90) ++bright;
    levels.push_back(l);
  }
  EXPECT_GT(bright, img->rgba.size() / 4 / 3);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  EXPECT_GT(levels.size(), 100u);
}

}  // namespace
