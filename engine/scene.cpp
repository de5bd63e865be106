/*
 * Turns glTF bytes into a checked ModelFile, spawns it as a tree of entities, and plays its clips
 * on them. Reading runs through read_whole, whose stages fill one ModelFile in order and return
 * the first error as text, so the later code can index nodes, meshes, skins and materials without
 * checking again. spawn_scenes finds entities whose file is loaded and calls instantiate, which
 * takes meshes, materials and pictures from a cache in the world that serves every copy of the
 * file. Each frame advance_animations moves the clip clocks, animate_models blends poses into
 * local transforms, and pose_skins turns the resulting world matrices into bones. Transform
 * propagation has to run between those last two, and scene_plugin sets up that order along with
 * the asset loaders.
 */
#include "engine/scene.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <unordered_map>

#include <tbb/parallel_for.h>

#include "engine/gltf.hpp"
#include "engine/log.hpp"
#include "engine/time.hpp"
#include "json/read.hpp"

namespace engine {

// Names need not be unique: the first clip with the name wins. The index returned is the one
// play() takes, since instantiate makes one ClipState per clip in the same order.
std::optional<std::size_t> ModelFile::clip(std::string_view name) const {
  for (std::size_t i = 0; i < clips.size(); ++i)
    if (clips[i].name == name) return i;
  return std::nullopt;
}

// Starts a clip from time zero at full weight. at() throws for an index the player has no state
// for.
void AnimationPlayer::play(std::size_t clip) {
  auto& c = clips.at(clip);
  // Calling play every frame is harmless: a running clip keeps its time, weight and speed. A
  // paused clip is still active, so play does not resume it.
  if (c.active) return;
  // A fresh state drops the time, pause, speed and loop settings left over from an earlier run.
  c = ClipState{};
  c.active = true;
  c.weight = 1;
}

namespace {

// ---- reading ----

struct Folder {
  // A pointer to this goes through the reader's untyped user argument, so the Folder must outlive
  // the parse; parse_gltf keeps both on its stack.
  std::filesystem::path dir;
};

// A relative path that stays inside the model's folder, or nothing.
std::optional<std::filesystem::path> inside(const Folder& f, const std::string& name) {
  std::filesystem::path p(name);
  // A rooted path would replace the folder in `f.dir / p` instead of being joined to it, so it is
  // refused before the join.
  if (p.empty() || p.is_absolute() || p.has_root_name()) return std::nullopt;
  // Normalising first folds inner steps, so only a path that climbs out keeps a "..":
  // "tex/../a.png" becomes "a.png" and passes, while "tex/../../a.png" becomes "../a.png" and is
  // refused.
  for (const auto& part : p.lexically_normal())
    if (part == "..") return std::nullopt;
  return f.dir / p;
}

bool file_exists(const std::string& name, void* user) {
  auto p = inside(*static_cast<Folder*>(user), name);
  // The overload taking an error code reports a failed lookup as false instead of throwing through
  // the reader.
  std::error_code ec;
  return p && std::filesystem::is_regular_file(*p, ec);
}
// Names are handed back unchanged, so that file_exists and read_file get the name as written and
// do the resolving themselves through inside().
std::string expand_path(const std::string& name, void*) { return name; }
bool read_file(std::vector<unsigned char>* out, std::string* err, const std::string& name, void* user) {
  auto p = inside(*static_cast<Folder*>(user), name);
  if (!p) {
    *err = fmt::format("{} is outside the model's folder", name);
    return false;
  }
  // Opening at the end makes tellg give the file's size, which sizes the buffer before the seek
  // back to the start.
  std::ifstream in(*p, std::ios::binary | std::ios::ate);
  if (!in) {
    *err = fmt::format("cannot read {}", p->string());
    return false;
  }
  out->resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(out->size()));
  // A short read sets the stream's fail state, so a file that ends early is reported as a failure
  // and not as a partly filled buffer.
  return static_cast<bool>(in);
}
bool refuse_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  *err = "models are not written";
  return false;
}

// Pictures are kept encoded here and decoded once the file has been read.
bool keep_encoded(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                  int size, void*) {
  // After this, image->image holds the bytes of the picture file, not pixels. read_pictures
  // depends on that when it passes them to decode_image, and takes an empty vector to mean a
  // picture without data.
  image->image.assign(bytes, bytes + size);
  image->width = -1;
  return true;
}

// Bytes per component. Zero marks an unknown type, which read_accessor turns into an error.
std::size_t component_size(int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

// Reads one component as a float. With `normalized`, integers map to 0..1 when unsigned and to
// -1..1 when signed; without it they keep their value, as joint numbers and vertex indices need.
float component(const unsigned char* p, int type, bool normalized) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float f;
      // The bytes come from a buffer with no promised alignment, so wider types are copied out
      // with memcpy and not read through a cast pointer.
      std::memcpy(&f, p, 4);
      return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return normalized ? static_cast<float>(*p) / 255.0f : static_cast<float>(*p);
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      auto v = static_cast<float>(static_cast<std::int8_t>(*p));
      // Signed types have one more negative value than positive ones: -128 / 127 is about -1.008,
      // so the result is clamped to -1. The 16-bit case does the same for -32768.
      return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? static_cast<float>(v) / 65535.0f : static_cast<float>(v);
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? std::max(static_cast<float>(v) / 32767.0f, -1.0f) : static_cast<float>(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(v);
    }
    default: return 0;
  }
}

using Read = std::expected<std::vector<std::array<float, 16>>, std::string>;

// Every element of an accessor as floats, whatever its stored type; bounds checked, since
// the numbers come from the file.
Read read_accessor(const tinygltf::Model& m, int index, int want_components) {
  // A result has one 16-float array per element, with the components past the accessor's own left
  // at zero. want_components is a minimum: a vec4 accessor satisfies a caller that wants three,
  // and the caller ignores the rest.
  if (index < 0 || static_cast<std::size_t>(index) >= m.accessors.size())
    return std::unexpected(fmt::format("no accessor {}", index));
  const auto& a = m.accessors[static_cast<std::size_t>(index)];
  if (a.sparse.isSparse) return std::unexpected(fmt::format("accessor {} is sparse, which is not supported", index));
  const int n = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
  const std::size_t size = component_size(a.componentType);
  // The component count is capped at 16 because each element is written into an array of 16
  // floats; a 4x4 matrix fills it exactly.
  if (n <= 0 || n > 16 || size == 0 || n < want_components)
    return std::unexpected(fmt::format("accessor {} has the wrong type", index));
  if (a.bufferView < 0) {
    // All zeros, which nothing here needs many of; a count from the file is not trusted.
    if (a.count > 65536) return std::unexpected(fmt::format("accessor {} has no data", index));
    return std::vector<std::array<float, 16>>(a.count, std::array<float, 16>{});
  }
  if (static_cast<std::size_t>(a.bufferView) >= m.bufferViews.size())
    return std::unexpected(fmt::format("accessor {}: no buffer view", index));
  const auto& view = m.bufferViews[static_cast<std::size_t>(a.bufferView)];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= m.buffers.size())
    return std::unexpected(fmt::format("accessor {}: no buffer", index));
  const auto& data = m.buffers[static_cast<std::size_t>(view.buffer)].data;
  const std::size_t element = size * static_cast<std::size_t>(n);
  // A stride of zero means the elements are packed tightly. Otherwise the elements of several
  // accessors may be interleaved, and the stride steps over the others' bytes.
  const std::size_t stride = view.byteStride ? view.byteStride : element;
  const std::size_t start = view.byteOffset + a.byteOffset;
  // An element takes at least one byte, so a count above the buffer's size can be refused at once.
  if (a.count > data.size()) return std::unexpected(fmt::format("accessor {} reads past its buffer", index));
  if (a.count > 0) {
    // The last element needs only its own bytes, not a full stride: ten float vec3s at a stride of
    // 16 end at start + 16 * 9 + 12, which is start + 156. Using 16 * 10 would refuse valid files
    // whose last element has no padding after it.
    const std::size_t end = start + stride * (a.count - 1) + element;
    // The end has to lie within both the view and the buffer, because the view's own length is
    // also just a number from the file.
    if (end > view.byteOffset + view.byteLength || end > data.size())
      return std::unexpected(fmt::format("accessor {} reads past its buffer", index));
  }
  // Only now, with the count known to fit the buffer, is the room for it made.
  std::vector<std::array<float, 16>> out(a.count, std::array<float, 16>{});
  for (std::size_t i = 0; i < a.count; ++i) {
    const unsigned char* p = data.data() + start + i * stride;
    for (int c = 0; c < n; ++c)
      out[i][static_cast<std::size_t>(c)] =
          component(p + static_cast<std::size_t>(c) * size, a.componentType, a.normalized);
  }
  return out;
}

