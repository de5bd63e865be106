/*
 * Checks the emblem at three depths: advance alone against tables of frames, then load, animate
 * and dress in a small app without the default plugins, then whole pictures read back from
 * screenshots. The middle tests go through Rig, which steps time by a fixed 1/60 s; the screenshot
 * tests use the default plugins and skip when there is no display. Each app adds dress beside the
 * plugin, since the plugin does not schedule it.
 */
#include "kestrune_game/camera/logo.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "engine/time.hpp"
#include "engine/ui.hpp"
#include "engine/window.hpp"
#include "kestrune_game/interface/hud.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/sound/audio.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace kestrune::logo {
namespace {

using flow::View;

// Inputs of one advance call with the clock it must leave behind. The frames of a case share one
// Logo and run in order, so each expected time builds on the one before.
struct Frame {
  View page;
  bool shown = true;
  bool ready = true;
  double delta = 0.02;
  float time;  // expected afterwards
};

TEST(Emblem, TimeRestartsOnTheTitleAndIsSettledElsewhere) {
  struct Case {
    const char* what;
    std::vector<Frame> frames;
  };
  // A settled page lifts the first 0.02 to 4.2 and then adds 0.02 a frame. In the loading row the
  // frame that is not ready falls back to 0, so the next one shows 0.02, not 0.04. In the row
  // entered without an emblem the hidden frame already records the title, so the last frame moves
  // on from 4.2.
  const Case cases[] = {
      {"the first title frame is an entry",
       {{View::Title, true, true, 0.02, 0.0f}, {View::Title, true, true, 0.02, 0.02f}}},
      {"other pages start settled and go on",
       {{View::MainMenu, true, true, 0.02, 4.2f}, {View::MainMenu, true, true, 0.02, 4.22f}}},
      {"back on the title restarts",
       {{View::Title, true, true, 0.02, 0.0f},
        {View::MainMenu, true, true, 0.02, 4.2f},
        {View::Title, true, true, 0.02, 0.0f}}},
      {"held at 0 while loading",
       {{View::Title, true, true, 0.02, 0.0f},
        {View::Title, true, false, 0.02, 0.0f},
        {View::Title, true, true, 0.02, 0.02f}}},
      {"a long frame moves 50 ms", {{View::Title, true, true, 0.02, 0.0f}, {View::Title, true, true, 0.5, 0.05f}}},
      {"no emblem freezes the time",
       {{View::Title, true, true, 0.02, 0.0f},
        {View::Title, true, true, 0.02, 0.02f},
        {View::Title, false, true, 0.02, 0.02f},
        {View::Title, true, true, 0.02, 0.04f}}},
      {"an entry without an emblem is not counted later",
       {{View::MainMenu, true, true, 0.02, 4.2f},
        {View::Title, false, true, 0.02, 4.2f},
        {View::Title, true, true, 0.02, 4.22f}}},
      {"broken clocks do not move it",
       {{View::MainMenu, true, true, std::nan(""), 4.2f}, {View::MainMenu, true, true, -1.0, 4.2f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Logo has no page recorded, so the first frame of a case always counts as an entry.
    Logo logo;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const auto& f = c.frames[i];
      auto state = advance(logo, f.shown, f.page, f.ready, false, 0.0f, f.delta);
      EXPECT_EQ(state.has_value(), f.shown) << i;
      EXPECT_NEAR(logo.time, f.time, 1e-5) << i;
    }
  }
  Logo logo;
  // With a zero step the clock is lifted from 0 to exactly 4.2, so the array can be compared
  // without a tolerance.
  auto state = advance(logo, true, View::Credits, true, true, 0.75f, 0.0);
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, (std::array<float, 4>{4.2f, 0.75f, 1.0f, 0.0f}));
}

struct Rig {
  // Declared before app, so it is destroyed after the app that uses this directory as its asset
  // folder.
  testing::Scratch dir;
  engine::App app;
  explicit Rig(View page) {
    flow::Flow flow;
    flow.page = page;
    app.insert_resource(flow);
    app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
    app.insert_resource(engine::AssetSettings{dir.path()});
    app.add_plugin(&engine::asset_plugin);
    app.add_plugin(&plugin);
    app.add_system(engine::Stage::Update, &dress);
  }
};

TEST(Emblem, EveryEmblemNodeGetsTheOneMaterialAndItFollowsTheBeat) {
  Rig rig(View::MainMenu);
  auto& w = rig.app.world();
  audio::Beat beat;
  beat.level = 0.5f;
  w.insert_resource(beat);
  // Start-up runs in the first update and creates Logo, which is read just below.
  rig.app.update();
  const auto material = w.res<Logo>().material;
  // The id only has to differ from the emblem's; it shows that dress leaves a node's own material
  // in place.
  auto own = engine::Handle<engine::Material>{999};
  auto a = w.spawn_with(engine::Node{}, Emblem{});
  auto b = w.spawn_with(engine::Node{}, Emblem{});
  auto c = w.spawn_with(engine::Node{}, Emblem{}, engine::MaterialNode{own});
  rig.app.update();
  EXPECT_EQ(w.component<engine::MaterialNode>(a).material, material);
  EXPECT_EQ(w.component<engine::MaterialNode>(b).material, material);
  EXPECT_EQ(w.component<engine::MaterialNode>(c).material, own);
  const auto& m = w.res<engine::Assets<engine::Material>>().at(material);
  EXPECT_EQ(m.package, "logo");
  auto state = std::get<engine::math::float4>(m.params.at("state"));
  EXPECT_GE(state.x, 4.2f);
  EXPECT_EQ(state.y, 0.5f);
  for (auto lane : {"thorn", "word", "glow"}) EXPECT_TRUE(std::holds_alternative<engine::Texture>(m.params.at(lane)));
}

// A page's emblem node, with its three stand-in layers, is laid out as one quad of the
// emblem's material; a node that has a material of its own keeps it. While the page shows
// an emblem the material's time runs.
TEST(Emblem, ThePagesEmblemNodesAreDrawnWithTheMaterial) {
  Rig rig(View::Title);
  auto& w = rig.app.world();
  w.insert_resource(hud::Screen{});
  // Without this the title would hold the clock at 0 and the check that the forging plays would
  // fail.
  w.insert_resource(loading::Ready{true});
  rig.app.update();
  const auto material = w.res<Logo>().material;
  auto& screen = w.res_mut<hud::Screen>();
  namespace ui = engine::ui;
  ui::Style box{};
  box.width = ui::Val::px(650);
  box.height = ui::Val::px(468);
  auto emblem = screen.page.add(box);
  ui::Style layer{};
  layer.picture = ui::Picture{engine::Handle<engine::Image>{1}, {1, 1, 1, 1}, false, std::nullopt};
  for (int i = 0; i < 3; ++i) screen.page.add(layer, emblem);
  ui::Style other = box;
  other.material = 999;
  auto own = screen.page.add(other);
  screen.emblems = {emblem, own};
  // The title's entry was already spent in the update above, when no emblem was listed, so these
  // frames advance the clock instead of resetting it.
  rig.app.update();
  rig.app.update();
  auto laid = ui::lay_out(w.res<hud::Screen>().page, {}, 1920, 1080, 1);
  ASSERT_EQ(laid.quads.size(), 2u) << "the stand-in layers are hidden";
  EXPECT_EQ(laid.quads[0].kind, ui::Quad::Kind::Material);
  EXPECT_EQ(laid.quads[0].material, material.id);
  EXPECT_EQ(laid.quads[1].material, 999u);
  EXPECT_GT(w.res<Logo>().time, 0.0f) << "the forging plays on the title";
  const float time = w.res<Logo>().time;
  w.res_mut<hud::Screen>().emblems.clear();
  rig.app.update();
  EXPECT_EQ(w.res<Logo>().time, time) << "no emblem shown: its time stands still";
}

// Three plain pictures in place of the real ones: a red frame of thorns, a white bar of a
// word and a half-clear orange glow, so each layer shows where it lands.
engine::Image picture(std::uint32_t w, std::uint32_t h, auto colour) {
  engine::Image img;
  img.width = w;
  img.height = h;
  img.rgba.resize(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::array<std::uint8_t, 4> c = colour(x, y);
      // Rows follow one another at four bytes a pixel: in a picture 64 wide, pixel (20, 14) starts
      // at (14 x 64 + 20) x 4 = 3664. The widening to size_t comes before the product, so it
      // cannot wrap at 32 bits.
      std::copy(c.begin(), c.end(), img.rgba.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * w + x) * 4));
    }
  return img;
}

