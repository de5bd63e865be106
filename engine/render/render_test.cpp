#include "engine/render.hpp"

#include <sys/sysinfo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/image.hpp"
#include "engine/window.hpp"

namespace {

using engine::App;
using engine::Stage;
using engine::World;
namespace m = engine::math;

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

void software_gl() {
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent",
         1);
}

// Whether pictures can be drawn here; readies the software rasteriser when they can.
bool can_draw() {
  if (!have_display()) return false;
  software_gl();
  return true;
}
#define NEEDS_DISPLAY() \
  if (!can_draw()) GTEST_SKIP() << "needs an X server (run under xvfb-run)"

// Every engine plugin, drawing `width` by `height` pictures off screen; resources inserted
// before this call are seen by the plugins.
void headless(App& app, std::uint32_t width, std::uint32_t height) {
  app.insert_resource(engine::RenderSettings{true, width, height, {}});
  engine::default_plugins(app);
}

// A red cube on a grey floor, lit from above and to the side, seen from the front.
void lit_scene(World& w) {
  auto& meshes = w.res_mut<engine::Assets<engine::Mesh>>();
  auto& mats = w.res_mut<engine::Assets<engine::Material>>();
  auto cube = meshes.add(engine::Mesh::cube(1.0f));
  auto floor = meshes.add(engine::Mesh::plane(8.0f));
  auto red = mats.add(engine::Material::standard(engine::Color::srgb(0.8f, 0.1f, 0.1f), 0.0f, 0.4f));
  auto grey = mats.add(engine::Material::standard(engine::Color::srgb(0.5f, 0.5f, 0.5f), 0.0f, 0.8f));
  w.spawn_with(engine::Transform::at({0, 0.5f, 0}), engine::MeshRenderer{cube, red});
  w.spawn_with(engine::Transform::at({0, 0, 0}), engine::MeshRenderer{floor, grey});
  auto sun = engine::Transform::at({0, 0, 0});
  sun.translation = {2, 4, 3};
  sun.look_at({0, 0, 0});
  w.spawn_with(sun, engine::DirectionalLight{});
  auto eye = engine::Transform::at({2.5f, 2.0f, 4.0f});
  eye.look_at({0, 0.4f, 0});
  w.spawn_with(eye, engine::Camera{});
  w.insert_resource(engine::AmbientLight{engine::Color{}, 20000.0f});
}

