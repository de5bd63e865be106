/*
 * Checks the emblem's clock and its shared material at two levels. The first test calls advance
 * directly, feeding one Logo a row of frames and comparing the time it holds after each. The
 * second runs an app in which dress works on real nodes, with the page and beat level supplied as
 * resources.
 */
#include "kestrune_game/logo.hpp"

#include <gtest/gtest.h>

#include "engine/time.hpp"
#include "engine/ui.hpp"
#include "kestrune_game/audio.hpp"
#include "kestrune_game/testutil.hpp"

namespace kestrune::logo {
namespace {

using flow::View;

// The case rows fill these fields by position, so reordering them would change what the rows mean.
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
  // An entry frame sets the time without adding its delta: the menu reads 4.2 first, and 4.22 only
  // after another 0.02 s. A title entered while no emblem is shown uses up its restart, so the
  // next shown frame goes on from 4.2 to 4.22.
  const Case cases[] = {
      {"the first title frame is an entry", {{View::Title, true, true, 0.02, 0.0f}, {View::Title, true, true, 0.02, 0.02f}}},
      {"other pages start settled and go on",
       {{View::MainMenu, true, true, 0.02, 4.2f}, {View::MainMenu, true, true, 0.02, 4.22f}}},
      {"back on the title restarts",
       {{View::Title, true, true, 0.02, 0.0f}, {View::MainMenu, true, true, 0.02, 4.2f},
        {View::Title, true, true, 0.02, 0.0f}}},
      {"held at 0 while loading",
       {{View::Title, true, true, 0.02, 0.0f}, {View::Title, true, false, 0.02, 0.0f},
        {View::Title, true, true, 0.02, 0.02f}}},
      {"a long frame moves 50 ms", {{View::Title, true, true, 0.02, 0.0f}, {View::Title, true, true, 0.5, 0.05f}}},
      {"no emblem freezes the time",
       {{View::Title, true, true, 0.02, 0.0f}, {View::Title, true, true, 0.02, 0.02f},
        {View::Title, false, true, 0.02, 0.02f}, {View::Title, true, true, 0.02, 0.04f}}},
      {"an entry without an emblem is not counted later",
       {{View::MainMenu, true, true, 0.02, 4.2f}, {View::Title, false, true, 0.02, 4.2f},
        {View::Title, true, true, 0.02, 4.22f}}},
      {"broken clocks do not move it",
       {{View::MainMenu, true, true, std::nan(""), 4.2f}, {View::MainMenu, true, true, -1.0, 4.2f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One Logo lasts the whole case, since each expected time builds on the frames before it.
    Logo logo;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const auto& f = c.frames[i];
      auto state = advance(logo, f.shown, f.page, f.ready, false, 0.0f, f.delta);
      EXPECT_EQ(state.has_value(), f.shown) << i;
      EXPECT_NEAR(logo.time, f.time, 1e-5) << i;
    }
  }
  // With a delta of 0 the settled time comes out unchanged in the first lane, and the 0.75 passed
  // in fills the second.
  Logo logo;
  auto state = advance(logo, true, View::Credits, true, true, 0.75f, 0.0);
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, (std::array<float, 4>{4.2f, 0.75f, 1.0f, 0.0f}));
}

// The folder is declared before the app, so it is destroyed after it.
struct Rig {
  testing::Scratch dir;
  engine::App app;
  Rig() {
    app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
    app.insert_resource(engine::AssetSettings{dir.path()});
    app.add_plugin(&engine::asset_plugin);
    app.add_plugin(&plugin);
    app.add_system(engine::Stage::Update, &dress);
  }
};

TEST(Emblem, EveryEmblemNodeGetsTheOneMaterialAndItFollowsTheBeat) {
  Rig rig;
  auto& w = rig.app.world();
  flow::Flow flow;
  flow.page = View::MainMenu;
  w.insert_resource(flow);
  audio::Beat beat;
  beat.level = 0.5f;
  w.insert_resource(beat);
  rig.app.update();
  const auto material = w.res<Logo>().material;
  auto own = engine::Handle<engine::Material>{999};
  auto a = w.spawn_with(engine::Node{}, Emblem{});
  auto b = w.spawn_with(engine::Node{}, Emblem{});
  // This node already has a material when dress first meets it, and must keep it.
  auto c = w.spawn_with(engine::Node{}, Emblem{}, engine::UiMaterial{own});
  rig.app.update();
  EXPECT_EQ(w.component<engine::UiMaterial>(a).material, material);
  EXPECT_EQ(w.component<engine::UiMaterial>(b).material, material);
  EXPECT_EQ(w.component<engine::UiMaterial>(c).material, own);
  const auto& m = w.res<engine::Assets<engine::Material>>().at(material);
  EXPECT_EQ(m.package, "logo");
  auto state = std::get<engine::math::float4>(m.params.at("state"));
  // Time may have run on since the entry, so only its lower bound is checked.
  EXPECT_GE(state.x, 4.2f);
  EXPECT_EQ(state.y, 0.5f);
  for (auto lane : {"thorn", "word", "glow"}) EXPECT_TRUE(std::holds_alternative<engine::Texture>(m.params.at(lane)));
}

}  // namespace
}  // namespace kestrune::logo
