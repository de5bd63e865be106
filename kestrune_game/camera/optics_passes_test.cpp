#include "kestrune_game/camera/optics_passes.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "engine/time.hpp"
#include "engine/window.hpp"

namespace kestrune::optics {
namespace {

using engine::ScreenPass;

TEST(PicturePasses, OnlyWhatThePictureNeedsInDrawingOrder) {
  air::Ripple still;
  air::Ripple stirring;
  stirring.hazes[2] = {0.5f, 0.6f, 0.1f, 0.002f};
  air::Ripple ringing;
  ringing.rings[0] = {0.5f, 0.5f, 0.0f, 0.04f};
  const Focus gaussian{6.0f, 0.01866f, 2.8f, 24.0f, 40.0f, false};
  const Focus bokeh{6.0f, 0.01866f, 2.8f, 24.0f, 40.0f, true};
  const struct {
    const char* name;
    const Focus* focus;
    const air::Ripple* ripple;
    std::vector<std::string> packages;
  } cases[] = {
      {"nothing", nullptr, nullptr, {}},
      {"a haze block that moves nothing", nullptr, &still, {}},
      {"haze alone", nullptr, &stirring, {"ripple"}},
      {"a ring alone", nullptr, &ringing, {"ripple"}},
      {"gaussian", &gaussian, &still, {"dof", "dof"}},
      {"gaussian and haze", &gaussian, &stirring, {"dof", "dof", "ripple"}},
      {"bokeh and haze", &bokeh, &stirring, {"dof", "dof", "dof", "ripple"}},
  };
  for (const auto& c : cases) {
    engine::Assets<engine::Material> materials;
    PassMaterials made;
    const auto out = picture_passes(c.focus, c.ripple, Sight{}, made, materials);
    ASSERT_EQ(out.passes.size(), c.packages.size()) << c.name;
    for (std::size_t i = 0; i < out.passes.size(); ++i) {
      const auto& pass = out.passes[i];
      const auto* m = materials.get(pass.material);
      ASSERT_NE(m, nullptr) << c.name;
      EXPECT_EQ(m->package, c.packages[i]) << c.name << " pass " << i;
      // Each pass reads the picture or an earlier pass, never itself or a later one.
      for (const auto& [name, from] : pass.inputs) EXPECT_LT(from, static_cast<int>(i)) << c.name << " " << name;
      if (c.packages[i] == "dof") {
        EXPECT_EQ(pass.inputs.at("depth"), ScreenPass::SCENE_DEPTH) << c.name;
      }
    }
    if (out.passes.empty()) continue;
    // The first pass reads the lit picture; the haze reads whatever was drawn last before it.
    const auto& first = out.passes.front().inputs;
    EXPECT_EQ(first.contains("colorA") ? first.at("colorA") : first.at("colour"), ScreenPass::SCENE_COLOUR) << c.name;
    if (c.packages.back() == "ripple") {
      EXPECT_EQ(out.passes.back().inputs.at("colour"), static_cast<int>(out.passes.size()) - 2) << c.name;
    }
  }
}

TEST(PicturePasses, BokehJoinsItsTwoBoxesAndMaterialsAreKept) {
  const Focus bokeh{6.0f, 0.01866f, 2.8f, 24.0f, 40.0f, true};
  engine::Assets<engine::Material> materials;
  PassMaterials made;
  const auto first = picture_passes(&bokeh, nullptr, Sight{}, made, materials);
  ASSERT_EQ(first.passes.size(), 3U);
  EXPECT_EQ(first.passes[2].inputs.at("colorA"), 0);
  EXPECT_EQ(first.passes[2].inputs.at("colorB"), 1);
  // The next frame rewrites the same materials instead of adding new ones.
  const auto again = picture_passes(&bokeh, nullptr, Sight{}, made, materials);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(again.passes[i].material, first.passes[i].material);
}

TEST(PicturePasses, DepthRangeTurnsTheDepthBufferBackIntoMetres) {
  const Focus gaussian{6.0f, 0.01866f, 2.8f, 24.0f, 40.0f, false};
  engine::Assets<engine::Material> materials;
  PassMaterials made;
  const Sight sight{40.0f, 0.1f, 500.0f};
  const auto out = picture_passes(&gaussian, nullptr, sight, made, materials);
  ASSERT_FALSE(out.passes.empty());
  const auto* blur = materials.get(out.passes[0].material);
  ASSERT_NE(blur, nullptr);
  const auto range = std::get<engine::math::float4>(blur->params.at("range"));
  // What the depth buffer holds for a point z metres away: 1 at the near plane, 0 at the far.
  for (const float z : {0.1f, 1.0f, 6.0f, 40.0f, 500.0f}) {
    const float depth = sight.near * (sight.far - z) / (z * (sight.far - sight.near));
    EXPECT_NEAR(1.0f / (range.y * depth + range.z), z, z * 1e-4f) << z;
  }
}

}  // namespace

// A sharp red block three metres away, in focus, in front of a checkered wall thirty metres
// away, drawn plainly and through the depth of field.
namespace {

engine::Image drawn(const Focus* focus, const air::Ripple* ripple = nullptr) {
  namespace fs = std::filesystem;
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent",
         1);
  engine::App app;
  constexpr std::uint32_t W = 160, H = 96;
  app.insert_resource(engine::RenderSettings{true, W, H, {}});
  app.insert_resource(engine::AssetSettings{fs::path(KESTRUNE_BUILD_DIR) / "assets"});
  app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
  engine::default_plugins(app);
  auto& w = app.world();
  engine::Image checks;
  checks.width = checks.height = 16;
  for (std::uint32_t i = 0; i < 16 * 16; ++i) {
    const std::uint8_t v = ((i % 16) + (i / 16)) % 2 ? 255 : 0;
    checks.rgba.insert(checks.rgba.end(), {v, v, v, 255});
  }
  auto picture = w.res_mut<engine::Assets<engine::Image>>().add(std::move(checks));
  auto& meshes = w.res_mut<engine::Assets<engine::Mesh>>();
  auto& materials = w.res_mut<engine::Assets<engine::Material>>();
  const auto wall_mesh = meshes.add(engine::Mesh::cube(1.0f));
  const auto block_mesh = meshes.add(engine::Mesh::cube(1.0f));
  const auto wall = materials.add(engine::Material::textured(engine::Texture{picture, false, true, false}));
  const auto block = materials.add(engine::Material::standard({1.0f, 0.05f, 0.02f, 1.0f}, 0.0f, 1.0f));
  engine::Transform wall_place = engine::Transform::at({0, 0, -30});
  wall_place.scale = {60, 40, 1};
  w.spawn_with(engine::MeshRenderer{wall_mesh, wall}, wall_place, engine::GlobalTransform{});
  engine::Transform block_place = engine::Transform::at({0, 0, -3});
  block_place.scale = {0.6f, 2.0f, 0.2f};
  w.spawn_with(engine::MeshRenderer{block_mesh, block}, block_place, engine::GlobalTransform{});
  engine::Transform sun = engine::Transform::at({0, 0, 0});
  sun.look_at({0.2f, -0.3f, -1.0f}, {0, 1, 0});
  w.spawn_with(engine::DirectionalLight{{1, 1, 1, 1}, 60000.0f, false}, sun, engine::GlobalTransform{});
  engine::Camera cam;
  cam.fov_y_degrees = 40.0f;
  engine::PostEffects fx;
  fx.fxaa = false;
  const auto eye = w.spawn_with(cam, fx, engine::Transform::at({0, 0, 0}), engine::GlobalTransform{});
  if (focus || ripple) {
    PassMaterials made;
    w.insert(eye, picture_passes(focus, ripple, Sight{cam.fov_y_degrees, cam.near, cam.far}, made, materials));
  }
  // Until every material has compiled, then one more frame.
  for (int i = 0; i < 200 && (i < 3 || w.res<engine::RenderStats>().pending_pipelines > 0); ++i) app.update();
  const auto path = fs::path(KESTRUNE_BUILD_DIR) / "screenshots" /
                    (ripple  ? "ripple_ring.png"
                     : focus ? (focus->bokeh ? "dof_bokeh.png" : "dof_gaussian.png")
                             : "dof_none.png");
  fs::create_directories(path.parent_path());
  engine::request_screenshot(w, path);
  for (int i = 0; i < 4; ++i) {
    app.update();
    if (!w.query<engine::ScreenshotRequest>().entities_list().empty()) continue;
    std::ifstream in(path, std::ios::binary);
    auto img = engine::decode_image(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {}), path.string());
    if (img) return *img;
  }
  return {};
}

}  // namespace

