// Frame time of the renderer: one whole frame of the app (schedule, mirroring the scene into
// the renderer, drawing and presenting) with a lit scene in a 960x540 window.
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_render

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/app.hpp"
#include "engine/render.hpp"
#include "engine/window.hpp"
#include "kestrune_game/arena_scene.hpp"
#include "kestrune_game/stage_rig.hpp"

namespace {

void scene(engine::World& w) {
  auto& meshes = w.res_mut<engine::Assets<engine::Mesh>>();
  auto& mats = w.res_mut<engine::Assets<engine::Material>>();
  auto cube = meshes.add(engine::Mesh::cube(1.0f));
  auto ball = meshes.add(engine::Mesh::sphere(0.45f, 48));
  auto floor = meshes.add(engine::Mesh::plane(12.0f));
  auto red = mats.add(engine::Material::standard(engine::Color::srgb(0.7f, 0.08f, 0.1f), 0.0f, 0.35f));
  auto gold = mats.add(engine::Material::standard(engine::Color::srgb(1.0f, 0.78f, 0.34f), 1.0f, 0.3f));
  auto stone = mats.add(engine::Material::standard(engine::Color::srgb(0.45f, 0.43f, 0.4f), 0.0f, 0.9f));
  w.spawn_with(engine::Transform::at({-0.7f, 0.5f, 0}), engine::MeshRenderer{cube, red});
  w.spawn_with(engine::Transform::at({0.8f, 0.45f, 0.3f}), engine::MeshRenderer{ball, gold});
  w.spawn_with(engine::Transform::at({0, 0, 0}), engine::MeshRenderer{floor, stone});
  auto sun = engine::Transform::at({-3, 5, 4});
  sun.look_at({0, 0, 0});
  w.spawn_with(sun, engine::DirectionalLight{});
  w.spawn_with(engine::Transform::at({1.5f, 1.2f, 1.5f}), engine::PointLight{});
  auto eye = engine::Transform::at({0.5f, 1.8f, 4.2f});
  eye.look_at({0, 0.4f, 0});
  w.spawn_with(eye, engine::Camera{});
  w.insert_resource(engine::AmbientLight{});
}

void BM_Frame960x540(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X server");
    return;
  }
  engine::App app;
  engine::Window window;
  window.title = "bench";
  window.width = 960;
  window.height = 540;
  window.resizable = false;
  window.present = engine::PresentMode::AutoNoVsync;
  app.insert_resource(engine::WindowSettings{window, true});
  app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
  engine::default_plugins(app);
  app.add_system(engine::Stage::Startup, "scene", scene);
  // Warm up: shaders compiled and buffers uploaded before timing.
  for (int i = 0; i < 10; ++i) app.update();
  for (auto _ : state) app.update();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame960x540)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The busiest arena on stage at Medium quality with two figures the size of fighters in
// the fight framing: the scene, sky dome, beams, fog and ambient cube of a real match.
void arena_scene(engine::World& w) {
  using namespace kestrune;
  auto& server = w.res_mut<engine::AssetServer>();
  server.add_folder(KESTRUNE_BUILT_ASSETS);
  auto& mats = w.res_mut<engine::Assets<engine::Material>>();
  auto body = w.res_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh::sphere(0.5f, 48));
  auto skin = mats.add(engine::Material::standard(engine::Color::srgb(0.6f, 0.45f, 0.4f), 0.0f, 0.6f));
  for (float x : {-1.5f, 1.5f}) {
    auto t = engine::Transform::at({x, 0.9f, 0});
    t.scale = {0.7f, 1.8f, 0.5f};
    w.spawn_with(t, engine::MeshRenderer{body, skin});
  }
  engine::Camera cam;
  cam.fov_y_degrees = stage::FOV_Y_DEGREES;
  cam.near = stage::NEAR;
  cam.far = stage::FAR;
  cam.exposure_ev100 = 9.7f;
  const auto framing = *stage::fight_target({-1.5f, 0}, {1.5f, 0}, stage::FOV_Y, 16.0f / 9.0f);
  const auto eye = w.spawn_with(engine::Transform::at({framing.centre, framing.height, framing.distance}), cam);
  save::Save save;
  save.settings.quality = save::Quality::Medium;
  w.insert_resource(save);
  stage::apply_quality(w);
  auto built = arena::put_on_stage(w, eye, "aerie", KESTRUNE_SOURCE_DIR "/assets", save::Quality::Medium);
  if (!built) std::abort();
}

void BM_ArenaFrame960x540(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X server");
    return;
  }
  engine::App app;
  engine::Window window;
  window.title = "bench";
  window.width = 960;
  window.height = 540;
  window.resizable = false;
  window.present = engine::PresentMode::AutoNoVsync;
  app.insert_resource(engine::WindowSettings{window, true});
  app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
  engine::default_plugins(app);
  app.add_system(engine::Stage::Startup, "scene", arena_scene);
  for (int i = 0; i < 10; ++i) app.update();
  for (auto _ : state) app.update();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArenaFrame960x540)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
