/*
 * Turns an arena's optics and the saved picture quality into the effects the eye's camera draws
 * with: focus, grade, ambient occlusion, shafts of light, shadows and environment light. On an
 * update focus, tune, torches and polish run in that order; tune rebuilds its settings only when
 * the quality or the Venue has changed. With a probe path in the options, the run instead points
 * the camera at six faces in turn, reads each image back and writes them all to one file. tune
 * loads such a file as the arena's environment light. Tuned, Capture and Polished hold the state
 * kept between frames.
 */
#include "kestrune_game/camera/optics.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/hierarchy.hpp"
#include "engine/log.hpp"
#include "engine/render.hpp"
#include "engine/scene.hpp"
#include "engine/time.hpp"
#include "kestrune_game/arena/air_haze.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/camera/optics_passes.hpp"
#include "kestrune_game/camera/stage.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/core/units.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/lifecycle/quit.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::optics {
namespace {

using save::Quality;

// Gives nothing when there is no single eye to return; the callers then return early.
std::optional<engine::Entity> the_eye(engine::World& w) {
  auto one = w.query<stage::Eye>().single();
  if (!one) return std::nullopt;
  return std::get<0>(*one);
}

// Without a save the quality counts as High, so that level's effects are on.
Quality quality_of(const engine::World& w) {
  const auto* s = w.try_res<save::Save>();
  return s ? s->settings.quality : Quality::High;
}

// A probe path makes the whole run a capture. focus, tune and torches then hold their effects
// back, which keeps these out of the recorded light.
bool capturing(const engine::World& w) {
  const auto* o = w.try_res<cli::Options>();
  return o && o->probe;
}

// The pointer leads into the Venue resource: use it within the call and do not keep it once the
// Venue may be replaced.
const Optics* optics_of(const engine::World& w) {
  const auto* venue = w.try_res<arena::Venue>();
  return venue && venue->def.optics ? &*venue->def.optics : nullptr;
}

// The last quality the tuning acted on.
struct Tuned {
  // Empty until tune first runs, so the first comparison counts as a change whatever the quality
  // is.
  std::optional<Quality> last;
};

// Local state of the capture.
struct Capture {
  std::uint32_t counter = 0;  // 0 until set up, then 1 to PROBE_FRAMES
  // Set once, at set-up; the readback observer ignores results for any other image.
  std::optional<engine::Handle<engine::Image>> image;
  std::optional<double> started;  // real seconds when the program began waiting
};

// The fire lights that may cast shadows.
constexpr std::array<std::string_view, 4> LAMPS = {"lamp_0", "lamp_1", "lamp_candle_0", "lamp_candle_1"};
// Materials that would only darken the floor with their shadows.
constexpr std::array<std::string_view, 5> SHADOWLESS = {"Moon", "Coal", "LavaFall", "BowlTrim", "OldIce"};

// Twelve halves' worth of probe bytes averaged per face, for the diffuse light: one texel
// a face is what the renderer takes from its surroundings too.
std::vector<std::uint16_t> face_means(const std::vector<std::uint8_t>& bytes) {
  // Holds four channel means for each of six faces, in the order of the input. The input must
  // contain six whole faces, as the loop does not check its length.
  std::vector<std::uint16_t> out;
  out.reserve(24);
  const std::size_t texels = std::size_t{PROBE_SIZE} * PROBE_SIZE;
  for (std::size_t f = 0; f < 6; ++f) {
    std::array<double, 4> sum{};
    for (std::size_t i = 0; i < texels; ++i)
      for (std::size_t c = 0; c < 4; ++c) {
        std::uint16_t h = 0;
        // A texel is four halves, eight bytes. Channel 3 of texel 2 on face 1 is therefore read at
        // FACE_BYTES + 2 * 8 + 3 * 2 = FACE_BYTES + 22. Copying avoids reading a half through a
        // byte pointer that may not be aligned for it.
        std::memcpy(&h, &bytes[f * FACE_BYTES + i * 8 + c * 2], 2);
        sum[c] += engine::from_half(h);
      }
    for (double s : sum) out.push_back(engine::to_half(static_cast<float>(s / static_cast<double>(texels))));
  }
  return out;
}

// The probe's faces lie in the order +X, -X, +Y, -Y, -Z, +Z; cubes take +Z before -Z.
std::vector<std::uint8_t> cube_order(std::vector<std::uint8_t> bytes) {
  // Swaps the fifth and sixth faces in place and leaves the first four alone; all six must be
  // present.
  std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(4 * FACE_BYTES),
                   bytes.begin() + static_cast<std::ptrdiff_t>(5 * FACE_BYTES),
                   bytes.begin() + static_cast<std::ptrdiff_t>(5 * FACE_BYTES));
  return bytes;
}

