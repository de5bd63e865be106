// Image-based light from cube images, distance fog, cascaded shadows and interface nodes
// drawn with their own material.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/image.hpp"
#include "engine/render.hpp"
#include "engine/ui.hpp"

namespace {

using engine::App;
using engine::Stage;
using engine::World;

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

struct Rgb {
  int r, g, b;
};
Rgb at(const engine::Image& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = &img.rgba[(std::size_t{y} * img.width + x) * 4];
  return {p[0], p[1], p[2]};
}

void headless(App& app, std::uint32_t w, std::uint32_t h) {
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent",
         1);
  app.insert_resource(engine::RenderSettings{true, w, h, {}});
  engine::default_plugins(app);
}

engine::Image shoot(App& app, const std::string& name) {
  auto path = std::filesystem::path(KESTRUNE_BUILD_DIR) / "screenshots" / name;
  std::filesystem::create_directories(path.parent_path());
  engine::request_screenshot(app.world(), path);
  for (int i = 0; i < 4; ++i) {
    app.update();
    if (!app.world().query<engine::ScreenshotRequest>().entities_list().empty()) continue;
    std::ifstream in(path, std::ios::binary);
    auto img = engine::decode_image(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {}), name);
    if (img) return *img;
  }
  return {};
}

// One texel a face, as four halves each.
engine::Image gradient(engine::math::float3 above, engine::math::float3 around, engine::math::float3 below) {
  std::vector<std::uint16_t> halves;
  for (auto c : {around, around, above, below, around, around})
    for (float v : {c.x, c.y, c.z, 1.0f}) halves.push_back(engine::to_half(v));
  return engine::Image::cube(1, halves);
}

// A white floor and a white cube seen from the front, lit only by the camera's cube.
void floor_scene(World& w, engine::math::float3 above, engine::math::float3 around, engine::math::float3 below) {
  auto& meshes = w.res_mut<engine::Assets<engine::Mesh>>();
  auto& mats = w.res_mut<engine::Assets<engine::Material>>();
  auto white = mats.add(engine::Material::standard(engine::Color{0.9f, 0.9f, 0.9f, 1}, 0.0f, 0.9f));
  w.spawn_with(engine::Transform::at({0, 0, 0}), engine::MeshRenderer{meshes.add(engine::Mesh::plane(40.0f)), white});
  w.spawn_with(engine::Transform::at({0, 0.5f, 0}), engine::MeshRenderer{meshes.add(engine::Mesh::cube(1.0f)), white});
  auto cube = w.res_mut<engine::Assets<engine::Image>>().add(gradient(above, around, below));
  auto eye = engine::Transform::at({0, 1.5f, 4});
  eye.look_at({0, 0.3f, 0});
  engine::Camera cam;
  cam.exposure_ev100 = 10.0f;
  w.spawn_with(eye, cam, engine::EnvironmentLight{cube, cube, 600.0f});
}

TEST(RenderLight, CubeFacesLightByDirection) {
  if (!have_display()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  App app;
  headless(app, 96, 64);
  // Red from above, blue from the sides: the floor turns red, the cube's front blue.
  app.add_system(Stage::Startup, "scene", [](World& w) { floor_scene(w, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}); });
  app.update();
  auto img = shoot(app, "environment_light.png");
  ASSERT_EQ(img.width, 96u);
  // Surfaces also mirror the sides' blue at a grazing angle: the floor is red and blue.
  const auto floor = at(img, 10, 60), front = at(img, 48, 36);
  EXPECT_GT(floor.r, front.r + 60);
  EXPECT_GT(front.b, front.r + 30);
}