struct Rgb {
  int r, g, b;
};
Rgb at(const engine::Image& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = &img.rgba[(std::size_t{y} * img.width + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST(Render, HeadlessFrameShowsTheLitScene) {
  NEEDS_DISPLAY();
  App app;
  headless(app, 320, 180);
  app.add_system(Stage::Startup, "scene", lit_scene);
  auto out = std::filesystem::path(testing::TempDir()) / "headless.png";
  int frame = 0;
  std::optional<engine::ScreenshotDone> done;
  app.add_system(Stage::Update, "shoot", [&](World& w) {
    if (++frame == 3) engine::request_screenshot(w, out);
    for (auto& d : w.reader<engine::ScreenshotDone>().read()) done = d;
  });
  const engine::Image* seen = nullptr;
  std::size_t observed = 0;
  app.observe<engine::ScreenshotCaptured>([&](World&, const engine::ScreenshotCaptured& c) {
    seen = c.image;
    ++observed;
  });
  for (int i = 0; i < 8 && !done; ++i) app.update();
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->saved) << done->error;
  EXPECT_EQ(observed, 1u);
  (void)seen;
  auto bytes = [&] {
    std::ifstream in(out, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }();
  auto img = engine::decode_image(bytes, out.string());
  ASSERT_TRUE(img.has_value()) << img.error();
  ASSERT_EQ(img->width, 320u);
  ASSERT_EQ(img->height, 180u);
  // The cube, in the middle, is lit red; the top corner (sky) stays black.
  auto centre = at(*img, 160, 95);
  EXPECT_GT(centre.r, 60);
  EXPECT_GT(centre.r, centre.g * 2);
  auto sky = at(*img, 5, 5);
  EXPECT_LT(sky.r + sky.g + sky.b, 30);
  // The floor in front is grey and lit.
  auto ground = at(*img, 160, 170);
  EXPECT_GT(ground.g, 30);
  EXPECT_EQ(app.world().res<engine::RenderStats>().pending_pipelines, 0u);
}

// Measuring the program's own frame relies on this: with nothing drawn, frames are still
// counted and materials finish warming, so whatever waits for them goes on.
TEST(Render, BackendThatDrawsNothingStillFinishesFrames) {
  App app;
  app.insert_resource(engine::DrawNothing{});
  headless(app, 320, 180);
  app.add_system(Stage::Startup, "scene", lit_scene);
  for (int i = 0; i < 5; ++i) app.update();
  EXPECT_EQ(app.world().res<engine::RenderStats>().frames, 5U);
  // The driver signals its fences on a thread of its own, a frame or so later.
  for (int i = 0; i < 600 && app.world().res<engine::RenderStats>().pending_pipelines > 0; ++i) app.update();
  EXPECT_EQ(app.world().res<engine::RenderStats>().pending_pipelines, 0U);
}

// The threads of this process whose name is `name`.
int threads_named(const std::string& name) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    n += comm == name;
  }
  return n;
}

// The renderer's jobs mostly run on the thread that draws: no pool of pinned job threads as
// large as the machine is woken for them, while everyone else still reads the machine's
// processor count.
TEST(Render, JobsRunOnTheDrawingThread) {
  App app;
  app.insert_resource(engine::DrawNothing{});
  headless(app, 320, 180);
  app.add_system(Stage::Startup, "scene", lit_scene);
  for (int i = 0; i < 3; ++i) app.update();
  EXPECT_EQ(app.world().res<engine::RenderStats>().frames, 3U);
  EXPECT_LE(threads_named("JobSystem::loop"), 1);
  EXPECT_EQ(std::thread::hardware_concurrency(), static_cast<unsigned>(get_nprocs()));
}

TEST(Render, CameraIntoImageAndReadBack) {
  NEEDS_DISPLAY();
  App app;
  headless(app, 64, 64);
  engine::Handle<engine::Image> target;
  app.add_system(Stage::Startup, "scene", [&](World& w) {
    lit_scene(w);
    target = w.res_mut<engine::Assets<engine::Image>>().add(engine::Image::target(96, 54));
    for (auto [e, cam] : w.query<engine::Camera>()) cam.target = target;
  });
  int frame = 0;
  bool back = false;
  app.add_system(Stage::Update, "read", [&](World& w) {
    if (++frame == 2) w.write(engine::ReadbackRequest{target});
    for (auto& d : w.reader<engine::ReadbackDone>().read()) back = back || d.image == target;
  });
  for (int i = 0; i < 6 && !back; ++i) app.update();
  ASSERT_TRUE(back);
  const auto* img = app.world().res<engine::Assets<engine::Image>>().get(target);
  ASSERT_NE(img, nullptr);
  (void)engine::save_image(*img, std::filesystem::path(testing::TempDir()) / "target.png");
  auto centre = at(*img, 48, 28);
  EXPECT_GT(centre.r, 60);
  EXPECT_GT(centre.r, centre.g * 2);
}

// A mesh rewritten every frame moves in the picture, through growing and back: the first
// frame holds a square on the left, then many small squares on the right (more than the
// buffers first had room for), then nothing at all.
TEST(Render, DynamicMeshIsRefilledInPlace) {
  NEEDS_DISPLAY();
  App app;
  headless(app, 160, 90);
  engine::Handle<engine::Mesh> mesh;
  app.add_system(Stage::Startup, "scene", [&](World& w) {
    engine::Mesh m = engine::Mesh::plane(0.0f);
    m.dynamic = true;
    mesh = w.res_mut<engine::Assets<engine::Mesh>>().add(m);
    auto white = w.res_mut<engine::Assets<engine::Material>>().add(
        engine::Material::standard(engine::Color{1, 1, 1, 1}, 0.0f, 1.0f));
    w.spawn_with(engine::Transform{}, engine::DirectionalLight{});  // along -Z, onto the squares
    w.insert_resource(engine::AmbientLight{engine::Color{}, 20000.0f});
    engine::MeshRenderer mr{mesh, white};
    mr.culling = false;
    w.spawn_with(engine::Transform{}, mr);
    auto eye = engine::Transform::at({0, 0, 3});
    eye.look_at({0, 0, 0});
    w.spawn_with(eye, engine::Camera{});
  });
  // Squares facing the camera, `n` a side across x in [x0, x1].
  const auto squares = [](float x0, float x1, int n) {
    engine::Mesh m;
    m.dynamic = true;
    const float step = (x1 - x0) / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const float x = x0 + step * static_cast<float>(i), y = -0.5f + step * static_cast<float>(j);
        const auto b = static_cast<std::uint32_t>(m.positions.size());
        for (const m::float3 corner : {m::float3{x, y, 0}, m::float3{x + step, y, 0}, m::float3{x + step, y + step, 0},
                                       m::float3{x, y + step, 0}})
          m.positions.push_back(corner);
        m.normals.insert(m.normals.end(), 4, m::float3{0, 0, 1});
        m.indices.insert(m.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
      }
    return m;
  };
  std::vector<engine::Image> shots;
  app.observe<engine::ScreenshotCaptured>(
      [&](World&, const engine::ScreenshotCaptured& c) { shots.push_back(*c.image); });
  const std::array<engine::Mesh, 3> frames{squares(-1.2f, -0.2f, 1), squares(0.2f, 1.2f, 12),
                                           engine::Mesh::plane(0.0f)};
  for (const auto& next : frames) {
    std::size_t before = shots.size();
    for (int i = 0; i < 8 && shots.size() == before; ++i) {
      if (i == 1) {
        auto* dynamic = app.world().res_mut<engine::Assets<engine::Mesh>>().get_mut(mesh);
        ASSERT_NE(dynamic, nullptr);
        engine::Mesh refill = next;
        *dynamic = std::move(refill);
        engine::request_screenshot(app.world(), std::filesystem::path(testing::TempDir()) / "dynamic.png");
      }
      app.update();
    }
    ASSERT_EQ(shots.size(), before + 1);
  }
  const auto lit = [](const engine::Image& img, std::uint32_t x) { return at(img, x, 45).r > 40; };
  EXPECT_TRUE(lit(shots[0], 40));
  EXPECT_FALSE(lit(shots[0], 120));
  EXPECT_FALSE(lit(shots[1], 40));
  EXPECT_TRUE(lit(shots[1], 120));
  EXPECT_FALSE(lit(shots[2], 40));
  EXPECT_FALSE(lit(shots[2], 120));
}

TEST(Meshes, ShapesAreClosedAndFaceOutwards) {
  for (const auto& mesh : {engine::Mesh::cube(2.0f), engine::Mesh::sphere(1.0f, 12)}) {
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
      auto a = mesh.positions[mesh.indices[i]], b = mesh.positions[mesh.indices[i + 1]],
           c = mesh.positions[mesh.indices[i + 2]];
      auto face = cross(b - a, c - a);
      if (length(face) < 1e-6f) continue;  // the sphere's poles
      // Counter-clockwise seen from outside: the face normal points away from the centre.
      EXPECT_GT(dot(face, (a + b + c) / 3.0f), 0.0f) << "triangle " << i / 3;
    }
  }
}

TEST(Images, SaveByExtension) {
  engine::Image img;
  img.width = 2;
  img.height = 2;
  img.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  auto dir = std::filesystem::path(testing::TempDir());
  for (const char* name : {"p.png", "p.bmp", "p.tga", "p.JPG"}) {
    auto r = engine::save_image(img, dir / name);
    EXPECT_TRUE(r.has_value()) << name;
  }
  EXPECT_FALSE(engine::save_image(img, dir / "p.webp").has_value());
  EXPECT_FALSE(engine::save_image(engine::Image{}, dir / "empty.png").has_value());
  std::ifstream in(dir / "p.png", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto back = engine::decode_image(bytes, "p.png");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->rgba, img.rgba);
}

}  // namespace