// Halves no capture writes: NaNs, negatives (but zero), infinities and anything above the ceiling.
bool never_captured(std::uint16_t h) { return (h > PROBE_CEILING && h != 0x8000U); }

// The light made from a probe file, or nothing (and a warning for a file of the wrong size,
// or one whose values are mostly what no capture writes). Values are clamped as a capture
// clamps them: a few wild ones would otherwise light the whole picture white.
std::optional<engine::EnvironmentLight> probe_light(const std::filesystem::path& path, float intensity,
                                                    engine::Assets<engine::Image>& images) {
  // With an error code a missing file does not throw. It gives no light and no warning, since an
  // arena need not have a probe.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  if (size != PROBE_BYTES) {
    LOG_WARN("kestrune::optics", "{}: not a probe", path.string());
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(PROBE_BYTES);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  std::size_t wild = 0;
  // Puts each half together with its low byte first, as clamp_face does, and counts the wild ones
  // before clamping hides them.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    wild += never_captured(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8))) ? 1 : 0;
  // A value takes two bytes, so a quarter of the bytes is half of the values. In a file of 400
  // bytes that would be 200 values, refused from the 101st wild one.
  if (wild > PROBE_BYTES / 4) {
    LOG_WARN("kestrune::optics", "{}: not a probe", path.string());
    return std::nullopt;
  }
  bytes = cube_order(clamp_face(bytes));
  engine::Image specular;
  specular.width = PROBE_SIZE;
  specular.height = PROBE_SIZE;
  specular.faces = 6;
  // The halves hold linear light, so no sRGB decoding may be applied to them.
  specular.srgb = false;
  specular.texels = engine::Image::Texels::Rgba16f;
  specular.rgba.assign(bytes.begin(), bytes.end());
  // The means are taken from the clamped and reordered bytes, so the diffuse cube's faces agree
  // with the specular one's. This must come before specular is moved into the assets.
  auto diffuse = images.add(engine::Image::cube(1, face_means(bytes)));
  return engine::EnvironmentLight{diffuse, images.add(std::move(specular)), intensity};
}

bool is_lamp(std::string_view name) { return std::ranges::find(LAMPS, name) != LAMPS.end(); }

// Glass matches by its beginning, so "Glass.001" counts too; the listed names must match whole, so
// "Coal.001" still casts a shadow.
bool casts_no_shadow(std::string_view material) {
  return material.starts_with("Glass") || std::ranges::find(SHADOWLESS, material) != SHADOWLESS.end();
}

// The arena scenes' floor nodes not yet looked at by one system.
struct Polished {
  std::vector<engine::Entity> seen;
};

}  // namespace

// Works on any run of little-endian halves, not just a whole face; an odd last byte is dropped.
// Both the capture and the loading of a file go through here, so both keep to the range from 0 to
// PROBE_CEILING.
std::vector<std::uint8_t> clamp_face(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out(bytes.size() / 2 * 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto h = static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8));
    // The sign bit set: a negative, or a NaN of either sign, which the light cannot use.
    const bool nan = (h & 0x7C00U) == 0x7C00U && (h & 0x03FFU) != 0;
    if (nan)
      h = PROBE_CEILING;
    else if (h & 0x8000U)
      h = 0;
    else if (h > PROBE_CEILING)
      h = PROBE_CEILING;
    out[i] = static_cast<std::uint8_t>(h & 0xFFU);
    out[i + 1] = static_cast<std::uint8_t>(h >> 8);
  }
  return out;
}

