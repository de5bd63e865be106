/*
 * Builds the shared meshes and materials of the props at start-up, then moves the spawned props on
 * each update. The chain runs perform, fly, grow, flutter and open in that order, so a prop can
 * move in the update that spawns it. Each motion system finds its props by component and writes
 * their transforms. fly and grow need only the frame time, while flutter and open also need a
 * running scene and leave their props untouched without one. Blood, flames and the light flash go
 * through the one particle pool, whose random generator they share.
 */
#include "kestrune_game/effects/finisher.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "engine/assets.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::finisher {

namespace {

using Vec3 = math::float3;
using Vec4 = math::float4;

// The right wing of the bat; the left one is the same corners mirrored in x.
constexpr std::array<Vec3, 12> RIGHT_WING{{
    {0, 0, 0.05f},
    {0.09f, 0.056f, 0.05f},
    {0.07f, 0.01f, -0.044f},
    {0, 0, 0.05f},
    {0.07f, 0.01f, -0.044f},
    {0, 0, -0.06f},
    {0.09f, 0.056f, 0.05f},
    {0.13f, 0.016f, -0.024f},
    {0.07f, 0.01f, -0.044f},
    {0.09f, 0.056f, 0.05f},
    {0.2f, 0, -0.02f},
    {0.13f, 0.016f, -0.024f},
}};

// Each segment becomes three triangles, so the disc has 66 triangles and 198 corners.
constexpr int PIT_SEGMENTS = 22;
// Share of the outline radius at which the glow gives way to the dark edge; the wobble of the
// outline applies to both.
constexpr float PIT_RIM = 0.72f;
constexpr Vec4 PIT_CENTRE{9.0f, 2.6f, 0.35f, 1}, PIT_RIM_COLOUR{2.6f, 0.3f, 0.02f, 1},
    PIT_EDGE{0.004f, 0.002f, 0.002f, 1};

}  // namespace

engine::Mesh surface(const std::vector<Vec3>& positions, const std::optional<std::vector<Vec4>>& colours) {
  engine::Mesh m;
  m.positions = positions;
  m.normals.reserve(positions.size());
  // The bound stops before an incomplete triangle: 7 positions give two faces and six normals, and
  // the resize below supplies the seventh.
  for (std::size_t i = 0; i + 2 < positions.size(); i += 3) {
    const Vec3 n = cross(positions[i + 1] - positions[i], positions[i + 2] - positions[i]);
    const float l = length(n);
    // A triangle without area has a zero cross product, and dividing by its length would put NaN
    // in the normals, so it faces straight up instead.
    const Vec3 flat = l > 0 ? n / l : Vec3{0, 1, 0};
    for (int k = 0; k < 3; ++k) m.normals.push_back(flat);
  }
  // A trailing partial triangle has no face to take a normal from.
  m.normals.resize(positions.size(), Vec3{0, 1, 0});
  if (colours) m.colors = *colours;
  m.indices.resize(positions.size());
  for (std::size_t i = 0; i < m.indices.size(); ++i) m.indices[i] = static_cast<std::uint32_t>(i);
  return m;
}

engine::Mesh bat() {
  std::vector<Vec3> corners(RIGHT_WING.begin(), RIGHT_WING.end());
  // Mirroring also reverses the winding, so the left wing relies on a material that is drawn from
  // either side.
  for (const Vec3& c : RIGHT_WING) corners.push_back({-c.x, c.y, c.z});
  return surface(corners, std::nullopt);
}