// Appends one primitive's data to `mesh`, which should come in empty because indices are stored
// counting from zero. On an error the mesh may be partly filled; read_meshes then drops it.
std::expected<void, std::string> read_primitive(const tinygltf::Model& m, const tinygltf::Primitive& p, Mesh& mesh) {
  // A mode of -1 is tinygltf's value for one that was never set; glTF's default is triangles.
  if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) return std::unexpected("only triangle lists are supported");
  auto attr = [&](const char* name) -> int {
    // An absent attribute gives -1, so the checks below for zero or more mean "the file has it".
    auto it = p.attributes.find(name);
    return it == p.attributes.end() ? -1 : it->second;
  };
  if (attr("POSITION") < 0) return std::unexpected("a primitive has no POSITION");
  auto pos = read_accessor(m, attr("POSITION"), 3);
  if (!pos) return std::unexpected(pos.error());
  // The position count is the vertex count. Each other attribute must match it exactly, since
  // entry i of every array describes the same vertex.
  const std::size_t n = pos->size();
  for (auto& v : *pos) mesh.positions.push_back({v[0], v[1], v[2]});
  auto same_count = [&](const Read& r, const char* name) -> std::expected<void, std::string> {
    if (!r) return std::unexpected(r.error());
    if (r->size() != n) return std::unexpected(fmt::format("{} has {} values for {} positions", name, r->size(), n));
    return {};
  };
  if (attr("NORMAL") >= 0) {
    auto r = read_accessor(m, attr("NORMAL"), 3);
    if (auto ok = same_count(r, "NORMAL"); !ok) return ok;
    for (auto& v : *r) mesh.normals.push_back({v[0], v[1], v[2]});
  }
  if (attr("TEXCOORD_0") >= 0) {
    auto r = read_accessor(m, attr("TEXCOORD_0"), 2);
    if (auto ok = same_count(r, "TEXCOORD_0"); !ok) return ok;
    for (auto& v : *r) mesh.uvs.push_back({v[0], v[1]});
  }
  if (attr("COLOR_0") >= 0) {
    auto r = read_accessor(m, attr("COLOR_0"), 3);
    if (auto ok = same_count(r, "COLOR_0"); !ok) return ok;
    // A vec3 colour has no alpha. Its fourth float would be the zero that read_accessor leaves
    // there, making the surface fully transparent, so 1 is used instead.
    const bool rgba = m.accessors[static_cast<std::size_t>(attr("COLOR_0"))].type == TINYGLTF_TYPE_VEC4;
    for (auto& v : *r) mesh.colors.push_back({v[0], v[1], v[2], rgba ? v[3] : 1.0f});
  }
  // Joints mean nothing without weights, so a primitive that has only one of the two is read as an
  // unskinned one.
  if (attr("JOINTS_0") >= 0 && attr("WEIGHTS_0") >= 0) {
    auto j = read_accessor(m, attr("JOINTS_0"), 4);
    if (auto ok = same_count(j, "JOINTS_0"); !ok) return ok;
    auto wt = read_accessor(m, attr("WEIGHTS_0"), 4);
    if (auto ok = same_count(wt, "WEIGHTS_0"); !ok) return ok;
    for (auto& v : *j)
      mesh.joints.push_back({static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]),
                             static_cast<std::uint16_t>(v[2]), static_cast<std::uint16_t>(v[3])});
    for (auto& v : *wt) mesh.weights.push_back({v[0], v[1], v[2], v[3]});
  }
  if (p.indices >= 0) {
    auto r = read_accessor(m, p.indices, 1);
    if (!r) return std::unexpected(r.error());
    for (auto& v : *r) {
      auto i = static_cast<std::uint32_t>(v[0]);
      // Checked here because nothing further on compares indices with the vertex count again.
      if (i >= n) return std::unexpected(fmt::format("index {} is past the {} vertices", i, n));
      mesh.indices.push_back(i);
    }
  } else {
    // A primitive without indices uses its vertices in order, so it gets the list 0, 1, 2 and so
    // on; the rest of the engine then sees indexed meshes only.
    for (std::uint32_t i = 0; i < n; ++i) mesh.indices.push_back(i);
  }
  if (mesh.indices.size() % 3 != 0) return std::unexpected("a triangle list whose length is not a multiple of three");
  return {};
}

// Follows a texture to its image and sampler. A texture index out of range, such as -1 for a map
// the material lacks, gives a default TextureRef. The image number is passed on unchecked;
// read_materials compares it with the pictures that were read.
ModelFile::TextureRef texture_ref(const tinygltf::Model& m, int texture) {
  ModelFile::TextureRef t;
  if (texture < 0 || static_cast<std::size_t>(texture) >= m.textures.size()) return t;
  const auto& tex = m.textures[static_cast<std::size_t>(texture)];
  t.image = tex.source;
  if (tex.sampler >= 0 && static_cast<std::size_t>(tex.sampler) < m.samplers.size()) {
    const auto& s = m.samplers[static_cast<std::size_t>(tex.sampler)];
    // Only an explicit nearest filter turns smoothing off; a sampler that leaves the filter unset
    // stays smooth.
    t.smooth = s.magFilter != TINYGLTF_TEXTURE_FILTER_NEAREST;
    t.repeat = s.wrapS != TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
  }
  return t;
}

