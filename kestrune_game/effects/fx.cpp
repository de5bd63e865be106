/*
 * Plays the visual effects of a fight: named bursts fill one bounded pool of particles, and
 * systems call them for fight events, projectiles and risers. In Update, clean runs first and fade
 * last, so whatever the systems between them push gets its first step in the same frame;
 * PostUpdate then records trails and draws. All bursts draw from the one generator in Particles,
 * so adding or moving a random() call changes every effect after it. A flash left in the pool
 * waits for fade, which hands it to the impact light. Lookups throw on bad indices, and kept()
 * turns that into a skipped effect.
 */
#include "kestrune_game/effects/fx.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/scene.hpp"
#include "engine/time.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/maths.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/effects/vapour.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/match/step_fraction.hpp"

namespace kestrune::fx {

namespace {

using maths::TAU;
// Turns drawn for a sprite's angle stop a little short of a full turn.
constexpr float TURN = 6.3f;

Vec4 with_alpha(Vec3 c, float a) { return {c.x, c.y, c.z, a}; }
Vec3 rgb(Vec4 c) { return {c.x, c.y, c.z}; }
// Cuts off the fraction, so 26 * 0.55 = 14.3 gives 14. Negative values and NaN fail the comparison
// and give 0, where a bare cast would be undefined.
std::uint32_t whole(float v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0u; }

// A small round point of light shrinking from `size` to `end_size` over its life.
Particle glint(Vec4 colour, float size, float end_size, Vec3 position, Vec3 velocity, float lifetime) {
  Particle q;
  q.colour = colour;
  q.start_size = size;
  q.end_size = end_size;
  q.position = position;
  q.velocity = velocity;
  q.lifetime = lifetime;
  q.sprite = 0;
  q.layer = 2;
  return q;
}

}  // namespace

// ---- the pool ----

void Ring::push(const Particle& p) {
  // A full ring gives up its oldest particle. With head_ at 0 the head moves to 1, the count drops
  // by one, and the new particle lands in slot 0, the one just freed.
  if (count_ == POOL_SIZE) {
    head_ = (head_ + 1) % POOL_SIZE;
    --count_;
  }
  slots_[(head_ + count_) % POOL_SIZE] = p;
  ++count_;
}

// One step of a 32-bit xorshift. The state must never be 0, because 0 maps to itself and every
// later draw would be 0. Scaling by 2 to the power -32 gives a value above 0; the very largest
// states round up to exactly 1.
float Particles::random() {
  std::uint32_t x = rng;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  rng = x;
  return static_cast<float>(x) * 0x1p-32f;
}

// A direction spread evenly over the unit sphere. Bands of equal height on a sphere have equal
// area, so an even height and an even angle are enough. It takes two draws, and the height goes to
// y.
Vec3 Particles::sphere() {
  const float z = 2.0f * random() - 1.0f;
  const float theta = TAU * random();
  const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  return {r * std::cos(theta), z, r * std::sin(theta)};
}

// Turns a rate into whole particles without losing the fraction: 160 a second over 1/60 second is
// 2.67, so two for certain and a third with a chance of 0.67. One draw is made even when the
// answer is 0.
std::uint32_t Particles::count_for(float rate, float dt) {
  const float n = std::max(rate * dt, 0.0f);
  const float base = std::floor(n);
  return whole(base) + (random() < n - base ? 1u : 0u);
}

// The softened form used in calm mode. Light drops to a fifth and is capped at 1, so (9, 7, 5, 1)
// becomes (1, 1, 1, 0.6).
std::pair<float, Vec4> calmed(float size, Vec4 c) {
  return {size * 0.65f,
          {std::min(0.2f * c.x, 1.0f), std::min(0.2f * c.y, 1.0f), std::min(0.2f * c.z, 1.0f), c.w * 0.6f}};
}

Vec3 magic_colour(model::Magic magic) {
  using M = model::Magic;
  // Channels go well above 1 because they are light, not paint; callers scale them down for broad
  // glows and keep them whole for small cores.
  switch (magic) {
    case M::Star: return {9.0f, 4.4f, 1.2f};
    case M::Soul: return {0.5f, 4.6f, 3.4f};
    case M::Frost: return {1.3f, 3.4f, 8.0f};
    case M::Grave: return {2.6f, 1.3f, 5.0f};
    case M::Blood: return {7.0f, 0.22f, 0.3f};
    case M::Ruby:
    case M::Crystal: return {8.0f, 0.2f, 0.55f};
    case M::Rose: return {4.6f, 1.2f, 6.0f};
    case M::Gale: return {1.5f, 1.9f, 2.5f};
    case M::Hellfire:
    case M::Thrown: return {11.0f, 2.5f, 0.3f};
  }
  // Reached only by a value without a case above, which then shows as plain white.
  return {1, 1, 1};
}

void Particles::dust(Vec3 p, std::uint32_t count, float speed) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const float theta = TAU * random();
    // The square root spreads the puffs evenly over the disc; without it they would crowd the
    // middle. The same s scales the speed below, so outer puffs leave faster and the cloud opens
    // out.
    const float s = std::sqrt(random());
    Particle q;
    q.lifetime = 0.7f + 0.9f * random();
    q.angle = TURN * random();
    q.spin = 1.4f * random() - 0.7f;
    q.colour = {0.13f, 0.11f, 0.105f, 0.4f};
    q.start_size = 0.16f;
    q.end_size = 0.7f;
    q.position = p + Vec3{0.15f * s * std::cos(theta), 0.08f, 0.15f * s * std::sin(theta)};
    q.velocity = {speed * s * std::cos(theta), 0.35f, speed * s * std::sin(theta)};
    q.drag = 3.2f;
    q.extra = 0.3f;
    q.sprite = 4;
    q.layer = 1;
    push(q);
  }
}

// b is the push of the blow and is not normalised, so its length adds to the speed. A count of 26
// makes 52 drops and, by integer division, 4 puffs of mist; a count under 6 makes no mist.
void Particles::blood(Vec3 p, Vec3 b, std::uint32_t count, float speed) {
  for (std::uint32_t i = 0; i < 2 * count; ++i) {
    const Vec3 d = sphere();
    const float k = 0.1f + 0.9f * random();
    const float w = random();
    const Vec3 v = k * (0.6f * d + b) * speed;
    // Squaring w favours small drops: half of them stay below about 0.005, while the largest reach
    // 0.013.
    const float s = 0.0025f + 0.0105f * w * w;
    Particle q;
    q.colour = {0.17f, 0.001f, 0.003f, 1.0f};
    q.start_size = q.end_size = s;
    // Each drop starts a hundredth of a second along its path, so that they do not all leave from
    // a single point.
    q.position = p + 0.01f * v;
    q.velocity = v;
    q.lifetime = 2.5f;
    q.gravity = 9.8f;
    q.drag = 0.6f;
    q.stretch = 0.018f;
    q.sprite = 0;
    q.layer = 0;
    // Lets move() turn the drop into a stain on the floor. That test looks only at particles with
    // gravity above 0, so the two settings belong together.
    q.sticks = true;
    push(q);
  }
  if (count < 6) return;
  for (std::uint32_t i = 0; i < count / 6; ++i) {
    const Vec3 d = sphere();
    Particle q;
    q.angle = TURN * random();
    q.lifetime = 0.3f + 0.25f * random();
    q.colour = {0.16f, 0.005f, 0.007f, 0.6f};
    q.start_size = 0.1f;
    q.end_size = 0.46f;
    q.spin = 0.8f;
    q.position = p;
    q.velocity = (0.5f * d + b) * speed * 0.25f;
    q.drag = 3.0f;
    q.extra = 0.15f;
    q.sprite = 4;
    q.layer = 1;
    push(q);
  }
}

