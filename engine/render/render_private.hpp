#pragma once
// The renderer's inside, shared by its stages (render_*.cpp): meshes, materials and
// textures, drawables, lights, cameras and targets, gizmos, the interface, read-back.
// Every Filament object is held by an owner that destroys it, so nothing is let go by hand.

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <filament/Box.h>
#include <filament/Camera.h>
#include <filament/ColorGrading.h>
#include <filament/Engine.h>
#include <filament/Fence.h>
#include <filament/IndexBuffer.h>
#include <filament/IndirectLight.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/RenderTarget.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/SwapChain.h>
#include <filament/Texture.h>
#include <filament/VertexBuffer.h>
#include <filament/View.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>

#include "engine/render.hpp"
#include "engine/text.hpp"
#include "engine/ui.hpp"

namespace engine::render {

namespace fl = filament;

// One Filament object and the engine that made it.
template <class T>
class Owned {
 public:
  Owned() = default;
  Owned(fl::Engine* engine, T* object) : engine_(engine), object_(object) {}
  Owned(Owned&& o) noexcept : engine_(o.engine_), object_(std::exchange(o.object_, nullptr)) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) {
      reset();
      engine_ = o.engine_;
      object_ = std::exchange(o.object_, nullptr);
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }
  void reset() {
    if (object_) engine_->destroy(object_);
    object_ = nullptr;
  }
  [[nodiscard]] T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  fl::Engine* engine_ = nullptr;
  T* object_ = nullptr;
};

// A Filament entity with its components (renderable, light, transform), taken out of the
// scene it was put in when it goes.
class OwnedEntity {
 public:
  OwnedEntity() = default;
  OwnedEntity(fl::Engine* engine, fl::Scene* scene)
      : engine_(engine), scene_(scene), entity_(utils::EntityManager::get().create()) {}
  OwnedEntity(OwnedEntity&& o) noexcept : engine_(o.engine_), scene_(o.scene_), entity_(std::exchange(o.entity_, {})) {}
  OwnedEntity& operator=(OwnedEntity&& o) noexcept {
    if (this != &o) {
      reset();
      engine_ = o.engine_;
      scene_ = o.scene_;
      entity_ = std::exchange(o.entity_, {});
    }
    return *this;
  }
  OwnedEntity(const OwnedEntity&) = delete;
  OwnedEntity& operator=(const OwnedEntity&) = delete;
  ~OwnedEntity() { reset(); }
  void reset() {
    if (entity_.isNull()) return;
    if (scene_) scene_->remove(entity_);
    engine_->destroy(entity_);
    utils::EntityManager::get().destroy(entity_);
    entity_ = {};
  }
  [[nodiscard]] utils::Entity get() const { return entity_; }

 private:
  fl::Engine* engine_ = nullptr;
  fl::Scene* scene_ = nullptr;
  utils::Entity entity_;
};

// The engine itself: waits for the GPU before it goes, after everything it made.
class OwnedEngine {
 public:
  explicit OwnedEngine(bool draw);
  OwnedEngine(const OwnedEngine&) = delete;
  OwnedEngine& operator=(const OwnedEngine&) = delete;
  ~OwnedEngine();
  [[nodiscard]] fl::Engine* get() const { return engine_; }

 private:
  fl::Engine* engine_ = nullptr;
};

struct GpuMesh {
  Owned<fl::VertexBuffer> vb;
  Owned<fl::IndexBuffer> ib;
  fl::Box box;
  std::uint32_t count = 0;
  std::uint64_t version = 0;
  // Grows when the buffers are made anew; a drawable made from older buffers is rebuilt.
  std::uint64_t generation = 0;
  // Vertices and indices the buffers hold room for (a dynamic mesh is refilled within them).
  std::uint32_t vertex_room = 0, index_room = 0;
  bool skinned = false;  // has joints and weights
  bool second_uvs = false;
};
struct GpuTexture {
  Owned<fl::Texture> texture;
  fl::Texture* view = nullptr;  // in place of `texture`: a render target's colour, which the target owns
  [[nodiscard]] fl::Texture* get() const { return view ? view : texture.get(); }
  std::uint32_t width = 0, height = 0;
  bool srgb = true, mipmaps = true;
  std::uint32_t levels = 1;      // held by the image itself
  std::uint64_t version = 0;     // of the image last uploaded
  std::uint64_t generation = 0;  // grows when the texture object is replaced
};
struct GpuMaterial {
  Owned<fl::MaterialInstance> mi;
  std::string package;
  std::uint64_t version = 0;
  std::map<std::uint32_t, std::uint64_t> images;  // image id -> texture generation bound
  bool lamps = false;                             // its package takes the scene's lamps
};

