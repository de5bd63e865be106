// Weapon trails, and the lasting spell states shown with particles: frost on slowed
// fighters, blood drained by gripping throws, and hellfire (hit bursts, raging flames and
// the pyres that burning moves leave on the floor).

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/maths.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::fx {

namespace {

using sim::world::Event;
using State = sim::fighter::FighterState;

using maths::TAU;

}  // namespace

// ---- look-ups ----

const sim::fighter::Fighter& fighter_of(const sim::world::World& world, std::size_t side) {
  // The side is checked before it indexes the two fighters, so a bad number in fight data becomes
  // an error that names it.
  if (side > 1) throw std::out_of_range(fmt::format("effects: fight data names side {}, which is not 0 or 1", side));
  return world.fighters[side];
}

const model::Look& look_of(const model::Looks& looks, std::size_t side) {
  if (side > 1) throw std::out_of_range(fmt::format("effects: a look is asked for side {}, which is not 0 or 1", side));
  return looks.looks[side];
}

// ---- weapon trails ----

std::size_t trail_keep(float interval) {
  // A stopped clock makes the quotient infinite: that is the longest trail, not a number
  // past every integer.
  if (!(interval > 0)) return MAX_TRAIL;
  const float samples = TRAIL_SPAN / interval;
  // The limit is tested while the value is still a float, because casting a float that does not
  // fit an integer is undefined.
  if (!(samples < static_cast<float>(MAX_TRAIL))) return MAX_TRAIL;
  return std::max(static_cast<std::size_t>(samples), MIN_TRAIL);
}

// A finishing scene goes by the scene's own frame count; other states go by the strike the fighter
// is performing, and no strike means no trail.
bool trail_active(const sim::world::World& world, const model::Looks& looks, std::size_t side) {
  const auto& fighter = fighter_of(world, side);
  if (fighter.state.as<State::Damning>()) {
    const auto scene = model::current_scene(world, looks);
    if (!scene) return false;
    const int strike = scene->scene->strike, f = scene->frame;
    // With the strike at frame 40 the trail shows on frames 26 to 51. A strike at frame 5 starts
    // from 0, not -9.
    return std::max(strike - 14, 0) <= f && f < strike + 12;
  }
  const auto& look = look_of(looks, side);
  const auto* strike = model::current_strike(world, side, look);
  if (!strike) return false;
  if (strike->weapon) return true;
  return !look.spectral && strike->swings();
}

// The newest sample is at the front. The side's clock holds the time since a sample was last added
// or dropped, and runs on through frames that return early.
void sample_trail(Trails& trails, std::size_t side, Trails::Sample edge, bool active, bool hit_stop, float dt,
                  Particles& pool, model::Magic magic) {
  auto& queue = trails.samples.at(side);
  float& clock = trails.clocks.at(side);
  clock += dt;
  if (!active) {
    // Hit-stop freezes a fading trail; otherwise one sample leaves per elapsed step, so a trail
    // fades over several frames.
    if (hit_stop || clock < TRAIL_STEP) return;
    clock = 0;
    if (!queue.empty()) queue.pop_back();
    return;
  }
  bool add = queue.empty() || clock >= TRAIL_STEP;
  if (hit_stop && !queue.empty()) {
    // A nearly still blade in hit-stop leaves even the head alone, so the frozen pose does not
    // bunch samples together.
    if (length(edge.first - queue.front().first) < 0.02f) return;
    add = clock >= TRAIL_STEP;
  }
  if (!add) {
    // Between samples the head moves with the blade, so the ribbon stays attached to the weapon at
    // high frame rates.
    queue.front() = edge;
    return;
  }
  // The interval is capped, so a long stall counts as a tenth of a second when the trail length
  // and the ember test are worked out.
  const float v = std::min(clock, 0.1f);
  clock = 0;
  queue.push_front(edge);
  const std::size_t keep = trail_keep(v);
  while (queue.size() > keep) queue.pop_back();
  // The ember test needs two samples and divides by the interval, which is zero when the clock is
  // stopped.
  if (queue.size() < 2 || !(v > 0)) return;
  if (length(queue[0].first - queue[1].first) / (3 * v) <= 1.5f) return;
  // Half of a random fraction puts the embers between the tip and the middle of the sampled edge.
  const float u = 0.5f * pool.random();
  const Vec3 p = (1 - u) * edge.first + u * edge.second;
  pool.embers(p, 2, 0.55f * Vec4{magic_colour(magic), 1}, 0.6f);
  if (magic == model::Magic::Hellfire) pool.flame(p, 0.6f);
}

void record_trails(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<model::Looks>();
  auto* trails = w.try_res_mut<Trails>();
  auto* pool = w.try_res_mut<Particles>();
  if (!match || !looks || !trails || !pool) return;
  const float dt = frame_seconds(w);
  const bool hit_stop = match->world.hit_stop != 0;
  for (auto [e, part, place] : w.query<model::Part, engine::GlobalTransform>()) {
    if (part.kind != model::PartKind::Weapon) continue;
    const auto& look = look_of(*looks, part.side);
    const float len = look.weapon.second;
    // The weapon runs along its node's local y axis; the w of 1 makes the matrix apply its
    // translation too.
    const auto at = [&](float along) { return (place.matrix * math::float4{0, along, 0, 1}).xyz; };
    sample_trail(*trails, part.side, {at(len), at(0.55f * len)}, trail_active(match->world, *looks, part.side),
                 hit_stop, dt, *pool, look.magic);
  }
}

// ---- frost and drain ----

void frost(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  auto* pool = w.try_res_mut<Particles>();
  if (!match || !pool) return;
  const float dt = frame_seconds(w);
  for (const auto& f : match->world.fighters) {
    if (f.slow == 0) continue;
    const Vec3 at = metres(f.x, f.y);
    const std::uint32_t n = pool->count_for(90.0f, dt);
    for (std::uint32_t i = 0; i < n; ++i) {
      const float phi = TAU * pool->random();
      // The square root spreads the points evenly over the disc; a plain random radius would crowd
      // them at the centre.
      const float rho = std::sqrt(pool->random());
      const float h = 1.7f * pool->random();
      const float r4 = pool->random();
      Particle q;
      q.colour = {0.9f, 2.2f, 4.5f, 0.8f};
      q.start_size = 0.03f;
      q.end_size = 0.005f;
      q.position = {at.x + 0.4f * rho * std::cos(phi), at.y + h, 0.4f * rho * std::sin(phi)};
      q.velocity = {0, -0.35f, 0};
      q.lifetime = 0.4f + 0.49999997f * r4;
      q.wobble = 1.0f;
      q.layer = 2;
      pool->push(q);
    }
  }
}

void drink(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<model::Looks>();
  auto* pool = w.try_res_mut<Particles>();
  if (!match || !looks || !pool) return;
  const auto& world = match->world;
  const float dt = frame_seconds(w);
  for (std::size_t thrower = 0; thrower < 2; ++thrower) {
    const auto& t = fighter_of(world, thrower);
    const auto* holding = t.state.as<State::Throwing>();
    if (!holding) continue;
    // Checked first, so that a broken move index is reported with its numbers.
    const auto& move = move_of(world, thrower, holding->move_index);
    const auto* strike = model::current_strike(world, thrower, look_of(*looks, thrower));
    if (!strike || !strike->grip || !move.throw_) continue;
    // Blood flows from frame 8 until the frame before the release, so nothing is drawn once the
    // victim is let go.
    if (t.state_frame < 8 || t.state_frame >= move.throw_->release) continue;
    const auto& v = fighter_of(world, 1 - thrower);
    const Vec3 goal{units::metres(t.x) + 0.5f * static_cast<float>(t.facing), units::metres(t.y) + 1.3f, 0};
    const Vec3 chest = metres(v.x, v.y) + Vec3{0, 1.45f, 0};
    const std::uint32_t n = pool->count_for(160.0f, dt);
    for (std::uint32_t i = 0; i < n; ++i) {
      const float r1 = pool->random();
      const Vec3 d = pool->sphere();
      const Vec3 e = pool->sphere();
      const float life = 0.25f + 0.25f * r1;
      const Vec3 from = chest + 0.12f * d;
      Particle q;
      q.colour = {7.0f, 0.22f, 0.3f, 1.0f};
      q.start_size = 0.028f;
      q.end_size = 0.012f;
      q.position = from;
      // Dividing the distance by the lifetime brings the drop to the goal as it dies. The random
      // part shifts that end by up to 0.5 m per second lived, at most 0.25 m.
      q.velocity = (goal - from) / life + 0.5f * e;
      q.lifetime = life;
      q.stretch = 0.035f;
      q.layer = 2;
      pool->push(q);
    }
  }
}

// ---- hellfire ----

namespace {

// What the burning keeps between frames: where each side last left a pyre and the
// fraction of a raging flame owed.
struct Embers {
  // Starting from zero, a side's first pyre has to lie more than 0.14 m from the world's origin.
  std::array<float, 2> last{};
  float owed = 0;
};

bool special(const sim::data::MoveDef& move) {
  return move.kind == sim::data::Kind::Special || move.kind == sim::data::Kind::Super;
}

// This compares positions in the View enumeration, so the pages of a fight must stay between
// Versus and Continue. Without a Flow resource it counts as no fight.
bool fight_page(const engine::World& w) {
  const auto* flow = w.try_res<flow::Flow>();
  if (!flow) return false;
  const auto page = static_cast<int>(flow->page);
  return page >= static_cast<int>(flow::View::Versus) && page <= static_cast<int>(flow::View::Continue);
}

}  // namespace

void burn(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<model::Looks>();
  auto* pool = w.try_res_mut<Particles>();
  if (!match || !looks || !pool) {
    // The events are read and dropped, so that old hits are not left waiting to burst once the
    // resources exist.
    if (w.messages<bridge::FightEvent>()) w.reader<bridge::FightEvent>().read();
    return;
  }
  const auto& world = match->world;
  const float dt = frame_seconds(w);
  const auto hellfire = [&](std::size_t side, std::size_t move) {
    return look_of(*looks, side).spell(move_of(world, side, move)) == model::Magic::Hellfire;
  };
  auto& memory = w.init_resource(Embers{});
  if (w.messages<bridge::FightEvent>())
    for (const auto& message : w.reader<bridge::FightEvent>().read()) {
      const auto* hit = message.event.as<Event::Hit>();
      if (!hit) continue;
      // The attacker's present state decides, not the move index in the event: a hit whose
      // attacker has already left the move makes no burst.
      const auto* doing = fighter_of(world, hit->side).state.as<State::Move>();
      if (!doing || !special(move_of(world, hit->side, doing->move_index)) || !hellfire(hit->side, doing->move_index))
        continue;
      const auto& victim = fighter_of(world, 1 - hit->side);
      const Vec3 v = metres(victim.x, victim.y);
      for (int i = 0; i < 70; ++i) {
        const Vec3 d = pool->sphere();
        const float h = 0.2f + 1.3f * pool->random();
        pool->flame({v.x + 0.35f * d.x, v.y + h + 0.35f * d.y, 0.35f * d.z}, 1.3f);
      }
    }
  if (fight_page(w))
    for (const auto& f : world.fighters) {
      if (!f.raging) continue;
      const bool rage = f.state.as<State::Rage>() != nullptr;
      const float rate = rage ? 260.0f : 42.0f, radius = rage ? 0.75f : 0.34f, scale = rage ? 1.2f : 0.5f;
      const Vec3 at = metres(f.x, f.y);
      // Both fighters add to the same balance, and the fraction left after whole flames carries
      // over. At 42 a second a frame of 0.1 s owes 4.2, so 4 flames appear and 0.2 remains.
      memory.owed += dt * rate;
      while (memory.owed >= 1) {
        memory.owed -= 1;
        const float u = 2.0f * pool->random() - 1.0f;
        const float phi = TAU * pool->random();
        const float h = 0.1f + 1.9999999f * pool->random();
        // An even u turns into radii that lean toward the rim, so the flames wrap the body as a
        // shell. The max keeps a rounding error from giving the square root a negative number.
        const float r = radius * std::sqrt(std::max(0.0f, 1.0f - u * u));
        pool->flame({at.x + r * std::cos(phi), at.y + h, r * std::sin(phi)}, scale);
      }
    }
  std::vector<std::pair<std::size_t, float>> spots;
  for (const auto& p : world.projectiles)
    if (hellfire(p.side, p.move_index)) spots.emplace_back(p.side, units::metres(p.x));
  for (std::size_t side = 0; side < 2; ++side) {
    const auto& f = world.fighters[side];
    const auto* doing = f.state.as<State::Move>();
    if (!doing || f.vx == 0) continue;
    const auto& move = move_of(world, side, doing->move_index);
    // A move that has a projectile is left out, since the projectile itself marks the path above.
    if (!move.projectile && special(move) && hellfire(side, doing->move_index))
      spots.emplace_back(side, units::metres(f.x));
  }
  auto cmd = w.commands();
  for (const auto& [side, x] : spots) {
    float& last = memory.last.at(side);
    // The side's projectiles and its burning body share one remembered place. After a pyre at 0.40
    // m, 0.41 m lays nothing and 0.56 m lays the next.
    if (std::abs(x - last) <= 0.14f) continue;
    last = x;
    cmd.spawn(bridge::Fleeting{}, Pyre{PYRE_LIFE}, engine::Transform::at({x, 0, 0}), engine::GlobalTransform{});
  }
  for (auto [e, pyre, place] : w.query<Pyre, engine::Transform>()) {
    pyre.left -= dt;
    if (pyre.left <= 0) {
      // The removal waits in the command queue because the query is still walking these entities.
      // The entity may be gone by the time it runs, hence the check.
      cmd.run([e](engine::World& world_now) {
        if (!world_now.alive(e)) {
          LOG_WARN("fx", "a burnt-out pyre was already gone");
          return;
        }
        world_now.despawn(e);
      });
      continue;
    }
    const std::uint32_t n = pool->count_for(170.0f, dt);
    for (std::uint32_t i = 0; i < n; ++i) {
      const float phi = TAU * pool->random();
      const float rho = std::sqrt(pool->random());
      // The flames keep full size until about 0.55 s remain, then shrink with the time left: at
      // 0.25 s the scale is 0.55.
      pool->flame(place.translation + Vec3{0.16f * rho * std::cos(phi), 0, 0.16f * rho * std::sin(phi)},
                  std::min(2.2f * pyre.left, 1.2f));
    }
  }
}

}  // namespace kestrune::fx