// The file as the glTF reader sees it, its messages made readable.
std::expected<tinygltf::Model, std::string> parse_gltf(const std::vector<std::uint8_t>& bytes,
                                                       const std::filesystem::path& path) {
  // External buffers and pictures are looked up beside the model file, so the callbacks get its
  // parent folder.
  Folder folder{path.parent_path()};
  tinygltf::TinyGLTF reader;
  reader.SetImageLoader(keep_encoded, nullptr);
  reader.SetFsCallbacks({file_exists, expand_path, read_file, refuse_write, &folder});
  tinygltf::Model m;
  std::string err, warn;
  // A binary glTF starts with the four letters "glTF"; anything else is handed to the JSON reader,
  // which reports it if it is not JSON either.
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  const auto size = static_cast<unsigned int>(bytes.size());
  // The glTF reader recurses into every nested value: a file nested deep enough would end the
  // process before it said anything.
  std::string_view json_text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // In the binary form a 12-byte header comes first, then the first chunk's length at byte 12, its
  // type at 16 and its JSON from 20. Only that JSON is measured for depth.
  if (binary) {
    std::uint32_t length = 0;
    if (bytes.size() >= 20) std::memcpy(&length, bytes.data() + 12, 4);
    // substr throws if it starts past the end, hence the min; a file shorter than 20 bytes gives
    // an empty text here and is left for the reader to reject. A length running past the end is
    // cut by substr itself.
    json_text = json_text.substr(std::min<std::size_t>(20, bytes.size()), length);
  }
  if (auto deep = json_read::too_deep(json_text)) return std::unexpected(*deep);
  // Names reach the file callbacks as the file gives them; they resolve them in the folder.
  const std::string base;
  bool ok = binary
                ? reader.LoadBinaryFromMemory(&m, &err, &warn, bytes.data(), size, base)
                : reader.LoadASCIIFromString(&m, &err, &warn, reinterpret_cast<const char*>(bytes.data()), size, base);
  if (!ok) {
    if (err.empty()) err = "not a glTF file";
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    // The JSON parser's own tag ("[json.exception.parse_error.101] ") says nothing to a reader.
    if (const auto tag = err.find("[json.exception."); tag != std::string::npos)
      if (const auto close = err.find("] ", tag); close != std::string::npos) err.erase(tag, close + 2 - tag);
    // The reader's trailing newlines and spaces are stripped by now, so the text can be placed
    // inside a longer message.
    return std::unexpected(err);
  }
  return m;
}

// Copies the nodes and fills in both directions of the tree. All nodes are made first, because a
// child may come before or after its parent in the file.
std::expected<void, std::string> read_nodes(const tinygltf::Model& m, ModelFile& out) {
  const std::size_t node_count = m.nodes.size();
  out.nodes.resize(node_count);
  for (std::size_t i = 0; i < node_count; ++i) {
    const auto& src = m.nodes[i];
    auto& n = out.nodes[i];
    n.name = src.name;
    n.mesh = src.mesh;
    n.skin = src.skin;
    // A negative number means the node has no mesh or no skin and passes. The comparison casts the
    // size to int so that -1 is not turned into a huge unsigned value.
    if (src.mesh >= static_cast<int>(m.meshes.size())) return std::unexpected(fmt::format("node {} names no mesh", i));
    if (src.skin >= static_cast<int>(m.skins.size())) return std::unexpected(fmt::format("node {} names no skin", i));
    if (src.matrix.size() == 16) {
      math::mat4f mat;
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) mat[c][r] = static_cast<float>(src.matrix[static_cast<std::size_t>(c * 4 + r)]);
      // The matrix is stored by columns, so the fourth one, numbers 12 to 14, is the translation.
      // The lengths of the first three are the scale, and dividing it out leaves a pure rotation
      // for the quaternion: a first column of (0, 2, 0) gives scale 2 and axis (0, 1, 0).
      n.local.translation = mat[3].xyz;
      n.local.scale = {length(mat[0].xyz), length(mat[1].xyz), length(mat[2].xyz)};
      math::mat3f rot{mat[0].xyz / n.local.scale.x, mat[1].xyz / n.local.scale.y, mat[2].xyz / n.local.scale.z};
      n.local.rotation = normalize(rot.toQuaternion());
    } else {
      if (src.translation.size() == 3)
        n.local.translation = {static_cast<float>(src.translation[0]), static_cast<float>(src.translation[1]),
                               static_cast<float>(src.translation[2])};
      if (src.rotation.size() == 4)
        n.local.rotation = math::quatf{static_cast<float>(src.rotation[3]), static_cast<float>(src.rotation[0]),
                                       static_cast<float>(src.rotation[1]), static_cast<float>(src.rotation[2])};
      if (src.scale.size() == 3)
        n.local.scale = {static_cast<float>(src.scale[0]), static_cast<float>(src.scale[1]),
                         static_cast<float>(src.scale[2])};
    }
    for (int c : src.children) {
      if (c < 0 || static_cast<std::size_t>(c) >= node_count)
        return std::unexpected(fmt::format("node {} has a child {} that is not there", i, c));
      auto& child = out.nodes[static_cast<std::size_t>(c)];
      // Refusing a second parent keeps the nodes a tree, so instantiate reaches each one by a
      // single path. The same test catches a child listed twice by one parent, and a node listing
      // itself.
      if (child.parent >= 0 || static_cast<std::size_t>(c) == i)
        return std::unexpected(fmt::format("node {} has more than one parent", c));
      child.parent = static_cast<int>(i);
      n.children.push_back(static_cast<std::uint32_t>(c));
    }
  }
  return {};
}

std::expected<void, std::string> check_ancestry(const ModelFile& out) {
  const std::size_t node_count = out.nodes.size();
  // A cycle would leave a ring of nodes that no root reaches.
  for (std::size_t i = 0; i < node_count; ++i) {
    // In a tree of n nodes no walk upwards takes more than n - 1 steps, so exceeding n proves that
    // it is going round. The walk also catches nodes hanging below a ring, not just those in it.
    std::size_t steps = 0;
    for (int p = out.nodes[i].parent; p >= 0; p = out.nodes[static_cast<std::size_t>(p)].parent)
      if (++steps > node_count) return std::unexpected(fmt::format("node {} is its own ancestor", i));
  }
  return {};
}

std::expected<void, std::string> read_roots(const tinygltf::Model& m, ModelFile& out) {
  const std::size_t node_count = out.nodes.size();
  // A file that names no default scene shows its first one.
  const int scene = m.defaultScene >= 0 ? m.defaultScene : 0;
  if (static_cast<std::size_t>(scene) < m.scenes.size()) {
    for (int r : m.scenes[static_cast<std::size_t>(scene)].nodes) {
      // A scene may name only nodes without a parent. A child listed here would be spawned twice,
      // once as a root and once below its parent.
      if (r < 0 || static_cast<std::size_t>(r) >= node_count || out.nodes[static_cast<std::size_t>(r)].parent >= 0)
        return std::unexpected(fmt::format("the scene names node {}, which is not a root", r));
      out.scene.push_back(static_cast<std::uint32_t>(r));
    }
  } else {
    // With no usable scene, every node without a parent becomes a root, so the whole file is
    // shown.
    for (std::uint32_t i = 0; i < node_count; ++i)
      if (out.nodes[i].parent < 0) out.scene.push_back(i);
  }
  return {};
}

