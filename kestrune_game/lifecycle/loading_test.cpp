// The loading curtain without a window: calm frames, the fade in real time, a new match
// during the fade, the warm-up meshes, and a match that never becomes ready.

#include "kestrune_game/lifecycle/loading.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hierarchy.hpp"
#include "engine/ui.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/eye.hpp"
#include "kestrune_game/effects/finisher.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace {

namespace loading = kestrune::loading;
namespace model = kestrune::model;

struct Rig {
  engine::App app;
  explicit Rig(double frame_seconds = 0.1) {
    app.insert_resource(engine::TimeUpdate::manual(frame_seconds));
    app.add_plugin(&loading::plugin);
    app.insert_resource(kestrune::cli::Options{});
    begin();
  }
  // The arena scene has been spawned: its floor is there.
  void arena() { w().spawn_with(kestrune::arena::Landmark{}); }
  engine::World& w() { return app.world(); }
  // What the match driver does when a match begins.
  void begin() {
    if (auto* ready = w().try_res_mut<loading::Ready>()) ready->value = false;
    w().insert_resource(model::Looks{});
  }
  void bodies(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) w().spawn_with(model::Animator{});
  }
  bool ready() { return w().res<loading::Ready>().value; }
  void busy(std::size_t pipelines) { w().res<loading::Waiting>().count->store(pipelines); }
  std::vector<float> curtains() {
    std::vector<float> out;
    for (auto [e, mark, node] : w().query<loading::Curtain, engine::Node>()) out.push_back(node.background.a);
    return out;
  }
};

TEST(Curtain, TwelveCalmFramesInARowMakeTheMatchReady) {
  Rig rig;
  rig.bodies(2);
  rig.arena();
  for (int i = 0; i < 11; ++i) rig.app.update();
  EXPECT_FALSE(rig.ready());
  // One frame with a pipeline still compiling starts the count again.
  rig.busy(1);
  rig.app.update();
  rig.busy(0);
  for (int i = 0; i < 11; ++i) rig.app.update();
  EXPECT_FALSE(rig.ready());
  EXPECT_EQ(rig.curtains(), std::vector<float>{1.0f});
  rig.app.update();
  EXPECT_TRUE(rig.ready());
}

TEST(Curtain, FramesWithoutTwoBoundModelsOrTheArenaAreNeverCalm) {
  struct Case {
    std::size_t bound;
    bool arena;
  };
  for (const auto& c : {Case{0, true}, Case{1, true}, Case{3, true}, Case{2, false}}) {
    Rig rig;
    rig.bodies(c.bound);
    if (c.arena) rig.arena();
    for (int i = 0; i < 30; ++i) rig.app.update();
    EXPECT_FALSE(rig.ready()) << c.bound << " " << c.arena;
  }
}

TEST(Curtain, FadesOutInFourTenthsOfARealSecond) {
  Rig rig(0.1);
  rig.bodies(2);
  rig.arena();
  for (int i = 0; i < 12; ++i) rig.app.update();
  ASSERT_TRUE(rig.ready());
  // The fade starts in the frame that made the match ready.
  EXPECT_EQ(rig.curtains(), std::vector<float>{0.75f});
  // The game clock stopping does not hold the fade.
  rig.w().res_mut<engine::VirtualTime>().pause();
  rig.app.update();
  rig.app.update();
  EXPECT_EQ(rig.curtains(), std::vector<float>{0.25f});
  rig.app.update();
  EXPECT_TRUE(rig.curtains().empty());
}

TEST(Curtain, AMatchBegunDuringTheFadeGetsAnOpaqueCurtain) {
  Rig rig(0.1);
  rig.bodies(2);
  rig.arena();
  for (int i = 0; i < 13; ++i) rig.app.update();
  ASSERT_EQ(rig.curtains(), std::vector<float>{0.5f});
  rig.begin();
  rig.app.update();
  EXPECT_FALSE(rig.ready());
  EXPECT_EQ(rig.curtains(), std::vector<float>{1.0f});
}

// Ten seconds are only reported: a slow machine may still get there, and an automated run
// gives up later, on its own.
TEST(Curtain, AMatchStillNotReadyAfterTenSecondsIsReportedAndWaitedFor) {
  for (bool automated : {false, true}) {
    kestrune::testing::LogLines log;
    Rig rig(1.0);
    if (automated) rig.w().res_mut<kestrune::cli::Options>().screenshot_at = 120;
    rig.bodies(1);
    for (int i = 0; i < 9; ++i) rig.app.update();
    EXPECT_TRUE(log.lines().empty()) << automated;
    for (int i = 0; i < 3; ++i) rig.app.update();
    EXPECT_EQ(rig.app.exit_code(), std::nullopt) << automated;
    EXPECT_EQ(rig.curtains(), std::vector<float>{1.0f});
    // Said once, naming everything still missing.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("waiting for the fighter models (1 of 2 bound), the arena scene"), std::string::npos)
        << lines[0];
  }
}