void Particles::flame(Vec3 p, float k) {
  // The draws go into named values in a fixed order, so the sequence does not hang on how the
  // expressions below are evaluated.
  const float a = random(), bx = random(), bz = random(), w = random();
  // About one flame in eight throws a spark. Its own draws come before l, s and t, so the branch
  // also changes the tongue that follows.
  if (w < 0.12f) sparks(p, {0, 1, 0}, 1, 3.0f * k, {14, 4, 0.7f, 1});
  const float l = random(), s = random(), t = random();
  Particle tongue;
  tongue.colour = {5, 1, 0.12f, 0.6f};
  tongue.start_size = (0.11f + 0.13f * s) * k;
  tongue.end_size = 0.05f;
  tongue.angle = TURN * t;
  tongue.position = p;
  tongue.velocity = {0.5f * bx - 0.25f, (1.2f + 2.2f * a) * k, 0.5f * bz - 0.25f};
  tongue.lifetime = 0.18f + 0.24f * l;
  tongue.stretch = 0.1f;
  tongue.extra = 0.5f;
  tongue.sprite = 5;
  tongue.layer = 2;
  push(tongue);
  const float e = random();
  // The tongue is already in the pool; smoke joins it in about one flame out of seven.
  if (e >= 0.15f) return;
  Particle puff;
  puff.angle = TURN * random();
  puff.spin = 1.6f * random() - 0.8f;
  puff.lifetime = 0.9f + 0.8f * random();
  puff.colour = {0.06f, 0.05f, 0.047f, 0.5f};
  puff.start_size = 0.14f * k;
  puff.end_size = 0.6f * k;
  puff.position = p + Vec3{0, 0.55f * k, 0};
  // The smoke takes over a third of the tongue's speed and adds a rise of its own, so it seems to
  // come off the flame.
  puff.velocity = 0.35f * tongue.velocity + Vec3{0, 0.5f, 0};
  puff.drag = 0.5f;
  puff.wobble = 0.5f;
  puff.extra = 0.4f;
  puff.sprite = 4;
  puff.layer = 1;
  push(puff);
}

void Particles::flare(Vec3 p, float size, Vec4 colour, float lifetime) {
  // calm is set by fade at the end of the chain, so for the effects pushed before it a changed
  // setting takes hold one frame later.
  if (calm) std::tie(size, colour) = calmed(size, colour);
  Particle q;
  q.angle = 1.6f * random();
  q.spin = 5.0f * random() - 2.5f;
  q.colour = colour;
  q.start_size = size;
  q.end_size = 1.35f * size;
  q.position = p;
  q.lifetime = lifetime;
  q.sprite = 2;
  q.layer = 2;
  push(q);
}

void Particles::flash_burst(Vec3 p, float s, Vec4 c) {
  struct Glow {
    float colour, size;
    std::uint8_t sprite;
  };
  // Three glows on one spot, from wide and dim to small and bright. For s = 1.4 they start at 1.4,
  // 1.05 and 0.56, and each grows to 1.9 times its size.
  for (const Glow g : {Glow{0.35f, 1.0f, 4}, Glow{0.6f, 0.75f, 4}, Glow{1.4f, 0.4f, 0}}) {
    Particle q;
    q.angle = TAU * random();
    q.spin = 1.5f;
    q.position = p;
    q.lifetime = 0.11f;
    q.layer = 2;
    q.colour = g.colour * c;
    q.start_size = g.size * s;
    q.end_size = g.size * 1.9f * s;
    q.sprite = g.sprite;
    push(q);
  }
}

void Particles::smoke(Vec3 p, std::uint32_t count, Vec4 colour, float speed) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const Vec3 d = sphere();
    Particle q;
    q.angle = TURN * random();
    q.spin = 1.8f * random() - 0.9f;
    q.lifetime = 0.7f + random();
    const float s = 0.14f + 0.1f * random();
    q.colour = colour;
    q.start_size = s;
    q.end_size = 3.2f * s;
    q.position = p + 0.08f * d;
    // The rise is added outside speed, so smoke climbs even when it is given no speed at all.
    q.velocity = speed * d + Vec3{0, 0.4f, 0};
    q.drag = 3.0f;
    q.extra = 0.3f;
    q.sprite = 4;
    q.layer = 1;
    push(q);
  }
}

void Particles::embers(Vec3 p, std::uint32_t count, Vec4 colour, float speed) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const Vec3 d = sphere();
    const float life = 0.5f + 0.7f * random();
    const float s = 0.008f + 0.012f * random();
    Particle q = glint(colour, s, 0.4f * s, p + 0.05f * d, speed * d + Vec3{0, 0.6f, 0}, life);
    // Gravity below 0 makes embers rise. It also keeps them out of the floor test in move(), which
    // asks for gravity above 0.
    q.gravity = -1.2f;
    q.drag = 2.0f;
    q.wobble = 4.0f;
    push(q);
  }
}

void Particles::sparks(Vec3 p, Vec3 b, std::uint32_t count, float speed, Vec4 colour) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const Vec3 d = sphere();
    const float k = 0.25f + 0.75f * random();
    const float life = 0.16f + 0.34f * random();
    const float s = 0.012f + 0.018f * random();
    // The sum is not normalised: with b of length 1, sparks along it fly up to nine times as fast
    // as those against it for the same k. A zero b gives an even ball.
    Particle q = glint(colour, s, 0.3f * s, p, k * (d + 0.8f * b) * speed, life);
    q.gravity = 7.0f;
    q.drag = 2.5f;
    q.stretch = 0.035f;
    push(q);
  }
}

void Particles::streaks(Vec3 p, Vec3 b, std::uint32_t count, float speed, Vec4 colour) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const Vec3 d = sphere();
    const Vec3 sum = d + 0.6f * b;
    const float len = length(sum);
    // Unlike sparks, the direction is normalised, so b steers a streak without making it faster.
    // Straight up stands in when the sum is too short or not finite to divide by.
    const Vec3 e = len > 1e-6f && std::isfinite(len) ? sum / len : Vec3{0, 1, 0};
    const float k = 0.5f + 0.5f * random();
    Particle q;
    q.lifetime = 0.07f + 0.09f * random();
    q.colour = colour;
    q.start_size = 0.018f;
    q.end_size = 0.004f;
    q.position = p;
    q.velocity = k * speed * e;
    q.drag = 6.0f;
    q.stretch = 0.05f;
    q.sprite = 6;
    q.layer = 2;
    push(q);
  }
}

void Particles::vanish(Vec3 p, Vec4 colour) {
  // Fills a column from 0.1 to 1.9 above p, which is therefore the point at the feet. Every third
  // particle glows in the given colour, 24 of the 70, and the rest are dark.
  for (std::uint32_t i = 0; i < 70; ++i) {
    const float theta = TAU * random();
    const float s = std::sqrt(random());
    const float h = 0.1f + 1.8f * random();
    const Vec3 d = sphere();
    Particle q;
    q.lifetime = 0.3f + 0.5f * random();
    q.position = p + Vec3{0.3f * s * std::cos(theta), h, 0.3f * s * std::sin(theta)};
    q.velocity = 2.6f * d + Vec3{0, 1.1f, 0};
    q.drag = 2.2f;
    q.wobble = 5.0f;
    q.sprite = 0;
    if (i % 3 == 0) {
      q.colour = colour;
      q.start_size = 0.025f;
      q.end_size = 0;
      q.stretch = 0.03f;
      q.layer = 2;
    } else {
      q.colour = {0.012f, 0.004f, 0.008f, 0.9f};
      q.start_size = 0.11f;
      q.end_size = 0.02f;
      q.stretch = 0.06f;
      q.layer = 1;
    }
    push(q);
  }
}

