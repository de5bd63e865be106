/*
 * Tests the presenter from its computations up to the screen. The first two tests are pure
 * computation: placements on hand-made quads, and coverage pictures probed one pixel at a time.
 * The third drives a whole app through a layout tree, lay_out and present, then reads a screenshot
 * back and checks its pixels; it skips itself without a display or its pictures and font. The last
 * runs present on a bare world holding just image assets and a UI scale; its successive calls
 * share one Presenter, so node reuse between layouts is checked as well.
 */
#include "engine/layout_present.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "engine/render.hpp"

namespace {

using namespace engine::ui;
using engine::Color;
using engine::Handle;
using engine::Image;

// Rectangles come out of float arithmetic, sines included, so each side is compared within 1e-3;
// what names the failing quad.
void expect_rect(const Rect& r, Rect want, const char* what) {
  EXPECT_NEAR(r.x, want.x, 1e-3) << what;
  EXPECT_NEAR(r.y, want.y, 1e-3) << what;
  EXPECT_NEAR(r.width, want.width, 1e-3) << what;
  EXPECT_NEAR(r.height, want.height, 1e-3) << what;
}

TEST(Present, PlacementsApplyTransformsAndClips) {
  // The handle is never looked up: placements only copies it, so no image assets are needed.
  auto picture = [](Rect r) {
    Quad q;
    q.kind = Quad::Kind::Picture;
    q.rect = r;
    q.image = Handle<Image>{5};
    return q;
  };
  Layout l;
  // Clipped to its lower half: the lower half of the picture shows, unsquashed.
  auto clipped = picture({10, 10, 100, 100});
  // The quad spans y 10 to 110 and the clip starts at 60, so 50 of its 100 px remain and uv starts
  // at 0.5.
  clipped.clip = Rect{0, 60, 500, 500};
  l.quads.push_back(clipped);
  // Mirrored by a negative scale about its centre.
  auto mirrored = picture({0, 0, 40, 20});
  // Maps x to 40 - x, so the edges 0 and 40 trade places and the quad lands where it was.
  mirrored.transform = {-1, 0, 0, 1, 40, 0};
  l.quads.push_back(mirrored);
  // Turned a quarter: unturned rectangle at its centre, with the turn to draw it by.
  auto turned = picture({100, 100, 90, 6});
  const float c = std::cos(1.5707964f), s = std::sin(1.5707964f);
  // A turn about the quad's centre (145, 103): the translation is the centre less the turned
  // centre. The centre thus stays put, and the expected rectangle equals the unturned one.
  turned.transform = {c, s, -s, c, 145 - (c * 145 - s * 103), 103 - (s * 145 + c * 103)};
  l.quads.push_back(turned);
  Quad material;
  material.kind = Quad::Kind::Material;
  material.rect = {0, 0, 10, 10};
  material.material = 7;
  l.quads.push_back(material);
  auto gone = picture({0, 0, 10, 10});
  // The clip begins at 50 while the quad ends at 10, so nothing overlaps and placements drops it.
  // Being last, it shifts no index checked below.
  gone.clip = Rect{50, 50, 10, 10};
  l.quads.push_back(gone);

  auto out = placements(l);
  ASSERT_EQ(out.size(), 4u) << "fully clipped quads are left out";
  expect_rect(out[0].rect, {10, 60, 100, 50}, "clipped rectangle");
  expect_rect(out[0].uv, {0, 0.5f, 1, 0.5f}, "the lower half of the picture");
  expect_rect(out[1].rect, {0, 0, 40, 20}, "mirrored in place");
  EXPECT_NEAR(out[1].uv.x, 1, 1e-6);
  EXPECT_NEAR(out[1].uv.width, -1, 1e-6);
  expect_rect(out[2].rect, {100, 100, 90, 6}, "turned quad placed at its centre");
  EXPECT_NEAR(out[2].rotation, 1.5707964f, 1e-5);
  EXPECT_EQ(out[0].rotation, 0.0f);
  EXPECT_EQ(out[3].kind, Placement::Kind::Material);
  EXPECT_EQ(out[3].material, 7u);
}

// Rounded fills and the pieces of rounded borders: opaque inside, clear outside the corner
// and inside the ring's hole, soft across the edge.
TEST(Present, RoundedCoverage) {
  const Rect square{0, 0, 40, 40};
  const std::array<float, 4> circle{20, 20, 20, 20};
  struct Case {
    const char* what;
    Rounded shape;
    std::uint32_t x, y;
    int low, high;  // alpha bounds
  };
  // For the soft rim, pixel (20, 0) has its centre at (20.5, 0.5), about 19.506 from the middle;
  // against a radius of 19.5 that is almost on the edge, so alpha comes out near 126. The left
  // piece's corner pixel lies about 0.28 outside the arc of radius 8 and gets about 57, hence its
  // upper bound well below opaque.
  const Case cases[] = {
      {"a disc's centre", {square, square, circle, {}, 40, 40}, 20, 20, 255, 255},
      {"a disc's corner", {square, square, circle, {}, 40, 40}, 1, 1, 0, 0},
      // The rim passes through this pixel's centre: half covered.
      {"a disc's rim is soft",
       {square, {0.5f, 0.5f, 39, 39}, {19.5f, 19.5f, 19.5f, 19.5f}, {}, 40, 40},
       20,
       0,
       60,
       200},
      {"square corners stay", {square, square, {0, 8, 0, 0}, {}, 40, 40}, 0, 0, 255, 255},
      {"a rounded corner is cut", {square, square, {0, 8, 0, 0}, {}, 40, 40}, 39, 0, 0, 0},
      {"a ring's hole", {square, square, circle, {4, 4, 4, 4}, 40, 40}, 20, 20, 0, 0},
      {"a ring's band", {square, square, circle, {4, 4, 4, 4}, 40, 40}, 20, 2, 255, 255},
      // The left piece of a ring whose top and bottom borders are 4 px: 4 x 32 from y 4.
      {"the left piece's band", {{0, 4, 4, 32}, square, {8, 8, 8, 8}, {4, 4, 4, 4}, 4, 32}, 1, 16, 255, 255},
      {"the left piece by the corner", {{0, 4, 4, 32}, square, {8, 8, 8, 8}, {4, 4, 4, 4}, 4, 32}, 0, 0, 0, 140},
      {"drawn at twice the size", {square, square, circle, {}, 80, 80}, 40, 40, 255, 255},
  };
  for (const auto& c : cases) {
    const Image img = coverage(c.shape);
    // A wrong size stops the test here, before the index below could read past the pixels.
    ASSERT_EQ(img.width, c.shape.width) << c.what;
    ASSERT_EQ(img.height, c.shape.height) << c.what;
    const std::size_t at = (std::size_t{c.y} * img.width + c.x) * 4;
    EXPECT_EQ(img.rgba[at], 255) << c.what << ": white, tinted by the node";
    EXPECT_GE(img.rgba[at + 3], c.low) << c.what;
    EXPECT_LE(img.rgba[at + 3], c.high) << c.what;
  }
}

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

// Missing and undecodable files both give nullopt, which lets the screenshot test skip instead of
// fail.
std::optional<Image> built_picture(const char* name) {
  auto path = std::filesystem::path(KESTRUNE_BUILD_DIR) / "assets/ui" / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto img = engine::decode_image(bytes, path.string());
  if (!img) return std::nullopt;
  return *img;
}

std::optional<engine::Font> font(const char* file) {
  auto path = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets/fonts" / file;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto f = engine::decode_font(bytes, path.string());
  if (!f) return std::nullopt;
  return *f;
}

// A framed panel with a title, a health bar, a half-filled seal and a mirrored portrait
// frame, drawn by the renderer from the layout's quads.
TEST(Present, ScreenshotShowsSlicedClippedAndShapedQuads) {
  if (!have_display()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  auto frame = built_picture("frame.png"), seal_cold = built_picture("seal_cold.png"),
       seal_lit = built_picture("seal_lit.png"), bar = built_picture("bar.png"), blood = built_picture("blood.png"),
       portrait = built_picture("portrait.png");
  auto title = font("NewRocker-Regular.ttf");
  if (!frame || !seal_cold || !seal_lit || !bar || !blood || !portrait || !title)
    GTEST_SKIP() << "interface pictures or fonts not built";
  // Takes two extensions out of those Mesa reports. It has to be in the environment before the app
  // sets up its graphics.
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent",
         1);
  engine::App app;
  app.insert_resource(engine::RenderSettings{true, 960, 540, {}});
  engine::default_plugins(app);
  Fonts fonts;
  auto title_font = fonts.add(*title, "NewRocker-Regular.ttf");
  ASSERT_TRUE(title_font.has_value());
  auto& images = app.world().res_mut<engine::Assets<Image>>();
  auto h_frame = images.add(*frame), h_cold = images.add(*seal_cold), h_lit = images.add(*seal_lit),
       h_bar = images.add(*bar), h_blood = images.add(*blood), h_portrait = images.add(*portrait);
  const float scale = fit_scale(960, 540);
  // One scale serves three places: UiScale, lay_out and the pixel lookups below. If they differed,
  // the probes would miss their targets.
  app.world().insert_resource(engine::UiScale{scale});
  Tree t;
  auto at = [](float x, float y, float w, float h) {
    Style s;
    s.left = Val::px(x);
    s.top = Val::px(y);
    s.width = Val::px(w);
    s.height = Val::px(h);
    return s;
  };
  auto backdrop = at(0, 0, 1920, 1080);
  backdrop.background = Color::srgb(0.043f, 0.039f, 0.047f);
  t.add(backdrop);
  auto panel = at(580, 270, 760, 560);
  panel.picture = Picture{h_frame, {1, 1, 1, 1}, false, NineSlice::uniform(44)};
  auto p = t.add(panel);
  auto heading = at(0, 40, 760, 120);
  heading.height = Val::automatic();
  heading.justify = Justify::Center;
  auto hd = t.add(heading, p);
  Style words;
  words.position = Position::Relative;
  words.text =
      Text{"Pass judgment", *title_font, 88, Color::srgb(0.851f, 0.804f, 0.706f), Shadow{}, TextJustify::Center, true};
  t.add(words, hd);
  auto bar_panel = at(100, 250, 680, 84);
  auto bp = t.add(bar_panel, p);
  auto trough = at(8, 26.6f, 643, 30.8f);
  trough.background = Color{0.003f, 0.003f, 0.004f, 0.85f};
  auto tr = t.add(trough, bp);
  auto fill = at(0, 0, 0, 30.8f);
  fill.left = Val::automatic();
  fill.right = Val::px(0);
  fill.width = Val::percent(60);
  fill.picture = Picture{h_blood, {1, 1, 1, 1}, false, std::nullopt};
  t.add(fill, tr);
  auto frame_bar = at(0, 0, 680, 84);
  frame_bar.picture = Picture{h_bar, {1, 1, 1, 1}, false, std::nullopt};
  t.add(frame_bar, bp);
  auto cold = at(200, 380, 168, 168);
  cold.picture = Picture{h_cold, {1, 1, 1, 1}, false, std::nullopt};
  auto cs = t.add(cold, p);
  // A clip window over the lower 84 of the seal's 168. The lit seal inside is full size and also
  // anchored to the bottom, so it lines up with the cold one and its upper half is cut off.
  auto window = at(0, 0, 168, 0);
  window.top = Val::automatic();
  window.bottom = Val::px(0);
  window.height = Val::percent(50);
  window.clip = true;
  auto win = t.add(window, cs);
  auto lit = at(0, 0, 168, 168);
  lit.top = Val::automatic();
  lit.bottom = Val::px(0);
  lit.picture = Picture{h_lit, {1, 1, 1, 1}, false, std::nullopt};
  t.add(lit, win);
  auto pf = at(420, 380, 150, 150);
  pf.picture = Picture{h_portrait, {1, 1, 1, 1}, true, std::nullopt};
  t.add(pf, p);
  // A round badge: a red disc in a white ring, its square corners left clear.
  auto badge = at(1500, 100, 240, 240);
  badge.background = Color{1, 0, 0, 1};
  badge.border = Border::uniform(12, Color{1, 1, 1, 1}, 50);
  t.add(badge);

  // Lives outside the system so that its pool and caches carry over from frame to frame.
  Presenter presenter;
  auto out = std::filesystem::path(KESTRUNE_BUILD_DIR) / "layout_present.png";
  int frames = 0;
  std::optional<engine::ScreenshotDone> done;
  app.add_system(engine::Stage::Update, "present", [&](engine::World& w) {
    Sources src{&fonts, [&](Handle<Image> h) -> std::optional<std::array<std::uint32_t, 2>> {
                  const Image* img = w.res<engine::Assets<Image>>().get(h);
                  if (!img) return std::nullopt;
                  return std::array<std::uint32_t, 2>{img->width, img->height};
                }};
    presenter.present(w, lay_out(t, src, 960, 540, scale), fonts);
    // Equality, not a minimum, so one screenshot is requested, once the layout has been presented
    // three times.
    if (++frames == 3) engine::request_screenshot(w, out);
    for (auto& d : w.reader<engine::ScreenshotDone>().read()) done = d;
  });
  // The result arrives as an event, so the loop goes on until one is seen; the limit of ten
  // updates keeps a lost screenshot from hanging the test.
  for (int i = 0; i < 10 && !done; ++i) app.update();
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(done->saved) << done->error;
  std::ifstream in(out, std::ios::binary);
  auto shot = engine::decode_image(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {}), out.string());
  ASSERT_TRUE(shot.has_value());
  auto lum = [&](float x, float y) {
    const auto* px =
        &shot->rgba[(static_cast<std::size_t>(y * scale) * shot->width + static_cast<std::size_t>(x * scale)) * 4];
    return px[0] + px[1] + px[2];
  };
  // The lit half of the seal glows below its middle; the cold half above it stays dark.
  const float sx = 580 + 200 + 84, sy = 270 + 380;
  // The seal spans y 650 to 818 with its middle at 734; the probes are at 780 and 690.
  EXPECT_GT(lum(sx + 40, sy + 130), lum(sx + 40, sy + 40) + 60);
  // The title's letters are bright against the dark panel.
  int bright = 0;
  // Walks one row through the title at y 360, 260 samples in all, and counts those above 400 of a
  // possible 765.
  for (float x = 700; x < 1220; x += 2)
    if (lum(x, 270 + 40 + 50) > 400) ++bright;
  EXPECT_GT(bright, 10);
  auto rgb = [&](float x, float y) {
    const auto* px =
        &shot->rgba[(static_cast<std::size_t>(y * scale) * shot->width + static_cast<std::size_t>(x * scale)) * 4];
    return std::array<int, 3>{px[0], px[1], px[2]};
  };
  // The badge's middle is (1620, 220) and its radius 120. The ring probe at y 106 is 6 into the 12
  // wide ring; (1510, 110) is about 156 from the middle, past the rim.
  const auto centre = rgb(1620, 220), ring = rgb(1620, 106), corner = rgb(1510, 110);
  EXPECT_GT(centre[0], 200);
  EXPECT_LT(centre[1], 40);
  EXPECT_GT(ring[1], 200) << "the ring is white at the top";
  // 80 across and 80 up from the middle is a distance of about 113, between the ring's radii of
  // 108 and 120.
  EXPECT_GT(rgb(1540, 140)[1], 200) << "and along its curve";
  EXPECT_LT(corner[0] + corner[1] + corner[2], 60) << "the badge's square corner shows the backdrop";
}

}  // namespace