std::expected<void, std::string> read_pictures(const tinygltf::Model& m, const std::filesystem::path& path,
                                               ModelFile& out) {
  // Decoding the pictures is most of the time a model takes to read: one task each.
  std::vector<std::expected<Image, std::string>> decoded(m.images.size(), std::unexpected(std::string()));
  // Each task writes only its own slot of `decoded`, so no lock is needed. The vector has its full
  // size beforehand and does not move while the tasks run.
  tbb::parallel_for(std::size_t{0}, m.images.size(), [&](std::size_t i) {
    const auto& img = m.images[i];
    if (!img.image.empty())
      decoded[i] = decode_image(
          img.image, fmt::format("{} picture {}", path.string(), img.name.empty() ? std::to_string(i) : img.name));
  });
  // Errors are looked at here, in file order, so a file with several broken pictures reports the
  // same one each time, whichever task finished first.
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (m.images[i].image.empty()) {
      // The null keeps later pictures at their own numbers, as materials refer to them by index.
      // shared_assets treats a null picture as a map that is not there.
      out.images.push_back(nullptr);
      LOG_WARN("engine::scene", "{}: picture {} has no data", path.string(), i);
      continue;
    }
    if (!decoded[i]) return std::unexpected(decoded[i].error());
    out.images.push_back(std::make_shared<const Image>(std::move(*decoded[i])));
  }
  return {};
}

// Needs the pictures already read, because image numbers are checked against out.images. Factors
// are copied only when the file's array has the expected length; otherwise the MaterialDef's
// default stays.
void read_materials(const tinygltf::Model& m, ModelFile& out) {
  for (const auto& src : m.materials) {
    ModelFile::MaterialDef d;
    d.name = src.name;
    const auto& pbr = src.pbrMetallicRoughness;
    if (pbr.baseColorFactor.size() == 4)
      d.base_color = {static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
                      static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3])};
    d.metallic = static_cast<float>(pbr.metallicFactor);
    d.roughness = static_cast<float>(pbr.roughnessFactor);
    if (src.emissiveFactor.size() == 3)
      d.emissive = {static_cast<float>(src.emissiveFactor[0]), static_cast<float>(src.emissiveFactor[1]),
                    static_cast<float>(src.emissiveFactor[2])};
    d.occlusion_strength = static_cast<float>(src.occlusionTexture.strength);
    d.double_sided = src.doubleSided;
    d.base_color_map = texture_ref(m, pbr.baseColorTexture.index);
    d.metallic_roughness_map = texture_ref(m, pbr.metallicRoughnessTexture.index);
    d.occlusion_map = texture_ref(m, src.occlusionTexture.index);
    d.emissive_map = texture_ref(m, src.emissiveTexture.index);
    for (auto* t : {&d.base_color_map, &d.metallic_roughness_map, &d.occlusion_map, &d.emissive_map})
      if (t->image >= static_cast<int>(out.images.size())) t->image = -1;
    out.materials.push_back(std::move(d));
  }
}

// Comes after the materials, whose count limits the numbers accepted here. A material of -1 means
// none was given, and instantiate then uses the shared fallback.
std::expected<void, std::string> read_meshes(const tinygltf::Model& m, ModelFile& out) {
  for (const auto& src : m.meshes) {
    ModelFile::MeshDef d;
    d.name = src.name;
    for (const auto& p : src.primitives) {
      Mesh mesh;
      if (auto r = read_primitive(m, p, mesh); !r)
        return std::unexpected(fmt::format("mesh {}: {}", src.name, r.error()));
      // A surface drawn in the default white would hide a broken file.
      if (p.material < -1 || p.material >= static_cast<int>(out.materials.size()))
        return std::unexpected(fmt::format("mesh {}: material {} is not there", src.name, p.material));
      const int material = p.material;
      // The mesh is held by shared pointer to const, so copies of the ModelFile share the vertex
      // data.
      d.primitives.push_back({std::make_shared<const Mesh>(std::move(mesh)), material});
    }
    out.meshes.push_back(std::move(d));
  }
  return {};
}

// Joints are kept as node numbers and become entities only in instantiate, which lets several
// copies of a model use one definition.
std::expected<void, std::string> read_skins(const tinygltf::Model& m, ModelFile& out) {
  const std::size_t node_count = out.nodes.size();
  for (const auto& src : m.skins) {
    ModelFile::SkinDef d;
    for (int j : src.joints) {
      if (j < 0 || static_cast<std::size_t>(j) >= node_count)
        return std::unexpected(fmt::format("skin {} names no node {}", src.name, j));
      d.joints.push_back(static_cast<std::uint32_t>(j));
    }
    // A skin without the matrices gets identities, meaning that its mesh is already laid out in
    // each joint's space.
    d.inverse_bind.assign(d.joints.size(), math::mat4f{1.0f});
    if (src.inverseBindMatrices >= 0) {
      auto r = read_accessor(m, src.inverseBindMatrices, 16);
      if (!r) return std::unexpected(r.error());
      // More matrices than joints are accepted and the extra ones ignored; joint j always pairs
      // with matrix j.
      if (r->size() < d.joints.size())
        return std::unexpected(fmt::format("skin {} has too few inverse bind matrices", src.name));
      for (std::size_t j = 0; j < d.joints.size(); ++j)
        for (int c = 0; c < 4; ++c)
          for (int row = 0; row < 4; ++row) d.inverse_bind[j][c][row] = (*r)[j][static_cast<std::size_t>(c * 4 + row)];
    }
    out.skins.push_back(std::move(d));
  }
  return {};
}

std::expected<void, std::string> check_joints(const ModelFile& out) {
  // A joint index past the skin would read a bone matrix that is not there on the GPU.
  for (const auto& n : out.nodes) {
    // The check goes by node because the pairing is made there: one mesh can be used by two nodes
    // with skins of different sizes, and has to fit both.
    if (n.mesh < 0 || n.skin < 0) continue;
    // The numbers index the skin's joint list, not the file's nodes, so a skin of 4 joints allows
    // 0 to 3. Joints with a weight of zero are checked too.
    const auto joints = out.skins[static_cast<std::size_t>(n.skin)].joints.size();
    for (const auto& p : out.meshes[static_cast<std::size_t>(n.mesh)].primitives)
      for (const auto& j : p.mesh->joints)
        for (auto index : j)
          if (index >= joints)
            return std::unexpected(fmt::format("mesh {} names joint {} of a skin of {}",
                                               out.meshes[static_cast<std::size_t>(n.mesh)].name, index, joints));
  }
  return {};
}