// Gives the direction to look in and the up vector for a face, in the probe file's order; a number
// above 5 gives the last face. The two vertical faces take their up from z, because y would be
// parallel to the view.
std::pair<std::array<float, 3>, std::array<float, 3>> face_view(std::size_t face) {
  static constexpr std::array<std::pair<std::array<float, 3>, std::array<float, 3>>, 6> FACES = {{
      {{1, 0, 0}, {0, 1, 0}},
      {{-1, 0, 0}, {0, 1, 0}},
      {{0, 1, 0}, {0, 0, 1}},
      {{0, -1, 0}, {0, 0, -1}},
      {{0, 0, -1}, {0, 1, 0}},
      {{0, 0, 1}, {0, 1, 0}},
  }};
  return FACES[std::min<std::size_t>(face, 5)];
}

// Measures depth along the view, not straight-line distance. With the camera at (0, 1.5, 6.4),
// back (0, 0, 1) and a fighter at (1, 1, 0), the depth is 6.4, however far the fighter stands to
// the side.
float focal_distance(const std::array<float, 3>& camera, const std::array<float, 3>& back,
                     const std::array<std::array<float, 3>, 2>& fighters) {
  float nearest = INFINITY;
  for (const auto& p : fighters) {
    const float depth = -((p[0] - camera[0]) * back[0] + (p[1] - camera[1]) * back[1] + (p[2] - camera[2]) * back[2]);
    nearest = std::min(nearest, depth);
  }
  // A fighter behind the camera has a negative depth and so wins the minimum; the result is then
  // held at 1. The same 1 stands in when no finite depth was found.
  return std::isfinite(nearest) ? std::max(1.0f, nearest) : 1.0f;
}

void plugin(engine::App& app) {
  app.init_resource(Tuned{});
  app.init_resource(Capture{});
  app.init_resource(Polished{});
  // focus comes before tune on purpose of order: when tune acts it removes Focus from the eye, and
  // focus puts it back on a later update if the new quality still wants it.
  app.add_chain(engine::Stage::Update, {&focus, &tune, &torches, &polish})
      .front()
      .after(&stage::follow)
      .run_if([](engine::World& w) { return w.has_resource<arena::Venue>(); });
  // The pose has to be written before transforms are propagated, or the face would be drawn from
  // the camera's previous placement.
  app.add_system(engine::Stage::PostUpdate, &probe).before("engine::propagate_transforms").run_if([](engine::World& w) {
    return capturing(w);
  });
  // The game's own depth of field and haze, in place of the renderer's depth of field.
  app.add_system(engine::Stage::PostUpdate, &passes).after(&air::bend);
  // Second half of the capture: probe asks for a readback, and this stores the result when it
  // arrives. The step from one face to the next happens here, because probe picks its view by the
  // number of stored faces.
  app.world().observe<engine::ReadbackDone>([](engine::World& w, const engine::ReadbackDone& done) {
    auto& capture = w.res<Capture>();
    auto* collected = w.try_res_mut<Collected>();
    if (!capture.image || done.image != *capture.image || !collected) return;
    // Cleared before the checks below, so a result without an image still lets probe ask again.
    collected->waiting = false;
    // Keeps a further result from adding a seventh face or writing the file again.
    if (collected->faces.size() >= 6) return;
    const auto* img = w.res<engine::Assets<engine::Image>>().get(done.image);
    if (!img) return;
    collected->faces.push_back(clamp_face(img->rgba));
    if (collected->faces.size() < 6) return;
    // The path is present here: the capture image exists only after probe has run, and probe runs
    // only when a path was given.
    const auto path = *w.res<cli::Options>().probe;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& f : collected->faces)
      out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    // Closed before the stream is tested, so that a failure while flushing the last bytes is
    // noticed too.
    out.close();
    if (out) {
      LOG_INFO("kestrune::optics", "probe saved to {}", path.string());
    } else {
      LOG_ERROR("kestrune::optics", "cannot write {}: {}", path.string(), std::strerror(errno));
      w.write(engine::AppExit::error(1));
    }
    // Written after success and failure alike; a failure has also asked for an error exit by then.
    w.write(quit::Leave{});
  });
}

