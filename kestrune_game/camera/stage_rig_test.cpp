#include "kestrune_game/camera/stage_rig.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune::stage {
namespace {

using namespace std::chrono_literals;
constexpr float WIDE = 16.0f / 9.0f;
constexpr float EPS = 1e-4f;

TEST(StageShake, EventsRaiseTheShake) {
  using E = sim::world::Event;
  const auto hit = [](bool heavy, std::size_t side) { return E{E::Hit{heavy, 1, 10, side, 0, 0, 0}}; };
  struct Case {
    float before;
    std::vector<E> events;
    float after;
  };
  const std::vector<Case> cases{
      {0.10f, {hit(false, 0)}, 0.10f},  // a floor never lowers a larger shake
      {0.02f, {hit(false, 0)}, 0.03f},
      {0.0f, {E{E::Knockdown{1}}, E{E::Rage{0}}}, 0.22f},
      {0.0f, {E{E::Rage{0}}, E{E::Knockdown{1}}}, 0.22f},
      {0.0f, {hit(true, 0)}, 0.09f},
      {0.0f, {E{E::DamnationBeat{0, 1}}}, 0.07f},
      {0.0f, {E{E::Block{0, 0, 0}}, E{E::Armor{0, 0, 0}}, E{E::Counter{0, 0, 0}}, E{E::ProjectileClash{0, 0}}}, 0.0f},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(react(cases[i].before, cases[i].events), cases[i].after) << i;
  // A hit names its attacker: the other side's model flashes.
  EXPECT_EQ(reaction(hit(true, 0))->attacker, std::optional<std::size_t>{0});
  EXPECT_FALSE(reaction(E{E::Rage{1}})->attacker);
}

TEST(StageFraming, DistancesForTheLens) {
  struct Case {
    float apart;
    float aspect;
    float distance;
  };
  const std::vector<Case> cases{
      {0.0f, WIDE, 5.6f},          // close fighters: the nearest framing
      {2.89f, WIDE, 5.6f},         // still the nearest
      {6.0f, WIDE, 8.46f},         // wider apart: backs off
      {0.0f, 4.0f / 3.0f, 6.87f},  // a narrower screen backs off even for fighters side by side
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.apart);
    const auto f = fight_target({-c.apart / 2.0f, 0.0f}, {c.apart / 2.0f, 0.0f}, FOV_Y, c.aspect);
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->distance, c.distance, 0.01f);
    EXPECT_NEAR(f->centre, 0.0f, EPS);
    EXPECT_NEAR(f->height, 1.25f, EPS);
  }
  const auto up = fight_target({1.0f, 2.0f}, {3.0f, 0.0f}, FOV_Y, WIDE);
  EXPECT_NEAR(up->centre, 2.0f, EPS);
  EXPECT_NEAR(up->height, 1.0f * 0.45f + 1.25f, EPS);
}

TEST(StageFraming, ShapelessPictureSkipsTheFrame) {
  // A zero-size target would give an aspect ratio of 0 (or not a number).
  for (float aspect : {0.0f, -1.0f, NAN, INFINITY}) {
    EXPECT_FALSE(fight_target({0, 0}, {1, 0}, FOV_Y, aspect));
    EXPECT_FALSE(scene_position({0, 1, 5}, {0, 1, 0}, aspect));
  }
}

TEST(StageFraming, EasesAtNinePerSecond) {
  const Framing target{1.0f, 1.0f, 10.0f};
  EXPECT_EQ(ease(std::nullopt, target, 1.0f / 60.0f), target);  // the first frame jumps
  const auto step = ease(Framing{0.0f, 1.0f, 5.6f}, target, 1.0f / 60.0f);
  EXPECT_NEAR(step.centre, 0.139f, 1e-3f);  // about 13.9 percent of the gap a frame
  EXPECT_NEAR(step.distance, 5.6f + 4.4f * 0.1393f, 1e-3f);
}

TEST(StageFraming, ShakeFallsAndMoves) {
  EXPECT_NEAR(decay(0.22f, 0.5f), 0.02f, EPS);
  EXPECT_EQ(decay(0.22f, 0.55f), 0.0f);
  EXPECT_EQ(decay(0.01f, 1.0f), 0.0f);
  const auto o = shake_offset(0.1f, 0.5f);
  EXPECT_NEAR(o.x, std::sin(39.0f) * 0.1f, EPS);
  EXPECT_NEAR(o.y, std::cos(51.0f) * 0.1f, EPS);
  EXPECT_EQ(o.z, 0.0f);
  EXPECT_EQ(shake_offset(0.0f, 3.0f), math::float3{0.0f});
}

