// Posing both fighters in a frame, with the clip lists of the generated models.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/scene.hpp"
#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace {

namespace model = kestrune::model;
namespace bridge = kestrune::bridge;
using State = sim::fighter::FighterState;

const std::filesystem::path ASSETS = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets";
const std::filesystem::path MODELS = std::filesystem::path(KESTRUNE_BUILD_DIR) / "assets" / "models";

// Gives an empty list when the bytes cannot be read as a model. The benchmark uses that to tell
// whether the models were generated.
std::vector<engine::AnimationClip> clips_of(const std::string& id) {
  const auto path = MODELS / (id + ".glb");
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto file = engine::read_model(bytes, path);
  if (!file) return {};
  return std::move(file->clips);
}

struct Fight {
  engine::World w;

  Fight() {
    kestrune::cli::Options options;
    options.p1 = "reaper";
    options.p2 = "harpy";
    auto match = bridge::Match::described(options, ASSETS).value();
    match.world.phase = sim::world::Phase::Fight{};
    // The looks are read from the match's world and arena, so this must come before the match is
    // moved into the engine world.
    auto looks = kestrune::arena::load_looks(ASSETS, match.world, match.arena).value();
    w.insert_resource(std::move(match));
    w.insert_resource(std::move(looks));
    w.insert_resource(engine::FixedTime{});
    w.res_mut<engine::FixedTime>().set_rate(60.0);
    engine::VirtualTime clock;
    clock.delta = 1.0 / 60.0;
    w.insert_resource(clock);
    const std::string ids[] = {"reaper", "harpy"};
    for (std::size_t side = 0; side < 2; ++side) {
      model::Animator animator;
      engine::AnimationPlayer player;
      const auto clips = clips_of(ids[side]);
      for (std::uint32_t i = 0; i < clips.size(); ++i) {
        // The stored number i is also the clip's place in player.clips, so both are filled in the
        // same pass. If two clips share a name, the first keeps its entry, but the second still
        // takes a slot in the player and later numbers stay right.
        animator.clips.try_emplace(clips[i].name, i, clips[i].seconds);
        player.clips.push_back(engine::ClipState{.active = true, .paused = true});
      }
      // The player lives on an entity of its own and the animator keeps its id, so it is spawned
      // before the animator is moved into the body's entity.
      animator.player = w.spawn_with(std::move(player));
      w.spawn_with(model::Body{{}, side, 0.0f}, std::move(animator));
    }
  }
};

// Each side runs through its moves, one step per frame, as a busy fight would.
void BM_AnimateBothFighters(benchmark::State& state) {
  Fight fight;
  if (clips_of("reaper").empty()) {
    state.SkipWithError("no generated models: build the fighter_models target");
    return;
  }
  std::uint16_t frame = 0;
  std::size_t move = 0;
  for (auto _ : state) {
    auto& match = fight.w.res_mut<bridge::Match>();
    // World::step is not called in this loop; the tick, state and state frame are set by hand, so
    // the time measured is mostly the posing.
    ++match.world.tick;
    for (std::size_t side = 0; side < 2; ++side) {
      auto& f = match.world.fighters[side];
      // A new move starts on frame 0, and the remainder wraps past the end of the list: with 12
      // moves, move 13 picks index 1. The two sides may have lists of different lengths.
      if (frame == 0) f.state = State::Move{move % match.world.def(side).moves.size()};
      f.state_frame = frame;
    }
    // Frames run from 0 to 29. After frame 29 the count returns to 0 and move goes up, so the 31st
    // iteration starts the second move.
    frame = static_cast<std::uint16_t>((frame + 1) % 30);
    if (frame == 0) ++move;
    model::animate(fight.w);
  }
}
BENCHMARK(BM_AnimateBothFighters)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
