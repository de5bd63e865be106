// Every shipped arena drawn from the fight camera: lit, and each unlike the others.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render.hpp"
#include "engine/window.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/camera/stage_rig.hpp"

namespace kestrune::arena {
namespace {

namespace fs = std::filesystem;

// Runs a fresh app for one arena, asks for a screenshot and reads it back from disk. If no picture
// can be decoded within four frames the result is an empty image, and the caller's check of the
// width then ends the test.
engine::Image picture(std::string_view id) {
  // Set before the app exists, so that Mesa finds it when the graphics context is made; the minus
  // signs hide both extensions.
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent",
         1);
  engine::App app;
  app.insert_resource(engine::RenderSettings{true, 480, 270, {}});
  app.insert_resource(engine::AssetSettings{fs::path(KESTRUNE_SOURCE_DIR) / "assets"});
  // Each update moves the clock by a fixed 60th of a second, however long the frame really takes.
  app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
  engine::default_plugins(app);
  std::string error;
  // The system holds references to id and error, both of which outlive every update made below.
  app.add_system(engine::Stage::Startup, "arena", [&](engine::World& w) {
    w.res_mut<engine::AssetServer>().add_folder(fs::path(KESTRUNE_BUILD_DIR) / "assets");
    engine::Camera cam;
    cam.fov_y_degrees = stage::FOV_Y_DEGREES;
    cam.near = stage::NEAR;
    cam.far = stage::FAR;
    cam.exposure_ev100 = stage::EXPOSURE_EV100;
    const auto framing = *stage::fight_target({-1.5f, 0}, {1.5f, 0}, stage::FOV_Y, 16.0f / 9.0f);
    const auto eye = w.spawn_with(engine::Transform::at({framing.centre, framing.height, framing.distance}), cam,
                                  stage::eye_effects());
    save::Save save;
    save.settings.quality = save::Quality::Medium;
    w.insert_resource(save);
    stage::apply_quality(w);
    auto built = put_on_stage(w, eye, id, fs::path(KESTRUNE_SOURCE_DIR) / "assets", save::Quality::Medium);
    if (!built) error = built.error();
  });
  for (int i = 0; i < 4; ++i) app.update();
  EXPECT_EQ(error, "");
  const auto path = fs::path(KESTRUNE_BUILD_DIR) / "screenshots" / fmt::format("arena_{}.png", id);
  fs::create_directories(path.parent_path());
  engine::request_screenshot(app.world(), path);
  for (int i = 0; i < 4; ++i) {
    app.update();
    // A request entity that is still there means the picture is not delivered yet. A file that
    // cannot be decoded is tried again after the next update.
    if (!app.world().query<engine::ScreenshotRequest>().entities_list().empty()) continue;
    std::ifstream in(path, std::ios::binary);
    auto img = engine::decode_image(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {}), path.string());
    if (img) return *img;
  }
  return {};
}

TEST(ArenaPicture, EachArenaIsLitAndItsOwn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  std::vector<std::vector<double>> looks;
  for (const auto& entry : ARENAS) {
    SCOPED_TRACE(entry.id);
    const auto img = picture(entry.id);
    ASSERT_EQ(img.width, 480u);
    // The mean colour of each of 4 x 3 tiles: a coarse fingerprint of the picture.
    std::vector<double> tiles(4 * 3 * 3, 0.0);
    double light = 0;
    for (std::uint32_t y = 0; y < img.height; ++y)
      for (std::uint32_t x = 0; x < img.width; ++x) {
        const auto* p = &img.rgba[(std::size_t{y} * img.width + x) * 4];
        // Whole-number division picks the tile row, then the column: at 480 x 270 the pixel (250,
        // 100) is in row 1, column 2, so tile 6, whose three sums start at index 18.
        const auto tile = (y * 3 / img.height * 4 + x * 4 / img.width) * 3;
        for (int c = 0; c < 3; ++c) tiles[tile + c] += p[c];
        light += p[0] + p[1] + p[2];
      }
    // 480 * 270 / 12 = 10800 pixels a tile, which turns the sums into mean byte values from 0 to
    // 255.
    const double per_tile = img.width * img.height / 12.0;
    for (auto& t : tiles) t /= per_tile;
    light /= img.width * img.height * 3.0;
    EXPECT_GT(light, 15.0) << "too dark";
    EXPECT_LT(light, 235.0) << "washed out";
    looks.push_back(tiles);
  }
  for (std::size_t a = 0; a < looks.size(); ++a)
    for (std::size_t b = a + 1; b < looks.size(); ++b) {
      double d = 0;
      // The mean difference over the 36 tile channels, in byte steps; each pair of arenas is
      // compared once.
      for (std::size_t i = 0; i < looks[a].size(); ++i) d += std::abs(looks[a][i] - looks[b][i]);
      EXPECT_GT(d / static_cast<double>(looks[a].size()), 6.0)
          << ARENAS[a].id << " and " << ARENAS[b].id << " look alike";
    }
}

}  // namespace
}  // namespace kestrune::arena
