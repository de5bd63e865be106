// Binding a fighter model: from reading its file to a bound root with its Animator, for
// the generated fighters when the build has made them, else for the small test model.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/assets.hpp"
#include "engine/scene.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/testing/testmodels.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace {

namespace fs = std::filesystem;

// Runs until both sides are bound.
void bind_pair(const fs::path& assets, const std::string& model) {
  engine::App app;
  app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
  app.insert_resource(engine::AssetSettings{assets});
  engine::asset_plugin(app);
  engine::scene_plugin(app);
  app.add_plugin(&kestrune::model::plugin);
  kestrune::model::Looks looks;
  looks.looks[0].model = looks.looks[1].model = model;
  app.insert_resource(std::move(looks));
  for (int frame = 0; frame < 10; ++frame) {
    app.update();
    if (app.world().query<kestrune::model::Animator>().entities_list().size() == 2) return;
  }
  throw std::runtime_error("the model did not bind: " + model);
}

// The time of one run covers both sides.
void BM_BindFighter(benchmark::State& state, fs::path assets, std::string model) {
  for (auto _ : state) bind_pair(assets, model);
  // Each run binds two models: the time per model, in seconds.
  state.counters["per_model"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path built = KESTRUNE_BUILD_DIR "/assets";
  std::vector<std::string> models;
  // The model each look names; the models folder also holds the effects' pieces.
  if (fs::is_directory(built / "looks"))
    for (const auto& f : fs::directory_iterator(built / "looks")) {
      if (f.path().extension() != ".ron") continue;
      const auto look = kestrune::model::read_look(kestrune::testing::read_file(f.path()).value_or(""));
      if (look && fs::exists(built / look->model)) models.push_back(look->model);
    }
  std::sort(models.begin(), models.end());
  kestrune::testing::Scratch scratch;
  fs::path assets = built;
  if (models.empty()) {
    fs::create_directories(scratch / "models");
    kestrune::testing::write_file(scratch / "models" / "stand_in.glb", kestrune::testing::fighter_model());
    assets = scratch.path();
    models.push_back("models/stand_in.glb");
  }
  for (const auto& m : models)
    benchmark::RegisterBenchmark(("BM_BindFighter/" + m).c_str(), BM_BindFighter, assets, m)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
