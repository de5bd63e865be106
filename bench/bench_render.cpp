// Frame time of the renderer: one whole frame of the app (schedule, mirroring the scene into
// the renderer, drawing and presenting) with a lit scene in a 960x540 window.
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_render

#include <cxxabi.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "engine/app.hpp"
#include "engine/render.hpp"
#include "engine/scene.hpp"
#include "engine/text.hpp"
#include "engine/ui.hpp"
#include "engine/window.hpp"
#include "kestrune_game/app/game.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/camera/stage.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/testing/testmodels.hpp"
#include "thread_times.hpp"

namespace {

// Every thread's processor time, the software rasteriser's included: on a shared machine it
// moves far less with the load than the wall clock does.
double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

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

// The engine in a 960x540 window on a manual clock, with the lit scene; false without an X server.
bool windowed(engine::App& app, benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X server");
    return false;
  }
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
  return true;
}

void BM_Frame960x540(benchmark::State& state) {
  engine::App app;
  if (!windowed(app, state)) return;
  // Warm up: shaders compiled and buffers uploaded before timing.
  for (int i = 0; i < 10; ++i) app.update();
  for (auto _ : state) app.update();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame960x540)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same scene through the edge smoothing at each level (0: none, 1 Low to 4 Ultra).
void BM_FrameSmaa960x540(benchmark::State& state) {
  engine::App app;
  if (!windowed(app, state)) return;
  app.add_system(engine::Stage::Startup, "smoothing", [level = state.range(0)](engine::World& w) {
    engine::PostEffects fx;
    fx.fxaa = false;
    fx.smaa = static_cast<engine::Smaa>(level);
    for (auto e : w.query<engine::Camera>().entities_list()) w.insert(e, fx);
  });
  for (int i = 0; i < 10; ++i) app.update();
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) app.update();
  state.counters["cpu_ms"] = (process_cpu_seconds() - cpu_before) * 1000.0 /
                             static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_FrameSmaa960x540)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// What one game frame draws, written for the same-content GL reference (bench/gl_scene.cpp):
