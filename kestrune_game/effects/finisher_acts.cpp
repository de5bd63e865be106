// The 23 acts of a Damnation scene: what each emits into the particle pool and which props
// it flings or queues, changed by the gore setting. Every draw from the pool's generator is
// taken in a fixed order, interleaved with the draws of the emitters called, so a seeded
// pool stages the same scene every time.

#include "kestrune_game/effects/finisher_acts.hpp"

#include <algorithm>
#include <cmath>

#include "kestrune_game/core/maths.hpp"

namespace kestrune::finisher::acts {

namespace {

namespace math = engine::math;
using Kind = model::Act::Kind;
using cli::Gore;

using maths::TAU;
// Sprite angles drawn at random stop a little short of a full turn.
constexpr float TURN = 6.3f;
// Scene frames a second: the fountain and the bat ages count in them.
constexpr float SCENE_RATE = 60.0f;
// A particle drawn in the frame of its birth only.
constexpr float ONE_FRAME = 0.0001f;
// Flung pieces turn away from their flight line by this much at birth.
constexpr float FLING_TURN = 3.0f;

Vec4 opaque(Vec3 c, float a = 1.0f) { return {c.x, c.y, c.z, a}; }

// A point on the unit disc in the floor plane, as (cos, sin) scaled by the drawn radius.
struct Disc {
  float theta = 0;
  // Distance from the centre as a share of the radius, 0 to 1.
  float s = 0;
  [[nodiscard]] float x(float r) const { return r * s * std::cos(theta); }
  [[nodiscard]] float z(float r) const { return r * s * std::sin(theta); }
};
// The square root spreads the points evenly over the area: a draw of 0.25 gives half the radius,
// and the inner half of a disc holds a quarter of its area. The angle is drawn before the radius,
// an order that seeded scenes depend on.
Disc disc(fx::Particles& pool) {
  Disc d;
  d.theta = TAU * pool.random();
  d.s = std::sqrt(pool.random());
  return d;
}

// How a particle looks: its colour, its size at birth and at the end of its life, its layer.
void dress(fx::Particle& q, Vec4 colour, float start, float end, std::uint8_t layer) {
  q.colour = colour;
  q.start_size = start;
  q.end_size = end;
  q.layer = layer;
}

// The pool keeps a single pulse, so a later call in the same frame replaces an earlier one.
void light(Run& s, Vec3 p, float strength) { s.pool.flash = fx::Pulse{p, strength}; }

engine::Transform placed(Vec3 at, math::quatf turn, Vec3 scale) {
  engine::Transform t;
  t.translation = at;
  t.rotation = turn;
  t.scale = scale;
  return t;
}
math::quatf about(Vec3 axis, float angle) { return math::quatf::fromAxisAngle(axis, angle); }

// A point along the body from the hips (0) to the neck (1), and beyond either end.
Vec3 along(const Anchors& at, float t) { return at.hips + t * (at.neck - at.hips); }

// ---- acts of the blade and of the body coming apart ----

void sever(Run& s, std::uint16_t from) {
  const Anchors& at = s.at;
  const float f = at.facing;
  // The one-off flash, sparks and first gush ask `fresh`, while the head asks `crossed`. The two
  // tests are separate, so the head can be requested without the burst of particles.
  const bool fresh = s.time.fresh(from);
  if (fresh && s.gore != Gore::Off) {
    s.pool.flash_burst(at.neck, 0.45f, {4.0f, 1.3f, 0.4f, 0.8f});
    s.pool.sparks(at.neck, {f, 0.5f, 0}, 60, 11.0f, {18, 6, 1.4f, 1});
  }
  if (s.gore != Gore::Full) return;
  if (fresh) s.pool.blood(at.neck, {f, 0.5f, 0}, 170, 7.5f);
  // Only a request: the act sets the flag and leaves the spawning to the reader of `spawns`.
  if (s.time.crossed(from)) s.spawns.head = true;
  // The frame test also keeps the fountain's time from going negative below.
  if (s.time.frame < from || s.intro) return;
  // The fountain pulses and dies away over its 2.6 s.
  constexpr float FOUNTAIN = 2.6f;
  const float t = static_cast<float>(s.time.frame - from) / SCENE_RATE;
  // Past this point the fading factor would turn negative, and with it the rate and speed.
  if (t >= FOUNTAIN) return;
  // A linear fade times a pulse that swings between 0.1 and 1.0 about every 0.57 s. At the cut
  // itself e is 0.55, which gives a rate of 231 drops a second and a speed of about 2.4.
  const float e = (1.0f - t / FOUNTAIN) * (0.55f + 0.45f * std::sin(11.0f * t));
  const std::uint32_t n = s.pool.count_for(420.0f * e, s.dt);
  s.pool.blood(at.neck, {0.22f * f, 1.0f, 0.1f}, n, 0.4f + 3.6f * e);
}

// Reduced gore replaces the whole act with a puff of the performer's magic about the feet, 1 m
// below the hips; Off shows nothing. With Full the flash and blood need a fresh start, but the
// gibs and the head need only the crossing.
void burst(Run& s, std::uint16_t from) {
  const Anchors& at = s.at;
  const Vec3 h = at.hips;
  if (s.gore == Gore::Reduced) {
    if (s.time.fresh(from)) s.pool.vanish({h.x, h.y - 1.0f, h.z}, opaque(fx::magic_colour(s.own_magic)));
    return;
  }
  if (s.gore != Gore::Full || !s.time.crossed(from)) return;
  if (s.time.fresh(from)) {
    s.pool.flash_burst(h, 0.9f, {5.0f, 0.7f, 0.3f, 0.9f});
    light(s, h, 1.6f);
    for (const float y : {-0.3f, 0.1f, 0.5f}) s.pool.blood({h.x, h.y + y, h.z}, {0, 0.9f, 0}, 130, 6.5f);
  }
  constexpr int GIBS = 34;
  for (int i = 0; i < GIBS; ++i) {
    const Vec3 u = s.pool.sphere();
    // Pieces 0, 6, 12, 18, 24 and 30 are bones, so 6 of the 34, and the other 28 are flesh.
    const bool bone = i % 6 == 0;
    float k = s.pool.random();
    // A bone draws a second time and keeps the second value. Leaving out either draw would shift
    // every later draw of a seeded scene.
    if (bone) k = s.pool.random();
    engine::Handle<engine::Mesh> mesh;
    engine::Handle<engine::Material> material;
    Vec3 scale{0};
    if (bone) {
      const float size = 0.6f + 0.4f * k;
      scale = Vec3{size};
      mesh = s.bones.mesh;
      material = s.bones.material;
    } else {
      const float size = 0.05f + 0.12f * k;
      scale = {size, 0.7f * size, 1.3f * size};
      mesh = s.pieces.mesh(6 + static_cast<std::size_t>(i % 3));
      material = s.pieces.material(2);
    }
    Flying flying;
    // The absolute value sends every piece upward, at 1 m/s or more, whichever way u points. The
    // same u also sets the starting offset, so pieces fly away from the hips and not through them.
    flying.velocity = {3.6f * u.x, 1.0f + 5.5f * std::abs(u.y), 2.6f * u.z};
    flying.spin = 9.0f * u;
    flying.radius = 0.06f;
    flying.bleeds = !bone;
    fling(s.cmd, mesh, material, placed(h + 0.28f * u, about(u, FLING_TURN), scale), flying);
  }
  s.spawns.head = true;
}

// Reduced and Full play this act alike, since ice shards do not bleed; only Off skips it.
void shatter(Run& s, std::uint16_t from) {
  if (s.gore == Gore::Off || !s.time.crossed(from)) return;
  const Anchors& at = s.at;
  const Vec3 h = at.hips;
  const float f = at.facing;
  if (s.time.fresh(from)) {
    s.pool.flash_burst(h, 0.8f, {1.5f, 3.0f, 6.0f, 0.9f});
    s.pool.sparks(h, {f, 0.5f, 0}, 120, 9.0f, {3, 6, 12, 1});
    light(s, h, 1.4f);
  }
  constexpr int SHARDS = 64;
  const auto ice = s.pieces.material(3);
  for (int i = 0; i < SHARDS; ++i) {
    const Vec3 u = s.pool.sphere();
    // Height from the hips, from 0.9 m below to 0.75 m above, so that the shards start out filling
    // the shape of the body.
    const float v = 1.65f * s.pool.random() - 0.9f;
    const float size = 0.05f + 0.15f * s.pool.random();
    // Multiplying by the facing drives the shards to the side that sever also sprays toward, at
    // 0.5 to 4 m/s before the scatter is added.
    const float k = f * (0.5f + 3.5f * s.pool.random());
    // Adding i / 3 varies the mesh among the slabs. With i % 3 alone each slab would get j = 0,
    // but shards 0, 3 and 6 get 0, 1 and 2 and so use meshes 9, 10 and 11.
    const auto j = static_cast<std::size_t>((i + i / 3) % 3);
    // Every third shard is a big slab, the others splinters.
    const bool large = i % 3 == 0;
    const auto mesh = s.pieces.mesh(large ? 9 + j : 3 + j);
    const Vec3 scale = large ? Vec3{6.0f * size, 2.6f * size, 6.0f * size} : Vec3{1.1f * size, 0.8f * size, size};
    Flying flying;
    flying.velocity = {k + 2.2f * u.x, 2.2f + 2.4f * u.y, 1.8f * u.z};
    flying.spin = 8.0f * u;
    flying.radius = 0.05f;
    fling(s.cmd, mesh, ice, placed({h.x + 0.24f * u.x, h.y + v, h.z + 0.2f * u.z}, about(u, FLING_TURN), scale),
          flying);
  }
}

void dissolve(Run& s, std::uint16_t from, std::uint16_t to) {
  if (s.gore == Gore::Off || !s.time.active(from, to)) return;
  const Anchors& at = s.at;
  const std::uint32_t n = s.pool.count_for(700.0f, s.dt);
  // The band starts above the neck and ends below the feet.
  const float p = static_cast<float>(s.time.frame - from) / static_cast<float>(to - from);
  // Measured along the body, with 1 at the neck and 0 at the hips. The band runs from 1.1 to -1.5;
  // halfway through it is at -0.2, just below the hips.
  const float band = 1.1f - 2.6f * p;
  const Vec4 bright_colour = opaque(fx::magic_colour(s.own_magic));
  for (std::uint32_t i = 0; i < n; ++i) {
    // Particles scatter up to 0.4 to either side of the band, which blurs its edge.
    const float t = band + 0.8f * s.pool.random() - 0.4f;
    const Vec3 d = s.pool.sphere();
    const float life = 0.6f + s.pool.random();
    // About one particle in ten is a spark of the performer's magic and the rest is ash. Both
    // kinds take the same draws, since the choice affects only how the particle is dressed.
    const bool bright = s.pool.random() < 0.1f;
    const Vec3 e = s.pool.sphere();
    fx::Particle q;
    q.position = along(at, t) + 0.2f * d;
    q.velocity = 0.5f * e + Vec3{1.1f * at.facing, 0, 0};
    q.lifetime = life;
    q.wobble = 2.0f;
    if (bright) {
      dress(q, bright_colour, 0.014f, 0, 2);
    } else {
      dress(q, {0.17f, 0.15f, 0.13f, 0.5f}, 0.04f, 0.09f, 1);
    }
    s.pool.push(q);
  }
}

// The gore setting plays no part here. The flash, dust and scorch marks need a fresh start, while
// the flying rocks come with the crossing alone.
void blast(Run& s, std::uint16_t from, model::Magic magic) {
  if (!s.time.crossed(from)) return;
  const Anchors& at = s.at;
  const Vec3 g = at.ground;
  const Vec3 c = fx::magic_colour(magic);
  if (s.time.fresh(from)) {
    s.pool.flash_burst({g.x, g.y + 0.3f, g.z}, 2.2f, {0.4f * c.x, 0.4f * c.y, 0.4f * c.z, 0.4f});
    s.pool.sparks(g, {0, 1, 0}, 130, 11.0f, opaque(c));
    for (int i = 0; i < 3; ++i) s.pool.dust(g, 26, 4.5f);
    light(s, {g.x, g.y + 0.4f, g.z}, 2.0f);
    constexpr int SCORCHES = 46;
    for (int i = 0; i < SCORCHES; ++i) {
      const Disc d = disc(s.pool);
      const float w = s.pool.random();
      // Marks shrink outward: 0.16 to 0.52 in the centre, but 0.02 to 0.08 at the edge, where the
      // lower limit of 0.04 keeps them visible.
      const float size = std::max((1.3f - 1.1f * d.s) * (0.12f + 0.28f * w), 0.04f);
      fx::Particle q;
      dress(q, {0.004f, 0.003f, 0.003f, 0.55f}, size, size, 1);
      // The small height steps keep the overlapping marks apart.
      q.position = {at.root.x + d.x(1.1f), 0.009f + 0.0001f * static_cast<float>(i), at.root.z + d.z(1.1f)};
      q.lifetime = 22.0f;
      q.settled = true;
      s.pool.push(q);
    }
  }
  constexpr int CHUNKS = 22;
  const auto rock = s.pieces.material(1);
  for (int k = 0; k < CHUNKS; ++k) {
    const Vec3 u = s.pool.sphere();
    const float size = 0.06f + 0.14f * s.pool.random();
    Flying flying;
    flying.velocity = {4.0f * u.x, 1.5f + 5.0f * std::abs(u.y), 3.0f * u.z};
    flying.spin = 9.0f * u;
    // The resting height follows the size, so a small rock lies lower than a big one and also
    // rolls faster at the same speed.
    flying.radius = 0.4f * size;
    fling(s.cmd, s.pieces.mesh(3 + static_cast<std::size_t>(k % 3)), rock,
          placed(g + 0.3f * u + Vec3{0, 0.2f, 0}, about(u, FLING_TURN), {size, 0.7f * size, 1.2f * size}), flying);
  }
}

// The sparks show at every gore setting; only the blood needs Full.
void splash(Run& s, std::uint16_t from) {
  if (!s.time.fresh(from)) return;
  const Anchors& at = s.at;
  s.pool.sparks(at.hips, {at.facing, 0.5f, 0}, 24, 6.0f, {16, 6, 1.5f, 1});
  if (s.gore == Gore::Full) s.pool.blood(at.hips, {at.facing, 1.0f, 0}, 150, 6.0f);
}

void cut(Run& s, std::uint16_t from, std::uint16_t to) {
  // Each beat makes one slash at a new height and angle.
  if (!s.time.beat(from, to, 7)) return;
  const Vec3 h = s.at.hips;
  const float y = 0.85f * s.pool.random() - 0.35f;
  // The slash tilts up to 0.9 radians, about 52 degrees, from the horizontal. It lies in the x-y
  // plane, 0.22 m off the hips in z.
  const float a = 1.8f * s.pool.random() - 0.9f;
  const Vec3 p{h.x, h.y + y, h.z + 0.22f};
  const Vec3 d{std::cos(a), std::sin(a), 0};
  fx::Particle slash;
  dress(slash, {9, 7.5f, 8, 1}, 0.028f, 0.0f, 2);
  slash.position = p;
  // The velocity carries the direction of the slash, and the sparks and blood below leave along
  // that same d.
  slash.velocity = 0.62f * d;
  slash.lifetime = 0.16f;
  slash.stretch = 1.0f;
  s.pool.push(slash);
  s.pool.sparks(p, d, 8, 5.0f, {14, 8, 6, 1});
  if (s.gore == Gore::Full) s.pool.blood(p, {d.x, d.y + 0.3f, 0}, 22, 3.8f);
}

// ---- acts that raise things out of the floor ----

void impale(Run& s, std::uint16_t from) {
  if (!s.time.crossed(from)) return;
  const Vec3 h = s.at.hips;
  constexpr float WIDTH = 2.4f;
  // (x, z offsets from the hips; lean; height): the tallest spike runs through the body.
  constexpr float SPIKES[5][4] = {
      {0.0f, -0.05f, 0.1f, 1.75f},  {0.2f, -0.22f, -0.2f, 1.4f}, {-0.2f, -0.16f, 0.28f, 1.3f},
      {0.1f, 0.22f, -0.32f, 0.75f}, {-0.24f, 0.2f, 0.42f, 0.7f},
  };
  // The spikes are queued with their feet on the floor under the hips, whatever the height of the
  // body. They appear at every gore setting; only the blood at the end depends on it.
  for (const auto& k : SPIKES) s.spawns.growing.push_back({{h.x + k[0], 0, h.z + k[1]}, k[2], k[3], WIDTH});
  if (!s.time.fresh(from)) return;
  s.pool.sparks(h, {0, 1, 0}, 60, 7.0f, {8, 0.2f, 0.55f, 1});
  light(s, h, 1.2f);
  if (s.gore == Gore::Full) s.pool.blood(h, {0, 1, 0}, 190, 5.0f);
}

void thorns(Run& s, std::uint16_t from) {
  if (!s.time.crossed(from)) return;
  const Vec3 h = s.at.hips;
  constexpr int THORNS = 18;
  for (int i = 0; i < THORNS; ++i) {
    // The thorns stand 20 degrees apart, so only their distance and height are random.
    const float a = TAU * static_cast<float>(i) / static_cast<float>(THORNS);
    // The distance sets the lean as well, so a thorn further out bends in more. At distance 1 the
    // thorn at angle 0 leans by -0.45 and the opposite one by 0.45, while those straight in front
    // and behind hardly lean sideways.
    const float rho = 0.65f + 0.35f * s.pool.random();
    const float height = 0.4f + 0.55f * s.pool.random();
    // An ellipse squeezed in depth, every thorn leaning in toward the body.
    s.spawns.growing.push_back(
        {{h.x + rho * std::cos(a), 0, h.z + 0.75f * rho * std::sin(a)}, -0.45f * rho * std::cos(a), height, 1.8f});
  }
  if (s.time.fresh(from)) s.pool.dust(s.at.root, 20, 2.6f);
}

void hands(Run& s, std::uint16_t from, std::uint16_t to) {
  if (!s.time.beat(from, to, 5)) return;
  // One point within 0.62 m of the root serves the sparks, the dust and the queued hand, so the
  // three appear together.
  const Disc d = disc(s.pool);
  const Vec3 r = s.at.root;
  const Vec3 p{r.x + d.x(0.62f), 0, r.z + d.z(0.62f)};
  s.pool.sparks(p, {0, 1, 0}, 5, 2.4f, {2.6f, 1.3f, 5.0f, 1});
  s.pool.dust(p, 2, 1.0f);
  s.spawns.hands.push_back(p);
}

// ---- acts that play over a span of frames ----

void burn(Run& s, std::uint16_t from, std::uint16_t to) {
  if (!s.time.active(from, to)) return;
  const std::uint32_t n = s.pool.count_for(330.0f, s.dt);
  for (std::uint32_t i = 0; i < n; ++i) {
    // From 1.5 below the hips to 1.1 along the line to the neck, which covers the body from the
    // feet to just above the neck.
    const float t = 2.6f * s.pool.random() - 1.5f;
    const float k = s.pool.random();
    const Vec3 d = s.pool.sphere();
    const Vec3 q = along(s.at, t) + 0.2f * d;
    // Points below the floor are dropped after their draws, so fewer flames than n may appear, and
    // none under the ground.
    if (q.y > 0) s.pool.flame(q, 0.5f + 0.5f * k);
  }
  // The pulse is set again on every active frame, which keeps the body lit for as long as the fire
  // burns.
  light(s, s.at.hips, 0.75f);
}

void freeze(Run& s, std::uint16_t from, std::uint16_t to) {
  if (!s.time.active(from, to)) return;
  const std::uint32_t n = s.pool.count_for(240.0f, s.dt);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Disc d = disc(s.pool);
    const float t = 2.9f * s.pool.random() - 1.6f;
    // About one particle in five is a large, faint puff of mist, and the rest are small bright
    // crystals.
    const bool mist = s.pool.random() < 0.2f;
    // The same rho is the distance from the axis and the sideways speed below, so every particle
    // circles at about one radian a second, near or far.
    const float rho = 0.42f * d.s;
    const float c = std::cos(d.theta), sn = std::sin(d.theta);
    fx::Particle q;
    q.position = along(s.at, t) + Vec3{rho * c, 0, rho * sn};
    // A swirl around the body, sinking.
    q.velocity = {rho * sn, -0.3f, -rho * c};
    q.lifetime = 0.8f;
    if (mist) {
      dress(q, {0.5f, 0.65f, 0.8f, 0.12f}, 0.1f, 0.3f, 1);
    } else {
      dress(q, {1.2f, 2.8f, 5.5f, 0.9f}, 0.022f, 0.004f, 2);
    }
    s.pool.push(q);
  }
}

// Drain and Soul share one stream: each particle reaches its target at the end of its life.
void stream(Run& s, Kind kind) {
  const Anchors& at = s.at;
  const bool drain = kind == Kind::Drain;
  // The target is read once, at birth: a particle already under way does not follow a hand or
  // weapon that moves.
  const Vec3 target = drain ? at.drain : at.weapon;
  // Soul wisps stray five times as far from the straight line as drained blood.
  const float spread = drain ? 0.22f : 1.1f;
  const Vec4 colour = drain ? Vec4{7.0f, 0.22f, 0.3f, 1.0f} : Vec4{0.5f, 4.6f, 3.4f, 1.0f};
  const std::uint32_t n = s.pool.count_for(260.0f, s.dt);
  for (std::uint32_t i = 0; i < n; ++i) {
    Vec3 q{0};
    if (drain) {
      q = at.neck + 0.1f * s.pool.sphere();
    } else {
      const Disc d = disc(s.pool);
      const float y = 1.1f * s.pool.random() - 0.5f;
      q = {at.hips.x + d.x(0.2f), at.hips.y + y, at.hips.z + d.z(0.2f)};
    }
    // A life of at least 0.35 s also bounds the speed, which is the distance divided by the life.
    const float life = 0.35f + 0.45f * s.pool.random();
    const Vec3 e = s.pool.sphere();
    fx::Particle p;
    dress(p, colour, 0.034f, 0.01f, 2);
    p.position = q;
    // The first term covers the whole distance in exactly one life. A particle 1.2 m away with a
    // life of 0.6 s starts at 2 m/s, and the second term makes it miss by spread * e * life.
    p.velocity = (target - q) / life + spread * e;
    p.lifetime = life;
    p.stretch = 0.05f;
    s.pool.push(p);
  }
}

void gather(Run& s, model::Magic magic) {
  const Vec3 c = fx::magic_colour(magic);
  const Vec3 w = s.at.weapon;
  fx::Particle glow;
  dress(glow, {0.5f * c.x, 0.5f * c.y, 0.5f * c.z, 0.5f}, 0.3f, 0.3f, 2);
  glow.position = w;
  // A new glow is pushed on each frame of the act, so it stays on the moving weapon without
  // leaving copies behind.
  glow.lifetime = ONE_FRAME;
  s.pool.push(glow);
  const std::uint32_t n = s.pool.count_for(90.0f, s.dt);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Vec3 e = s.pool.sphere();
    fx::Particle mote;
    dress(mote, opaque(c), 0.02f, 0.005f, 2);
    mote.position = w + 0.5f * e;
    // A mote starts at 0.5 * e and covers 0.45 * e in its life of 0.45 s, so it dies just short of
    // the weapon.
    mote.velocity = -e;  // closing in on the weapon
    mote.lifetime = 0.45f;
    s.pool.push(mote);
  }
}

