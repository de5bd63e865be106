/*
 * Mirrors the game's world into Filament objects and draws it. Each frame, entities with meshes,
 * lights, cameras and interface nodes are matched with cached engine objects keyed by entity,
 * while meshes, pictures and materials are cached by asset id and refreshed when their version
 * changes. Models are posed earlier, after transforms have been propagated. The frame then renders
 * off-screen views, window views and the interface, collects read-backs, destroys replaced
 * textures and reports its figures. Filament objects are not reference counted, so the order of
 * creation and destruction matters throughout.
 */
#include "engine/render.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

#include <filament/Camera.h>
#include <filament/Engine.h>
#include <filament/Fence.h>
#include <filament/IndexBuffer.h>
#include <filament/IndirectLight.h>
#include <filament/LightManager.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/RenderTarget.h>
#include <filament/RenderableManager.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/SwapChain.h>
#include <filament/Texture.h>
#include <filament/TextureSampler.h>
#include <filament/TransformManager.h>
#include <filament/VertexBuffer.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <gltfio/Animator.h>
#include <gltfio/AssetLoader.h>
#include <gltfio/FilamentAsset.h>
#include <gltfio/MaterialProvider.h>
#include <gltfio/ResourceLoader.h>
#include <math/mat3.h>
#include <utils/NameComponentManager.h>
#include <utils/EntityManager.h>
#include <utils/Log.h>

#include "engine/gizmos.hpp"
#include "engine/log.hpp"
#include "engine/scene.hpp"
#include "engine/text.hpp"

// Filament 1.9 prints its log lines ("FEngine ... created at", "Using soft CircularBuffer")
// straight to the standard streams and offers no hook. This definition stands in for the
// library's own: the program's symbol is found before the shared library's, so the lines
// reach the structured logger at debug level and the standard streams carry only the
// program's messages.
namespace utils::io {
// Filament writes into this stream's buffer and flushes when a message is complete. The function
// must be noexcept to match the library's declaration, so an exception leaving it would end the
// program.
ostream& LogStream::flush() noexcept {
  Buffer& buf = getBuffer();
  // The view points into the stream's own buffer, which is why the buffer is reset after the
  // message has been logged and not before.
  std::string_view text(buf.get() != nullptr ? buf.get() : "");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (!text.empty()) {
    try {
      LOG_DEBUG("render", "filament: {}", text);
    } catch (...) {
      // A log line is never worth ending the program for.
    }
  }
  // Also done when nothing was logged; otherwise the old text would be repeated at the front of
  // the next message.
  buf.reset();
  return *this;
}
}  // namespace utils::io
#include "engine/ui.hpp"
#include "engine/window.hpp"

namespace engine {

namespace {
const std::uint8_t standard_package[] = {
#include "materials/standard.inc"
};
const std::uint8_t textured_package[] = {
#include "materials/textured.inc"
};
const std::uint8_t gizmo_package[] = {
#include "materials/gizmo.inc"
};
const std::uint8_t gizmo_top_package[] = {
#include "materials/gizmo_top.inc"
};
const std::uint8_t ui_package[] = {
#include "materials/ui.inc"
};
}  // namespace

// Decodes sRGB to the linear values used everywhere else, for example 0.5 to about 0.214. Alpha is
// not encoded and passes through unchanged.
Color Color::srgb(float r, float g, float b, float a) {
  auto lin = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
  return {lin(r), lin(g), lin(b), a};
}

// Gives the cascade boundaries as fractions of the shadow range, the form Filament expects. With
// near 0, far 1000, first 10 and 3 cascades the bounds are 10 and 10 x 100^(1/2) = 100, giving
// {0.01, 0.1, 1}. Unused entries stay at 1.
std::array<float, 3> Cascades::splits() const {
  std::array<float, 3> out{1.0f, 1.0f, 1.0f};
  // Keeps the division below defined when far does not lie beyond near.
  const float span = std::max(far - near, 1e-3f);
  // A single cascade has no inner boundary: the loop does not run, so n - 1 = 0 never becomes a
  // divisor.
  const int n = std::clamp<int>(count, 1, 4);
  for (int i = 0; i + 1 < n; ++i) {
    // Far bounds first * (far / first)^(i / (n - 1)): even steps on a logarithmic scale.
    const float bound = first * std::pow(far / std::max(first, 1e-3f), static_cast<float>(i) / static_cast<float>(n - 1));
    out[static_cast<std::size_t>(i)] = std::clamp((bound - near) / span, 0.0f, 1.0f);
  }
  return out;
}

// Starts from the standard parameters so that both packages share names; the tint takes the base
// colour's place and multiplies nothing here.
Material Material::textured(Texture picture, Color tint, float metallic, float roughness) {
  Material m = standard(tint, metallic, roughness);
  m.package = "textured";
  m.params["baseColorMap"] = picture;
  return m;
}

Material Material::standard(Color base, float metallic, float roughness, Color emissive) {
  Material m;
  m.package = "standard";
  m.params["baseColor"] = math::float4{base.r, base.g, base.b, base.a};
  m.params["metallic"] = metallic;
  m.params["roughness"] = roughness;
  m.params["emissive"] = math::float4{emissive.r, emissive.g, emissive.b, emissive.a};
  return m;
}

// ---- meshes ----

Mesh Mesh::cube(float size) {
  // Four vertices per face, 24 in all, because neighbouring faces need different normals at the
  // same corner.
  Mesh m;
  const float h = size / 2;
  const math::float3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto& n : normals) {
    // Two axes across the face, chosen so that the winding faces outwards.
    math::float3 u = std::abs(n.y) > 0.5f ? math::float3{1, 0, 0} : math::float3{0, 1, 0};
    // With n and u at right angles, u, v and n form a right-handed set, so corners listed in the
    // order below run counter-clockwise from outside.
    math::float3 v = cross(n, u);
    auto base = static_cast<std::uint32_t>(m.positions.size());
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      // The normal pushes the corner out to its face. For size 2 and normal +X, u is +Y and v is
      // +Z, so corner (-1, -1) becomes (1, -1, -1).
      m.positions.push_back((n + u * c[0] + v * c[1]) * h);
      m.normals.push_back(n);
      m.uvs.push_back({(c[0] + 1) / 2, (c[1] + 1) / 2});
    }
    // Counter-clockwise seen from outside: (u, v) with n = u x v... so reverse when needed.
    bool ccw = dot(cross(u, v), n) > 0;
    if (ccw)
      m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    else
      m.indices.insert(m.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
  }
  return m;
}

// A square in the XZ plane around the origin, visible from above.
Mesh Mesh::plane(float size) {
  Mesh m;
  const float h = size / 2;
  m.positions = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
  m.normals.assign(4, {0, 1, 0});
  m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // The corners run from -Z to +Z, so 0, 2, 1 is the counter-clockwise order seen from +Y; 0, 1, 2
  // would face down.
  m.indices = {0, 2, 1, 0, 3, 2};
  return m;
}

// A grid of rings from the north pole to the south pole. With 16 segments there are 8 rings and 9
// x 17 = 153 vertices.
Mesh Mesh::sphere(float radius, int segments) {
  Mesh m;
  const int rings = std::max(segments / 2, 2);
  // Too small a request still gives a closed body: at least 3 segments round and 2 rings from pole
  // to pole.
  segments = std::max(segments, 3);
  for (int r = 0; r <= rings; ++r) {
    float phi = static_cast<float>(M_PI) * static_cast<float>(r) / static_cast<float>(rings);
    // The end is included on purpose: the last vertex repeats the first position with u = 1
    // instead of 0, so the picture does not run backwards across the seam.
    for (int s = 0; s <= segments; ++s) {
      float theta = 2.0f * static_cast<float>(M_PI) * static_cast<float>(s) / static_cast<float>(segments);
      // The unit direction doubles as the normal, and scaled by the radius it is the position.
      math::float3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
      m.positions.push_back(n * radius);
      m.normals.push_back(n);
      m.uvs.push_back({static_cast<float>(s) / static_cast<float>(segments), static_cast<float>(r) / static_cast<float>(rings)});
    }
  }
  const auto stride = static_cast<std::uint32_t>(segments + 1);
  for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(rings); ++r)
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
      // a lies on the upper ring and b straight below it. The quad between them is split so that
      // both triangles face outwards; at the poles one of the two has no area.
      std::uint32_t a = r * stride + s, b = a + stride;
      m.indices.insert(m.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
  return m;
}

// Moves the clocks only; the time is neither wrapped nor clamped here, which pose_models does once
// it knows the clip's length. Negative speeds therefore run the value below zero.
void advance_animations(World& w) {
  const auto dt = static_cast<float>(w.res<VirtualTime>().delta);
  for (auto [e, a] : w.query<Animation>())
    if (a.playing) a.time += dt * a.speed;
}

// The request is an entity spawned through the command queue. It lives until deliver has handed
// out the picture, and its id identifies the result.
Entity request_screenshot(World& w, std::filesystem::path path) {
  return w.commands().spawn(ScreenshotRequest{std::move(path)});
}

// ---- the renderer ----