void Particles::ring(Vec3 p, float size, Vec4 colour, float lifetime) {
  if (calm) std::tie(size, colour) = calmed(size, colour);
  // floor_ring pushes the particle as settled. The last element is that particle even in a full
  // pool, since push appends at the end, and clearing its flag makes it an ordinary moving one.
  floor_ring(p, 0.2f * size, size, colour, lifetime);
  particles[particles.size() - 1].settled = false;
}

void Particles::floor_ring(Vec3 p, float from, float to, Vec4 colour, float lifetime) {
  Particle q = glint(colour, from, to, p, Vec3{0}, lifetime);
  q.sprite = 3;
  // A settled particle is passed over by the motion in move(), but it still ages and is removed on
  // time.
  q.settled = true;
  push(q);
}

void Particles::impact(Vec3 p, Vec3 b, float k, Vec4 colour) {
  const Vec3 c = rgb(colour);
  // Brought forward so that the flares are not buried in the fighters' bodies.
  const Vec3 q = p + Vec3{0, 0, 0.45f};
  flare(q, 0.24f * k, {9, 7, 5, 1}, 0.1f);
  flare(q, 0.6f * k, with_alpha(0.5f * c, 1), 0.2f);
  ring(p, 0.7f * k, with_alpha(0.35f * c, 1), 0.16f);
  // A heavy hit comes with k = 1 and passes; a light one with 0.55 gets no mark, no ripple and no
  // second ring.
  if (k > 0.8f) {
    marks.push_back(Mark{p, 0, 0.32f, 1.3f * k});
    // There is one ripple at a time, and a new one replaces the old. The strength is capped at 1.5
    // * 0.034 = 0.051, which fade uses up in about a fifth of a second.
    ripple = Pulse{p, std::min(k, 1.5f) * 0.034f};
    ring(p, 1.15f * k, with_alpha(0.14f * c, 1), 0.24f);
  }
  // Fractions are cut off, so a light hit at 0.55 makes 8 streaks, from 8.8. The smoke below adds
  // 2 outside the rounding so that even a weak blow leaves some.
  streaks(p, b, whole(16 * k), 14 * k + 4, with_alpha(c, 1));
  sparks(p, b, whole(20 * k), 7 * k + 2, {16, 6, 1.5f, 1});
  embers(p, whole(10 * k), with_alpha(0.5f * c, 1), 1.6f * k);
  smoke(p, whole(6 * k) + 2, {0.075f, 0.065f, 0.065f, 0.42f}, 0.8f * k);
}

void whirl(Particles& pool, Vec3 p, float height, float dt) {
  // At 60 frames a second this is 25 specks a frame. They live 0.16 seconds, so the funnel has to
  // be fed all the time to stay visible.
  const std::uint32_t n = pool.count_for(1500.0f, dt);
  for (std::uint32_t i = 0; i < n; ++i) {
    const float t = pool.random();
    const float theta = TAU * pool.random();
    // The radius grows with the square of the height, from about 0.05 at the foot to 0.55 at the
    // top, give or take the random share; this makes the funnel shape.
    const float rho = (0.85f + 0.25f * pool.random()) * (0.5f * t * t + 0.05f);
    const float g = pool.random();
    Particle q;
    q.position = p + Vec3{rho * std::cos(theta), t * height, rho * std::sin(theta)};
    const float w = 4 + 3 * t;
    // The level part stands at right angles to the speck's offset from the axis, so the specks
    // circle it, at 4 near the foot and 7 at the top.
    q.velocity = {-w * std::sin(theta), 0.12f * w, w * std::cos(theta)};
    q.lifetime = 0.16f;
    q.stretch = 0.028f;
    q.sprite = 0;
    if (g < 0.45f) {
      q.colour = {0.2f, 0.2f, 0.23f, 0.4f};
      q.start_size = 0.05f;
      q.end_size = 0.12f;
      q.layer = 1;
    } else {
      q.colour = {1.5f, 1.9f, 2.5f, 1};
      q.start_size = 0.013f;
      q.end_size = 0.006f;
      q.layer = 2;
    }
    pool.push(q);
  }
}

// ---- look-ups ----

const sim::data::MoveDef& move_of(const sim::world::World& world, std::size_t side, std::size_t move) {
  // The side is checked before it is used as an index, and a side without a definition is treated
  // alike. The exception type matters: kept() catches out_of_range, so bad fight data costs an
  // effect and not the frame.
  if (side > 1 || !world.defs[side])
    throw std::out_of_range(fmt::format("effects: fight data names side {}, which is not 0 or 1", side));
  const auto& moves = world.def(side).moves;
  if (move >= moves.size())
    throw std::out_of_range(fmt::format("effects: side {} has {} moves, none numbered {}", side, moves.size(), move));
  return moves[move];
}

engine::Handle<engine::Mesh> Pieces::mesh(std::size_t i) const {
  // Set-up without an asset server leaves the lists empty, and then every index ends here.
  if (i >= meshes.size())
    throw std::out_of_range(fmt::format("effects: the pieces hold {} meshes, none numbered {}", meshes.size(), i));
  return meshes[i];
}

engine::Handle<engine::Material> Pieces::material(std::size_t i) const {
  if (i >= materials.size())
    throw std::out_of_range(
        fmt::format("effects: the pieces hold {} materials, none numbered {}", materials.size(), i));
  return materials[i];
}

engine::Entry kept(engine::SystemFn system) {
  // The label of the bare system is passed on, so ordering by name still works for the wrapped
  // one. Each wrapper holds its own told flag and logs its first failure only, though it goes on
  // trying every frame. What the system did before the throw stays done, and other exception types
  // pass through.
  return {engine::Label(system).name, [system, told = false](engine::World& w) mutable {
            try {
              system(w);
            } catch (const std::out_of_range& e) {
              if (!std::exchange(told, true)) LOG_ERROR("fx", "{}: the effect is skipped", e.what());
            }
          }};
}

// ---- motion and clearing ----

float frame_seconds(const engine::World& w) {
  // Without a clock time stands still, so systems can run in a bare world.
  const auto* t = w.try_res<engine::VirtualTime>();
  return t ? static_cast<float>(t->delta) : 0.0f;
}
float elapsed(const engine::World& w) {
  const auto* t = w.try_res<engine::VirtualTime>();
  return t ? static_cast<float>(t->elapsed) : 0.0f;
}

