/*
 * Gives wet arena floors a reflection: a second camera, mirrored through the plane y = 0, draws
 * into an image that the floor materials read. spawn makes that camera at start-up; on each update
 * lay turns new floors wet, measure sets the picture's size and whether it shows, and share gives
 * other new meshes their layers. reflect then copies the main eye's place and lens to the mirror.
 * share relies on the Wet marks that lay queues, and measure rewrites materials from the
 * parameters kept in Wet.
 */
#include "kestrune_game/camera/mirror.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "engine/scene.hpp"
#include "engine/window.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/eye.hpp"

namespace kestrune::mirror {
namespace {

using save::Quality;

// The main camera's picture size in pixels, once it has one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_size(engine::World& w, const engine::Camera& cam) {
  // A camera with a target image answers from that image alone; if the image is not found there is
  // no size, and the window is not tried.
  if (cam.target) {
    const auto* img = w.res<engine::Assets<engine::Image>>().get(*cam.target);
    if (!img) return std::nullopt;
    return std::pair{img->width, img->height};
  }
  if (const auto* settings = w.try_res<engine::RenderSettings>(); settings && settings->headless)
    return std::pair{settings->width, settings->height};
  for (auto [e, native] : w.query<engine::NativeWindow>().with<engine::PrimaryWindow>())
    return std::pair{native.width, native.height};
  return std::nullopt;
}

std::uint32_t scaled(float side) {
  // Written as a negation so that NaN also gives 0. The upper test is needed because converting an
  // out-of-range float to an integer is undefined.
  if (!(side > 0.0f)) return 0;
  if (side >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(side);
}

// What the sizing remembers between frames.
struct Measured {
  // reflection_size never gives less than 16, so 0, 0 makes the first measurement count as a
  // resize.
  std::pair<std::uint32_t, std::uint32_t> size{0, 0};
  float shown = 0.0f;
};

// The arena scenes' floor nodes already looked at.
struct Laid {
  std::vector<engine::Entity> seen;
};

// Meshes made since the layers were last shared out. Only these are looked at, so a mesh
// whose layers someone set on purpose later keeps them.
struct Arrived {
  std::vector<engine::Entity> meshes;
};

math::quatf rotation_of(const math::float3& x, const math::float3& y, const math::float3& z) {
  // The standard conversion of an orthonormal basis (columns) to a quaternion.
  const float trace = x.x + y.y + z.z;
  math::quatf q;
  // The branches exist to keep s, four times the component being solved for, away from zero. A
  // half turn about y has trace -1, so s would be 0 here, while the y branch gets s = 4 and the
  // quaternion (0, 0, 1, 0), real part first.
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = math::quatf(0.25f * s, (y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s);
  } else if (x.x > y.y && x.x > z.z) {
    const float s = std::sqrt(1.0f + x.x - y.y - z.z) * 2.0f;
    q = math::quatf((y.z - z.y) / s, 0.25f * s, (y.x + x.y) / s, (z.x + x.z) / s);
  } else if (y.y > z.z) {
    const float s = std::sqrt(1.0f + y.y - x.x - z.z) * 2.0f;
    q = math::quatf((z.x - x.z) / s, (y.x + x.y) / s, 0.25f * s, (z.y + y.z) / s);
  } else {
    const float s = std::sqrt(1.0f + z.z - x.x - y.y) * 2.0f;
    q = math::quatf((x.y - y.x) / s, (z.x + x.z) / s, (z.y + y.z) / s, 0.25f * s);
  }
  return normalize(q);
}

}  // namespace

// Flipping y turns a right-handed basis left-handed, which a quaternion cannot hold, so the sign
// goes into the x scale and dividing by it turns the x axis round. An unrotated eye at height 2
// gives translation y -2, determinant -1, scale (-1, 1, 1) and a half turn about z.
std::pair<engine::Transform, math::float4> reflect(const engine::Transform& eye) {
  const math::mat4f m = eye.matrix();
  auto flip = [](math::float3 v) { return math::float3{v.x, -v.y, v.z}; };
  const math::float3 c0 = flip(m[0].xyz), c1 = flip(m[1].xyz), c2 = flip(m[2].xyz), t = flip(m[3].xyz);
  const float det = dot(c0, cross(c1, c2));
  const float sign = det < 0.0f ? -1.0f : 1.0f;
  math::float3 scale{length(c0) * sign, length(c1), length(c2)};
  engine::Transform out;
  out.translation = t;
  // A camera squashed to nothing along an axis has no rotation to speak of: keep the
  // mirrored one of unit scale rather than dividing by zero.
  if (!(std::abs(scale.x) > 1e-12f) || !(scale.y > 1e-12f) || !(scale.z > 1e-12f)) {
    out.scale = {-1.0f, 1.0f, 1.0f};
    const math::quatf r = eye.rotation;
    const math::mat3f basis(r);
    // Negating x to match the scale of -1 brings the determinant back to +1, as rotation_of needs.
    out.rotation = rotation_of(-flip(basis[0]), flip(basis[1]), flip(basis[2]));
  } else {
    out.scale = scale;
    out.rotation = rotation_of(c0 / scale.x, c1 / scale.y, c2 / scale.z);
  }
  // For a point p in the mirrored camera's space, dot(plane, (p, 1)) is its world height less
  // FLOOR_CLEARANCE, so it is positive above that height.
  const math::float4 plane{c0.y, c1.y, c2.y, t.y - FLOOR_CLEARANCE};
  return {out, plane};
}

std::pair<std::uint32_t, std::uint32_t> reflection_size(std::uint32_t width, std::uint32_t height, Quality quality) {
  // Qualities other than Ultra and High get a factor of 0, and both sides end at the minimum of
  // 16. At High, 1920 x 1080 gives 633 x 356, the fractions cut off.
  const float factor = quality == Quality::Ultra ? 0.6f : (quality == Quality::High ? 0.33f : 0.0f);
  auto side = [&](std::uint32_t v) { return std::max<std::uint32_t>(scaled(static_cast<float>(v) * factor), 16); };
  auto w = side(width), h = side(height);
  return {w < 17 ? 16 : w, h < 17 ? 16 : h};
}

engine::Material wet_material(const engine::Material& floor, engine::Handle<engine::Image> reflection,
                              const std::array<float, 4>& params) {
  engine::Material m = floor;
  m.package = "floor";
  m.params["reflection"] = engine::Texture{reflection, true, false, false};
  m.params["wet"] = math::float4{params[0], params[1], params[2], params[3]};
  return m;
}

void plugin(engine::App& app) {
  app.init_resource(Measured{});
  app.init_resource(Laid{});
  app.init_resource(Arrived{});
  // The hook only notes the entity; its layers are chosen later in share, once lay has had the
  // chance to mark it Wet.
  app.world().on_add<engine::MeshRenderer>(
      [](engine::World& w, engine::Entity e) { w.res_mut<Arrived>().meshes.push_back(e); });
  app.add_system(engine::Stage::Startup, &spawn);
  app.add_chain(engine::Stage::Update, {&lay, &light, &measure, &share});
  // The cast picks the World overload of reflect. It runs before propagation so that the mirror's
  // global transform follows this frame's eye and not the last one's.
  app.add_system(engine::Stage::PostUpdate, static_cast<void (*)(engine::World&)>(&reflect))
      .before("engine::propagate_transforms");
}

void spawn(engine::World& w) {
  auto image = w.res_mut<engine::Assets<engine::Image>>().add(engine::Image::hdr_target(16, 16));
  engine::Camera camera;
  camera.active = false;
  camera.order = -1;
  camera.target = image;
  camera.layers = REFLECTION_LAYER;
  camera.fov_y_degrees = 45.0f;
  camera.near = 0.1f;
  camera.far = 1000.0f;
  // Light as it falls: the floor's own shading and the eye's grade finish it.
  camera.post_processing = false;
  // Mirroring reverses the winding of triangles on screen, so without this their front faces would
  // be culled.
  camera.invert_culling = true;
  w.spawn_with(Mirror{image}, camera, engine::Transform{}, engine::GlobalTransform{});
}

void lay(engine::World& w) {
  auto& laid = w.res_mut<Laid>();
  const auto fresh = arena::new_landmarks(w, laid.seen);
  auto mirror = w.query<Mirror>().single();
  if (!mirror) return;
  const auto image = std::get<1>(*mirror).image;
  const auto* venue = w.try_res<arena::Venue>();
  if (!venue || !venue->def.optics) return;
  const auto& optics = *venue->def.optics;
  const bool rain = std::ranges::any_of(venue->def.air, [](const auto& a) { return a.first == arena::Weather::Rain; });
  // In order: whether the reflection shows, left at 0 for measure to raise, then the water, the
  // floor's number and the rain flag.
  const std::array<float, 4> params{0.0f, optics.water, optics.floor.second, rain ? 1.0f : 0.0f};
  auto cmd = w.commands();
  for (auto root : fresh) {
    auto all = engine::descendants(w, root);
    all.push_back(root);
    for (auto e : all) {
      const auto* name = w.get<engine::GltfMaterial>(e);
      auto* mesh = w.get<engine::MeshRenderer>(e);
      if (!name || !mesh || name->name != optics.floor.first) continue;
      const auto* floor = w.res<engine::Assets<engine::Material>>().get(mesh->material);
      if (!floor) continue;
      auto made = w.res_mut<engine::Assets<engine::Material>>().add(wet_material(*floor, image, params));
      mesh->material = made;
      // The reflection camera must not draw this mesh, whose material reads the very picture that
      // camera is filling.
      mesh->layers = MAIN_LAYER;
      cmd.insert(e, Wet{made, params});
    }
  }
}

// The renderer's lights belong to its one scene and light every camera alike, so the
// reflection needs no lights of its own: the arena's beams light it already.
void light(engine::World& /*w*/) {}

void measure(engine::World& w) {
  auto eye = w.query<stage::Eye, engine::Camera>().single();
  auto mirror = w.query<Mirror, engine::Camera>().single();
  if (!eye || !mirror) return;
  const auto* save = w.try_res<save::Save>();
  const auto quality = save ? save->settings.quality : Quality::High;
  const auto* options = w.try_res<cli::Options>();
  const auto* venue = w.try_res<arena::Venue>();
  const bool shown = quality >= Quality::High && !(options && options->probe) && venue && venue->def.optics;
  auto& cam = std::get<2>(*mirror);
  if (cam.active != shown) cam.active = shown;
  const auto picture = picture_size(w, std::get<2>(*eye));
  const auto size = picture ? reflection_size(picture->first, picture->second, quality)
                            : std::pair<std::uint32_t, std::uint32_t>{16, 16};
  auto& state = w.res_mut<Measured>();
  const bool resized = size != state.size;
  const float value = shown ? 1.0f : 0.0f;
  // The image is replaced under its old handle, so the camera and the floor materials need no new
  // one.
  if (resized)
    if (auto* target = w.res_mut<engine::Assets<engine::Image>>().get_mut(std::get<1>(*mirror).image))
      *target = engine::Image::hdr_target(size.first, size.second);
  state.size = size;
  state.shown = value;
  for (auto [e, wet] : w.query<Wet>()) {
    // After a resize every wet material is written again. Otherwise only those whose flag differs
    // are, such as floors new from lay, which hold 0 while the reflection shows.
    if (!resized && wet.params[0] == value) continue;
    wet.params[0] = value;
    if (auto* m = w.res_mut<engine::Assets<engine::Material>>().get_mut(wet.material))
      m->params["wet"] = math::float4{wet.params[0], wet.params[1], wet.params[2], wet.params[3]};
  }
}

void share(engine::World& w) {
  // Meshes made without layers of their own are seen by both cameras; wet floors only by
  // the main one.
  auto* arrived = w.try_res_mut<Arrived>();
  if (!arrived || arrived->meshes.empty()) return;
  // Emptying the list first means each noted mesh is judged once. It may have died since then, and
  // one whose layers are no longer MAIN_LAYER alone is left as it is.
  for (auto e : std::exchange(arrived->meshes, {})) {
    auto* mesh = w.alive(e) ? w.get<engine::MeshRenderer>(e) : nullptr;
    if (mesh && !w.has<Wet>(e) && mesh->layers == MAIN_LAYER) mesh->layers = MAIN_LAYER | REFLECTION_LAYER;
  }
}

void reflect(engine::World& w) {
  // An eye without DistanceFog does not match, and the mirror then keeps its last place and lens.
  auto eye = w.query<stage::Eye, engine::Camera, engine::Transform, engine::DistanceFog>().without<Mirror>().single();
  auto mirror = w.query<Mirror, engine::Camera, engine::Transform>().single();
  if (!eye || !mirror) return;
  const auto& [eye_e, mark, eye_cam, eye_place, fog] = *eye;
  auto& [mirror_e, m, cam, place] = *mirror;
  const auto [mirrored, plane] = reflect(eye_place);
  place = mirrored;
  cam.fov_y_degrees = eye_cam.fov_y_degrees;
  cam.near = eye_cam.near;
  cam.far = eye_cam.far;
  cam.exposure_ev100 = eye_cam.exposure_ev100;
  cam.clear = eye_cam.clear;
  cam.near_plane = plane;
  auto cmd = w.commands();
  // Fog and environment light are queued only when they differ from what the mirror holds, so an
  // unchanged frame inserts nothing.
  const auto* held = w.get<engine::DistanceFog>(mirror_e);
  if (!held || held->color.r != fog.color.r || held->color.g != fog.color.g || held->color.b != fog.color.b ||
      held->density != fog.density)
    cmd.insert(mirror_e, fog);
  if (const auto* env = w.get<engine::EnvironmentLight>(eye_e)) {
    const auto* had = w.get<engine::EnvironmentLight>(mirror_e);
    if (!had || had->diffuse != env->diffuse || had->specular != env->specular || had->intensity != env->intensity)
      cmd.insert(mirror_e, *env);
  }
}

}  // namespace kestrune::mirror