namespace {

namespace fl = filament;

// Vertex and index buffers of one mesh, with the bounding box and the asset version they were
// built from.
struct GpuMesh {
  fl::VertexBuffer* vb = nullptr;
  fl::IndexBuffer* ib = nullptr;
  fl::Box box;
  std::uint32_t count = 0;
  std::uint64_t version = 0;
};
// One material instance per material asset, shared by everything drawn with it.
struct GpuMaterial {
  fl::MaterialInstance* mi = nullptr;
  std::string package;
  std::uint64_t version = 0;
  std::map<std::uint32_t, std::uint64_t> images;  // image id -> texture generation bound
};
struct GpuTexture {
  // Owned by the entry in textures_, but merely borrowed in target_views_.
  fl::Texture* texture = nullptr;
  std::uint32_t width = 0, height = 0;
  bool srgb = true, mipmaps = true;
  std::uint64_t version = 0;     // of the image last uploaded
  std::uint64_t generation = 0;  // grows when the texture object is replaced
};
// What a renderable was built from. sync_drawables compares these values with the current ones to
// decide whether it must be built again.
struct Drawable {
  utils::Entity entity;
  Handle<Mesh> mesh;
  Handle<Material> material;
  std::uint64_t mesh_version = 0;
  fl::MaterialInstance* mi = nullptr;
  bool in_scene = false;
};
// Filament fixes a light's type when it is built, so the kind is remembered to notice a change.
struct LightState {
  utils::Entity entity;
  bool directional;
};
// Kept for as long as the entity has its camera, even while the camera is inactive.
struct CameraState {
  utils::Entity entity;
  fl::Camera* camera = nullptr;
  fl::View* view = nullptr;
};
// An off-screen image: colour, depth and the render target that joins them, built and destroyed
// together.
struct Target {
  fl::Texture* color = nullptr;
  fl::Texture* depth = nullptr;
  fl::RenderTarget* rt = nullptr;
  std::uint32_t width = 0, height = 0;
};
// A material whose first use may still be compiling. The pointer serves for comparison alone; the
// fence, made after a drawn frame, tells when the backend has worked through the commands up to
// there.
struct Warming {
  fl::Material* material;
  fl::Fence* fence = nullptr;
};
// The destination of a read-back. Filament writes straight into data, so the vector must not be
// resized or moved from until arrived is set.
struct Pixels {
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0, height = 0;
  bool arrived = false;
};

// Uploads are carried out later on the backend's thread, so they get a copy of their own that
// outlives the caller's vector. The elements are copied bytewise and must be plain data.
template <class T>
void* heap_copy(const std::vector<T>& v) {
  void* p = std::malloc(v.size() * sizeof(T));
  std::memcpy(p, v.data(), v.size() * sizeof(T));
  return p;
}
// Called by Filament once the upload has taken the data; the counterpart of the malloc in
// heap_copy.
void free_copy(void* buffer, size_t, void*) { std::free(buffer); }

// Turns a picture of 4-byte pixels upside down in place, swapping rows from the outside in. With
// an odd height the middle row stays where it is.
void flip_rows(std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h) {
  const std::size_t row = std::size_t{w} * 4;
  std::vector<std::uint8_t> tmp(row);
  for (std::uint32_t y = 0; y < h / 2; ++y) {
    auto* a = px.data() + y * row;
    auto* b = px.data() + (h - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
}

// Filament takes normals as a quaternion that holds the whole tangent frame. The normal should
// have length 1, since it goes into the rotation matrix as it is.
math::float4 tangent_frame(math::float3 n) {
  // Near the poles the cross product with the Y axis shrinks towards zero and could not be
  // normalised, so a fixed X tangent is used there.
  math::float3 t = std::abs(n.y) < 0.999f ? normalize(cross(math::float3{0, 1, 0}, n)) : math::float3{1, 0, 0};
  math::float3 b = cross(n, t);
  auto q = math::mat3f::packTangentFrame(math::mat3f{t, b, n});
  return q.xyzw;
}

// Owns every Filament object the game uses, apart from what glTF assets hold themselves. The
// caches below are filled on demand by frame and pose_models and emptied by the destructor, which
// needs the engine to be alive until its last line.
class Renderer {
 public:
  explicit Renderer(const RenderSettings& s) : settings_(s) {
    // The OpenGL backend draws through GLX, headless or not, and ends the process when it
    // finds no X server; tell the caller instead.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) throw std::runtime_error("cannot start the renderer: no X display (DISPLAY is not set)");
    engine_ = fl::Engine::create(fl::Engine::Backend::OPENGL);
    if (!engine_) throw std::runtime_error("cannot start the renderer (OpenGL)");
    renderer_ = engine_->createRenderer();
    scene_ = engine_->createScene();
    // Without a window the swap chain has a fixed size and exists from the start; with one,
    // update_window makes it as soon as a native handle is there. It must be readable for
    // screenshots.
    if (s.headless) swap_ = engine_->createSwapChain(s.width, s.height, fl::SwapChain::CONFIG_READABLE);
  }
  // Takes things down from users to used: renderables and lights first, then buffers and material
  // instances, then textures and materials, and the engine last. Filament refuses to give up a
  // material that still has instances.
  ~Renderer() {
    // Waits for queued uploads and read-backs, whose callbacks still touch memory owned by the
    // program.
    engine_->flushAndWait();
    drop_gizmos();
    for (auto& [e, m] : models_) drop_model(m);
    // Assets were returned to the loader just above, so the loader can go now. The material
    // provider and the name manager are used by it and follow.
    if (gltf_loader_) {
      gltfio::AssetLoader::destroy(&gltf_loader_);
      gltf_materials_->destroyMaterials();
      delete gltf_materials_;
      delete gltf_names_;
    }
    for (auto& [e, q] : ui_quads_) {
      engine_->destroy(q.entity);
      engine_->destroy(q.mi);
    }
    // These were made together by ui_view, so the view stands for all of them.
    if (ui_view_) {
      engine_->destroy(ui_view_);
      engine_->destroy(ui_scene_);
      engine_->destroyCameraComponent(ui_camera_entity_);
      engine_->destroy(quad_vb_);
      engine_->destroy(quad_ib_);
      engine_->destroy(white_);
    }
    for (auto& [e, d] : drawables_) engine_->destroy(d.entity);
    for (auto& [e, l] : lights_) engine_->destroy(l.entity);
    for (auto& [e, c] : cameras_) destroy_camera(c);
    for (auto& [id, m] : meshes_) {
      engine_->destroy(m.vb);
      engine_->destroy(m.ib);
    }
    for (auto& [id, m] : materials_) engine_->destroy(m.mi);
    for (auto& [id, t] : textures_) engine_->destroy(t.texture);
    // Normally empty, since frame clears the list; it holds something when textures were replaced
    // after the last frame was finished.
    for (auto* t : retired_textures_) engine_->destroy(t);
    for (auto& w : warming_)
      if (w.fence) engine_->destroy(w.fence);
    for (auto& [name, m] : packages_) engine_->destroy(m);
    for (auto& [id, t] : targets_) destroy_target(t);
    // The scene merely points at these lights; whichever of the two was in use, both belong to the
    // renderer.
    if (ambient_) engine_->destroy(ambient_);
    if (environment_) engine_->destroy(environment_);
    if (swap_) engine_->destroy(swap_);
    engine_->destroy(scene_);
    engine_->destroy(renderer_);
    fl::Engine::destroy(&engine_);
  }

  // The two entry points, run as systems: pose_models in the post-update stage and frame in the
  // render stage.
  void frame(World& w);
  void pose_models(World& w);

 private:
  void destroy_camera(CameraState& c) {
    engine_->destroy(c.view);
    engine_->destroyCameraComponent(c.entity);
    utils::EntityManager::get().destroy(c.entity);
  }
  void destroy_target(Target& t) {
    engine_->destroy(t.rt);
    engine_->destroy(t.color);
    engine_->destroy(t.depth);
  }
  fl::Material* package(World& w, const std::string& name);
  GpuMesh* mesh(World& w, Handle<Mesh> h);
  GpuTexture* texture(World& w, const Texture& t);
  GpuTexture* target_texture(World& w, Handle<Image> h);
  GpuTexture* cube_texture(World& w, Handle<Image> h);
  void sync_environment(World& w);
  void bind(World& w, GpuMaterial& g, const Material& src);
  fl::MaterialInstance* material(World& w, Handle<Material> h);
  Target* target(World& w, Handle<Image> h);
  void sync_drawables(World& w);
  void sync_lights(World& w);
  void draw_gizmos(World& w);
  void layout_ui(World& w);
  fl::View* ui_view();
  void drop_gizmos();
  std::vector<std::pair<int, fl::View*>> sync_cameras(World& w, std::vector<std::pair<int, std::pair<fl::View*, Target*>>>& offscreen);
  void update_window(World& w);
  void count_pending();
  void deliver(World& w);

  // A copy, so later changes to the resource have no effect on a running renderer.
  RenderSettings settings_;
  fl::Engine* engine_ = nullptr;
  fl::Renderer* renderer_ = nullptr;
  fl::Scene* scene_ = nullptr;
  fl::SwapChain* swap_ = nullptr;
  // The native window the swap chain was made for; a different handle means a new swap chain.
  void* swap_window_ = nullptr;
  // Size of the drawing surface this frame, set by update_window before anything else needs it.
  // Zero means there is nothing to draw on.
  std::uint32_t surface_w_ = 0, surface_h_ = 0;
  // The flat light from the AmbientLight resource, used whenever no camera brings an environment.
  fl::IndirectLight* ambient_ = nullptr;
  // A null entry records that a package could not be loaded, so the files are not searched for on
  // every frame.
  std::map<std::string, fl::Material*> packages_;
  std::map<std::uint32_t, GpuMesh> meshes_;
  std::map<std::uint32_t, GpuMaterial> materials_;
  std::map<std::uint32_t, GpuTexture> textures_;
  std::map<std::uint32_t, GpuTexture> target_views_;  // not owned: the targets' colour textures
  // The environment light of the camera that has one, and what it was made from.
  fl::IndirectLight* environment_ = nullptr;
  // Picture ids and texture generations; when any of them differs the light has to be built again.
  std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::uint64_t> environment_from_{};
  // Replaced textures wait here until the frame has been rendered, because material instances may
  // still refer to them until then.
  std::vector<fl::Texture*> retired_textures_;
  // Entries are handed out by pointer during a frame, which relies on std::map never moving its
  // elements.
  std::map<std::uint32_t, Target> targets_;
  std::map<Entity, Drawable> drawables_;
  std::map<Entity, LightState> lights_;
  std::map<Entity, CameraState> cameras_;
  std::vector<Warming> warming_;
  struct GizmoBatch {
    utils::Entity entity;
    fl::VertexBuffer* vb;
    fl::IndexBuffer* ib;
  };
  std::vector<GizmoBatch> gizmo_batches_;
  // The interface: its own scene and view over the window, one quad per node.
  struct UiQuad {
    // A unit quad, stretched to the node's box by its transform.
    utils::Entity entity;
    fl::MaterialInstance* mi = nullptr;
    bool in_scene = false;
    bool custom = false;  // drawn with the node's own material
  };
  fl::Scene* ui_scene_ = nullptr;
  fl::View* ui_view_ = nullptr;
  utils::Entity ui_camera_entity_;
  fl::Camera* ui_camera_ = nullptr;
  fl::VertexBuffer* quad_vb_ = nullptr;
  fl::IndexBuffer* quad_ib_ = nullptr;
  fl::Texture* white_ = nullptr;
  std::map<Entity, UiQuad> ui_quads_;
  struct LabelPicture {
    // Everything that influences the drawn text, joined into one string; an unequal key means
    // drawing again.
    std::string key;
    Handle<Image> image;
  };
  std::map<Entity, LabelPicture> labels_;
  // glTF models.
  gltfio::MaterialProvider* gltf_materials_ = nullptr;
  gltfio::AssetLoader* gltf_loader_ = nullptr;
  utils::NameComponentManager* gltf_names_ = nullptr;
  // The loaded model of one entity; entities that name the same file each get an asset of their
  // own, so each can be posed separately.
  struct ModelState {
    gltfio::FilamentAsset* asset = nullptr;  // null: the file could not be used
    Handle<ModelFile> file;
    std::uint64_t version = 0;
    // Carries the entity's world transform; the model's root hangs below it and keeps the
    // transform from its file.
    utils::Entity anchor;
    bool in_scene = false;
    // Entities of the asset that have a name, gathered once at loading so that posing need not
    // search for them.
    std::vector<std::pair<std::string, utils::Entity>> named;
  };
  std::map<Entity, ModelState> models_;
  void drop_model(ModelState& m);
  std::optional<Handle<Image>> label_picture(World& w, Entity e, const Caption& label, const ComputedNode& box, float scale);
  bool ui_visible_ = false;
  // Read-backs under way, each with the request entity or image that it answers.
  std::vector<std::pair<Entity, std::shared_ptr<Pixels>>> shots_;
  std::vector<std::pair<Handle<Image>, std::shared_ptr<Pixels>>> readbacks_;
  // Whether read-backs arrive bottom row first and need turning over.
  bool flip_window_ = false;
  bool flip_targets_ = false;
};

// Finds a compiled material by name. The built-in five come from memory; any other name is looked
// up as a .filamat file in the configured directory, then under the assets, then in the build tree
// if that was compiled in.
fl::Material* Renderer::package(World& w, const std::string& name) {
  if (auto it = packages_.find(name); it != packages_.end()) return it->second;
  std::vector<std::uint8_t> bytes;
  const void* data = nullptr;
  std::size_t size = 0;
  if (name == "standard") {
    data = standard_package;
    size = sizeof(standard_package);
  } else if (name == "textured") {
    data = textured_package;
    size = sizeof(textured_package);
  } else if (name == "gizmo") {
    data = gizmo_package;
    size = sizeof(gizmo_package);
  } else if (name == "gizmo_top") {
    data = gizmo_top_package;
    size = sizeof(gizmo_top_package);
  } else if (name == "ui") {
    data = ui_package;
    size = sizeof(ui_package);
  } else {
    std::vector<std::filesystem::path> places;
    if (!settings_.material_dir.empty()) places.push_back(settings_.material_dir / (name + ".filamat"));
    if (auto* server = w.try_res<AssetServer>()) places.push_back(server->resolve("materials/" + name + ".filamat"));
#ifdef ENGINE_BUILT_MATERIALS
    // Compiled by the build (kestrune_materials), for runs from the build tree.
    places.push_back(std::filesystem::path(ENGINE_BUILT_MATERIALS) / (name + ".filamat"));
#endif
    for (auto& p : places) {
      // Opened at its end so that tellg gives the size. The first file that opens wins.
      std::ifstream in(p, std::ios::binary | std::ios::ate);
      if (!in) continue;
      auto size_read = static_cast<std::size_t>(in.tellg());
      bytes.resize(size_read);
      in.seekg(0);
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size_read));
      break;
    }
    if (bytes.empty()) {
      LOG_ERROR("engine::render", "material package {} not found", name);
      packages_[name] = nullptr;
      return nullptr;
    }
    // The bytes live in a local vector, so the material has to be built before this function
    // returns.
    data = bytes.data();
    size = bytes.size();
  }
  fl::Material* m = fl::Material::Builder().package(data, size).build(*engine_);
  if (!m) LOG_ERROR("engine::render", "material package {} is not valid", name);
  packages_[name] = m;
  // Each new material counts as pending until a fence shows that its first frame has gone through.
  if (m) warming_.push_back({m});
  return m;
}

// Uploads a mesh, or returns the cached buffers while its version is unchanged. An unknown mesh,
// or one without positions or indices, gives null and its entity is not drawn.
GpuMesh* Renderer::mesh(World& w, Handle<Mesh> h) {
  auto* store = w.try_res<Assets<Mesh>>();
  const Mesh* src = store ? store->get(h) : nullptr;
  if (!src || src->positions.empty() || src->indices.empty()) return nullptr;
  auto version = store->version(h);
  auto& g = meshes_[h.id];
  if (g.vb && g.version == version) return &g;
  // The renderable using these buffers still refers to them now. sync_drawables sees the new
  // version on return and rebuilds it within the same frame.
  if (g.vb) {
    engine_->destroy(g.vb);
    engine_->destroy(g.ib);
  }
  const auto n = static_cast<std::uint32_t>(src->positions.size());
  std::vector<math::float4> tangents(n);
  // A missing normal is taken to point up, so the tangent buffer has one entry per position
  // however short the list is.
  for (std::uint32_t i = 0; i < n; ++i)
    tangents[i] = tangent_frame(i < src->normals.size() ? src->normals[i] : math::float3{0, 1, 0});
  std::vector<math::float2> uvs = src->uvs;
  // Padded with zeros or cut to the number of positions, because the upload below reads exactly n
  // entries.
  uvs.resize(n, math::float2{0, 0});
  g.vb = fl::VertexBuffer::Builder()
             .vertexCount(n)
             .bufferCount(3)
             .attribute(fl::VertexAttribute::POSITION, 0, fl::VertexBuffer::AttributeType::FLOAT3)
             .attribute(fl::VertexAttribute::TANGENTS, 1, fl::VertexBuffer::AttributeType::FLOAT4)
             .attribute(fl::VertexAttribute::UV0, 2, fl::VertexBuffer::AttributeType::FLOAT2)
             .build(*engine_);
  // From here the copy belongs to Filament, which calls free_copy when it is done with it.
  g.vb->setBufferAt(*engine_, 0, {heap_copy(src->positions), n * sizeof(math::float3), free_copy});
  g.vb->setBufferAt(*engine_, 1, {heap_copy(tangents), n * sizeof(math::float4), free_copy});
  g.vb->setBufferAt(*engine_, 2, {heap_copy(uvs), n * sizeof(math::float2), free_copy});
  g.count = static_cast<std::uint32_t>(src->indices.size());
  g.ib = fl::IndexBuffer::Builder().indexCount(g.count).bufferType(fl::IndexBuffer::IndexType::UINT).build(*engine_);
  g.ib->setBuffer(*engine_, {heap_copy(src->indices), g.count * sizeof(std::uint32_t), free_copy});
  // Starts inside out, so the first position sets both corners. The box is used for culling and
  // for fitting shadows.
  math::float3 lo{1e30f}, hi{-1e30f};
  for (auto& p : src->positions) {
    lo = min(lo, p);
    hi = max(hi, p);
  }
  g.box = fl::Box().set(lo, hi);
  g.version = version;
  return &g;
}

// Returns the GPU side of a picture: render targets and cubes go their own way, plain pictures are
// uploaded when their version changes. Null means not usable yet, and callers go on without it.
GpuTexture* Renderer::texture(World& w, const Texture& t) {
  auto* store = w.try_res<Assets<Image>>();
  const Image* img = store ? store->get(t.image) : nullptr;
  if (img && img->render_target) return target_texture(w, t.image);
  if (img && img->faces == 6) return cube_texture(w, t.image);
  // The data must cover width x height pixels of 4 bytes; a shorter buffer would be read past its
  // end by the flip and the upload.
  if (!img || img->width == 0 || img->height == 0 || img->rgba.size() < std::size_t{img->width} * img->height * 4)
    return nullptr;
  auto version = store->version(t.image);
  auto& g = textures_[t.image.id];
  if (g.texture && g.version == version) return &g;
  // With equal size and format the new pixels go into the existing texture. The generation then
  // stays the same, and materials need not be bound again.
  bool same = g.texture && g.width == img->width && g.height == img->height && g.srgb == img->srgb && g.mipmaps == t.mipmaps;
  if (!same) {
    // Materials still point at the old texture until they are bound again this frame;
    // it is destroyed at the end of the frame.
    if (g.texture) retired_textures_.push_back(g.texture);
    std::uint8_t levels = 1;
    // Halves the longer side down to 1: 256 takes eight steps, giving 9 levels.
    if (t.mipmaps)
      for (auto m = std::max(img->width, img->height); m > 1; m /= 2) ++levels;
    g.texture = fl::Texture::Builder()
                    .width(img->width)
                    .height(img->height)
                    .levels(levels)
                    .sampler(fl::Texture::Sampler::SAMPLER_2D)
                    .format(img->srgb ? fl::Texture::InternalFormat::SRGB8_A8 : fl::Texture::InternalFormat::RGBA8)
                    .usage(fl::Texture::Usage::DEFAULT)
                    .build(*engine_);
    g.width = img->width;
    g.height = img->height;
    g.srgb = img->srgb;
    g.mipmaps = t.mipmaps;
    // Tells materials and the environment light that their texture pointer is out of date.
    ++g.generation;
  }
  // The sampler reads the first row given at v = 0 from the bottom; pictures are handed
  // over bottom row first so that v = 0 is their top edge, as in model files.
  std::vector<std::uint8_t> rows = img->rgba;
  flip_rows(rows, img->width, img->height);
  g.texture->setImage(*engine_, 0,
                      fl::Texture::PixelBufferDescriptor(heap_copy(rows), rows.size(),
                                                         fl::Texture::Format::RGBA, fl::Texture::Type::UBYTE, free_copy));
  if (g.texture->getLevels() > 1) g.texture->generateMipmaps(*engine_);
  g.version = version;
  return &g;
}

// Lets a material show what a camera has drawn. Asking for the texture creates the target if need
// be, so it does not matter whether the material or the camera comes first.
GpuTexture* Renderer::target_texture(World& w, Handle<Image> h) {
  Target* t = target(w, h);
  if (!t) return nullptr;
  // A view of the target's colour: the target owns the texture.
  auto& g = target_views_[h.id];
  // A resized target has new textures, so the generation grows and materials that show it are
  // bound again.
  if (g.texture != t->color) {
    g.texture = t->color;
    g.width = t->width;
    g.height = t->height;
    g.mipmaps = false;
    ++g.generation;
  }
  return &g;
}

constexpr std::uint32_t SMALL_CUBE = 16;

// Uploads six square faces stored one after another, in 8-bit or half-float pixels. Every change
// of version makes a new texture, and the raised generation in turn has the environment light
// rebuilt.
GpuTexture* Renderer::cube_texture(World& w, Handle<Image> h) {
  auto& store = w.res<Assets<Image>>();
  const Image* img = store.get(h);
  if (!img) return nullptr;
  const std::size_t face = std::size_t{img->width} * img->height * img->texel_bytes();
  // Cube faces must be square, and all six must be present.
  if (img->width == 0 || img->width != img->height || img->rgba.size() < face * 6) return nullptr;
  auto version = store.version(h);
  auto& g = textures_[h.id];
  if (g.texture && g.version == version) return &g;
  const bool half = img->texels == Image::Texels::Rgba16f;
  // Filament takes the diffuse light from the cube's texels around the normal, one texel
  // apart: a face of one texel would blend with its neighbours everywhere, so such faces go
  // up as evenly filled larger ones, whose centres then hold their own colour.
  const std::uint32_t size = img->width == 1 ? SMALL_CUBE : img->width;
  if (g.texture) retired_textures_.push_back(g.texture);
  g.texture = fl::Texture::Builder()
                  .width(size)
                  .height(size)
                  .levels(1)
                  .sampler(fl::Texture::Sampler::SAMPLER_CUBEMAP)
                  .format(half ? fl::Texture::InternalFormat::RGBA16F
                               : (img->srgb ? fl::Texture::InternalFormat::SRGB8_A8 : fl::Texture::InternalFormat::RGBA8))
                  .build(*engine_);
  // The source's size, not the enlarged one.
  g.width = img->width;
  g.height = img->height;
  g.srgb = img->srgb;
  g.mipmaps = false;
  ++g.generation;
  // The faces lie one after the other in the order Filament takes them: +X, -X, +Y, -Y, +Z, -Z.
  std::vector<std::uint8_t> bytes(img->rgba.begin(), img->rgba.begin() + static_cast<std::ptrdiff_t>(face * 6));
  std::size_t face_bytes = face;
  // Fills each enlarged face with its single pixel. With 4-byte pixels a face grows from 4 to 16 x
  // 16 x 4 = 1024 bytes, and face f starts at f x 1024.
  if (size != img->width) {
    const std::size_t texel = img->texel_bytes();
    face_bytes = std::size_t{size} * size * texel;
    std::vector<std::uint8_t> filled(face_bytes * 6);
    for (std::size_t f = 0; f < 6; ++f)
      for (std::size_t i = 0; i < std::size_t{size} * size; ++i)
        std::memcpy(&filled[f * face_bytes + i * texel], &bytes[f * texel], texel);
    bytes = std::move(filled);
  }
  fl::Texture::FaceOffsets offsets;
  // Byte positions of the faces in the upload, following the enlarged size where there is one.
  for (std::size_t f = 0; f < 6; ++f) offsets[f] = f * face_bytes;
  g.texture->setImage(*engine_, 0,
                      fl::Texture::PixelBufferDescriptor(heap_copy(bytes), bytes.size(), fl::Texture::Format::RGBA,
                                                         half ? fl::Texture::Type::HALF : fl::Texture::Type::UBYTE, free_copy),
                      offsets);
  g.version = version;
  return &g;
}

// Writes the asset's parameters into the instance and notes which texture generations were bound,
// so that material can tell later when a binding has gone stale.
void Renderer::bind(World& w, GpuMaterial& g, const Material& src) {
  g.images.clear();
  for (auto& [name, value] : src.params) {
    // Filament does not accept a name that the material does not declare. Skipping it lets one set
    // of parameters serve packages that declare fewer.
    if (!g.mi->getMaterial()->hasParameter(name.c_str())) continue;
    if (const auto* t = std::get_if<Texture>(&value)) {
      GpuTexture* gt = texture(w, *t);
      if (!gt) continue;
      using S = fl::TextureSampler;
      // Mipmapped filtering is chosen only if the texture has further levels; repeat and smoothing
      // come from the asset's texture reference.
      S sampler(t->smooth ? (gt->texture->getLevels() > 1 ? S::MinFilter::LINEAR_MIPMAP_LINEAR : S::MinFilter::LINEAR)
                          : S::MinFilter::NEAREST,
                t->smooth ? S::MagFilter::LINEAR : S::MagFilter::NEAREST,
                t->repeat ? S::WrapMode::REPEAT : S::WrapMode::CLAMP_TO_EDGE);
      g.mi->setParameter(name.c_str(), gt->texture, sampler);
      g.images[t->image.id] = gt->generation;
      continue;
    }
    std::visit(
        [&](const auto& v) {
          // The visitor is compiled for each type in the variant, including Texture, which was
          // handled above and has no matching overload here.
          if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, Texture>) g.mi->setParameter(name.c_str(), v);
        },
        value);
  }
}

