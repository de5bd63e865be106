/*
 * Puts an arena on stage and keeps it moving. put_on_stage clears the old scenery, then loads the
 * definition and sets up the scene file, sky dome, fog, surroundings and beams. As entities gain
 * names and meshes, hooks note them in Arrivals; discover then reads a role out of a node's name
 * and spare_shadows stops some meshes from casting. The motion systems work out poses from stored
 * rest values and the scene's clock, so no error builds up over time. watch ends the run when the
 * scene file fails or lacks its floor.
 */
#include "kestrune_game/arena/arena_scene.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "engine/image.hpp"
#include "engine/log.hpp"
#include "engine/scene.hpp"
#include "engine/time.hpp"
#include "kestrune_game/core/eye.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/match/step_fraction.hpp"

namespace kestrune::arena {
namespace {

// The number in a node name: plain decimal digits only, and few enough that the prop stays
// inside the sky dome. "inf", "nan", signs, points and long runs are no number.
constexpr std::size_t MAX_DIGITS = 4;

// Accepts one to four digits, so the largest result is 9999, and "007" gives 7. With length and
// characters checked first, from_chars can neither fail nor overflow.
std::optional<std::uint32_t> plain_number(std::string_view text) {
  if (text.empty() || text.size() > MAX_DIGITS) return std::nullopt;
  if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

bool ends_with(std::string_view s, std::string_view end) { return s.ends_with(end); }

// The flight radius in tenths of a metre when the name gives none.
constexpr std::uint32_t DEFAULT_FLIGHT = 40;
// Wings numbered this or more belong to small, fast creatures.
constexpr std::uint32_t FAST_WING = 20;

// The last field marks a candle, which the heat haze leaves out.
Role lamp(std::string_view name) { return Fire{name_phase(name), 0.0f, name.starts_with("lamp_candle")}; }

Role flight(std::string_view name, const engine::Transform& node) {
  // The number is what follows the last underscore: fly_bat_25 gives 25, a radius of 2.5 m, while
  // fly_bat has none and gets 4 m. The name must start with its four-character prefix, which role
  // has checked.
  std::string_view behind = name.substr(4);
  if (auto cut = behind.rfind('_'); cut != std::string_view::npos) behind = behind.substr(cut + 1);
  const auto n = plain_number(behind).value_or(DEFAULT_FLIGHT);
  return Flight{node.translation, name_phase(name), static_cast<float>(n) / 10.0f};
}

// wing_r_21 is a right wing with phase 1.9 * 21 = 39.9 and the fast rate; wing_l3 is a left one
// with phase 5.7 and the slow rate. Two wings with the same number share phase and rate, so a left
// and right pair beats as mirror images.
Role wing(std::string_view name) {
  // "wing_" alone has no side letter: a left wing with no number.
  const bool right = name.size() > 5 && name[5] == 'r';
  std::string_view rest = name.size() > 6 ? name.substr(6) : std::string_view{};
  while (rest.starts_with('_')) rest.remove_prefix(1);
  const auto n = plain_number(rest).value_or(0);
  return Wing{right ? 1.0f : -1.0f, 1.9f * static_cast<float>(n), n >= FAST_WING ? 13.0f : 6.5f};
}

// The last character sets the phase in thirds, which spreads pass_0, pass_1 and pass_2 evenly over
// the crossing. A character that is no digit still gives a phase: a bare "pass_" yields 95 - 48 =
// 47 thirds.
Role glide(std::string_view name, const engine::Transform& node) {
  const auto digit = static_cast<std::uint8_t>(static_cast<std::uint8_t>(name.back()) - std::uint8_t{'0'});
  return Waltz{node.translation, static_cast<float>(digit) / 3.0f};
}

Role spin(std::string_view name, const engine::Transform& node) {
  if (name == "spin_hand_hour") return Spin{node.rotation, -0.0087f, false};   // once round in 12 hours
  if (name == "spin_hand_minute") return Spin{node.rotation, -0.1047f, true};  // a 60th of a turn a tick
  // Names ending in 0 or 2 turn one way and all others the opposite way and faster, so props
  // numbered 0, 1, 2 alternate.
  const char last = name.back();
  return Spin{node.rotation, last == '0' || last == '2' ? 0.35f : -0.52f, false};
}

// A blade swings through 0.42 radians, about 24 degrees, to each side; anything else sways by less
// than 2 degrees.
Role sway(std::string_view name, const engine::Transform& node) {
  if (ends_with(name, "blade")) return Swing{node, name_phase(name), 0.42f, 1.35f};
  return Swing{node, name_phase(name), 0.028f, 0.8f};
}

math::quatf rot_y(float angle) { return math::quatf::fromAxisAngle(math::float3{0, 1, 0}, angle); }

// The creature's path point at time t.
math::float3 path(const Flight& f, float sense, float t) {
  // The angle advances more slowly on wider paths, which keeps the pace similar: at a radius of 4
  // m it is 0.65 radians a second, a round in about 9.7 seconds. Below 2 m the radius counts as 2,
  // which also rules out a division by zero.
  const float u = sense * t * 2.6f / std::max(f.radius, 2.0f) + f.phase;
  // Swells and shrinks the ellipse by up to 18%, three times a round, so that the path is no plain
  // oval.
  const float k = 1.0f + 0.18f * std::cos(3.0f * u + f.phase);
  const float h = 0.06f * std::sin(0.31f * t + f.phase) + 0.12f * std::sin(2.0f * u + f.phase);
  return {f.centre.x + f.radius * k * std::cos(u), f.centre.y + f.radius * h,
          f.centre.z + 0.6f * f.radius * k * std::sin(u)};
}

// Finds the first key later than the frame and blends from the one before it with a smooth start
// and stop. Keys must be sorted by frame and not empty. Outside their range the first or last
// value holds. Between keys at 10 and 20, frame 12 gives q = 0.2 and s = 0.04 * 2.6 = 0.104.
template <class V>
V ease(std::span<const std::pair<std::uint16_t, V>> keys, float frame, auto mix) {
  const auto after =
      std::ranges::upper_bound(keys, frame, {}, [](const auto& k) { return static_cast<float>(k.first); });
  const auto i = static_cast<std::size_t>(after - keys.begin());
  if (i == keys.size()) return keys.back().second;
  if (i == 0) return keys.front().second;
  const auto& [fa, va] = keys[i - 1];
  const auto& [fb, vb] = keys[i];
  const auto gap = static_cast<std::uint16_t>(fb - fa);
  const float q = (frame - static_cast<float>(fa)) / std::max(static_cast<float>(gap), 1.0f);
  const float s = std::clamp(q * q * (3.0f - 2.0f * q), 0.0f, 1.0f);
  return mix(va, vb, s);
}

}  // namespace

// The sRGB decoding curve: a straight piece near black, a power above it. Zero and negative values
// come back unchanged and values above 1 are not cut; 0.5 gives about 0.214.
float linear(float srgb) {
  if (srgb <= 0.0f) return srgb;
  if (srgb <= 0.04045f) return srgb / 12.92f;
  return std::pow((srgb + 0.055f) / 1.055f, 2.4f);
}

// Cube faces run +x, -x, +y, -y, +z, -z, which is why above and below come third and fourth. Six
// faces of four half floats make the 24 reserved. Colours are made linear here because a
// half-float texture gets no sRGB decoding when it is sampled.
std::vector<std::uint16_t> surroundings_texels(const Rgb& above, const Rgb& around, const Rgb& below) {
  std::vector<std::uint16_t> out;
  out.reserve(24);
  for (const Rgb* face : {&around, &around, &above, &below, &around, &around}) {
    for (float c : *face) out.push_back(engine::to_half(linear(c)));
    out.push_back(engine::to_half(1.0f));
  }
  return out;
}

namespace {
// The key light's cascades reach over the arena's floor and no further.
const engine::Cascades KEY_CASCADES{3, 0.1f, 34.0f, 11.0f, 0.2f};
// Every beam shines at this point; only the direction counts.
const math::float3 BEAM_AIM{0.0f, 1.0f, 0.0f};
}  // namespace

// The order of the definition's beams matters: the first is the key light, the only one given the
// cascades, and the flag at the end of its light is set for it alone and only above low quality.
std::vector<BeamLight> beam_lights(const ArenaDef& def, save::Quality quality) {
  std::vector<BeamLight> out;
  for (std::size_t i = 0; i < def.beams.size(); ++i) {
    const auto& beam = def.beams[i];
    const bool key = i == 0;
    BeamLight b;
    b.flare = Flare{i, beam.illuminance, key};
    b.light = engine::DirectionalLight{engine::Color::srgb(beam.colour[0], beam.colour[1], beam.colour[2]),
                                       beam.illuminance, key && quality != save::Quality::Low};
    b.shadows.depth_bias = 0.02f;
    b.shadows.normal_bias = 1.8f;
    if (key) b.shadows.cascades = KEY_CASCADES;
    b.place = engine::Transform::at({beam.position[0], beam.position[1], beam.position[2]});
    // A beam straight above or below the aim has no turn about the up direction: any
    // other up does for it.
    const math::float3 towards = BEAM_AIM - b.place.translation;
    const bool vertical = std::abs(towards.x) < 1e-6f && std::abs(towards.z) < 1e-6f;
    // A beam standing on the aim point has no direction to look in, so it keeps its unturned pose.
    if (dot(towards, towards) > 1e-12f)
      b.place.look_at(BEAM_AIM, vertical ? math::float3{0, 0, 1} : math::float3{0, 1, 0});
    out.push_back(b);
  }
  return out;
}

engine::DistanceFog fog(const ArenaDef& def) {
  const auto& [colour, density] = def.fog;
  return engine::DistanceFog{engine::Color::srgb(colour[0], colour[1], colour[2]), density};
}

engine::PointLight lamp_light(const ArenaDef& def) {
  const auto& colour = std::get<1>(def.fire);
  engine::PointLight light;
  light.color = engine::Color::srgb(colour[0], colour[1], colour[2]);
  light.intensity = 1'000'000.0f;  // until the flicker drives it from the arena's fire
  light.range = 9.0f;
  light.shadows = false;
  return light;
}

// Returns false when this arena is already on stage, true once it has been set up, and an error
// text when its definition does not load. Only the id is compared, so a change of quality alone
// rebuilds nothing. The old scenery is given up before the new definition is read; after an error
// there is no arena to fall back on, and build ends the run.
std::expected<bool, std::string> put_on_stage(engine::World& w, engine::Entity eye, std::string_view id,
                                              const std::filesystem::path& assets, save::Quality quality) {
  if (const auto* venue = w.try_res<Venue>(); venue && venue->id == id) return false;
  auto cmd = w.commands();
  for (auto e : w.query<Scenery>().entities_list()) cmd.despawn_recursive(e);
  // The dome's mesh and sky are its own; the scene's file goes once nothing shows it.
  for (auto [e, mark, dome] : w.query<Sky, engine::MeshRenderer>()) {
    if (auto* meshes = w.try_res_mut<engine::Assets<engine::Mesh>>()) meshes->remove(dome.mesh);
    if (auto* materials = w.try_res_mut<engine::Assets<engine::Material>>()) materials->remove(dome.material);
  }
  auto def = ArenaDef::load(assets, id);
  if (!def) return std::unexpected(def.error());

  cmd.insert(eye, fog(*def));
  cmd.insert(eye, surroundings(*def, w.res_mut<engine::Assets<engine::Image>>()));

  const auto file = fmt::format("arenas/{}.glb", id);
  auto scene = w.res_mut<engine::AssetServer>().load<engine::ModelFile>(w, file);
  // A fresh Staged starts unsettled, which makes watch look at the new scene; the resolved path is
  // kept for its error message.
  cmd.insert_resource(Staged{scene, false, w.res<engine::AssetServer>().resolve(file)});
  cmd.spawn(Scenery{}, engine::Model{scene}, engine::Transform{}, engine::GlobalTransform{});

  auto dome_mesh = w.res_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh::sphere(DOME_RADIUS, DOME_SECTORS));
  auto dome_sky = w.res_mut<engine::Assets<engine::Material>>().add(sky_material(def->sky));
  engine::MeshRenderer dome{dome_mesh, dome_sky};
  dome.cast_shadows = false;
  dome.receive_shadows = false;
  dome.culling = false;
  // The dome surrounds everything, so it would often sort first and be shaded under the
  // whole scene; last, it is shaded only where the sky shows.
  dome.priority = 7;
  engine::Transform inside_out;
  // Mirroring the sphere through its centre reverses the winding of its triangles, so that they
  // face the camera inside.
  inside_out.scale = math::float3{-1.0f};
  cmd.spawn(Scenery{}, Sky{}, dome, inside_out, engine::GlobalTransform{});