namespace {

engine::Image solid(std::uint32_t size, std::array<std::uint8_t, 4> c) {
  engine::Image img;
  img.width = img.height = size;
  for (std::uint32_t i = 0; i < size * size; ++i) img.rgba.insert(img.rgba.end(), c.begin(), c.end());
  return img;
}

// A picture on a floor seen from straight above; it fills the view. Each step edits the
// picture and checks that the next frame shows the edit, whether the texture object is
// kept (same size) or replaced (new size).
TEST(Render, TexturedSurfaceFollowsItsPicture) {
  NEEDS_DISPLAY();
  App app;
  headless(app, 64, 64);
  engine::Handle<engine::Image> picture;
  app.add_system(Stage::Startup, "scene", [&](World& w) {
    picture = w.res_mut<engine::Assets<engine::Image>>().add(solid(4, {255, 0, 0, 255}));
    auto floor = w.res_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh::plane(4.0f));
    auto mat = w.res_mut<engine::Assets<engine::Material>>().add(
        engine::Material::textured(engine::Texture{picture, false, false, true}, engine::Color{}, 0.0f, 1.0f));
    w.spawn_with(engine::Transform::at({0, 0, 0}), engine::MeshRenderer{floor, mat});
    auto eye = engine::Transform::at({0, 2, 0});
    eye.look_at({0, 0, 0}, {0, 0, -1});
    w.spawn_with(eye, engine::Camera{});
    w.insert_resource(engine::AmbientLight{engine::Color{}, 8000.0f});
  });
  struct Step {
    engine::Image image;
    int want;  // channel that must dominate: 0 red, 1 green, 2 blue
  };
  std::vector<Step> steps;
  steps.push_back({solid(4, {255, 0, 0, 255}), 0});
  steps.push_back({solid(4, {0, 0, 255, 255}), 2});  // same size: uploaded again in place
  steps.push_back({solid(8, {0, 255, 0, 255}), 1});  // new size: a new texture, bound again
  for (auto& step : steps) {
    if (auto* img = app.world().res_mut<engine::Assets<engine::Image>>().get_mut(picture)) *img = step.image;
    app.update();
    auto shot = std::filesystem::path(testing::TempDir()) / "textured.png";
    engine::request_screenshot(app.world(), shot);
    std::optional<engine::ScreenshotDone> done;
    app.add_system(Stage::Update, fmt::format("wait{}", step.want), [&done](World& w) {
      for (auto& d : w.reader<engine::ScreenshotDone>().read()) done = d;
    });
    for (int i = 0; i < 4 && !done; ++i) app.update();
    ASSERT_TRUE(done && done->saved);
    std::ifstream in(shot, std::ios::binary);
    auto img = engine::decode_image(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {}), "shot");
    ASSERT_TRUE(img.has_value());
    auto c = at(*img, 32, 32);
    int ch[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k) {
      if (k != step.want) {
        EXPECT_GT(ch[step.want], ch[k] + 40) << "want " << step.want << ": " << c.r << "," << c.g << "," << c.b;
      }
    }
  }
}

}  // namespace

#include "engine/gizmos.hpp"

namespace {

// Takes a picture of the next frame and returns it.
engine::Image shoot(App& app, const std::string& name) {
  auto path = std::filesystem::path(testing::TempDir()) / name;
  engine::request_screenshot(app.world(), path);
  for (int i = 0; i < 3; ++i) {
    app.update();
    if (!app.world().query<engine::ScreenshotRequest>().entities_list().empty()) continue;
    std::ifstream in(path, std::ios::binary);
    auto img = engine::decode_image(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {}), name);
    if (img) return *img;
  }
  return {};
}

// Assets taken out of their stores take their GPU objects with them: an entity left with
// the handles draws nothing, and given new ones draws them.
TEST(Render, RemovedAssetsLeaveThePicture) {
  NEEDS_DISPLAY();
  App app;
  headless(app, 64, 64);
  engine::Entity floor;
  const auto surface = [](World& w, std::array<std::uint8_t, 4> colour) {
    auto picture = w.res_mut<engine::Assets<engine::Image>>().add(solid(4, colour));
    return engine::MeshRenderer{w.res_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh::plane(4.0f)),
                                w.res_mut<engine::Assets<engine::Material>>().add(engine::Material::textured(
                                    engine::Texture{picture, false, false, true}, engine::Color{}, 0.0f, 1.0f))};
  };
  app.add_system(Stage::Startup, "scene", [&](World& w) {
    floor = w.spawn_with(engine::Transform::at({0, 0, 0}), surface(w, {255, 0, 0, 255}));
    auto eye = engine::Transform::at({0, 2, 0});
    eye.look_at({0, 0, 0}, {0, 0, -1});
    w.spawn_with(eye, engine::Camera{});
    w.insert_resource(engine::AmbientLight{engine::Color{}, 8000.0f});
  });
  app.update();
  auto& w = app.world();
  EXPECT_GT(at(shoot(app, "removed_before.png"), 32, 32).r, 100);

  const auto old = w.component<engine::MeshRenderer>(floor);
  const auto* material = w.res<engine::Assets<engine::Material>>().get(old.material);
  ASSERT_NE(material, nullptr);
  const auto picture = std::get<engine::Texture>(material->params.at("baseColorMap")).image;
  w.res_mut<engine::Assets<engine::Image>>().remove(picture);
  w.res_mut<engine::Assets<engine::Material>>().remove(old.material);
  w.res_mut<engine::Assets<engine::Mesh>>().remove(old.mesh);
  for (int i = 0; i < 3; ++i) app.update();
  EXPECT_LT(at(shoot(app, "removed_gone.png"), 32, 32).r, 40);

  w.component<engine::MeshRenderer>(floor) = surface(w, {0, 255, 0, 255});
  const auto again = at(shoot(app, "removed_again.png"), 32, 32);
  EXPECT_GT(again.g, again.r + 40);
}

// The most green in the middle column near the centre row: where a one-pixel line lands
// (smoothed at the edges by anti-aliasing, so mixed with what lies under it).
int green_across(const engine::Image& img) {
  int best = 0;
  for (std::uint32_t y = img.height / 2 - 4; y < img.height / 2 + 4; ++y) {
    auto c = at(img, img.width / 2, y);
    best = std::max(best, c.g);
  }
  return best;
}

TEST(Render, GizmoLinesLastOneFrameAndHonourDepth) {
  NEEDS_DISPLAY();
  struct Case {
    float depth_bias;
    bool over_the_cube;
  };
  for (const auto& c : {Case{0.0f, false}, Case{-1.0f, true}}) {
    App app;
    headless(app, 64, 64);
    app.add_system(Stage::Startup, "scene", [](World& w) {
      auto cube = w.res_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh::cube(1.0f));
      auto red =
          w.res_mut<engine::Assets<engine::Material>>().add(engine::Material::standard(engine::Color::rgb(1, 0, 0)));
      w.spawn_with(engine::Transform::at({0, 0, 0}), engine::MeshRenderer{cube, red});
      w.spawn_with(engine::Transform::at({0, 0, 3}), engine::Camera{});
      w.insert_resource(engine::AmbientLight{engine::Color{}, 20000.0f});
    });
    bool draw = true;
    app.add_system(Stage::Update, "lines", [&](World& w) {
      auto& g = w.res_mut<engine::Gizmos>();
      g.group("boxes").depth_bias = c.depth_bias;
      // Behind the cube's front face, across the middle of the view.
      if (draw) g.line({-3, 0, -1}, {3, 0, -1}, engine::Color::rgb(0, 1, 0), "boxes");
    });
    app.update();
    auto with_line = shoot(app, "gizmo.png");
    ASSERT_GT(with_line.width, 0u);
    if (c.over_the_cube)
      EXPECT_GT(green_across(with_line), 100);
    else
      EXPECT_LT(green_across(with_line), 40);
    // Beside the cube the line shows either way.
    auto side = at(with_line, 2, 32);
    int side_best = 0;
    for (std::uint32_t y = 28; y < 36; ++y) side_best = std::max(side_best, at(with_line, 2, y).g);
    EXPECT_GT(side_best, 100) << side.g;
    draw = false;
    auto without = shoot(app, "gizmo_gone.png");
    EXPECT_LT(green_across(without), 40);
  }
}