// Returns the instance for a material asset, building or rebinding it when needed. Null means that
// the asset or its package is missing.
fl::MaterialInstance* Renderer::material(World& w, Handle<Material> h) {
  auto* store = w.try_res<Assets<Material>>();
  const Material* src = store ? store->get(h) : nullptr;
  if (!src) return nullptr;
  auto version = store->version(h);
  auto& g = materials_[h.id];
  // Parameters are written again when there is no instance yet or the asset changed; the loop
  // below adds replaced textures as a third reason.
  bool stale = !g.mi || g.version != version;
  // A picture that changed is uploaded again; a new texture object must be bound again.
  for (auto& [id, generation] : g.images) {
    auto img = Handle<Image>{id};
    for (auto& [name, value] : src->params)
      if (const auto* t = std::get_if<Texture>(&value); t && t->image == img) {
        GpuTexture* gt = texture(w, *t);
        if (gt && gt->generation != generation) stale = true;
      }
  }
  if (!stale) return g.mi;
  // An instance belongs to one material for good, so a different package needs a new one. Callers
  // see the changed pointer and rebuild their renderable.
  if (!g.mi || g.package != src->package) {
    fl::Material* m = package(w, src->package);
    if (!m) return nullptr;
    if (g.mi) engine_->destroy(g.mi);
    g.mi = m->createInstance();
    g.package = src->package;
  }
  bind(w, g, *src);
  g.version = version;
  return g.mi;
}