  for (const auto& b : beam_lights(*def, quality))
    cmd.spawn(Scenery{}, b.flare, b.light, b.shadows, b.place, engine::GlobalTransform{});

  // Moves the definition away, so this has to stay after its last use. The motion systems run only
  // while a Venue exists.
  cmd.insert_resource(Venue{std::move(*def), std::string(id)});
  return true;
}

// One cube with a single texel a face fills both maps, so the surrounding light varies only
// between above, around and below.
engine::EnvironmentLight surroundings(const ArenaDef& def, engine::Assets<engine::Image>& images) {
  const auto& [intensity, above, around, below] = def.ambient;
  auto cube = images.add(engine::Image::cube(1, surroundings_texels(above, around, below)));
  return engine::EnvironmentLight{cube, cube, intensity};
}

// The order of the six entries has to match SKY_SLOTS, because sky_material pairs the two by
// index.
std::array<math::float4, 6> sky_block(const SkyDef& sky, float flash) {
  // The shader tells the shines apart by 1, 2 and 3; 0 would be no shine at all.
  const float shine = static_cast<float>(static_cast<int>(sky.shine) + 1);
  const auto slot = [](const Rgb& c, float w) { return math::float4{c[0], c[1], c[2], w}; };
  return {slot(sky.night, sky.stars),
          slot(sky.cloud, sky.cover),
          slot(sky.horizon.first, sky.horizon.second),
          slot(sky.glow.first, sky.glow.second),
          math::float4{sky.at.first, sky.at.second, sky.size, shine},
          math::float4{sky.speed, flash, 0.0f, 0.0f}};
}

engine::Material sky_material(const SkyDef& sky) {
  engine::Material m;
  m.package = "sky";
  const auto block = sky_block(sky);
  for (std::size_t i = 0; i < block.size(); ++i) m.params[std::string(SKY_SLOTS[i])] = block[i];
  return m;
}

// Adds up the name's bytes, so a prop gets the same phase in every run while differently named
// props mostly fall out of step. "ab" gives 0.37 * (97 + 98) = 72.15; names with the same letters
// in another order share a phase.
float name_phase(std::string_view name) {
  float sum = 0;
  for (char c : name) sum += static_cast<float>(static_cast<std::uint8_t>(c));
  return 0.37f * sum;
}

// Reads what a node does from its name's prefix; a name that fits none gets no role. The helpers
// cut and index the name without checks of their own where the prefix already guarantees the
// length.
std::optional<Role> role(std::string_view name, const engine::Transform& node) {
  if (name.size() < 5 && name != "fly_") return std::nullopt;
  if (name.starts_with("lamp_")) return lamp(name);
  if (name.starts_with("float_") || name.starts_with("halo_"))
    return Drift{node, name_phase(name), name.starts_with("float_s") ? 0.22f : 0.5f};
  if (name.starts_with("fly_")) return flight(name, node);
  if (name.starts_with("wing_")) return wing(name);
  if (name.starts_with("pass_")) return glide(name, node);
  if (name.starts_with("spin_")) return spin(name, node);
  if (name.starts_with("swing_")) return sway(name, node);
  if (name == "ground") return Landmark{};
  return std::nullopt;
}

bool spared(std::string_view name) {
  // The ground lies under everything it could shade, yet it would fill every cascade. A hall's
  // ceiling stands between the whole floor and the key light, which comes from infinitely far:
  // that light is the one falling in through the windows, under the ceiling.
  if (name == "ground_mesh" || name == "roof") return true;
  if (name.size() == 4) return name == "fly_";
  return name.starts_with("fly_") || name.starts_with("wing_") || name.starts_with("pass_");
}

math::quatf rot_z(float angle) { return math::quatf::fromAxisAngle(math::float3{0, 0, 1}, angle); }

// Turns steady seconds into the jerk of a clock hand: within 0.12 s it runs on to the next whole
// tick, overshoots a little, rings out and rests. At t = 3.06, f is 0.06 and g 0.5, which gives
// about 3.57; at 3.5 it is practically at rest on 4, where the next second takes over without a
// jump.
float tick_time(float t) {
  const float n = std::floor(t);
  const float f = t - n;
  const float g = std::min(f / 0.12f, 1.0f);
  return n + g + 0.5f * std::sin(40.0f * f) * std::exp(-14.0f * f) * g;
}

// Multiplying on the right turns the node about its own z axis, on top of its rest rotation.
math::quatf spin_pose(const Spin& spin, float t) {
  return spin.rest * rot_z((spin.tick ? tick_time(t) : t) * spin.speed);
}

// Bobs by up to the given height and sways sideways by 6% of it, at most 0.03 m for a height of
// 0.5, leaning in step with the sway.
engine::Transform drift_pose(const Drift& d, float t) {
  const float s = std::sin(0.35f * t + d.phase);
  const float c = std::cos(1.7f * d.phase + 0.23f * t);
  const float dx = 0.06f * d.height * c;
  engine::Transform out = d.rest;
  out.translation = d.rest.translation + math::float3{dx, d.height * s, 0.0f};
  out.rotation = d.rest.rotation * rot_z(0.6f * dx);
  return out;
}

engine::Transform waltz_pose(const Waltz& w, const engine::Transform& now, float t) {
  // One glide across 18 m every 46 seconds, then back to the start.
  const float u = t / 46.0f + w.phase;
  // The fraction of u runs from one end to the other: phase 0 is at -9 m when t = 0 and at the
  // middle after 23 seconds, while a phase of one third starts at -3 m.
  const float x = 18.0f * (u - std::trunc(u)) - 9.0f;
  const float q = 20.0f * w.phase + 1.15f * t;
  // Only the scale survives from the present transform; position and rotation are worked out anew.
  engine::Transform out = now;
  out.translation = w.home + math::float3{x, 0.03f * std::sin(3.0f * q), 0.0f};
  out.rotation = rot_y(-q);
  return out;
}

// The fraction of the phase decides which way round the creature flies. Points 0.15 s behind and
// ahead on the path give its heading, and the bend between them its bank.
engine::Transform flight_pose(const Flight& f, float t) {
  const float sense = f.phase - std::trunc(f.phase) < 0.5f ? 1.0f : -1.0f;
  const math::float3 before = path(f, sense, t - 0.15f);
  const math::float3 here = path(f, sense, t);
  const math::float3 ahead = path(f, sense, t + 0.15f);
  math::float3 heading = ahead - before;
  const float inverse = 1.0f / std::sqrt(dot(heading, heading));
  // If both points coincide the inverse is infinite, and +x stands in so that look_at still has a
  // direction.
  heading = std::isfinite(inverse) && inverse > 0.0f ? heading * inverse : math::float3{1, 0, 0};
  engine::Transform out = engine::Transform::at(here);
  out.look_at(here + heading);
  // The cross product of the two half steps on the ground plane: its sign tells the way of the
  // turn, and it grows with speed and curvature. The limit of 0.6 radians is about 34 degrees.
  const float bank = 9.0f * ((here.x - before.x) * (ahead.z - here.z) - (here.z - before.z) * (ahead.x - here.x));
  out.rotation = out.rotation * rot_z(std::clamp(bank, -0.6f, 0.6f));
  return out;
}

math::quatf wing_pose(const Wing& w, float t) {
  // The flap fades to a glide for part of each 14.6-second cycle.
  const float strength = 0.62f * std::clamp(1.2f + 2.0f * std::sin(0.43f * t + w.phase), 0.08f, 1.0f);
  // The wing beats about a position raised by 0.16 radians. The beat is at its full 0.62 while the
  // slow sine is above -0.1 and shrinks to about 0.05 at its lowest.
  return rot_z(w.side * (0.16f + strength * std::sin(3.0f * w.phase + w.rate * t)));
}

float sample(std::span<const std::pair<std::uint16_t, float>> keys, float frame) {
  return ease(keys, frame, [](float a, float b, float s) { return a + s * (b - a); });
}

std::array<float, 3> sample(std::span<const std::pair<std::uint16_t, std::array<float, 3>>> keys, float frame) {
  return ease(keys, frame, [](const std::array<float, 3>& a, const std::array<float, 3>& b, float s) {
    return std::array<float, 3>{a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), a[2] + s * (b[2] - a[2])};
  });
}

