// The last layer of a fighter's body: limbs that reach for the hit, weapons that aim, hands
// that grip, eyes that follow the opponent, wings and tails that move by themselves, parts
// that come off, weapons that fly and bodies that vanish.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <type_traits>
#include <vector>

#include "engine/assets.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/maths.hpp"
#include "kestrune_game/core/ready.hpp"
#include "kestrune_game/core/units.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/match/step_fraction.hpp"

namespace kestrune::model {
namespace {

namespace math = engine::math;
using State = sim::fighter::FighterState;

// The tag of one fighter state, for switching over states.
template <class T, class V>
struct TagOf;
// The value is T's position in the state list, found at compile time. The fold adds one for each
// type that is not T and stops at the first match, so the first type gives 0. A type that is not
// in the list gives the list's length.
template <class T, class... Ts>
struct TagOf<T, sim::Tagged<Ts...>> {
  static constexpr std::size_t value = [] {
    std::size_t i = 0;
    (void)((std::is_same_v<T, Ts> ? false : (++i, true)) && ...);
    return i;
  }();
};
template <class T>
constexpr std::size_t tag = TagOf<T, sim::fighter::StateVariant>::value;

// Directions closer than this (by their dot product) count as the same.
constexpr float SAME = 1.0f - 2.384185791e-7f;  // 1 - 2^-22

using maths::clamp01;
// The smaller of two weights; a missing one (not a number) does not count.
float least(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
bool finite(math::float3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(math::quatf q) { return std::isfinite(q.w) && finite(q.xyz); }

// A vector of no length, or one with a NaN or infinite length, has no direction to keep. The
// caller names the direction that stands in for it, so no division by zero reaches a joint.
math::float3 unit_or(math::float3 v, math::float3 fallback) {
  const float n = length(v);
  return n > 0.0f && std::isfinite(n) ? v / n : fallback;
}

// A unit direction across `n`, continuous in n except where n.z changes sign.
math::float3 across(math::float3 n) {
  // The sign follows n.z, so for a unit n the sum s + n.z is never closer to zero than 1 and the
  // division below holds. For n = (0, 1, 0): s = 1, k = -1, b = 0, and the result is (0, 0, -1).
  const float s = n.z >= 0.0f ? 1.0f : -1.0f;
  const float k = -1.0f / (s + n.z);
  const float b = n.x * n.y * k;
  return normalize(math::float3{b, s + n.y * n.y * k, -n.y});
}

math::float3 point_of(const math::mat4f& m, math::float3 p) { return (m * math::float4{p, 1.0f}).xyz; }

struct Bound {
  engine::Entity root;
  std::size_t side;
  const Animator* animator;
};
// Bodies without an Animator or with a side other than 0 and 1 are left out, so callers may index
// their two-element arrays by side without a check. The animator pointers lead into the world, so
// each pass gathers its own list.
std::vector<Bound> bound(engine::World& w) {
  std::vector<Bound> out;
  for (auto [e, body] : w.query<Body>())
    if (const auto* a = w.get<Animator>(e); a && body.side < 2) out.push_back({e, body.side, a});
  return out;
}
// Gives null when no body of the other side is bound. The pointer leads into `all` and is valid
// only as long as that vector is.
const Bound* opponent(const std::vector<Bound>& all, std::size_t side) {
  auto it = std::ranges::find_if(all, [&](const Bound& b) { return b.side != side; });
  return it == all.end() ? nullptr : &*it;
}

// Turns the weapon's parent joint so that the weapon's +Y swings toward `wanted` by `weight`.
void aim(engine::World& w, engine::Entity weapon, math::float3 wanted, float weight) {
  const auto* link = w.get<engine::Parent>(weapon);
  // A weapon hanging directly from the body has no hand joint to turn. Turning its parent would
  // swing the whole fighter.
  if (!link || w.has<Body>(link->entity)) return;
  const auto hand = link->entity;
  auto* local = w.get<engine::Transform>(hand);
  if (!local) return;
  const math::float3 now = unit_or(world_turn(w, weapon) * math::float3{0, 1, 0}, {0, 1, 0});
  // The arc carries the weapon's present +Y all the way onto the wanted direction, and the weight
  // decides how much of that arc is taken, starting from no turn.
  const auto turn = turn_toward({1, 0, 0, 0}, arc(now, unit_or(wanted, {0, 1, 0})), weight);
  const auto* above = w.get<engine::Parent>(hand);
  const math::quatf g = above ? world_turn(w, above->entity) : math::quatf{1, 0, 0, 0};
  // The turn is measured in world space, but the joint stores its rotation relative to its parent.
  // Wrapping it in inverse(g) and g converts it: g times the new rotation equals turn times g
  // times the old one.
  const auto r = normalize(inverse(g) * turn * g * local->rotation);
  // A broken rotation is dropped and the joint keeps its pose; once written, a NaN would spread to
  // everything below the hand.
  if (finite(r)) local->rotation = r;
}

// The world turn of a placement with its scale taken out, or none when an axis has no length.
std::optional<math::mat3f> rotation_of(const math::mat4f& m) {
  math::mat3f r;
  for (int i = 0; i < 3; ++i) {
    const math::float3 axis = m[i].xyz;
    const float n = length(axis);
    if (!(n > 1e-12f) || !std::isfinite(n)) return std::nullopt;
    r[i] = axis / n;
  }
  // Three axes that form a mirror image are not a rotation. Flipping x restores the handedness, so
  // the transpose of the result is its inverse, which the eyes rely on.
  if (dot(cross(r[1], r[2]), r[0]) < 0.0f) r[0] = -r[0];
  return r;
}

}  // namespace

// Multiplies local transforms from the joint up to and including the body, where the walk ends. It
// reads Transform and not GlobalTransform, so joint changes made earlier in the same pass are
// already counted. A missing Transform or Parent ends the walk early.
math::mat4f world(engine::World& w, engine::Entity joint) {
  math::mat4f m(1.0f);
  for (auto e = joint; e.valid();) {
    const auto* local = w.get<engine::Transform>(e);
    if (!local) break;
    m = local->matrix() * m;
    if (w.has<Body>(e)) break;
    const auto* up = w.get<engine::Parent>(e);
    if (!up) break;
    e = up->entity;
  }
  return m;
}

// The same walk as world(), but with the rotations alone, so scale along the chain has no effect
// on the result.
math::quatf world_turn(engine::World& w, engine::Entity joint) {
  math::quatf q{1, 0, 0, 0};
  for (auto e = joint; e.valid();) {
    const auto* local = w.get<engine::Transform>(e);
    if (!local) break;
    q = local->rotation * q;
    if (w.has<Body>(e)) break;
    const auto* up = w.get<engine::Parent>(e);
    if (!up) break;
    e = up->entity;
  }
  return q;
}

// The shortest turn that takes one direction to the other; lengths do not matter, and an unusable
// vector counts as +Y. The cross product with 1 + cosine, normalized, is the half-angle
// quaternion: from +X to +Y it is (0, 0, 1) with w = 1, a quarter turn about z.
math::quatf arc(math::float3 from, math::float3 to) {
  const math::float3 c = unit_or(from, {0, 1, 0});
  const math::float3 d = unit_or(to, {0, 1, 0});
  const float cd = dot(c, d);
  if (cd > SAME) return {1, 0, 0, 0};
  // For opposite directions the cross product and 1 + cd both go to zero and cannot be normalized,
  // so a half turn about some axis across c is used instead.
  if (cd < -SAME) return {across(c), 0.0f};
  return normalize(math::quatf{cross(c, d), 1.0f + cd});
}

// Poses a two-bone limb so that its end comes to the goal: chain holds the upper joint, the middle
// joint and the end. Only the two upper joints are turned and bone lengths stay as they are.
// Positions and turns come from world() and world_turn(), so a second bend or an aim in the same
// pass builds on this one.
void bend(engine::World& w, const std::array<engine::Entity, 3>& chain, math::float3 target, float weight) {
  auto* upper = w.get<engine::Transform>(chain[0]);
  auto* middle = w.get<engine::Transform>(chain[1]);
  const math::float3 u = world(w, chain[0])[3].xyz;
  const math::float3 m = world(w, chain[1])[3].xyz;
  const math::float3 e = world(w, chain[2])[3].xyz;
  if (!finite(u) || !finite(m) || !finite(e) || !finite(target)) return;
  const float a = length(m - u);
  const float b = length(e - m);
  // The reach is kept inside what the two bones can form: 1 cm more than fully folded and half a
  // percent less than fully stretched, so a knee or elbow never locks quite straight.
  const float nearest = std::abs(a - b) + 0.01f;
  const float farthest = (a + b) * 0.995f;
  // The weight moves the goal and not the joint angles: at 0 it is where the end already is, at 1
  // it is the target, and the limb is solved in full for the point between.
  const math::float3 goal = e + weight * (target - e);
  const float distance = length(goal - u);
  if (!(distance > 0.0f) || !std::isfinite(distance)) return;
  const math::float3 n = (goal - u) / distance;
  // Bones too short for the 1 cm fold margin turn the range upside down: the farthest reach
  // wins, and a limb without length is left as the clip posed it.
  const float r = std::min(std::max(distance, nearest), farthest);
  if (!(r > 0.0f)) return;
  // The part of the upper bone that lies across the goal line tells which way the limb already
  // bends, so the elbow or knee stays on that side. A straight limb shows no side, and any
  // direction across the line is taken.
  const math::float3 side = unit_or((m - u) - n * dot(m - u, n), across(n));
  // The law of cosines gives how far along the goal line the middle joint lies. With both bones
  // 0.3 long and r = 0.4, along is 0.16 / 0.8 = 0.2 and out is the root of 0.09 - 0.04, about
  // 0.22.
  const float along = (r * r + a * a - b * b) / (2.0f * r);
  // Rounding, or bones that cannot form the triangle, may push the difference below zero; the max
  // keeps the root from giving NaN.
  const float out = std::sqrt(std::max(a * a - along * along, 0.0f));
  const math::float3 new_middle = u + n * along + side * out;
  const math::float3 new_end = u + n * r;
  const auto r1 = arc(m - u, new_middle - u);
  // The lower bone is first carried along by r1, so r2 is only the turn still missing after the
  // upper joint has moved.
  const auto r2 = arc(r1 * (e - m), new_end - new_middle);

  // Both parents' world turns are measured before either joint moves; the middle's parent
  // turns by r1 with the upper joint.
  const auto parent_of = [&](engine::Transform* local, engine::Entity joint) {
    return world_turn(w, joint) * inverse(local->rotation);
  };
  const auto write = [](engine::Transform* local, math::quatf parent, math::quatf delta) {
    const auto l = normalize(inverse(parent) * delta * parent * local->rotation);
    if (finite(l)) local->rotation = l;
  };
  // The middle must be written before the upper joint, because parent_of reads the live
  // transforms. Its parent will later have turned by r1 as well, so inverse(r1) cancels that and
  // leaves the lower bone turned by r1 and then r2.
  if (middle) write(middle, parent_of(middle, chain[1]), inverse(r1) * r2 * r1);
  if (upper) write(upper, parent_of(upper, chain[0]), r1);
}

// Works on top of the pose the joints already have, in a fixed order: the striking limb reaches,
// then the weapon aims from the hand where the reach left it, then the left arm grips. Each weight
// rises and falls with the frame, so the limbs ease in and out of the clip's pose.
void place_limbs(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<Looks>();
  if (!match || !looks || !w.has_resource<engine::FixedTime>()) return;
  const float alpha = bridge::step_fraction(w);
  const auto scene = current_scene(match->world, *looks);
  // Scene windows are compared with the clock of the fighter who is not the performer, for both
  // sides alike. Without a scene the value is unused.
  const float ts = scene ? match->moment(1 - scene->performer, alpha).frame : 0.0f;
  const auto all = bound(w);
  for (const auto& fighter : all) {
    const std::size_t s = fighter.side;
    const float t = match->moment(s, alpha).frame;
    const auto& f = match->world.fighters[s];
    const Look& look = looks->looks[s];
    const auto* root = w.get<engine::Transform>(fighter.root);
    if (!root) continue;
    const math::mat4f place = root->matrix();
    const math::quatf q = root->rotation;
    const Strike* strike = current_strike(match->world, s, look);
    const auto& moves = match->world.def(s).moves;
    const auto* moving = f.state.as<State::Move>();
    const float h = moving ? hit_frames(moves.at(moving->move_index)).front() : 0.0f;

    if (moving && strike && strike->reach) {
      const auto [limb, forward, up] = *strike->reach;
      // Ramps up over the five frames before the hit, holds for three after it and fades out by
      // the tenth. With h = 20 the weight is 0.5 at t = 17.5, 1 from 20 to 23 and 0 at 30.
      const float weight = least((t - h + 5.0f) / 5.0f, (h + 10.0f - t) / 7.0f);
      if (weight > 0.0f)
        bend(w, fighter.animator->limbs[static_cast<std::size_t>(limb)], point_of(place, {0.0f, up, forward}),
             std::min(weight, 1.0f));
    }

    // The weapon's direction (forward, up) and how far it turns there.
    std::optional<std::pair<std::pair<float, float>, float>> pointing;
    if (moving && strike && strike->point) {
      // A wider window than the reach: the weapon starts to turn 8 frames before the hit, points
      // fully from 2 before to 12 after, and is released by 22 after.
      pointing = {*strike->point, least((t - h + 8.0f) / 6.0f, (h + 22.0f - t) / 10.0f)};
    } else if (f.state.is<State::Idle>() && look.guard) {
      // The guard eases in over the first eight frames of standing idle and then holds.
      pointing = {*look.guard, t / 8.0f};
    } else if (f.state.is<State::Damning>() && scene && scene->scene->aim) {
      const auto& [first, end, dir] = *scene->scene->aim;
      pointing = {dir, least((ts - first) / 10.0f, (static_cast<float>(end) - ts) / 14.0f)};
    }
    if (pointing && pointing->second > 0.0f && fighter.animator->weapon) {
      const auto [forward, up] = pointing->first;
      // Directions are given in the fighter's own space, with y up and z forward; the root's
      // rotation brings them into the world, so they follow its facing.
      aim(w, *fighter.animator->weapon, q * math::float3{0.0f, up, forward}, std::min(pointing->second, 1.0f));
    }

    std::optional<float> grip;
    if (const auto* hold = f.state.as<State::Throwing>()) {
      const auto& move = moves.at(hold->move_index);
      // The throw's clock runs 8 frames ahead of the state's, so the grip is already at 8 / 14 at
      // t = 0. With a release at 30 it is full from t = 6 to 12 and gone at t = 22.
      if (strike && strike->grip && move.throw_)
        grip = least((t + 8.0f) / 14.0f, (static_cast<float>(move.throw_->release) - (t + 8.0f)) / 10.0f);
    } else if (f.state.is<State::Damning>() && scene && scene->performer == s) {
      const auto [first, end] = scene->scene->grip;
      grip = least((ts - first) / 14.0f, (static_cast<float>(end) - ts) / 10.0f);
    }
    if (grip && *grip > 0.0f) {
      const auto* other = opponent(all, s);
      const auto* neck = other ? w.get<engine::GlobalTransform>(other->animator->neck) : nullptr;
      // The hand aims 13 cm short of the opponent's neck, measured back along the gripping
      // fighter's own forward direction.
      if (neck)
        bend(w, fighter.animator->limbs[static_cast<std::size_t>(Limb::LeftArm)],
             neck->translation() - q * math::float3{0.0f, 0.0f, 0.13f}, std::min(*grip, 1.0f));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Eyes

namespace {

// What the eyes were last moved toward, per side; kept from match to match.
struct Gazes {
  std::array<math::float2, 2> gaze{};
  std::array<float, 2> closing{};
};

// How far the lids should close, from 0 for open to 1 for shut. A fighter knocked down with health
// left keeps its eyes open; with none left they shut as in a knockout.
float eye_state(const sim::fighter::Fighter& f) {
  switch (f.state.tag()) {
    case tag<State::Move>:
    case tag<State::Throwing>: return 0.16f;
    case tag<State::HitStun>:
    case tag<State::Launched>: return 0.55f;
    case tag<State::Dazed>:
    case tag<State::Damned>: return 0.4f;
    case tag<State::KnockedOut>: return 1.0f;
    case tag<State::KnockedDown>: return f.health <= 0 ? 1.0f : 0.0f;
    default: return 0.0f;
  }
}

}  // namespace

void look(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  auto* paints = w.try_res_mut<engine::Assets<engine::Material>>();
  if (!match || !paints) return;
  const float dt = static_cast<float>(w.res<engine::VirtualTime>().delta);
  auto& memory = w.init_resource<Gazes>();
  const auto all = bound(w);
  for (const auto& fighter : all) {
    if (!fighter.animator->eyes) continue;
    const auto [material, head] = *fighter.animator->eyes;
    const auto* other = opponent(all, fighter.side);
    const auto* neck = other ? w.get<engine::GlobalTransform>(other->animator->neck) : nullptr;
    const auto* face = w.get<engine::GlobalTransform>(head);
    if (!neck || !face) continue;
    // A head scaled to nothing has no facing to look from.
    const auto turn = rotation_of(face->matrix);
    if (!turn) continue;
    const auto& f = match->world.fighters[fighter.side];
    const bool down = f.health <= 0 || f.state.is<State::Damned>();
    // The transpose undoes the head's rotation, so d is the way to the opponent's neck as seen
    // from the head, with z straight ahead.
    const math::float3 d = transpose(*turn) * (neck->translation() - face->translation());
    math::float2 target{0.0f};
    const float dl = length(d);
    // The eyes follow only an opponent at least a little in front of the face, with z no less than
    // a tenth of the distance. Otherwise, or when the fighter is down, the target stays at zero
    // and the eyes drift back to the centre.
    if (!down && dl > 0.0f && std::isfinite(dl) && d.z / dl >= 0.1f)
      target = {std::clamp(d.x / dl, -0.36f, 0.36f), std::clamp(d.y / dl, -0.2f, 0.2f)};
    // The share of the remaining distance covered this frame. The exponential makes the easing
    // independent of the frame rate: at 60 frames a second k is about 0.21, and two half-length
    // frames give the same result as one whole.
    const float k = 1.0f - std::exp(-14.0f * dt);
    auto& gaze = memory.gaze[fighter.side];
    auto& closing = memory.closing[fighter.side];
    gaze = gaze * (1.0f - k) + target * k;
    closing = closing * (1.0f - k) + eye_state(f) * k;

    // Every write uploads the material again: only a change the eye would show is written.
    const auto* now = paints->get(material);
    if (!now) continue;
    const math::float4 fresh{0.5f * gaze.x, -0.5f * gaze.y, 1.0f, down ? 1.0f : 0.0f};
    math::float4 lids = lane(*now, "lids");
    // The comparison is with what the material holds and not with the last frame, so slow drift
    // adds up in the memory until it is large enough to write. A change of `down` moves the fourth
    // value by 1 and passes at once.
    if (length(fresh - lane(*now, "gaze")) <= 0.012f && std::abs(closing - lids.x) <= 0.04f) continue;
    lids.x = closing;
    auto* changed = paints->get_mut(material);
    changed->params["gaze"] = fresh;
    changed->params["lids"] = lids;
  }
}

// ---------------------------------------------------------------------------------------
// Wings and tail

namespace {

// How far a fighter's wings spread in its state; `lying` is 1 for a body flat on the floor.
float wing_target(const State& state, float lying, bool turned) {
  const float flung = turned ? 3.0f : 2.0f;
  switch (state.tag()) {
    case tag<State::Dash>:
    case tag<State::Move>:
    case tag<State::Throwing>: return 0.55f;
    case tag<State::HitStun>:
    case tag<State::Dazed>: return 0.35f;
    case tag<State::Airborne>:
    case tag<State::Launched>:
    case tag<State::Breaker>:
    case tag<State::Rage>:
    case tag<State::Victory>:
    case tag<State::Damning>: return 1.0f;
    case tag<State::KnockedDown>:
    case tag<State::KnockedOut>: return flung;
    // A body still standing holds its wings at 0.3, and they open toward the flung value as it
    // goes down: with lying = 0.5 and flung = 2 the target is 1.15.
    case tag<State::Damned>: return 0.3f + (flung - 0.3f) * clamp01(lying);
    default: return 0.0f;
  }
}

// Above zero is excitement, which quickens and widens the sway; below zero is limpness, which
// stills the tail and lets it hang from its base.
float tail_target(const State& state) {
  switch (state.tag()) {
    case tag<State::Move>:
    case tag<State::Throwing>:
    case tag<State::Victory>: return 1.0f;
    case tag<State::KnockedDown>:
    case tag<State::KnockedOut>:
    case tag<State::Damned>: return -1.0f;
    case tag<State::Idle>:
    case tag<State::Walk>: return 0.0f;
    default: return 0.4f;
  }
}

// Phase and excitement of each side's tail, kept for the whole run.
struct Tails {
  std::array<float, 2> phase{};
  std::array<float, 2> excitement{};
};

// The tail's sway and curl both repeat after 20 pi (ten turns of the sway, seven of the
// curl): the phase is kept below it, so hours of play lose none of its precision.
constexpr float TAIL_PERIOD = 20.0f * std::numbers::pi_v<float>;

math::quatf about(math::float3 axis, float angle) { return math::quatf::fromAxisAngle(axis, angle); }

}  // namespace

void move_wings(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  if (!match) return;
  const auto& clock = w.res<engine::VirtualTime>();
  const float d = static_cast<float>(clock.delta);
  const float t = static_cast<float>(clock.elapsed);
  // A side whose neck or hips cannot be read keeps these defaults, which count it as upright and
  // not turned over.
  std::array<float, 2> lying{};
  std::array<bool, 2> turned{};
  for (const auto& fighter : bound(w)) {
    const auto* neck = w.get<engine::GlobalTransform>(fighter.animator->neck);
    const auto* hips = w.get<engine::GlobalTransform>(fighter.animator->hips);
    if (!neck || !hips) continue;
    const math::float3 n = neck->translation();
    const math::float3 h = hips->translation();
    // Turned over: the hips' own x axis points toward the camera.
    const math::float3 x_axis = hips->matrix[0].xyz;
    const float xl = length(x_axis);
    turned[fighter.side] = xl > 0.0f && x_axis.z / xl > 0.3f;
    const float spine = length(n - h);
    // The spine counts as upright when at least 0.7 of its length is vertical and as flat at 0.4
    // or less. A spine without length gets 2, so it counts as upright.
    const float upright = spine > 0.0f ? (std::abs(n.y - h.y) / spine - 0.4f) / 0.3f : 2.0f;
    const float height = (std::max(n.y, h.y) - 0.45f) / 0.35f;
    // Both must hold: the spine is flat and the higher of neck and hips is near the floor. A body
    // thrown level through the air above 0.8 m is therefore not lying.
    lying[fighter.side] = (1.0f - clamp01(upright)) * (1.0f - clamp01(height));
  }
  const float k = 1.0f - std::exp(-9.0f * d);
  const float breath = 0.05f * std::sin(1.7f * t);
  for (auto [e, wing] : w.query<Wing>()) {
    if (wing.side > 1) continue;
    const float target = wing_target(match->world.fighters[wing.side].state, lying[wing.side], turned[wing.side]);
    wing.open = k * target + (1.0f - k) * wing.open;
    const float s = wing.open;
    // The angle from the rest pose shrinks as the wing opens: without the breath it is 1.15 at 0,
    // 0.15 at 1, -0.25 at 2 and -0.65 at 3. Past 1 each step adds only 0.4, and `sign` mirrors the
    // two wings.
    const float a = wing.sign * (breath + 1.15f - clamp01(s) - 0.4f * std::max(s - 1.0f, 0.0f));
    if (auto* local = w.get<engine::Transform>(e)) local->rotation = wing.rest * about({0, 1, 0}, a);
  }
}

void move_tail(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  if (!match) return;
  const float d = static_cast<float>(w.res<engine::VirtualTime>().delta);
  auto& memory = w.init_resource<Tails>();
  const float k = 1.0f - std::exp(-7.0f * d);
  for (std::size_t s = 0; s < 2; ++s) {
    auto& e = memory.excitement[s];
    e = tail_target(match->world.fighters[s].state) * k + e * (1.0f - k);
    // The phase is summed from the current speed, 1.8 radians a second at rest and up to 6.8 when
    // excited. Multiplying the elapsed time by a changing speed would make the tail jump.
    memory.phase[s] = std::fmod(memory.phase[s] + (5.0f * std::max(e, 0.0f) + 1.8f) * d, TAIL_PERIOD);
  }
  for (auto [node, tail] : w.query<Tail>()) {
    if (tail.side > 1) continue;
    const float e = memory.excitement[tail.side];
    const float phi = memory.phase[tail.side];
    const float n = tail.index;
    const float limp = std::max(-e, 0.0f);
    // Each further joint lags behind the one before it, so the motion runs down the tail as a
    // wave. Limpness scales curl and sway to zero and puts a bend of up to 0.75 into joint 0
    // alone, so the tail droops as one piece.
    float curl =
        (0.05f * std::sin(0.7f * phi - 0.5f * n) - 0.05f * std::max(e, 0.0f) - 0.075f * n - 0.05f) * (1.0f - limp);
    if (tail.index == 0) curl += 0.75f * limp;
    const float sway = std::sin(phi - 0.65f * n) * (0.05f * e + 0.11f) * (1.0f - limp);
    if (auto* local = w.get<engine::Transform>(node))
      local->rotation = tail.rest * about({0, 0, 1}, curl) * about({1, 0, 0}, sway);
  }
}

// ---------------------------------------------------------------------------------------
// Parts, flying weapons and vanishing

namespace {

// Whether side s's weapon has left its hand: a thrown copy of it flies, or the throwing
// move has passed its release.
bool thrown(const sim::world::World& world, const Looks& looks, std::size_t s) {
  const Look& look = looks.looks[s];
  const auto& moves = world.def(s).moves;
  // The copy in flight counts by itself, since it may outlast the move that threw it.
  for (const auto& p : world.projectiles)
    if (p.side == s && look.spell(moves.at(p.move_index)) == Magic::Thrown) return true;
  const auto& f = world.fighters[s];
  if (const auto* m = f.state.as<State::Move>()) {
    const auto& move = moves.at(m->move_index);
    // From the spawn frame until the move ends the hand stays empty, even if the copy has already
    // gone.
    return look.spell(move) == Magic::Thrown && move.projectile && f.state_frame >= move.projectile->spawn;
  }
  return false;
}

// An act counts from its first frame on and does not stop counting when it ends, so whatever it
// hid stays hidden for the rest of the scene.
bool begun(const Scene& scene, std::uint16_t frame, std::initializer_list<Act::Kind> kinds) {
  return std::ranges::any_of(scene.acts, [&](const ActEntry& a) {
    return std::ranges::find(kinds, std::get<2>(a).kind) != kinds.end() && std::get<0>(a) <= frame;
  });
}

// The first frame belongs to the window and the second does not; equal ends make an empty window.
bool in(Window window, std::uint16_t frame) { return window.first <= frame && frame < window.second; }

cli::Gore gore_of(engine::World& w) {
  const auto* options = w.try_res<cli::Options>();
  return options ? options->gore : cli::Gore::Full;
}

}  // namespace

void show_parts(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<Looks>();
  if (!match || !looks) return;
  const auto* ready = w.try_res<loading::Ready>();
  // Without a Ready resource the gate stays open and every part is shown.
  const bool gate = ready && ready->value;
  const auto scene = current_scene(match->world, *looks);
  std::optional<std::size_t> beheaded;
  if (scene && gore_of(w) == cli::Gore::Full) {
    const auto& acts = scene->scene->acts;
    auto sever = std::ranges::find_if(acts, [](const ActEntry& a) { return std::get<2>(a).kind == Act::Kind::Sever; });
    if (sever != acts.end() && scene->frame >= std::get<0>(*sever)) beheaded = 1 - scene->performer;
  }
  // Worked out at most once per side and pass, however many weapon parts a fighter has; an empty
  // entry means not asked yet.
  std::array<std::optional<bool>, 2> armed;
  auto weapon = [&](std::size_t s) {
    if (!armed[s]) {
      const Look& look = looks->looks[s];
      // An ordinary weapon shows unless it has been thrown. A spectral one is the reverse: it
      // shows only during a strike that calls for it or in the performer's weapon window of a
      // scene.
      if (!look.spectral) {
        armed[s] = !thrown(match->world, *looks, s);
      } else {
        const Strike* strike = current_strike(match->world, s, look);
        armed[s] =
            (strike && strike->weapon) || (scene && scene->performer == s && in(scene->scene->weapon, scene->frame));
      }
    }
    return *armed[s];
  };
  for (auto [e, part] : w.query<Part>()) {
    if (part.side > 1) continue;
    // With nobody beheaded the optional is empty and equals no side, so every head stays on.
    const bool off = beheaded == part.side;
    bool shown = true;
    switch (part.kind) {
      case PartKind::HeadOn: shown = !off; break;
      case PartKind::Stump: shown = off; break;
      case PartKind::HeadLoose: shown = false; break;
      case PartKind::Weapon: shown = weapon(part.side); break;
    }
    // While a match loads every part is drawn, so that its materials are ready when shown.
    w.insert(e, engine::Visibility{shown || !gate});
  }
}

void throw_weapon(engine::World& w) {
  // The last pass's copies go first, before any early return, so none is left hanging when the
  // match or the projectile is gone. The copies are made anew on each pass.
  for (auto e : w.query<Flying>().entities_list()) engine::despawn_recursive(w, e);
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<Looks>();
  if (!match || !looks || !w.has_resource<engine::FixedTime>()) return;
  const float alpha = bridge::step_fraction(w);
  const auto& previous = match->previous.projectiles;
  std::array<std::optional<engine::Entity>, 2> weapons;
  for (auto [e, part] : w.query<Part>())
    if (part.kind == PartKind::Weapon && part.side < 2 && !weapons[part.side]) weapons[part.side] = e;
  // Copies are gathered here and spawned after the loop, so no entity is added while the meshes of
  // the weapon are still being read.
  std::vector<std::pair<engine::MeshRenderer, engine::Transform>> copies;
  for (const auto& p : match->world.projectiles) {
    if (p.side > 1) continue;
    const auto& move = match->world.def(p.side).moves.at(p.move_index);
    if (looks->looks[p.side].spell(move) != Magic::Thrown || !weapons[p.side]) continue;
    const float f = static_cast<float>(p.facing);
    // Its length along the way it flies, spinning about it a quarter radian a step.
    const math::quatf base = arc({0, 1, 0}, {f, 0.0f, 0.0f});
    const float spin = static_cast<float>(p.age) * 0.25f;
    // A quaternion takes half the angle, and the axis points the way of flight. The spin is
    // applied after `base`, once the weapon's length already lies along that axis; at age 4 it has
    // turned one radian.
    const math::quatf turn = math::quatf{std::cos(spin / 2.0f), f * std::sin(spin / 2.0f), 0.0f, 0.0f} * base;
    math::float2 at{units::metres(p.x), units::metres(p.y)};
    // Projectiles are matched by side, move and age, where the age is the same or one step older.
    // The cast lets the age wrap from 65535 to 0. One without a match is new and is drawn at its
    // present position with no blending.
    auto before = std::ranges::find_if(previous, [&](const sim::world::Projectile& q) {
      return q.side == p.side && q.move_index == p.move_index &&
             (q.age == p.age || static_cast<std::uint16_t>(q.age + 1) == p.age);
    });
    if (before != previous.end()) at = {units::metres(before->x, p.x, alpha), units::metres(before->y, p.y, alpha)};
    // The copy's origin trails the projectile by 0.8 m: at x = 2 it is placed at 1.2 when flying
    // right and at 2.8 when flying left.
    const engine::Transform place{{at.x - 0.8f * f, at.y, 0.0f}, turn, math::float3{0.01f}};
    auto nodes = engine::descendants(w, *weapons[p.side]);
    nodes.push_back(*weapons[p.side]);
    for (auto node : nodes)
      if (const auto* mesh = w.get<engine::MeshRenderer>(node)) {
        engine::MeshRenderer copy{mesh->mesh, mesh->material};
        copy.layers = FLYING_LAYERS;
        copies.emplace_back(copy, place);
      }
  }
  // GlobalTransform is filled in along with Transform, so a new copy has its world placement from
  // the moment it is spawned.
  for (const auto& [copy, place] : copies)
    w.spawn_with(Flying{}, copy, place, engine::GlobalTransform{place.matrix()}, engine::Visibility{});
}

void vanish(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<Looks>();
  if (!match || !looks) return;
  const auto* options = w.try_res<cli::Options>();
  const cli::Gore gore = gore_of(w);
  const bool empty = options && options->empty;
  const auto scene = current_scene(match->world, *looks);
  for (auto [e, body] : w.query<Body>()) {
    if (body.side > 1) continue;
    const auto& f = match->world.fighters[body.side];
    bool hidden = false;
    if (scene && f.state.is<State::Damned>()) {
      const Scene& sc = *scene->scene;
      const std::uint16_t at = scene->frame;
      if (gore == cli::Gore::Off) {
        // Counted wide: a late killing blow must not wrap round to the scene's start.
        hidden = static_cast<int>(at) >= static_cast<int>(sc.strike) + 54 || begun(sc, at, {Act::Kind::Vanish});
      } else {
        // A body that bursts, shatters or vanishes is gone when the act begins, but a dissolving
        // one must stay visible until its act has ended.
        hidden = begun(sc, at, {Act::Kind::Burst, Act::Kind::Shatter, Act::Kind::Vanish}) ||
                 std::ranges::any_of(sc.acts, [&](const ActEntry& a) {
                   return std::get<2>(a).kind == Act::Kind::Dissolve && std::get<1>(a) <= at;
                 });
      }
    } else if (scene && f.state.is<State::Damning>()) {
      hidden = in(scene->scene->absent, scene->frame);
    } else if (const auto* m = f.state.as<State::Move>()) {
      if (const auto& warp = match->world.def(body.side).moves.at(m->move_index).warp) {
        // Signed, so that a warp in the first frames starts hiding at frame 0.
        const int at = warp->at;
        // Hidden from 4 frames before the warp to 2 after it: a warp at 10 hides frames 6 to 12,
        // and one at 2 hides frames 0 to 4.
        hidden = std::max(at - 4, 0) <= f.state_frame && f.state_frame < at + 3;
      }
    }
    hidden = hidden || empty;
    if (auto* shown = w.get<engine::Visibility>(e)) {
      // The flag is written only when it is wrong, so a body that stays as it was is not touched.
      if (shown->visible == hidden) shown->visible = !hidden;
    } else {
      w.insert(e, engine::Visibility{!hidden});
    }
  }
}

}  // namespace kestrune::model
