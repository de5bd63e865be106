#pragma once
// glTF models as entities.
//
// A ModelFile is a .glb or .gltf file read on the CPU: its nodes, meshes, materials,
// pictures, skins and clips. An entity with a Model shows the file's first scene: in the
// pre-update stage after the asset loader ("engine::spawn_scenes"), one child entity stands
// for the scene and bears the model's AnimationPlayer, and under it every node of the scene
// becomes an entity with its Name, Transform, parent link, ModelNode and Visibility; mesh
// nodes get one MeshRenderer per primitive (on the node itself for a single primitive, on
// child entities otherwise) with the material's glTF name as GltfMaterial, and skinned ones
// a Skin naming their joint entities. Every copy of a file shares its Mesh, Material and
// Image assets.
//
// Clips are sampled on the CPU in the post-update stage ("engine::animate_models"), before
// transform propagation, writing the joints' local transforms; a system ordered after it
// and before "engine::propagate_transforms" overrides the clip pose. After propagation
// "engine::pose_skins" writes each Skin's bone matrices (SkinPose), which the renderer
// hands to its skinning, so a joint moved in post-update moves the skin in the same frame.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/hierarchy.hpp"
#include "engine/image.hpp"
#include "engine/render.hpp"

namespace engine {

// A node's name as the file gives it.
struct Name {
  std::string text;
};

enum class Interpolation : std::uint8_t { Linear, Step };
enum class ChannelPath : std::uint8_t { Translation, Rotation, Scale };

struct ClipChannel {
  std::uint32_t node = 0;  // index into ModelFile::nodes
  ChannelPath path = ChannelPath::Translation;
  Interpolation interpolation = Interpolation::Linear;
  std::vector<float> times;          // seconds, ascending
  std::vector<math::float4> values;  // xyz for translation and scale; quaternion x, y, z, w for rotation
};

struct AnimationClip {
  std::string name;
  float seconds = 0;  // the last key time of any channel
  std::vector<ClipChannel> channels;
};

struct ModelFile {
  struct Node {
    std::string name;
    int parent = -1;
    Transform local;
    int mesh = -1;
    int skin = -1;
    std::vector<std::uint32_t> children;
  };
  struct Primitive {
    std::shared_ptr<const Mesh> mesh;
    int material = -1;
  };
  struct MeshDef {
    std::string name;
    std::vector<Primitive> primitives;
  };
  struct TextureRef {
    int image = -1;
    bool smooth = true, repeat = true;
  };
  struct MaterialDef {
    std::string name;
    math::float4 base_color{1};
    float metallic = 1, roughness = 1, occlusion_strength = 1;
    math::float3 emissive{0};
    bool double_sided = false;
    TextureRef base_color_map, metallic_roughness_map, occlusion_map, emissive_map;
  };
  struct SkinDef {
    std::vector<std::uint32_t> joints;
    std::vector<math::mat4f> inverse_bind;
  };

  std::filesystem::path path;
  std::vector<Node> nodes;
  std::vector<std::uint32_t> scene;  // the root nodes of the first scene
  std::vector<MeshDef> meshes;
  std::vector<MaterialDef> materials;
  std::vector<std::shared_ptr<const Image>> images;  // decoded, colour values as stored
  std::vector<SkinDef> skins;
  std::vector<AnimationClip> clips;

  // Index of the clip of that name.
  [[nodiscard]] std::optional<std::size_t> clip(std::string_view name) const;
};

// Reads a glTF 2.0 file, binary or text. Buffers and pictures outside the file are looked
// up beside `path` and must stay inside that folder.
std::expected<ModelFile, std::string> read_model(const std::vector<std::uint8_t>& bytes,
                                                 const std::filesystem::path& path);

// One part of a model file by its label: "Mesh{i}/Primitive{j}" (the mesh as it is) or
// "Material{i}/std" (the material as a "lit" surface; its pictures are left out, since
// a material read alone has no image store to put them in).
std::expected<Mesh, std::string> mesh_part(const ModelFile& file, std::string_view label);
std::expected<Material, std::string> material_part(const ModelFile& file, std::string_view label);

// Shows the file's first scene under this entity.
struct Model {
  Handle<ModelFile> file;
};
// Put on the Model entity once its scene stands under it.
struct ModelSpawned {
  Entity scene;
};
// The node of the file that this entity was made from.
struct ModelNode {
  Entity root;  // the Model entity
  std::uint32_t index = 0;
};
struct GltfMaterial {
  std::string name;
};

// The joints of a skinned mesh, in the order of the file's skin.
struct Skin {
  std::vector<Entity> joints;
  std::shared_ptr<const std::vector<math::mat4f>> inverse_bind;
};
// Bone matrices of a skin in the mesh entity's own space, written after propagation.
struct SkinPose {
  std::vector<math::mat4f> bones;
};

// Every clip of a model at once: each with its weight and time. Active clips with a weight
// above zero pose the joints they animate; where the weights add up to less than one, the
// node's pose from the file makes up the rest; more than one is scaled down to one.
struct ClipState {
  bool active = false;
  bool paused = false;
  bool loop = false;  // wrap around at the end, else hold the last pose
  float weight = 0;
  float time = 0;   // seconds into the clip
  float speed = 1;  // how fast advance_animations moves time on
  float seeked_from = 0;
};

struct AnimationPlayer {
  Handle<ModelFile> file;
  std::vector<Entity> targets;   // by node index; a null entity where no node was made
  std::vector<ClipState> clips;  // by clip index of the file

  void play(std::size_t clip);
  void pause(std::size_t clip) { clips.at(clip).paused = true; }
  void resume(std::size_t clip) { clips.at(clip).paused = false; }
  void stop(std::size_t clip) { clips.at(clip) = ClipState{}; }
  void set_weight(std::size_t clip, float weight) { clips.at(clip).weight = weight; }
  void seek(std::size_t clip, float seconds) {
    auto& c = clips.at(clip);
    c.seeked_from = c.time;
    c.time = seconds;
  }
};

// Moves the time of every active, unpaused clip on by the virtual clock (update stage).
void advance_animations(World& w);
// Instantiates the scenes of loaded Model files.
void spawn_scenes(World& w);
// Lets go of a model file that no Model and no AnimationPlayer refers to any more: the file,
// the meshes, materials and pictures its copies were drawn with, and the server's record of
// its path, so that loading that path again reads the file anew. The renderer drops what it
// made of them. False, with nothing changed, while the file is in use.
bool release_model(World& w, Handle<ModelFile> h);
// Samples every player's clips into the local transforms of their targets.
void animate_models(World& w);
// Writes SkinPose of every Skin from the joints' world transforms.
void pose_skins(World& w);

// The pose of one clip of `file` at `time` for one node, or nothing when the clip does not
// animate the node. Components the clip leaves alone keep `rest`.
std::optional<Transform> sample_clip(const AnimationClip& clip, std::uint32_t node, float time, const Transform& rest);

// Registers ModelFile with its loader and the systems above.
void scene_plugin(App& app);

}  // namespace engine
