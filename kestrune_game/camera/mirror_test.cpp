/*
 * Checks the floor reflection at two levels: the mirroring and sizing arithmetic called directly,
 * then the whole plugin run inside an engine app. The second group builds a Floor, which fills a
 * world with an eye, an arena and a handful of floor meshes, then calls app.update() and reads
 * back layers, materials, camera and image. The systems run only inside update(), so a changed
 * setting or a newly spawned mesh needs another update before it can be checked.
 */
#include "kestrune_game/camera/mirror.hpp"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/scene.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/eye.hpp"

namespace kestrune::mirror {
namespace {

using save::Quality;

TEST(MirrorMath, CameraMirroredInTheFloor) {
  engine::Transform eye = engine::Transform::at({0.0f, 1.5f, 6.4f});
  const auto [mirrored, plane] = reflect(eye);
  EXPECT_FLOAT_EQ(mirrored.translation.x, 0.0f);
  EXPECT_FLOAT_EQ(mirrored.translation.y, -1.5f);
  EXPECT_FLOAT_EQ(mirrored.translation.z, 6.4f);
  // The flip is carried by x: the scale takes (x, y, z) to (-x, y, z), and a half turn about z
  // then gives (x, -y, z), which is the mirrored view.
  EXPECT_FLOAT_EQ(mirrored.scale.x, -1.0f);
  EXPECT_FLOAT_EQ(mirrored.scale.y, 1.0f);
  EXPECT_FLOAT_EQ(mirrored.scale.z, 1.0f);
  EXPECT_NEAR(plane.x, 0.0f, 1e-6f);
  EXPECT_NEAR(plane.y, -1.0f, 1e-6f);
  EXPECT_NEAR(plane.z, 0.0f, 1e-6f);
  // At the view-space origin only w is left: the mirrored camera's height less the clearance, -1.5
  // - 0.005 = -1.505.
  EXPECT_NEAR(plane.w, -1.505f, 1e-6f);
}

TEST(MirrorMath, PlacementIsTheMirrorOfAnyPose) {
  struct Pose {
    math::float3 at;
    math::float3 target;
    math::float3 scale;
  };
  // A nearly level view, a turned and tilted one, and an upward one with uneven scale, where a
  // scale put on the wrong axis would show.
  const Pose poses[] = {
      {{0.0f, 1.4f, 8.0f}, {0.0f, 1.0f, 0.0f}, {1, 1, 1}},
      {{-3.0f, 2.5f, 5.0f}, {1.0f, 0.5f, -2.0f}, {1, 1, 1}},
      {{2.0f, 0.3f, -4.0f}, {0.0f, 3.0f, 0.0f}, {2, 1, 0.5f}},
  };
  for (const auto& p : poses) {
    engine::Transform eye = engine::Transform::at(p.at);
    eye.look_at(p.target);
    eye.scale = p.scale;
    const auto [mirrored, plane] = reflect(eye);
    // Multiplying from the left flips y in world space, after the eye's own placement; from the
    // right it would flip the eye's local axis instead.
    const math::mat4f want = math::mat4f::scaling(math::float3{1, -1, 1}) * eye.matrix();
    const math::mat4f got = mirrored.matrix();
    // Whole matrices are compared because different pairs of rotation and scale can give the same
    // placement.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], 1e-4f) << c << r;
    EXPECT_LT(mirrored.scale.x, 0.0f);
    // A view-space point maps to the world height the plane measures, less the clearance.
    const math::float4 view{0.3f, -0.2f, -2.0f, 1.0f};
    const float height = (got * view).y;
    EXPECT_NEAR(plane.x * view.x + plane.y * view.y + plane.z * view.z + plane.w, height - FLOOR_CLEARANCE, 1e-4f);
  }
}

TEST(MirrorMath, ZeroLengthAxesStayFinite) {
  // One axis gone, then another, then all three. Normalising a zero-length axis divides by zero,
  // and the NaN would spread into the rotation and the plane.
  for (const math::float3 scale : {math::float3{0, 1, 1}, math::float3{1, 0, 1}, math::float3{0, 0, 0}}) {
    engine::Transform eye = engine::Transform::at({1.0f, 2.0f, 3.0f});
    eye.scale = scale;
    const auto [mirrored, plane] = reflect(eye);
    for (float v : {mirrored.rotation.x, mirrored.rotation.y, mirrored.rotation.z, mirrored.rotation.w,
                    mirrored.scale.x, mirrored.scale.y, mirrored.scale.z, plane.x, plane.y, plane.z, plane.w})
      EXPECT_TRUE(std::isfinite(v));
    // The position depends on no axis, so it is still mirrored: 2 becomes -2.
    EXPECT_FLOAT_EQ(mirrored.translation.y, -2.0f);
  }
}

TEST(MirrorMath, ReflectionImageSize) {
  struct Case {
    std::uint32_t w, h;
    Quality q;
    std::uint32_t want_w, want_h;
  };
  // Fractions are dropped, not rounded: 1920 * 0.33 = 633.6 gives 633. At 40 x 30 the sides come
  // to 13.2 and 9.9, both under 17, so both become 16. Low and Medium have no reflection and get
  // the smallest image whatever the picture size.
  const Case cases[] = {
      {1600, 900, Quality::High, 528, 297},  {1600, 900, Quality::Ultra, 960, 540},
      {1920, 1080, Quality::High, 633, 356}, {1920, 1080, Quality::Ultra, 1152, 648},
      {1600, 900, Quality::Low, 16, 16},     {1600, 900, Quality::Medium, 16, 16},
      {40, 30, Quality::High, 16, 16},       {0, 0, Quality::Ultra, 16, 16},
  };
  for (const auto& c : cases) {
    const auto [w, h] = reflection_size(c.w, c.h, c.q);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " " << static_cast<int>(c.q);
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " " << static_cast<int>(c.q);
  }
}

// A world with the main camera, an arena whose floor is "Ice", and its floor meshes.
struct Floor {
  // Must stay declared before w, which is initialised from it.
  engine::App app;
  engine::World& w = app.world();
  engine::Entity ground, first, second, suffixed, cased, elsewhere;
  engine::Handle<engine::Material> ice;

