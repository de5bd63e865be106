/*
 * Tests the asset server with real files, inside an App that moves on one frame for each update()
 * call. A test builds a Fixture, asks the server for a load or edits the Assets store directly,
 * steps the app, then checks state, stored value, error text or the events collected. A load asked
 * for between frames is settled by the next update, so a check placed before that update sees
 * Loading and one placed after it sees the result.
 */
#include "engine/assets.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "engine/image.hpp"

namespace {

using engine::App;
using engine::AssetEvent;
using engine::AssetEventKind;
using engine::LoadState;
using engine::Stage;
using engine::Text;
using engine::World;

// The system added here captures this, so a Fixture must stay at the address where it was built.
// Events pile up over all frames, which lets a test count them at the end.
struct Fixture {
  App app;
  std::vector<AssetEvent<Text>> events;
  Fixture() {
    app.insert_resource(engine::AssetSettings{std::filesystem::path(KESTRUNE_SOURCE_DIR) / "engine/testdata"});
    engine::asset_plugin(app);
    app.add_system(Stage::Update, "events", [this](World& w) {
      for (auto& e : w.reader<AssetEvent<Text>>().read()) events.push_back(e);
    });
  }
  engine::AssetServer& server() { return app.world().res_mut<engine::AssetServer>(); }
};

TEST(Assets, LoadReturnsAtOnceAndArrivesNextFrame) {
  Fixture f;
  auto& w = f.app.world();
  auto h = f.server().load<Text>(w, "hello.txt");
  EXPECT_TRUE(h.valid());
  EXPECT_EQ(f.server().state(h), LoadState::Loading);
  EXPECT_EQ(w.res<engine::Assets<Text>>().get(h), nullptr);
  // The same path gives the same handle and is read once.
  EXPECT_EQ(f.server().load<Text>(w, "hello.txt"), h);
  // Two load calls for one path count as a single pending load.
  EXPECT_EQ(f.server().loading(), 1u);
  f.app.update();
  EXPECT_EQ(f.server().state(h), LoadState::Loaded);
  ASSERT_NE(w.res<engine::Assets<Text>>().get(h), nullptr);
  EXPECT_EQ(w.res<engine::Assets<Text>>().at(h).text, "hello\n");
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].kind, AssetEventKind::Added);
  // A second frame without changes must add no event: the reader hands out each event once.
  f.app.update();
  EXPECT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.server().load<Text>(w, "hello.txt"), h);
  EXPECT_EQ(f.server().loading(), 0u);
}

TEST(Assets, MissingFileFails) {
  Fixture f;
  auto& w = f.app.world();
  auto h = f.server().load<Text>(w, "nope.txt");
  f.app.update();
  EXPECT_EQ(f.server().state(h), LoadState::Failed);
  EXPECT_NE(f.server().error(h).find("cannot read"), std::string::npos);
  EXPECT_NE(f.server().error(h).find("nope.txt"), std::string::npos);
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].kind, AssetEventKind::Failed);
  // No load ever gave out id 999, so this covers a handle the server does not know, as opposed to
  // one that failed.
  EXPECT_EQ(f.server().state(engine::Handle<Text>{999}), LoadState::NotLoaded);
}

TEST(Assets, FurtherFoldersFillWhatTheFolderLacks) {
  Fixture f;
  auto& w = f.app.world();
  const auto root = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "engine/testdata";
  const auto built = std::filesystem::path(testing::TempDir()) / "built_assets";
  // A folder left by an earlier run is no error, and opening the streams truncates old files. Each
  // stream is a temporary, so its text is flushed and closed before the server looks for the file.
  std::filesystem::create_directories(built);
  { std::ofstream(built / "made.txt") << "made\n"; }
  { std::ofstream(built / "hello.txt") << "shadowed\n"; }
  f.server().add_folder(built);
  EXPECT_EQ(f.server().resolve("made.txt"), built / "made.txt");
  EXPECT_EQ(f.server().resolve("hello.txt"), root / "hello.txt");  // the asset folder wins
  EXPECT_EQ(f.server().resolve("nope.txt"), root / "nope.txt");    // messages name the asset folder
  auto h = f.server().load<Text>(w, "made.txt");
  f.app.update();
  ASSERT_EQ(f.server().state(h), LoadState::Loaded);
  EXPECT_EQ(w.res<engine::Assets<Text>>().at(h).text, "made\n");
}

