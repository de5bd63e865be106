// Binding a fighter model: from the file on disk to a scene of entities with its animation
// player ready (read, decode the pictures, build meshes, materials and clips, spawn every
// node). The goal is at most 50 ms per fighter model.
//
// Measures every .glb in $KESTRUNE_MODELS (default: the build's generated models), and a
// made-up model of a fighter's size that is always there: 20k skinned triangles, 52 nodes,
// 12 pictures of 1024 x 1024 and 38 clips.

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "engine/app.hpp"
#include "engine/scene.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_all(const fs::path& p) {
  // Opened at the end so that tellg() gives the size for the buffer; the seek back to the start
  // must come before the read.
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// File read to a spawned scene with its player, in a world of its own.
void bind(benchmark::State& state, const fs::path& file) {
  for (auto _ : state) {
    // A new app per iteration means no asset or entity carries over from the one before; building
    // and destroying it counts in the time.
    engine::App app;
    engine::scene_plugin(app);
    auto model = engine::read_model(read_all(file), file);
    if (!model) {
      state.SkipWithError(model.error().c_str());
      return;
    }
    auto& w = app.world();
    auto h = w.res_mut<engine::Assets<engine::ModelFile>>().add(std::move(*model));
    auto root = w.spawn_with(engine::Transform{}, engine::Model{h});
    // Called directly rather than through an app update, so only the spawning runs. It leaves a
    // ModelSpawned on the root, which names the scene entity.
    engine::spawn_scenes(w);
    auto* spawned = w.get<engine::ModelSpawned>(root);
    // A model that yields no scene, or a scene without a player, ends the benchmark with an error
    // instead of reporting the time of an incomplete bind. The player is looked for on the scene
    // entity, not on the root.
    if (!spawned || !w.has<engine::AnimationPlayer>(spawned->scene)) {
      state.SkipWithError("the scene was not spawned");
      return;
    }
    benchmark::DoNotOptimize(spawned);
  }
}

// The two halves apart: reading the file, and spawning a file already read.
void read_only(benchmark::State& state, const fs::path& file) {
  for (auto _ : state) benchmark::DoNotOptimize(engine::read_model(read_all(file), file));
}
void spawn_only(benchmark::State& state, const fs::path& file) {
  for (auto _ : state) {
    // Reading the file and setting up the app happen with the clock stopped. It restarts just
    // before spawn_scenes and keeps running to the end of the body, so destroying the app is
    // included.
    state.PauseTiming();
    auto model = engine::read_model(read_all(file), file);
    if (!model) {
      state.SkipWithError(model.error().c_str());
      return;
    }
    engine::App app;
    engine::scene_plugin(app);
    auto& w = app.world();
    auto h = w.res_mut<engine::Assets<engine::ModelFile>>().add(std::move(*model));
    w.spawn_with(engine::Transform{}, engine::Model{h});
    state.ResumeTiming();
    engine::spawn_scenes(w);
  }
}