engine::Mesh pit() {
  // The outline wobbles between about 0.77 and 1.23 of the scale s. The wobble depends on k alone,
  // so neighbouring slices meet in identical corners. At k = 0 the radius is 1.1, which puts the
  // rim at 0.792. The minus on z makes the triangles wind so that their normals point up.
  const auto ring = [](int k, float s) {
    const float a = 2.0f * 3.14159265f * static_cast<float>(k) / static_cast<float>(PIT_SEGMENTS);
    const float kf = static_cast<float>(k);
    const float r = 1.0f + 0.13f * std::sin(2.3f * kf) + 0.1f * std::cos(5.1f * kf);
    return Vec3{s * r * std::cos(a), 0, -s * r * std::sin(a)};
  };
  std::vector<Vec3> corners;
  std::vector<Vec4> colours;
  corners.reserve(9 * PIT_SEGMENTS);
  colours.reserve(9 * PIT_SEGMENTS);
  const auto add = [&](Vec3 p, Vec4 c) {
    corners.push_back(p);
    colours.push_back(c);
  };
  for (int k = 0; k < PIT_SEGMENTS; ++k) {
    // The last slice must return to corner 0. ring(22, s) has the same angle as ring(0, s) but
    // another wobble, and would leave a gap.
    const int j = (k + 1) % PIT_SEGMENTS;
    add({0, 0, 0}, PIT_CENTRE);
    add(ring(k, PIT_RIM), PIT_RIM_COLOUR);
    add(ring(j, PIT_RIM), PIT_RIM_COLOUR);
    add(ring(k, PIT_RIM), PIT_RIM_COLOUR);
    add(ring(k, 1), PIT_EDGE);
    add(ring(j, 1), PIT_EDGE);
    add(ring(k, PIT_RIM), PIT_RIM_COLOUR);
    add(ring(j, 1), PIT_EDGE);
    add(ring(j, PIT_RIM), PIT_RIM_COLOUR);
  }
  return surface(corners, colours);
}

engine::Material dark_material() {
  engine::Material m;
  m.package = "bat";
  const engine::Color base = engine::Color::srgb(0.02f, 0.012f, 0.018f);
  m.params["baseColor"] = Vec4{base.r, base.g, base.b, 1};
  m.params["roughness"] = 0.8f;
  m.params["metallic"] = 0.0f;
  return m;
}

engine::Material glow_material() {
  engine::Material m;
  m.package = "pit";
  m.params["baseColor"] = Vec4{1, 1, 1, 1};
  return m;
}

void stock(engine::World& w) {
  auto& materials = w.res_mut<engine::Assets<engine::Material>>();
  const auto dark = materials.add(dark_material());
  const auto glow = materials.add(glow_material());
  auto& meshes = w.res_mut<engine::Assets<engine::Mesh>>();
  const auto bat_mesh = meshes.add(bat());
  const auto pit_mesh = meshes.add(pit());
  w.commands().insert_resource(Stock{bat_mesh, pit_mesh, dark, glow});
}

// ---- motion ----

namespace {

constexpr float MAX_ROLL = 14.0f;  // radians a second

// The spin of a piece rolling at horizontal velocity v on radius r. A radius of nothing
// would roll infinitely fast: it takes the fastest roll the cap allows instead.
Vec3 rolling(Vec3 v, float r) {
  // This is the up axis crossed with v: a piece moving along +x turns about -z, as a ball rolling
  // that way does.
  const Vec3 axis{v.z, 0, -v.x};
  // Written as a negation so that a NaN radius takes this branch too. A piece at rest gets no
  // spin, since its axis has no direction to scale.
  if (!(r > 0)) {
    const float l = length(axis);
    return l > 0 && std::isfinite(l) ? axis * (MAX_ROLL / l) : Vec3{0};
  }
  Vec3 w = axis / r;
  // At 3 m/s on a radius of 0.06 the true roll is 50 radians a second, which is scaled down to 14
  // about the same axis.
  const float l2 = dot(w, w);
  if (l2 > MAX_ROLL * MAX_ROLL) w *= MAX_ROLL / std::sqrt(l2);
  return w;
}

std::optional<model::Running> running_scene(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<model::Looks>();
  if (!match || !looks) return std::nullopt;
  return model::current_scene(match->world, *looks);
}

}  // namespace