// the camera and its effects, the lights, the arena's ambient colours, every glTF model by its
// file with the world matrix of each of its nodes, every other mesh with its triangles, and the
// interface's quads. Set KESTRUNE_FRAME_OUT to a path to have the game cases write it once,
// just before they are timed.
namespace frame_out {

using json = nlohmann::json;
namespace math = filament::math;

json matrix(const math::mat4f& m) {
  json out = json::array();
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.push_back(m[c][r]);
  return out;
}
json rgb(const engine::Color& c) { return {c.r, c.g, c.b}; }
json rgb(const kestrune::arena::Colour& c) { return {c[0], c[1], c[2]}; }

bool shown(engine::World& w, engine::Entity e) {
  for (int depth = 0; depth < 256 && w.alive(e); ++depth) {
    if (const auto* v = w.get<engine::Visibility>(e); v && !v->visible) return false;
    const auto* p = w.get<engine::Parent>(e);
    if (!p) return true;
    e = p->entity;
  }
  return true;
}

// The glTF node an entity's mesh stands for: its own, or its parent's for a primitive of a
// node with several.
const engine::ModelNode* node_of(engine::World& w, engine::Entity e) {
  if (const auto* n = w.get<engine::ModelNode>(e)) return n;
  if (const auto* p = w.get<engine::Parent>(e)) return w.get<engine::ModelNode>(p->entity);
  return nullptr;
}

json mesh_json(const engine::Mesh& mesh) {
  json m;
  json& p = m["positions"] = json::array();
  for (const auto& v : mesh.positions) p.insert(p.end(), {v.x, v.y, v.z});
  json& n = m["normals"] = json::array();
  for (const auto& v : mesh.normals) n.insert(n.end(), {v.x, v.y, v.z});
  json& t = m["uvs"] = json::array();
  for (const auto& v : mesh.uvs) t.insert(t.end(), {v.x, v.y});
  m["indices"] = mesh.indices;
  return m;
}

void write(engine::App& app, const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
  auto& w = app.world();
  json out;
  out["width"] = width;
  out["height"] = height;
  for (auto [e, cam, gt] : w.query<engine::Camera, engine::GlobalTransform>().with<kestrune::stage::Eye>()) {
    out["camera"] = {{"world", matrix(gt.matrix)},
                     {"fov", cam.fov_y_degrees},
                     {"near", cam.near},
                     {"far", cam.far},
                     {"ev100", cam.exposure_ev100},
                     {"post_processing", cam.post_processing}};
    engine::PostEffects fx;
    if (const auto* own = w.get<engine::PostEffects>(e)) fx = *own;
    if (const auto* fog = w.get<engine::DistanceFog>(e)) fx = engine::render::with_fog(fx, *fog);
    out["post"] = {{"bloom", fx.bloom},
                   {"bloom_strength", fx.bloom_strength},
                   {"smaa", static_cast<int>(fx.smaa)},
                   {"fxaa", fx.fxaa},
                   {"fog", fx.fog},
                   {"fog_color", rgb(fx.fog_color)},
                   {"fog_density", fx.fog_density},
                   {"fog_height", fx.fog_height},
                   {"fog_falloff", fx.fog_height_falloff},
                   {"fog_max_opacity", fx.fog_max_opacity},
                   {"vignette", fx.vignette},
                   {"vignette_mid", fx.vignette_mid},
                   {"vignette_roundness", fx.vignette_roundness},
                   {"vignette_feather", fx.vignette_feather},
                   {"compact_color", fx.compact_color},
                   {"grade", fx.grade.has_value()}};
    break;
  }
  if (const auto* venue = w.try_res<kestrune::arena::Venue>()) {
    const auto& [intensity, above, around, below] = venue->def.ambient;
    out["ambient"] = {{"intensity", intensity}, {"above", rgb(above)}, {"around", rgb(around)}, {"below", rgb(below)}};
  }
  for (auto [e, light, gt] : w.query<engine::DirectionalLight, engine::GlobalTransform>()) {
    if (!shown(w, e)) continue;
    const math::float3 dir = -gt.matrix[2].xyz;
    json sun = {{"direction", {dir.x, dir.y, dir.z}},
                {"color", rgb(light.color)},
                {"lux", light.illuminance},
                {"shadows", light.shadows},
                {"size", 2048},
                {"cascades", 1}};
    if (const auto* map = w.get<engine::DirectionalShadowMap>(e)) sun["size"] = map->size;
    if (const auto* s = w.get<engine::ShadowSettings>(e); s && s->cascades) sun["cascades"] = s->cascades->count;
    out["suns"].push_back(sun);
  }
  for (auto [e, light, gt] : w.query<engine::PointLight, engine::GlobalTransform>()) {
    if (!shown(w, e) || light.intensity <= 0) continue;
    const auto at = gt.translation();
    out["lamps"].push_back({{"position", {at.x, at.y, at.z}},
                            {"color", rgb(light.color)},
                            {"lumens", light.intensity},
                            {"range", light.range}});
  }
  // Every model's nodes, placed, and the mesh nodes that show.
  const auto& files = w.res<engine::Assets<engine::ModelFile>>();
  std::map<engine::Entity, json> models;
  for (auto [e, model] : w.query<engine::Model>()) {
    const auto* file = files.get(model.file);
    if (!file) continue;
    models[e] = {{"file", file->path.string()}, {"nodes", json::object()}, {"drawn", json::array()}};
  }
  for (auto [e, node, gt] : w.query<engine::ModelNode, engine::GlobalTransform>())
    if (auto it = models.find(node.root); it != models.end())
      it->second["nodes"][std::to_string(node.index)] = matrix(gt.matrix);
  const auto& meshes = w.res<engine::Assets<engine::Mesh>>();
  const auto& materials = w.res<engine::Assets<engine::Material>>();
  for (auto [e, mr, gt] : w.query<engine::MeshRenderer, engine::GlobalTransform>()) {
    if (!shown(w, e) || !(mr.layers & 1)) continue;
    if (const auto* node = node_of(w, e)) {
      if (auto it = models.find(node->root); it != models.end()) it->second["drawn"].push_back(node->index);
      continue;
    }
    const auto* mesh = meshes.get(mr.mesh);
    if (!mesh || mesh->indices.empty()) continue;
    json extra = mesh_json(*mesh);
    extra["world"] = matrix(gt.matrix);
    const auto* material = materials.get(mr.material);
    extra["package"] = material ? material->package : "standard";
    json colour = {1, 1, 1, 1};
    if (material)
      if (auto p = material->params.find("baseColor"); p != material->params.end())
        if (const auto* c = std::get_if<math::float4>(&p->second)) colour = {c->x, c->y, c->z, c->w};
    extra["color"] = colour;
    extra["casts"] = mr.cast_shadows;
    // The sky's shader reads its whole parameter block.
    if (material)
      for (const auto& [name, value] : material->params)
        if (const auto* v = std::get_if<math::float4>(&value)) extra["params"][name] = {v->x, v->y, v->z, v->w};
    out["extras"].push_back(extra);
  }
  for (auto& [e, m] : models) out["models"].push_back(m);
  for (auto [e, node, box] : w.query<engine::Node, engine::ComputedNode>()) {
    if (!shown(w, e)) continue;
    const bool picture = node.image && node.tint.a > 0;
    if (node.background.a <= 0 && !picture && !w.has<engine::MaterialNode>(e) && !w.has<engine::Caption>(e)) continue;
    const auto c = node.background.a > 0 ? node.background : node.tint;
    out["interface"].push_back({{"box", {box.x, box.y, box.width, box.height}},
                                {"color", {c.r, c.g, c.b, c.a}},
                                {"picture", picture || w.has<engine::Caption>(e)}});
  }
  std::ofstream(path) << out.dump();
}

}  // namespace frame_out