// Without a running scene the prop just swings about its rest pose. Scene keys replace position
// and rotation separately, each only from the frame of its first key on. Moves are positions that
// stand in for the rest position, while turns are angles added to the rest rotation. The checks
// for emptiness also meet what ease needs.
engine::Transform swing_pose(const Swing& sw, float t, std::optional<std::pair<Keys, float>> scene) {
  engine::Transform out = sw.rest;
  out.rotation = sw.rest.rotation * rot_z(sw.amplitude * std::sin(sw.speed * t + sw.phase));
  if (!scene) return out;
  const auto& [keys, frame] = *scene;
  if (!keys.moves.empty() && frame >= static_cast<float>(keys.moves.front().first)) {
    const auto p = sample(keys.moves, frame);
    out.translation = {p[0], p[1], p[2]};
  }
  if (!keys.turns.empty() && frame >= static_cast<float>(keys.turns.front().first))
    out.rotation = sw.rest.rotation * rot_z(sample(keys.turns, frame));
  return out;
}

// Does nothing until the match, the asset folder, the save and the camera are all there. An arena
// that cannot be set up is logged and ends the run with exit code 1.
void build(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* folder = w.try_res<bridge::AssetFolder>();
  const auto* save = w.try_res<save::Save>();
  auto eye = w.query<stage::Eye>().single();
  // Without the engine's asset stores there is nothing to draw an arena with.
  const bool drawn = w.has_resource<engine::AssetServer>() && w.has_resource<engine::Assets<engine::Image>>() &&
                     w.has_resource<engine::Assets<engine::Mesh>>() &&
                     w.has_resource<engine::Assets<engine::Material>>();
  if (!match || !folder || !save || !eye || !drawn) return;
  auto built = put_on_stage(w, std::get<0>(*eye), match->arena, folder->path, save->settings.quality);
  if (built) return;
  LOG_ERROR("kestrune::arena", "{}", built.error());
  w.write(engine::AppExit::error(1));
}