// Velocity changes before position, and the floor is the plane y = 0. `pool` may be null, in which
// case the piece moves without bleeding. The splash must be judged before the bounce below
// reverses the falling speed.
void step_flying(Flying& f, engine::Transform& place, const FlyFrame& frame, fx::Particles* pool) {
  f.velocity.y -= frame.gravity;
  place.translation += f.velocity * frame.dt;
  const Vec3 a = f.spin * frame.dt;
  // Renormalised, so that a long tumble's rounding never skews the piece.
  if (const float turn = length(a); turn > 0)
    place.rotation = normalize(math::quatf::fromAxisAngle(a / turn, turn) * place.rotation);
  Vec3& p = place.translation;
  const bool blood = f.bleeds && frame.gore && pool;
  bool touched = false;
  if (p.y < f.radius) {
    p.y = f.radius;
    touched = true;
    // The speed threshold keeps a piece that lies on the floor, and so touches it again and again,
    // from splashing each time.
    if (blood && f.velocity.y < -1.0f) pool->blood(p, {0, 0.5f, 0}, 9, 1.8f);
  } else if (blood && length(f.velocity) > 1.5f) {
    const std::uint32_t n = frame.drops + (frame.fraction > pool->random() ? 1u : 0u);
    pool->blood(p, -0.12f * f.velocity, n, 1.0f);
  }
  if (!touched) return;
  // A landing at 5 m/s rebounds at 1.6 m/s. The spin is set last, so that the roll matches the
  // speed left after friction.
  f.velocity.y *= -0.32f;
  f.velocity.x *= frame.friction;
  f.velocity.z *= frame.friction;
  f.spin = rolling(f.velocity, f.radius);
}

FlyFrame FlyFrame::of(float dt, bool gore) {
  // At 60 frames a second 30 * dt is 0.5, so no whole drop and an even chance of one; at 0.05 s it
  // is 1.5, one drop and the same chance. Friction stops at 0, because a frame longer than about
  // 0.38 s would otherwise reverse the motion.
  const float drops = std::max(std::floor(30.0f * dt), 0.0f);
  return {dt, 9.8f * dt, std::max(1.0f - 2.6f * dt, 0.0f), static_cast<std::uint32_t>(drops), 30.0f * dt - drops, gore};
}

void fly(engine::World& w) {
  const auto* options = w.try_res<cli::Options>();
  // Without options the gore counts as Full.
  const FlyFrame frame = FlyFrame::of(fx::frame_seconds(w), !options || options->gore == cli::Gore::Full);
  auto* pool = w.try_res_mut<fx::Particles>();
  for (auto [e, f, place] : w.query<Flying, engine::Transform>()) step_flying(f, place, frame, pool);
}

void grow(engine::World& w) {
  const float dt = fx::frame_seconds(w);
  for (auto [e, g, place] : w.query<Growing, engine::Transform>()) {
    g.age += dt;
    // Full size is reached at 0.09 s, half of it at 0.045 s. A negative age stays at a thousandth
    // of the scale, so the scale never becomes zero.
    place.scale = g.scale * std::clamp(g.age / 0.09f, 0.001f, 1.0f);
  }
}

void place_bat(const Bat& bat, engine::Transform& place, std::uint16_t frame, Vec3 victim, float k, float t) {
  const float a = bat_age(bat, frame);
  const float theta = bat.phase + bat.speed * t;
  // The orbit widens by 9 m for each second of age, about 8 m by the end of a bat's life, which
  // scatters the swarm.
  const float r = bat.radius + 9.0f * a;
  const Vec3 target{victim.x + r * std::cos(theta),
                    victim.y + bat.height + 1.05f + 2.5f * a + 0.15f * std::sin(3.0f * bat.phase + 5.0f * t),
                    victim.z + 0.7f * r * std::sin(theta)};
  place.translation = (1.0f - k) * place.translation + k * target;
  // Turning by -theta lays the wings along the orbit's radius and the body along its tangent.
  place.rotation = math::quatf::fromAxisAngle(Vec3{0, 1, 0}, -theta);
  // The sign of s flips the wings above and below the body, and the span narrows from 1.5 to 0.8
  // at either extreme of the beat.
  const float s = std::sin(bat.phase + 34.0f * t);
  place.scale = {1.5f - 0.7f * std::abs(s), 3.0f * s, 1.5f};
}

