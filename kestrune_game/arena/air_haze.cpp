/*
 * Builds the block that tells the distortion pass where the picture shimmers. bend reads the
 * camera, the clock, the fires, the lamps and the particle marks out of the world into plain
 * values, and ripple_block projects those to the screen and fills the fixed slots without touching
 * the world. bend has to run after transforms are propagated, because it places everything by
 * global transforms. At low quality or in a probe run it takes the block off the camera instead.
 */
#include "kestrune_game/arena/air_haze.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render.hpp"
#include "engine/time.hpp"
#include "kestrune_game/arena/air.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/eye.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/match/aspect.hpp"

namespace kestrune::air {
namespace {

constexpr float LAMP_SIZE = 0.7f, FIRE_SIZE = 0.5f;
constexpr float HAZE_AMPLITUDE = 0.011f, RING_AMPLITUDE = 0.045f;
constexpr float MARGIN = 1.5f;  // a quarter screen beyond each edge still counts
constexpr double TIME_WRAP = 3600.0;

// Gives nothing when a coordinate comes out as NaN, as 0/0 does in the camera's own plane.
// Infinities pass here; for the source point itself the range tests in on_screen reject them.
std::optional<math::float3> ndc(const math::mat4f& clip_from_world, const math::float3& p) {
  const math::float4 clip = clip_from_world * math::float4{p, 1.0f};
  const math::float3 n = clip.xyz / clip.w;
  if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) return std::nullopt;
  return n;
}

// The point on the screen and the height there of one upright metre, for a usable point.
std::optional<math::float3> on_screen(const HazeView& view, const math::float3& p) {
  const auto n = ndc(view.clip_from_world, p);
  if (!n || !(n->z >= 0.0f && n->z < 1.0f) || !(std::abs(n->x) < MARGIN) || !(std::abs(n->y) < MARGIN))
    return std::nullopt;
  const float up_length = length(view.up);
  if (!(up_length > 0.0f)) return std::nullopt;
  // Dividing by the axis's length puts the second point exactly one metre up. Normalised y spans 2
  // over the screen, so half the difference is the metre's share of the screen height.
  const auto top = ndc(view.clip_from_world, p + view.up / up_length);
  if (!top) return std::nullopt;
  return math::float3{0.5f + 0.5f * n->x, 0.5f - 0.5f * n->y, 0.5f * (top->y - n->y)};
}

}  // namespace

Ripple ripple_block(const HazeView& view, std::span<const HazeLamp> lamps, std::span<const HazeFire> fires,
                    std::span<const HazeMark> marks, const std::optional<HazeShock>& shock, bool calm) {
  Ripple r;
  std::size_t hazes = 0;
  // Sources past the sixth are dropped. Lamps are added before fires, so in a crowded scene it is
  // the fires that lose their place.
  auto add_haze = [&](const math::float3& s, float size, float strength) {
    if (hazes < r.hazes.size()) r.hazes[hazes++] = {s.x, s.y, size * s.z, HAZE_AMPLITUDE * s.z * strength};
  };
  for (const auto& lamp : lamps) {
    const float share = lamp.intensity / LAMP_PEAK;
    if (!(share > LAMP_THRESHOLD)) continue;
    if (auto s = on_screen(view, lamp.position)) add_haze(*s, LAMP_SIZE, std::min(share, 1.0f));
  }
  for (const auto& fire : fires) {
    if (fire.candle) continue;
    if (auto s = on_screen(view, fire.position)) add_haze(*s, FIRE_SIZE, 1.0f);
  }
  // Calm leaves out the rings and the shock; the hazes above stay.
  if (!calm) {
    std::size_t rings = 0;
    for (const auto& mark : marks) {
      if (rings == r.rings.size()) break;
      const auto s = on_screen(view, mark.position);
      if (!s) continue;
      // A mark without a positive lifetime counts as finished. At a quarter of its life left is
      // 0.75 * 0.75 = 0.5625, so the ring has 0.4375 of its full radius and 0.5625 of its
      // amplitude.
      const float t = mark.lifetime > 0.0f ? std::clamp(mark.age / mark.lifetime, 0.0f, 1.0f) : 1.0f;
      const float left = (1.0f - t) * (1.0f - t);
      r.rings[rings++] = {s->x, s->y, s->z * mark.strength * (1.0f - left),
                          RING_AMPLITUDE * mark.strength * s->z * left};
    }
    if (shock)
      if (auto s = on_screen(view, shock->position)) r.shock = {s->x, s->y, shock->amplitude, 0.0f};
  }
  r.params = {view.aspect, view.time, 0.0f, 0.0f};
  return r;
}

void haze_plugin(engine::App& app) {
  app.add_system(engine::Stage::PostUpdate, &bend).after("engine::propagate_transforms");
}

void bend(engine::World& w) {
  auto one = w.query<stage::Eye, engine::Camera, engine::GlobalTransform>().single();
  if (!one) return;
  auto [eye, mark, cam, gt] = *one;
  const auto* save = w.try_res<save::Save>();
  const auto* options = w.try_res<cli::Options>();
  const bool on = (!save || save->settings.quality != save::Quality::Low) && !(options && options->probe);
  auto cmd = w.commands();
  if (!on) {
    // The component's presence is what says that the haze is on, so it is removed rather than
    // zeroed.
    if (w.has<Ripple>(eye)) cmd.remove<Ripple>(eye);
    return;
  }
  HazeView view;
  if (const float a = stage::aspect(w, cam); a > 0) view.aspect = a;
  const float fov = cam.fov_y_degrees * static_cast<float>(M_PI) / 180.0f;
  const float f = 1.0f / std::tan(fov * 0.5f);
  // Depth from 0 at the near plane to 1 at the far one, as the usable-point rule reads it.
  math::mat4f projection(0.0f);
  // At view depth -near the z terms cancel to 0; at -far clip z equals far, and so does w, which
  // gives 1.
  projection[0][0] = f / view.aspect;
  projection[1][1] = f;
  projection[2][2] = -cam.far / (cam.far - cam.near);
  projection[2][3] = -1.0f;
  projection[3][2] = -cam.far * cam.near / (cam.far - cam.near);
  view.clip_from_world = projection * inverse(gt.matrix);
  view.up = gt.matrix[1].xyz;
  // The scene's clock, so that slow motion slows the shimmer; wrapped to keep float steps fine.
  if (const auto* time = w.try_res<engine::VirtualTime>())
    view.time = static_cast<float>(std::fmod(time->elapsed, TIME_WRAP));
  std::vector<HazeFire> fires;
  for (auto [e, fire, place] : w.query<arena::Fire, engine::GlobalTransform>())
    fires.push_back({place.translation(), fire.candle});
  const bool calm = save && save->settings.calm;
  std::vector<HazeLamp> lamps;
  for (auto [e, lamp, light, place] : w.query<Lamp, engine::PointLight, engine::GlobalTransform>())
    lamps.push_back({place.translation(), light.intensity});
  std::vector<HazeMark> marks;
  std::optional<HazeShock> shock;
  if (const auto* pool = w.try_res<fx::Particles>()) {
    // A mark's size serves as the strength of its ring, scaling both radius and amplitude.
    for (const auto& m : pool->marks) marks.push_back({m.position, m.age, m.lifetime, m.size});
    if (pool->ripple) shock = HazeShock{pool->ripple->position, pool->ripple->strength};
  }
  cmd.insert(eye, ripple_block(view, lamps, fires, marks, shock, calm));
}

}  // namespace kestrune::air