void focus(engine::World& w) {
  const auto* optics = optics_of(w);
  const auto quality = quality_of(w);
  const auto* options = w.try_res<cli::Options>();
  // The comparison relies on the qualities rising from Low to Ultra. Returning leaves an existing
  // Focus in place; taking it off is tune's work.
  if (!optics || quality < Quality::High || capturing(w) || (options && options->empty)) return;
  auto eye = the_eye(w);
  if (!eye) return;
  const auto* place = w.get<engine::Transform>(*eye);
  if (!place) return;
  float distance = 1.0f;
  float factor = 0.55f;
  const auto* aim = w.try_res<stage::Aim>();
  // A distance set by the aim wins over the fighters, and the factor then stays 0.55 on any page.
  if (aim && aim->distance) {
    distance = *aim->distance;
  } else {
    const engine::math::float3 back = place->rotation * engine::math::float3{0, 0, 1};
    std::array<std::array<float, 3>, 2> fighters{};
    // Aims one metre above each fighter's position, in the plane z = 0. Without a match both
    // points stay at the origin.
    if (const auto* match = w.try_res<bridge::Match>())
      for (std::size_t s = 0; s < 2; ++s)
        fighters[s] = {units::metres(match->previous.positions[s][0]),
                       units::metres(match->previous.positions[s][1]) + 1.0f, 0.0f};
    const auto& c = place->translation;
    distance = focal_distance({c.x, c.y, c.z}, {back.x, back.y, back.z}, fighters);
    const auto* flow = w.try_res<flow::Flow>();
    const auto page = flow ? static_cast<int>(flow->page) : 0;
    // Pages 7 to 13, both included, use the arena's full aperture; elsewhere an aperture of 0.2
    // would count as 0.55 * 0.2 = 0.11.
    if (page >= 7 && page <= 13) factor = 1.0f;
  }
  Focus f{distance, 0.01866f, factor * optics->aperture, 24.0f, 40.0f, quality == Quality::Ultra};
  // Overwriting in place avoids queueing an insertion on each update.
  if (auto* held = w.get<Focus>(*eye))
    *held = f;
  else
    w.commands().insert(*eye, f);
}

// Only colour and density come from the arena. With no absorption the haze scatters light but does
// not soak it up.
engine::FogVolume haze_volume(const std::array<float, 3>& colour, float density) {
  engine::FogVolume v;
  v.color = engine::Color::srgb(colour[0], colour[1], colour[2]);
  v.density = density;
  v.absorption = 0.0f;
  v.scattering = 0.3f;
  v.asymmetry = 0.6f;
  v.light = 0.55f;
  return v;
}

namespace {

// The edge smoothing each picture quality asks of the renderer.
engine::Smaa smoothing(Quality quality) {
  switch (quality) {
    case Quality::Low: return engine::Smaa::Medium;
    case Quality::Medium:
    case Quality::High: return engine::Smaa::High;
    case Quality::Ultra: return engine::Smaa::Ultra;
  }
  // Each named quality has returned by now; this answers for a value outside them.
  return engine::Smaa::Medium;
}

}  // namespace