// A green cube a tenth of a millimetre behind a red one's front face: hidden, unless its
// depth bias draws it nearer than it lies.
TEST(Render, DepthBiasDrawsASurfaceInFrontOfOneItLiesBehind) {
  NEEDS_DISPLAY();
  for (const auto& [bias, green] : {std::pair{0.0f, false}, std::pair{2000.0f, true}}) {
    App app;
    headless(app, 64, 64);
    app.add_system(Stage::Startup, "scene", [bias](World& w) {
      auto cube = w.res_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh::cube(1.0f));
      auto& materials = w.res_mut<engine::Assets<engine::Material>>();
      auto red = materials.add(engine::Material::standard(engine::Color::rgb(1, 0, 0)));
      auto behind = engine::Material::standard(engine::Color::rgb(0, 1, 0));
      behind.depth_bias = bias;
      auto lime = materials.add(behind);
      w.spawn_with(engine::Transform::at({0, 0, 0}), engine::MeshRenderer{cube, red});
      w.spawn_with(engine::Transform::at({0, 0, -1e-4f}), engine::MeshRenderer{cube, lime});
      w.spawn_with(engine::Transform::at({0, 0, 3}), engine::Camera{});
      w.insert_resource(engine::AmbientLight{engine::Color{}, 20000.0f});
    });
    app.update();
    auto img = shoot(app, green ? "bias_on.png" : "bias_off.png");
    ASSERT_GT(img.width, 0u);
    const auto middle = at(img, 32, 32);
    if (green)
      EXPECT_GT(middle.g, middle.r) << bias;
    else
      EXPECT_GT(middle.r, middle.g) << bias;
  }
}

}  // namespace

#include "engine/ui.hpp"

namespace {

TEST(Render, InterfaceNodesCoverThePicture) {
  NEEDS_DISPLAY();
  App app;
  headless(app, 80, 60);
  app.add_system(Stage::Startup, "scene", lit_scene);
  engine::Entity curtain, panel, strip;
  app.add_system(Stage::Startup, "ui", [&](World& w) {
    engine::Node cover;
    cover.background = engine::Color{0, 0, 0, 1};
    cover.z_index = 10;
    curtain = w.spawn_with(cover);
    engine::Node box;
    box.left = engine::Val::percent(25);
    box.top = engine::Val::percent(25);
    box.width = engine::Val::percent(50);
    box.height = engine::Val::percent(50);
    box.background = engine::Color{1, 1, 1, 1};
    box.z_index = 20;
    panel = w.commands().spawn_child(curtain, box);
    // Top row red, bottom row blue: shows which way up the picture is drawn.
    engine::Image pic;
    pic.width = 2;
    pic.height = 2;
    pic.srgb = false;
    pic.rgba = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    engine::Node band;
    band.left = engine::Val::px(0);
    band.top = engine::Val::px(0);
    band.width = engine::Val::px(10);
    band.height = engine::Val::px(20);
    band.image = w.res_mut<engine::Assets<engine::Image>>().add(pic);
    band.z_index = 30;
    strip = w.spawn_with(band);
  });
  app.update();
  auto img = shoot(app, "ui.png");
  ASSERT_EQ(img.width, 80u);
  auto centre = at(img, 40, 30), corner = at(img, 78, 58);
  EXPECT_GT(centre.r + centre.g + centre.b, 700);
  EXPECT_LT(corner.r + corner.g + corner.b, 10);
  auto top = at(img, 5, 3), bottom = at(img, 5, 17);
  EXPECT_GT(top.r, 200);
  EXPECT_LT(top.b, 60);
  EXPECT_GT(bottom.b, 200);
  EXPECT_LT(bottom.r, 60);
  auto& placed = app.world().component<engine::ComputedNode>(panel);
  EXPECT_FLOAT_EQ(placed.x, 20);
  EXPECT_FLOAT_EQ(placed.width, 40);

  // A lower global index goes under the curtain whatever its place in the tree.
  app.world().component<engine::Node>(strip).z_index = 0;
  // Interface pixels follow the scale.
  app.world().res_mut<engine::UiScale>().scale = 2.0f;
  // Half-transparent curtain without the panel: the scene shows through, darker.
  app.world().insert(panel, engine::Visibility{false});
  app.world().component<engine::Node>(curtain).background.a = 0.5f;
  img = shoot(app, "ui_half.png");
  auto through = at(img, 40, 30);
  EXPECT_GT(through.r, 20);
  EXPECT_LT(through.r, 200);
  auto under = at(img, 5, 3);
  EXPECT_LT(under.r, 140);  // the strip is under the half-dark curtain now
  EXPECT_FLOAT_EQ(app.world().component<engine::ComputedNode>(strip).height, 40);
}

// Colours and pictures as painted: each is decoded once, and what reaches the window is
// encoded again, so a node shows the very sRGB values it was given.
TEST(Render, InterfaceShowsColoursAndPicturesAsPainted) {
  NEEDS_DISPLAY();
  App app;
  headless(app, 64, 16);
  struct Case {
    const char* what;
    engine::Color background;
    std::optional<std::array<std::uint8_t, 4>> picture;
    engine::Color tint;
    Rgb expected;
  };
  const engine::Color none{0, 0, 0, 0};
  const Case cases[] = {
      {"bone",
       engine::Color::srgb(0xD9 / 255.0f, 0xCD / 255.0f, 0xB4 / 255.0f),
       {},
       engine::Color{},
       {0xD9, 0xCD, 0xB4}},
      {"gold",
       engine::Color::srgb(0xB0 / 255.0f, 0x8A / 255.0f, 0x3E / 255.0f),
       {},
       engine::Color{},
       {0xB0, 0x8A, 0x3E}},
      {"picture", none, std::array<std::uint8_t, 4>{130, 8, 13, 255}, engine::Color{}, {130, 8, 13}},
      // Half the picture's light: 0.5 linear of 200 encoded is 146 encoded.
      {"tinted picture",
       none,
       std::array<std::uint8_t, 4>{200, 200, 200, 255},
       engine::Color{0.5f, 0.5f, 0.5f, 1},
       {146, 146, 146}},
  };
  app.add_system(Stage::Startup, "ui", [&](World& w) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      engine::Node node;
      node.left = engine::Val::px(16.0f * static_cast<float>(i));
      node.top = engine::Val::px(0);
      node.width = engine::Val::px(16);
      node.height = engine::Val::px(16);
      node.background = cases[i].background;
      node.tint = cases[i].tint;
      if (const auto& c = cases[i].picture) {
        node.image = w.res_mut<engine::Assets<engine::Image>>().add(solid(4, *c));
      }
      w.spawn_with(node);
    }
  });
  app.update();
  const auto img = shoot(app, "painted.png");
  ASSERT_EQ(img.width, 64u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto got = at(img, 16 * static_cast<std::uint32_t>(i) + 8, 8);
    EXPECT_NEAR(got.r, cases[i].expected.r, 2);
    EXPECT_NEAR(got.g, cases[i].expected.g, 2);
    EXPECT_NEAR(got.b, cases[i].expected.b, 2);
  }
}

}  // namespace