namespace {

// The floor that falling particles meet: the arena's fighting ground.
constexpr float FLOOR_Y = 0.012f, FLOOR_HALF_WIDTH = 11.0f, FLOOR_BACK = -9.0f;

void move(Particles& pool, float dt, float t) {
  for (std::size_t i = 0; i < pool.particles.size(); ++i) {
    Particle& p = pool.particles[i];
    // A newborn gets the smallest positive age instead of dt, so it survives the pass in its first
    // frame however short its life. The next pass adds at least 0.0001, which ends a glow of
    // GLOW_LIFE even while the clock is stopped.
    if (p.age == 0)
      p.age = std::numeric_limits<float>::min();
    else
      p.age += std::max(dt, 0.0001f);
    if (p.settled) continue;
    // Held at 0 so that a strong drag over a long frame stops the particle and does not throw it
    // backwards. A drag of 6 over 1/60 second keeps nine tenths of the speed.
    const float f = std::max(0.0f, 1.0f - p.drag * dt);
    p.velocity = {f * p.velocity.x, f * (p.velocity.y - p.gravity * dt), f * p.velocity.z};
    if (p.wobble > 0) {
      // The place in the pool shifts the phase, so neighbours sway apart from each other.
      const float phi = 1.7f * static_cast<float>(i) + 2.0f * t;
      p.velocity.x += p.wobble * std::sin(phi) * dt;
      p.velocity.y += 0.2f * p.wobble * dt;
      p.velocity.z += p.wobble * std::cos(0.8f * phi) * dt;
    }
    p.position += p.velocity * dt;
    // Only particles with weight meet the floor, and only over the fighting ground; past its edges
    // they go on falling.
    if (p.gravity > 0 && p.position.y < FLOOR_Y && std::abs(p.position.x) < FLOOR_HALF_WIDTH &&
        p.position.z > FLOOR_BACK) {
      if (!p.sticks) {
        // A particle that does not stick comes back up with 35 percent of its falling speed.
        p.velocity.y = std::abs(p.velocity.y) * 0.35f;
        p.position.y = FLOOR_Y;
        continue;
      }
      // A stain: the big ones now and then, small steps in height keep overlaps apart.
      p.start_size *= i % 9 == 0 ? 24.0f : 9.0f;
      // start_size has just been enlarged: a drop of 0.005 is now a stain of 0.045, or of 0.12 in
      // every ninth slot. It spreads by another 15 percent over its life.
      p.end_size = 1.15f * p.start_size;
      p.position.y = 0.01f + static_cast<float>(i % 16) * 0.0004f;
      p.colour = {0.09f, 0.0006f, 0.0014f, 1.0f};
      p.angle = 2.4f * static_cast<float>(i);
      p.spin = 0;
      p.velocity = Vec3{0};
      p.gravity = p.drag = p.stretch = p.wobble = p.extra = 0;
      p.sprite = 0;
      p.layer = 0;
      p.sticks = false;
      p.settled = true;
      // The age starts again so that the stain gets its full 22 seconds, however long the drop was
      // in the air. With settled set, it is not moved or tested against the floor any more.
      p.age = 0;
      p.lifetime = 22.0f;
    }
  }
  // Written as not greater rather than less or equal, so that a lifetime or age of NaN also
  // removes the particle instead of keeping it for ever.
  pool.particles.erase_if([](const Particle& p) { return !(p.lifetime > p.age); });
}

}  // namespace

void fade(engine::World& w) {
  auto& pool = w.res_mut<Particles>();
  const float dt = frame_seconds(w), t = elapsed(w);
  const auto* save = w.try_res<save::Save>();
  pool.calm = save && save->settings.calm;
  const float k = pool.calm ? 0.15f : 1.0f;
  // Taken and cleared in one step, so that a flash sets the light once and does not hold it up
  // frame after frame.
  const auto flash = std::exchange(pool.flash, std::nullopt);
  for (auto [e, light, point, place] : w.query<ImpactLight, engine::PointLight, engine::Transform>()) {
    if (flash) {
      light.strength = flash->strength;
      place.translation = flash->position + Vec3{0, 0, 0.7f};
    }
    // Strength runs down by 6 a second: the 2.5 of a super move is gone after about 0.4 seconds.
    light.strength = std::max(0.0f, light.strength - 6.0f * dt);
    // Squaring makes the light drop quickly at first and then trail off. Calm mode lowers the
    // brightness but not the length.
    point.intensity = light.strength * light.strength * 170000.0f * k;
  }
  for (auto& m : pool.marks) m.age += dt;
  std::erase_if(pool.marks, [](const Mark& m) { return m.age >= m.lifetime; });
  if (pool.ripple) {
    pool.ripple->strength -= 0.24f * dt;
    // The comparison is turned round so that a strength of NaN also ends the ripple.
    if (!(pool.ripple->strength > 0.002f)) pool.ripple.reset();
  }
  // Comes after the light and the marks and last in the Update chain, so that everything pushed
  // this frame is aged once before it is drawn.
  move(pool, dt, t);
}

namespace {
struct LastTick {
  std::uint32_t tick = 0;
};
}  // namespace

void clean(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  if (!match) return;
  auto& last = w.init_resource(LastTick{});
  const std::uint32_t t = match->world.tick;
  // A tick lower than the last one means that the match has started over or gone back, and old
  // blood and marks must not hang over it. An equal tick is normal, as several frames can show one
  // step. Running first in the chain keeps this from wiping the new effects of the same frame.
  if (t < last.tick) {
    auto& pool = w.res_mut<Particles>();
    pool.particles.clear();
    pool.marks.clear();
    pool.flash.reset();
    pool.ripple.reset();
    if (auto* trails = w.try_res_mut<Trails>())
      for (auto& q : trails->samples) std::deque<Trails::Sample>{}.swap(q);
  }
  last.tick = t;
}

// ---- fight events ----

