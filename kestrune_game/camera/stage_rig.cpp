/*
 * Works out where the camera stands, how fast time runs, how long a frame waits and how large the
 * picture is. Most of it is plain arithmetic on arguments; the systems at the end apply such
 * results to the world. The camera's path runs through follow, which tries a scene first, then the
 * orbit outside the fight page, then the fight framing, and carries Shake and Follow from frame to
 * frame. The resolution and quality systems remember what they last applied and act on a change.
 */
#include "kestrune_game/camera/stage_rig.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/ui.hpp"
#include "engine/window.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/camera/stage.hpp"
#include "kestrune_game/core/cli.hpp"

namespace kestrune::stage {
namespace {

// The fight framing keeps this much of the line beside the fighters, and never less.
constexpr float FIGHT_MARGIN = 1.6f;
// Takes over when the fighters are less than 2.4 apart, since 2.4 / 2 + 1.6 = 2.8; closer than
// that, the framing no longer tightens.
constexpr float FIGHT_MIN_HALF = 2.8f;
constexpr float FIGHT_MIN_DISTANCE = 5.6f;
// The camera rises with the fighters' mean height, less than they do.
constexpr float FIGHT_RISE = 0.45f;
constexpr float FIGHT_EYE = 1.25f;
constexpr float FIGHT_EASE = 9.0f;  // per second

// After its last shot the scene camera travels for this many frames.
constexpr std::uint32_t LAST_SHOT_FRAMES = 90;
const math::float3 NO_SHOT_EYE{0.0f, 1.4f, 6.0f};
const math::float3 NO_SHOT_LOOK{0.0f, 1.2f, 0.0f};
// Shots are composed for a 3:2 picture.
constexpr float SHOT_ASPECT = 1.5f;

constexpr std::uint16_t STRIKE_FRAMES = 26;
constexpr std::uint32_t ENDING_FRAMES = 30;

bool usable(float aspect) { return std::isfinite(aspect) && aspect > 0.0f; }

}  // namespace

// Gives a shake strength and, for hits alone, the striking side, from which the caller finds the
// body that glows. Events not listed here cause neither.
std::optional<Reaction> reaction(const sim::world::Event& event) {
  using E = sim::world::Event;
  if (event.is<E::DamnationBeat>()) return Reaction{0.07f, std::nullopt};
  if (event.is<E::Knockdown>()) return Reaction{0.05f, std::nullopt};
  if (const auto* hit = event.as<E::Hit>()) return Reaction{hit->heavy ? 0.09f : 0.03f, hit->side};
  if (event.is<E::Rage>()) return Reaction{0.22f, std::nullopt};
  return std::nullopt;
}

// Takes the largest value, not a sum, so a flurry of hits can't pile up. A shake of 0.05 stays
// there after a light hit (0.03) and jumps to 0.09 after a heavy one.
float react(float shake, std::span<const sim::world::Event> events) {
  for (const auto& e : events)
    if (const auto r = reaction(e)) shake = std::max(shake, r->shake);
  return shake;
}

// Falls in a straight line and stops at zero; a negative amount would flip the offset and grow
// again.
float decay(float shake, float dt) { return std::max(shake - SHAKE_FALL * dt, 0.0f); }

math::float3 shake_offset(float amount, float t) {
  // 78 and 102 radians a second: fast, and never in step.
  return {std::sin(60.0f * t * 1.3f) * amount, std::cos(60.0f * t * 1.7f) * amount, 0.0f};
}

// At distance d the picture shows d * tan(fov_y / 2) * aspect to each side, so dividing by that
// factor makes the wanted half-width fit. The angle is in radians. Fighters 4 apart want 2 + 1.6 =
// 3.6 to each side, and a narrower picture moves the camera further back.
std::optional<Framing> fight_target(math::float2 a, math::float2 b, float fov_y, float aspect) {
  if (!usable(aspect)) return std::nullopt;
  const float half = std::max(std::abs(a.x - b.x) * 0.5f + FIGHT_MARGIN, FIGHT_MIN_HALF);
  const float distance = std::max(half / (std::tan(fov_y * 0.5f) * aspect), FIGHT_MIN_DISTANCE);
  // Two fighters both 1 m up raise the camera from 1.25 to 1.70.
  return Framing{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f * FIGHT_RISE + FIGHT_EYE, distance};
}

// Without a memory the framing cuts straight to the target. Otherwise the exponential share makes
// two half steps equal one whole step towards a still target, so the frame rate doesn't change the
// pace. At 1/60 s the share is about 0.14; at zero nothing moves.
Framing ease(std::optional<Framing> memory, const Framing& target, float dt) {
  if (!memory) return target;
  const float g = 1.0f - std::exp(-FIGHT_EASE * dt);
  const auto mix = [g](float m, float t) { return m * (1.0f - g) + t * g; };
  return {mix(memory->centre, target.centre), mix(memory->height, target.height),
          mix(memory->distance, target.distance)};
}

math::float3 orbit(float t) { return {2.6f * std::sin(0.12f * t), 1.15f + 0.35f * std::sin(0.12f * t * 0.7f), 6.4f}; }

// Needs the shots in ascending frame order, because the search is binary. With shots at 0 and 60,
// w = 30 picks the first and goes halfway from its start to its end.
std::pair<math::float3, math::float3> shot(std::span<const ShotPoints> shots, float w) {
  if (shots.empty()) return {NO_SHOT_EYE, NO_SHOT_LOOK};
  const auto after =
      std::ranges::upper_bound(shots, w, {}, [](const ShotPoints& s) { return static_cast<float>(s.frame); });
  // Counts the shots already begun. Zero means w lies before the first one, which then waits at
  // its starting point.
  const auto n = static_cast<std::size_t>(after - shots.begin());
  const ShotPoints& p = shots[n == 0 ? 0 : n - 1];
  // In 32 bits: a last shot late in the scene must not wrap round to an end before its start.
  const std::uint32_t a = p.frame;
  const std::uint32_t b = n < shots.size() ? std::uint32_t{shots[n].frame} : a + LAST_SHOT_FRAMES;
  // The divisor can't be zero: the next shot starts later than w, and so later than this one, and
  // the last shot gets a fixed length. Once that length has passed, the clamp holds the camera at
  // the shot's end.
  const float u = n == 0 ? 0.0f : std::clamp((w - static_cast<float>(a)) / static_cast<float>(b - a), 0.0f, 1.0f);
  return {p.from + (p.to - p.from) * u, p.look};
}

// Pulls the eye back along its line of sight when the picture is narrower than 3:2, so the sides
// stay in view. A square picture gives k = 1.5; 16:9 gives 1 and leaves the eye alone.
std::optional<math::float3> scene_position(math::float3 eye, math::float3 look, float aspect) {
  if (!usable(aspect)) return std::nullopt;
  const float k = std::max(SHOT_ASPECT / aspect, 1.0f);
  return look + (eye - look) * k;
}

// A facing of -1 mirrors the point left to right about the fighter, so one set of shots serves
// both directions. Depth is left as it is.
math::float3 relative(math::float3 point, math::float2 p, float facing) {
  return {point.x * facing + p.x, point.y + p.y, point.z};
}

engine::Transform looking(math::float3 from, math::float3 at) {
  auto t = engine::Transform::at(from);
  t.look_at(at);
  return t;
}

// The strike is tested first and so wins over the ending. A strike at frame 40 slows frames 40 to
// 65; judgment switches off the ending's slow motion but not the strike's.
float speed(std::optional<Strike> scene, bool ending, std::uint32_t phase_frame, bool judgment) {
  // The window's end is a 16-bit frame like the strike itself: a strike near the top of the
  // range never opens one.
  const bool strike = scene && scene->strike <= scene->frame &&
                      scene->frame < static_cast<std::uint16_t>(scene->strike + STRIKE_FRAMES);
  if (strike) return STRIKE_SPEED;
  if (ending && phase_frame < ENDING_FRAMES && !judgment) return ENDING_SPEED;
  return 1.0f;
}

// Returns how long to wait for the next deadline. At 60 frames a second, a call 5 ms after the
// last deadline gets about 11.7 ms. Deadlines step on from each other, not from the wake-up time,
// so small oversleeps don't add up.
Pacer::Clock::duration Pacer::pace(Clock::time_point now, std::uint32_t frames, bool uncapped) {
  if (frames == 0 || uncapped) {
    deadline_.reset();
    return Clock::duration::zero();
  }
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / frames));
  const auto target = deadline_ ? *deadline_ + interval : now;
  if (now < target) {
    deadline_ = target;
    return target - now;
  }
  // A first or late frame starts the count afresh from now; otherwise a long stall would be
  // followed by a burst of frames without waits.
  deadline_ = now;
  return Clock::duration::zero();
}