// Starts from everything off and adds effects step by step as the quality rises, returning as soon
// as a level has what it needs. An effect added here must also be switched off in the first part,
// or it would survive a change to a lower quality or another arena.
void tune(engine::World& w) {
  const auto* venue = w.try_res<arena::Venue>();
  if (!venue) return;
  const auto quality = quality_of(w);
  auto& tuned = w.res_mut<Tuned>();
  // Compared before it is stored: otherwise the quality would never differ.
  const bool changed = tuned.last != quality;
  tuned.last = quality;
  if (!changed && !w.is_changed<arena::Venue>()) return;
  auto eye = the_eye(w);
  if (!eye) return;
  auto cmd = w.commands();

  for (auto [e, flare, shadows] : w.query<arena::Flare, engine::ShadowSettings>()) shadows.contact_shadows = false;
  // The old haze box goes first; the shafts branch spawns a new one, and without this they would
  // pile up with each change.
  for (auto e : w.query<Haze>().entities_list()) cmd.despawn(e);
  w.insert_resource(engine::PointShadowMap{quality == Quality::Ultra ? 1024U : 512U});
  auto* fx = w.get<engine::PostEffects>(*eye);
  if (fx) {
    fx->ssao = false;
    fx->ssao_quality = 0;
    fx->contact_shadows = false;
    fx->grade.reset();
    fx->shafts = false;
    fx->depth_of_field = false;
    fx->fxaa = false;
    fx->smaa = smoothing(quality);
  }
  // Clears the focus of the former quality or arena, which focus itself does not do when it
  // returns early.
  cmd.remove<Focus>(*eye);
  const auto* optics = venue->def.optics ? &*venue->def.optics : nullptr;
  if (!optics) return;
  // These cases get the surroundings made from the arena's definition and skip the probe file, so
  // a capture is not lit by an earlier one.
  if (quality == Quality::Low || capturing(w)) {
    cmd.insert(*eye, arena::surroundings(venue->def, w.res_mut<engine::Assets<engine::Image>>()));
    return;
  }
  if (fx) fx->grade = engine::Grade{optics->grade.first, optics->grade.second, 0.2f, 0.7f};
  // The file is looked up by the arena's id. If it yields no light, nothing is inserted here.
  if (const auto* folder = w.try_res<bridge::AssetFolder>()) {
    const auto path = folder->path / fmt::format("arenas/{}.probe", venue->id);
    if (auto light = probe_light(path, optics->reflections, w.res_mut<engine::Assets<engine::Image>>()))
      cmd.insert(*eye, *light);
  }
  const std::uint8_t steps = quality == Quality::Ultra ? 16 : 8;
  if (fx) {
    fx->contact_shadows = true;
    fx->contact_steps = steps;
  }
  // Only key lights get contact shadows; the rest were switched off above and are set to false
  // again.
  for (auto [e, flare, shadows] : w.query<arena::Flare, engine::ShadowSettings>()) {
    shadows.contact_shadows = flare.key;
    shadows.contact_steps = steps;
    shadows.contact_length = 0.3f;
  }
  // Medium ends here, with grade, probe light and contact shadows but no ambient occlusion or
  // shafts.
  if (quality == Quality::Medium) return;
  if (fx) {
    fx->ssao = true;
    fx->ssao_quality = quality == Quality::Ultra ? 2 : 1;
    fx->ssao_radius = 0.7285f;
  }
  if (!optics->shafts) return;
  const auto& [beam, colour, density] = *optics->shafts;
  if (fx) {
    fx->shafts = true;
    fx->shafts_steps = steps;
  }
  engine::Transform box = engine::Transform::at({0.0f, 4.0f, -11.2f});
  box.scale = {40.0f, 14.0f, 19.6f};
  cmd.spawn(arena::Scenery{}, Haze{}, haze_volume(colour, density), box, engine::GlobalTransform{});
  // Of the directional lights only the one whose index the shafts name is given shadows and these
  // cascades.
  for (auto [e, flare, light, shadows] : w.query<arena::Flare, engine::DirectionalLight, engine::ShadowSettings>()) {
    if (flare.index != beam) continue;
    light.shadows = true;
    shadows.cascades = engine::Cascades{2, 0.1f, 34.0f, 12.0f, 0.2f};
  }
}

// Keeps no state: it compares each fire light with what is wanted now, so a lamp spawned later or
// a new quality is picked up by itself.
void torches(engine::World& w) {
  const bool wanted = optics_of(w) && quality_of(w) >= Quality::High && !capturing(w);
  for (auto [e, fire, light, name] : w.query<arena::Fire, engine::PointLight, engine::Name>()) {
    const bool shadows = wanted && is_lamp(name.text);
    // Writes only on a difference, leaving lights that are already right untouched.
    if (light.shadows != shadows) light.shadows = shadows;
  }
}