TEST(StageFraming, Orbit) {
  EXPECT_NEAR(orbit(0.0f).x, 0.0f, EPS);
  EXPECT_NEAR(orbit(0.0f).y, 1.15f, EPS);
  EXPECT_EQ(orbit(10.0f).z, 6.4f);
  const auto t = looking(orbit(0.0f), ORBIT_LOOK);
  const auto forward = t.rotation * math::float3{0, 0, -1};
  EXPECT_NEAR(forward.z, -6.4f / std::hypot(0.35f, 6.4f), EPS);
  EXPECT_GT(forward.y, 0.0f);
}

TEST(StageShots, Interpolation) {
  const std::vector<ShotPoints> shots{
      {10, {0, 1, 4}, {2, 1, 4}, {0, 1, 0}},
      {30, {4, 2, 6}, {8, 2, 6}, {1, 1, 0}},
  };
  const auto at = [&](float w) { return shot(shots, w); };
  // Before the first shot: its start point.
  EXPECT_EQ(at(0.0f).first, (math::float3{0, 1, 4}));
  EXPECT_EQ(at(0.0f).second, (math::float3{0, 1, 0}));
  // Halfway between the first and the second shot's frames.
  EXPECT_NEAR(at(20.0f).first.x, 1.0f, EPS);
  EXPECT_EQ(at(29.9f).second, (math::float3{0, 1, 0}));
  // The last shot travels for 90 frames, then stays at its end.
  EXPECT_EQ(at(30.0f).first, (math::float3{4, 2, 6}));
  EXPECT_NEAR(at(75.0f).first.x, 6.0f, EPS);
  EXPECT_EQ(at(500.0f).first, (math::float3{8, 2, 6}));
  EXPECT_EQ(at(75.0f).second, (math::float3{1, 1, 0}));
  // No shots: the plain view.
  EXPECT_EQ(shot({}, 5.0f).first, (math::float3{0, 1.4f, 6.0f}));
  EXPECT_EQ(shot({}, 5.0f).second, (math::float3{0, 1.2f, 0}));
}

TEST(StageShots, LateLastShotDoesNotWrap) {
  // 65500 + 90 is past the 16-bit range: the travel still runs forward.
  const std::vector<ShotPoints> late{{65500, {0, 0, 0}, {9, 0, 0}, {0, 0, -1}}};
  EXPECT_NEAR(shot(late, 65545.0f).first.x, 4.5f, EPS);
  EXPECT_NEAR(shot(late, 65535.0f).first.x, 3.5f, EPS);
}

TEST(StageShots, ScenePlacement) {
  // 4:3 stands 1.125 times as far from the look point; 16:9 and wider exactly there.
  const math::float3 eye{0, 1, 8}, look{0, 1, 0};
  EXPECT_NEAR(scene_position(eye, look, 4.0f / 3.0f)->z, 9.0f, EPS);
  EXPECT_NEAR(scene_position(eye, look, WIDE)->z, 8.0f, EPS);
  EXPECT_NEAR(scene_position(eye, look, 21.0f / 9.0f)->z, 8.0f, EPS);
  // A performer facing -1 mirrors the shot's x.
  EXPECT_EQ(relative({1, 2, 3}, {5, 0.5f}, 1.0f), (math::float3{6, 2.5f, 3}));
  EXPECT_EQ(relative({1, 2, 3}, {5, 0.5f}, -1.0f), (math::float3{4, 2.5f, 3}));
}

TEST(StageSlowMotion, Windows) {
  struct Case {
    std::optional<Strike> scene;
    bool ending;
    std::uint32_t phase_frame;
    bool judgment;
    float speed;
  };
  const std::vector<Case> cases{
      {Strike{39, 40}, false, 0, false, 1.0f},
      {Strike{40, 40}, false, 0, false, 0.35f},
      {Strike{65, 40}, false, 0, false, 0.35f},
      {Strike{66, 40}, false, 0, false, 1.0f},
      {Strike{66, 40}, true, 10, false, 0.5f},        // the phase window still applies
      {Strike{65515, 65510}, false, 0, false, 1.0f},  // a window end past 65535 wraps: never opens
      {std::nullopt, true, 0, false, 0.5f},
      {std::nullopt, true, 29, false, 0.5f},
      {std::nullopt, true, 30, false, 1.0f},
      {std::nullopt, true, 5, true, 1.0f},  // started in the judgment: full speed
      {Strike{50, 40}, true, 5, true, 0.35f},
      {std::nullopt, false, 0, false, 1.0f},  // intro, fight, match over
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(speed(c.scene, c.ending, c.phase_frame, c.judgment), c.speed) << "case " << i;
  }
}