  explicit Floor(Quality quality, bool rain = true, bool probe = false) {
    w.insert_resource(engine::Assets<engine::Image>{});
    w.insert_resource(engine::Assets<engine::Material>{});
    w.insert_resource(engine::RenderSettings{true, 1600, 900, {}});
    save::Save s;
    s.settings.quality = quality;
    w.insert_resource(s);
    cli::Options o;
    // A path being present is what marks the run as a capture.
    if (probe) o.probe = "x.probe";
    w.insert_resource(o);
    app.add_plugin(&plugin);
    w.spawn_with(stage::Eye{}, engine::Camera{}, engine::Transform::at({0, 1.5f, 6.4f}), engine::DistanceFog{},
                 engine::GlobalTransform{});
    arena::ArenaDef def;
    optics::Optics optics;
    // The floor's 0.4 and the water's 0.25 come back as the third and second of the wet numbers;
    // rain sets the fourth.
    optics.floor = {"Ice", 0.4f};
    optics.water = 0.25f;
    def.optics = optics;
    if (rain) def.air = {{arena::Weather::Rain, 10.0f}};
    w.insert_resource(arena::Venue{def, "test"});
    ice = w.res_mut<engine::Assets<engine::Material>>().add(engine::Material::standard({0.5f, 0.6f, 0.7f, 1.0f}));
    ground = w.spawn_with(arena::Landmark{}, engine::Transform{});
    // All meshes start with the one shared ice material, so a mesh that turned wet can be told by
    // its handle no longer being ice.
    auto mesh = [&](const char* name, std::optional<engine::Entity> parent) {
      auto e = w.spawn_with(engine::GltfMaterial{name}, engine::MeshRenderer{{}, ice}, engine::Transform{});
      if (parent) engine::set_parent(w, e, *parent);
      return e;
    };
    first = mesh("Ice", ground);
    // Hangs below another mesh, not directly below the ground, so the search has to go through all
    // descendants.
    second = mesh("Ice", first);
    // The last three each miss one condition: a suffix on the name, a different case, and the
    // right name without the ground as an ancestor.
    suffixed = mesh("Ice.001", ground);
    cased = mesh("ice", ground);
    elsewhere = mesh("Ice", std::nullopt);
  }
  // Query rows begin with the entity, so the camera is element 2, after Mirror.
  engine::Camera& camera() { return std::get<2>(*w.query<Mirror, engine::Camera>().single()); }
  const engine::Image& image() {
    const auto* img = w.res<engine::Assets<engine::Image>>().get(std::get<1>(*w.query<Mirror>().single()).image);
    // The function returns a reference and has nothing to return without an image, so it throws,
    // which fails the test.
    if (!img) throw std::runtime_error("no reflection image");
    return *img;
  }
  const engine::Material& material(engine::Entity e) {
    const auto* m = w.res<engine::Assets<engine::Material>>().get(w.component<engine::MeshRenderer>(e).material);
    if (!m) throw std::runtime_error("no material");
    return *m;
  }
  // at() throws for a material without wet numbers, so ask only about meshes that turned wet.
  math::float4 wet(engine::Entity e) { return std::get<math::float4>(material(e).params.at("wet")); }
};

TEST(WetFloor, OnlyTheFloorsOwnMaterialUnderTheGroundTurnsWet) {
  Floor f(Quality::High);
  f.app.update();
  for (auto e : {f.first, f.second}) {
    ASSERT_TRUE(f.w.has<Wet>(e));
    // The floor stays off the reflection layer; otherwise it would be drawn into the picture that
    // is laid over it.
    EXPECT_EQ(f.w.component<engine::MeshRenderer>(e).layers, MAIN_LAYER);
    EXPECT_EQ(f.material(e).package, "floor");
    const auto p = f.wet(e);
    EXPECT_EQ(p, (math::float4{1.0f, 0.25f, 0.4f, 1.0f}));
  }
  // Each mesh gets a material of its own, even though both started from the same one.
  EXPECT_NE(f.w.component<Wet>(f.first).material, f.w.component<Wet>(f.second).material);
  for (auto e : {f.suffixed, f.cased, f.elsewhere}) {
    EXPECT_FALSE(f.w.has<Wet>(e));
    EXPECT_EQ(f.w.component<engine::MeshRenderer>(e).material, f.ice);
    // Everything else is seen by both cameras.
    EXPECT_EQ(f.w.component<engine::MeshRenderer>(e).layers, MAIN_LAYER | REFLECTION_LAYER);
  }
  EXPECT_TRUE(f.camera().active);
  EXPECT_EQ(f.image().width, 528U);
  EXPECT_EQ(f.image().height, 297U);
}
TEST(WetFloor, OnlyMeshesMadeSinceTheLastFrameAreShared) {
  Floor f(Quality::High);
  f.app.update();
  // A mesh someone put back on the main picture alone stays there.
  f.w.component<engine::MeshRenderer>(f.elsewhere).layers = MAIN_LAYER;
  const auto late = f.w.spawn_with(engine::MeshRenderer{{}, f.ice}, engine::Transform{});
  // Spawned and removed between two updates: the system must cope with a new mesh that no longer
  // exists.
  const auto gone = f.w.spawn_with(engine::MeshRenderer{{}, f.ice}, engine::Transform{});
  f.w.despawn(gone);
  f.app.update();
  EXPECT_EQ(f.w.component<engine::MeshRenderer>(f.elsewhere).layers, MAIN_LAYER);
  EXPECT_EQ(f.w.component<engine::MeshRenderer>(late).layers, MAIN_LAYER | REFLECTION_LAYER);
  EXPECT_EQ(f.w.component<engine::MeshRenderer>(f.first).layers, MAIN_LAYER);
}

TEST(WetFloor, QualityChangesSwitchAndSizeTheReflection) {
  Floor f(Quality::High, false);
  f.app.update();
  // Without rain in the arena's air the fourth number is 0, while the other three stay as they
  // were.
  EXPECT_EQ(f.wet(f.first), (math::float4{1.0f, 0.25f, 0.4f, 0.0f}));
  // The version rises when a material is written, so an equal number later proves that nothing
  // touched it.
  const auto version = f.w.res<engine::Assets<engine::Material>>().version(f.w.component<Wet>(f.first).material);
  f.app.update();
  f.app.update();
  // Staying at one quality rewrites nothing.
  EXPECT_EQ(f.w.res<engine::Assets<engine::Material>>().version(f.w.component<Wet>(f.first).material), version);

  f.w.res_mut<save::Save>().settings.quality = Quality::Ultra;
  f.app.update();
  EXPECT_EQ(f.image().width, 960U);
  EXPECT_EQ(f.image().height, 540U);
  EXPECT_GT(f.w.res<engine::Assets<engine::Material>>().version(f.w.component<Wet>(f.first).material), version);

  f.w.res_mut<save::Save>().settings.quality = Quality::Low;
  f.app.update();
  EXPECT_FALSE(f.camera().active);
  EXPECT_EQ(f.image().width, 16U);
  EXPECT_EQ(f.image().height, 16U);
  // Besides the camera being off, the shown number must drop to 0 so that the floor stops using
  // the 16 x 16 image.
  for (auto e : {f.first, f.second}) EXPECT_EQ(f.wet(e).x, 0.0f);
}

TEST(WetFloor, ProbeCaptureKeepsTheReflectionOff) {
  // The two qualities that would otherwise switch the reflection on.
  for (auto q : {Quality::High, Quality::Ultra}) {
    Floor f(q, true, true);
    f.app.update();
    EXPECT_FALSE(f.camera().active);
    EXPECT_EQ(f.wet(f.first).x, 0.0f);
  }
}

TEST(WetFloor, ReflectionCameraFollowsTheEye) {
  Floor f(Quality::High);
  // Added here because the fixture registers the mirror plugin alone, and the reflection must be
  // placed before transforms are propagated.
  f.app.add_system(engine::Stage::PostUpdate, "engine::propagate_transforms", engine::propagate_transforms);
  f.app.update();
  auto [e, m, place, cam] = *f.w.query<Mirror, engine::Transform, engine::Camera>().single();
  EXPECT_FLOAT_EQ(place.translation.y, -1.5f);
  ASSERT_TRUE(cam.near_plane);
  EXPECT_NEAR(cam.near_plane->w, -1.505f, 1e-5f);
  // Mirroring reverses the winding of triangles, so without this the front faces would be culled
  // and the back faces drawn.
  EXPECT_TRUE(cam.invert_culling);
  EXPECT_EQ(cam.layers, REFLECTION_LAYER);
  // The fixture gives the eye fog, and the reflection camera must have it as well.
  EXPECT_TRUE(f.w.has<engine::DistanceFog>(e));
}

}  // namespace
}  // namespace kestrune::mirror
