// The fighter material's costs.
//
// Effects: the hit flash, skin change and shine of both fighters in one frame, each fighter
// with as many materials as a generated model has, a flash fading and the meter filling.
// Goal: together with the animation of both fighters at most 0.3 ms a frame.
//
// Mipmaps: the whole chain of a 2048 x 2048 sRGB picture on the task pool and on one thread,
// in the same run. Goal: the pool at least 6 times faster.

#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include "engine/assets.hpp"
#include "engine/time.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_sim/data.hpp"

namespace {

namespace model = kestrune::model;
namespace math = engine::math;

// Materials per generated fighter model, at most.
constexpr int MATERIALS = 14;
constexpr int SIDE = 2048;

std::shared_ptr<const sim::data::FighterDef> shipped(const char* id) {
  std::ifstream in(std::string(KESTRUNE_SOURCE_DIR) + "/assets/fighters/" + id + ".ron");
  std::stringstream text;
  text << in.rdbuf();
  auto def = sim::data::FighterDef::from_ron(text.str());
  return std::make_shared<const sim::data::FighterDef>(def ? std::move(*def) : sim::data::FighterDef{});
}

void effects(benchmark::State& state) {
  engine::World w;
  sim::world::World world({shipped("hel"), shipped("reaper")}, sim::world::Rules{});
  w.insert_resource(kestrune::bridge::Match(std::move(world), kestrune::bridge::Source::words({})));
  w.insert_resource(model::Looks{});
  w.insert_resource(engine::VirtualTime{1.0 / 60.0});
  w.insert_resource(model::SkinShown{});
  auto& store = w.init_resource(engine::Assets<engine::Material>{});
  std::array<engine::Entity, 2> bodies{};
  for (std::size_t side = 0; side < 2; ++side) {
    model::Animator animator;
    for (int i = 0; i < MATERIALS; ++i) {
      model::Fabric fabric;
      fabric.surface = {0.0f, 1.0f, 2.0f * static_cast<float>(side), 0.0f};
      auto h = store.add(fabric.wear(engine::Material::standard({0.5f, 0.4f, 0.3f, 1.0f})));
      animator.materials.push_back({h, engine::Color{0.5f, 0.4f, 0.3f, 1.0f}, 0.6f});
    }
    bodies[side] = w.spawn_with(model::Body{{}, side, 0.0f}, std::move(animator));
  }
  std::int64_t frame = 0;
  for (auto _ : state) {
    auto& fighters = w.res_mut<kestrune::bridge::Match>().world.fighters;
    fighters[0].meter = static_cast<std::int32_t>(frame % 300);
    if (frame % 20 == 0) w.component<model::Body>(bodies[frame % 40 == 0 ? 0 : 1]).flash = 1.0f;
    model::flash(w);
    model::change_skin(w);
    model::shine(w);
    ++frame;
  }
}
BENCHMARK(effects)->Unit(benchmark::kMicrosecond);

engine::Image big_picture() {
  engine::Image img;
  img.width = img.height = SIDE;
  img.rgba.resize(std::size_t{SIDE} * SIDE * 4);
  for (std::size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  return img;
}

void mipmaps(benchmark::State& state, int threads) {
  const auto source = big_picture();
  (void)*model::GAMMA;
  tbb::task_arena arena(threads > 0 ? threads : tbb::task_arena::automatic);
  for (auto _ : state) {
    state.PauseTiming();
    auto img = source;
    state.ResumeTiming();
    arena.execute([&] { benchmark::DoNotOptimize(model::append_mipmaps(img)); });
  }
}
BENCHMARK_CAPTURE(mipmaps, pool, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(mipmaps, one_thread, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