// `s.trail` carries the hips' position from one call to the next. It is updated even when the move
// counts as a jump, so the following frame measures from the new place. Like stream, this act
// leaves the test of the frames to the caller.
void trail(Run& s, model::Magic magic) {
  const Vec3 h = s.at.hips;
  const Vec3 c = fx::magic_colour(magic);
  const Vec3 d = h - s.trail;
  const float l = length(d);
  s.trail = h;
  // A jump of the hips by 2 m or more leaves no streak behind.
  constexpr float JUMP = 2.0f;
  const bool follows = l < JUMP;
  // Streaks blow back along the path. Hips that moved less than 1 mm, or that jumped, give no
  // usable direction, and the lower limit on l also prevents a division by zero; those streaks
  // rise instead.
  const Vec3 way = follows && l >= 0.001f ? -d / l : Vec3{0, 1, 0};
  // Zero after a jump, so that every streak starts at the present hips and none in the space
  // jumped over.
  const float j = follows ? 1.0f : 0.0f;
  const std::uint32_t n = s.pool.count_for(300.0f, s.dt);
  for (std::uint32_t i = 0; i < n; ++i) {
    const float a = s.pool.random();
    const Vec3 o = s.pool.sphere();
    const bool bright = s.pool.random() < 0.3f;
    const float v = 2.0f + 3.0f * s.pool.random();
    const float angle = TURN * s.pool.random();
    const Vec3 e = s.pool.sphere();
    const float k = bright ? 0.6f : 0.28f;
    fx::Particle p;
    dress(p, {k * c.x, k * c.y, k * c.z, 0.55f}, bright ? 0.17f : 0.26f, 0.05f, 2);
    p.angle = angle;
    // The random share a places births anywhere between the last position and this one, so a fast
    // move leaves a continuous streak and not one clump per frame.
    p.position = h - a * j * d + 0.26f * o;
    p.velocity = v * way + 0.5f * e;
    p.lifetime = bright ? 0.35f : 0.55f;
    p.drag = 1.0f;
    p.stretch = 0.2f;
    p.wobble = 0.8f;
    p.sprite = 5;
    s.pool.push(p);
  }
  const std::uint32_t sparks = s.pool.count_for(70.0f, s.dt);
  s.pool.embers(h, sparks, opaque(c), 1.6f);
}

