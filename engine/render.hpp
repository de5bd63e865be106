#pragma once
// Rendering through Filament on its OpenGL backend.
//
// The game describes what to draw with components (Camera, DirectionalLight, PointLight,
// MeshRenderer with a GlobalTransform) and assets (Mesh, Material, Image); the render
// system in the render stage mirrors them into the renderer and draws one frame per
// frame. In headless mode it draws into an off-screen surface of RenderSettings' size
// instead of a window.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/hierarchy.hpp"
#include "engine/image.hpp"

namespace engine {

struct RenderSettings {
  bool headless = false;
  std::uint32_t width = 1280, height = 720;  // the off-screen surface in headless mode
  // Where compiled material packages (.filamat) other than the built-in ones are found.
  std::filesystem::path material_dir;
};

// Inserted before the render plugin, with RenderSettings headless: every frame is prepared
// and submitted as usual to a backend that draws nothing, which leaves the program's own
// work per frame to be measured. Needs no X server; screenshots never arrive.
struct DrawNothing {};

// Written by the renderer after every frame.
struct RenderStats {
  // Materials whose shader programs have been requested and are not yet usable on the GPU.
  std::size_t pending_pipelines = 0;
  std::uint64_t frames = 0;
  double last_frame_seconds = 0;  // CPU time spent submitting the last frame
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  static Color rgb(float r, float g, float b) { return {r, g, b, 1}; }
  // From sRGB-encoded components, as picked in a paint program.
  static Color srgb(float r, float g, float b, float a = 1);
};

struct Camera {
  bool active = true;
  int order = 0;  // lower first; later cameras draw over earlier ones
  float fov_y_degrees = 45.0f;
  float near = 0.1f, far = 500.0f;
  std::optional<Handle<Image>> target;             // an Image made with Image::target, or the primary window
  std::optional<Color> clear = Color{0, 0, 0, 1};  // nothing: keep what earlier cameras drew
  std::uint8_t layers = 1;                         // bit mask of render layers it draws
  float exposure_ev100 = 14.0f;                    // the exposure of a bright overcast day
  bool post_processing = true;
  // Draws the faces other cameras cull: a camera whose placement is mirrored sees every
  // face from behind.
  bool invert_culling = false;
  // A plane (a, b, c, d) in the camera's view space that replaces the near plane: only
  // points with a*x + b*y + c*z + d > 0 are drawn.
  std::optional<math::float4> near_plane;
};

// A colour grade: contrast and the saturation after it, shadows, midtones and highlights
// alike, midtones from `low` to `high` of the tonal range.
struct Grade {
  float contrast = 1.0f;
  float saturation = 1.0f;
  float low = 0.2f, high = 0.7f;
};

// Picture effects of one camera; a camera without this component gets the defaults
// (fast approximate anti-aliasing, nothing else).
// Edge smoothing drawn after the renderer's post-processing, each level searching further
// along an edge and catching fainter steps.
enum class Smaa : std::uint8_t { Off, Low, Medium, High, Ultra };

struct PostEffects {
  bool fxaa = true;  // only while `smaa` is off
  Smaa smaa = Smaa::Off;
  std::uint8_t msaa = 1;  // samples per pixel
  bool bloom = false;
  float bloom_strength = 0.1f;
  bool ssao = false;
  float ssao_radius = 0.3f, ssao_intensity = 1.0f;
  std::uint8_t ssao_quality = 0;  // 0 low to 3 ultra: samples taken
  bool contact_shadows = false;   // screen-space shadows with the ambient occlusion pass
  std::uint8_t contact_steps = 8;
  std::optional<Grade> grade;
  // Light shafts: the scene's fog volume (FogVolume) lit towards the sun.
  bool shafts = false;
  std::uint8_t shafts_steps = 8;
  bool fog = false;
  Color fog_color{0.5f, 0.5f, 0.5f, 1};
  float fog_distance = 0, fog_density = 0.1f, fog_height = 0, fog_height_falloff = 1, fog_max_opacity = 1;
  bool vignette = false;
  float vignette_mid = 0.5f, vignette_roundness = 0.5f, vignette_feather = 0.5f;
  Color vignette_color{0, 0, 0, 1};
  bool depth_of_field = false;
  float focus_distance = 10.0f, blur_scale = 1.0f;
  // The picture is lit into a packed 11-11-10-bit float buffer instead of a half-float one:
  // far less to write and read on every pass, at coarser steps in the darks.
  bool compact_color = false;
};

// Cascaded shadows of a directional light: the view's depth is split into `count` maps, the
// first ending at `first` metres, the others spaced geometrically from there to `far`; the
// last reaches on to the camera's far plane. `near` and `far` also tell the renderer where
// shadows matter most. Neighbours blend over `overlap` of their length.
struct Cascades {
  std::uint8_t count = 1;
  float near = 0.1f, far = 100.0f, first = 100.0f;
  float overlap = 0.2f;
  // Where each cascade but the last ends, as a fraction of the depth range of the camera
  // that sees them, view_near..view_far.
  [[nodiscard]] std::array<float, 3> splits(float view_near, float view_far) const;
};

struct DirectionalLight {
  Color color{};
  float illuminance = 100000.0f;  // lux; shines along the entity's -Z
  bool shadows = true;
};

// How a directional light's shadows are made; a light without it takes these defaults.
struct ShadowSettings {
  float depth_bias = 0.02f, normal_bias = 1.8f;  // against shadow acne
  std::optional<Cascades> cascades;              // none: one shadow map
  // Screen-space shadows where things touch, traced over `contact_length` metres.
  bool contact_shadows = false;
  std::uint8_t contact_steps = 8;
  float contact_length = 0.3f;
};

// The size of every directional light's shadow map, pixels a side.
struct DirectionalShadowMap {
  std::uint32_t size = 2048;
};

struct PointLight {
  Color color{};
  float intensity = 10000.0f;  // lumens
  float range = 10.0f;         // metres
  // The renderer lights with this share of a point light's lumens. The game's point lights
  // (fighters', arenas' and effects' alike) are given for a brighter exposure than its
  // cameras' night-time one: at their full figures the fighters' key and rim lights burned
  // dark cloth and skin to cream.
  static constexpr float LUMEN_SCALE = 0.1f;
  // Filament shadows no point light: a shadowed one sends SHADOW_SHARE of its light down
  // through a spot light that casts the shadow (a cone of SHADOW_CONE half-angle round
  // straight down), the rest everywhere as before. In the cone it is as bright as an
  // unshadowed one; beside and above it, dimmer by the share. Renderer lights cost every
  // lit pixel: keep shadowed ones few.
  bool shadows = false;
  static constexpr float SHADOW_SHARE = 0.6f;
  static constexpr float SHADOW_CONE = 1.13f;  // radians, 65 degrees
};

// The size of the shadow map of every shadowed point light, pixels a side.
struct PointShadowMap {
  std::uint32_t size = 512;
};

// Image-based light on a camera: what surfaces reflect and take in from a cube image (made
// with Image::cube). The scene's drawn by that camera get it; one active camera's at a time.
struct EnvironmentLight {
  Handle<Image> diffuse;
  Handle<Image> specular;
  float intensity = 30000.0f;
  math::quatf rotation{1, 0, 0, 0};
};

// A box of haze (the unit cube under the entity's transform) in which light shafts are seen
// by a camera whose effects ask for them; the first one found serves.
struct FogVolume {
  Color color{1, 1, 1, 1};  // linear
  float density = 1.0f;
  // Per unit of density: light taken out and light sent on.
  float absorption = 0.0f, scattering = 0.3f;
  // Henyey-Greenstein g: 0 scatters alike every way, towards 1 forward, away from the light.
  float asymmetry = 0.6f;
  // How strongly the lights shine in it.
  float light = 0.55f;
  // The exponent n of a glow cos^n round the light's direction that falls to half its peak
  // at the same angle as the scattering of `asymmetry` does; -1 when it glows no more
  // towards the light than away from it.
  [[nodiscard]] float lobe() const;
};

// Distance fog on a camera: opacity 1 - exp(-(density * distance)^2), in `color`.
struct DistanceFog {
  Color color{0.5f, 0.5f, 0.5f, 1};
  float density = 0.05f;
};

// Light from everywhere, as a uniform sky irradiance.
struct AmbientLight {
  Color color{};
  float intensity = 30000.0f;
};

struct Mesh {
  std::vector<math::float3> positions;
  std::vector<math::float3> normals;
  std::vector<math::float2> uvs;
  std::vector<std::uint32_t> indices;
  // Optional per-vertex data: a colour multiplied into the material's (linear RGBA), and
  // for skinned meshes four joints (indices into the Skin) with their weights.
  std::vector<math::float4> colors;
  std::vector<std::array<std::uint16_t, 4>> joints;
  std::vector<math::float4> weights;
  // Optional: a tangent per vertex (direction, then the bitangent's sign +1 or -1), else one
  // is made up from the normal; and a second set of texture coordinates for the material.
  std::vector<math::float4> tangents;
  std::vector<math::float2> uvs2;
  // Rewritten often (every frame): the renderer keeps its buffers and refills them in place,
  // growing them only when the mesh outgrows them.
  bool dynamic = false;

