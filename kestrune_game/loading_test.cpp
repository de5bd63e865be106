// The loading curtain without a window: calm frames, the fade in real time, a new match
// during the fade, and a match that never becomes ready.

#include <gtest/gtest.h>

#include <vector>

#include "engine/ui.hpp"
#include "kestrune_game/cli.hpp"
#include "kestrune_game/loading.hpp"
#include "kestrune_game/model_nodes.hpp"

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
  for (int i = 0; i < 11; ++i) rig.app.update();
  EXPECT_FALSE(rig.ready());
  // One frame with a pipeline still compiling starts the count again.
  rig.busy(1);
  rig.app.update();
  rig.busy(0);
  for (int i = 0; i < 11; ++i) rig.app.update();
  EXPECT_FALSE(rig.ready());
  EXPECT_EQ(rig.curtains(), std::vector<float>{1.0F});
  rig.app.update();
  EXPECT_TRUE(rig.ready());
}

TEST(Curtain, OneThreeOrNoBoundModelsAreNeverCalm) {
  for (std::size_t bound : {0u, 1u, 3u}) {
    Rig rig;
    rig.bodies(bound);
    for (int i = 0; i < 30; ++i) rig.app.update();
    EXPECT_FALSE(rig.ready()) << bound;
  }
}

TEST(Curtain, FadesOutInFourTenthsOfARealSecond) {
  Rig rig(0.1);
  rig.bodies(2);
  for (int i = 0; i < 12; ++i) rig.app.update();
  ASSERT_TRUE(rig.ready());
  // The fade starts in the frame that made the match ready.
  EXPECT_EQ(rig.curtains(), std::vector<float>{0.75F});
  // The game clock stopping does not hold the fade.
  rig.w().res_mut<engine::VirtualTime>().pause();
  rig.app.update();
  rig.app.update();
  EXPECT_EQ(rig.curtains(), std::vector<float>{0.25F});
  rig.app.update();
  EXPECT_TRUE(rig.curtains().empty());
}

TEST(Curtain, AMatchBegunDuringTheFadeGetsAnOpaqueCurtain) {
  Rig rig(0.1);
  rig.bodies(2);
  for (int i = 0; i < 13; ++i) rig.app.update();
  ASSERT_EQ(rig.curtains(), std::vector<float>{0.5F});
  rig.begin();
  rig.app.update();
  EXPECT_FALSE(rig.ready());
  EXPECT_EQ(rig.curtains(), std::vector<float>{1.0F});
}

TEST(Curtain, AnAutomatedRunStillNotReadyAfterTenSecondsEnds) {
  for (bool automated : {false, true}) {
    Rig rig(1.0);
    if (automated) rig.w().res_mut<kestrune::cli::Options>().screenshot_at = 120;
    rig.bodies(1);
    for (int i = 0; i < 9; ++i) rig.app.update();
    EXPECT_EQ(rig.app.exit_code(), std::nullopt);
    for (int i = 0; i < 3; ++i) rig.app.update();
    // A player can still quit from the menus; a run without one has nothing to wait for.
    EXPECT_EQ(rig.app.exit_code(), automated ? std::optional<std::uint8_t>(1) : std::nullopt) << automated;
    EXPECT_EQ(rig.curtains(), std::vector<float>{1.0F});
  }
}

}  // namespace