// Runs up to four updates and decodes the file once the request entity is gone. While the request
// is pending, the path may hold nothing or a picture from an earlier run. A file that does not
// decode gets another try after the next update, and when the tries run out a default Image is
// returned.
engine::Image shoot(engine::App& app, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  engine::request_screenshot(app.world(), path);
  for (int i = 0; i < 4; ++i) {
    app.update();
    if (!app.world().query<engine::ScreenshotRequest>().entities_list().empty()) continue;
    std::ifstream in(path, std::ios::binary);
    auto img = engine::decode_image(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {}), path.string());
    if (img) return *img;
  }
  return {};
}

std::array<int, 3> rgb(const engine::Image& img, std::uint32_t x, std::uint32_t y) {
  // No bounds are checked, so x and y must lie inside the image. The fourth byte, alpha, is
  // dropped.
  const auto* p = &img.rgba[(std::size_t{y} * img.width + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST(Emblem, SettledEmblemShowsItsThreeLayers) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  // Mesa reads this variable when it creates a context, so it is set before the app is built; a
  // minus hides the named extension.
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent",
         1);
  testing::Scratch dir;
  std::filesystem::create_directories(dir / "ui");
  // A fifth of the 320 x 180 view each way, so one picture pixel covers 5 x 5 screen pixels when
  // the emblem fills the view.
  constexpr std::uint32_t W = 64, H = 36;
  auto save = [&](const char* name, auto colour) {
    ASSERT_TRUE(engine::save_image(picture(W, H, colour), dir / "ui" / name));
  };
  save("logo_thorn.png", [](std::uint32_t x, std::uint32_t y) {
    bool frame = x < 6 || y < 6 || x >= W - 6 || y >= H - 6;
    return std::array<std::uint8_t, 4>{220, 20, 20, static_cast<std::uint8_t>(frame ? 255 : 0)};
  });
  save("logo_word.png", [](std::uint32_t x, std::uint32_t y) {
    bool bar = x >= 20 && x < 44 && y >= 14 && y < 22;
    return std::array<std::uint8_t, 4>{255, 255, 255, static_cast<std::uint8_t>(bar ? 255 : 0)};
  });
  save("logo_glow.png", [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{255, 140, 0, 160}; });

  engine::App app;
  app.insert_resource(engine::RenderSettings{true, 320, 180, {}});
  app.insert_resource(engine::AssetSettings{dir.path()});
  engine::default_plugins(app);
  app.add_plugin(&plugin);
  app.add_system(engine::Stage::Update, &dress);
  flow::Flow flow;
  flow.page = View::MainMenu;
  app.insert_resource(flow);
  app.world().spawn_with(engine::Node{}, Emblem{});
  app.update();
  auto img = shoot(app, std::filesystem::path(KESTRUNE_BUILD_DIR) / "screenshots" / "logo_settled.png");
  ASSERT_EQ(img.width, 320u);
  // Divided by 5, these points are (32, 18) in the white bar, (2, 18) in the 6 pixel frame and
  // (16, 8), where only the glow has any alpha.
  auto word = rgb(img, 160, 90), thorn = rgb(img, 10, 90), glow = rgb(img, 80, 40);
  EXPECT_GT(word[0] + word[1] + word[2], 700);
  EXPECT_GT(thorn[0], 150);
  EXPECT_LT(thorn[1], 80);
  EXPECT_GT(glow[0], 40);
  EXPECT_GT(glow[0], glow[2] + 30);

  // Back on the title the forging starts over: nothing is lit yet.
  app.world().res_mut<flow::Flow>().page = View::Title;
  // No loading::Ready is inserted, so the title holds the clock at 0 through the updates that
  // shoot runs.
  img = shoot(app, std::filesystem::path(KESTRUNE_BUILD_DIR) / "screenshots" / "logo_title_start.png");
  word = rgb(img, 160, 90);
  EXPECT_LT(word[0] + word[1] + word[2], 120);
}

}  // namespace
}  // namespace kestrune::logo