std::optional<std::uint32_t> height_limit(save::Quality quality) {
  switch (quality) {
    case save::Quality::Low: return 900;
    case save::Quality::Medium: return 1080;
    case save::Quality::High: return 1160;
    case save::Quality::Ultra: return std::nullopt;
  }
  return std::nullopt;
}

// An empty result means drawing at window size, as the picture is never enlarged beyond it here. A
// non-zero line count overrides the quality's limit. A 2560 x 1440 window at Low becomes 1600 x
// 900.
std::optional<Size> render_size(std::uint32_t width, std::uint32_t height, std::uint32_t lines, save::Quality quality) {
  const auto limit = lines != 0 ? std::optional{std::max(lines, MIN_LINES)} : height_limit(quality);
  if (!limit || height <= *limit) return std::nullopt;
  // The product is taken in 64 bits, since two 32-bit factors could overflow before the division.
  const auto w = std::uint64_t{width} * *limit / height;
  return Size{static_cast<std::uint32_t>(std::max<std::uint64_t>(w, 1)), *limit};
}

std::uint32_t shadow_map_size(save::Quality quality) {
  switch (quality) {
    case save::Quality::Low: return 1024;
    case save::Quality::Medium:
    case save::Quality::High: return 2048;
    case save::Quality::Ultra: return 4096;
  }
  return 2048;
}