// Frames drawn with a row's change before its timing starts.
constexpr int SETTLE_FRAMES = 40;

// The game's own frame: the program assembled as it starts, two fighters in a direct match
// in the busiest arena (the aerie) at the given quality, timed once the curtain has lifted. The
// build's generated fighters are used where it has made them, else small stand-ins.
// One game frame after another, `between` run outside the timing before each.
// Without `draw`, the renderer prepares and submits every frame to a backend that draws
// nothing, and `times` collects each system's share.
void game_frames(benchmark::State& state, std::vector<std::string> args,
                 const std::function<void(engine::App&)>& between,
                 kestrune::save::Quality quality = kestrune::save::Quality::Medium, bool draw = true,
                 engine::SystemTimes* times = nullptr) {
  if (draw && !std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X server");
    return;
  }
  kestrune::testing::Scratch data;
  std::optional<kestrune::testing::StandIns> stand_ins;
  std::filesystem::path assets = KESTRUNE_BUILD_DIR "/assets";
  if (!std::filesystem::is_directory(assets / "models")) assets = stand_ins.emplace().path();
  ::setenv("KESTRUNE_ASSETS", assets.c_str(), 1);
  ::setenv("KESTRUNE_DATA", data.path().c_str(), 1);
  auto options = kestrune::cli::Options::parse(args);
  if (!options) {
    state.SkipWithError("cannot read the options");
    return;
  }
  std::ostringstream err;
  auto start = kestrune::game::prepare(std::move(*options), err);
  if (!start) {
    state.SkipWithError(start.error().c_str());
    return;
  }
  start->save.settings.quality = quality;
  engine::App app;
  auto window = kestrune::game::window(start->options);
  window.present = engine::PresentMode::AutoNoVsync;
  app.insert_resource(engine::WindowSettings{window, true});
  if (!draw) {
    engine::RenderSettings settings;
    settings.headless = true;
    settings.width = window.width;
    settings.height = window.height;
    app.insert_resource(settings);
    app.insert_resource(engine::DrawNothing{});
  }
  app.insert_resource(engine::AssetSettings{start->assets});
  app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
  engine::default_plugins(app);
  kestrune::game::assemble(app, std::move(*start));
  for (int i = 0; i < 600 && !app.world().res<kestrune::loading::Ready>().value; ++i) app.update();
  if (!app.world().res<kestrune::loading::Ready>().value) {
    state.SkipWithError("the match never became ready");
    return;
  }
  for (int i = 0; i < 30; ++i) app.update();  // the curtain's fade
  if (const char* out = std::getenv("KESTRUNE_FRAME_OUT"); out && draw) {
    frame_out::write(app, out, window.width, window.height);
    // The game's own picture of that frame beside it, for the side-by-side comparison.
    engine::request_screenshot(app.world(), std::filesystem::path(out).replace_extension(".png"));
    app.update();
    app.update();
  }
  if (between) {
    // Once the whole interface is hidden, the software rasteriser spends about a quarter
    // less processor time per frame for some twenty frames than it settles to. A Low row of
    // three seconds is only 30 to 40 frames, so timed from the first changed frame it mostly
    // measures that stretch: each row's change is applied and left to settle first.
    for (int i = 0; i < SETTLE_FRAMES; ++i) {
      between(app);
      app.update();
    }
  }
  app.time_systems(times);
  const bench::ThreadTimes threads_before = bench::thread_cpu_seconds();
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    if (between) {
      state.PauseTiming();
      between(app);
      state.ResumeTiming();
    }
    app.update();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_ms"] = (process_cpu_seconds() - cpu_before) * 1000.0 /
                             static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  const bench::ThreadTimes threads_after = bench::thread_cpu_seconds();
  const double per_frame = 1000.0 / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["driver_ms"] = (threads_after.driver - threads_before.driver) * per_frame;
  state.counters["raster_ms"] = (threads_after.raster - threads_before.raster) * per_frame;
  state.counters["other_ms"] = (threads_after.other - threads_before.other) * per_frame;
  // The interface's share: the quads it blends and the pixels they cover, in windows.
  auto& w = app.world();
  double covered = 0;
  int quads = 0;
  for (auto [e, node, box] : w.query<engine::Node, engine::ComputedNode>()) {
    if (const auto* v = w.get<engine::Visibility>(e); v && !v->visible) continue;
    if (node.background.a <= 0 && !(node.image && node.tint.a > 0) && !w.has<engine::MaterialNode>(e)) continue;
    ++quads;
    covered += static_cast<double>(box.width) * box.height;
  }
  state.counters["ui_quads"] = quads;
  state.counters["ui_cover"] = covered / (static_cast<double>(window.width) * window.height);
}