void shard(Run& s, std::uint16_t from, std::uint16_t to) {
  if (!s.time.active(from, to)) return;
  const Anchors& at = s.at;
  // Runs from 0 at the first frame toward 1 at the last, carrying the shard in a straight line
  // from its place above to the neck.
  const float p = static_cast<float>(s.time.frame - from) / static_cast<float>(to - from);
  const Vec3 q = (1.0f - p) * at.above + p * at.neck;
  fx::Particle shot;
  dress(shot, {16, 0.8f, 1.4f, 1}, 0.11f, 0.11f, 2);
  shot.position = q;
  shot.velocity = 0.45f * at.bolt;
  // As with the gathered glow, the shard is drawn anew each frame at its next place, and only the
  // sparks remain behind it.
  shot.lifetime = ONE_FRAME;
  shot.stretch = 1.0f;
  s.pool.push(shot);
  const std::uint32_t n = s.pool.count_for(180.0f, s.dt);
  // The sparks fly against the shard's direction and so form its tail.
  s.pool.sparks(q, -at.bolt, n, 2.0f, {8, 0.2f, 0.55f, 1});
}

void bolt(Run& s, std::uint16_t from, std::uint16_t to) {
  if (!s.time.beat(from, to, 6)) return;
  const Vec3 h = s.at.hips;
  const float dx = 5.0f * s.pool.random() - 2.5f;
  // The strike starts up to 2.5 m to either side and up to 2 m toward negative z, never toward
  // positive z.
  const float dz = 2.0f * s.pool.random() - 2.0f;
  Vec3 prev{h.x + dx, h.y + 11.0f, h.z + dz};
  // Fourteen segments closing in on the hips; the jitter is strongest high up and none at
  // the last point, which is exactly the hips.
  constexpr int SEGMENTS = 14;
  for (int k = 1; k <= SEGMENTS; ++k) {
    const Vec3 e = s.pool.sphere();
    // The step is an equal share of the way still left: 1/14 for the first segment, 1/2 for the
    // thirteenth. Without jitter the points would therefore be evenly spaced.
    const float a = 1.0f / static_cast<float>(SEGMENTS + 1 - k);
    // The jitter stays at 0.375 for the first seven points, then falls evenly, to about 0.05 at
    // the thirteenth.
    const float j = 0.75f * std::min(static_cast<float>(SEGMENTS - k) / static_cast<float>(SEGMENTS), 0.5f);
    const Vec3 next = k == SEGMENTS ? h : a * h + (1.0f - a) * prev + j * e;
    // Each segment is pushed twice in the same place, first as a wide dim halo and then as a
    // narrow bright core.
    for (const bool core : {false, true}) {
      fx::Particle p;
      if (core) {
        dress(p, {9, 11, 18, 1}, 0.035f, 0.0175f, 2);
      } else {
        dress(p, {0.9f, 1.1f, 1.8f, 1}, 0.16f, 0.08f, 2);
      }
      // The particle sits in the middle of its segment, and its velocity gives the segment's
      // direction and length.
      p.position = 0.5f * (prev + next);
      p.velocity = 0.62f * (next - prev);
      p.lifetime = 0.13f;
      p.stretch = 1.0f;
      s.pool.push(p);
    }
    // The next segment starts where this one ended, which keeps the bolt unbroken.
    prev = next;
  }
  s.pool.sparks(h, {0, 1, 0}, 30, 8.0f, {8, 10, 16, 1});
  light(s, h, 2.2f);
}