// Turns each animation into a clip and keeps only channels that move, turn or scale a node. A clip
// left with no channels is still added, so that clip numbers match the file's.
std::expected<void, std::string> read_clips(const tinygltf::Model& m, ModelFile& out) {
  const std::size_t node_count = out.nodes.size();
  for (const auto& src : m.animations) {
    AnimationClip clip;
    clip.name = src.name;
    for (const auto& ch : src.channels) {
      ChannelPath what;
      if (ch.target_path == "translation")
        what = ChannelPath::Translation;
      else if (ch.target_path == "rotation")
        what = ChannelPath::Rotation;
      else if (ch.target_path == "scale")
        what = ChannelPath::Scale;
      else
        continue;  // morph target weights: the meshes have no morph targets
      if (ch.target_node < 0 || static_cast<std::size_t>(ch.target_node) >= node_count || ch.sampler < 0 ||
          static_cast<std::size_t>(ch.sampler) >= src.samplers.size())
        return std::unexpected(fmt::format("clip {} has a channel without a node or sampler", src.name));
      const auto& s = src.samplers[static_cast<std::size_t>(ch.sampler)];
      ClipChannel c;
      c.node = static_cast<std::uint32_t>(ch.target_node);
      c.path = what;
      // Everything but STEP is joined linearly, cubic splines included.
      c.interpolation = s.interpolation == "STEP" ? Interpolation::Step : Interpolation::Linear;
      auto times = read_accessor(m, s.input, 1);
      if (!times) return std::unexpected(times.error());
      auto values = read_accessor(m, s.output, what == ChannelPath::Rotation ? 4 : 3);
      if (!values) return std::unexpected(values.error());
      // Cubic splines store an in-tangent, the value and an out-tangent per key; the value
      // alone, joined linearly, is close enough for clips sampled every frame.
      const std::size_t per_key = s.interpolation == "CUBICSPLINE" ? 3 : 1;
      // sample() takes the first and last key without looking, so a channel with no keys must not
      // get through. For a spline, 2 keys need 6 values, and key 1 takes its value from number 1 *
      // 3 + 1 = 4.
      if (times->empty() || values->size() != times->size() * per_key)
        return std::unexpected(fmt::format("clip {}: a channel's keys and values do not match", src.name));
      for (std::size_t k = 0; k < times->size(); ++k) {
        float t = (*times)[k][0];
        // sample() searches the times with upper_bound, which needs them sorted. Equal neighbours
        // are allowed.
        if (k > 0 && t < c.times.back())
          return std::unexpected(fmt::format("clip {}: key times go backwards", src.name));
        c.times.push_back(t);
        const auto& v = (*values)[k * per_key + (per_key == 3 ? 1 : 0)];
        c.values.push_back({v[0], v[1], v[2], what == ChannelPath::Rotation ? v[3] : 0.0f});
      }
      // The clip lasts as long as its longest channel; shorter ones hold their last value until
      // then.
      clip.seconds = std::max(clip.seconds, c.times.back());
      clip.channels.push_back(std::move(c));
    }
    out.clips.push_back(std::move(clip));
  }
  return {};
}