TEST(Assets, DecoderErrorsAreReported) {
  Fixture f;
  auto& w = f.app.world();
  // The file exists and can be read, but its text is no image, so the failure comes from the
  // decoder and not from the read.
  auto img = f.server().load<engine::Image>(w, "hello.txt");
  f.app.update();
  EXPECT_EQ(f.server().state(img), LoadState::Failed);
  EXPECT_NE(f.server().error(img).find("hello.txt"), std::string::npos);
}

// A kind whose every load fails, whose users report the failures themselves.
struct Told {};

TEST(Assets, FailedLoadsAreLoggedOnceWithTheirPath) {
  // Room for 16 lines where 2 are expected, so surplus lines would be kept and break the size
  // check below instead of pushing others out.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  const auto before = spdlog::default_logger();
  // Swapped in before the Fixture is built, so lines logged during setup are counted too.
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
  Fixture f;
  auto& w = f.app.world();
  // Told is not registered through a plugin, so its store is put in place by hand before the
  // loader.
  w.init_resource(engine::Assets<Told>{});
  f.server().register_loader<Told>([](const std::vector<std::uint8_t>&, const std::string&) {
    return std::expected<Told, std::string>(std::unexpected(std::string("refused")));
  });
  f.server().quiet_failures<Told>();
  f.server().load<engine::Image>(w, "nope.png");
  f.server().load<engine::Image>(w, "hello.txt#label");
  f.server().load<Told>(w, "quad.glb");
  // Asks for the same broken file over three frames; the repeats must not log it again.
  for (int i = 0; i < 3; ++i) {
    f.server().load<engine::Image>(w, "hello.txt");
    f.app.update();
  }
  const auto lines = sink->last_formatted();
  // Put back before the checks, so the default logger is restored whatever they find.
  spdlog::set_default_logger(before);
  const auto count = [&](std::string_view what) {
    return std::ranges::count_if(lines, [&](const std::string& l) { return l.find(what) != std::string::npos; });
  };
  // The colon and space keep this from also matching the "hello.txt#label: " line, which is
  // counted on its own.
  EXPECT_EQ(count("hello.txt: "), 1);
  EXPECT_EQ(count("hello.txt#label: "), 1);
  EXPECT_EQ(count("nope.png"), 0) << "a file that is not there is left to its users";
  EXPECT_EQ(count("quad.glb"), 0) << "its users tell it";
  EXPECT_EQ(lines.size(), 2u);
}

TEST(Assets, ChangesAndRemovalsAreEvents) {
  Fixture f;
  auto& w = f.app.world();
  auto h = w.res_mut<engine::Assets<Text>>().add(Text{"a"});
  auto v0 = w.res<engine::Assets<Text>>().version(h);
  f.app.update();
  // A change made through get_mut must raise the version above the one noted after add.
  if (auto* t = w.res_mut<engine::Assets<Text>>().get_mut(h)) t->text = "b";
  EXPECT_GT(w.res<engine::Assets<Text>>().version(h), v0);
  f.app.update();
  w.res_mut<engine::Assets<Text>>().remove(h);
  f.app.update();
  std::vector<AssetEventKind> kinds;
  for (auto& e : f.events) kinds.push_back(e.kind);
  // One update after each step gives each change a frame of its own, so the kinds arrive in the
  // order the steps were made.
  EXPECT_EQ(kinds,
            (std::vector<AssetEventKind>{AssetEventKind::Added, AssetEventKind::Modified, AssetEventKind::Removed}));
}

}  // namespace