namespace {

using sim::world::Event;

Vec3 fighter_at(const sim::world::World& world, std::size_t side) {
  // at() throws out_of_range for a side other than 0 or 1, which ends in kept() like the other
  // lookups.
  const auto& f = world.fighters.at(side);
  return metres(f.x, f.y);
}

bool heals(const sim::data::MoveDef& move) {
  return std::ranges::any_of(move.hits, [](const auto& h) { return h.heal > 0; }) ||
         (move.throw_ && move.throw_->heal > 0);
}

// The move a fighter's state names, for a move or a throw.
std::optional<std::size_t> acting_move(const sim::fighter::Fighter& f) {
  // A fighter in any other state gives no move, for example one who has already recovered when the
  // projectile lands.
  if (const auto* m = f.state.as<sim::fighter::FighterState::Move>()) return m->move_index;
  if (const auto* m = f.state.as<sim::fighter::FighterState::Throwing>()) return m->move_index;
  return std::nullopt;
}

struct Light {
  float strength;
  Vec3 at;
};

void drain(Particles& pool, Vec3 h, Vec3 target) {
  for (int i = 0; i < 46; ++i) {
    const Vec3 d = pool.sphere();
    const float life = 0.25f + 0.35f * pool.random();
    const Vec3 from = Vec3{h.x, h.y, 0} + 0.28f * d;
    // Distance divided by lifetime: a speck 1 metre away with half a second to live flies at 2
    // metres a second and dies as it arrives. The target is where the fighter stood at the hit and
    // is not followed.
    Particle q = glint({7.0f, 0.22f, 0.3f, 1.0f}, 0.03f, 0.012f, from, (target - from) / life, life);
    q.stretch = 0.03f;
    pool.push(q);
  }
}

// One event's effect; the light it sets, if any.
std::optional<Light> effect(Particles& pool, const Event& event, const sim::world::World& world,
                            const model::Looks& looks, cli::Gore gore) {
  const auto colour = [&](std::size_t side) { return magic_colour(looks.looks.at(side).magic); };
  if (const auto* e = event.as<Event::MoveStart>()) {
    // Only a super move announces itself; the start of any other move shows nothing.
    if (move_of(world, e->side, e->move_index).kind != sim::data::Kind::Super) return std::nullopt;
    const Vec3 f = fighter_at(world, e->side), c = colour(e->side);
    // p is at body height and g just above the floor, so that the rings are not lost in it.
    const Vec3 p = f + Vec3{0, 1, 0}, g = f + Vec3{0, 0.03f, 0};
    pool.flare(p, 2.4f, with_alpha(0.5f * c, 0.5f), 0.45f);
    pool.ring(p, 4.0f, with_alpha(0.25f * c, 0.25f), 0.55f);
    pool.marks.push_back(Mark{p, 0, 0.7f, 4.5f});
    pool.floor_ring(g, 0.3f, 3.5f, with_alpha(0.35f * c, 0.35f), 0.6f);
    pool.floor_ring(g, 0.3f, 5.5f, with_alpha(0.35f * c, 0.35f), 0.9f);
    pool.embers(p, 60, with_alpha(0.7f * c, 0.7f), 4.0f);
    pool.smoke(g, 10, {0.04f, 0.03f, 0.03f, 0.35f}, 2.5f);
    return Light{2.5f, f + Vec3{0, 1, 0.7f}};
  }
  // Shared by the enhanced and the breaker events, which look the same apart from the side's
  // colour.
  const auto boost = [&](std::size_t side) {
    const Vec3 f = fighter_at(world, side), c = colour(side);
    const Vec3 p = f + Vec3{0, 1, 0}, g = f + Vec3{0, 0.03f, 0};
    pool.flash_burst(p, 1.4f, with_alpha(0.35f * c, 0.35f));
    pool.flare(p, 1.1f, with_alpha(0.4f * c, 0.4f), 0.3f);
    pool.floor_ring(g, 0.2f, 2.2f, with_alpha(0.3f * c, 0.3f), 0.45f);
    pool.embers(p, 24, with_alpha(0.6f * c, 0.6f), 2.5f);
    for (int i = 0; i < 36; ++i) {
      const Vec3 d = pool.sphere();
      Particle q;
      q.position = p + 0.3f * d;
      // Place and speed use the same direction, so the specks leave as a shell that opens straight
      // outwards until the drag slows it.
      q.velocity = 5.0f * d;
      q.colour = with_alpha(c, 1);
      q.start_size = 0.05f;
      q.lifetime = 0.4f;
      q.drag = 4.0f;
      q.stretch = 0.04f;
      q.layer = 2;
      pool.push(q);
    }
    return Light{1.0f, f + Vec3{0, 1, 0.7f}};
  };
  if (const auto* e = event.as<Event::Enhanced>()) return boost(e->side);
  if (const auto* e = event.as<Event::Breaker>()) return boost(e->side);
  // The dust cases return no light and fall through to the end; an event is of one kind, so none
  // of the later tests can match it.
  if (const auto* e = event.as<Event::Jump>()) pool.dust(fighter_at(world, e->side), 4, 1.2f);
  if (const auto* e = event.as<Event::Land>()) pool.dust(fighter_at(world, e->side), 4, 1.2f);
  if (const auto* e = event.as<Event::Knockdown>()) pool.dust(fighter_at(world, e->side), 16, 2.4f);
  if (const auto* e = event.as<Event::Hit>()) {
    const Vec3 h = metres(e->x, e->y, 0.2f);
    const float s = e->heavy ? 1.0f : 0.55f;
    const auto& attacker = world.fighters.at(e->side);
    const float f = static_cast<float>(attacker.facing);
    pool.impact(h, {f, 0, 0}, s, with_alpha(colour(e->side), 1));
    // A heavy hit calls for 26 at a speed of 5.4, a light one for 14 at 3.33. The push follows the
    // attacker's facing and leans upwards.
    if (gore == cli::Gore::Full) pool.blood(h, {0.9f * f, 0.35f, 0}, whole(26 * s), 4.6f * s + 0.8f);
    if (const auto acting = acting_move(attacker); acting && heals(move_of(world, e->side, *acting)))
      drain(pool, h, fighter_at(world, e->side) + Vec3{0, 1.3f, 0});
    return Light{s, {h.x, h.y, 0.9f}};
  }
  // The sparks fly against the facing of the fighter named by the event, and the light is far
  // weaker than that of a hit.
  const auto guard = [&](std::size_t side, std::int32_t x, std::int32_t y) {
    const Vec3 q = metres(x, y, 0.2f);
    const float f = static_cast<float>(world.fighters.at(side).facing);
    const Vec3 b{-f, 0, 0};
    pool.flare({q.x, q.y, 0.65f}, 0.3f, {5.0f, 6.5f, 9.0f, 1.0f}, 0.1f);
    pool.ring(q, 0.55f, {1.2f, 1.7f, 3.0f, 0.6f}, 0.16f);
    pool.streaks(q, b, 14, 10.0f, {6, 8, 14, 1});
    pool.sparks(q, b, 18, 6.0f, {9, 9, 12, 1});
    return Light{0.35f, {q.x, q.y, 0.9f}};
  };
  if (const auto* e = event.as<Event::Block>()) return guard(e->side, e->x, e->y);
  if (const auto* e = event.as<Event::Armor>()) return guard(e->side, e->x, e->y);
  if (const auto* e = event.as<Event::Counter>()) {
    const Vec3 h = metres(e->x, e->y, 0.2f), c = colour(e->side);
    // With no direction given, streaks and sparks spread to all sides. At 1.2 the impact is also
    // strong enough for its own mark and ripple.
    pool.impact(h, Vec3{0}, 1.2f, with_alpha(c, 1));
    pool.ring(h, 2.2f, with_alpha(0.2f * c, 0.2f), 0.4f);
    pool.marks.push_back(Mark{h, 0, 0.4f, 2.2f});
    return Light{1.2f, {h.x, h.y, 0.9f}};
  }
  if (const auto* e = event.as<Event::Warp>()) {
    const Vec4 c = with_alpha(colour(e->side), 1);
    const Vec3 f = fighter_at(world, e->side);
    // Drawn twice: at the point the event names and where the fighter stands now.
    pool.vanish(metres(e->x, e->y), c);
    pool.vanish(f, c);
    return Light{0.8f, f + Vec3{0, 1, 0.7f}};
  }
  if (const auto* e = event.as<Event::ProjectileClash>()) {
    pool.impact(metres(e->x, e->y), Vec3{0}, 1.5f, {8, 5, 3, 1});
    return Light{1.5f, metres(e->x, e->y, 0.7f)};
  }
  return std::nullopt;
}

}  // namespace

void react(engine::World& w) {
  if (!w.messages<bridge::FightEvent>()) return;
  // Read before the checks below, so that events arriving without a match or looks are used up and
  // do not play late.
  const auto events = w.reader<bridge::FightEvent>().read();
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<model::Looks>();
  if (events.empty() || !match || !looks) return;
  auto lights = w.query<ImpactLight, engine::Transform>().entities_list();
  // The light entity is set directly further down, so exactly one must exist; otherwise the events
  // play nothing at all.
  if (lights.size() != 1) return;
  const auto* options = w.try_res<cli::Options>();
  const cli::Gore gore = options ? options->gore : cli::Gore::Full;
  auto& pool = w.res_mut<Particles>();
  for (const auto& e : events) {
    if (auto light = effect(pool, e.event, match->world, *looks, gore)) {
      // With several events in a frame all their particles stay, but the last one that returns a
      // light decides its strength and place.
      w.component<ImpactLight>(lights[0]).strength = light->strength;
      w.component<engine::Transform>(lights[0]).translation = light->at;
    }
  }
}

// ---- risers ----