std::expected<ModelFile, std::string> read_whole(const std::vector<std::uint8_t>& bytes,
                                                 const std::filesystem::path& path) {
  // The parsed model is only a source: `out` keeps copies of what it needs, and `m` is gone when
  // this returns.
  auto m = parse_gltf(bytes, path);
  if (!m) return std::unexpected(m.error());
  ModelFile out;
  out.path = path;
  // Each stage reads what the ones before it have checked.
  if (auto r = read_nodes(*m, out); !r) return std::unexpected(r.error());
  if (auto r = check_ancestry(out); !r) return std::unexpected(r.error());
  if (auto r = read_roots(*m, out); !r) return std::unexpected(r.error());
  if (auto r = read_pictures(*m, path, out); !r) return std::unexpected(r.error());
  read_materials(*m, out);
  if (auto r = read_meshes(*m, out); !r) return std::unexpected(r.error());
  if (auto r = read_skins(*m, out); !r) return std::unexpected(r.error());
  if (auto r = check_joints(out); !r) return std::unexpected(r.error());
  if (auto r = read_clips(*m, out); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace

std::expected<ModelFile, std::string> read_model(const std::vector<std::uint8_t>& bytes,
                                                 const std::filesystem::path& path) {
  auto model = read_whole(bytes, path);
  // The reader's own words seldom say which file they are about.
  if (!model && !model.error().starts_with(path.string()))
    return std::unexpected(fmt::format("{}: {}", path.string(), model.error()));
  return model;
}

// ---- sampling ----

namespace {

// Key values keep a quaternion as x, y, z, w, while the quaternion constructor takes w first.
math::quatf as_quat(math::float4 v) { return math::quatf{v.w, v.x, v.y, v.z}; }

// The value of one channel at time t. The channel must have at least one key and sorted times,
// which read_clips ensures. Before the first key and after the last, the end values are held.
math::float4 sample(const ClipChannel& c, float t) {
  const auto& ts = c.times;
  if (t <= ts.front()) return c.values.front();
  if (t >= ts.back()) return c.values.back();
  // upper_bound gives the first key later than t, and the one before it is at or before t. With
  // keys at 0, 1 and 2 and t = 1.5, hi is 2, lo is 1 and s is 0.5. The early returns above keep
  // both inside the list.
  auto hi = static_cast<std::size_t>(std::upper_bound(ts.begin(), ts.end(), t) - ts.begin());
  auto lo = hi - 1;
  if (c.interpolation == Interpolation::Step) return c.values[lo];
  const float span = ts[hi] - ts[lo];
  const float s = span > 0 ? (t - ts[lo]) / span : 0.0f;
  // Rotations are interpolated along the arc, since blending their four numbers linearly would
  // shorten the quaternion and make the turning speed uneven.
  if (c.path == ChannelPath::Rotation) {
    auto q = slerp(as_quat(c.values[lo]), as_quat(c.values[hi]), s);
    return {q.x, q.y, q.z, q.w};
  }
  return c.values[lo] + (c.values[hi] - c.values[lo]) * s;
}

}  // namespace

// The node's pose in this clip, or nothing if no channel moves it. What the clip leaves alone
// comes from `rest`: a clip that only rotates a node keeps its rest translation and scale. If two
// channels drive the same property, the later one wins.
std::optional<Transform> sample_clip(const AnimationClip& clip, std::uint32_t node, float time, const Transform& rest) {
  std::optional<Transform> out;
  for (const auto& c : clip.channels) {
    if (c.node != node) continue;
    if (!out) out = rest;
    auto v = sample(c, time);
    switch (c.path) {
      case ChannelPath::Translation: out->translation = v.xyz; break;
      case ChannelPath::Rotation: out->rotation = normalize(as_quat(v)); break;
      case ChannelPath::Scale: out->scale = v.xyz; break;
    }
  }
  return out;
}

// Only adds up time, at each clip's own speed. The time may run past the clip's end or below zero;
// animate_models wraps or clamps a copy of it when sampling.
void advance_animations(World& w) {
  const auto dt = static_cast<float>(w.res<VirtualTime>().delta);
  for (auto [e, p] : w.query<AnimationPlayer>())
    for (auto& c : p.clips)
      if (c.active && !c.paused) c.time += dt * c.speed;
}

// Blends every active clip of a player into one pose per node, weighted by the clips' weights,
// then writes the result to the node entities' local transforms.
void animate_models(World& w) {
  auto* files = w.try_res<Assets<ModelFile>>();
  if (!files) return;
  // Running sums for one node: each pose times its clip's weight, and the total of those weights
  // to divide by at the end.
  struct Blend {
    math::float3 translation{0}, scale{0};
    math::float4 rotation{0};
    float weight = 0;
  };
  std::vector<Blend> blends;
  for (auto [e, player] : w.query<AnimationPlayer>()) {
    const ModelFile* file = files->get(player.file);
    // A player whose file is not loaded is skipped, and its entities keep the transforms they
    // have.
    if (!file) continue;
    // assign clears the sums left by the previous player while reusing the vector's memory.
    blends.assign(file->nodes.size(), Blend{});
    for (std::size_t ci = 0; ci < player.clips.size() && ci < file->clips.size(); ++ci) {
      const auto& state = player.clips[ci];
      if (!state.active || state.weight <= 0) continue;
      const auto& clip = file->clips[ci];
      float t = state.time;
      // The double fmod also wraps negative times, as when a clip plays backwards: in a 2 second
      // clip, -0.5 stays -0.5 after the first fmod, becomes 1.5 after the addition, and stays 1.5.
      // A clip of zero length skips this, since fmod by zero gives NaN.
      if (clip.seconds > 0)
        t = state.loop ? std::fmod(std::fmod(t, clip.seconds) + clip.seconds, clip.seconds)
                       : std::clamp(t, 0.0f, clip.seconds);
      // sample_clip already gathers all of a node's channels, so each node is taken once per clip.
      // Without this, a node with three channels would add its pose and weight three times.
      std::vector<bool> done(file->nodes.size(), false);
      for (const auto& ch : clip.channels) {
        if (done[ch.node]) continue;
        done[ch.node] = true;
        // This always holds a value, because ch.node comes from a channel of this very clip.
        auto pose = sample_clip(clip, ch.node, t, file->nodes[ch.node].local);
        auto& b = blends[ch.node];
        math::float4 q{pose->rotation.x, pose->rotation.y, pose->rotation.z, pose->rotation.w};
        // Quaternions q and -q are one turn; add them on the same side of the sphere.
        if (b.weight > 0 && dot(q, b.rotation) < 0) q = -q;
        b.translation += pose->translation * state.weight;
        b.scale += pose->scale * state.weight;
        b.rotation += q * state.weight;
        b.weight += state.weight;
      }
    }
    for (std::size_t n = 0; n < blends.size() && n < player.targets.size(); ++n) {
      auto& b = blends[n];
      // Nodes that no active clip moves are not written, so code elsewhere can place them. It also
      // means that a node keeps its last pose once its clips stop.
      if (b.weight <= 0) continue;
      auto* tf = w.get<Transform>(player.targets[n]);
      if (!tf) continue;
      const auto& rest = file->nodes[n].local;
      // A total weight below 1 is filled up with the rest pose: one clip at 0.25 gives a quarter
      // of its pose and three quarters of rest. This lets a clip fade in or out smoothly.
      if (b.weight < 1) {
        const float r = 1 - b.weight;
        math::float4 q{rest.rotation.x, rest.rotation.y, rest.rotation.z, rest.rotation.w};
        if (dot(q, b.rotation) < 0) q = -q;
        b.translation += rest.translation * r;
        b.scale += rest.scale * r;
        b.rotation += q * r;
        b.weight = 1;
      }
      // Above 1, the division makes a weighted mean: two clips at weight 1 sum to 2, and each
      // counts for half. The rotation needs no division, since normalising removes its length
      // anyway.
      tf->translation = b.translation / b.weight;
      tf->scale = b.scale / b.weight;
      tf->rotation = normalize(as_quat(b.rotation));
    }
  }
}

// Computes the bone matrices for each skinned mesh entity. It reads world matrices, so it must run
// after they have been brought up to date for the frame.
void pose_skins(World& w) {
  for (auto [e, skin, gt] : w.query<Skin, GlobalTransform>()) {
    // Bones are wanted relative to the mesh entity, so that applying its own world matrix
    // afterwards cancels this inverse and leaves the vertices where the joints put them.
    const auto to_mesh = inverse(gt.matrix);
    SkinPose pose;
    pose.bones.resize(skin.joints.size(), math::mat4f{1.0f});
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
      auto* jt = w.get<GlobalTransform>(skin.joints[j]);
      // A joint whose entity has no world matrix keeps the identity set above, so the other bones
      // stay at their right numbers.
      if (!jt) continue;
      const math::mat4f ibm =
          skin.inverse_bind && j < skin.inverse_bind->size() ? (*skin.inverse_bind)[j] : math::mat4f{1.0f};
      // Read from right to left: the inverse bind matrix takes a vertex from the mesh into the
      // joint's bind space, the joint's matrix takes it to the world, and to_mesh brings it back
      // to the mesh entity.
      pose.bones[j] = to_mesh * jt->matrix * ibm;
    }
    w.insert(e, std::move(pose));
  }
}

// ---- spawning ----

namespace {

// The engine assets made from one file, shared by every copy of it.
struct Shared {
  // The version of the ModelFile these assets were made from; shared_assets rebuilds them when it
  // no longer matches.
  std::uint64_t version = 0;
  std::vector<std::vector<Handle<Mesh>>> meshes;  // by mesh, by primitive
  // In the file's material order, so a primitive's material number indexes it directly.
  std::vector<Handle<Material>> materials;
  // Kept so that release_model can remove the pictures, which are otherwise reachable only through
  // material parameters.
  std::vector<Handle<Image>> pictures;
  std::vector<std::shared_ptr<const std::vector<math::mat4f>>> inverse_binds;
  // For primitives that name no material. A valid handle here also tells a filled entry from a
  // newly made one.
  Handle<Material> fallback;
};
struct SharedModels {
  // Keyed by the file handle's id. Adding to a map does not move its other entries, so the
  // reference shared_assets returns holds until its own entry is erased.
  std::map<std::uint32_t, Shared> files;
};

// A file's material without its pictures.
Material surface(const ModelFile::MaterialDef& m) {
  // Used both by shared_assets, which then adds the maps, and by material_part, which returns the
  // material as it is.
  Material mat;
  mat.package = "lit";
  mat.params["baseColor"] = m.base_color;
  mat.params["metallic"] = m.metallic;
  mat.params["roughness"] = m.roughness;
  mat.params["emissive"] = m.emissive;
  mat.params["occlusionStrength"] = m.occlusion_strength;
  mat.double_sided = m.double_sided;
  return mat;
}

// Returns the assets made from a file, making them on the first call and again when the file's
// version has changed. Every copy of the model spawned from the same handle gets the same handles
// back.
Shared& shared_assets(World& w, Handle<ModelFile> h, const ModelFile& file) {
  auto& cache = w.init_resource(SharedModels{});
  const auto version = w.res<Assets<ModelFile>>().version(h);
  auto& s = cache.files[h.id];
  // A new entry starts with version 0, which alone could be taken for a match, so the fallback
  // handle must be valid as well.
  if (s.version == version && s.fallback.valid()) return s;
  s = Shared{};
  s.version = version;
  auto& meshes = w.res_mut<Assets<Mesh>>();
  auto& materials = w.res_mut<Assets<Material>>();
  auto& images = w.res_mut<Assets<Image>>();
  // Colour pictures are sRGB, the others (roughness, occlusion) linear; one upload each.
  // Each is named after its file, so that later steps can tell a model's pictures apart.
  auto* server = w.try_res_mut<AssetServer>();
  const auto file_path = server ? server->path(h) : std::nullopt;
  // Keyed by picture number and colour space, because one picture may serve both ways. Picture 3
  // used as base colour and as occlusion becomes two images, named "#Image3" and "#Image3/linear".
  std::map<std::pair<int, bool>, Handle<Image>> pictures;
  auto picture = [&](const ModelFile::TextureRef& t, bool srgb) -> std::optional<Texture> {
    // No texture is returned for a map that is not there or a picture without data, and the
    // material then goes without that parameter.
    if (t.image < 0 || !file.images[static_cast<std::size_t>(t.image)]) return std::nullopt;
    auto key = std::make_pair(t.image, srgb);
    auto it = pictures.find(key);
    if (it == pictures.end()) {
      // Copied because the file's pictures are const and shared, while the srgb flag differs by
      // use.
      Image img = *file.images[static_cast<std::size_t>(t.image)];
      img.srgb = srgb;
      it = pictures.emplace(key, images.add(std::move(img))).first;
      s.pictures.push_back(it->second);
      if (file_path) server->name(it->second, fmt::format("{}#Image{}{}", *file_path, t.image, srgb ? "" : "/linear"));
    }
    return Texture{it->second, t.smooth, t.repeat, true};
  };
  for (const auto& m : file.materials) {
    Material mat = surface(m);
    if (auto t = picture(m.base_color_map, true)) mat.params["baseColorMap"] = *t;
    if (auto t = picture(m.metallic_roughness_map, false)) mat.params["metallicRoughnessMap"] = *t;
    if (auto t = picture(m.occlusion_map, false)) mat.params["occlusionMap"] = *t;
    if (auto t = picture(m.emissive_map, true)) mat.params["emissiveMap"] = *t;
    s.materials.push_back(materials.add(std::move(mat)));
  }
  {
    // glTF's default material: white, fully rough, not metallic.
    Material mat;
    mat.package = "lit";
    mat.params["baseColor"] = math::float4{1};
    mat.params["metallic"] = 1.0f;
    mat.params["roughness"] = 1.0f;
    mat.params["emissive"] = math::float3{0};
    mat.params["occlusionStrength"] = 1.0f;
    s.fallback = materials.add(std::move(mat));
  }
  for (const auto& m : file.meshes) {
    auto& list = s.meshes.emplace_back();
    // The mesh is copied into the asset store, so the ModelFile keeps its own for mesh_part and
    // for later rebuilds.
    for (const auto& p : m.primitives) list.push_back(meshes.add(*p.mesh));
  }
  for (const auto& skin : file.skins)
    s.inverse_binds.push_back(std::make_shared<const std::vector<math::mat4f>>(skin.inverse_bind));
  return s;
}

// Builds one copy of the model under `root`: a scene entity, one entity per reachable node below
// it, then skins and the animation player. `file` must stay valid throughout, and its indices must
// have passed read_whole's checks.
void instantiate(World& w, Entity root, Handle<ModelFile> h, const ModelFile& file) {
  auto& shared = shared_assets(w, h, file);
  Entity scene = w.spawn_with(Transform{}, GlobalTransform{}, Visibility{});
  set_parent(w, scene, root);
  AnimationPlayer player;
  player.file = h;
  // Indexed by node number, like the blends in animate_models. Nodes that the scene does not reach
  // keep an empty Entity.
  player.targets.assign(file.nodes.size(), Entity{});
  player.clips.assign(file.clips.size(), ClipState{});
  // Parents first, so every node's parent entity exists when it is made.
  std::deque<std::pair<std::uint32_t, Entity>> todo;
  for (auto r : file.scene) todo.emplace_back(r, scene);
  // Skins wait until all nodes exist, since a mesh's joints may come later in the walk than the
  // mesh itself.
  std::vector<std::pair<Entity, int>> skinned;
  while (!todo.empty()) {
    auto [index, parent] = todo.front();
    todo.pop_front();
    const auto& node = file.nodes[index];
    // The node's rest transform is its starting pose, and ModelNode leads from any node entity
    // back to the root and to the node's number in the file.
    Entity e = w.spawn_with(node.local, GlobalTransform{}, Visibility{}, ModelNode{root, index});
    if (!node.name.empty()) w.insert(e, Name{node.name});
    set_parent(w, e, parent);
    player.targets[index] = e;
    if (node.mesh >= 0) {
      const auto& mesh = file.meshes[static_cast<std::size_t>(node.mesh)];
      for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
        // A node with several primitives carries each on a child of its own, so every
        // mesh entity has one material to find and swap.
        Entity holder = e;
        if (mesh.primitives.size() > 1) {
          holder = w.spawn_with(Transform{}, GlobalTransform{}, Visibility{});
          set_parent(w, holder, e);
        }
        const int mi = mesh.primitives[p].material;
        MeshRenderer mr{shared.meshes[static_cast<std::size_t>(node.mesh)][p],
                        mi >= 0 ? shared.materials[static_cast<std::size_t>(mi)] : shared.fallback};
        w.insert(holder, mr);
        if (mi >= 0) w.insert(holder, GltfMaterial{file.materials[static_cast<std::size_t>(mi)].name});
        // The holder is noted, not the node, because the Skin has to sit on the entity that
        // carries the MeshRenderer.
        if (node.skin >= 0) skinned.emplace_back(holder, node.skin);
      }
    }
    for (auto c : node.children) todo.emplace_back(c, e);
  }
  for (auto [e, skin_index] : skinned) {
    const auto& def = file.skins[static_cast<std::size_t>(skin_index)];
    Skin skin;
    // Node numbers become entities in the skin's own joint order, which the vertices' joint
    // numbers and the inverse bind matrices both follow.
    for (auto j : def.joints) skin.joints.push_back(player.targets[j]);
    skin.inverse_bind = shared.inverse_binds[static_cast<std::size_t>(skin_index)];
    // A skinned mesh is placed by its joints, not by where its node sits.
    w.component<MeshRenderer>(e).culling = false;
    w.insert(e, std::move(skin));
  }
  // The player is moved away only now, because the loop above still reads its targets.
  w.insert(scene, std::move(player));
  // This marks the model as done: spawn_scenes skips entities that have it, so leaving it out
  // would spawn another copy on every run.
  w.insert(root, ModelSpawned{scene});
}

}  // namespace