// Returns the off-screen target for an image marked as one, building it on first use and again
// when the size changes. A changed version alone does not matter, since the image's own pixels are
// never uploaded here.
Target* Renderer::target(World& w, Handle<Image> h) {
  auto* store = w.try_res<Assets<Image>>();
  const Image* img = store ? store->get(h) : nullptr;
  if (!img || !img->render_target || img->width == 0 || img->height == 0) return nullptr;
  auto& t = targets_[h.id];
  if (t.rt && t.width == img->width && t.height == img->height) return &t;
  if (t.rt) destroy_target(t);
  t.width = img->width;
  t.height = img->height;
  t.color = fl::Texture::Builder()
                .width(t.width)
                .height(t.height)
                .levels(1)
                .usage(fl::Texture::Usage::COLOR_ATTACHMENT | fl::Texture::Usage::SAMPLEABLE)
                .format(fl::Texture::InternalFormat::RGBA8)
                .build(*engine_);
  t.depth = fl::Texture::Builder()
                .width(t.width)
                .height(t.height)
                .levels(1)
                .usage(fl::Texture::Usage::DEPTH_ATTACHMENT)
                .format(fl::Texture::InternalFormat::DEPTH24)
                .build(*engine_);
  t.rt = fl::RenderTarget::Builder()
             .texture(fl::RenderTarget::AttachmentPoint::COLOR, t.color)
             .texture(fl::RenderTarget::AttachmentPoint::DEPTH, t.depth)
             .build(*engine_);
  return &t;
}

// Filament's fog thickens exponentially with distance, not with its square: the density
// is matched at the distance where the arena's back walls stand behind the fight.
constexpr float FOG_MATCH_DISTANCE = 14.0f;
// Filament fogs everything drawn, the sky too; thinning the fog with height keeps the sky
// overhead in view while the fight's horizon stays misted.
constexpr float FOG_FALLOFF = 0.12f;  // per metre of height
constexpr float FOG_EYE_HEIGHT = 1.3f;

// Overlays distance fog on a camera's effects, working on a copy. Squared falloff exp(-(d x)^2)
// equals exp(-k x) at the matching distance when k = d^2 x 14. A density of 0.05 gives 0.035, and
// the height correction exp(0.12 x 1.3) = 1.17 raises it to about 0.041.
PostEffects with_fog(PostEffects fx, const DistanceFog& fog) {
  fx.fog = true;
  fx.fog_color = fog.color;
  fx.fog_distance = 0.0f;
  fx.fog_height = 0.0f;
  fx.fog_height_falloff = FOG_FALLOFF;
  // The density at the floor, so that it is the matched one at the fight camera's height.
  fx.fog_density = fog.density * fog.density * FOG_MATCH_DISTANCE * std::exp(FOG_FALLOFF * FOG_EYE_HEIGHT);
  fx.fog_max_opacity = 1.0f;
  return fx;
}

// Sets each group of options on every call, so an effect that was switched off or removed since
// the last frame does not linger on the view.
void apply_effects(fl::View& v, fl::Camera& cam, const PostEffects& fx) {
  v.setAntiAliasing(fx.fxaa ? fl::View::AntiAliasing::FXAA : fl::View::AntiAliasing::NONE);
  // Filament counts samples from 1, which means no multisampling; 0 is raised to that.
  v.setSampleCount(std::max<std::uint8_t>(fx.msaa, 1));
  fl::View::BloomOptions bloom;
  bloom.enabled = fx.bloom;
  bloom.strength = fx.bloom_strength;
  v.setBloomOptions(bloom);
  fl::View::AmbientOcclusionOptions ao;
  // Contact shadows are part of Filament's ambient occlusion pass, so that pass must run for
  // either. When contact shadows alone are wanted, an intensity of 0 keeps the occlusion itself
  // invisible.
  ao.enabled = fx.ssao || fx.contact_shadows;
  ao.radius = fx.ssao_radius;
  ao.intensity = fx.ssao ? fx.ssao_intensity : 0.0f;
  ao.ssct.enabled = fx.contact_shadows;
  v.setAmbientOcclusionOptions(ao);
  fl::View::FogOptions fog;
  fog.enabled = fx.fog;
  fog.color = {fx.fog_color.r, fx.fog_color.g, fx.fog_color.b};
  fog.distance = fx.fog_distance;
  fog.density = fx.fog_density;
  fog.height = fx.fog_height;
  fog.heightFalloff = fx.fog_height_falloff;
  fog.maximumOpacity = fx.fog_max_opacity;
  v.setFogOptions(fog);
  fl::View::VignetteOptions vig;
  vig.enabled = fx.vignette;
  vig.midPoint = fx.vignette_mid;
  vig.roundness = fx.vignette_roundness;
  vig.feather = fx.vignette_feather;
  vig.color = {fx.vignette_color.r, fx.vignette_color.g, fx.vignette_color.b, fx.vignette_color.a};
  v.setVignetteOptions(vig);
  fl::View::DepthOfFieldOptions dof;
  dof.enabled = fx.depth_of_field;
  dof.cocScale = fx.blur_scale;
  v.setDepthOfFieldOptions(dof);
  cam.setFocusDistance(fx.focus_distance);
}

// True when the entity or one of its ancestors is hidden.
bool hidden(World& w, Entity e) {
  // The limit ends the walk even if parents were ever linked in a circle; an ancestor that no
  // longer exists counts as visible.
  for (int depth = 0; depth < 256 && w.alive(e); ++depth) {
    if (auto* v = w.get<Visibility>(e); v && !v->visible) return true;
    auto* p = w.get<Parent>(e);
    if (!p) return false;
    e = p->entity;
  }
  return false;
}

// Keeps one renderable per entity that has a mesh and a world transform. What is fixed at building
// time triggers a rebuild; everything else is written again each frame.
void Renderer::sync_drawables(World& w) {
  auto& tm = engine_->getTransformManager();
  auto& rm = engine_->getRenderableManager();
  std::set<Entity> seen;
  for (auto [e, mr, gt] : w.query<MeshRenderer, GlobalTransform>()) {
    GpuMesh* gm = mesh(w, mr.mesh);
    fl::MaterialInstance* mi = material(w, mr.material);
    // Not marked as seen, so an existing renderable is removed below. It must not stay, because it
    // would go on using a mesh or material that is gone.
    if (!gm || !mi) continue;
    seen.insert(e);
    auto it = drawables_.find(e);
    // Geometry and material are compared by what was really built: the mesh version catches new
    // buffers, and the instance pointer catches a replaced material.
    bool rebuild = it == drawables_.end() || it->second.mesh != mr.mesh || it->second.mesh_version != gm->version ||
                   it->second.mi != mi;
    if (rebuild) {
      if (it != drawables_.end()) {
        scene_->remove(it->second.entity);
        // This removes the Filament components; the entity id is a separate thing and is given
        // back by the next line.
        engine_->destroy(it->second.entity);
        utils::EntityManager::get().destroy(it->second.entity);
      }
      Drawable d;
      d.entity = utils::EntityManager::get().create();
      fl::RenderableManager::Builder(1)
          .boundingBox(gm->box)
          .geometry(0, fl::RenderableManager::PrimitiveType::TRIANGLES, gm->vb, gm->ib, 0, gm->count)
          .material(0, mi)
          .castShadows(mr.cast_shadows)
          .receiveShadows(mr.receive_shadows)
          .layerMask(0xff, mr.layers)
          .culling(mr.culling)
          .build(*engine_, d.entity);
      tm.create(d.entity);
      d.mesh = mr.mesh;
      d.material = mr.material;
      d.mesh_version = gm->version;
      d.mi = mi;
      it = drawables_.insert_or_assign(e, d).first;
    }
    auto& d = it->second;
    // The instance is looked up anew each time, since instance numbers may change as components
    // come and go.
    tm.setTransform(tm.getInstance(d.entity), gt.matrix);
    auto ri = rm.getInstance(d.entity);
    rm.setCastShadows(ri, mr.cast_shadows);
    rm.setReceiveShadows(ri, mr.receive_shadows);
    rm.setLayerMask(ri, 0xff, mr.layers);
    rm.setCulling(ri, mr.culling);
    // Hiding takes the renderable out of the scene but keeps it built, so showing it again costs
    // little.
    bool show = !hidden(w, e);
    if (show && !d.in_scene) scene_->addEntity(d.entity);
    if (!show && d.in_scene) scene_->remove(d.entity);
    d.in_scene = show;
  }
  // Drops the renderables of entities that were despawned, lost a component or could not be drawn
  // this time.
  for (auto it = drawables_.begin(); it != drawables_.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    scene_->remove(it->second.entity);
    engine_->destroy(it->second.entity);
    utils::EntityManager::get().destroy(it->second.entity);
    it = drawables_.erase(it);
  }
}