bool key_shadows(save::Quality quality) { return quality != save::Quality::Low; }

bool compact_color(save::Quality quality) { return quality == save::Quality::Low || quality == save::Quality::Medium; }

namespace {

math::float3 point(const model::Point& p) { return {p[0], p[1], p[2]}; }

engine::Transform frame_scene(const View& view, const View::Scene& running, math::float3 offset, Aim& aim) {
  std::vector<ShotPoints> shots;
  shots.reserve(running.scene->shots.size());
  for (const auto& s : running.scene->shots) shots.push_back({s.frame, point(s.from), point(s.to), point(s.target)});
  auto [eye, look] = shot(shots, running.victim_frame);
  // Until the victim reaches the grounds frame, shots are relative to the performer; from then on
  // their points are used as world positions.
  if (running.victim_frame < static_cast<float>(running.scene->grounds)) {
    const auto p = view.positions[running.performer];
    eye = relative(eye, p, running.facing);
    look = relative(look, p, running.facing);
  }
  // The dereference relies on follow having turned away unusable aspect ratios. The shake moves
  // the eye but not the look point, so the view swings about its subject.
  const auto position = *scene_position(eye, look, view.aspect) + offset;
  aim.distance = distance(position, look);
  return looking(position, look);
}

}  // namespace

std::optional<engine::Transform> follow(const View& view, Shake& shake, Aim& aim, Follow& state) {
  aim.distance.reset();
  // A picture without a shape has no aspect ratio: nothing moves, nothing decays.
  if (!std::isfinite(view.aspect) || view.aspect <= 0.0f) return std::nullopt;
  // The offset uses the amount from before the decay, so a new hit shows at full strength in its
  // first frame.
  const float s = shake.amount;
  shake.amount = decay(s, view.dt);
  const auto offset = shake_offset(s, view.t);
  if (view.scene && view.scene->scene) {
    // Forgetting the framing makes the return to the fight a cut, not a glide from where the
    // camera stood before the scene.
    state.memory.reset();
    return frame_scene(view, *view.scene, offset, aim);
  }
  if (!view.fight_page) {
    state.memory.reset();
    // The orbit leaves the offset out, though the shake goes on fading meanwhile.
    return looking(orbit(view.t), ORBIT_LOOK);
  }
  const auto target = fight_target(view.positions[0], view.positions[1], view.fov_y, view.aspect);
  // The memory holds the framing without the shake, which is added afterwards; stored together,
  // the shake would feed into the easing.
  state.memory = ease(state.memory, *target, view.dt);
  return engine::Transform::at(
      {state.memory->centre + offset.x, state.memory->height + offset.y, state.memory->distance});
}