// The point lights as lit materials take them (engine/materials/lamps.fs): per lamp its
// position with 1 / range², then its colour times its intensity in candela.
struct Lamps {
  static constexpr std::size_t MAX = 12;
  std::array<math::float4, 2 * MAX> data{};
  std::size_t count = 0;
};
struct Drawable {
  OwnedEntity entity;
  Handle<Mesh> mesh;
  std::uint64_t mesh_generation = 0;
  std::uint64_t mesh_version = 0;
  fl::MaterialInstance* mi = nullptr;
  std::size_t bones = 0;
  bool in_scene = false;
};
struct LightState {
  OwnedEntity entity;
};
struct CameraState {
  // The camera component lives on its own entity, which the view refers to.
  struct CameraOwner {
    fl::Engine* engine = nullptr;
    utils::Entity entity;
    CameraOwner() = default;
    CameraOwner(const CameraOwner&) = delete;
    CameraOwner& operator=(const CameraOwner&) = delete;
    ~CameraOwner() {
      if (entity.isNull()) return;
      engine->destroyCameraComponent(entity);
      utils::EntityManager::get().destroy(entity);
    }
  };
  std::unique_ptr<CameraOwner> owner;
  fl::Camera* camera = nullptr;
  Owned<fl::View> view;
};
struct Target {
  Owned<fl::Texture> color, depth;
  Owned<fl::RenderTarget> rt;
  std::uint32_t width = 0, height = 0;
  bool half = false;  // four half floats a texel
};
// The colour grades in use, one Filament object per distinct grade.
class Grading {
 public:
  explicit Grading(fl::Engine* engine);
  fl::ColorGrading* get(const std::optional<Grade>& g);

 private:
  fl::Engine* engine_;
  std::map<std::tuple<float, float, float, float>, Owned<fl::ColorGrading>> made_;
};
struct Warming {
  fl::Material* material = nullptr;
  Owned<fl::Fence> fence;
};
struct Pixels {
  TexelBytes data;
  std::uint32_t width = 0, height = 0;
  bool arrived = false;
};
struct GizmoBatch {
  Owned<fl::VertexBuffer> vb;
  Owned<fl::IndexBuffer> ib;
  OwnedEntity entity;  // after the buffers: it goes first
};
struct UiQuad {
  Owned<fl::MaterialInstance> mi;
  OwnedEntity entity;
  bool in_scene = false;
  bool custom = false;  // drawn with the node's own material
};
// One full-screen pass: its quad in a scene of its own, seen by its own view, drawn into its
// own picture (or, for the last pass, where the camera draws).
struct PassStage {
  Owned<fl::Texture> color;
  Owned<fl::RenderTarget> rt;
  Owned<fl::Scene> scene;
  CameraState camera;
  OwnedEntity quad;  // last: it leaves the scene before the scene goes
  fl::MaterialInstance* mi = nullptr;
};
// The occlusion worked out from a lit picture's depth (engine/materials/occlusion.mat): the
// shade, then the lit picture darkened by it, which the camera's passes read in its place.
struct Occlusion {
  Owned<fl::Texture> shade, lit;
  Owned<fl::RenderTarget> shade_rt, lit_rt;
  std::array<Owned<fl::MaterialInstance>, 2> instances;
  std::array<PassStage, 2> stages;  // after the instances their quads use
};
// A camera's lit picture with its depth, and the passes over it.
struct PassChain {
  std::uint32_t width = 0, height = 0;
  Owned<fl::Texture> color, depth;
  Owned<fl::RenderTarget> rt;
  std::vector<PassStage> stages;         // after the picture they read
  std::unique_ptr<Occlusion> occlusion;  // while the camera's effects ask for it
};
// A camera's finished picture and the smoothing passes over it: edges, then the share of
// each neighbour, then the mix.
struct SmaaChain {
  std::uint32_t width = 0, height = 0;
  Owned<fl::Texture> picture, edges, weights;
  Owned<fl::RenderTarget> picture_rt, edges_rt, weights_rt;
  std::array<Owned<fl::MaterialInstance>, 3> instances;
  std::array<PassStage, 3> stages;  // after the instances their quads use
};
struct LabelPicture {
  std::string key;
  Handle<Image> image;
};