// Gives back the asset and its anchor and leaves the entry ready for another load; calling it on
// an empty entry does nothing.
void Renderer::drop_model(ModelState& m) {
  if (m.asset) {
    // The scene has to let go of the entities before the loader destroys them.
    if (m.in_scene) scene_->removeEntities(m.asset->getEntities(), m.asset->getEntityCount());
    gltf_loader_->destroyAsset(m.asset);
    m.asset = nullptr;
  }
  if (!m.anchor.isNull()) {
    engine_->getTransformManager().destroy(m.anchor);
    utils::EntityManager::get().destroy(m.anchor);
    m.anchor = {};
  }
}

// Loads models, moves them to their entities, applies the running clip and publishes the resulting
// node transforms. It runs after transforms are propagated and before rendering, so other systems
// can attach things to this frame's pose.
void Renderer::pose_models(World& w) {
  auto* files = w.try_res<Assets<ModelFile>>();
  auto& tm = engine_->getTransformManager();
  std::set<Entity> seen;
  for (auto [e, model, gt] : w.query<Model, GlobalTransform>()) {
    seen.insert(e);
    const ModelFile* file = files ? files->get(model.file) : nullptr;
    auto& m = models_[e];
    // The handle names nothing loaded yet, or no longer does. Clearing the remembered file makes
    // sure that a later arrival counts as a change.
    if (!file) {
      drop_model(m);
      m.file = {};
      continue;
    }
    if (m.file != model.file || m.version != files->version(model.file)) {
      drop_model(m);
      // File and version are noted before parsing. A broken file is thus tried and reported once,
      // not on every frame, until it changes.
      m.file = model.file;
      m.version = files->version(model.file);
      m.named.clear();
      // Made on the first model, so games without any pay nothing.
      if (!gltf_loader_) {
        gltf_materials_ = gltfio::createUbershaderLoader(engine_);
        gltf_names_ = new utils::NameComponentManager(utils::EntityManager::get());
        gltf_loader_ = gltfio::AssetLoader::create({engine_, gltf_materials_, gltf_names_});
      }
      const auto& bytes = *file->bytes;
      // Binary glTF files begin with these four letters; anything else is treated as the JSON
      // form. The length check comes first because a shorter file has no four bytes to compare.
      bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
      auto n = static_cast<std::uint32_t>(bytes.size());
      m.asset = binary ? gltf_loader_->createAssetFromBinary(bytes.data(), n) : gltf_loader_->createAssetFromJson(bytes.data(), n);
      if (!m.asset) {
        LOG_ERROR("engine::render", "{}: not a usable glTF model", file->path.string());
        continue;
      }
      auto path = file->path.string();
      // The path is there to find buffers and pictures that the model keeps in files beside it.
      gltfio::ResourceLoader resources({engine_, path.c_str(), true, false});
      if (!resources.loadResources(m.asset)) LOG_ERROR("engine::render", "{}: cannot load the model's buffers or pictures", path);
      // The animator reads the file's animation data, so it is made before that is let go.
      m.asset->getAnimator();
      m.asset->releaseSourceData();
      m.anchor = utils::EntityManager::get().create();
      tm.create(m.anchor);
      // Hanging the root below the anchor lets the entity's matrix be set each frame without
      // overwriting the root's own transform.
      tm.setParent(tm.getInstance(m.asset->getRoot()), tm.getInstance(m.anchor));
      // Tells the game which clips and materials the file has, in the file's order.
      ModelInfo info;
      if (auto* anim = m.asset->getAnimator())
        for (std::size_t i = 0; i < anim->getAnimationCount(); ++i)
          info.clips.push_back({anim->getAnimationName(i), anim->getAnimationDuration(i)});
      for (std::size_t i = 0; i < m.asset->getMaterialInstanceCount(); ++i) {
        const char* name = m.asset->getMaterialInstances()[i]->getName();
        info.materials.emplace_back(name ? name : "");
      }
      for (std::size_t i = 0; i < m.asset->getEntityCount(); ++i) {
        utils::Entity fe = m.asset->getEntities()[i];
        const char* name = m.asset->getName(fe);
        if (name && *name) m.named.emplace_back(name, fe);
      }
      w.insert(e, std::move(info));
      // Materials of the model compile like any other; count them as pending.
      for (std::size_t i = 0; i < m.asset->getMaterialInstanceCount(); ++i) {
        auto* mat = const_cast<fl::Material*>(m.asset->getMaterialInstances()[i]->getMaterial());
        // Instances often share a material, which should be counted once.
        if (std::none_of(warming_.begin(), warming_.end(), [&](auto& wm) { return wm.material == mat; }))
          warming_.push_back({mat});
      }
    }
    if (!m.asset) continue;
    tm.setTransform(tm.getInstance(m.anchor), gt.matrix);
    if (auto* a = w.get<Animation>(e); a && m.asset->getAnimator()) {
      auto* anim = m.asset->getAnimator();
      for (std::size_t i = 0; i < anim->getAnimationCount(); ++i) {
        // Clips are chosen by name, and the first match is used; a name the file lacks leaves the
        // pose as it was.
        if (a->clip != anim->getAnimationName(i)) continue;
        float length = anim->getAnimationDuration(i);
        float t = a->time;
        // The second fmod brings negative times into range: for a clip of 2 s, -0.25 becomes 1.75
        // and 5 becomes 1. Without looping the pose holds at either end. A clip without length
        // would make fmod divide by zero.
        if (length > 0) t = a->loop ? std::fmod(std::fmod(t, length) + length, length) : std::clamp(t, 0.0f, length);
        anim->applyAnimation(i, t);
        break;
      }
      // Has to follow the animation, as the skinning matrices are computed from the nodes' new
      // transforms.
      anim->updateBoneMatrices();
    }
    ModelNodes nodes;
    auto anchor_world = tm.getWorldTransform(tm.getInstance(m.anchor));
    // Removes the entity's placement, which leaves each node's transform relative to the model's
    // anchor.
    auto to_root = inverse(anchor_world);
    for (auto& [name, fe] : m.named) {
      // Names may repeat within a file; the first entity with a name stands for it.
      if (nodes.world.contains(name)) continue;
      auto world_m = tm.getWorldTransform(tm.getInstance(fe));
      nodes.world[name] = world_m;
      nodes.local[name] = to_root * world_m;
    }
    w.insert(e, std::move(nodes));
    bool show = !hidden(w, e);
    if (show != m.in_scene) {
      if (show)
        scene_->addEntities(m.asset->getEntities(), m.asset->getEntityCount());
      else
        scene_->removeEntities(m.asset->getEntities(), m.asset->getEntityCount());
      m.in_scene = show;
    }
  }
  for (auto it = models_.begin(); it != models_.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    drop_model(it->second);
    it = models_.erase(it);
  }
}

// Takes down last frame's lines. The renderables go first because they refer to the buffers.
void Renderer::drop_gizmos() {
  for (auto& b : gizmo_batches_) {
    scene_->remove(b.entity);
    engine_->destroy(b.entity);
    utils::EntityManager::get().destroy(b.entity);
    engine_->destroy(b.vb);
    engine_->destroy(b.ib);
  }
  gizmo_batches_.clear();
}

// One renderable per group, rebuilt every frame from that frame's lines.
void Renderer::draw_gizmos(World& w) {
  // Comes before the early return, so old lines vanish even when the resource is gone.
  drop_gizmos();
  auto* g = w.try_res<Gizmos>();
  if (!g) return;
  for (auto& [name, lines] : g->lines) {
    if (lines.empty()) continue;
    // A group that was drawn to but never configured uses the default settings.
    GizmoGroup settings;
    if (auto it = g->groups.find(name); it != g->groups.end()) settings = it->second;
    if (!settings.enabled) continue;
    // A bias of -1 or less asks for lines on top of everything, which takes a material of its own
    // and the later priority given below.
    fl::Material* mat = package(w, settings.depth_bias <= -1.0f ? "gizmo_top" : "gizmo");
    if (!mat) continue;
    const auto n = static_cast<std::uint32_t>(lines.size() * 2);
    std::vector<math::float3> pos;
    std::vector<std::uint32_t> colors;
    std::vector<std::uint32_t> idx(n);
    pos.reserve(n);
    colors.reserve(n);
    math::float3 lo{1e30f}, hi{-1e30f};
    // Packs red into the lowest byte, matching the order of the UBYTE4 attribute. Adding 0.5
    // rounds: 0.5 becomes 128, and (1, 0.5, 0, 1) becomes 0xFF0080FF.
    auto pack = [](Color c) {
      auto b = [](float f) { return static_cast<std::uint32_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
      return b(c.r) | (b(c.g) << 8) | (b(c.b) << 16) | (b(c.a) << 24);
    };
    for (auto& l : lines) {
      for (auto p : {l.a, l.b}) {
        pos.push_back(p);
        colors.push_back(pack(l.color));
        lo = min(lo, p);
        hi = max(hi, p);
      }
    }
    // Lines share no vertices, so the indices simply count up, two to a line.
    for (std::uint32_t i = 0; i < n; ++i) idx[i] = i;
    GizmoBatch b{utils::EntityManager::get().create(), nullptr, nullptr};
    b.vb = fl::VertexBuffer::Builder()
               .vertexCount(n)
               .bufferCount(2)
               .attribute(fl::VertexAttribute::POSITION, 0, fl::VertexBuffer::AttributeType::FLOAT3)
               .attribute(fl::VertexAttribute::COLOR, 1, fl::VertexBuffer::AttributeType::UBYTE4)
               .normalized(fl::VertexAttribute::COLOR)
               .build(*engine_);
    b.vb->setBufferAt(*engine_, 0, {heap_copy(pos), n * sizeof(math::float3), free_copy});
    b.vb->setBufferAt(*engine_, 1, {heap_copy(colors), n * sizeof(std::uint32_t), free_copy});
    b.ib = fl::IndexBuffer::Builder().indexCount(n).bufferType(fl::IndexBuffer::IndexType::UINT).build(*engine_);
    b.ib->setBuffer(*engine_, {heap_copy(idx), n * sizeof(std::uint32_t), free_copy});
    fl::RenderableManager::Builder(1)
        .boundingBox(fl::Box().set(lo, hi))
        .geometry(0, fl::RenderableManager::PrimitiveType::LINES, b.vb, b.ib, 0, n)
        .material(0, mat->getDefaultInstance())
        .castShadows(false)
        .receiveShadows(false)
        .culling(false)
        .layerMask(0xff, settings.layers)
        .priority(settings.depth_bias <= -1.0f ? 7 : 4)
        .build(*engine_, b.entity);
    scene_->addEntity(b.entity);
    gizmo_batches_.push_back(b);
  }
}

// Creates the interface's view, camera and shared quad on first use. The view has its own scene,
// so the game's lights and cameras do not affect it.
fl::View* Renderer::ui_view() {
  if (ui_view_) return ui_view_;
  ui_scene_ = engine_->createScene();
  ui_view_ = engine_->createView();
  ui_camera_entity_ = utils::EntityManager::get().create();
  ui_camera_ = engine_->createCamera(ui_camera_entity_);
  ui_view_->setScene(ui_scene_);
  ui_view_->setCamera(ui_camera_);
  // Interface colours are shown as given: no tone mapping, no anti-aliasing, no shadows.
  ui_view_->setPostProcessingEnabled(false);
  ui_view_->setShadowingEnabled(false);
  // Blends over what the cameras have drawn instead of replacing it.
  ui_view_->setBlendMode(fl::View::BlendMode::TRANSLUCENT);
  // The quad hangs down from its origin: x runs from 0 to 1 and y from 0 to -1, because layout
  // counts y downwards and Filament upwards. The arrays are static since the uploads below read
  // them later, with no copy made.
  static const math::float3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, -1, 0}, {0, -1, 0}};
  static const math::float2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  static const std::uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
  quad_vb_ = fl::VertexBuffer::Builder()
                 .vertexCount(4)
                 .bufferCount(2)
                 .attribute(fl::VertexAttribute::POSITION, 0, fl::VertexBuffer::AttributeType::FLOAT3)
                 .attribute(fl::VertexAttribute::UV0, 1, fl::VertexBuffer::AttributeType::FLOAT2)
                 .build(*engine_);
  quad_vb_->setBufferAt(*engine_, 0, {corners, sizeof corners});
  quad_vb_->setBufferAt(*engine_, 1, {uvs, sizeof uvs});
  quad_ib_ = fl::IndexBuffer::Builder().indexCount(6).bufferType(fl::IndexBuffer::IndexType::USHORT).build(*engine_);
  quad_ib_->setBuffer(*engine_, {indices, sizeof indices});
  // Stands in for the picture of nodes without one, since the material's sampler needs some
  // texture bound.
  static const std::uint8_t white[4] = {255, 255, 255, 255};
  white_ = fl::Texture::Builder().width(1).height(1).levels(1).format(fl::Texture::InternalFormat::RGBA8).build(*engine_);
  white_->setImage(*engine_, 0, fl::Texture::PixelBufferDescriptor(white, 4, fl::Texture::Format::RGBA, fl::Texture::Type::UBYTE));
  return ui_view_;
}