#include "engine/text.hpp"

namespace {

TEST(Render, CaptionFromAFontInTheAssetFolder) {
  NEEDS_DISPLAY();
  auto assets = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets";
  if (!std::filesystem::exists(assets / "fonts/BarlowCondensed-SemiBold.ttf"))
    GTEST_SKIP() << "interface fonts not fetched (scripts/setup.sh)";
  App app;
  app.insert_resource(engine::AssetSettings{assets});
  headless(app, 160, 60);
  engine::Handle<engine::Font> font;
  app.add_system(Stage::Startup, "ui", [&](World& w) {
    font = w.res_mut<engine::AssetServer>().load<engine::Font>(w, "fonts/BarlowCondensed-SemiBold.ttf");
    engine::Node node;
    node.background = engine::Color{0, 0, 0.5f, 1};
    engine::Caption caption;
    caption.text = "KESTRUNE";
    caption.font = font;
    caption.size = 40;
    caption.align = engine::TextAlign::Center;
    w.spawn_with(node, caption);
  });
  app.update();
  EXPECT_EQ(app.world().res<engine::AssetServer>().state(font), engine::LoadState::Loaded);
  auto img = shoot(app, "caption.png");
  ASSERT_EQ(img.width, 160u);
  std::size_t white = 0, blue = 0;
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    if (img.rgba[i] > 200 && img.rgba[i + 1] > 200 && img.rgba[i + 2] > 200) ++white;
    if (img.rgba[i] < 30 && img.rgba[i + 2] > 90) ++blue;
  }
  EXPECT_GT(white, 200u);           // the letters
  EXPECT_GT(blue, 160u * 60u / 2);  // the background around them
}

}  // namespace

#include "engine/scene.hpp"
#include "engine/testdata/skinned_fixture.hpp"

namespace {

engine::Entity named(World& w, const std::string& name) {
  for (auto [e, n] : w.query<engine::Name>())
    if (n.text == name) return e;
  return {};
}

// A green quad in a glTF file, turned by its clip "spin" (a full turn a second about Y);
// the same model as one binary file and as a text file with its data inline.
class ModelFiles : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Render, ModelFiles, testing::Values("quad.glb", "quad.gltf"));

TEST_P(ModelFiles, NodesClipsMaterialsAndPoses) {
  NEEDS_DISPLAY();
  App app;
  app.insert_resource(engine::AssetSettings{std::filesystem::path(KESTRUNE_SOURCE_DIR) / "engine/testdata"});
  app.insert_resource(engine::TimeUpdate::manual(0));
  headless(app, 64, 64);
  engine::Entity thing;
  engine::Handle<engine::ModelFile> file;
  app.add_system(Stage::Startup, "scene", [&](World& w) {
    file = w.res_mut<engine::AssetServer>().load<engine::ModelFile>(w, GetParam());
    thing = w.spawn_with(engine::Transform::at({0, 0, 0}), engine::Model{file});
    w.spawn_with(engine::Transform::at({0, 0, 1.5f}), engine::Camera{});
    w.insert_resource(engine::AmbientLight{engine::Color{}, 20000.0f});
  });
  app.update();
  app.update();
  auto& w = app.world();
  ASSERT_TRUE(w.has<engine::ModelSpawned>(thing));
  const auto& model = w.res<engine::Assets<engine::ModelFile>>().at(file);
  ASSERT_EQ(model.clips.size(), 1u);
  EXPECT_EQ(model.clips[0].name, "spin");
  EXPECT_NEAR(model.clips[0].seconds, 1.0f, 1e-4);
  auto body = named(w, "body");
  ASSERT_TRUE(body.valid());
  std::vector<std::string> materials;
  for (auto [e, m] : w.query<engine::GltfMaterial>()) materials.push_back(m.name);
  EXPECT_EQ(materials, std::vector<std::string>{"skin"});

  auto img = shoot(app, "model.png");
  ASSERT_EQ(img.width, 64u);
  auto c = at(img, 32, 32);
  EXPECT_GT(c.g, c.r + 40);

  auto player_entity = w.component<engine::ModelSpawned>(thing).scene;
  auto& player = w.component<engine::AnimationPlayer>(player_entity);
  player.play(0);
  player.pause(0);
  player.clips[0].loop = true;
  struct Pose {
    float time;
    engine::math::float3 x_axis;  // where the body's local X points
  };
  // A quarter turn about Y sends X to -Z; past the end the clip wraps round.
  for (const auto& p : {Pose{0.25f, {0, 0, -1}}, Pose{0.5f, {-1, 0, 0}}, Pose{1.25f, {0, 0, -1}}}) {
    w.component<engine::AnimationPlayer>(player_entity).seek(0, p.time);
    app.update();
    auto m = w.component<engine::GlobalTransform>(body).matrix;
    EXPECT_NEAR(m[0].x, p.x_axis.x, 1e-3) << p.time;
    EXPECT_NEAR(m[0].z, p.x_axis.z, 1e-3) << p.time;
  }
  // Seen edge-on after a quarter turn: the quad is gone from the middle of the picture.
  w.component<engine::AnimationPlayer>(player_entity).seek(0, 0.25f);
  auto side = shoot(app, "model_side.png");
  auto s = at(side, 32, 10);
  EXPECT_LT(s.g, 40);
}