// Reports on a scene once: settled is set as soon as loading has succeeded or failed, and stays so
// until put_on_stage replaces the resource.
void watch(engine::World& w) {
  auto* staged = w.try_res_mut<Staged>();
  if (!staged || staged->settled) return;
  const auto& server = w.res<engine::AssetServer>();
  switch (server.state(staged->scene)) {
    case engine::LoadState::Failed: {
      staged->settled = true;
      // The scene reader's own words do not always name the file.
      auto error = server.error(staged->scene);
      if (error.find(staged->path.string()) == std::string::npos)
        error = fmt::format("{}: {}", staged->path.string(), error);
      LOG_ERROR("kestrune::arena", "{}", error);
      w.write(engine::AppExit::error(1));
      return;
    }
    case engine::LoadState::Loaded: {
      staged->settled = true;
      // Without its floor node the arena would never count as loaded.
      const auto* file = w.res<engine::Assets<engine::ModelFile>>().get(staged->scene);
      const bool floor = file && std::ranges::any_of(file->nodes, [](const auto& n) { return n.name == "ground"; });
      if (!floor) {
        LOG_ERROR("kestrune::arena", "{}: no node named ground",
                  file ? file->path.string() : std::string("arena scene"));
        w.write(engine::AppExit::error(1));
      }
      return;
    }
    default: return;
  }
}