template <class T>
void* heap_copy(const std::vector<T>& v) {
  void* p = std::malloc(v.size() * sizeof(T));
  std::memcpy(p, v.data(), v.size() * sizeof(T));
  return p;
}
inline void free_copy(void* buffer, size_t, void*) { std::free(buffer); }
void flip_rows(std::span<std::uint8_t> px, std::uint32_t w, std::uint32_t h, std::size_t texel = 4);
// The bytes of an 8-bit image's whole mip chain.
std::size_t chain_bytes(const Image& img);
// A quad of two triangles over the given corners (clockwise from the top left), uv0 running
// from (0, 0) at the first corner to (1, 1) at the third.
void build_quad(fl::Engine* engine, const math::float3 (&corners)[4], Owned<fl::VertexBuffer>& vb,
                Owned<fl::IndexBuffer>& ib);
// True when the entity or one of its ancestors is hidden.
bool hidden(World& w, Entity e);
// True when the camera draws this frame: active and not hidden.
inline bool drawing(World& w, Entity e, const Camera& cam) { return cam.active && !hidden(w, e); }
// True when the camera draws through a chain of screen passes: its own, or, when it asks for
// occlusion or contact shadows, one that hands the lit picture on as it is. The renderer's own
// occlusion and contact shadows darken far more than where things meet; the chain's
// occlusion pass draws them instead.
bool through_passes(World& w, Entity e, const Camera& cam);
CameraState make_camera(fl::Engine* engine, fl::Scene* scene);
void apply_effects(fl::View& v, fl::Camera& cam, const PostEffects& fx, const FogVolume* haze = nullptr);
std::shared_ptr<Pixels> read_back(fl::Renderer* r, std::uint32_t width, std::uint32_t height, fl::RenderTarget* rt,
                                  bool half = false);
// A perspective projection whose near plane is replaced by `plane` (view space).
math::mat4 oblique(const math::mat4& projection, const math::float4& plane);

class Renderer {
 public:
  Renderer(const RenderSettings& s, bool draw);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void frame(World& w);

 private:
  // materials (render_materials.cpp)
  fl::Material* package(World& w, const std::string& name);
  GpuTexture* texture(World& w, const Texture& t);
  GpuTexture* target_texture(World& w, Handle<Image> h);
  GpuTexture* cube_texture(World& w, Handle<Image> h);
  void bind(World& w, GpuMaterial& g, const Material& src);
  fl::MaterialInstance* material(World& w, Handle<Material> h);
  // Whether every picture the material names has loaded.
  bool pictures_ready(World& w, Handle<Material> h);
  fl::Texture* white();
  // meshes and drawables (render_meshes.cpp, render_models.cpp)
  GpuMesh* mesh(World& w, Handle<Mesh> h);
  void sync_drawables(World& w);
  // Drops the GPU objects of meshes, materials and pictures gone from their stores, with
  // the drawables and materials that use them.
  void release_gone(World& w);
  // lights (render_lights.cpp)
  void sync_lights(World& w);
  void sync_environment(World& w);
  // Hands the lamps to every lit material instance, or to one.
  void share_lamps();
  // The spot light that casts a shadowed point light's shadow, made on first use.
  void shadow_spot(Entity e, const PointLight& l, math::float3 at, float candela, std::uint32_t map_size);
  void give_lamps(GpuMaterial& g) const;
  // cameras and their targets (render_cameras.cpp)
  Target* target(World& w, Handle<Image> h);
  std::vector<std::pair<int, fl::View*>> sync_cameras(
      World& w, std::vector<std::pair<int, std::pair<fl::View*, Target*>>>& offscreen);
  void update_window(World& w);
  // full-screen passes (render_passes.cpp): the views that draw camera `e` through its
  // passes into `dest` (null: the window), the camera's own view first; none when a pass
  // cannot be drawn yet, and the camera then draws as if it had none.
  // A pass without a material hands the picture on as it is.
  std::vector<fl::View*> chain_passes(World& w, Entity e, CameraState& s, const ScreenPasses& passes,
                                      fl::RenderTarget* dest, std::uint32_t width, std::uint32_t height,
                                      const PostEffects& effects, bool post_processing);
  void screen_quad();
  // Adds to `views` the passes that darken the chain's lit picture where the camera's effects
  // ask for ambient occlusion or contact shadows, and returns the picture the camera's own
  // passes read as the lit one: the darkened one, or the lit one itself.
  fl::Texture* occlude(World& w, PassChain& chain, const CameraState& s, const PostEffects& effects,
                       std::vector<fl::View*>& views);
  // Sends the last of `views` into a picture of its own and adds the smoothing passes that
  // draw it into `dest`; leaves `views` alone until the smoothing material is there.
  void smooth(World& w, Entity e, std::vector<fl::View*>& views, fl::RenderTarget* dest, std::uint32_t width,
              std::uint32_t height, Smaa level);
  // gizmos (render_gizmos.cpp)
  void draw_gizmos(World& w);
  // the interface (render_ui.cpp)
  void layout_ui(World& w);
  fl::View* ui_view();
  std::optional<Handle<Image>> label_picture(World& w, Entity e, const Caption& label, const ComputedNode& box,
                                             float scale);
  // read-back (render_readback.cpp)
  void count_pending();
  void deliver(World& w);