// The label drawn at the node's size; drawn again only when something it shows changed.
std::optional<Handle<Image>> Renderer::label_picture(World& w, Entity e, const Caption& label, const ComputedNode& box,
                                                     float scale) {
  // Without its font the text cannot be drawn yet, and the node shows its background only.
  auto* fonts = w.try_res<Assets<Font>>();
  const Font* font = fonts ? fonts->get(label.font) : nullptr;
  if (!font) return std::nullopt;
  // Whole pixels, and at least one each way so that a box without area still gives a valid
  // picture.
  auto width = static_cast<std::uint32_t>(std::max(1.0f, std::round(box.width)));
  auto height = static_cast<std::uint32_t>(std::max(1.0f, std::round(box.height)));
  // A copy with its offsets scaled like the text, so the shadow keeps its proportion at every
  // interface scale.
  auto shadow = label.shadow;
  if (shadow) {
    shadow->dx *= scale;
    shadow->dy *= scale;
  }
  // Size and shadow go in already scaled, and the font's version is included, so a new scale or a
  // reloaded font changes the key as well.
  std::string key = fmt::format("{}|{}|{}|{},{},{},{}|{}|{}|{}|{}x{}|{}", label.text, label.font.id, label.size * scale,
                                label.color.r, label.color.g, label.color.b, label.color.a,
                                shadow ? fmt::format("{},{},{},{},{},{}", shadow->color.r, shadow->color.g, shadow->color.b,
                                                     shadow->color.a, shadow->dx, shadow->dy)
                                       : "",
                                static_cast<int>(label.align), label.wrap, width, height, fonts->version(label.font));
  auto& cached = labels_[e];
  if (cached.image.valid() && cached.key == key) return cached.image;
  auto img = draw_text(*font, label.text, label.size * scale, label.color, shadow, label.align, label.wrap, width, height);
  if (!img) {
    LOG_ERROR("engine::ui", "cannot draw text: {}", img.error());
    return std::nullopt;
  }
  auto& images = w.res_mut<Assets<Image>>();
  // The handle is kept for the node's lifetime. New text replaces the image behind it, and the
  // texture cache picks that up through the version.
  if (!cached.image.valid()) cached.image = images.reserve();
  images.set(cached.image, std::move(*img));
  // Stored only after the drawing succeeded, so a failed label is tried again next frame.
  cached.key = std::move(key);
  return cached.image;
}

// Computes every visible node's box, sorts the nodes into drawing order and matches each with a
// quad. The walk goes from parents to children because sizes and places are relative to the
// parent's finished box.
void Renderer::layout_ui(World& w) {
  ui_visible_ = false;
  // With quads left over from earlier nodes the rest must still run once, to remove them.
  if (w.query<Node>().entities_list().empty() && ui_quads_.empty()) return;
  fl::View* view = ui_view();
  const float scale = w.try_res<UiScale>() ? w.res<UiScale>().scale : 1.0f;
  const auto sw = static_cast<float>(surface_w_), sh = static_cast<float>(surface_h_);
  struct Placed {
    Entity e;
    int z;
    std::size_t depth, order;
  };
  std::vector<Placed> placed;
  std::set<Entity> seen;
  // Parents first: walk down from the roots.
  std::vector<std::tuple<Entity, ComputedNode, std::size_t>> todo;
  // A root is a node without a parent, or one whose parent is not an interface node; it is laid
  // out against the whole surface.
  for (auto [e, node] : w.query<Node>()) {
    auto* p = w.get<Parent>(e);
    if (!p || !w.has<Node>(p->entity)) todo.emplace_back(e, ComputedNode{0, 0, sw, sh}, 0);
  }
  std::size_t order = 0;
  while (!todo.empty()) {
    // Copied out before the entry is removed, as references into the vector would not survive
    // pop_back.
    auto [e, parent, depth] = todo.back();
    todo.pop_back();
    auto& node = w.component<Node>(e);
    // Skipping the node skips everything below it too, since its children are never put on the
    // list. Their quads are then removed at the end.
    if (auto* v = w.get<Visibility>(e); v && !v->visible) continue;
    ComputedNode box{parent.x + node.left.resolve(parent.width, scale), parent.y + node.top.resolve(parent.height, scale),
                     node.width.resolve(parent.width, scale), node.height.resolve(parent.height, scale)};
    // Written back to the entity so that other systems can read where the node ended up.
    w.insert(e, box);
    placed.push_back({e, node.z_index, depth, order++});
    // The list is a stack, so children go on in reverse and come off in their own order.
    if (auto* c = w.get<Children>(e))
      for (auto it = c->list.rbegin(); it != c->list.rend(); ++it)
        if (w.has<Node>(*it)) todo.emplace_back(*it, box, depth + 1);
  }
  // The z index weighs most, then depth, which draws children over their parents, and last the
  // order of the walk. A high z therefore lifts a node above others wherever it sits in the tree.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return std::tie(a.z, a.depth, a.order) < std::tie(b.z, b.depth, b.order); });
  fl::Material* mat = package(w, "ui");
  // Returns with the interface still marked invisible, so the frame leaves it out.
  if (!mat) return;
  auto& tm = engine_->getTransformManager();
  for (std::size_t rank = 0; rank < placed.size(); ++rank) {
    Entity e = placed[rank].e;
    seen.insert(e);
    auto& node = w.component<Node>(e);
    auto& box = w.component<ComputedNode>(e);
    auto it = ui_quads_.find(e);
    if (it == ui_quads_.end()) {
      UiQuad q;
      q.entity = utils::EntityManager::get().create();
      q.mi = mat->createInstance();
      // The box covers the unit quad before the transform. Culling is off, so flat or moved quads
      // are not dropped.
      fl::RenderableManager::Builder(1)
          .boundingBox(fl::Box().set(math::float3{0, -1, -1}, math::float3{1, 0, 1}))
          .geometry(0, fl::RenderableManager::PrimitiveType::TRIANGLES, quad_vb_, quad_ib_, 0, 6)
          .material(0, q.mi)
          .culling(false)
          .castShadows(false)
          .receiveShadows(false)
          .build(*engine_, q.entity);
      tm.create(q.entity);
      it = ui_quads_.emplace(e, q).first;
    }
    auto& q = it->second;
    // Later ranks sit nearer the camera; blending then draws them last.
    float z = -90.0f + static_cast<float>(rank) * (80.0f / static_cast<float>(placed.size() + 1));
    // Moves the unit quad to the box and stretches it, turning y round. Depth spreads the ranks
    // between -90 and -10: with three nodes the step is 80 / 4 = 20, giving -90, -70 and -50, all
    // within the camera's range.
    tm.setTransform(tm.getInstance(q.entity), math::mat4f::translation(math::float3{box.x, -box.y, z}) *
                                                  math::mat4f::scaling(math::float3{box.width, box.height, 1}));
    auto& rm = engine_->getRenderableManager();
    if (const auto* custom = w.get<MaterialNode>(e)) {
      // A node with its own material shows nothing until the material can be drawn.
      fl::MaterialInstance* own = material(w, custom->material);
      if (own) rm.setMaterialInstanceAt(rm.getInstance(q.entity), 0, own);
      if (own && !q.in_scene) ui_scene_->addEntity(q.entity);
      if (!own && q.in_scene) ui_scene_->remove(q.entity);
      q.in_scene = own != nullptr;
      q.custom = own != nullptr;
      continue;
    }
    // The node had its own material before and lost it, so the quad goes back to its plain
    // instance.
    if (q.custom) {
      rm.setMaterialInstanceAt(rm.getInstance(q.entity), 0, q.mi);
      q.custom = false;
    }
    q.mi->setParameter("color", math::float4{node.background.r, node.background.g, node.background.b, node.background.a});
    q.mi->setParameter("tint", math::float4{node.tint.r, node.tint.g, node.tint.b, node.tint.a});
    std::optional<Handle<Image>> picture = node.image;
    // A caption takes precedence over the node's image; if its text cannot be drawn, the node
    // shows no picture at all.
    if (auto* label = w.get<Caption>(e)) picture = label_picture(w, e, *label, box, scale);
    GpuTexture* gt = picture ? texture(w, Texture{*picture, true, false, false}) : nullptr;
    using S = fl::TextureSampler;
    q.mi->setParameter("image", gt ? gt->texture : white_, S(S::MinFilter::LINEAR, S::MagFilter::LINEAR));
    q.mi->setParameter("textured", gt ? 1.0f : 0.0f);
    if (!q.in_scene) ui_scene_->addEntity(q.entity);
    q.in_scene = true;
  }
  // Quads of nodes that are gone or hidden are destroyed rather than parked, together with their
  // text pictures.
  for (auto it = ui_quads_.begin(); it != ui_quads_.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    ui_scene_->remove(it->second.entity);
    engine_->destroy(it->second.entity);
    engine_->destroy(it->second.mi);
    utils::EntityManager::get().destroy(it->second.entity);
    if (auto l = labels_.find(it->first); l != labels_.end()) {
      w.res_mut<Assets<Image>>().remove(l->second.image);
      // Only this node's quad used the picture, and it is gone with it.
      if (auto t = textures_.find(l->second.image.id); t != textures_.end()) {
        // Retired instead of destroyed at once, in keeping with the other replaced textures; frame
        // destroys it after rendering.
        retired_textures_.push_back(t->second.texture);
        textures_.erase(t);
      }
      labels_.erase(l);
    }
    it = ui_quads_.erase(it);
  }
  // One unit is one pixel, with the origin in the top left corner and y running down to -sh.
  ui_camera_->setProjection(fl::Camera::Projection::ORTHO, 0.0, sw, -sh, 0.0, 0.0, 100.0);
  ui_camera_->setModelMatrix(math::mat4f{1.0f});
  view->setViewport({0, 0, surface_w_, surface_h_});
  ui_visible_ = !placed.empty();
}