void discover(engine::World& w) {
  auto* arrivals = w.try_res_mut<Arrivals>();
  if (!arrivals || arrivals->named.empty()) return;
  // Emptying the list before the work means that each arrival is handled once. Names that arrive
  // while there is no venue are dropped here too, so they cannot pile up.
  auto named = std::exchange(arrivals->named, {});
  const auto* venue = w.try_res<Venue>();
  if (!venue) return;
  auto cmd = w.commands();
  for (auto e : named) {
    const auto* name = w.get<engine::Name>(e);
    const auto* place = w.get<engine::Transform>(e);
    // Entities that draw a mesh themselves get no role from their name, and one that already
    // drifts is left as it is.
    if (!name || !place || w.has<engine::MeshRenderer>(e) || w.has<Drift>(e)) continue;
    const auto found = role(name->text, *place);
    if (!found) continue;
    std::visit([&](const auto& c) { cmd.insert(e, c); }, *found);
    if (std::holds_alternative<Fire>(*found)) cmd.insert(e, lamp_light(venue->def));
  }
}

void spare_shadows(engine::World& w) {
  auto* arrivals = w.try_res_mut<Arrivals>();
  if (!arrivals || arrivals->meshes.empty()) return;
  for (auto e : std::exchange(arrivals->meshes, {})) {
    auto* mesh = w.get<engine::MeshRenderer>(e);
    const auto* name = w.get<engine::Name>(e);
    // A mesh of several primitives hangs them on unnamed children of its node.
    if (!name)
      if (const auto* parent = w.get<engine::Parent>(e)) name = w.get<engine::Name>(parent->entity);
    if (mesh && name && spared(name->text)) mesh->cast_shadows = false;
  }
}