// Writes the made-up fighter as .gltf, .bin and .png files into `dir`.
fs::path made_up_fighter(const fs::path& dir) {
  fs::create_directories(dir);
  constexpr int joints = 50, rings = 200, around = 50;  // 2 x 200 x 50 = 20k triangles
  std::vector<float> pos, nrm, uv, wts, ibm;
  std::vector<std::uint16_t> jts;
  std::vector<std::uint32_t> idx;
  // An upright tube of radius 0.2 and height 2. Both loops include their end value, giving 201 x
  // 51 = 10251 vertices: the last column repeats the first one's positions with u = 1, so the
  // texture closes at the seam.
  for (int r = 0; r <= rings; ++r) {
    const float y = 2.0f * static_cast<float>(r) / rings;
    // Spreads the rings evenly over the joints in whole numbers: ring 0 gives joint 0, ring 100
    // gives 5000 / 201 = 24 and ring 200 gives 10000 / 201 = 49, the last.
    const int j = std::min(joints - 1, r * joints / (rings + 1));
    for (int a = 0; a <= around; ++a) {
      const float t = 6.2831853f * static_cast<float>(a) / around;
      pos.insert(pos.end(), {0.2f * std::cos(t), y, 0.2f * std::sin(t)});
      nrm.insert(nrm.end(), {std::cos(t), 0, std::sin(t)});
      uv.insert(uv.end(), {static_cast<float>(a) / around, static_cast<float>(r) / rings});
      jts.insert(jts.end(),
                 {static_cast<std::uint16_t>(j), static_cast<std::uint16_t>(std::min(j + 1, joints - 1)), 0, 0});
      // Weights for this joint and the next one up; they add up to 1. At the top both slots name
      // joint 49, which then carries the full weight.
      wts.insert(wts.end(), {0.7f, 0.3f, 0, 0});
    }
  }
  for (std::uint32_t r = 0; r < rings; ++r)
    for (std::uint32_t a = 0; a < around; ++a) {
      // A row holds around + 1 = 51 vertices, so up is the same column one ring higher: r = 1, a =
      // 0 gives i = 51 and up = 102. The two triangles share the edge from up to i + 1.
      std::uint32_t i = r * (around + 1) + a, up = i + around + 1;
      idx.insert(idx.end(), {i, up, i + 1, i + 1, up, up + 1});
    }
  for (int j = 0; j < joints; ++j) {
    const float y = 2.0f * static_cast<float>(j) / joints;
    // Column by column, a move down by the joint's rest height. It must agree with the node
    // translations below: joint 25 rests at 25 x 0.04 = 1, so its matrix moves by -1.
    ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -y, 0, 1});
  }
  constexpr int clips = 38, keys = 30;
  std::vector<float> times, rotations;
  for (int k = 0; k < keys; ++k) times.push_back(static_cast<float>(k) / 30.0f);
  // Quaternions in x, y, z, w order turning about z. They take half the angle, so the last key,
  // with half = 0.29, turns the joint by 0.58 radians.
  for (int k = 0; k < keys; ++k) {
    const float half = 0.01f * static_cast<float>(k);
    rotations.insert(rotations.end(), {0, 0, std::sin(half), std::cos(half)});
  }

  std::vector<std::uint8_t> bin;
  nlohmann::json views = nlohmann::json::array(), accessors = nlohmann::json::array();
  // Appends one array to the shared buffer, with a view and an accessor for it, and returns the
  // accessor's index. The buffer is first padded to a multiple of 4 bytes for alignment. The
  // component code must match the element type of v, and count is in whole elements, not in
  // numbers.
  auto add = [&](const auto& v, int component, const char* type, std::size_t count) {
    while (bin.size() % 4) bin.push_back(0);
    const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
    // The offset is the buffer's size before the insert below, so the view has to be recorded
    // first.
    views.push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", v.size() * sizeof(v[0])}});
    bin.insert(bin.end(), p, p + v.size() * sizeof(v[0]));
    accessors.push_back(
        {{"bufferView", views.size() - 1}, {"componentType", component}, {"count", count}, {"type", type}});
    return static_cast<int>(accessors.size() - 1);
  };
  const std::size_t n = pos.size() / 3;
  // Braced lists are evaluated left to right, so the positions become accessor 0, which the bounds
  // below rely on.
  nlohmann::json attributes = {{"POSITION", add(pos, 5126, "VEC3", n)},
                               {"NORMAL", add(nrm, 5126, "VEC3", n)},
                               {"TEXCOORD_0", add(uv, 5126, "VEC2", n)},
                               {"JOINTS_0", add(jts, 5123, "VEC4", n)},
                               {"WEIGHTS_0", add(wts, 5126, "VEC4", n)}};
  // glTF requires bounds on the position accessor; these follow from the tube's radius and height
  // and must change with them.
  accessors[0]["min"] = {-0.2, 0, -0.2};
  accessors[0]["max"] = {0.2, 2, 0.2};
  const int indices = add(idx, 5125, "SCALAR", idx.size());
  const int inverse = add(ibm, 5126, "MAT4", joints);
  const int time_acc = add(times, 5126, "SCALAR", keys);
  const int rot_acc = add(rotations, 5126, "VEC4", keys);
  {
    // The block closes the stream, so the buffer is fully written before the function goes on.
    std::ofstream out(dir / "fighter.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
  }
  nlohmann::json images = nlohmann::json::array(), textures = nlohmann::json::array(),
                 materials = nlohmann::json::array();
  for (int i = 0; i < 12; ++i) {
    engine::Image img;
    img.width = img.height = 1024;
    img.rgba.resize(1024 * 1024 * 4);
    // Smooth colour with some grain, which compresses about as well as painted cloth.
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(i);
    // Runs over bytes, four to a pixel and 4096 to a row. Alpha is always 255; the other channels
    // get a slope of their own plus grain of 0 to 7. At x = 80, y = 16, channel 1 is (80 + 16 x 2)
    // / 8 = 14 plus the grain.
    for (std::size_t p = 0; p < img.rgba.size(); ++p) {
      seed = seed * 1664525u + 1013904223u;
      const auto x = (p / 4) % 1024, y = p / 4096;
      img.rgba[p] = p % 4 == 3 ? 255 : static_cast<std::uint8_t>(((x + y * (p % 4 + 1)) / 8 + (seed >> 29)) & 0xff);
    }
    auto name = "picture" + std::to_string(i) + ".png";
    // The empty path tells main to leave this model out.
    if (!engine::save_image(img, dir / name)) return {};
    images.push_back({{"uri", name}});
    textures.push_back({{"source", i}});
  }
  // Each material takes three pictures in a row, so 4 x 3 uses all 12: material 3 has 9, 10 and
  // 11. The mesh itself names only material 0.
  for (int m = 0; m < 4; ++m)
    materials.push_back(
        {{"name", "material" + std::to_string(m)},
         {"pbrMetallicRoughness",
          {{"baseColorTexture", {{"index", m * 3}}}, {"metallicRoughnessTexture", {{"index", m * 3 + 1}}}}},
         {"occlusionTexture", {{"index", m * 3 + 2}}}});
  // The body takes node 0, which shifts every joint by one: joint j is node j + 1.
  nlohmann::json nodes = {{{"name", "Body"}, {"mesh", 0}, {"skin", 0}}};
  std::vector<int> joint_nodes;
  for (int j = 0; j < joints; ++j) {
    nlohmann::json node = {{"name", "Joint" + std::to_string(j)}, {"translation", {0, j == 0 ? 0.0 : 2.0 / joints, 0}}};
    // The child is joint j + 1, hence node j + 2. The last joint gets no child here; the weapon is
    // hung on it below.
    if (j + 1 < joints) node["children"] = {j + 2};
    nodes.push_back(node);
    joint_nodes.push_back(j + 1);
  }
  nodes.push_back({{"name", "Weapon"}});
  // Node 50 is the last joint and node 51 the weapon just added, which makes 52 nodes in all.
  nodes[joints]["children"] = {joints + 1};
  nlohmann::json animations = nlohmann::json::array();
  // Every clip has a channel for each joint, 38 x 50 = 1900 in all, but they share one pair of
  // time and rotation accessors, so clips add to the JSON and not to the buffer.
  for (int c = 0; c < clips; ++c) {
    nlohmann::json channels = nlohmann::json::array();
    for (int j = 0; j < joints; ++j)
      channels.push_back({{"sampler", 0}, {"target", {{"node", j + 1}, {"path", "rotation"}}}});
    animations.push_back({{"name", "clip" + std::to_string(c)},
                          {"samplers", {{{"input", time_acc}, {"output", rot_acc}, {"interpolation", "LINEAR"}}}},
                          {"channels", channels}});
  }
  nlohmann::json doc = {
      {"asset", {{"version", "2.0"}}},
      {"scene", 0},
      {"scenes", {{{"nodes", {0, 1}}}}},
      {"nodes", nodes},
      {"meshes", {{{"primitives", {{{"attributes", attributes}, {"indices", indices}, {"material", 0}}}}}}},
      {"materials", materials},
      {"images", images},
      {"textures", textures},
      {"skins", {{{"joints", joint_nodes}, {"inverseBindMatrices", inverse}}}},
      {"animations", animations},
      {"buffers", {{{"uri", "fighter.bin"}, {"byteLength", bin.size()}}}},
      {"bufferViews", views},
      {"accessors", accessors},
  };
  // The temporary stream is closed at the end of this statement, so the file is complete when its
  // path is returned.
  std::ofstream(dir / "fighter.gltf") << doc.dump();
  return dir / "fighter.gltf";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The process id keeps runs at the same time from sharing, and at the end deleting, one folder.
  const auto work = fs::temp_directory_path() / ("kestrune_bench_model_" + std::to_string(::getpid()));
  const auto made_up = made_up_fighter(work);
  if (!made_up.empty())
    benchmark::RegisterBenchmark("BM_Bind/made_up_fighter", bind, made_up)->Unit(benchmark::kMillisecond);
  const char* env = std::getenv("KESTRUNE_MODELS");
  // A variable set to empty text still counts as set and does not bring back the default folder.
  const fs::path models = env ? fs::path(env) : fs::path(KESTRUNE_MODELS_DIR);
  std::error_code ec;
  // With the error code, a folder that does not exist is simply passed over, and the made-up model
  // is still measured.
  if (fs::is_directory(models, ec))
    for (const auto& entry : fs::directory_iterator(models, ec))
      if (entry.path().extension() == ".glb") {
        const auto stem = entry.path().stem().string();
        benchmark::RegisterBenchmark(("BM_Bind/" + stem).c_str(), bind, entry.path())->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Read/" + stem).c_str(), read_only, entry.path())
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Spawn/" + stem).c_str(), spawn_only, entry.path())
            ->Unit(benchmark::kMillisecond);
      }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Only after the run: the registered benchmarks hold just the path and read the files again in
  // each iteration.
  fs::remove_all(work, ec);
  return 0;
}