// The skinned column of the fixture, straight and then bent a quarter to the left by its
// clip: the skin follows the joint on the GPU.
TEST(Render, SkinnedModelFollowsItsJoints) {
  NEEDS_DISPLAY();
  App app;
  app.insert_resource(engine::TimeUpdate::manual(0));
  headless(app, 128, 128);
  engine::Entity thing;
  app.add_system(Stage::Startup, "scene", [&](World& w) {
    auto model = engine::read_model(fixture::bytes(fixture::skinned_document()), "fixture.gltf");
    ASSERT_TRUE(model.has_value()) << model.error();
    auto file = w.res_mut<engine::Assets<engine::ModelFile>>().add(std::move(*model));
    thing = w.spawn_with(engine::Transform{}, engine::Model{file});
    auto eye = engine::Transform::at({-0.4f, 0.9f, 3.5f});
    eye.look_at({-0.4f, 0.9f, 0});
    auto cam = engine::Camera{};
    cam.clear = engine::Color{0, 0, 0, 1};
    w.spawn_with(eye, cam);
    auto sun = engine::Transform::at({1, 2, 3});
    sun.look_at({0, 1, 0});
    // Dim enough that the lit column keeps its colour.
    w.spawn_with(sun, engine::DirectionalLight{engine::Color{}, 5000.0f});
    w.insert_resource(engine::AmbientLight{engine::Color{}, 20000.0f});
  });
  app.update();
  auto straight = shoot(app, "skinned_straight.png");
  auto& w = app.world();
  auto& player = w.component<engine::AnimationPlayer>(w.component<engine::ModelSpawned>(thing).scene);
  player.play(0);
  player.pause(0);
  player.seek(0, 1.0f);
  auto bent = shoot(app, "skinned_bent.png");
  ASSERT_EQ(straight.width, 128u);
  ASSERT_EQ(bent.width, 128u);
  auto yellow = [](Rgb c) { return c.r > 150 && c.g > 140 && c.b < c.r - 30; };
  auto dark = [](Rgb c) { return c.r + c.g + c.b < 30; };
  // Where the top of the straight column stands (0, 1.8) and where the bent one reaches (-0.7, 1).
  EXPECT_TRUE(yellow(at(straight, 82, 24)));
  EXPECT_TRUE(dark(at(straight, 51, 60)));
  EXPECT_TRUE(dark(at(bent, 82, 24)));
  EXPECT_TRUE(yellow(at(bent, 51, 60)));
}

TEST(Render, UnusableModelFileIsSkipped) {
  App app;
  app.insert_resource(engine::AssetSettings{std::filesystem::path(KESTRUNE_SOURCE_DIR) / "engine/testdata"});
  engine::asset_plugin(app);
  engine::scene_plugin(app);
  engine::Entity thing;
  engine::Handle<engine::ModelFile> file;
  app.add_system(Stage::Startup, "scene", [&](World& w) {
    file = w.res_mut<engine::AssetServer>().load<engine::ModelFile>(w, "hello.txt");
    thing = w.spawn_with(engine::Transform{}, engine::Model{file});
  });
  for (int i = 0; i < 3; ++i) app.update();
  EXPECT_TRUE(app.world().alive(thing));
  EXPECT_EQ(app.world().res<engine::AssetServer>().state(file), engine::LoadState::Failed);
  EXPECT_FALSE(app.world().has<engine::ModelSpawned>(thing));
}

}  // namespace

namespace {

// Filament ends the process on a package it cannot parse: damage is found before.
TEST(Materials, DamagedPackagesAreFoundBeforeTheRendererSeesThem) {
  std::ifstream in(std::filesystem::path(KESTRUNE_BUILD_DIR) / "assets/materials/flat.filamat", std::ios::binary);
  const std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(good.size(), 1000u);
  const auto spoiled = [&](auto spoil) {
    auto bytes = good;
    spoil(bytes);
    return bytes;
  };
  // The tags are little-endian: "MAT_GLSL" is stored backwards.
  const auto glsl = std::ranges::search(good, std::string_view("LSLG_TAM")).begin() - good.begin();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* problem;  // empty: no problem
  };
  const Case cases[] = {
      {"whole", good, ""},
      {"cut", spoiled([](auto& b) { b.resize(1000); }), "not a material package: chunk"},
      {"a byte too many", spoiled([](auto& b) { b.push_back(0); }), "is cut short"},
      {"random", spoiled([](auto& b) {
         std::ranges::generate(
             b, [x = 7u]() mutable { return static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24); });
       }),
       "not a material package"},
      {"empty", {}, "not a material package (0 bytes)"},
      {"another version", spoiled([](auto& b) { b.at(12) ^= 0x40; }), "material package version"},
      {"no OpenGL shaders", spoiled([&](auto& b) { b.at(static_cast<std::size_t>(glsl)) = 'X'; }), "no OpenGL shaders"},
  };
  for (const auto& c : cases) {
    const auto problem = engine::package_problem(c.bytes);
    if (*c.problem == '\0') {
      EXPECT_FALSE(problem) << c.what << ": " << *problem;
      continue;
    }
    ASSERT_TRUE(problem) << c.what;
    EXPECT_NE(problem->find(c.problem), std::string::npos) << c.what << ": " << *problem;
  }
}

TEST(Render, MaterialCompiledByTheBuildIsFoundByName) {
  NEEDS_DISPLAY();
  App app;
  headless(app, 32, 32);
  app.add_system(Stage::Startup, "scene", [](World& w) {
    auto quad = w.res_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh::cube(4.0f));
    engine::Material flat;
    flat.package = "flat";
    flat.params["color"] = engine::math::float4{1, 0, 1, 1};
    auto mat = w.res_mut<engine::Assets<engine::Material>>().add(flat);
    w.spawn_with(engine::Transform::at({0, 0, -3}), engine::MeshRenderer{quad, mat});
    auto cam = engine::Camera{};
    cam.post_processing = false;
    w.spawn_with(engine::Transform::at({0, 0, 0}), cam);
  });
  app.update();
  auto img = shoot(app, "flat.png");
  ASSERT_EQ(img.width, 32u);
  auto c = at(img, 16, 16);
  EXPECT_GT(c.r, 200);
  EXPECT_LT(c.g, 30);
  EXPECT_GT(c.b, 200);
}

}  // namespace