void swing(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<model::Looks>();
  if (!match || !looks) return;
  const float t = static_cast<float>(w.res<engine::VirtualTime>().elapsed);
  const float alpha = bridge::step_fraction(w);
  const auto running = model::current_scene(match->world, *looks);
  // The frame is taken from the fighter who is not the performer, at the fraction between two
  // steps, so keyed props move smoothly between steps.
  const float frame = running ? match->moment(1 - running->performer, alpha).frame : 0.0f;
  for (auto [e, name, sw, place] : w.query<engine::Name, Swing, engine::Transform>()) {
    std::optional<std::pair<Keys, float>> keyed;
    if (running) {
      const auto& props = running->scene->props;
      // Scene props are tied to nodes by exact name; a prop that the scene does not mention goes
      // on swinging.
      const auto prop = std::ranges::find_if(props, [&](const model::Prop& p) { return p.name == name.text; });
      if (prop != props.end()) keyed = std::pair{Keys{prop->moves, prop->turns}, frame};
    }
    place = swing_pose(sw, t, keyed);
  }
}

void plugin(engine::App& app) {
  // A scene that fails to load is told by watch, which ends the run for it.
  if (auto* server = app.world().try_res_mut<engine::AssetServer>()) server->quiet_failures<engine::ModelFile>();
  // Has to exist before the hooks below, which fetch it without a check. They only note the entity
  // and leave the lookup of its other components to the Update systems.
  app.init_resource(Arrivals{});
  app.world().on_add<engine::Name>(
      [](engine::World& w, engine::Entity e) { w.res_mut<Arrivals>().named.push_back(e); });
  app.world().on_add<engine::MeshRenderer>(
      [](engine::World& w, engine::Entity e) { w.res_mut<Arrivals>().meshes.push_back(e); });
  app.add_system(engine::Stage::Update, &discover);
  app.add_system(engine::Stage::Update, &spare_shadows);
  // Runs build only when the looks have been added or changed, not each frame, and after the match
  // has begun, whose arena it reads.
  app.add_system(engine::Stage::PreUpdate, &build).after(&bridge::begin).run_if([](engine::World& w) {
    return w.has_resource<model::Looks>() && (w.is_added<model::Looks>() || w.is_changed<model::Looks>());
  });
  app.add_system(engine::Stage::PreUpdate, &watch).after(&build).after("engine::load_assets");
  const auto on_stage = [](engine::World& w) { return w.has_resource<Venue>(); };
  for (auto system : {&drift, &fly, &waltz, &turn, &swing})
    app.add_system(engine::Stage::Update, system).run_if(on_stage);
  for (auto system : {&burn, &weather, &storm})
    app.add_system(engine::Stage::Update, system).run_if(on_stage).before(&fx::fade);
}