// Removes a file and everything made from it, but only when no Model and no AnimationPlayer refers
// to it. Otherwise it changes nothing and returns false, so a caller can try again later. The
// player check covers spawned scenes whose root no longer has its Model.
bool release_model(World& w, Handle<ModelFile> h) {
  for (auto [e, model] : w.query<Model>())
    if (model.file == h) return false;
  for (auto [e, player] : w.query<AnimationPlayer>())
    if (player.file == h) return false;
  auto* server = w.try_res_mut<AssetServer>();
  if (auto* cache = w.try_res_mut<SharedModels>()) {
    if (auto it = cache->files.find(h.id); it != cache->files.end()) {
      auto& meshes = w.res_mut<Assets<Mesh>>();
      for (const auto& list : it->second.meshes)
        for (auto m : list) meshes.remove(m);
      auto& materials = w.res_mut<Assets<Material>>();
      for (auto m : it->second.materials) materials.remove(m);
      materials.remove(it->second.fallback);
      auto& images = w.res_mut<Assets<Image>>();
      for (auto p : it->second.pictures) {
        images.remove(p);
        // shared_assets gave these pictures names in the asset server, so the names have to go
        // along with the images.
        if (server) server->forget(p);
      }
      cache->files.erase(it);
    }
  }
  if (auto* files = w.try_res_mut<Assets<ModelFile>>()) files->remove(h);
  if (server) server->forget(h);
  // True means that nothing holds the file any more, even if it had never been spawned and there
  // was no cache entry to clear.
  return true;
}

