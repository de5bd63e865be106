// One frame of the arena's own per-frame work for each shipped arena scene: every named
// prop moved by its system, the sky block written, and the fight camera framed.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "engine/time.hpp"
#include "engine/world.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/camera/stage_rig.hpp"
#include "kestrune_game/core/arena.hpp"

namespace {

using namespace kestrune;

// The node names of a binary glTF file, from its JSON chunk.
std::vector<std::string> node_names(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> out;
  if (bytes.size() < 20) return out;
  std::uint32_t length = 0;
  std::memcpy(&length, bytes.data() + 12, 4);
  if (bytes.size() < 20 + std::size_t{length}) return out;
  const auto json = nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + 20 + length);
  for (const auto& node : json.value("nodes", nlohmann::json::array())) out.push_back(node.value("name", ""));
  return out;
}

void BM_ArenaFrame(benchmark::State& state) {
  const auto& entry = arena::ARENAS[static_cast<std::size_t>(state.range(0))];
  engine::World w;
  w.insert_resource(engine::VirtualTime{});
  std::size_t props = 0;
  for (const auto& name :
       node_names(std::string(KESTRUNE_BUILD_DIR) + "/assets/arenas/" + std::string(entry.id) + ".glb")) {
    // The geometry below each prop has a mesh of its own, which discovery passes over.
    if (name.ends_with("_mesh")) continue;
    const engine::Transform node = engine::Transform::at({1.0f, 2.0f, -4.0f});
    const auto role = arena::role(name, node);
    if (!role) continue;
    const auto e = w.spawn_with(node);
    std::visit([&](const auto& c) { w.insert(e, c); }, *role);
    ++props;
  }
  arena::SkyDef sky;
  std::optional<stage::Framing> memory;
  engine::Transform eye;
  for (auto _ : state) {
    auto& clock = w.res_mut<engine::VirtualTime>();
    clock.delta = 1.0 / 60.0;
    clock.elapsed += clock.delta;
    arena::turn(w);
    arena::drift(w);
    arena::waltz(w);
    arena::fly(w);
    auto block = arena::sky_block(sky);
    benchmark::DoNotOptimize(block);
    const auto t = static_cast<float>(clock.elapsed);
    if (auto target =
            stage::fight_target({-1.5f, 0.0f}, {1.5f + 0.5f * std::sin(t), 0.0f}, stage::FOV_Y, 16.0f / 9.0f)) {
      memory = stage::ease(memory, *target, 1.0f / 60.0f);
      const auto shake = stage::shake_offset(0.05f, t);
      eye.translation = {memory->centre + shake.x, memory->height + shake.y, memory->distance};
    }
    benchmark::DoNotOptimize(eye);
  }
  state.SetLabel(fmt::format("{} with {} props", entry.id, props));
}
BENCHMARK(BM_ArenaFrame)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