namespace {

// A model file's surface of one grey, without pictures: nothing occludes it.
engine::Material file_surface(float grey) {
  engine::Material m;
  m.package = "lit";
  m.params["baseColor"] = m::float4{grey, grey, grey, 1.0f};
  m.params["metallic"] = 0.0f;
  m.params["roughness"] = 0.8f;
  m.params["emissive"] = m::float3{0.0f};
  m.params["occlusionStrength"] = 1.0f;
  return m;
}

// The key light's shadow falls on the floor beside the cube, and only there: with one map or
// cascades, on the engine's own surface and on a model file's, whose occlusion of 1 (nothing
// occludes) once put every lit pixel in shadow.
TEST(Render, KeyLightShadowFallsOnTheFloor) {
  NEEDS_DISPLAY();
  struct Case {
    const char* name;
    bool file_surface;
    bool cascades;
  };
  const Case cases[] = {{"standard", false, false}, {"standard_cascades", false, true}, {"file", true, false},
                        {"file_cascades", true, true}};
  for (const auto& c : cases) {
    std::vector<engine::Image> shots;
    for (bool shadows : {false, true}) {
      App app;
      headless(app, 96, 64);
      app.add_system(Stage::Startup, "scene", [&](World& w) {
        lit_scene(w);
        if (c.file_surface) {
          const auto surface = w.res_mut<engine::Assets<engine::Material>>().add(file_surface(0.5f));
          for (auto [e, mr] : w.query<engine::MeshRenderer>()) mr.material = surface;
        }
        // Low from the left, so the shadow falls to the right of the cube, in view.
        for (auto [e, l, t] : w.query<engine::DirectionalLight, engine::Transform>()) {
          l.shadows = shadows;
          t.translation = {-3, 2, 0.5f};
          t.look_at({0, 0, 0});
          engine::ShadowSettings settings;
          if (c.cascades) settings.cascades = engine::Cascades{3, 0.1f, 34.0f, 11.0f, 0.2f};
          w.commands().insert(e, settings);
        }
      });
      app.update();
      shots.push_back(shoot(app, fmt::format("{}_{}.png", c.name, shadows ? "shadow" : "no_shadow")));
      ASSERT_EQ(shots.back().width, 96u) << c.name;
    }
    int darker = 0;
    for (std::uint32_t y = 0; y < 64; ++y)
      for (std::uint32_t x = 0; x < 96; ++x) {
        auto lit = at(shots[0], x, y), shaded = at(shots[1], x, y);
        if (shaded.r + shaded.g + shaded.b + 60 < lit.r + lit.g + lit.b) ++darker;
      }
    EXPECT_GT(darker, 96 * 64 / 50) << c.name;
    EXPECT_LT(darker, 96 * 64 / 4) << c.name;
  }
}

// Thick white fog whitens the distant floor; the vignette darkens the corners.
TEST(Render, CameraEffectsReachThePicture) {
  NEEDS_DISPLAY();
  std::vector<engine::Image> shots;
  for (bool on : {false, true}) {
    App app;
    headless(app, 96, 54);
    app.add_system(Stage::Startup, "scene", [on](World& w) {
      lit_scene(w);
      engine::PostEffects fx;
      fx.fog = on;
      fx.fog_color = engine::Color{1, 1, 1, 1};
      fx.fog_density = 0.5f;
      fx.vignette = on;
      fx.bloom = on;
      for (auto [e, cam] : w.query<engine::Camera>()) w.commands().insert(e, fx);
    });
    app.update();
    shots.push_back(shoot(app, on ? "effects.png" : "no_effects.png"));
    ASSERT_EQ(shots.back().width, 96u);
  }
  auto sum = [](Rgb c) { return c.r + c.g + c.b; };
  auto plain_floor = at(shots[0], 48, 30), foggy_floor = at(shots[1], 48, 30);
  EXPECT_GT(foggy_floor.b, plain_floor.b + 40);  // grey-white instead of lit grey-brown
  EXPECT_LT(sum(at(shots[1], 1, 52)), sum(at(shots[0], 1, 52)));
}

}  // namespace

namespace {

// Smoothing softens the cube's outline and nothing else: a pixel it changes stands on a step
// of the unsmoothed picture and takes a value between its neighbours'.
TEST(Render, SmaaSoftensOnlyTheEdges) {
  NEEDS_DISPLAY();
  std::vector<engine::Image> shots;
  for (auto level : {engine::Smaa::Off, engine::Smaa::Ultra}) {
    App app;
    headless(app, 96, 64);
    app.add_system(Stage::Startup, "scene", [&](World& w) {
      lit_scene(w);
      engine::PostEffects fx;
      fx.fxaa = false;
      fx.smaa = level;
      for (auto e : w.query<engine::Camera>().entities_list()) w.insert(e, fx);
    });
    app.update();
    shots.push_back(shoot(app, level == engine::Smaa::Off ? "smaa_off.png" : "smaa_ultra.png"));
    ASSERT_EQ(shots.back().width, 96u);
  }
  const auto& plain = shots[0];
  const auto& smooth = shots[1];
  const auto value = [](const engine::Image& img, std::uint32_t x, std::uint32_t y, int c) {
    return static_cast<int>(img.rgba[(std::size_t{y} * img.width + x) * 4 + static_cast<std::size_t>(c)]);
  };
  int changed = 0;
  for (std::uint32_t y = 1; y + 1 < 64; ++y)
    for (std::uint32_t x = 1; x + 1 < 96; ++x) {
      std::array<int, 3> lo{}, hi{}, now{};
      int step = 0, moved = 0;
      for (int c = 0; c < 3; ++c) {
        const auto i = static_cast<std::size_t>(c);
        lo[i] = hi[i] = value(plain, x, y, c);
        for (auto [dx, dy] : std::array<std::pair<int, int>, 4>{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}}) {
          const int n = value(plain, x + static_cast<std::uint32_t>(dx), y + static_cast<std::uint32_t>(dy), c);
          lo[i] = std::min(lo[i], n);
          hi[i] = std::max(hi[i], n);
        }
        now[i] = value(smooth, x, y, c);
        step = std::max(step, hi[i] - lo[i]);
        moved = std::max(moved, std::abs(now[i] - value(plain, x, y, c)));
      }
      if (moved <= 1) continue;
      ++changed;
      EXPECT_GE(step, 10) << "a flat spot changed at " << x << "," << y;
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GE(now[i], lo[i] - 1) << x << "," << y;
        EXPECT_LE(now[i], hi[i] + 1) << x << "," << y;
      }
    }
  EXPECT_GT(changed, 20) << "the outline is softened";
}

}  // namespace

