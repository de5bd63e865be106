// The arena's atmosphere in the shared particle pool: fires that flicker and shed embers,
// falling or drifting weather in a box around the fight, and lightning.

#include <algorithm>
#include <cmath>

#include "engine/time.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/core/eye.hpp"
#include "kestrune_game/core/maths.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/effects/fx.hpp"

namespace kestrune::arena {

namespace {

using fx::Particle;
using Vec3 = math::float3;
using Vec4 = math::float4;

using maths::TAU;

// A draw in [lo, hi).
float between(fx::Particles& pool, float lo, float hi) { return lo + (hi - lo) * pool.random(); }

// A world without VirtualTime gives a step of 0: nothing is shed, falls or fades, and callers need
// no check of their own.
float seconds(const engine::World& w) {
  const auto* t = w.try_res<engine::VirtualTime>();
  return t ? static_cast<float>(t->delta) : 0.0f;
}

// Embers a fire sheds a second, however the frames fall.
constexpr float EMBERS_PER_SECOND = 64.0f;
// A candle's light beside a torch's.
constexpr float CANDLE = 0.45f;

}  // namespace

// Two sines of unrelated speed keep the result between 0.8 and 1.2. The phase, taken from the
// lamp's name, keeps neighbouring fires from pulsing together.
float flicker(const Fire& fire, float t) {
  return 1 + 0.12f * std::sin(9 * t + fire.phase) + 0.08f * std::sin(fire.phase + 23 * t);
}

// Sets the light, then for a torch pushes one glow and the embers that have come due. A candle
// stops after the light, so it neither draws random numbers nor builds up embers.
void burn_fire(fx::Particles& pool, Fire& fire, engine::PointLight& light, Vec3 at, const ArenaDef& def, float t,
               float dt) {
  const auto& [c, lamp_colour, strength] = def.fire;
  const float f = flicker(fire, t);
  // With a strength of 36000 a torch moves between 28800 and 43200, a candle between 12960 and
  // 19440.
  light.intensity = strength * f * (fire.candle ? CANDLE : 1.0f);
  if (fire.candle) return;
  const Vec4 plain{c[0], c[1], c[2], c[3]};
  const Vec4 hot{2.8f * c[0], 3.2f * c[1], 4 * c[2], 1};
  const Vec4 bright{1.3f * c[0] + 0.8f, 1.5f * c[1] + 0.7f, 1.4f * c[2] + 0.4f, c[3]};
  Particle glow;
  glow.colour = {c[0], c[1], c[2], 0.035f * f};
  glow.start_size = glow.end_size = 1.5f;
  glow.position = at + Vec3{0, 0.25f, 0};
  // Shorter than a frame, because a new glow is pushed on each call; with a longer life the copies
  // would overlap and add up.
  glow.lifetime = 0.0001f;
  glow.extra = 0.6f;
  glow.layer = 2;
  pool.push(glow);
  // Fractions carry over between frames: at 60 frames a second this adds about 1.07, so most
  // frames shed one ember and now and then one sheds two.
  fire.embers += EMBERS_PER_SECOND * dt;
  while (fire.embers >= 1) {
    fire.embers -= 1;
    // The seven draws are made before the kind is chosen, so an ember takes the same amount from
    // the shared generator whichever branch it ends in.
    const float theta = between(pool, 0, TAU);
    const float w = pool.random();
    const float kind = pool.random();
    const float v = between(pool, 0.9f, 2.1f);
    const float choice = pool.random();
    const float angle = between(pool, 0, 6.3f);
    const float s = between(pool, 0.16f, 0.29f);
    // The square root spreads the embers evenly over a disc of radius 0.3; without it they would
    // crowd at the centre.
    const float ox = 0.3f * std::sqrt(w) * std::cos(theta), oz = 0.3f * std::sqrt(w) * std::sin(theta);
    Particle q;
    q.position = {at.x + ox, at.y - 0.14f, at.z + oz};
    q.layer = 2;
    // 12 in 100 are small sparks that fly outwards. Of the rest 35 in 100 are bright, which makes
    // about 31 bright and 57 plain flames.
    if (kind < 0.12f) {
      q.colour = hot;
      q.start_size = 0.018f;
      q.end_size = 0.006f;
      q.velocity = {ox, 1.5f * v, oz};
      q.lifetime = 1.6f;
      q.wobble = 1.2f;
    } else {
      const bool is_bright = choice < 0.35f;
      const float m = is_bright ? 0.6f : 1.0f;
      q.colour = is_bright ? bright : plain;
      q.start_size = is_bright ? 1.1f * s : s;
      q.end_size = 0.05f;
      q.angle = angle;
      // The sideways part points back to the axis, so the fire narrows as it rises: a plain flame
      // covers 1.1 * 0.55, about 0.6 of its offset, in its lifetime.
      q.velocity = m * Vec3{-1.1f * ox, v, -1.1f * oz};
      q.lifetime = is_bright ? 0.4f : 0.55f;
      q.stretch = is_bright ? 0.26f : 0.2f;
      q.wobble = 0.6f;
      q.extra = 0.15f;
      q.sprite = 5;
    }
    pool.push(q);
  }
}

void fall(fx::Particles& pool, Fall& state, const ArenaDef& def, float camera_x, float dt) {
  struct Kind {
    float y_scale, y_add;
    float vx_lo, vx_hi, vy_lo, vy_hi;
    Vec4 colour;
    float size;
    float lifetime, wobble;
    std::uint8_t layer;
  };
  // By Weather: Ember, Ash, Snow, Rain, Dust, Wisp, Petal.
  static constexpr Kind KINDS[] = {
      {1, 0, -0.6f, 0.3f, 0.15f, 0.9f, {7, 1.9f, 0.4f, 1}, 0.016f, 5, 0.7f, 2},
      {1, 0, -0.5f, 0.25f, 0.05f, 0.5f, {0.32f, 0.29f, 0.3f, 0.6f}, 0.016f, 5, 0.7f, 1},
      {1.2f, 1.2f, -1.1f, 0.55f, -1.0f, -0.45f, {0.75f, 0.85f, 1, 0.85f}, 0.017f, 5.5f, 0.9f, 1},
      {1, 5, -2.6f, -2.6f, -15, -15, {0.42f, 0.5f, 0.62f, 0.4f}, 0.006f, 0.6f, 0, 1},
      {1, 0, -0.12f, 0.06f, -0.08f, 0.06f, {0.9f, 0.72f, 0.5f, 0.5f}, 0.009f, 7, 0.12f, 2},
      {0.5f, 0, -0.3f, 0.15f, 0.1f, 0.5f, {0.5f, 3.6f, 2.2f, 0.8f}, 0.02f, 5, 1.3f, 2},
      {1, 1.4f, -0.6f, 0.3f, -0.6f, -0.25f, {0.12f, 0.02f, 0.06f, 0.95f}, 0.026f, 7, 1.2f, 1},
  };
  // The debts sit in a fixed number of slots, one per entry of def.air. Entries beyond them are
  // skipped rather than indexed past the end.
  const std::size_t used = std::min<std::size_t>(def.air.size(), state.owed.size());
  for (std::size_t i = 0; i < used; ++i) {
    const auto [weather, amount] = def.air[i];
    // The enum value is the row number, so a new Weather needs its row at the matching place.
    const Kind& k = KINDS[static_cast<std::size_t>(weather)];
    auto& owed = state.owed[i];
    // The cap keeps a long frame from dropping a burst into the pool. What goes over it is lost,
    // not owed to later frames.
    owed += std::min(amount * dt, MOST_PER_FRAME);
    while (owed >= 1) {
      owed -= 1;
      const float x = between(pool, -8, 8) + camera_x;
      const float y0 = between(pool, -0.2f, 4.5f);
      const float z = between(pool, -9, 2.4f);
      Particle q;
      // The kind's scale and lift move the shared height range of -0.2 to 4.5: rain starts between
      // 4.8 and 9.5, wisps between -0.1 and 2.25.
      q.position = {x, k.y_scale * y0 + k.y_add, z};
      if (weather == Weather::Rain) {
        q.velocity = {-2.6f, -15, 0.6f};
        q.stretch = 0.022f;
      } else {
        const float vz = between(pool, -0.1f, 0.2f);
        const float vx = between(pool, k.vx_lo, k.vx_hi);
        const float vy = between(pool, k.vy_lo, k.vy_hi);
        q.velocity = {vx, vy, vz};
      }
      q.colour = k.colour;
      q.start_size = k.size;
      q.end_size = 0.6f * k.size;
      q.lifetime = k.lifetime;
      q.wobble = k.wobble;
      q.layer = k.layer;
      pool.push(q);
    }
  }
}

// No flash gives exactly 1, the light's normal level. A flash of 1 gives about 3.1, and the sine
// makes the brightness stutter as the flash fades.
float lightning(float flash) { return 1 + 2.6f * flash * (0.6f + 0.4f * std::sin(34 * flash)); }

// Returns the flash to show, or nothing when lights and sky can stay as they are. A fading flash
// ends with one returned 0, which lets the caller restore the normal level before the calls go
// quiet.
std::optional<float> thunder(Storm& s, fx::Particles& pool, bool calm, float dt) {
  if (calm) {
    // Calm mode puts out a running flash with a single 0 and then reports nothing. The timer
    // stands still meanwhile; after a flash was cut short it is set to one second.
    if (!(s.flash > 0)) return std::nullopt;
    s.timer = 1;
    s.flash = 0;
    return 0.0f;
  }
  s.timer -= dt;
  if (s.timer <= 0) {
    s.timer = between(pool, 3.5f, 9.0f);
    const float e = between(pool, 0.6f, 1.0f);
    s.flash = std::max(e - 2.2f * dt, 0.0f);
    // The bolt's place comes from the two numbers already drawn. With a timer of 5 and e of 0.8
    // the sum is 35.89, whose fraction 0.89 gives 0.78 in the range -1 to 1.
    const float spread = s.timer * 5.37f + e * 11.3f;
    s.bolt = 2 * (spread - std::floor(spread)) - 1;
  } else if (s.flash > 0) {
    s.flash = std::max(s.flash - 2.2f * dt, 0.0f);
  } else {
    return std::nullopt;
  }
  return s.flash;
}

namespace {

// A number in [0, 1) from a point of the bolt: the bolt's shape needs no draws of the shared
// generator, so a strike takes only the two numbers that time it.
float jag(float bolt, int k) {
  const float v = std::sin(12.9898f * static_cast<float>(k + 1) + 78.233f * bolt) * 43758.547f;
  return v - std::floor(v);
}

// Where the one fight camera stands across the arena; none without exactly one.
std::optional<float> eye_x(engine::World& w) {
  const auto eyes = w.query<stage::Eye, engine::Transform>().entities_list();
  // Two cameras count as none, since neither could be preferred. weather then sheds nothing, while
  // storm falls back to x = 0.
  if (eyes.size() != 1) return std::nullopt;
  return w.component<engine::Transform>(eyes[0]).translation.x;
}

// Lays two particles on one stretch of the bolt, a wide dim halo first and a narrow bright core
// after it.
void segment(fx::Particles& pool, Vec3 from, Vec3 to, float life, float scale) {
  for (const bool core : {false, true}) {
    Particle p;
    p.colour = core ? Vec4{9, 11, 18, 1} : Vec4{0.9f, 1.1f, 1.8f, 1};
    p.start_size = scale * (core ? 0.07f : 0.24f);
    p.end_size = 0.5f * p.start_size;
    p.layer = 2;
    p.position = 0.5f * (from + to);
    // The velocity carries the stretch's direction and length. With the longest life strike gives,
    // 0.22 s, the particle drifts less than a fifth of that length.
    p.velocity = 0.8f * (to - from);
    p.stretch = 1.0f;
    p.lifetime = life;
    pool.push(p);
  }
}

}  // namespace

void strike(fx::Particles& pool, float camera_x, float bolt, float flash) {
  // The flash fades by 2.2 a second, so this is the time it has left, held within limits: 0.3
  // gives about 0.14 s, while 1 would give 0.45 and is cut to 0.22.
  const float life = std::clamp(flash / 2.2f, 0.1f, 0.22f);
  const float x = camera_x + BOLT_REACH * bolt;
  const Vec3 top{x + 2.0f * (jag(bolt, 99) - 0.5f), BOLT_TOP, BOLT_DEPTH};
  const Vec3 foot{x, BOLT_FOOT, BOLT_DEPTH};
  Vec3 prev = top, fork{0};
  for (int k = 1; k <= BOLT_SEGMENTS; ++k) {
    const float a = static_cast<float>(k) / static_cast<float>(BOLT_SEGMENTS);
    // The last point has no sway, so the bolt ends exactly on its foot.
    const float sway = k == BOLT_SEGMENTS ? 0.0f : 2.2f * (jag(bolt, k) - 0.5f);
    // The sway is added to the straight line from top to foot, not to the previous point, so the
    // bolt cannot wander off.
    const Vec3 next = (1 - a) * top + a * foot + Vec3{sway, 0, 0};
    segment(pool, prev, next, life, 1.0f);
    if (k == BOLT_SEGMENTS / 3) fork = next;
    prev = next;
  }
  // One fork, thinner, leaving a third of the way down.
  const float side = jag(bolt, 50) < 0.5f ? -1.0f : 1.0f;
  prev = fork;
  for (int k = 1; k <= BOLT_SEGMENTS / 3; ++k) {
    // The fork does build on its previous point, stepping 0.5 to 1 sideways and 0.9 down, so it
    // keeps leaving the main bolt.
    const Vec3 next = prev + Vec3{side * (0.5f + 0.5f * jag(bolt, 60 + k)), -0.9f, 0};
    segment(pool, prev, next, life, 0.6f);
    prev = next;
  }
}

void burn(engine::World& w) {
  const auto* venue = w.try_res<Venue>();
  auto* pool = w.try_res_mut<fx::Particles>();
  if (!venue || !pool) return;
  const auto* time = w.try_res<engine::VirtualTime>();
  const float t = time ? static_cast<float>(time->elapsed) : 0.0f;
  const float dt = seconds(w);
  // Column 3 of the global matrix is the world position, so a lamp parented to another node burns
  // where it is seen.
  for (auto [e, fire, light, place] : w.query<Fire, engine::PointLight, engine::GlobalTransform>())
    burn_fire(*pool, fire, light, place.matrix[3].xyz, venue->def, t, dt);
}

void weather(engine::World& w) {
  const auto* venue = w.try_res<Venue>();
  auto* pool = w.try_res_mut<fx::Particles>();
  if (!venue || !pool) return;
  const auto camera_x = eye_x(w);
  if (!camera_x) return;
  // Fall lives in the world because its fractions have to last from one frame to the next.
  fall(*pool, w.init_resource(Fall{}), venue->def, *camera_x, seconds(w));
}

void storm(engine::World& w) {
  const auto* venue = w.try_res<Venue>();
  auto* pool = w.try_res_mut<fx::Particles>();
  if (!venue || !pool || !venue->def.storm) return;
  const auto* save = w.try_res<save::Save>();
  auto& storm = w.init_resource(Storm{});
  // Read before thunder changes it: a timer that has gone up is the sign of a new strike, and a
  // fading flash does not raise it.
  const float before = storm.timer;
  const auto flash = thunder(storm, *pool, save && save->settings.calm, seconds(w));
  if (!flash) return;
  // A strike sets the timer anew; the bolt is drawn once, where the fight camera looks.
  if (*flash > 0 && storm.timer > before) {
    strike(*pool, eye_x(w).value_or(0.0f), storm.bolt, *flash);
  }
  const float j = *flash * (0.6f + 0.4f * std::sin(34 * *flash));
  auto& materials = w.res_mut<engine::Assets<engine::Material>>();
  for (auto [e, sky, mr] : w.query<Sky, engine::MeshRenderer>())
    if (auto* m = materials.get_mut(mr.material)) {
      auto& motion = m->params["motion"];
      // Writes y alone, so the other components of the sky's motion keep their values.
      if (auto* v = std::get_if<math::float4>(&motion)) v->y = j;
    }
  for (auto [e, flare, light] : w.query<Flare, engine::DirectionalLight>())
    light.illuminance = flare.illuminance * lightning(*flash);
}

}  // namespace kestrune::arena