TEST(StagePacing, ChainOfDeadlines) {
  Pacer p;
  const Pacer::Clock::time_point t0{};
  const auto sixtieth = std::chrono::duration_cast<Pacer::Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  // The first frame of a chain does not sleep.
  EXPECT_EQ(p.pace(t0, 60, false), 0ns);
  // A frame that takes 5 ms sleeps the rest of its sixtieth.
  const auto sleep = p.pace(t0 + 5ms, 60, false);
  EXPECT_EQ(sleep, sixtieth - 5ms);
  using Millis = std::chrono::duration<double, std::milli>;
  EXPECT_NEAR(Millis(sleep).count(), 11.67, 0.01);
  // A frame that takes 40 ms does not sleep and restarts the chain at its end.
  const auto late = t0 + sixtieth + 40ms;
  EXPECT_EQ(p.pace(late, 60, false), 0ns);
  EXPECT_EQ(p.pace(late + 1ms, 60, false), sixtieth - 1ms);
  // The frame-rate report, and the setting 0, never cap and forget the chain.
  EXPECT_EQ(p.pace(late + 2ms, 60, true), 0ns);
  EXPECT_EQ(p.pace(late + 3ms, 60, false), 0ns);
  EXPECT_EQ(p.pace(late + 4ms, 0, false), 0ns);
  EXPECT_EQ(p.pace(late + 5ms, 144, false), 0ns);
  EXPECT_EQ(p.pace(late + 5ms, 144, false),
            std::chrono::duration_cast<Pacer::Clock::duration>(std::chrono::duration<double>(1.0 / 144)));
}

TEST(StageQuality, RenderSize) {
  using save::Quality;
  struct Case {
    std::uint32_t w, h, lines;
    Quality q;
    std::optional<Size> size;
  };
  const std::vector<Case> cases{
      {1920, 1080, 0, Quality::Low, Size{1600, 900}},
      {1600, 900, 0, Quality::Low, std::nullopt},  // exactly the limit: not reduced
      {2560, 1440, 0, Quality::High, Size{2062, 1160}},
      {3840, 2160, 0, Quality::Medium, Size{1920, 1080}},
      {1920, 1080, 100, Quality::High, Size{640, 360}},
      {1920, 1080, 720, Quality::Ultra, Size{1280, 720}},
      {1920, 1080, 4294967295u, Quality::Low, std::nullopt},
      {3840, 2160, 0, Quality::Ultra, std::nullopt},
      {1, 4000, 0, Quality::Low, Size{1, 900}},                     // never narrower than a pixel
      {4294967295u, 4294967295u, 0, Quality::Low, Size{900, 900}},  // no overflow in the product
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " lines " << c.lines);
    EXPECT_EQ(render_size(c.w, c.h, c.lines, c.q), c.size);
  }
}

TEST(StageQuality, ShadowTable) {
  using save::Quality;
  EXPECT_EQ(shadow_map_size(Quality::Low), 1024u);
  EXPECT_EQ(shadow_map_size(Quality::Medium), 2048u);
  EXPECT_EQ(shadow_map_size(Quality::High), 2048u);
  EXPECT_EQ(shadow_map_size(Quality::Ultra), 4096u);
  EXPECT_FALSE(key_shadows(Quality::Low));
  EXPECT_TRUE(key_shadows(Quality::Medium));
}

}  // namespace
}  // namespace kestrune::stage

#include "engine/ui.hpp"
#include "engine/window.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/camera/stage.hpp"