namespace {

// A cube on a floor under a low light from the left that casts no shadow map, seen from the
// front right and above, drawn through a pass that hands the lit picture on as it is or
// through none; in the engine's surface or a model file's.
constexpr m::float3 OCCLUDED_EYE{2.2f, 2.2f, 4.0f};
struct Drawn {
  bool through_pass = true;
  bool file = false;
};
engine::Image occluded(const engine::PostEffects& fx, const std::string& name, Drawn drawn = {}) {
  App app;
  headless(app, 160, 96);
  app.add_system(Stage::Startup, "scene", [&](World& w) {
    auto& meshes = w.res_mut<engine::Assets<engine::Mesh>>();
    auto& mats = w.res_mut<engine::Assets<engine::Material>>();
    auto grey = mats.add(drawn.file ? file_surface(0.32f)
                                    : engine::Material::standard(engine::Color::srgb(0.6f, 0.6f, 0.6f), 0.0f, 0.9f));
    w.spawn_with(engine::Transform::at({0, 0.5f, 0}), engine::MeshRenderer{meshes.add(engine::Mesh::cube(1.0f)), grey});
    w.spawn_with(engine::Transform::at({0, 0, 0}), engine::MeshRenderer{meshes.add(engine::Mesh::plane(8.0f)), grey});
    auto sun = engine::Transform::at({-3, 2, 0.5f});
    sun.look_at({0, 0, 0});
    engine::ShadowSettings contact;
    contact.contact_shadows = fx.contact_shadows;
    contact.contact_steps = 16;
    contact.contact_length = 0.3f;
    w.spawn_with(sun, engine::DirectionalLight{engine::Color{1, 1, 1, 1}, 60000.0f, false}, contact);
    auto place = engine::Transform::at(OCCLUDED_EYE);
    place.look_at({0, 0.3f, 0});
    engine::Camera cam;
    cam.clear = engine::Color{0.2f, 0.3f, 0.5f, 1};
    const auto eye = w.spawn_with(place, cam, fx);
    if (drawn.through_pass) {
      engine::Material through;
      through.package = "through";
      engine::ScreenPasses passes;
      passes.passes.push_back({mats.add(through), {{"colour", engine::ScreenPass::SCENE_COLOUR}}});
      w.insert(eye, std::move(passes));
    }
    w.insert_resource(engine::AmbientLight{engine::Color{}, 20000.0f});
  });
  for (int i = 0; i < 600 && (i < 3 || app.world().res<engine::RenderStats>().pending_pipelines > 0); ++i) app.update();
  return shoot(app, name);
}

// Where a floor point shows in that picture, pixels from the top left.
std::pair<std::uint32_t, std::uint32_t> seen_at(m::float3 p) {
  const m::float3 eye = OCCLUDED_EYE;
  const m::float3 ahead = normalize(m::float3{0, 0.3f, 0} - eye);
  const m::float3 right = normalize(cross(ahead, m::float3{0, 1, 0}));
  const m::float3 up = cross(right, ahead);
  const m::float3 d = p - eye;
  const float spread = std::tan(45.0f * 3.14159265f / 360.0f) * dot(d, ahead);
  const float x = dot(d, right) / (spread * 160.0f / 96.0f), y = dot(d, up) / spread;
  return {static_cast<std::uint32_t>((x + 1) * 80), static_cast<std::uint32_t>((1 - y) * 48)};
}

// The mean of red, green and blue over the 3×3 pixels round one; far below black for a pixel
// at or past the picture's edge.
int level(const engine::Image& img, std::pair<std::uint32_t, std::uint32_t> px) {
  if (px.first < 1 || px.second < 1 || px.first + 1 >= img.width || px.second + 1 >= img.height) return -1000;
  int sum = 0;
  for (std::uint32_t y = px.second - 1; y <= px.second + 1; ++y)
    for (std::uint32_t x = px.first - 1; x <= px.first + 1; ++x) {
      const auto c = at(img, x, y);
      sum += c.r + c.g + c.b;
    }
  return sum / 27;
}

// The picture shows the occlusion and contact shadows the camera asks for: darker floor where
// it meets the cube (the contact shadow only on the side turned from the light), open floor
// and sky as they were, on the engine's surface and on a model file's. The engine's own pass
// draws them, also for a camera without passes of its own.
TEST(Render, OcclusionAndContactShadowsDarkenOnlyWhereThingsMeet) {
  NEEDS_DISPLAY();
  engine::PostEffects plain;
  plain.fxaa = false;
  const auto front = seen_at({0, 0, 0.58f}), lit_side = seen_at({-0.58f, 0, 0.6f}), dark_side = seen_at({0.58f, 0, 0});
  const std::array<std::pair<std::uint32_t, std::uint32_t>, 3> untouched{
      seen_at({-1.5f, 0, 2.0f}), seen_at({1.8f, 0, -1.5f}), {80, 2}};
  struct Case {
    const char* name;
    bool ssao, contact;
    Drawn drawn;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> darker, same;
  };
  const Case cases[] = {
      {"occlusion", true, false, {}, {front, dark_side}, {}},
      {"contact shadows", false, true, {}, {dark_side}, {lit_side, front}},
      {"contact shadows on a model file's surface", false, true, {true, true}, {dark_side}, {lit_side, front}},
      {"contact shadows without passes of its own", false, true, {false, true}, {dark_side}, {lit_side, front}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = occluded(plain, std::string(c.name) + "_off.png", c.drawn);
    ASSERT_EQ(before.width, 160u);
    engine::PostEffects fx = plain;
    fx.ssao = c.ssao;
    fx.ssao_radius = 0.5f;
    fx.ssao_quality = 2;
    fx.contact_shadows = c.contact;
    fx.contact_steps = 16;
    const auto after = occluded(fx, std::string(c.name) + ".png", c.drawn);
    ASSERT_EQ(after.width, 160u);
    for (auto px : c.darker) EXPECT_LT(level(after, px) + 8, level(before, px)) << px.first << "," << px.second;
    auto same = c.same;
    same.insert(same.end(), untouched.begin(), untouched.end());
    for (auto px : same) EXPECT_NEAR(level(after, px), level(before, px), 2) << px.first << "," << px.second;
  }
}

}  // namespace