void feathers(Run& s, std::uint16_t from, std::uint16_t to) {
  if (!s.time.active(from, to)) return;
  const std::uint32_t n = s.pool.count_for(40.0f, s.dt);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Place and velocity come from separate draws, so feathers drift in all directions and not
    // only away from the body.
    const Vec3 d = s.pool.sphere();
    const Vec3 e = s.pool.sphere();
    fx::Particle p;
    dress(p, {0.03f, 0.03f, 0.04f, 0.95f}, 0.035f, 0.03f, 1);
    p.position = s.at.hips + 0.6f * d;
    p.velocity = 1.2f * e;
    p.lifetime = 2.6f;
    p.gravity = 0.7f;
    p.drag = 1.2f;
    p.stretch = 0.08f;
    p.wobble = 2.4f;
    s.pool.push(p);
  }
}

}  // namespace

// Acts are told their frames but not whether they should run. Most helpers test that themselves;
// the cases that test here call helpers that emit whenever they are called, or only queue a prop.
void play(Run& s, std::uint16_t from, std::uint16_t to, const model::Act& act) {
  switch (act.kind) {
    case Kind::Sever: sever(s, from); return;
    case Kind::Burst: burst(s, from); return;
    case Kind::Shatter: shatter(s, from); return;
    case Kind::Vanish: return;  // the model systems hide the body; nothing is emitted
    case Kind::Dissolve: dissolve(s, from, to); return;
    case Kind::Blast: blast(s, from, act.magic); return;
    case Kind::Splash: splash(s, from); return;
    case Kind::Cut: cut(s, from, to); return;
    case Kind::Impale: impale(s, from); return;
    case Kind::Thorns: thorns(s, from); return;
    case Kind::Burn: burn(s, from, to); return;
    case Kind::Freeze: freeze(s, from, to); return;
    case Kind::Drain:
    case Kind::Soul:
      // One function serves both kinds and picks its source, target and colour by the kind passed
      // on.
      if (s.time.active(from, to)) stream(s, act.kind);
      return;
    case Kind::Whirl:
      if (s.time.active(from, to)) fx::whirl(s.pool, {s.at.hips.x, 0, s.at.hips.z}, s.at.hips.y + 1.2f, s.dt);
      return;
    case Kind::Bats:
      // Only the end frame is queued for the swarm, while a pit below takes both of its frames and
      // the root, fixed at the crossing.
      if (s.time.crossed(from)) s.spawns.bats.push_back(to);
      return;
    case Kind::Hands: hands(s, from, to); return;
    case Kind::Pit:
      if (s.time.crossed(from)) s.spawns.pits.push_back({from, to, s.at.root});
      return;
    case Kind::Light:
      if (s.time.active(from, to)) gather(s, act.magic);
      return;
    case Kind::Trail:
      if (s.time.active(from, to)) trail(s, act.magic);
      return;
    case Kind::Shard: shard(s, from, to); return;
    case Kind::Bolt: bolt(s, from, to); return;
    case Kind::Feathers: feathers(s, from, to); return;
  }
}