namespace {

// A mirrored nine-slice corner or a clipped picture becomes a picture of its own, cut from
// the right pixels in the right order.
TEST(Present, CutPicturesKeepTheirPixels) {
  engine::World w;
  w.insert_resource(engine::Assets<Image>{});
  w.insert_resource(engine::UiScale{0.5f});
  Image strip;
  strip.width = 4;
  strip.height = 2;
  // Each pixel encodes its place: red is ten times the column, green a hundred times the row.
  for (std::uint8_t y = 0; y < 2; ++y)
    for (std::uint8_t x = 0; x < 4; ++x)
      strip.rgba.insert(strip.rgba.end(), {std::uint8_t(10 * x), std::uint8_t(100 * y), 0, 255});
  auto h = w.res_mut<engine::Assets<Image>>().add(strip);
  Layout l;
  Quad q;
  q.kind = Quad::Kind::Picture;
  q.image = h;
  q.rect = {20, 10, 30, 16};
  q.uv = {0.75f, 0, -0.5f, 0.5f};  // columns 1 and 2 of the top row, mirrored
  l.quads.push_back(q);
  Fonts fonts;
  Presenter p;
  p.present(w, l, fonts);
  std::vector<engine::Node> nodes;
  for (auto [e, n] : w.query<engine::Node>()) nodes.push_back(n);
  ASSERT_EQ(nodes.size(), 1u);
  // Node sizes are in interface units: window pixels over the scale.
  EXPECT_FLOAT_EQ(nodes[0].left.value, 40);
  EXPECT_FLOAT_EQ(nodes[0].width.value, 60);
  ASSERT_TRUE(nodes[0].image.has_value());
  const Image* cut = w.res<engine::Assets<Image>>().get(*nodes[0].image);
  ASSERT_NE(cut, nullptr);
  ASSERT_EQ(cut->width, 2u);
  ASSERT_EQ(cut->height, 1u);
  // Column 2 comes before column 1: the negative uv width reverses the order.
  EXPECT_EQ(cut->rgba[0], 20);
  EXPECT_EQ(cut->rgba[4], 10);
  // A rounded fill is its coverage picture in the fill's colour; a material quad carries
  // its material, and a node reused for a fill no longer does.
  Quad round;
  round.rect = round.shape = {0, 0, 20, 20};
  round.radius = {10, 10, 10, 10};
  round.color = Color{1, 0, 0, 0.5f};
  Quad material;
  material.kind = Quad::Kind::Material;
  material.rect = {0, 0, 20, 20};
  material.material = 3;
  // The pool's one entity passes from the picture to the material quad, and a second is spawned
  // for the disc.
  p.present(w, Layout{{}, {material, round}}, fonts);
  std::map<int, engine::Entity> by_z;
  // The map sorts by z_index, so its first entry is the quad listed first; query order is not
  // relied on.
  for (auto [e, n] : w.query<engine::Node>()) by_z[n.z_index] = e;
  ASSERT_EQ(by_z.size(), 2u);
  const auto first = by_z.begin()->second, second = by_z.rbegin()->second;
  ASSERT_NE(w.get<engine::MaterialNode>(first), nullptr);
  EXPECT_EQ(w.get<engine::MaterialNode>(first)->material.id, 3u);
  const auto& disc = w.component<engine::Node>(second);
  EXPECT_EQ(w.get<engine::MaterialNode>(second), nullptr);
  // The colour sits in the tint alone. A background as well would paint the full square behind the
  // disc.
  EXPECT_EQ(disc.background.a, 0.0f);
  EXPECT_EQ(disc.tint.a, 0.5f);
  ASSERT_TRUE(disc.image.has_value());
  EXPECT_EQ(w.res<engine::Assets<Image>>().get(*disc.image)->width, 20u) << "drawn at window pixels";
  // The entity that showed the material now shows a disc, so present has to take its MaterialNode
  // off.
  p.present(w, Layout{{}, {round, round}}, fonts);
  for (auto [e, n] : w.query<engine::Node>()) EXPECT_EQ(w.get<engine::MaterialNode>(e), nullptr);
  // An empty layout leaves no nodes behind.
  p.present(w, Layout{}, fonts);
  // With no placements, used stays 0 and present despawns the whole pool.
  EXPECT_TRUE(w.query<engine::Node>().entities_list().empty());
}

}  // namespace