namespace {

math::quatf euler_yxz(float yaw, float pitch, float roll) {
  const auto about = [](Vec3 axis, float a) { return math::quatf::fromAxisAngle(axis, a); };
  // The rightmost factor acts first: roll, then pitch, then yaw about the upright axis.
  return about({0, 1, 0}, yaw) * about({1, 0, 0}, pitch) * about({0, 0, 1}, roll);
}

// The shortest turn taking +Y onto `to` (unit); none when they nearly agree, a half turn
// when opposite.
math::quatf from_up(Vec3 to) {
  const float c = to.y;
  // Close to straight up or straight down the cross product shrinks to nothing and has no
  // direction to normalise, so both ends are settled before it. For the half turn any level axis
  // would do.
  if (c > 0.99999976f) return {1, 0, 0, 0};
  if (c < -0.99999976f) return math::quatf::fromAxisAngle(Vec3{1, 0, 0}, 3.14159265f);
  const Vec3 axis = normalize(cross(Vec3{0, 1, 0}, to));
  return math::quatf::fromAxisAngle(axis, std::acos(std::clamp(c, -1.0f, 1.0f)));
}

engine::Transform hidden_under(Vec3 base) {
  engine::Transform t;
  // Out of sight below the floor until move_hands gives the riser its first pose.
  t.translation = base + Vec3{0, -2, 0};
  return t;
}

model::Magic spell_of(const sim::world::World& world, const model::Looks& looks, std::size_t side, std::size_t move) {
  const auto& def = move_of(world, side, move);
  return looks.looks.at(side).spell(def);
}

}  // namespace

std::pair<Vec3, math::quatf> riser_pose(const Riser& r) {
  const float a = r.age;
  // Goes from 0 to 1 within 0.06 seconds and back to 0 over the last quarter second of RISER_LIFE.
  // At 0 the piece stands 0.98 below its base, at 1 it stands higher by its own height.
  const float rise = std::clamp(a / 0.06f, 0.0f, 1.0f) - std::clamp((a - RISER_LIFE + 0.25f) * 4.0f, 0.0f, 1.0f);
  const Vec3 at = r.base + Vec3{0, rise * r.height - 0.98f, 0};
  // The base position shifts the phase, so risers side by side do not sway as one. The swing is at
  // most 0.07 radians, written below as a half-angle quaternion about z.
  const float theta = 0.07f * std::sin(9.0f * r.base.x + 38.0f * a);
  const math::quatf sway{std::cos(theta / 2), 0, 0, std::sin(theta / 2)};
  return {at, r.rotation * sway};
}

std::uint32_t hands_for(float width) {
  // Five hands to the metre and one more: a width of 0.8 gives 5. A width below 0 still gives one
  // hand. The limit is tested before the cast because a value too large for the integer, or NaN,
  // must not reach it.
  const float wanted = std::floor(5.0f * std::max(width, 0.0f)) + 1.0f;
  return wanted >= static_cast<float>(MAX_HANDS) || !std::isfinite(wanted) ? MAX_HANDS
                                                                           : static_cast<std::uint32_t>(wanted);
}