  static Mesh cube(float size = 1.0f);
  static Mesh plane(float size = 1.0f);  // in the XZ plane, facing +Y
  static Mesh sphere(float radius = 0.5f, int segments = 32);
  // A UV sphere of `sectors` around and `stacks` from pole to pole.
  static Mesh uv_sphere(float radius, int sectors, int stacks);
  // A capsule along Y centred on the origin: a cylinder of `half_length` either side of the
  // centre capped by half spheres of `rings` latitude rings each, `segments` around.
  static Mesh capsule(float radius, float half_length, int segments = 8, int rings = 4);
  // This mesh moved by `place`, added after the vertices and triangles already here.
  void merge(const Mesh& other, const math::mat4f& place);
};

// A picture bound to a material's sampler parameter.
struct Texture {
  Handle<Image> image;
  bool smooth = true;   // linear filtering (else nearest)
  bool repeat = true;   // wrap around (else clamp to the edge)
  bool mipmaps = true;  // a full chain of smaller levels, made on upload
};

// A compiled material package with its parameter values. The built-in "standard" package
// is the engine's physically based surface (baseColor, metallic, roughness, emissive),
// "textured" the same with a baseColorMap, "lit" the surface of glTF models (baseColor,
// metallic, roughness, emissive, occlusionStrength and the pictures baseColorMap,
// metallicRoughnessMap, occlusionMap, emissiveMap, times the vertex colour); other names
// are files "<name>.filamat" under RenderSettings::material_dir, the asset folder's
// "materials", or the build's compiled materials. Sampler parameters without a picture
// read white.
struct Material {
  using Value = std::variant<float, math::float2, math::float3, math::float4, Texture>;
  std::string package = "standard";
  std::map<std::string, Value> params;
  // Both faces drawn and lit; honoured by packages built double-sided ("lit").
  bool double_sided = false;
  // Drawn this many of the depth buffer's smallest steps nearer the camera than it lies, so
  // that it wins against a surface at the same depth (sprites lying on a wall). Costs the
  // early depth test of whatever it covers: for small transparent things only.
  float depth_bias = 0.0f;

