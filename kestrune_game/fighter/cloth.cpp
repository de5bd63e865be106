/*
 * Swings strands of hair and skirt, each four joints hanging from one anchor bone. Once per
 * animated model, bind finds the strands by joint name and measures how far each joint rests from
 * nearby bones. Each frame, swing moves the strand's points in world space, pushes them out of
 * those bones and writes them back as local joint placements. A strand carries its points,
 * velocities and the previous anchor and bone positions from frame to frame, so these must be
 * stored after each simulation.
 */
#include "kestrune_game/fighter/cloth.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/scene.hpp"
#include "engine/time.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"

namespace kestrune::cloth {
namespace {

// Hair hangs from the head: stiffer, and kept off the neck and chest; everything else hangs
// from the hips or the back and is kept off the legs.
struct Kind {
  // In order: stiffness, damping, share of the anchor's motion followed at once, and bend limit in
  // radians, as simulate unpacks them.
  std::array<float, 4> tuning;
  std::vector<std::pair<std::string_view, std::string_view>> bones;
};
const Kind& kind_of(std::string_view anchor) {
  static const Kind hair{{60.0f, 6.0f, 0.65f, 0.8f}, {{"neck", "Spine"}, {"Spine", "Spine01"}}};
  static const Kind skirt{
      {22.0f, 5.0f, 0.5f, 1.45f},
      {{"LeftUpLeg", "LeftLeg"}, {"LeftLeg", "LeftFoot"}, {"RightUpLeg", "RightLeg"}, {"RightLeg", "RightFoot"}}};
  // An anchor with another name, or with none, counts as skirt.
  return anchor == "Head" ? hair : skirt;
}

constexpr float FLOOR = 0.015f;
constexpr float TOP_SPEED = 8.0f;
constexpr float CHAIN_LIMIT = 0.7f;
// Beyond this cosine two directions count as parallel, where their cross product is too short to
// give an axis.
constexpr float SAME = 0.99999976f;
const math::float3 DOWN{0.0f, -1.0f, 0.0f};

math::float3 unit_or(math::float3 v, math::float3 fallback) {
  // The test also turns away NaN and infinite lengths, so a bad vector becomes the fallback
  // instead of spreading through the strand.
  const float n = length(v);
  return n > 0.0f && std::isfinite(n) ? v / n : fallback;
}

math::float3 point_of(const math::mat4f& m, math::float3 p) { return (m * math::float4{p, 1.0f}).xyz; }
math::float3 vector_of(const math::mat4f& m, math::float3 v) { return (m * math::float4{v, 0.0f}).xyz; }

// Gives the fraction along a to b, from 0 to 1, not the point itself. The lower bound on the
// divisor makes a bone of no length answer 0.
float closest(math::float3 p, math::float3 a, math::float3 b) {
  const math::float3 ab = b - a;
  return std::clamp(dot(p - a, ab) / std::max(dot(ab, ab), 1e-9f), 0.0f, 1.0f);
}

// Some unit direction at right angles to a unit `d`.
math::float3 perpendicular(math::float3 d) {
  const math::float3 other = std::abs(d.x) < 0.9f ? math::float3{1, 0, 0} : math::float3{0, 1, 0};
  return normalize(cross(d, other));
}

// `to` if it lies within `limit` radians of `from`, else `from` turned toward it by `limit`
// (both unit directions).
math::float3 within(math::float3 from, math::float3 to, float limit) {
  // Rounding can carry the dot product of unit vectors just past 1, where acos gives NaN.
  const float angle = std::acos(std::clamp(dot(from, to), -1.0f, 1.0f));
  if (angle <= limit) return to;
  const math::float3 c = cross(from, to);
  const float n = length(c);
  // Opposite directions have no cross product, so any axis at right angles serves for the turn.
  const math::float3 axis = n > 1e-9f ? c / n : perpendicular(from);
  return from * std::cos(limit) + cross(axis, from) * std::sin(limit);
}

// The anchor's placement can be inverted: its axes have length and span space.
bool invertible(const math::mat4f& m) {
  const float det = dot(cross(m[0].xyz, m[1].xyz), m[2].xyz);
  // A uniform scale of 0.0001 has a determinant of about 1e-12, so anchors that small or smaller
  // are refused.
  return std::isfinite(det) && std::abs(det) > 1e-12f;
}

// Keeps the order of the colliders, because simulate matches old bones, new bones and radii by
// index.
std::vector<std::pair<math::float3, math::float3>> bones_now(engine::World& w, const Strand& strand) {
  std::vector<std::pair<math::float3, math::float3>> out;
  out.reserve(strand.colliders.size());
  for (const auto& c : strand.colliders) out.emplace_back(model::world(w, c.a)[3].xyz, model::world(w, c.b)[3].xyz);
  return out;
}

void simulate(Strand& strand, std::size_t k, const math::mat4f& anchor,
              const std::vector<std::pair<math::float3, math::float3>>& bones, float dt, float t) {
  const auto& [stiffness, damping, follow, bend_limit] = strand.tuning;
  const math::mat4f& before = strand.previous_anchor;
  std::array<math::float3, 4> now{};
  std::array<math::float3, 4> then{};
  for (std::size_t j = 0; j < 4; ++j) {
    now[j] = point_of(anchor, strand.rest[j]);
    then[j] = point_of(before, strand.rest[j]);
  }
  auto& p = strand.points;
  auto& v = strand.velocities;
  const bool first = !strand.previous_colliders;
  // On the first run there is no earlier pose, and a jump of 0.6 or more is a change of place, not
  // a motion. Either way the strand snaps to its rest shape, since simulating the jump would whip
  // it across the gap.
  if (first || distance(anchor[3].xyz, before[3].xyz) >= 0.6f) {
    p = now;
    v = {};
    return;
  }
  if (dt <= 0.0f) {
    // A paused clock still lets a frame step move the cloth with its body.
    if (distance(now[0], then[0]) <= 1e-5f) return;
    dt = 1.0f / 60.0f;
  }
  const float fk = static_cast<float>(k);
  // Sideways wind and gravity in one acceleration. The strand index k shifts the phase, so
  // neighbouring strands do not swing in step.
  const math::float3 wind{0.55f * (std::sin(1.7f * t + 1.3f * fk) + 0.5f * std::sin(4.1f * t + 2.6f * fk)), -9.8f,
                          0.33f * std::cos(1.3f * t + 1.3f * fk)};
  // Radii were measured in the anchor's space, and this brings them to world size.
  const float scale = length(anchor[1].xyz);
  // Takes a point fixed to the old anchor to where the new anchor has it.
  const math::mat4f carry = anchor * inverse(before);
  const auto& old_bones = *strand.previous_colliders;
  const std::size_t touching = std::min(old_bones.size(), bones.size());
  const auto [n, h] = substeps(dt);
  for (int i = 1; i <= n; ++i) {
    const float s = static_cast<float>(i) / static_cast<float>(n);
    // The follow share is spread over the substeps: 0.65 in two substeps moves each point by 0.325
    // of the anchor's displacement at a time.
    for (auto& point : p) point += (follow / static_cast<float>(n)) * (point_of(carry, point) - point);
    std::array<math::float3, 4> target{};
    for (std::size_t j = 0; j < 4; ++j) target[j] = then[j] + s * (now[j] - then[j]);
    p[0] = target[0];
    // Taken after the carry and the pinning of the root, so the velocity worked out at the end
    // leaves out motion that was merely handed down by the anchor.
    std::array<math::float3, 4> start = p;
    for (std::size_t j = 1; j < 4; ++j) {
      // Velocity is updated before position, and the exponential damping can never reverse it,
      // however long the step.
      v[j] = (v[j] + h * (stiffness * (target[j] - p[j]) + wind)) * std::exp(-damping * h);
      p[j] += h * v[j];
    }
    std::array<bool, 4> hit{};
    // Restoring the segment lengths can push a point back into a bone, so both corrections run
    // twice.
    for (int pass = 0; pass < 2; ++pass) {
      math::float3 last{};
      for (std::size_t j = 1; j < 4; ++j) {
        const float length_now = length(target[j] - target[j - 1]);
        for (std::size_t c = 0; c < touching; ++c) {
          // Bones slide from their old to their new place over the substeps, so a fast leg meets
          // the cloth instead of skipping past it.
          const math::float3 a = old_bones[c].first + s * (bones[c].first - old_bones[c].first);
          const math::float3 b = old_bones[c].second + s * (bones[c].second - old_bones[c].second);
          // Slightly less than the rest distance, so a strand at rest does not touch, and capped
          // for joints that rest far away: 0.10 gives 0.094, while 0.30 gives 0.16.
          const float radius = std::min(strand.colliders[c].radii[j] * scale, 0.17f) * 0.94f;
          const math::float3 on = a + closest(p[j], a, b) * (b - a);
          if (distance(p[j], on) < radius) {
            p[j] = on + unit_or(p[j] - on, {0, 0, 1}) * radius;
            hit[j] = true;
          }
        }
        const math::float3 animated = unit_or(target[j] - target[j - 1], DOWN);
        math::float3 d = unit_or(p[j] - p[j - 1], animated);
        // The first limit is against the animated direction and the second against the segment
        // above, which the first segment does not have.
        d = within(animated, d, bend_limit);
        if (j >= 2) d = within(last, d, CHAIN_LIMIT);
        // The steepest descent that keeps the joint above the floor. With the joint above at 0.115
        // and a segment of 0.2, z is 0.5; a direction with y = -0.8 is flattened to -0.5 and its
        // sideways part becomes 0.866.
        const float z = std::max(0.0f, p[j - 1].y - FLOOR) / std::max(length_now, 1e-6f);
        if (-d.y > z) {
          const float flat = std::sqrt(std::max(1.0f - z * z, 0.0f));
          const math::float2 across{d.x, d.z};
          const float al = length(across);
          const math::float2 way = al > 0.0f ? across / al : math::float2{0.0f, 1.0f};
          d = {way.x * flat, -z, way.y * flat};
        }
        // Setting the point from its direction restores the exact segment length. It has to go
        // from root to tip, as each joint builds on the one before.
        p[j] = p[j - 1] + length_now * d;
        last = d;
      }
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // Measured from the corrected positions, so a push from a bone or the floor also changes the
      // speed.
      v[j] = (p[j] - start[j]) / h;
      if (dot(v[j], v[j]) > TOP_SPEED * TOP_SPEED) v[j] = normalize(v[j]) * TOP_SPEED;
      // Contact takes away 40 percent of the speed, as friction.
      if (hit[j]) v[j] *= 0.6f;
    }
  }
}

// The simulated points back into the joints, as placements under the anchor.
void write_back(engine::World& w, const Strand& strand, const math::mat4f& anchor) {
  const math::mat4f into = inverse(anchor);
  // Joint j is turned toward point j + 1, so the fourth joint only gives the third its direction
  // and is not written.
  for (std::size_t j = 0; j < 3; ++j) {
    auto* local = w.get<engine::Transform>(strand.joints[j]);
    if (!local) continue;
    local->translation = point_of(into, strand.points[j]);
    const math::float3 rest = unit_or(strand.rest[j + 1] - strand.rest[j], DOWN);
    const math::float3 now = unit_or(vector_of(into, strand.points[j + 1] - strand.points[j]), DOWN);
    const float cd = dot(rest, now);
    if (cd > SAME) {
      local->rotation = {1, 0, 0, 0};
    } else if (cd < -SAME) {
      // For opposite directions the formula below would give a zero quaternion, so this is a half
      // turn about any perpendicular axis.
      local->rotation = {perpendicular(rest), 0.0f};
    } else {
      // The cross product with 1 + cosine, normalised, is the shortest rotation between two unit
      // directions, found without trigonometry.
      local->rotation = normalize(math::quatf{cross(rest, now), 1.0f + cd});
    }
  }
}

}  // namespace

// A frame of 1/60 s gives 2 steps of 1/120 s. Both the count and the step are capped, so at most
// 12 / 60 = 0.2 s is simulated and the rest of a longer stall is dropped.
std::pair<int, float> substeps(float seconds) {
  // A whisker below a whole count of 1/120 s is that count: frame times are not exact.
  const int n = std::clamp(static_cast<int>(std::ceil(seconds * 120.0f - 1e-4f)), 1, 12);
  return {n, std::min(seconds / static_cast<float>(n), 1.0f / 60.0f)};
}

void bind(engine::World& w) {
  // Collected first, so that no component is inserted while the query is being walked.
  std::vector<engine::Entity> roots;
  for (auto [e, animator] : w.query<model::Animator>())
    if (!w.has<Cloth>(e)) roots.push_back(e);
  for (auto root : roots) {
    const auto nodes = engine::descendants(w, root);
    const engine::Skin* skin = nullptr;
    // The skin with the most joints wins, and the later one on a tie.
    for (auto e : nodes)
      if (const auto* s = w.get<engine::Skin>(e); s && (!skin || s->joints.size() >= skin->joints.size())) skin = s;
    // No Cloth is inserted here, so the model is tried again in the next frame.
    if (!skin || !skin->inverse_bind) continue;
    model::ByName<engine::Entity> names;
    // Where names repeat, the first node found keeps the name.
    for (auto e : nodes)
      if (const auto* name = w.get<engine::Name>(e)) names.try_emplace(name->text, e);
    auto find = [&](std::string_view name) -> std::optional<engine::Entity> {
      auto it = names.find(name);
      return it == names.end() ? std::nullopt : std::optional(it->second);
    };
    // The bind placement of a skin joint, or none for a bone outside the skin.
    auto bind_pose = [&](engine::Entity bone) -> std::optional<math::mat4f> {
      auto it = std::ranges::find(skin->joints, bone);
      const auto index = static_cast<std::size_t>(it - skin->joints.begin());
      if (it == skin->joints.end() || index >= skin->inverse_bind->size()) return std::nullopt;
      return (*skin->inverse_bind)[index];
    };

    Cloth cloth;
    for (std::size_t s = 0;; ++s) {
      std::array<engine::Entity, 4> joints{};
      bool complete = true;
      for (std::size_t j = 0; j < 4 && complete; ++j) {
        const auto found = find(fmt::format("Cloth{}_{}", s, j));
        complete = found.has_value();
        if (found) joints[j] = *found;
      }
      // Strands are numbered without gaps, so the first incomplete one ends the search.
      if (!complete) break;
      const auto* link = w.get<engine::Parent>(joints[0]);
      if (!w.has<engine::Name>(joints[0]) || !w.has<engine::Transform>(joints[0]) || !link) break;
      Strand strand;
      strand.joints = joints;
      strand.anchor = link->entity;
      bool hung = true;
      for (std::size_t j = 0; j < 4; ++j) {
        const auto* local = w.get<engine::Transform>(joints[j]);
        strand.rest[j] = local ? local->translation : math::float3{0.0f};
        const auto* up = w.get<engine::Parent>(joints[j]);
        hung = hung && up && up->entity == strand.anchor;
      }
      // Radii and write-back both read each joint's placement as one under the anchor.
      if (!hung) LOG_WARN("cloth", "strand Cloth{}: its joints do not all hang from its anchor", s);
      const auto* anchor_name = w.get<engine::Name>(strand.anchor);
      const Kind& kind = kind_of(anchor_name ? std::string_view(anchor_name->text) : std::string_view{});
      strand.tuning = kind.tuning;
      // If the anchor is not in the skin, the strand gets no colliders and hangs freely.
      if (const auto anchor_bind = bind_pose(strand.anchor)) {
        for (const auto& [first, second] : kind.bones) {
          const auto a = find(first);
          const auto b = find(second);
          const auto ia = a ? bind_pose(*a) : std::nullopt;
          const auto ib = b ? bind_pose(*b) : std::nullopt;
          if (!ia || !ib) continue;
          // Inverting a bone's inverse bind gives its place in the model, and the anchor's inverse
          // bind brings that into the anchor's space, where the rest positions are.
          const math::float3 pa = point_of(*anchor_bind, inverse(*ia)[3].xyz);
          const math::float3 pb = point_of(*anchor_bind, inverse(*ib)[3].xyz);
          Collider c{*a, *b, {}};
          for (std::size_t j = 0; j < 4; ++j)
            c.radii[j] = distance(strand.rest[j], pa + closest(strand.rest[j], pa, pb) * (pb - pa));
          strand.colliders.push_back(c);
        }
      }
      // Still in the anchor's space; the first simulation replaces them with world positions.
      strand.points = strand.rest;
      cloth.strands.push_back(std::move(strand));
    }
    // Inserted even with no strands, so a model without cloth is not searched again.
    w.insert(root, std::move(cloth));
  }
}

void swing(engine::World& w) {
  const auto* clock = w.try_res<engine::VirtualTime>();
  if (!clock) return;
  const float dt = static_cast<float>(clock->delta);
  const float t = static_cast<float>(clock->elapsed);
  for (auto [root, cloth] : w.query<Cloth>()) {
    for (std::size_t k = 0; k < cloth.strands.size(); ++k) {
      auto& strand = cloth.strands[k];
      const math::mat4f anchor = model::world(w, strand.anchor);
      // An anchor scaled to nothing has no space to hang the strand in: wait until it has.
      if (!invertible(anchor)) continue;
      const auto bones = bones_now(w, strand);
      simulate(strand, k, anchor, bones, dt, t);
      // Stored after the simulation, which still needs the old values.
      strand.previous_anchor = anchor;
      strand.previous_colliders = bones;
      write_back(w, strand, anchor);
    }
  }
}

void plugin(engine::App& app) {
  app.add_system(engine::Stage::Update, &bind);
  // The swing starts from this frame's finished pose, and its local placements must be written
  // before they are passed down to world placements, or the cloth would lag a frame behind.
  app.add_system(engine::Stage::PostUpdate, &swing)
      .after("engine::animate_models")
      .after(&model::place_limbs)
      .before("engine::propagate_transforms");
}

}  // namespace kestrune::cloth
