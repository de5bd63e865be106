#pragma once
// glTF models: loaded as whole files through the asset server, shown under an entity,
// with their named nodes, glTF material names and named animation clips.
//
// An entity with a Model and a Transform shows the file's first scene placed by that
// entity's world transform. Once the model is shown the entity also bears ModelInfo
// (clip names and lengths, material names) and ModelNodes (every named node's placement).
// An Animation on the same entity poses the model at a time of one of its clips; the
// animation system moves that time on with the virtual clock. Models are posed in the
// post-update stage right after transform propagation (the system labelled
// "engine::pose_models"), so systems ordered after it see this frame's poses.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/hierarchy.hpp"

namespace engine {

// A .glb or .gltf file as read; external buffers and pictures are found beside `path`.
struct ModelFile {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::filesystem::path path;
};

struct Model {
  Handle<ModelFile> file;
};

struct Clip {
  std::string name;
  float seconds = 0;
};

struct ModelInfo {
  std::vector<Clip> clips;
  std::vector<std::string> materials;  // glTF material names, in file order
};

struct ModelNodes {
  // Placement relative to the model's root and in the world, by node name (the first
  // node of a name wins).
  std::map<std::string, math::mat4f> local, world;
};

struct Animation {
  std::string clip;
  float time = 0;    // seconds into the clip
  float speed = 1;   // how fast the animation system moves time on
  bool playing = true;
  bool loop = true;  // wrap around at the end, else hold the last pose
};

// Moves every playing Animation on by the virtual clock's delta (update stage).
void advance_animations(World& w);

}  // namespace engine