void embers(Run& s, std::uint16_t strike) {
  // Counted wide, like the act starts: a late blow must not wrap round.
  constexpr std::uint32_t BURNING = 96;
  const std::uint32_t frame = s.time.frame;
  // Burns for 96 frames from the strike, the strike frame included. For a strike at 65500 the end
  // is 65596, which 16 bits would wrap round to 60, ending the fire before it began.
  if (frame < strike || frame >= std::uint32_t{strike} + BURNING) return;
  const std::uint32_t n = s.pool.count_for(420.0f, s.dt);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Disc d = disc(s.pool);
    // Embers start between 0.9 m below the hips and 0.4 m above them, within 0.4 m of the axis,
    // then rise at 1.4 m/s while they shrink to nothing.
    const float h = 1.3f * s.pool.random() - 0.9f;
    fx::Particle p;
    dress(p, {3.2f, 0.7f, 0.1f, 0.5f}, 0.085f, 0, 2);
    p.position = s.at.hips + Vec3{d.x(0.4f), h, d.z(0.4f)};
    p.velocity = {0, 1.4f, 0};
    p.lifetime = 1.0f;
    p.stretch = 0.06f;
    p.wobble = 3.0f;
    s.pool.push(p);
  }
}

}  // namespace kestrune::finisher::acts