namespace kestrune::stage {
namespace {

struct Picture {
  engine::World w;
  engine::Entity eye, window;
  Picture(std::uint32_t width, std::uint32_t height, save::Quality q) {
    w.insert_resource(engine::Assets<engine::Image>{});
    w.insert_resource(engine::Assets<engine::Material>{});
    save::Save s;
    s.settings.quality = q;
    w.insert_resource(s);
    engine::Window win;
    win.width = width;
    win.height = height;
    window = w.spawn_with(win, engine::PrimaryWindow{});
    eye = w.spawn_with(engine::Camera{});
  }
  void frame() {
    limit_resolution(w, eye);
    w.apply_commands();
  }
  std::optional<Size> target() {
    const auto& cam = w.component<engine::Camera>(eye);
    if (!cam.target) return std::nullopt;
    const auto* img = w.res<engine::Assets<engine::Image>>().get(*cam.target);
    return img ? std::optional{Size{img->width, img->height}} : std::nullopt;
  }
  std::vector<engine::Entity> screens() { return w.query<Screen>().entities_list(); }
};

TEST(StageQuality, ReducedPictureThroughTheEnlargingNode) {
  Picture p(1920, 1080, save::Quality::Low);
  p.frame();
  EXPECT_EQ(p.target(), (Size{1600, 900}));
  const auto screens = p.screens();
  ASSERT_EQ(screens.size(), 2u);  // the interface camera and the full-window node
  std::size_t nodes = 0;
  for (auto [e, node, custom] : p.w.query<engine::Node, engine::MaterialNode>()) {
    ++nodes;
    EXPECT_EQ(node.z_index, -1000);
    EXPECT_EQ(node.width.unit, engine::Val::Unit::Percent);
    EXPECT_EQ(node.width.value, 100.0f);
    const auto* m = p.w.res<engine::Assets<engine::Material>>().get(custom.material);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->package, "enlarge");
    const auto* shown = std::get_if<engine::Texture>(&m->params.at("image"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->image, *p.w.component<engine::Camera>(p.eye).target);
  }
  EXPECT_EQ(nodes, 1u);
  for (auto [e, cam, screen] : p.w.query<engine::Camera, Screen>()) EXPECT_EQ(cam.layers, 0b10);

  // The same computed size after a resize rebuilds nothing; a minimised window keeps all.
  p.w.component<engine::Window>(p.window).width = 1921;
  p.frame();
  EXPECT_EQ(p.screens(), screens);
  p.w.component<engine::Window>(p.window).height = 0;
  p.frame();
  EXPECT_EQ(p.screens(), screens);
  p.w.component<engine::Window>(p.window).height = 1080;

  // Ultra draws into the window again, without the screen entities, in that same frame.
  p.w.res_mut<save::Save>().settings.quality = save::Quality::Ultra;
  p.frame();
  EXPECT_FALSE(p.w.component<engine::Camera>(p.eye).target);
  EXPECT_TRUE(p.screens().empty());
}

TEST(StageQuality, WindowAtTheLimitIsNotReduced) {
  Picture p(1600, 900, save::Quality::Low);
  p.frame();
  EXPECT_FALSE(p.target());
  EXPECT_TRUE(p.screens().empty());
  Picture q(2560, 1440, save::Quality::High);
  q.frame();
  EXPECT_EQ(q.target(), (Size{2062, 1160}));
}

TEST(StageQuality, KeyShadowsFollowTheQuality) {
  engine::World w;
  save::Save s;
  s.settings.quality = save::Quality::Low;
  w.insert_resource(s);
  const auto key = w.spawn_with(arena::Flare{0, 9000, true}, engine::DirectionalLight{});
  const auto other = w.spawn_with(arena::Flare{1, 1800, false}, engine::DirectionalLight{});
  apply_quality(w);
  EXPECT_EQ(w.res<engine::DirectionalShadowMap>().size, 1024u);
  EXPECT_FALSE(w.component<engine::DirectionalLight>(key).shadows);
  EXPECT_FALSE(w.component<engine::DirectionalLight>(other).shadows);
  w.res_mut<save::Save>().settings.quality = save::Quality::Medium;
  apply_quality(w);
  EXPECT_EQ(w.res<engine::DirectionalShadowMap>().size, 2048u);
  EXPECT_TRUE(w.component<engine::DirectionalLight>(key).shadows);
  EXPECT_FALSE(w.component<engine::DirectionalLight>(other).shadows);
  // Nothing is touched again until the quality changes.
  w.component<engine::DirectionalLight>(key).shadows = false;
  apply_quality(w);
  EXPECT_FALSE(w.component<engine::DirectionalLight>(key).shadows);
}

TEST(StageQuality, ColourBufferFollowsTheQuality) {
  engine::World w;
  save::Save s;
  w.insert_resource(s);
  const auto eye = w.spawn_with(Eye{}, eye_effects());
  const auto other = w.spawn_with(engine::PostEffects{});
  const struct {
    save::Quality quality;
    bool compact;
  } cases[] = {{save::Quality::Low, true},
               {save::Quality::High, false},
               {save::Quality::Medium, true},
               {save::Quality::Ultra, false}};
  for (const auto& c : cases) {
    w.res_mut<save::Save>().settings.quality = c.quality;
    apply_quality(w);
    EXPECT_EQ(w.component<engine::PostEffects>(eye).compact_color, c.compact) << static_cast<int>(c.quality);
    EXPECT_FALSE(w.component<engine::PostEffects>(other).compact_color);  // only the main camera's
  }
}

}  // namespace
}  // namespace kestrune::stage