TEST(PicturePasses, DepthOfFieldKeepsTheSharpBodyAndBlursTheWallWithoutAHalo) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const auto plain = drawn(nullptr);
  ASSERT_GT(plain.width, 0U);
  // A wide-open lens, so that the small picture's far wall blurs by several pixels.
  const Focus gaussian{3.0f, 0.01866f, 0.05f, 24.0f, 40.0f, false};
  const Focus bokeh{3.0f, 0.01866f, 0.05f, 24.0f, 40.0f, true};
  auto at = [](const engine::Image& img, std::uint32_t x, std::uint32_t y) {
    const auto* p = &img.rgba[(std::size_t{y} * img.width + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Columns of the block and of the wall in the plain picture, along the middle row.
  const std::uint32_t row = plain.height / 2;
  std::vector<std::uint32_t> body, wall_near, wall_far;
  for (std::uint32_t x = 0; x < plain.width; ++x) {
    const auto c = at(plain, x, row);
    const bool red = c[0] > c[1] + 80;
    if (red) body.push_back(x);
  }
  ASSERT_GT(body.size(), 4U);
  for (std::uint32_t x = 0; x < plain.width; ++x) {
    if (x + 2 < body.front() && x + 5 >= body.front()) wall_near.push_back(x);
    if (x > body.back() + 1 && x < body.back() + 5) wall_near.push_back(x);
    if (x < 30) wall_far.push_back(x);
  }
  for (const auto* focus : {&gaussian, &bokeh}) {
    SCOPED_TRACE(focus->bokeh ? "bokeh" : "gaussian");
    const auto img = drawn(focus);
    ASSERT_EQ(img.width, plain.width);
    // In focus: the block's inner pixels keep their colour.
    for (std::size_t i = 1; i + 1 < body.size(); ++i)
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(at(img, body[i], row)[k], at(plain, body[i], row)[k], 3) << body[i];
    // Beside it the wall is blurred grey but takes nothing of the block's red.
    for (const auto x : wall_near) {
      const auto c = at(img, x, row);
      EXPECT_LT(c[0] - c[1], 12) << "red halo at " << x;
    }
    // Far from the block the checks are evened out: black and white come closer to grey.
    auto contrast = [&](const engine::Image& of) {
      int low = 255, high = 0;
      for (const auto x : wall_far) {
        low = std::min(low, at(of, x, row)[1]);
        high = std::max(high, at(of, x, row)[1]);
      }
      return high - low;
    };
    EXPECT_GT(contrast(plain), 150);
    EXPECT_LT(contrast(img), contrast(plain) / 2);
  }
}

TEST(PicturePasses, AnImpactRingMovesThePictureAroundItAndNothingFarOff) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const auto plain = drawn(nullptr);
  air::Ripple ring;
  ring.rings[0] = {0.5f, 0.5f, 0.3f, 0.03f};
  ring.params = {static_cast<float>(plain.width) / static_cast<float>(plain.height), 0.0f, 0.0f, 0.0f};
  const auto img = drawn(nullptr, &ring);
  ASSERT_EQ(img.width, plain.width);
  auto differs = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    std::size_t n = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x)
        for (std::size_t k = 0; k < 3; ++k) {
          const std::size_t i = (std::size_t{y} * img.width + x) * 4 + k;
          if (std::abs(int{img.rgba[i]} - int{plain.rgba[i]}) > 8) ++n;
        }
    return n;
  };
  // The ring's band, a third of the height out from the centre, crosses the checks left and right.
  EXPECT_GT(differs(plain.width / 2 - 40, plain.height / 2 - 12, plain.width / 2 - 20, plain.height / 2 + 12), 20U);
  // The corners lie far outside the band and keep their pixels.
  EXPECT_EQ(differs(0, 0, 8, 8), 0U);
  EXPECT_EQ(differs(plain.width - 8, plain.height - 8, plain.width, plain.height), 0U);
}

}  // namespace kestrune::optics