void raise_hands(engine::World& w) {
  if (!w.messages<bridge::FightEvent>()) return;
  const auto events = w.reader<bridge::FightEvent>().read();
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<model::Looks>();
  const auto* bones = w.try_res<Bones>();
  if (events.empty() || !match || !looks || !bones) return;
  auto& pool = w.res_mut<Particles>();
  auto cmd = w.commands();
  for (const auto& message : events) {
    const auto* e = message.event.as<Event::ProjectileSpawn>();
    // The test goes through the spell of the move, so only the Grave spells of a side raise hands.
    if (!e || spell_of(match->world, *looks, e->side, e->move_index) != model::Magic::Grave) continue;
    const auto& def = move_of(match->world, e->side, e->move_index);
    const float width = def.projectile ? units::metres(def.projectile->hit.area.w) : 0.8f;
    const float x = units::metres(e->x);
    pool.dust({x, 0, 0}, 14, 1.6f);
    const std::uint32_t n = hands_for(width);
    for (std::uint32_t i = 0; i < n; ++i) {
      // Each hand stands in the middle of its own share of the width. For n = 5 and a width of 0.8
      // the offsets are -0.32, -0.16, 0, 0.16 and 0.32.
      const float xi = x + ((static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 0.5f) * width;
      const float z = 0.70000005f * pool.random() - 0.3f;
      const float yaw = 6.0f * pool.random() - 3.0f;
      const float pitch = 0.6f * pool.random() - 0.1f;
      const float roll = 0.8f * pool.random() - 0.4f;
      Riser r;
      r.rotation = euler_yxz(yaw, pitch, roll);
      // A head start of up to half the rising time, so that the hands do not break through in
      // step.
      r.age = 0.03f * pool.random();
      pool.sparks({xi, 0, z}, {0, 1, 0}, 5, 2.4f, {2.6f, 1.3f, 5.0f, 1.0f});
      r.height = 0.42f + 0.35999998f * pool.random();
      r.base = {xi, 0, z};
      cmd.spawn(bridge::Fleeting{}, r, engine::MeshRenderer{bones->mesh, bones->material}, hidden_under(r.base),
                engine::GlobalTransform{});
    }
  }
}

namespace {

// One patch of crystals: how many, how far from the centre, and how high before the random share
// is taken off. Patches are gathered first and spawned together below.
struct Burst {
  std::uint32_t count;
  Vec3 centre;
  float radius;
  float height;
};

// Where each side's projectiles last laid crystals, metres along the fighting line.
struct RubyTrail {
  std::array<float, 2> last{};
};

}  // namespace

void grow_rubies(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<model::Looks>();
  const auto* pieces = w.try_res<Pieces>();
  if (!match || !looks || !pieces) {
    // Events are still read and dropped, or those from a time without a match would burst all at
    // once later.
    if (w.messages<bridge::FightEvent>()) w.reader<bridge::FightEvent>().read();
    return;
  }
  const auto& world = match->world;
  auto& memory = w.init_resource(RubyTrail{});
  std::vector<Burst> bursts;
  const auto crystal = [&](std::size_t side, std::size_t move) {
    return spell_of(world, *looks, side, move) == model::Magic::Crystal;
  };
  if (w.messages<bridge::FightEvent>())
    for (const auto& message : w.reader<bridge::FightEvent>().read()) {
      if (const auto* e = message.event.as<Event::Hit>()) {
        const auto& attacker = world.fighters.at(e->side);
        const auto* m = attacker.state.as<sim::fighter::FighterState::Move>();
        // The victim is the other side, taken at floor level. A hit that lands when the attacker
        // is no longer in a Move state lays nothing.
        if (m && crystal(e->side, m->move_index))
          bursts.push_back({9, metres(world.fighters.at(1 - (e->side & 1)).x, 0), 0.5f, 1.0f});
      } else if (const auto* launch = message.event.as<Event::ProjectileSpawn>()) {
        if (!crystal(launch->side, launch->move_index)) continue;
        // Remembering the launch point makes the trail below wait for 0.2 metres of flight, so the
        // first patch is not doubled.
        memory.last.at(launch->side) = units::metres(launch->x);
        bursts.push_back({4, {memory.last[launch->side], 0, 0}, 0.22f, 0.7f});
      }
    }
  for (const auto& p : world.projectiles) {
    if (!crystal(p.side, p.move_index)) continue;
    const float x = units::metres(p.x);
    // Distance and not time sets the spacing. A projectile lays at most one patch a frame, even if
    // it has crossed more than 0.2 metres.
    if (std::abs(x - memory.last.at(p.side)) > 0.2f) {
      memory.last[p.side] = x;
      bursts.push_back({3, {x, 0, 0}, 0.2f, 0.8f});
    }
  }
  if (bursts.empty()) return;
  auto& pool = w.res_mut<Particles>();
  auto cmd = w.commands();
  const auto material = pieces->material(0);
  for (const auto& b : bursts)
    for (std::uint32_t k = 0; k < b.count; ++k) {
      const float theta = TAU * pool.random();
      // The square root keeps the crystals even over the disc, as in dust().
      const float d = b.radius * std::sqrt(pool.random());
      const float dx = d * std::cos(theta), dz = d * std::sin(theta);
      const Vec3 p = b.centre + Vec3{dx, 0, dz};
      // Crystals lean away from the centre, the more the further out they stand: upright in the
      // middle, about 29 degrees at 0.5 metres.
      const math::quatf tilt = from_up(normalize(Vec3{1.1f * dx, 1, 1.1f * dz}));
      const math::quatf spin = math::quatf::fromAxisAngle(Vec3{0, 1, 0}, 3.0f * pool.random());
      pool.sparks(p, {0, 1, 0}, 3, 2.6f, {8.0f, 0.2f, 0.55f, 1.0f});
      Riser r;
      // The spin acts first, about the crystal's own long axis, and the tilt then leans the
      // result.
      r.rotation = tilt * spin;
      // For a height of 1 this gives 0.2 to 0.7.
      r.height = b.height * (0.5f + 0.5f * pool.random()) - 0.3f;
      r.base = p;
      cmd.spawn(bridge::Fleeting{}, r, engine::MeshRenderer{pieces->mesh(k % 3), material}, hidden_under(p),
                engine::GlobalTransform{});
    }
}

void move_hands(engine::World& w) {
  const float dt = frame_seconds(w);
  auto cmd = w.commands();
  for (auto [e, r, place] : w.query<Riser, engine::Transform>()) {
    // Serves every Riser, whether hand or crystal. It is aged before the test, so one past its
    // life goes without taking another pose.
    r.age += dt;
    if (r.age > RISER_LIFE) {
      cmd.despawn(e);
      continue;
    }
    const auto [at, turn] = riser_pose(r);
    place.translation = at;
    place.rotation = turn;
    place.scale = Vec3{1.4f};
  }
}

// ---- projectiles ----

namespace {

constexpr float GLOW_LIFE = 0.0001f;  // drawn in the frame of its birth only

Particle glow(Vec3 p, Vec4 colour, float size, std::uint8_t sprite, float angle) {
  Particle q;
  q.position = p;
  q.colour = colour;
  q.start_size = q.end_size = size;
  q.lifetime = GLOW_LIFE;
  q.sprite = sprite;
  q.angle = angle;
  q.layer = 2;
  return q;
}

void cluster(Particles& pool, Vec3 p, Vec3 c, float s, float t, float dt) {
  // The three glows pulse by 12 percent. The pulse comes from the clock and not from a stored
  // phase, because they are made anew each frame.
  const float k = 1.0f + 0.12f * std::sin(40.0f * t);
  pool.push(glow(p, 0.28f * with_alpha(c, 1), 1.5f * s * k, 0, 0));
  pool.push(glow(p, 0.8f * with_alpha(c, 1), 0.7f * s * k, 0, 0));
  pool.push(glow(p, 2.0f * with_alpha(c, 1), 0.3f * s * k, 0, 0));
  pool.push(glow(p, 0.5f * with_alpha(c, 1), 1.1f * s, 2, 3.0f * t));
  // The chance of a pair of embers is 30 * dt: one frame in two at 60 frames a second, which comes
  // to about 60 embers a second.
  if (30.0f * dt > pool.random()) pool.embers(p, 2, 0.6f * with_alpha(c, 1), 0.8f);
}

void rays(Particles& pool, Vec3 p, Vec3 c, float s, float t) {
  constexpr float QUARTER = 3.14159265f / 4.0f;
  // Four spokes an eighth of a turn apart, long and short by turns. The angle is worked out from
  // the time, so each frame's new rays carry on from the last.
  const std::array<std::pair<float, float>, 4> spokes{
      {{0, 2.6f}, {QUARTER, 1.5f}, {2 * QUARTER, 2.6f}, {3 * QUARTER, 1.5f}}};
  for (const auto& [turn, length] : spokes) {
    Particle q = glow(p, with_alpha(c, 1), 0.05f, 0, 0);
    const float theta = 5.0f * t + turn;
    q.velocity = {length * s * std::cos(theta), length * s * std::sin(theta), 0};
    q.stretch = 1.0f;
    pool.push(q);
  }
}

// A random unit vector drawn as (u, phi).
Vec3 direction(Particles& pool) {
  const float u = 2.0f * pool.random() - 1.0f;
  const float phi = TAU * pool.random();
  const float r = std::sqrt(std::max(0.0f, 1.0f - u * u));
  return {r * std::cos(phi), u, r * std::sin(phi)};
}

void trail(Particles& pool, Vec3 p, Vec3 c, float s, float facing, float dt) {
  const std::uint32_t n = pool.count_for(160.0f, dt);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Vec3 d = direction(pool);
    const float r3 = pool.random();
    Particle q;
    q.colour = 0.6f * with_alpha(c, 1);
    q.start_size = 0.22f * s;
    q.position = p + 0.35f * s * d;
    // The sparkles drift backwards against the flight, so the projectile leaves them behind.
    q.velocity = {-1.2f * facing + 0.7f * s * d.x, 0.3f + 0.7f * s * d.y, 0.7f * s * d.z};
    q.lifetime = 0.2f + 0.35f * r3;
    q.wobble = 2.0f;
    q.layer = 2;
    pool.push(q);
  }
}

void flame_stream(Particles& pool, Vec3 p, float facing, float dt) {
  const std::uint32_t n = pool.count_for(240.0f, dt);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Vec3 d = direction(pool);
    // Flames start up to 0.9 behind the head of the projectile, which draws the stream out even
    // while it is slow. At 60 frames a second there are 4 a frame.
    const float b = 0.9f * pool.random();
    pool.flame(p + 0.1f * d + Vec3{-b * facing, 0, 0}, 0.8f);
  }
}

}  // namespace