// The same fight at each picture quality: High draws the floor reflections and the depth of
// field, Low none of them.
void game_frame(benchmark::State& state, kestrune::save::Quality quality) {
  game_frames(state, {"--p1", "hel", "--p2", "reaper", "--arena", "aerie", "--size", "960x540"}, {}, quality);
}
void BM_GameFrame960x540(benchmark::State& state) { game_frame(state, kestrune::save::Quality::Medium); }
void BM_GameFrameLow960x540(benchmark::State& state) { game_frame(state, kestrune::save::Quality::Low); }
void BM_GameFrameHigh960x540(benchmark::State& state) { game_frame(state, kestrune::save::Quality::High); }
BENCHMARK(BM_GameFrame960x540)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_GameFrameLow960x540)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_GameFrameHigh960x540)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Where the frame goes: the Low and Medium fight frames again, each with one thing taken away
// (hidden, or switched off on the main camera) just before every frame. A row's cost is the
// whole frame's time less its own, so compare rows of one run only.
namespace without {

bool below(engine::World& w, engine::Entity e, auto&& is_root) {
  for (int depth = 0; depth < 256 && w.alive(e); ++depth) {
    if (is_root(e)) return true;
    const auto* p = w.get<engine::Parent>(e);
    if (!p) return false;
    e = p->entity;
  }
  return false;
}

void hide(engine::World& w, auto&& is_root) {
  std::vector<engine::Entity> meshes;
  for (auto [e, mr] : w.query<engine::MeshRenderer>())
    if (below(w, e, is_root)) meshes.push_back(e);
  for (auto e : meshes) w.insert(e, engine::Visibility{false});
}

void effects(engine::App& app, auto&& change) {
  for (auto [e, fx] : app.world().query<engine::PostEffects>().with<kestrune::stage::Eye>()) change(fx);
}

const std::vector<std::pair<std::string, std::function<void(engine::App&)>>>& cases() {
  static const std::vector<std::pair<std::string, std::function<void(engine::App&)>>> all{
      {"none", {}},
      {"interface",
       [](engine::App& app) {
         auto& w = app.world();
         std::vector<engine::Entity> nodes = w.query<engine::Node>().entities_list();
         for (auto e : nodes) w.insert(e, engine::Visibility{false});
       }},
      {"interface-but-one",
       [](engine::App& app) {
         auto& w = app.world();
         // One small quad is kept, so that the interface's own pass still runs.
         std::vector<engine::Entity> nodes = w.query<engine::Node>().entities_list();
         bool kept = false;
         for (auto e : nodes) {
           const auto& node = w.component<engine::Node>(e);
           const bool drawn = node.background.a > 0 || node.image;
           if (drawn && !kept && !w.has<engine::Children>(e)) {
             kept = true;
             continue;
           }
           if (!w.has<engine::Children>(e)) w.insert(e, engine::Visibility{false});
         }
       }},
      {"fighters",
       [](engine::App& app) {
         hide(app.world(), [&](engine::Entity e) { return app.world().has<kestrune::model::Body>(e); });
       }},
      {"arena",
       [](engine::App& app) {
         auto& w = app.world();
         hide(w,
              [&](engine::Entity e) { return w.has<kestrune::arena::Scenery>(e) && !w.has<kestrune::arena::Sky>(e); });
       }},
      {"sky",
       [](engine::App& app) {
         hide(app.world(), [&](engine::Entity e) { return app.world().has<kestrune::arena::Sky>(e); });
       }},
      {"particles",
       [](engine::App& app) {
         hide(app.world(), [&](engine::Entity e) { return app.world().has<kestrune::fx::Canvas>(e); });
       }},
      {"bloom", [](engine::App& app) { effects(app, [](engine::PostEffects& fx) { fx.bloom = false; }); }},
      {"fxaa", [](engine::App& app) { effects(app, [](engine::PostEffects& fx) { fx.fxaa = false; }); }},
      {"vignette", [](engine::App& app) { effects(app, [](engine::PostEffects& fx) { fx.vignette = false; }); }},
      {"fog",
       [](engine::App& app) {
         auto& w = app.world();
         std::vector<engine::Entity> eyes = w.query<engine::Camera>().with<kestrune::stage::Eye>().entities_list();
         for (auto e : eyes) w.remove<engine::DistanceFog>(e);
         effects(app, [](engine::PostEffects& fx) { fx.fog = false; });
       }},
      {"post-processing",
       [](engine::App& app) {
         for (auto [e, cam] : app.world().query<engine::Camera>().with<kestrune::stage::Eye>())
           cam.post_processing = false;
       }},
      {"key-shadows",
       [](engine::App& app) {
         for (auto [e, light] : app.world().query<engine::DirectionalLight>()) light.shadows = false;
       }},
      // The light's own screen-space contact shadows make the renderer draw the scene once more
      // (its depth structure) before the lit pass.
      {"key-contact-shadows",
       [](engine::App& app) {
         for (auto [e, shadows] : app.world().query<engine::ShadowSettings>()) shadows.contact_shadows = false;
       }},
      {"occlusion",
       [](engine::App& app) {
         effects(app, [](engine::PostEffects& fx) {
           fx.ssao = false;
           fx.contact_shadows = false;
         });
       }},
      {"smaa", [](engine::App& app) { effects(app, [](engine::PostEffects& fx) { fx.smaa = engine::Smaa::Off; }); }},
  };
  return all;
}

}  // namespace without

