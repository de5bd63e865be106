// libFuzzer target for the world step: a fighter whose numbers come from the input (any
// value the file format lets through validation) fights a plain one, driven by input
// words from the input. Nothing may overflow, crash or leave the world's limits, and a
// copy of the world must step to the same state.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <fuzzer/FuzzedDataProvider.h>

#include "kestrune_sim/data.hpp"
#include "kestrune_sim/world.hpp"

namespace {

using namespace sim;
using data::Dir;
using data::Kind;
using data::Stance;

// Builds a hit with a fixed area and stun times, so callers choose only its frames and damage.
// Fields not set here keep the defaults of HitDef, and callers overwrite level, reaction, slow or
// heal afterwards where a move needs them.
data::HitDef hit(std::uint16_t from, std::uint16_t to, std::int32_t damage) {
  data::HitDef h;
  h.from = from;
  h.to = to;
  h.area = {400, 500, 500, 800};
  h.damage = damage;
  h.hit_stun = 18;
  h.block_stun = 12;
  return h;
}

// The id doubles as the display name. A move given no trigger, such as ball_ex, is named by
// another move's field instead.
data::MoveDef move(const char* id, std::optional<data::Trigger> trigger, Kind kind, std::uint16_t total) {
  data::MoveDef m;
  m.id = id;
  m.name = id;
  m.trigger = std::move(trigger);
  m.kind = kind;
  m.total = total;
  return m;
}

data::Trigger press(input::Button b, std::vector<Dir> motion = {}) { return data::Trigger{std::move(motion), {}, b}; }

// Every feature of the step once: chains, cancels, enhancing, projectiles, ground and air
// throws, warps, counters, armour, invincibility, speed overrides, rage.
data::FighterDef base() {
  data::FighterDef d;
  d.id = "fuzz";
  d.name = "Fuzz";
  d.title = "Fuzz";
  d.health = 1000;
  d.walk_forward = 40;
  d.walk_back = 30;
  d.dash_forward = {100, 14};
  d.dash_back = {90, 14};
  d.jump_speed = 120;
  d.jump_drift = 40;
  d.air_jumps = 1;
  d.gravity = 7;
  d.push_half = 280;
  d.stand = {{0, 0, 500, 1700}};
  d.crouch = {{0, 0, 500, 1000}};
  d.air = {{0, 100, 450, 1300}};
  // The boss record must be present here, because fuzzed() takes the addresses of its four numbers
  // without testing for it.
  d.boss = data::BossDef{50, 120, 110, 20};

  auto jab = move("jab", press(input::Button::LP), Kind::Normal, 14);
  jab.hits = {hit(3, 5, 30), hit(7, 8, 20)};
  jab.cancel = data::Window{3, 10};
  auto chain = move("chain", press(input::Button::LP), Kind::Normal, 18);
  chain.hits = {hit(4, 6, 35)};
  // Moves refer to each other by id text, here and in enhanced and counter, so renaming a move
  // means changing these strings too.
  chain.follows = {"jab"};
  auto ball = move("ball", press(input::Button::HP, {Dir::Down, Dir::Forward}), Kind::Special, 40);
  data::ProjectileDef p;
  p.spawn = 10;
  p.offset = {300, 1000};
  p.speed = {50, 3};
  p.gravity = 1;
  p.lifetime = 80;
  p.hit = hit(0, 0, 60);
  // Replaces the area that hit() filled in, which starts 400 by 500 away from its origin, by one
  // at the origin.
  p.hit.area = {0, 0, 200, 200};
  ball.projectile = p;
  ball.enhanced = "ball_ex";
  auto ball_ex = move("ball_ex", std::nullopt, Kind::Special, 40);
  // This is a copy, so the tweaks made later to the projectile of ball and to that of ball_ex are
  // independent of each other.
  ball_ex.projectile = p;
  ball_ex.cost = 100;
  auto grab = move("grab", press(input::Button::Throw), Kind::Normal, 30);
  data::ThrowDef t;
  t.active = {2, 4};
  t.range = 700;
  t.release = 15;
  t.total = 30;
  t.damage = 110;
  t.launch = {-50, 80};
  t.heal = 10;
  grab.throw_ = t;
  auto air_grab = move("air_grab", press(input::Button::Throw), Kind::Normal, 30);
  air_grab.stance = Stance::Air;
  // The air throw starts with the ground throw's numbers and differs only in the air flag; the
  // move's own stance is set separately above.
  data::ThrowDef at = t;
  at.air = true;
  air_grab.throw_ = at;
  auto warp = move("warp", press(input::Button::HK, {Dir::Down, Dir::Back}), Kind::Special, 30);
  warp.warp = data::WarpDef{8, 600};
  warp.invincible = data::Window{0, 8};
  warp.hits = {hit(12, 14, 50)};
  auto parry = move("parry", press(input::Button::HK, {Dir::Back}), Kind::Special, 25);
  parry.counter = data::CounterDef{data::Window{2, 12}, "jab"};
  auto rush = move("rush", press(input::Button::LK, {Dir::Down, Dir::Forward}), Kind::Special, 35);
  rush.armor = data::Window{1, 10};
  // The two spans meet without overlapping: frames 2 to 12 carry (60, 0) and frames 13 to 16 carry
  // (20, 40).
  rush.motion = {{2, 12, 60, 0}, {13, 16, 20, 40}};
  rush.hits = {hit(8, 12, 90)};
  rush.hits[0].reaction = data::Reaction{data::Reaction::Tag::Launch, 30, 110};
  rush.hits[0].slow = 30;
  rush.hits[0].heal = 20;
  auto sweep = move("sweep", press(input::Button::LK), Kind::Normal, 24);
  sweep.stance = Stance::Crouch;
  sweep.hits = {hit(6, 8, 50)};
  sweep.hits[0].level = data::Level::Low;
  sweep.hits[0].reaction = data::Reaction{data::Reaction::Tag::Trip, 0, 0};
  auto dive = move("dive", press(input::Button::HK), Kind::Special, 40);
  dive.stance = Stance::Air;
  dive.hits = {hit(3, 30, 60)};
  dive.hits[0].level = data::Level::Overhead;
  auto super =
      move("super", press(input::Button::HP, {Dir::Down, Dir::Forward, Dir::Down, Dir::Forward}), Kind::Super, 60);
  super.cost = 200;
  super.hits = {hit(10, 14, 200)};
  super.hits[0].level = data::Level::Unblockable;
  d.moves = {jab, chain, ball, ball_ex, grab, air_grab, warp, parry, rush, sweep, dive, super};
  return d;
}

// Replaces a value by one from the input, half of the time.
template <class T>
void tweak(FuzzedDataProvider& in, T& value) {
  // When the input has run out, ConsumeBool gives false, so the remaining values stay as base()
  // set them. A short input therefore changes only the first fields visited. A replaced value may
  // be anything its type can hold, negative numbers included where T is signed.
  if (in.ConsumeBool()) {
    value = in.ConsumeIntegral<T>();
  }
}

// The frames, the level and the reaction's tag are left alone, so a hit keeps its kind while its
// numbers vary. The reaction's x and y are drawn for every hit, whatever its tag. The order of
// these calls decides which input bytes reach which field, so reordering them changes what a saved
// input means.
void tweak_hit(FuzzedDataProvider& in, data::HitDef& h) {
  tweak(in, h.area.x);
  tweak(in, h.area.y);
  tweak(in, h.area.w);
  tweak(in, h.area.h);
  tweak(in, h.damage);
  tweak(in, h.hit_stun);
  tweak(in, h.block_stun);
  tweak(in, h.hit_stop);
  tweak(in, h.push);
  tweak(in, h.reaction.x);
  tweak(in, h.reaction.y);
  tweak(in, h.slow);
  tweak(in, h.heal);
}

data::FighterDef fuzzed(FuzzedDataProvider& in) {
  data::FighterDef d = base();
  // Pointers let one loop serve all the 32-bit fields. The frame counts and air_jumps have
  // narrower types and are tweaked separately, so that each draws a value of its own width.
  for (std::int32_t* v :
       {&d.health, &d.walk_forward, &d.walk_back, &d.dash_forward.speed, &d.dash_back.speed, &d.jump_speed,
        &d.jump_drift, &d.gravity, &d.push_half, &d.boss->health, &d.boss->damage, &d.boss->speed, &d.boss->meter}) {
    tweak(in, *v);
  }
  tweak(in, d.dash_forward.frames);
  tweak(in, d.dash_back.frames);
  tweak(in, d.air_jumps);
  for (auto* boxes : {&d.stand, &d.crouch, &d.air}) {
    for (auto& b : *boxes) {
      tweak(in, b.x);
      tweak(in, b.y);
      tweak(in, b.w);
      tweak(in, b.h);
    }
  }
  for (auto& m : d.moves) {
    tweak(in, m.cost);
    for (auto& h : m.hits) {
      tweak_hit(in, h);
    }
    for (auto& motion : m.motion) {
      tweak(in, motion.x);
      tweak(in, motion.y);
    }
    // The optional parts are visited only where base() provided them; fuzzing changes numbers but
    // never adds or removes a throw, projectile or warp.
    if (m.throw_) {
      tweak(in, m.throw_->range);
      tweak(in, m.throw_->damage);
      tweak(in, m.throw_->launch.first);
      tweak(in, m.throw_->launch.second);
      tweak(in, m.throw_->heal);
      tweak(in, m.throw_->total);
    }
    if (m.projectile) {
      tweak(in, m.projectile->offset.first);
      tweak(in, m.projectile->offset.second);
      tweak(in, m.projectile->speed.first);
      tweak(in, m.projectile->speed.second);
      tweak(in, m.projectile->gravity);
      tweak(in, m.projectile->lifetime);
      tweak_hit(in, m.projectile->hit);
    }
    if (m.warp) {
      tweak(in, m.warp->distance);
    }
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  data::FighterDef def = fuzzed(in);
  // Numbers that validation refuses end the run here, because the limits tested below are promised
  // only for definitions that pass.
  if (!def.check()) {
    return 0;
  }
  world::Rules rules;
  // Zero is included in both ranges, so matches with no rounds to win or no seconds on the clock
  // are tried too. The health values below are unrestricted and may be zero or negative.
  rules.rounds_to_win = in.ConsumeIntegralInRange<std::uint8_t>(0, 3);
  rules.round_seconds = in.ConsumeIntegralInRange<std::uint32_t>(0, 5);
  rules.health = {in.ConsumeIntegral<std::int32_t>(), in.ConsumeIntegral<std::int32_t>()};
  rules.boss = in.ConsumeBool();
  const bool fuzzed_second = in.ConsumeBool();
  auto shared = std::make_shared<const data::FighterDef>(std::move(def));
  auto plain = std::make_shared<const data::FighterDef>(base());
  // Either side can hold the fuzzed fighter, so code that treats the sides differently meets it in
  // both places. The definition was moved into shared above and must not be read through def
  // again.
  world::World w(fuzzed_second ? world::Defs{plain, shared} : world::Defs{shared, plain}, rules);
  std::optional<world::World> copy;
  // Each step uses two bytes for held, so the loop ends when fewer remain, and 4000 steps bound
  // the time of a long input.
  for (int step = 0; step < 4000 && in.remaining_bytes() >= 2; ++step) {
    const auto held = in.ConsumeIntegral<std::uint16_t>();
    // Both input frames come from the same two bytes. The second moves the bits right by three
    // places and puts the lowest three at the top, so 0x0001 becomes 0x2000 and the two frames
    // usually differ.
    const std::uint32_t word = input::step_input(held, static_cast<input::InputFrame>(held >> 3 | held << 13));
    // The copy is taken before this step's word is applied, so both worlds receive word 100 and
    // every later one from the same starting point. Comparing hashes after each step stops at the
    // first divergence, such as one caused by state that copying does not carry over. Inputs that
    // end sooner never reach this comparison.
    if (step == 100) {
      copy = w;
    }
    w.step(word);
    if (copy) {
      copy->step(word);
      if (copy->state_hash() != w.state_hash()) std::abort();
    }
    for (const auto& f : w.fighters) {
      // These bounds must hold after every step, not just at the end: no fighter below the floor,
      // meter from 0 to 300, and health never negative.
      if (f.y < 0 || f.meter < 0 || f.meter > 300 || f.health < 0) std::abort();
    }
    if (w.phase.is<world::Phase::MatchOver>()) {
      break;
    }
  }
  return 0;
}