// Translates the game's shadow settings to Filament's; an entity without settings gets the
// defaults.
fl::LightManager::ShadowOptions shadow_options(const ShadowSettings* given, std::uint32_t map_size) {
  const ShadowSettings l = given ? *given : ShadowSettings{};
  fl::LightManager::ShadowOptions o;
  o.mapSize = map_size;
  // For example, a depth bias of 0.02 becomes 0.001 metres.
  o.constantBias = l.depth_bias * 0.05f;  // the light's biases are texel-sized; Filament's are metres
  o.normalBias = l.normal_bias;
  if (l.cascades) {
    // Filament supports between 1 and 4 cascades, the same limits that splits applies.
    o.shadowCascades = std::clamp<std::uint8_t>(l.cascades->count, 1, 4);
    const auto splits = l.cascades->splits();
    // Three values, one for each possible boundary between four cascades.
    std::copy(splits.begin(), splits.end(), o.cascadeSplitPositions);
    o.shadowFar = l.cascades->far;
    o.shadowNearHint = l.cascades->near;
    o.shadowFarHint = l.cascades->far;
  }
  return o;
}

// Keeps one Filament light per light entity and then settles which indirect light the scene uses.
void Renderer::sync_lights(World& w) {
  auto& lm = engine_->getLightManager();
  const std::uint32_t map_size = w.try_res<DirectionalShadowMap>() ? w.res<DirectionalShadowMap>().size : 1024;
  std::set<Entity> seen;
  // The part common to both kinds: find or build the light, then place it. The caller's build sets
  // what is needed at creation, and its update writes values that may change from frame to frame.
  auto place = [&](Entity e, bool directional, const GlobalTransform& gt, auto&& build, auto&& update) {
    seen.insert(e);
    auto it = lights_.find(e);
    // The entity changed from one kind of light to the other, which Filament can express only with
    // a new light.
    if (it != lights_.end() && it->second.directional != directional) {
      scene_->remove(it->second.entity);
      engine_->destroy(it->second.entity);
      utils::EntityManager::get().destroy(it->second.entity);
      lights_.erase(it);
      it = lights_.end();
    }
    if (it == lights_.end()) {
      LightState s{utils::EntityManager::get().create(), directional};
      build(s.entity);
      scene_->addEntity(s.entity);
      it = lights_.emplace(e, s).first;
    }
    auto li = lm.getInstance(it->second.entity);
    // Lights shine along their local -Z axis, the third column of the matrix negated. Normalising
    // removes any scale.
    math::float3 forward = normalize(-gt.matrix[2].xyz);
    lm.setPosition(li, gt.translation());
    lm.setDirection(li, forward);
    update(li);
    bool show = !hidden(w, e);
    // Repeated each frame without harm, since the scene holds an entity at most once.
    if (show)
      scene_->addEntity(it->second.entity);
    else
      scene_->remove(it->second.entity);
  };
  for (auto [e, l, gt] : w.query<DirectionalLight, GlobalTransform>()) {
    place(
        e, true, gt,
        [&](utils::Entity fe) {
          fl::LightManager::Builder(fl::LightManager::Type::DIRECTIONAL)
              .castShadows(l.shadows)
              .shadowOptions(shadow_options(w.get<ShadowSettings>(e), map_size))
              .build(*engine_, fe);
        },
        [&](fl::LightManager::Instance li) {
          lm.setColor(li, {l.color.r, l.color.g, l.color.b});
          lm.setIntensity(li, l.illuminance);
          lm.setShadowCaster(li, l.shadows);
          lm.setShadowOptions(li, shadow_options(w.get<ShadowSettings>(e), map_size));
        });
  }
  for (auto [e, l, gt] : w.query<PointLight, GlobalTransform>()) {
    place(
        e, false, gt,
        [&](utils::Entity fe) {
          fl::LightManager::Builder(fl::LightManager::Type::POINT).castShadows(l.shadows).build(*engine_, fe);
        },
        [&](fl::LightManager::Instance li) {
          lm.setColor(li, {l.color.r, l.color.g, l.color.b});
          lm.setIntensity(li, l.intensity);
          lm.setFalloff(li, l.range);
          lm.setShadowCaster(li, l.shadows);
        });
  }
  for (auto it = lights_.begin(); it != lights_.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    scene_->remove(it->second.entity);
    engine_->destroy(it->second.entity);
    utils::EntityManager::get().destroy(it->second.entity);
    it = lights_.erase(it);
  }
  // Ambient light: the scene's indirect light, replaced when the resource changes.
  if (auto* amb = w.try_res<AmbientLight>()) {
    if (w.is_changed<AmbientLight>() || !ambient_) {
      // The scene must not point at a light that is about to be destroyed. sync_environment sets
      // the right one again at the end of this function.
      scene_->setIndirectLight(nullptr);
      if (ambient_) engine_->destroy(ambient_);
      // One spherical harmonic coefficient means light that is equal from all directions.
      math::float3 sh[1] = {{amb->color.r, amb->color.g, amb->color.b}};
      ambient_ = fl::IndirectLight::Builder().irradiance(1, sh).intensity(amb->intensity).build(*engine_);
    }
  } else if (ambient_) {
    scene_->setIndirectLight(nullptr);
    engine_->destroy(ambient_);
    ambient_ = nullptr;
  }
  // Last, because it falls back to the ambient light that was just brought up to date.
  sync_environment(w);
}

void Renderer::sync_environment(World& w) {
  // Filament lights a scene, not a camera: the active camera first in order with an
  // environment light lends it to the scene.
  const EnvironmentLight* chosen = nullptr;
  // The lowest order wins; between equal orders the strict comparison keeps the first one found.
  int order = 0;
  for (auto [e, cam, env] : w.query<Camera, EnvironmentLight>())
    if (cam.active && (!chosen || cam.order < order)) {
      chosen = &env;
      order = cam.order;
    }
  GpuTexture* diffuse = chosen ? texture(w, Texture{chosen->diffuse, true, false, false}) : nullptr;
  GpuTexture* specular = chosen ? texture(w, Texture{chosen->specular, true, false, false}) : nullptr;
  // Both pictures are needed. Until they are loaded, or when no camera has an environment, the
  // flat ambient light serves, which may be null and then means none.
  if (!diffuse || !specular) {
    scene_->setIndirectLight(ambient_);
    return;
  }
  // The generations matter because the light holds the texture objects themselves: a replaced
  // texture is destroyed at the end of this frame, so the light must move to the new one now.
  const auto from = std::tuple{chosen->diffuse.id, chosen->specular.id, diffuse->generation, specular->generation};
  if (!environment_ || from != environment_from_) {
    scene_->setIndirectLight(nullptr);
    if (environment_) engine_->destroy(environment_);
    environment_ = fl::IndirectLight::Builder()
                       .reflections(specular->texture)
                       .irradiance(diffuse->texture)
                       .intensity(chosen->intensity)
                       .build(*engine_);
    environment_from_ = from;
  }
  // Intensity and rotation can be changed on the finished light, so they are left out of the
  // comparison and set every frame.
  environment_->setIntensity(chosen->intensity);
  environment_->setRotation(math::mat3f(chosen->rotation));
  scene_->setIndirectLight(environment_);
}