[[maybe_unused]] const bool breakdown_registered = [] {
  for (auto quality : {kestrune::save::Quality::Low, kestrune::save::Quality::Medium}) {
    const std::string q = quality == kestrune::save::Quality::Low ? "Low" : "Medium";
    for (const auto& [name, change] : without::cases()) {
      auto* b = benchmark::RegisterBenchmark(("BM_Without/" + q + "/" + name).c_str(), [quality, change](
                                                                                           benchmark::State& state) {
        game_frames(state, {"--p1", "hel", "--p2", "reaper", "--arena", "aerie", "--size", "960x540"}, change, quality);
      });
      b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
    }
  }
  return true;
}();

// Hit effects, blood and dust on top of what the fight itself makes, up to the pool's size.
void fill_pool(engine::App& app) {
  auto& pool = app.world().res_mut<kestrune::fx::Particles>();
  while (pool.particles.size() < kestrune::fx::POOL_SIZE) {
    pool.impact({0, 1.1f, 0.2f}, {1, 0, 0}, 1.0f, {9, 4.4f, 1.2f, 1});
    pool.blood({0, 1.1f, 0.2f}, {0.9f, 0.35f, 0}, 26, 5.4f);
    pool.dust({0.8f, 0, 0}, 16, 2.4f);
  }
}