TEST(RenderLight, DistanceFogOverACascadedLight) {
  if (!have_display()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  std::vector<engine::Image> shots;
  for (bool fog : {false, true}) {
    App app;
    headless(app, 96, 64);
    app.add_system(Stage::Startup, "scene", [fog](World& w) {
      floor_scene(w, {0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}, {0.1f, 0.1f, 0.1f});
      auto sun = engine::Transform::at({-3, 6, 2});
      sun.look_at({0, 0, 0});
      engine::ShadowSettings shadows;
      shadows.cascades = engine::Cascades{3, 0.1f, 34.0f, 11.0f, 0.2f};
      w.spawn_with(sun, engine::DirectionalLight{engine::Color{}, 1500.0f, true}, shadows);
      w.insert_resource(engine::DirectionalShadowMap{1024});
      if (fog)
        for (auto [e, cam] : w.query<engine::Camera>())
          w.commands().insert(e, engine::DistanceFog{engine::Color{1, 0, 1, 1}, 0.15f});
    });
    app.update();
    shots.push_back(shoot(app, fog ? "fog.png" : "shadow.png"));
    ASSERT_EQ(shots.back().width, 96u);
  }
  // Far floor turns to the fog's colour.
  const auto far_plain = at(shots[0], 48, 20), far_fog = at(shots[1], 48, 20);
  EXPECT_GT(far_fog.r, far_fog.g + 40);
  EXPECT_GT(far_fog.b, far_plain.b - 5);
  EXPECT_LT(far_plain.r, far_plain.g + 20);
}

// The brightest red of the pixels in a box.
int reddest(const engine::Image& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  int best = 0;
  for (auto y = y0; y < y1; ++y)
    for (auto x = x0; x < x1; ++x) best = std::max(best, at(img, x, y).r - at(img, x, y).g);
  return best;
}

TEST(RenderLight, PointLightsReachAsFarAsTheirRange) {
  if (!have_display()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  struct Case {
    const char* name;
    float intensity;
    bool hidden;
    bool lit;
  };
  // A red lamp low over the floor's left: it reddens the floor under it and not the right,
  // which lies beyond its range; an unlit or hidden lamp adds nothing.
  for (const auto& c : {Case{"lamp_on.png", 600000.0f, false, true}, Case{"lamp_off.png", 0.0f, false, false},
                        Case{"lamp_hidden.png", 600000.0f, true, false}}) {
    SCOPED_TRACE(c.name);
    App app;
    headless(app, 96, 64);
    app.add_system(Stage::Startup, "scene", [c](World& w) {
      floor_scene(w, {0.02f, 0.02f, 0.02f}, {0.02f, 0.02f, 0.02f}, {0.02f, 0.02f, 0.02f});
      engine::PointLight lamp{engine::Color{1, 0, 0, 1}, c.intensity, 1.6f, false};
      auto e = w.spawn_with(engine::Transform::at({-2.0f, 0.3f, 0.5f}), lamp);
      if (c.hidden) w.insert(e, engine::Visibility{false});
    });
    app.update();
    const auto img = shoot(app, c.name);
    ASSERT_EQ(img.width, 96u);
    const int left = reddest(img, 0, 32, 40, 64), right = reddest(img, 60, 32, 96, 64);
    EXPECT_LT(right, 12);
    if (c.lit)
      EXPECT_GT(left, right + 60);
    else
      EXPECT_LT(left, 12);
  }
}

TEST(RenderLight, HazeLobeNarrowsWithItsAsymmetry) {
  // Henyey-Greenstein phase, up to a constant.
  auto phase = [](float g, float c) { return 1.0f / std::pow(1.0f + g * g - 2.0f * g * c, 1.5f); };
  float wider = 0.0f;
  for (float g : {0.2f, 0.6f, 0.9f}) {
    engine::FogVolume v;
    v.asymmetry = g;
    const float n = v.lobe();
    ASSERT_GT(n, wider) << g;
    wider = n;
    // Where the lobe is at half its peak, so is the scattering.
    const float c = std::pow(0.5f, 1.0f / n);
    EXPECT_NEAR(phase(g, c) / phase(g, 1.0f), 0.5f, 1e-3f) << g;
  }
  for (float g : {0.0f, -0.5f}) {
    engine::FogVolume v;
    v.asymmetry = g;
    EXPECT_LT(v.lobe(), 0.0f) << g;
  }
}

TEST(RenderLight, ShaftsTakeTheirFogFromTheSceneFogVolume) {
  if (!have_display()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  std::vector<engine::Image> shots;
  for (bool volume : {false, true}) {
    App app;
    headless(app, 96, 64);
    app.add_system(Stage::Startup, "scene", [volume](World& w) {
      floor_scene(w, {0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}, {0.1f, 0.1f, 0.1f});
      engine::PostEffects fx;
      fx.shafts = true;
      for (auto [e, cam] : w.query<engine::Camera>()) w.commands().insert(e, fx);
      engine::FogVolume haze;
      haze.color = engine::Color{1, 0, 1, 1};
      haze.density = 30.0f;
      haze.light = 1.0f;
      if (volume) w.spawn_with(haze, engine::Transform{});
    });
    app.update();
    shots.push_back(shoot(app, volume ? "haze.png" : "haze_none.png"));
    ASSERT_EQ(shots.back().width, 96u);
  }
  // The far floor takes the haze's colour; without a volume there is no haze to see.
  const auto far_plain = at(shots[0], 48, 20), far_haze = at(shots[1], 48, 20);
  EXPECT_GT(far_haze.r, far_haze.g + 40);
  EXPECT_LT(far_plain.r, far_plain.g + 20);
}

TEST(RenderLight, ShadowedPointLightShadowsTheFloorUnderIt) {
  if (!have_display()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  // A red lamp over the middle of a grey floor, a small box hanging between them; the
  // camera looks at the floor under the box.
  std::vector<int> middle;
  for (bool shadows : {false, true}) {
    App app;
    headless(app, 96, 64);
    app.add_system(Stage::Startup, "scene", [shadows](World& w) {
      auto& meshes = w.res_mut<engine::Assets<engine::Mesh>>();
      auto grey = w.res_mut<engine::Assets<engine::Material>>().add(
          engine::Material::standard(engine::Color{0.8f, 0.8f, 0.8f, 1}, 0.0f, 0.9f));
      w.spawn_with(engine::Transform::at({0, 0, 0}),
                   engine::MeshRenderer{meshes.add(engine::Mesh::plane(20.0f)), grey});
      w.spawn_with(engine::Transform::at({0, 1.2f, 0}),
                   engine::MeshRenderer{meshes.add(engine::Mesh::cube(0.5f)), grey});
      engine::PointLight lamp{engine::Color{1, 0, 0, 1}, 3.0e6f, 6.0f, shadows};
      w.spawn_with(engine::Transform::at({0, 2.5f, 0}), lamp);
      auto eye = engine::Transform::at({0, 1.5f, 4});
      eye.look_at({0, 0, 0});
      engine::Camera cam;
      cam.exposure_ev100 = 10.0f;
      w.spawn_with(eye, cam);
    });
    app.update();
    const auto img = shoot(app, shadows ? "point_shadow.png" : "point_plain.png");
    ASSERT_EQ(img.width, 96u);
    // The darkest red round the middle, where the box's shadow falls.
    int darkest = 255;
    for (std::uint32_t y = 24; y < 38; ++y)
      for (std::uint32_t x = 40; x < 56; ++x) darkest = std::min(darkest, at(img, x, y).r);
    middle.push_back(darkest);
  }
  EXPECT_GT(middle[0], 60);
  EXPECT_LT(middle[1] + 20, middle[0]) << "the spot's share of the light is shadowed";
}

TEST(RenderLight, SplitsOfCascades) {
  // Along the whole depth of the camera that sees them, however far it reaches.
  const engine::Cascades c{3, 0.1f, 34.0f, 11.0f, 0.2f};
  const auto s = c.splits(0.1f, 1000.0f);
  EXPECT_NEAR(s[0], (11.0f - 0.1f) / 999.9f, 1e-6f);
  EXPECT_NEAR(s[1], (std::sqrt(11.0f * 34.0f) - 0.1f) / 999.9f, 1e-6f);
  EXPECT_EQ(s[2], 1.0f);
  EXPECT_EQ(engine::Cascades{}.splits(0.1f, 500.0f)[0], 1.0f);
}

TEST(RenderLight, NodeShowsACameraPictureThroughItsMaterial) {
  if (!have_display()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  App app;
  headless(app, 80, 60);
  engine::Entity node;
  app.add_system(Stage::Startup, "scene", [&](World& w) {
    floor_scene(w, {1, 0, 0}, {1, 0, 0}, {1, 0, 0});
    auto picture = w.res_mut<engine::Assets<engine::Image>>().add(engine::Image::target(40, 30));
    for (auto [e, cam] : w.query<engine::Camera>()) cam.target = picture;
    engine::Material show;
    show.package = "show";
    show.params["image"] = engine::Texture{picture, true, false, false};
    auto mat = w.res_mut<engine::Assets<engine::Material>>().add(show);
    engine::Node full;
    full.z_index = -1000;
    node = w.spawn_with(full, engine::MaterialNode{mat});
  });
  app.update();
  auto img = shoot(app, "material_node.png");
  ASSERT_EQ(img.width, 80u);
  // The red-lit scene fills the window: the node shows the camera's picture.
  const auto middle = at(img, 40, 40);
  EXPECT_GT(middle.r, middle.g + 40);
  // The floor lies in the lower part in the picture and in the window alike.
  const auto top = at(img, 40, 2), bottom = at(img, 40, 57);
  EXPECT_GT(bottom.r, top.r);
}

}  // namespace
