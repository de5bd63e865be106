// The model schedule, spawning the fighters and placing them every frame.

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/assets.hpp"
#include "kestrune_game/core/maths.hpp"
#include "kestrune_game/core/units.hpp"
#include "kestrune_game/core/venue.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/match/step_fraction.hpp"

namespace kestrune::model {
namespace {

namespace math = engine::math;

// Radians a fighter is turned from facing the camera toward its opponent; the rest of a
// quarter turn keeps it a little open to the camera.
constexpr float TURN = 1.35f;
// Per second: the gap to the wanted turn shrinks by e^(-25 dt), so two frames of 1/120 s turn as
// far as one of 1/60 s.
constexpr float TURN_RATE = 25.0f;
// Per second, for both the brightness and the sideways swing of a light; a frame of 1/60 s closes
// about 12.5% of the gap.
constexpr float LIGHT_RATE = 8.0f;

using maths::clamp01;
using maths::smoothstep;

math::quatf about_y(float angle) { return math::quatf::fromAxisAngle(math::float3{0, 1, 0}, angle); }

// Counts the entries whose frame is at or before `t`; the list must be sorted by frame. With keys
// at 0, 10 and 20, t = 10 gives 2 and t = 9.9 gives 1. So n - 1 is the key in force and n the next
// one.
template <class Entry>
std::size_t reached(const std::vector<Entry>& list, float t) {
  return static_cast<std::size_t>(
      std::ranges::upper_bound(list, t, {}, [](const Entry& e) { return static_cast<float>(std::get<0>(e)); }) -
      list.begin());
}

// An `At` is a fixed place in the world, a `By` is a shift from `base` whose x is mirrored by the
// performer's facing: base 3, x 2 and facing -1 give 1.
math::float3 resolve(const Spot& spot, math::float3 base, float performer_facing) {
  if (const auto* at = std::get_if<At>(&spot)) return {at->x, at->y, at->z};
  const auto& by = std::get<By>(spot);
  return {base.x + performer_facing * by.x, base.y + by.y, base.z + by.z};
}

math::float3 along_path(const std::vector<PathEntry>& path, float t, math::float3 base, float pf, bool victim) {
  const std::size_t n = reached(path, t);
  // Must come before the test for the end: an empty path has n = 0 and size 0, and `back()` needs
  // an entry. Before the first key the body stays at `base`; after the last it holds that key's
  // spot.
  if (n == 0) return base;
  if (n == path.size()) return resolve(path.back().second, base, pf);
  const auto& [a, spot_a] = path[n - 1];
  const auto& [b, spot_c] = path[n];
  const math::float3 from = resolve(spot_a, base, pf);
  const math::float3 to = resolve(spot_c, base, pf);
  // Here `t` lies from a up to b, so u runs from 0 towards 1. Half way, a victim falling more than
  // 0.5 m has covered u * u = 0.25 of the path, where the smooth step would give 0.5.
  const float u = (t - a) / static_cast<float>(std::max(b - a, 1));
  // A drop of the victim starts slowly and speeds up like a fall.
  const float k = victim && to.y < from.y - 0.5f ? u * u : smoothstep(u);
  return from * (1.0f - k) + to * k;
}

// Reads one of the two values of the tilt keys: the second field for roll, the third for turn.
// Unlike a path, the first key's value already holds before its frame.
float track(const std::vector<TiltEntry>& tilt, float t, bool roll) {
  if (tilt.empty()) return 0.0f;
  auto value = [roll](const TiltEntry& e) { return roll ? std::get<1>(e) : std::get<2>(e); };
  const std::size_t n = reached(tilt, t);
  if (n == 0) return value(tilt.front());
  if (n == tilt.size()) return value(tilt.back());
  const float a = std::get<0>(tilt[n - 1]);
  const float b = std::get<0>(tilt[n]);
  const float u = (t - a) / std::max(b - a, 1.0f);
  const float g = value(tilt[n - 1]);
  return g + clamp01(smoothstep(u)) * (value(tilt[n]) - g);
}

// The light starts at its offset from the world origin and at full brightness; `outline` brings it
// to its body.
engine::Entity spawn_light(engine::World& w, std::size_t side, std::array<float, 3> offset, engine::Color color,
                           float lumens) {
  engine::PointLight light;
  light.color = color;
  light.intensity = lumens;
  light.range = OUTLINE_RANGE;
  light.shadows = false;
  return w.spawn_with(Outline{side, offset}, bridge::Fleeting{},
                      engine::Transform::at({offset[0], offset[1], offset[2]}), engine::GlobalTransform{}, light);
}

}  // namespace

math::quatf turn_toward(math::quatf from, math::quatf to, float t) {
  float d = dot(from, to);
  // A quaternion and its negative are the same turn. A negative dot product means the blend would
  // go the long way round, so one end is flipped.
  if (d < 0.0f) {
    to = -to;
    d = -d;
  }
  // Near d = 1 the sine below goes to 0 and would be divided by; rounding may even push d above 1,
  // where `acos` gives NaN. The linear blend avoids both and is normalized to stay a unit turn.
  if (d > 1.0f - 1.1920929e-7f) return normalize(from * (1.0f - t) + to * t);
  const float theta = std::acos(d);
  const float s = std::sin(theta);
  return from * (std::sin((1.0f - t) * theta) / s) + to * (std::sin(t * theta) / s);
}

void plugin(engine::App& app) {
  // A model that fails to load is told by the binding, which refuses the match for it.
  if (auto* server = app.world().try_res_mut<engine::AssetServer>()) server->quiet_failures<engine::ModelFile>();
  app.add_system(engine::Stage::PreUpdate, &spawn).after(&bridge::begin).run_if([](engine::World& w) {
    return w.has_resource<Looks>() && w.is_changed<Looks>();
  });
  app.add_system(engine::Stage::PreUpdate, &add_mipmaps);
  app.init_resource(SkinShown{});
  // `bind` comes first so that a newly bound model is placed in the same frame, and `outline`
  // follows `place` because it reads the body's new transform.
  app.add_chain(engine::Stage::Update, {&bind, &place, &outline, &animate, &flash, &change_skin, &shine});
  // The body's own motion and what of it is drawn, after the materials are coloured.
  app.add_chain(engine::Stage::Update, {&look, &move_wings, &move_tail, &show_parts, &throw_weapon, &vanish})
      .front()
      .after(&shine);
  // Models and fighter materials come and go only with a new match's looks; every other
  // frame has nothing to let go of.
  app.add_system(engine::Stage::Last, &release).run_if([](engine::World& w) {
    return w.has_resource<Looks>() && (w.is_added<Looks>() || w.is_changed<Looks>());
  });
  // Limbs are adjusted on top of the clips' local transforms, so earlier the clips would overwrite
  // them and later the change would miss this frame's world transforms.
  app.add_system(engine::Stage::PostUpdate, &place_limbs)
      .after("engine::animate_models")
      .before("engine::propagate_transforms");
}

void spawn(engine::World& w) {
  const auto& looks = w.res<Looks>();
  auto& server = w.res_mut<engine::AssetServer>();
  for (std::size_t side = 0; side < 2; ++side) {
    const Look& look = looks.looks[side];
    // The rim light takes the look's own colour; the key light is the same warm white for both
    // sides.
    spawn_light(w, side, RIM_OFFSET, engine::Color::srgb(look.rim[0], look.rim[1], look.rim[2]), RIM_LUMENS);
    spawn_light(w, side, KEY_OFFSET, engine::Color::srgb(1.0f, 0.96f, 0.9f), KEY_LUMENS);
    // The look reader keeps the path inside the asset folder.
    const auto file = server.load<engine::ModelFile>(w, look.model);
    w.spawn_with(Body{file, side, 0.0f}, engine::Model{file}, engine::Transform{}, engine::GlobalTransform{},
                 engine::Visibility{});
  }
}

void release(engine::World& w) {
  if (!w.has_resource<engine::Assets<engine::ModelFile>>()) return;
  Shown now;
  // Counts every `Model` in the world, not just the fighters', so a file that something else still
  // shows is kept.
  for (auto [e, model] : w.query<engine::Model>()) now.files.insert(model.file.id);
  for (auto [e, body] : w.query<Body>()) now.files.insert(body.gltf.id);
  for (auto [e, animator] : w.query<Animator>())
    for (const auto& paint : animator.materials) now.paints.insert(paint.material.id);
  // On the first run the stored sets are empty, so no model or material is let go and the current
  // ones become the baseline.
  auto& shown = w.init_resource(Shown{});
  if (now.files == shown.files && now.paints == shown.paints) return;
  // Only what was shown and has left: a file loaded but not yet (or never) shown stays.
  for (auto id : shown.files)
    if (!now.files.contains(id)) engine::release_model(w, engine::Handle<engine::ModelFile>{id});
  if (auto* materials = w.try_res_mut<engine::Assets<engine::Material>>())
    for (auto id : shown.paints)
      if (!now.paints.contains(id)) materials->remove(engine::Handle<engine::Material>{id});
  if (auto* dyed = w.try_res_mut<DyedPictures>(); dyed && w.has_resource<engine::Assets<engine::Image>>()) {
    auto& images = w.res_mut<engine::Assets<engine::Image>>();
    // A copy is removed together with its list entry, so a later match cannot be handed a picture
    // that is gone.
    std::erase_if(dyed->copies, [&](const DyedPictures::Copy& c) {
      if (images.contains(c.source)) return false;
      images.remove(c.dyed);
      return true;
    });
  }
  // Stored last, since the loops above compare against the old sets.
  w.res_mut<Shown>() = std::move(now);
}

void place(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<Looks>();
  if (!match || !looks) return;
  const float alpha = bridge::step_fraction(w);
  const float dt = static_cast<float>(w.res<engine::VirtualTime>().delta);
  const auto scene = current_scene(match->world, *looks);
  float t = 0.0f;
  // Both bodies follow one scene clock, read from the victim's side, so their paths and the tilt
  // stay in step.
  if (scene) t = match->moment(1 - scene->performer, alpha).frame;

  for (auto [e, body] : w.query<Body>()) {
    auto* place = w.get<engine::Transform>(e);
    if (!place || body.side > 1) continue;
    const auto& f = match->world.fighters[body.side];
    const auto& before = match->previous.positions[body.side];
    math::float3 base{units::metres(before[0], f.x, alpha), units::metres(before[1], f.y, alpha), 0.0f};
    place->translation = base;
    const float facing = static_cast<float>(f.facing);
    float roll = 0.0f;
    float turn = 0.0f;
    if (scene) {
      const bool performer = body.side == scene->performer;
      // The performer's facing mirrors both paths, so the whole scene flips as one.
      const float pf = static_cast<float>(match->world.fighters[scene->performer].facing);
      place->translation =
          along_path(performer ? scene->scene->winner_path : scene->scene->loser_path, t, base, pf, !performer);
      if (!performer) {
        // Only the victim tilts; the performer keeps 0 for both and takes the smoothed turn at the
        // end of the loop.
        roll = track(scene->scene->tilt, t, true);
        turn = track(scene->scene->tilt, t, false);
      }
      if (roll != 0.0f || turn != 0.0f) {
        // The victim leans about a point a metre above its feet, with no smoothing.
        const auto lean = math::quatf::fromAxisAngle(math::float3{0, 0, 1}, -roll * pf);
        place->rotation = lean * about_y(facing * TURN + turn);
        const math::float3 up{0, 1, 0};
        // Moves the feet so that the point one metre up stays put. A roll of 90 degrees with
        // facing 1 takes `up` to (1, 0, 0), so the feet shift by (-1, 1, 0).
        place->translation += up - lean * up;
        continue;
      }
    }
    place->rotation = turn_toward(place->rotation, about_y(facing * TURN), 1.0f - std::exp(-TURN_RATE * dt));
  }
}

void outline(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  if (!match) return;
  const float dt = static_cast<float>(w.res<engine::VirtualTime>().delta);
  // The share of each gap that is left after this frame: about 0.875 at 1/60 s, and 1 while the
  // clock stands still, which freezes the lights.
  const float k = std::exp(-LIGHT_RATE * dt);
  const auto* venue = w.try_res<arena::Venue>();
  // The arena's factor applies to key lights only; without a venue or its optics it is 1.
  const float key = KEY_LUMENS * (venue && venue->def.optics ? venue->def.optics->key : 1.0f);
  std::vector<std::pair<Body, engine::Entity>> bodies;
  for (auto [e, body] : w.query<Body>()) bodies.emplace_back(body, e);
  for (auto [e, light] : w.query<Outline>()) {
    auto found = std::ranges::find_if(bodies, [&](const auto& b) { return b.first.side == light.side; });
    // A light without a body keeps its place and brightness. The side also indexes the fighters
    // below, so it must be 0 or 1.
    if (found == bodies.end() || light.side > 1) continue;
    const auto* body_place = w.get<engine::Transform>(found->second);
    auto* point = w.get<engine::PointLight>(e);
    auto* place = w.get<engine::Transform>(e);
    if (!body_place || !point || !place) continue;
    const auto* shown = w.get<engine::Visibility>(found->second);
    // The sign of the z offset tells the lights apart: the key stands at +1.9, the rim at -1.4. A
    // body without a `Visibility` counts as shown.
    const float target = shown && !shown->visible ? 0.0f : light.offset[2] > 0.0f ? key : RIM_LUMENS;
    point->intensity = target + (point->intensity - target) * k;
    const float f = static_cast<float>(match->world.fighters[light.side].facing);
    const math::float3 b = body_place->translation;
    const float aim = f * light.offset[0];
    // Smooths the offset from the body, not the world place, so the light keeps up with movement
    // and only its change of side is eased. When facing flips from 1 to -1, the key's offset goes
    // from 1.5 to about 1.13 in the first frame at 1/60 s.
    const float r = aim + (place->translation.x - b.x - aim) * k;
    place->translation = {b.x + r, b.y + light.offset[1], b.z + light.offset[2]};
  }
}

}  // namespace kestrune::model