// The effect and finisher props stand in front of the camera while the curtain is up.
struct Props {
  std::vector<engine::Handle<engine::Mesh>> meshes;
  std::vector<engine::Handle<engine::Material>> materials;
  engine::Entity eye;

  Props(Rig& rig, std::size_t pieces, std::size_t piece_materials) {
    auto& w = rig.w();
    auto& mesh_store = w.init_resource(engine::Assets<engine::Mesh>{});
    auto& material_store = w.init_resource(engine::Assets<engine::Material>{});
    auto mesh = [&] { return meshes.emplace_back(mesh_store.add(engine::Mesh::cube(1.0f))); };
    auto material = [&] { return materials.emplace_back(material_store.add(engine::Material::standard({}))); };
    kestrune::fx::Pieces p;
    for (std::size_t i = 0; i < pieces; ++i) p.meshes.push_back(mesh());
    for (std::size_t i = 0; i < piece_materials; ++i) p.materials.push_back(material());
    w.insert_resource(p);
    kestrune::fx::Bones bones{mesh(), material()};
    w.insert_resource(bones);
    kestrune::finisher::Stock stock{mesh(), mesh(), material(), material()};
    w.insert_resource(stock);
    eye = w.spawn_with(kestrune::stage::Eye{}, engine::Transform{}, engine::GlobalTransform{});
  }
};

// Each warm-up entity's mesh and material, in the order they were spawned.
std::vector<std::pair<std::uint64_t, std::uint64_t>> rehearsed(Rig& rig, engine::Entity eye) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (auto [e, mark, drawn, place] : rig.w().query<loading::Rehearsal, engine::MeshRenderer, engine::Transform>()) {
    EXPECT_FALSE(drawn.culling);
    EXPECT_EQ(place.translation, (engine::math::float3{0.0f, 0.0f, -4.0f}));
    EXPECT_EQ(place.scale, engine::math::float3{0.05f});
    const auto* parent = rig.w().get<engine::Parent>(e);
    EXPECT_TRUE(parent && parent->entity == eye);
    out.emplace_back(drawn.mesh.id, drawn.material.id);
  }
  return out;
}

TEST(Curtain, WarmUpMeshesPairPiecesThreeToAMaterialThenBonesThenStock) {
  struct Case {
    std::size_t pieces, materials;
  };
  // The shipped twelve pieces and four materials, surplus pieces, surplus materials.
  for (const auto& c : {Case{12, 4}, Case{8, 2}, Case{2, 4}}) {
    Rig rig;
    Props props(rig, c.pieces, c.materials);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> want;
    for (std::size_t i = 0; i < c.pieces && i / 3 < c.materials; ++i)
      want.emplace_back(props.meshes[i].id, props.materials[i / 3].id);
    const std::size_t m = c.pieces, k = c.materials;
    want.emplace_back(props.meshes[m].id, props.materials[k].id);
    want.emplace_back(props.meshes[m + 1].id, props.materials[k + 1].id);
    want.emplace_back(props.meshes[m + 2].id, props.materials[k + 2].id);
    rig.app.update();
    EXPECT_EQ(rehearsed(rig, props.eye), want) << c.pieces << " " << c.materials;
  }
}

TEST(Curtain, WarmUpMeshesStayOneSetUntilReadyAndGoTheFrameAfter) {
  Rig rig(0.1);
  Props props(rig, 12, 4);
  rig.app.update();
  ASSERT_EQ(rehearsed(rig, props.eye).size(), 15u);
  // A second match before the first was ready: a new curtain, the same warm-up set.
  const auto before = rig.w().query<loading::Rehearsal>().entities_list();
  rig.begin();
  rig.app.update();
  EXPECT_EQ(rig.w().query<loading::Rehearsal>().entities_list(), before);
  rig.bodies(2);
  rig.arena();
  for (int i = 0; i < 12; ++i) rig.app.update();
  ASSERT_TRUE(rig.ready());
  EXPECT_EQ(rehearsed(rig, props.eye).size(), 15u);
  rig.app.update();
  EXPECT_TRUE(rehearsed(rig, props.eye).empty());
  // A match begun during the fade warms up again.
  rig.begin();
  rig.app.update();
  EXPECT_EQ(rehearsed(rig, props.eye).size(), 15u);
}

}  // namespace