void spawn_scenes(World& w) {
  auto* files = w.try_res<Assets<ModelFile>>();
  if (!files) return;
  // Gathered first and spawned afterwards, because instantiate adds entities and inserts
  // ModelSpawned, the very component this query filters on. Models whose file is still loading are
  // left for a later run.
  std::vector<std::pair<Entity, Handle<ModelFile>>> ready;
  for (auto [e, model] : w.query<Model>().without<ModelSpawned>())
    if (files->get(model.file)) ready.emplace_back(e, model.file);
  for (auto [e, h] : ready) {
    // The scene is parented to this entity, so it needs transforms; any it already has are kept,
    // so a model can be placed before its file arrives.
    if (!w.has<Transform>(e)) w.insert(e, Transform{});
    if (!w.has<GlobalTransform>(e)) w.insert(e, GlobalTransform{});
    instantiate(w, e, h, *w.res<Assets<ModelFile>>().get(h));
  }
}

namespace {

// The numbers of a label "{first}{i}/{second}{j}"; j is absent when `second` has no number.
std::optional<std::pair<std::size_t, std::size_t>> label_numbers(std::string_view label, std::string_view first,
                                                                 std::string_view second, bool second_number) {
  if (!label.starts_with(first)) return std::nullopt;
  label.remove_prefix(first.size());
  std::size_t i = 0, j = 0;
  auto [end, ec] = std::from_chars(label.data(), label.data() + label.size(), i);
  // Text without digits, or a number too large for size_t, is refused here and not read as zero.
  if (ec != std::errc{} || end == label.data()) return std::nullopt;
  label.remove_prefix(static_cast<std::size_t>(end - label.data()));
  if (!label.starts_with("/") || !label.substr(1).starts_with(second)) return std::nullopt;
  label.remove_prefix(1 + second.size());
  // Without a second number the label must end here: "Material1/std" gives {1, 0}, while
  // "Material1/std2" gives nothing.
  if (!second_number) return label.empty() ? std::optional{std::pair{i, j}} : std::nullopt;
  auto [end2, ec2] = std::from_chars(label.data(), label.data() + label.size(), j);
  // The second number must reach the end of the label, so "Mesh2/Primitive0" gives {2, 0} and
  // "Mesh2/Primitive0x" gives nothing.
  if (ec2 != std::errc{} || end2 != label.data() + label.size() || end2 == label.data()) return std::nullopt;
  return std::pair{i, j};
}

}  // namespace

std::expected<Mesh, std::string> mesh_part(const ModelFile& file, std::string_view label) {
  const auto numbers = label_numbers(label, "Mesh", "Primitive", true);
  if (!numbers) return std::unexpected(fmt::format("no mesh part named \"{}\"", label));
  const auto [i, j] = *numbers;
  if (i >= file.meshes.size() || j >= file.meshes[i].primitives.size() || !file.meshes[i].primitives[j].mesh)
    return std::unexpected(fmt::format("the file has no {}", label));
  // Returns a copy that does not depend on the file, which the Mesh loader drops right after this
  // call.
  return *file.meshes[i].primitives[j].mesh;
}

std::expected<Material, std::string> material_part(const ModelFile& file, std::string_view label) {
  const auto numbers = label_numbers(label, "Material", "std", false);
  if (!numbers) return std::unexpected(fmt::format("no material part named \"{}\"", label));
  const auto i = numbers->first;
  if (i >= file.materials.size()) return std::unexpected(fmt::format("the file has no {}", label));
  // Only the factors and flags come along; the file's texture maps are not part of the result.
  return surface(file.materials[i]);
}

void scene_plugin(App& app) {
  auto& w = app.world();
  // Each asset type is added only if no other plugin has done so, which keeps stores that already
  // hold assets.
  if (!w.has_resource<Assets<ModelFile>>()) add_asset<ModelFile>(app);
  if (!w.has_resource<Assets<Mesh>>()) add_asset<Mesh>(app);
  if (!w.has_resource<Assets<Material>>()) add_asset<Material>(app);
  if (!w.has_resource<Assets<Image>>()) add_asset<Image>(app);
  // The loaders are registered only if the asset server is in the world by the time this plugin
  // runs; the systems below are added either way.
  if (auto* server = w.try_res_mut<AssetServer>()) {
    // The root is copied into each loader, so they do not refer back to the server.
    auto root = server->root();
    server->register_loader<ModelFile>(
        [root](const std::vector<std::uint8_t>& b, const std::string& path) { return read_model(b, root / path); });
    // Parts of a model file, asked for as "models/x.glb#Mesh0/Primitive0".
    const auto split = [](const std::string& path) {
      const auto hash = path.find('#');
      // A path without '#' gives an empty label, which the part functions refuse with a message.
      return std::pair{path.substr(0, hash), hash == std::string::npos ? std::string{} : path.substr(hash + 1)};
    };
    server->register_loader<Mesh>(
        [root, split](const std::vector<std::uint8_t>& b, const std::string& path) -> std::expected<Mesh, std::string> {
          const auto [file, label] = split(path);
          // Every part asked for reads the whole model file again, pictures included, and keeps
          // just the one part.
          auto model = read_model(b, root / file);
          if (!model) return std::unexpected(model.error());
          auto part = mesh_part(*model, label);
          if (!part) return std::unexpected(fmt::format("{}: {}", path, part.error()));
          return part;
        });
    server->register_loader<Material>([root, split](const std::vector<std::uint8_t>& b,
                                                    const std::string& path) -> std::expected<Material, std::string> {
      const auto [file, label] = split(path);
      auto model = read_model(b, root / file);
      if (!model) return std::unexpected(model.error());
      auto part = material_part(*model, label);
      if (!part) return std::unexpected(fmt::format("{}: {}", path, part.error()));
      return part;
    });
  }
  // Running after the assets are loaded lets a model spawn in the same pass in which its file
  // arrives.
  app.add_system(Stage::PreUpdate, "engine::spawn_scenes", spawn_scenes).after("engine::load_assets");
  app.add_system(Stage::Update, "engine::advance_animations", advance_animations);
  // Poses are written as local transforms, so they must be in place before propagation turns them
  // into the world matrices that pose_skins reads.
  app.add_system(Stage::PostUpdate, "engine::animate_models", animate_models).before("engine::propagate_transforms");
  app.add_system(Stage::PostUpdate, "engine::pose_skins", pose_skins).after("engine::propagate_transforms");
}

}  // namespace engine