void projectiles(engine::World& w) {
  auto cmd = w.commands();
  // Last frame's lights and shards all go and are built again below, so none has to be matched to
  // a projectile. This comes before the early return, so they also vanish with the last
  // projectile.
  for (auto e : w.query<ProjectileLight>().entities_list()) cmd.despawn(e);
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<model::Looks>();
  if (!match || !looks || match->world.projectiles.empty()) return;
  const float t = elapsed(w), dt = frame_seconds(w);
  const float alpha = bridge::step_fraction(w);
  auto& pool = w.res_mut<Particles>();
  const auto* pieces = w.try_res<Pieces>();
  for (const auto& pr : match->world.projectiles) {
    const auto& def = move_of(match->world, pr.side, pr.move_index);
    const auto magic = looks->looks.at(pr.side).spell(def);
    // These two show themselves through raise_hands and grow_rubies and get neither glow nor light
    // here.
    if (magic == model::Magic::Grave || magic == model::Magic::Crystal) continue;
    const Vec3 c = magic_colour(magic);
    Vec3 p = metres(pr.x, pr.y);
    const auto& before = match->previous.projectiles;
    // Projectiles are matched to the previous step by side, move and age, the age being the same
    // or one less. The cast lets the counter wrap, so 65535 is followed by 0.
    const auto partner = std::ranges::find_if(before, [&](const sim::world::Projectile& q) {
      return q.side == pr.side && q.move_index == pr.move_index &&
             (q.age == pr.age || static_cast<std::uint16_t>(q.age + 1) == pr.age);
    });
    if (partner != before.end()) {
      // Placed between the two steps by alpha, so that flight is smooth when frames outnumber
      // steps. One just launched has no partner and is shown where it is.
      p.x = units::metres(partner->x, pr.x, alpha);
      p.y = units::metres(partner->y, pr.y, alpha);
    }
    // The height of the hit area sets the size of the whole effect, with 0.4 when the move defines
    // no projectile.
    const float s = def.projectile ? units::metres(def.projectile->hit.area.h) : 0.4f;
    const float facing = static_cast<float>(pr.facing);
    engine::PointLight light;
    light.color = engine::Color{c.x / 9, c.y / 9, c.z / 9, 1};
    light.intensity = 160000.0f;
    light.range = 6.0f;
    light.shadows = false;
    engine::Transform lit;
    lit.translation = p + Vec3{0, 0, 0.2f};
    cmd.spawn(bridge::Fleeting{}, ProjectileLight{}, light, lit, engine::GlobalTransform{});
    // Inside the switch, continue moves on to the next projectile, so streams and whirls skip the
    // glow, rays and trail below.
    switch (magic) {
      case model::Magic::Hellfire:
      case model::Magic::Thrown: flame_stream(pool, p, facing, dt); continue;
      case model::Magic::Gale: whirl(pool, p, s, dt); continue;
      default: break;
    }
    cluster(pool, p, c, s, t, dt);
    if (magic == model::Magic::Star) rays(pool, p, c, s, t);
    if (magic != model::Magic::Ruby) {
      trail(pool, p, c, s, facing, dt);
      continue;
    }
    for (int i = -3; i <= 3; ++i) {
      // k runs from 0 to 6 so that the remainder is never negative, as it would be for i itself. m
      // picks the shard's mesh and sets it a little behind, level with or before the centre.
      const int k = i + 3, m = k % 3;
      // The seven shards fan out from -0.26 to 0.76 radians, so the fan tips upwards around 0.25.
      const float a = 0.25f + 0.17f * static_cast<float>(i);
      const Vec3 d{std::cos(a) * facing, std::sin(a), 0};
      const Vec3 q = p + 0.25f * s * d + Vec3{0, 0, 0.08f * static_cast<float>(m - 1)};
      if (pieces) {
        engine::Transform place;
        place.translation = q;
        place.rotation = from_up(d);
        place.scale = {0.8f, (i % 2 != 0 ? 0.75f : 0.95f) * s, 0.8f};
        cmd.spawn(bridge::Fleeting{}, ProjectileLight{},
                  engine::MeshRenderer{pieces->mesh(static_cast<std::size_t>(m)), pieces->material(0)}, place,
                  engine::GlobalTransform{});
      }
      pool.sparks(q, {4 * facing, 0, 0}, pool.count_for(60.0f, dt), 1.0f, with_alpha(c, 1));
    }
  }
}

// ---- set-up ----

void spawn(engine::World& w) {
  auto& images = w.res_mut<engine::Assets<engine::Image>>();
  auto& meshes = w.res_mut<engine::Assets<engine::Mesh>>();
  auto& materials = w.res_mut<engine::Assets<engine::Material>>();
  const auto sprites = images.add(atlas());
  auto [colour, normal] = splats();
  const auto splat_colour = images.add(std::move(colour));
  const auto splat_normal = images.add(std::move(normal));
  const auto sampled = [](engine::Handle<engine::Image> h) {
    return engine::Texture{.image = h, .smooth = true, .repeat = false, .mipmaps = true};
  };
  engine::Material stains;
  stains.package = "splat";
  stains.params["baseColorMap"] = sampled(splat_colour);
  stains.params["normalMap"] = sampled(splat_normal);
  stains.params["roughness"] = 0.2f;
  stains.params["reflectance"] = 0.45f;
  // The index is the layer number in a particle: 0 for stains on the floor, 1 and 2 for the two
  // kinds of vapour, which share the sprite atlas.
  const std::array<engine::Handle<engine::Material>, 3> looks{
      materials.add(std::move(stains)),
      materials.add(
          air::vapour(engine::Texture{.image = sprites, .smooth = true, .repeat = false, .mipmaps = true}, 0.0f)),
      materials.add(
          air::vapour(engine::Texture{.image = sprites, .smooth = true, .repeat = false, .mipmaps = true}, 1.0f))};
  auto cmd = w.commands();
  for (std::uint8_t layer = 0; layer < 3; ++layer) {
    auto mesh = Quads::mesh(Quads{});
    mesh.dynamic = true;
    engine::MeshRenderer mr{meshes.add(std::move(mesh)), looks[layer]};
    mr.culling = false;
    mr.cast_shadows = false;
    mr.layers = 0b101;
    cmd.spawn(Canvas{static_cast<Layer>(layer)}, mr, engine::Transform{}, engine::GlobalTransform{});
  }
  Pieces pieces;
  // Without an asset server the lists stay empty, and Pieces::mesh then throws when a system asks
  // for one.
  if (auto* server = w.try_res_mut<engine::AssetServer>()) {
    for (std::size_t i = 0; i < PIECE_MESHES; ++i)
      pieces.meshes.push_back(server->load<engine::Mesh>(w, fmt::format("models/pieces.glb#Mesh{}/Primitive0", i)));
    for (std::size_t i = 0; i < PIECE_MATERIALS; ++i)
      pieces.materials.push_back(server->load<engine::Material>(w, fmt::format("models/pieces.glb#Material{}/std", i)));
  }
  cmd.insert_resource(std::move(pieces));
  // The stores are fetched again because loading above was given the whole world, so no reference
  // taken earlier is relied on.
  auto& meshes_again = w.res_mut<engine::Assets<engine::Mesh>>();
  auto& materials_again = w.res_mut<engine::Assets<engine::Material>>();
  cmd.insert_resource(Bones{meshes_again.add(bony_arm()), materials_again.add(engine::Material::standard(
                                                              engine::Color::srgb(0.46f, 0.39f, 0.28f), 0.0f, 0.75f,
                                                              engine::Color{0.015f, 0.006f, 0.05f, 1}))});
  engine::PointLight impact;
  impact.color = engine::Color::srgb(1.0f, 0.6f, 0.3f);
  // The light starts dark. react and fade drive this one entity, and react plays nothing unless
  // there is exactly one.
  impact.intensity = 0;
  impact.range = 7.0f;
  impact.shadows = false;
  cmd.spawn(ImpactLight{}, impact, engine::Transform{}, engine::GlobalTransform{});
}

void plugin(engine::App& app) {
  // A pool or trails put into the world beforehand are kept, not replaced.
  if (!app.world().has_resource<Particles>()) app.insert_resource(Particles{});
  if (!app.world().has_resource<Trails>()) app.insert_resource(Trails{});
  app.add_message<bridge::FightEvent>();
  app.add_system(engine::Stage::Startup, &spawn);
  // The order carries meaning: clean before anything new is pushed, the events next, move_hands
  // after both systems that raise risers, and fade after every system that pushes particles.
  app.add_chain(engine::Stage::Update,
                {kept(&clean), kept(&react), kept(&raise_hands), kept(&grow_rubies), kept(&burn), kept(&move_hands),
                 kept(&projectiles), kept(&frost), kept(&drink), kept(&fade)});
  // Trails and drawing wait until world placements are worked out, or they would use those of the
  // frame before.
  for (auto& config : app.add_chain(engine::Stage::PostUpdate, {kept(&record_trails), kept(&draw)}))
    config.after("engine::propagate_transforms");
}

}  // namespace kestrune::fx