namespace kestrune::logo {
namespace {

// The emblem from the pictures the build paints, settled on a menu page over a dark backdrop.
TEST(Emblem, BuiltPicturesShowTheSettledEmblem) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const auto built = std::filesystem::path(KESTRUNE_BUILD_DIR) / "assets";
  if (!std::filesystem::exists(built / "ui" / "logo_word.png")) GTEST_SKIP() << "interface pictures not built";
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent",
         1);
  engine::App app;
  app.insert_resource(engine::RenderSettings{true, 960, 540, {}});
  app.insert_resource(engine::AssetSettings{built});
  engine::default_plugins(app);
  app.add_plugin(&plugin);
  app.add_system(engine::Stage::Update, &dress);
  flow::Flow flow;
  flow.page = View::MainMenu;
  app.insert_resource(flow);
  audio::Beat beat;
  beat.level = 1.0f;
  app.insert_resource(beat);
  engine::Node back;
  back.background = engine::Color{0.043f, 0.039f, 0.047f, 1};
  app.world().spawn_with(back);
  engine::Node emblem;
  emblem.left = engine::Val::percent(15);
  emblem.top = engine::Val::percent(10);
  emblem.width = engine::Val::percent(70);
  emblem.height = engine::Val::percent(80);
  emblem.z_index = 1;
  app.world().spawn_with(emblem, Emblem{});
  for (int i = 0; i < 3; ++i) app.update();
  auto img = shoot(app, std::filesystem::path(KESTRUNE_BUILD_DIR) / "screenshots" / "logo_built.png");
  ASSERT_EQ(img.width, 960u);
  // Something of the emblem is lit well above the backdrop.
  int brightest = 0;
  // The node spans 144 to 816 across and 54 to 486 down, so this grid stays 6 pixels inside it.
  // Every fourth pixel will do, as one bright sample is enough to pass.
  for (std::uint32_t y = 60; y < 480; y += 4)
    for (std::uint32_t x = 150; x < 810; x += 4) {
      auto c = rgb(img, x, y);
      brightest = std::max(brightest, c[0] + c[1] + c[2]);
    }
  EXPECT_GT(brightest, 300);
}

}  // namespace
}  // namespace kestrune::logo