// The stormy arena mid-fight: both fighters mashing, rain and lightning, and the particle
// pool kept full of hit effects, blood and dust on top of what the fight itself makes.
void BM_StormFight960x540(benchmark::State& state) {
  game_frames(state, {"--p1", "hel", "--p2", "reaper", "--arena", "aerie", "--mash", "7", "--size", "960x540"},
              fill_pool);
}
BENCHMARK(BM_StormFight960x540)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// A system registered as a plain function is labelled by its address; the program's own
// symbols (it is linked with them exported) give it back its name.
std::string readable(const std::string& label) {
  if (!label.starts_with("fn@")) return label;
  void* at = reinterpret_cast<void*>(std::stoull(label.substr(3), nullptr, 16));
  Dl_info info{};
  if (!dladdr(at, &info) || !info.dli_sname) return label;
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status),
                                                   &std::free);
  std::string out = status == 0 && name ? name.get() : info.dli_sname;
  return out.substr(0, out.find('('));
}

// What a player with a graphics card waits for: the whole fight frame of the storm case at
// Medium (both fighters mashing, the effect pool full, the interface and the sound systems)
// with the renderer submitting to a backend that draws nothing. Needs no X server. The label
// names the five systems that take the most; every system's share is a counter in ms.
void BM_GameCpuFrame(benchmark::State& state) {
  engine::SystemTimes times;
  game_frames(state, {"--p1", "hel", "--p2", "reaper", "--arena", "aerie", "--mash", "7", "--size", "960x540"},
              fill_pool, kestrune::save::Quality::Medium, false, &times);
  const auto frames = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  std::vector<std::pair<double, std::string>> ranked;
  double total = 0;
  for (const auto& [label, spent] : times.spent) {
    const double ms = std::chrono::duration<double, std::milli>(spent).count() / frames;
    ranked.emplace_back(ms, readable(label));
    total += ms;
  }
  std::sort(ranked.rbegin(), ranked.rend());
  state.counters["systems_ms"] = total;
  std::string top;
  for (std::size_t i = 0; i < std::min<std::size_t>(5, ranked.size()); ++i)
    top += fmt::format("{}{} {:.3f}", i ? ", " : "", ranked[i].second, ranked[i].first);
  state.SetLabel(top);
}
BENCHMARK(BM_GameCpuFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