  static Material standard(Color base, float metallic = 0.0f, float roughness = 0.5f, Color emissive = {0, 0, 0, 0});
  // The built-in "textured" package: the picture's colour times `tint`.
  static Material textured(Texture picture, Color tint = {}, float metallic = 0.0f, float roughness = 0.5f);
};

// Why bytes are not a package this renderer can take, or nothing when they look like one: the
// chunks must fill the file exactly, the version must be the renderer's and OpenGL shaders
// must be there. Filament ends the process on a package it cannot parse, so the renderer
// checks every file with this as it reads it, once; a file it refuses is logged with its path
// and ends the run with exit code 1.
std::optional<std::string> package_problem(std::span<const std::uint8_t> bytes);

// Full-screen passes over a camera's lit picture, drawn before its effects (bloom, tone
// mapping, vignette, anti-aliasing, grade), which then apply to the last pass's output. Each
// pass draws one quad over the whole picture in its material, a package built for the device
// vertex domain whose uv0 runs over the picture as its textures are read. The renderer binds
// the pictures a pass reads to the sampler parameters named in `inputs`: SCENE_COLOUR (the lit
// picture, linear light), SCENE_DEPTH (its depth buffer, read with texelFetch), or the output
// of an earlier pass by its index. A camera without passes draws as it always did, unless it
// asks for ambient occlusion or contact shadows: those are drawn only in a chain of passes,
// so such a camera goes through one that hands its picture on as it is.
struct ScreenPass {
  static constexpr int SCENE_COLOUR = -1;
  static constexpr int SCENE_DEPTH = -2;
  Handle<Material> material;
  std::map<std::string, int> inputs;
};
struct ScreenPasses {
  std::vector<ScreenPass> passes;
};

struct MeshRenderer {
  Handle<Mesh> mesh;
  Handle<Material> material;
  bool cast_shadows = true;
  bool receive_shadows = true;
  std::uint8_t layers = 1;
  bool culling = true;  // false: drawn even when its bounds look out of view
  // Opaque surfaces of a higher priority (0 to 7) are drawn after those of a lower one.
  // Something behind everything else, like a sky, goes last: the depth test then spares
  // its shading wherever the scene already covers it.
  std::uint8_t priority = 4;
};

// Hidden entities and their descendants are not drawn.
struct Visibility {
  bool visible = true;
};

// A request for a picture of the primary window. Spawn it (request_screenshot); the renderer
// reads back the next frame, triggers ScreenshotCaptured for the observers, saves the picture
// to `path` when one is given, and writes ScreenshotDone.
struct ScreenshotRequest {
  std::filesystem::path path;
};
struct ScreenshotCaptured {
  Entity request;
  const Image* image;
};
struct ScreenshotDone {
  std::filesystem::path path;
  bool saved;
  std::string error;
};
Entity request_screenshot(World& w, std::filesystem::path path);

// A request to copy a render-target image back into main memory; the image's pixels are
// replaced when the copy has arrived, then ReadbackDone goes to the observers and is
// written as a message.
struct ReadbackRequest {
  Handle<Image> image;
};
struct ReadbackDone {
  Handle<Image> image;
};

// Creates the renderer and registers the render system and its assets.
void render_plugin(App& app);

// The usual set: transform propagation, assets, window (unless headless) and renderer.
void default_plugins(App& app);

}  // namespace engine

namespace engine::render {
// The effects a camera draws with once its distance fog is applied: the renderer's height fog
// with the density matched at the fight camera's height.
PostEffects with_fog(PostEffects fx, const DistanceFog& fog);
}  // namespace engine::render