float bat_age(const Bat& bat, std::uint16_t frame) {
  return frame > bat.start_frame ? static_cast<float>(frame - bat.start_frame) / 60.0f : 0.0f;
}

void flutter(engine::World& w) {
  const auto scene = running_scene(w);
  if (!scene) return;
  std::optional<Vec3> victim;
  for (auto [e, body, place] : w.query<model::Body, engine::Transform>().without<Bat>())
    if (body.side != scene->performer) {
      victim = place.translation;
      break;
    }
  if (!victim) return;
  const float dt = fx::frame_seconds(w), t = fx::elapsed(w);
  // The exponential makes the easing independent of the frame rate: two frames of half the length
  // close the same share of the gap as one whole frame. At 60 frames a second k is about 0.14.
  const float k = 1.0f - std::exp(-9.0f * dt);
  auto cmd = w.commands();
  for (auto [e, bat, place] : w.query<Bat, engine::Transform>()) {
    if (bat_age(bat, scene->frame) > BAT_LIFE) {
      cmd.despawn(e);
      continue;
    }
    place_bat(bat, place, scene->frame, *victim, k, t);
  }
}

// The lower of the two ramps wins. For a pit opening at 100 and closing at 200, frames 115 and 188
// both give 0.475. A pit given less than 54 frames never opens fully.
float openness(const Hole& hole, float frame) {
  const float opening = (frame - static_cast<float>(hole.open_frame)) / 30.0f;
  const float closing = (static_cast<float>(hole.close_frame) - frame) / 24.0f;
  return 0.95f * std::clamp(std::min(opening, closing), 0.0f, 1.0f);
}

void open(engine::World& w) {
  const auto scene = running_scene(w);
  if (!scene) return;
  const float frame = static_cast<float>(scene->frame), dt = fx::frame_seconds(w);
  auto* pool = w.try_res_mut<fx::Particles>();
  for (auto [e, hole, place] : w.query<Hole, engine::Transform>()) {
    const float o = openness(hole, frame);
    const float wide = std::max(o, 0.001f);
    place.scale = {wide, 1, wide};
    if (o < 0.05f || !pool) continue;
    // Fully open at 60 frames a second this is about 3.008 flames: three, and a small chance of a
    // fourth. The chance keeps the average rate right at any frame rate.
    const float m = dt * 190.0f * o;
    const float whole = std::floor(m);
    const std::uint32_t n = static_cast<std::uint32_t>(whole) + (m - whole > pool->random() ? 1u : 0u);
    for (std::uint32_t i = 0; i < n; ++i) {
      const float theta = 2.0f * 3.14159265f * pool->random();
      pool->flame(place.translation + Vec3{0.85f * o * std::cos(theta), 0, 0.85f * o * std::sin(theta)}, 0.8f);
    }
    // The pool holds one pulse, so with several open pits the last one visited gives the light.
    pool->flash = fx::Pulse{place.translation + Vec3{0, 0.5f, 0}, 0.8f * o};
  }
}

void plugin(engine::App& app) {
  app.add_system(engine::Stage::Startup, &stock);
  // The staging spawns this frame's props before they move.
  const std::vector<engine::Entry> chain{fx::kept(&perform), fx::kept(&fly), fx::kept(&grow), fx::kept(&flutter),
                                         fx::kept(&open)};
  for (auto& config : app.add_chain(engine::Stage::Update, chain)) config.in_set(CHAIN);
  // Running after the placement lets the bats circle where the victim stands in this update.
  app.configure_set(engine::Stage::Update, CHAIN)
      .after(&model::place)
      .before(&fx::fade)
      .run_if(engine::resource_exists<model::Looks>());
}

}  // namespace kestrune::finisher