// Brings views and cameras up to date and sorts them into two lists: window views are returned,
// off-screen ones go into the argument together with their target.
std::vector<std::pair<int, fl::View*>> Renderer::sync_cameras(
    World& w, std::vector<std::pair<int, std::pair<fl::View*, Target*>>>& offscreen) {
  std::vector<std::pair<int, fl::View*>> onscreen;
  std::set<Entity> seen;
  for (auto [e, cam, gt] : w.query<Camera, GlobalTransform>()) {
    // Marked before the checks below, so an inactive or hidden camera keeps its view and is merely
    // left out of the lists.
    seen.insert(e);
    auto it = cameras_.find(e);
    if (it == cameras_.end()) {
      CameraState s;
      s.entity = utils::EntityManager::get().create();
      s.camera = engine_->createCamera(s.entity);
      s.view = engine_->createView();
      s.view->setScene(scene_);
      s.view->setCamera(s.camera);
      it = cameras_.emplace(e, s).first;
    }
    if (!cam.active || hidden(w, e)) continue;
    auto& s = it->second;
    Target* t = nullptr;
    std::uint32_t vw = surface_w_, vh = surface_h_;
    if (cam.target) {
      t = target(w, *cam.target);
      if (!t) continue;
      vw = t->width;
      vh = t->height;
    }
    // A size of zero would make the aspect ratio below undefined.
    if (vw == 0 || vh == 0) continue;
    // Set on every frame, with null meaning the window, because a camera may gain or lose its
    // target.
    s.view->setRenderTarget(t ? t->rt : nullptr);
    s.view->setViewport({0, 0, vw, vh});
    s.view->setVisibleLayers(0xff, cam.layers);
    s.view->setPostProcessingEnabled(cam.post_processing);
    const PostEffects* fx = w.get<PostEffects>(e);
    PostEffects effects = fx ? *fx : PostEffects{};
    // Distance fog overrides whatever fog the camera's own effects ask for.
    if (const auto* fog = w.get<DistanceFog>(e)) effects = with_fog(effects, *fog);
    apply_effects(*s.view, *s.camera, effects);
    // A camera that does not clear is blended over the views drawn before it.
    s.view->setBlendMode(cam.clear ? fl::View::BlendMode::OPAQUE : fl::View::BlendMode::TRANSLUCENT);
    s.camera->setProjection(cam.fov_y_degrees, static_cast<double>(vw) / static_cast<double>(vh), cam.near, cam.far,
                            fl::Camera::Fov::VERTICAL);
    // Chosen so that Filament's exposure value equals the given one: EV100 is log2(N^2 / t) at ISO
    // 100, and with N = 1 and t = 1 / 2^EV that is EV itself. A value of 3 gives a shutter time of
    // 1/8 s.
    s.camera->setExposure(1.0f, 1.0f / std::exp2(cam.exposure_ev100), 100.0f);
    s.camera->setModelMatrix(gt.matrix);
    if (t)
      offscreen.push_back({cam.order, {s.view, t}});
    else
      onscreen.push_back({cam.order, s.view});
  }
  for (auto it = cameras_.begin(); it != cameras_.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    destroy_camera(it->second);
    it = cameras_.erase(it);
  }
  // Lower orders are drawn first; cameras of equal order keep the order in which the query found
  // them.
  std::stable_sort(onscreen.begin(), onscreen.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::stable_sort(offscreen.begin(), offscreen.end(), [](auto& a, auto& b) { return a.first < b.first; });
  return onscreen;
}

// Finds out what is drawn on this frame and how large it is. A headless run keeps the configured
// size; otherwise both follow the primary window.
void Renderer::update_window(World& w) {
  if (settings_.headless) {
    surface_w_ = settings_.width;
    surface_h_ = settings_.height;
    return;
  }
  void* handle = nullptr;
  std::uint32_t width = 0, height = 0;
  for (auto [e, win, native] : w.query<Window, NativeWindow>().with<PrimaryWindow>()) {
    handle = native.handle;
    width = native.width;
    height = native.height;
  }
  if (handle != swap_window_) {
    if (swap_) {
      // Frames already queued may still present to the old swap chain, so they have to finish
      // before it goes.
      engine_->flushAndWait();
      engine_->destroy(swap_);
      swap_ = nullptr;
    }
    // When the window has gone the handle is null: no swap chain is made, and frame draws nothing
    // until a window is back.
    if (handle) swap_ = engine_->createSwapChain(handle, fl::SwapChain::CONFIG_READABLE);
    swap_window_ = handle;
  }
  surface_w_ = width;
  surface_h_ = height;
}

// Strikes off the materials whose fence has been reached. What remains in the list is reported as
// pending pipelines.
void Renderer::count_pending() {
  for (auto it = warming_.begin(); it != warming_.end();) {
    // A timeout of 0 only asks and does not hold up the frame. Entries without a fence have not
    // been through a drawn frame yet.
    if (it->fence && it->fence->wait(fl::Fence::Mode::DONT_FLUSH, 0) == fl::backend::FenceStatus::CONDITION_SATISFIED) {
      engine_->destroy(it->fence);
      it = warming_.erase(it);
    } else {
      ++it;
    }
  }
}

// Hands finished read-backs to the game; those that have not arrived stay in their lists for a
// later frame.
void Renderer::deliver(World& w) {
  for (auto it = shots_.begin(); it != shots_.end();) {
    auto& [request, px] = *it;
    if (!px->arrived) {
      ++it;
      continue;
    }
    Image img;
    img.width = px->width;
    img.height = px->height;
    img.rgba = std::move(px->data);
    if (flip_window_) flip_rows(img.rgba, img.width, img.height);
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;  // the window has no alpha
    std::filesystem::path path;
    // Read before the observers run, since they may remove the request.
    if (auto* r = w.get<ScreenshotRequest>(request)) path = r->path;
    // The picture is a local variable, so observers get a pointer that is valid during the call
    // and must copy what they want to keep.
    w.trigger(ScreenshotCaptured{request, &img});
    // Without a path nothing is written to disk: the message then carries saved = false and an
    // empty error.
    ScreenshotDone done{path, false, {}};
    if (!path.empty()) {
      auto saved = save_image(img, path);
      done.saved = saved.has_value();
      if (!saved) done.error = saved.error();
    }
    w.write(done);
    // An observer may have despawned the request already, which is why it is checked first.
    if (w.alive(request)) w.despawn(request);
    it = shots_.erase(it);
  }
  for (auto it = readbacks_.begin(); it != readbacks_.end();) {
    auto& [h, px] = *it;
    if (!px->arrived) {
      ++it;
      continue;
    }
    // The image may have been removed in the meantime. The pixels are then dropped, but the
    // request is still answered.
    if (auto* img = w.res_mut<Assets<Image>>().get_mut(h)) {
      img->rgba = std::move(px->data);
      if (flip_targets_) flip_rows(img->rgba, img->width, img->height);
    }
    w.trigger(ReadbackDone{h});
    w.write(ReadbackDone{h});
    it = readbacks_.erase(it);
  }
}

// Queues a copy of the window, or of a target if one is given, and returns the buffer it will land
// in. The buffer is not valid before arrived is set.
std::shared_ptr<Pixels> read_back(fl::Renderer* r, std::uint32_t width, std::uint32_t height, fl::RenderTarget* rt) {
  auto px = std::make_shared<Pixels>();
  px->width = width;
  px->height = height;
  // Sized before its address is taken, since the copy is written to that address later.
  px->data.resize(std::size_t{width} * height * 4);
  // The callback owns a reference until the copy has arrived.
  auto* keep = new std::shared_ptr<Pixels>(px);
  fl::backend::PixelBufferDescriptor pbd(
      px->data.data(), px->data.size(), fl::backend::PixelDataFormat::RGBA, fl::backend::PixelDataType::UBYTE,
      [](void*, size_t, void* user) {
        auto* p = static_cast<std::shared_ptr<Pixels>*>(user);
        (*p)->arrived = true;
        delete p;
      },
      keep);
  if (rt)
    r->readPixels(rt, 0, 0, width, height, std::move(pbd));
  else
    r->readPixels(0, 0, width, height, std::move(pbd));
  return px;
}

// One frame from start to finish. The surface size comes first because cameras and layout depend
// on it, and all syncing is done before rendering, as it creates and replaces objects that the
// views use.
void Renderer::frame(World& w) {
  auto start = std::chrono::steady_clock::now();
  update_window(w);
  sync_drawables(w);
  sync_lights(w);
  draw_gizmos(w);
  std::vector<std::pair<int, std::pair<fl::View*, Target*>>> offscreen;
  auto onscreen = sync_cameras(w, offscreen);
  if (surface_w_ > 0 && surface_h_ > 0) layout_ui(w);

  std::vector<Entity> new_shots;
  // A request lives on until it is delivered, so those already under way are left out. One that
  // finds nothing to draw on is simply found again next frame.
  for (auto [e, req] : w.query<ScreenshotRequest>()) {
    bool queued = std::any_of(shots_.begin(), shots_.end(), [&](auto& s) { return s.first == e; });
    if (!queued) new_shots.push_back(e);
  }
  std::vector<Handle<Image>> new_readbacks;
  for (auto& r : w.reader<ReadbackRequest>().read()) new_readbacks.push_back(r.image);

  bool drew = false;
  if (swap_ && surface_w_ > 0 && surface_h_ > 0) {
    fl::Renderer::ClearOptions clear;
    clear.clear = true;
    clear.clearColor = {0, 0, 0, 1};
    for (auto& [order, view] : onscreen) {
      (void)order;
      (void)view;
    }
    renderer_->setClearOptions(clear);
    // Frames are never skipped: the game's picture follows its state one frame to one.
    renderer_->beginFrame(swap_);
    // Targets first, so that materials in the window's views show this frame's picture and not the
    // last one.
    for (auto& [order, vt] : offscreen) renderer_->render(vt.first);
    for (auto& [order, view] : onscreen) renderer_->render(view);
    // After all cameras, so the interface lies on top.
    if (ui_visible_) renderer_->render(ui_view_);
    // Taken after the interface is drawn and before the frame ends, so the picture shows exactly
    // what the window will.
    for (auto e : new_shots) shots_.push_back({e, read_back(renderer_, surface_w_, surface_h_, nullptr)});
    for (auto h : new_readbacks) {
      // An image that no camera or material has used as a target has nothing to read, so no answer
      // follows.
      auto it = targets_.find(h.id);
      if (it != targets_.end()) readbacks_.push_back({h, read_back(renderer_, it->second.width, it->second.height, it->second.rt)});
    }
    renderer_->endFrame();
    drew = true;
    // The fence sits behind this frame's commands, so passing it means that the material's first
    // drawing has been worked through.
    for (auto& wm : warming_)
      if (!wm.fence) wm.fence = engine_->createFence();
  }
  if (!shots_.empty() || !readbacks_.empty()) {
    // Read-backs are for tests and pictures, not for every frame: wait for them now so
    // the caller sees the picture on the frame it asked for.
    engine_->flushAndWait();
  }
  // By now materials and the environment have been bound to the replacements and the frame is
  // recorded, so nothing drawn later needs the old textures.
  for (auto* t : retired_textures_) engine_->destroy(t);
  retired_textures_.clear();
  count_pending();
  deliver(w);
  // Lines last for one frame: whoever wants to see them draws them again.
  if (auto* g = w.try_res_mut<Gizmos>()) g->clear();
  auto& stats = w.res_mut<RenderStats>();
  // Falls to zero once every material used so far has been through the backend, which callers can
  // wait for before measuring or taking pictures.
  stats.pending_pipelines = warming_.size();
  if (drew) ++stats.frames;
  // Time spent on this thread, including the wait for read-backs on frames that have any.
  stats.last_frame_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lets the world hold the renderer as a resource; removing it drops this reference, and with the
// last one the renderer is destroyed.
struct RendererHandle {
  std::shared_ptr<Renderer> r;
};

}  // namespace

// Prepares the environment, the resources and the asset types, then creates the renderer and
// registers its systems. The variables must be set before the renderer exists, because the GL
// driver reads them when its context is made.
void render_plugin(App& app) {
  // Mesa's software rasteriser advertises framebuffer fetch, which the renderer's shaders
  // cannot use there; hide it before the first context is made, unless the user chose.
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent", 0);
  auto& w = app.world();
  // The drawing context belongs to the renderer's own thread, out of the window layer's
  // reach; the primary window's presentation is asked of the GL drivers that read it from
  // the environment (Mesa, NVIDIA). Where none does, the driver's default stands.
  if (auto* ws = w.try_res<WindowSettings>(); ws && ws->primary) {
    bool sync = ws->primary->present == PresentMode::AutoVsync;
    // The last argument 0 leaves a value alone that the user has already set.
    setenv("vblank_mode", sync ? "1" : "0", 0);
    // Mesa announces on standard error that the environment set an option, unless told to
    // keep quiet; the user's own MESA_DEBUG stands.
    setenv("MESA_DEBUG", "silent", 0);
    setenv("__GL_SYNC_TO_VBLANK", sync ? "1" : "0", 0);
  }
  const auto& settings = w.init_resource(RenderSettings{});
  w.init_resource(RenderStats{});
  // Asset stores that the game or another plugin has already added are kept, together with their
  // contents.
  if (!w.has_resource<Assets<Mesh>>()) add_asset<Mesh>(app);
  if (!w.has_resource<Assets<Material>>()) add_asset<Material>(app);
  if (!w.has_resource<Assets<Image>>()) add_asset<Image>(app);
  if (!w.has_resource<Assets<Font>>()) add_asset<Font>(app);
  if (!w.has_resource<Assets<ModelFile>>()) add_asset<ModelFile>(app);
  if (auto* server = w.try_res_mut<AssetServer>()) {
    auto root = server->root();
    // The model keeps its bytes in shared form and its full path, because parsing happens later in
    // pose_models, which also looks for files beside it. The root is copied into the loader, so it
    // does not depend on the server's lifetime.
    server->register_loader<ModelFile>([root](const std::vector<std::uint8_t>& b, const std::string& path) {
      return std::expected<ModelFile, std::string>(ModelFile{std::make_shared<const std::vector<std::uint8_t>>(b), root / path});
    });
  }
  if (auto* server = w.try_res_mut<AssetServer>())
    server->register_loader<Font>([](const std::vector<std::uint8_t>& b, const std::string& path) { return decode_font(b, path); });
  w.init_resource(Gizmos{});
  w.init_resource(UiScale{});
  app.add_message<ScreenshotDone>().add_message<ReadbackRequest>().add_message<ReadbackDone>();
  w.insert_resource(RendererHandle{std::make_shared<Renderer>(settings)});
  app.add_system(Stage::Render, "engine::render", [](World& world) { world.res<RendererHandle>().r->frame(world); });
  app.add_system(Stage::Update, "engine::advance_animations", advance_animations);
  // The order matters: models take the world transform of their entity, which must be this
  // frame's.
  app.add_system(Stage::PostUpdate, "engine::pose_models", [](World& world) { world.res<RendererHandle>().r->pose_models(world); })
      .after("engine::propagate_transforms");
  // Destroys the renderer while the app is shutting down in an orderly way, not whenever the world
  // happens to be taken apart.
  app.on_shutdown([](World& world) {
    if (world.has_resource<RendererHandle>()) world.remove_resource<RendererHandle>();
  });
}

// The order is deliberate: render_plugin registers its loaders with the asset server and reads the
// window settings, so both plugins come before it.
void default_plugins(App& app) {
  app.add_system(Stage::PostUpdate, "engine::propagate_transforms", propagate_transforms);
  asset_plugin(app);
  // The settings are needed this early because a headless run gets no window at all.
  bool headless = app.world().init_resource(RenderSettings{}).headless;
  if (!headless) window_plugin(app);
  render_plugin(app);
}

}  // namespace engine