  // Declared first, so it goes last.
  OwnedEngine engine_holder_;
  fl::Engine* engine_ = nullptr;
  RenderSettings settings_;
  Owned<fl::Renderer> renderer_;
  Owned<fl::Scene> scene_;
  Owned<fl::SwapChain> swap_;
  void* swap_window_ = nullptr;
  std::uint32_t surface_w_ = 0, surface_h_ = 0;
  math::float4 clear_color_{0, 0, 0, 1};
  Owned<fl::IndirectLight> ambient_;
  // The environment light of the camera that has one, and what it was made from.
  Owned<fl::IndirectLight> environment_;
  std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::uint64_t> environment_from_{};
  std::map<std::string, Owned<fl::Material>> packages_;
  Grading grading_{engine_};
  std::vector<Warming> warming_;
  std::map<std::uint32_t, Target> targets_;
  std::map<std::uint32_t, GpuTexture> textures_;
  std::map<std::uint32_t, GpuTexture> target_views_;
  std::vector<Owned<fl::Texture>> retired_textures_;
  Owned<fl::Texture> white_;
  std::map<std::uint32_t, GpuMesh> meshes_;
  std::map<std::uint32_t, GpuMaterial> materials_;
  // Users of meshes and materials come after them, so they go first.
  std::map<Entity, Drawable> drawables_;
  std::map<Entity, LightState> lights_;
  Lamps lamps_;
  std::map<Entity, CameraState> cameras_;
  // The corners of the whole picture, for full-screen passes, then the passes of each camera.
  Owned<fl::VertexBuffer> screen_vb_;
  Owned<fl::IndexBuffer> screen_ib_;
  std::map<Entity, PassChain> chains_;
  Owned<fl::MaterialInstance> copy_;  // the pass that hands the picture on, made on first use
  std::map<Entity, SmaaChain> smoothing_;
  std::vector<GizmoBatch> gizmo_batches_;
  // The interface: its own scene and view over the window, one quad per node.
  Owned<fl::Scene> ui_scene_;
  Owned<fl::VertexBuffer> quad_vb_;
  Owned<fl::IndexBuffer> quad_ib_;
  CameraState ui_camera_;
  std::map<Entity, UiQuad> ui_quads_;
  std::map<Entity, LabelPicture> labels_;
  bool ui_visible_ = false;
  std::vector<std::pair<Entity, std::shared_ptr<Pixels>>> shots_;
  std::vector<std::pair<Handle<Image>, std::shared_ptr<Pixels>>> readbacks_;
  // Whether read-backs arrive bottom row first and need turning over.
  bool flip_window_ = false;
  bool flip_targets_ = false;
};

}  // namespace engine::render
