// The post-animation layer of both fighters for one frame: limb reach and weapon aim, eyes,
// wings, tail and every cloth strand, on the generated models of two pairs of fighters.

#include <filesystem>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/assets.hpp"
#include "engine/scene.hpp"
#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/fighter/cloth.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace {

namespace fs = std::filesystem;
using State = sim::fighter::FighterState;

// The path is joined to the macro by literal concatenation, so KESTRUNE_BUILD_DIR has to expand to
// a string literal.
const fs::path ASSETS = KESTRUNE_BUILD_DIR "/assets";

// Both fighters bound, their strands found and their transforms propagated once; side 0 in
// the first move that reaches, at its hit, side 1 standing on guard.
struct Pair {
  engine::App app;
  Pair(const std::string& p1, const std::string& p2) {
    // Each update advances the clock by the same 1/60 s, so the warm-up below does not depend on
    // how fast the machine runs.
    app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
    app.insert_resource(engine::AssetSettings{ASSETS});
    engine::asset_plugin(app);
    engine::scene_plugin(app);
    app.add_system(engine::Stage::PostUpdate, "engine::propagate_transforms", engine::propagate_transforms);
    app.add_plugin(&kestrune::model::plugin);
    app.add_plugin(&kestrune::cloth::plugin);
    kestrune::cli::Options options;
    options.p1 = p1;
    options.p2 = p2;
    auto match = kestrune::bridge::Match::described(options, ASSETS);
    if (!match) throw std::runtime_error(match.error());
    auto looks = kestrune::arena::load_looks(ASSETS, match->world, match->arena);
    if (!looks) throw std::runtime_error(looks.error());
    const auto& look = looks->looks[0];
    const auto& moves = match->world.def(0).moves;
    // Stops at the first move that has both a reach in its look and at least one hit; the hit test
    // also guards the front() call below. If no move qualifies, side 0 keeps the state the match
    // gave it.
    for (std::size_t i = 0; i < moves.size(); ++i) {
      const auto& strike = look.strike(kestrune::model::look_name(moves[i]));
      if (strike.reach && !moves[i].hits.empty()) {
        match->world.fighters[0].state = State::Move{i};
        match->world.fighters[0].state_frame = moves[i].hits.front().from;
        break;
      }
    }
    match->world.fighters[1].state_frame = 20;
    // The moves come last because look and moves above are references into looks and match;
    // neither may be used from here on.
    app.insert_resource(std::move(*match));
    app.insert_resource(std::move(*looks));
    // Half a simulated second, 30 steps of 1/60 s, for the models to load and bind. One Cloth
    // entity per side is then expected, and any other count throws before anything is timed.
    for (int frame = 0; frame < 30; ++frame) app.update();
    if (app.world().query<kestrune::cloth::Cloth>().entities_list().size() != 2)
      throw std::runtime_error("the models did not bind: " + p1 + ", " + p2);
  }
};

void BM_BodyLayer(benchmark::State& state, std::string p1, std::string p2) {
  Pair pair(p1, p2);
  auto& w = pair.app.world();
  std::size_t strands = 0;
  for (auto [e, cloth] : w.query<kestrune::cloth::Cloth>()) strands += cloth.strands.size();
  for (auto _ : state) {
    // The loop calls the systems directly instead of app.update(), so nothing else moves the
    // clock. Without this step every iteration would run at the same elapsed time.
    auto& clock = w.res_mut<engine::VirtualTime>();
    clock.delta = 1.0 / 60.0;
    clock.elapsed += clock.delta;
    kestrune::model::look(w);
    kestrune::model::move_wings(w);
    kestrune::model::move_tail(w);
    kestrune::model::place_limbs(w);
    kestrune::cloth::swing(w);
  }
  // Reported beside the time so that pairs with different amounts of cloth can be compared. It is
  // a plain count, not a rate.
  state.counters["strands"] = static_cast<double>(strands);
}

}  // namespace

BENCHMARK_CAPTURE(BM_BodyLayer, lucifer_reaper, std::string("lucifer"), std::string("reaper"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BodyLayer, queen_devil, std::string("queen"), std::string("devil"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BodyLayer, hel_harpy, std::string("hel"), std::string("harpy"))->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