// Stops meshes of the listed materials from casting shadows. It visits scene roots that are new to
// its own list, so the work is not repeated for an arena already handled.
void polish(engine::World& w) {
  auto& done = w.res_mut<Polished>();
  const auto fresh = arena::new_landmarks(w, done.seen);
  if (!optics_of(w)) return;
  for (auto root : fresh) {
    auto all = engine::descendants(w, root);
    // Added so that a mesh sitting on the root itself is treated like those below it.
    all.push_back(root);
    for (auto e : all) {
      const auto* material = w.get<engine::GltfMaterial>(e);
      auto* mesh = w.get<engine::MeshRenderer>(e);
      if (material && mesh && casts_no_shadow(material->name)) mesh->cast_shadows = false;
    }
  }
}

// First half of the capture, run once a frame: wait for the arena, set the camera up once, hold it
// on the current face for some frames, then ask for the image. Collected tells it which face is
// next and whether a result is still due.
void probe(engine::World& w) {
  auto& capture = w.res_mut<Capture>();
  const double now = w.res<engine::RealTime>().elapsed;
  // The clock starts at the first run of this system, not at the program's start.
  if (!capture.started) capture.started = now;
  const auto* ready = w.try_res<loading::Ready>();
  if (!ready || !ready->value) {
    // An arena that never gets ready would keep the capture waiting for ever.
    if (capture.counter == 0 && now - *capture.started > PROBE_SECONDS) {
      LOG_ERROR("kestrune::optics", "the arena was not ready for its probe within {:.0f} s", PROBE_SECONDS);
      w.write(engine::AppExit::error(1));
    }
    return;
  }
  auto eye = the_eye(w);
  if (!eye) return;
  auto cmd = w.commands();
  if (capture.counter == 0) {
    LOG_INFO("kestrune::optics", "the arena is ready: capturing its probe");
    capture.image = w.res_mut<engine::Assets<engine::Image>>().add(engine::Image::hdr_target(PROBE_SIZE, PROBE_SIZE));
    // The eye's own camera is redirected into the probe image, so the window no longer receives
    // its picture.
    if (auto* cam = w.get<engine::Camera>(*eye)) {
      cam->target = *capture.image;
      // Light as it falls, for the light made from it: no tone mapping, bloom or grade.
      cam->post_processing = false;
    }
    if (auto* fx = w.get<engine::PostEffects>(*eye)) {
      fx->bloom = false;
      fx->vignette = false;
      fx->fxaa = false;
    }
    cmd.remove<engine::DistanceFog>(*eye);
    cmd.insert_resource(Collected{});
    // Hides the point lights marked as fleeting, which would otherwise be recorded as part of the
    // arena's lasting light.
    for (auto [e, fleeting, light] : w.query<bridge::Fleeting, engine::PointLight>())
      cmd.insert(e, engine::Visibility{false});
  }
  const auto* collected = w.try_res<Collected>();
  // Collected was only queued for insertion above and may not be there yet in the same run; that
  // counts as no faces.
  const std::size_t n = collected ? collected->faces.size() : 0;
  if (n >= 6) return;
  if (auto* cam = w.get<engine::Camera>(*eye)) {
    cam->fov_y_degrees = 90.0f;
    cam->near = 0.1f;
    cam->far = 1000.0f;
  }
  // The pose is written again on each run, even while waiting, since other systems may move the
  // eye in between. The face number changes only when a result is stored, so the view holds still
  // until then.
  const auto [look, up] = face_view(n);
  if (auto* place = w.get<engine::Transform>(*eye)) {
    *place = engine::Transform::at({PROBE_POINT[0], PROBE_POINT[1], PROBE_POINT[2]});
    place->look_at({PROBE_POINT[0] + look[0], PROBE_POINT[1] + look[1], PROBE_POINT[2] + look[2]},
                   {up[0], up[1], up[2]});
  }
  if (collected && collected->waiting) return;
  // Lets the view settle before reading it. If PROBE_FRAMES were 3, the first face would be
  // requested on the fourth run, and later faces on the third run after the previous result.
  if (++capture.counter > PROBE_FRAMES) {
    // Back to 1 and not 0, because 0 would start the set-up again and throw away the collected
    // faces.
    capture.counter = 1;
    w.res_mut<Collected>().waiting = true;
    w.write(engine::ReadbackRequest{*capture.image});
  }
}

}  // namespace kestrune::optics