namespace {
float clock(const engine::World& w) { return static_cast<float>(w.res<engine::VirtualTime>().elapsed); }
}  // namespace

void turn(engine::World& w) {
  const float t = clock(w);
  for (auto [e, spin, place] : w.query<Spin, engine::Transform>()) place.rotation = spin_pose(spin, t);
}

void drift(engine::World& w) {
  const float t = clock(w);
  for (auto [e, d, place] : w.query<Drift, engine::Transform>()) {
    const auto pose = drift_pose(d, t);
    // Writes position and rotation only, so the scale stays untouched.
    place.translation = pose.translation;
    place.rotation = pose.rotation;
  }
}

void waltz(engine::World& w) {
  const float t = clock(w);
  for (auto [e, d, place] : w.query<Waltz, engine::Transform>()) place = waltz_pose(d, place, t);
}

void fly(engine::World& w) {
  const float t = clock(w);
  // Each loop leaves out entities that have the other's component, so no transform is written
  // twice. A wing changes only its rotation and keeps its place.
  for (auto [e, f, place] : w.query<Flight, engine::Transform>().without<Wing>()) place = flight_pose(f, t);
  for (auto [e, wing, place] : w.query<Wing, engine::Transform>().without<Flight>())
    place.rotation = wing_pose(wing, t);
}

// Returns the landmarks that are not yet in the caller's list and adds them to it, so a second
// call with the same list reports only later arrivals. Dead entities are forgotten first, which
// keeps the list from growing with every change of arena.
std::vector<engine::Entity> new_landmarks(engine::World& w, std::vector<engine::Entity>& seen) {
  std::erase_if(seen, [&](engine::Entity e) { return !w.alive(e); });
  std::vector<engine::Entity> fresh;
  for (auto e : w.query<Landmark>().entities_list())
    if (std::ranges::find(seen, e) == seen.end()) fresh.push_back(e);
  seen.insert(seen.end(), fresh.begin(), fresh.end());
  return fresh;
}

}  // namespace kestrune::arena