engine::PostEffects eye_effects() {
  engine::PostEffects fx;
  fx.fxaa = true;
  fx.bloom = true;
  fx.bloom_strength = 0.12f;
  fx.vignette = true;
  fx.vignette_mid = 0.75f;
  fx.vignette_roundness = 1.0f;
  fx.vignette_feather = 0.55f;
  fx.vignette_color = engine::Color{0, 0, 0, 1};
  return fx;
}

engine::Material Enlarged::material() const {
  engine::Material m;
  m.package = "enlarge";
  // Read texel by texel where they fall: the shader does its own filtering.
  m.params["image"] = engine::Texture{image, true, false, false};
  return m;
}

namespace {

// The window's size in pixels: the drawable once the window exists, else as asked for.
std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size(engine::World& w) {
  for (auto [e, native] : w.query<engine::NativeWindow>().with<engine::PrimaryWindow>())
    return std::pair{native.width, native.height};
  for (auto [e, window] : w.query<engine::Window>().with<engine::PrimaryWindow>())
    return std::pair{window.width, window.height};
  return std::nullopt;
}

// The interface's camera while the main camera draws off-screen: it only clears the window,
// seeing the layer nothing is on.
constexpr std::uint8_t SCREEN_LAYERS = 0b10;
constexpr int SCREEN_Z = -1000;  // under every other interface node

}  // namespace

void limit_resolution(engine::World& w, engine::Entity eye) {
  const auto* save = w.try_res<save::Save>();
  auto* camera = w.get<engine::Camera>(eye);
  const auto size = window_size(w);
  // A window with a zero side has no picture to size, so the last applied state stays in force.
  if (!save || !camera || !size || size->first == 0 || size->second == 0) return;
  const auto wanted = render_size(size->first, size->second, save->settings.lines, save->settings.quality);
  // This runs every frame and relies on an existing resource being kept, for the next line
  // compares with the size applied earlier.
  auto& state = w.init_resource(Resolution{});
  if (state.applied == wanted) return;
  state.applied = wanted;
  auto cmd = w.commands();
  // The old screen camera and picture node go first, whether new ones follow or not; otherwise
  // each change of size would leave another pair behind.
  for (auto e : w.query<Screen>().entities_list()) cmd.despawn(e);
  if (!wanted) {
    // Without a target of its own the main camera draws to the window again, so no screen entities
    // are needed.
    camera->target.reset();
    return;
  }
  auto picture = w.res_mut<engine::Assets<engine::Image>>().add(engine::Image::target(wanted->width, wanted->height));
  camera->target = picture;
  engine::Camera screen;
  screen.layers = SCREEN_LAYERS;
  screen.clear = camera->clear;
  screen.post_processing = false;
  cmd.spawn(Screen{}, screen, engine::Transform{}, engine::GlobalTransform{});
  // The node shows the same image the main camera draws into, which brings the smaller picture to
  // the window.
  auto material = w.res_mut<engine::Assets<engine::Material>>().add(Enlarged{picture}.material());
  engine::Node full;
  full.z_index = SCREEN_Z;
  cmd.spawn(Screen{}, full, engine::MaterialNode{material});
}

void apply_quality(engine::World& w) {
  const auto* save = w.try_res<save::Save>();
  if (!save) return;
  const auto quality = save->settings.quality;
  auto& state = w.init_resource(AppliedQuality{});
  if (state.quality == quality) return;
  state.quality = quality;
  w.insert_resource(engine::DirectionalShadowMap{shadow_map_size(quality)});
  // Only flares marked as key can cast shadows, and at Low those are switched off too.
  for (auto [e, flare, light] : w.query<arena::Flare, engine::DirectionalLight>())
    light.shadows = flare.key && key_shadows(quality);
  for (auto [e, fx] : w.query<engine::PostEffects>().with<Eye>()) fx.compact_color = compact_color(quality);
}

// Runs in the last stage, so the wait covers what the frame's work has left over. The pacer lives
// in a resource because its deadline must last from one frame to the next.
void limit_frames(engine::World& w) {
  const auto* save = w.try_res<save::Save>();
  const auto* options = w.try_res<cli::Options>();
  if (!save || !options) return;
  auto& pacing = w.init_resource(FramePacing{});
  const auto sleep = pacing.pacer.pace(Pacer::Clock::now(), save->settings.frames, options->fps);
  // The only wait of the frame, and no spinning: the thread sleeps the rest of its share.
  if (sleep > Pacer::Clock::duration::zero()) std::this_thread::sleep_for(sleep);
}

}  // namespace kestrune::stage