namespace kestrune::stage {
namespace {

model::Scene two_shots(std::uint16_t grounds) {
  model::Scene s;
  s.shots = {model::Shot{10, {1, 1.5f, 4}, {3, 1.5f, 4}, {0, 1, 0}}, model::Shot{40, {0, 2, 6}, {0, 2, 6}, {0, 1, 0}}};
  s.grounds = grounds;
  return s;
}

View fight_view() {
  View v;
  v.dt = 1.0f / 60.0f;
  v.t = 2.0f;
  v.aspect = WIDE;
  v.fight_page = true;
  v.positions = {math::float2{-3, 0}, math::float2{3, 0}};
  return v;
}

TEST(StageFollow, FightFramingEasesFromItsFirstFrame) {
  Shake shake;
  Aim aim;
  Follow state;
  auto view = fight_view();
  const auto first = follow(view, shake, aim, state);
  ASSERT_TRUE(first);
  EXPECT_NEAR(first->translation.z, 8.46f, 0.01f);  // the first framed frame jumps there
  EXPECT_EQ(first->rotation, (math::quatf{1, 0, 0, 0}));
  EXPECT_FALSE(aim.distance);
  view.positions = {math::float2{-1, 0}, math::float2{1, 0}};
  const auto next = follow(view, shake, aim, state);
  EXPECT_NEAR(next->translation.z, 8.46f + (5.6f - 8.46f) * 0.1393f, 0.01f);
}

TEST(StageFollow, ShakeMovesThePictureAndFalls) {
  Shake shake{0.2f};
  Aim aim;
  Follow state;
  auto view = fight_view();
  const auto t = follow(view, shake, aim, state);
  EXPECT_NEAR(t->translation.x, std::sin(60.0f * 2.0f * 1.3f) * 0.2f, EPS);  // the shake before it falls
  EXPECT_NEAR(shake.amount, 0.2f - 0.4f / 60.0f, EPS);
}

TEST(StageFollow, ScenesAndOrbit) {
  Shake shake;
  Aim aim;
  Follow state;
  auto view = fight_view();
  follow(view, shake, aim, state);
  ASSERT_TRUE(state.memory);

  // A scene is framed whatever the page, relative to the performer until its grounds frame.
  const auto scene = two_shots(model::ALWAYS_FOLLOW);
  view.fight_page = false;
  view.scene = View::Scene{&scene, 1, -1.0f, 25.0f};
  const auto t = follow(view, shake, aim, state);
  ASSERT_TRUE(t);
  EXPECT_FALSE(state.memory);
  // Halfway through the first shot: x 2, mirrored by the facing and moved to the performer.
  EXPECT_NEAR(t->translation.x, -2.0f + 3.0f, EPS);
  EXPECT_NEAR(t->translation.z, 4.0f, EPS);
  ASSERT_TRUE(aim.distance);
  EXPECT_NEAR(*aim.distance, distance(t->translation, math::float3{3, 1, 0}), EPS);

  // From the grounds frame on the shots are world points.
  const auto grounded = two_shots(20);
  view.scene = View::Scene{&grounded, 1, -1.0f, 25.0f};
  EXPECT_NEAR(follow(view, shake, aim, state)->translation.x, 2.0f, EPS);

  // At 4:3 the scene camera backs off along its line of sight.
  view.aspect = 4.0f / 3.0f;
  EXPECT_NEAR(follow(view, shake, aim, state)->translation.z, 4.0f * 1.125f, EPS);

  // A menu page orbits at once, without easing, and clears the look distance.
  view.scene.reset();
  const auto orbiting = follow(view, shake, aim, state);
  EXPECT_EQ(orbiting->translation, orbit(2.0f));
  EXPECT_FALSE(aim.distance);
  EXPECT_FALSE(state.memory);
}

TEST(StageFollow, ZeroSizePictureSkipsTheFrame) {
  Shake shake{0.1f};
  Aim aim{3.0f};
  Follow state;
  auto view = fight_view();
  view.aspect = 0.0f;
  EXPECT_FALSE(follow(view, shake, aim, state));
  EXPECT_EQ(shake.amount, 0.1f);
  EXPECT_FALSE(aim.distance);
}

}  // namespace
}  // namespace kestrune::stage
