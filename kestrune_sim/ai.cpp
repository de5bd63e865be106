/*
 * Plays one fighter by returning one input frame per step. Each call to next records the opponent,
 * takes a glimpse that is some steps old, and lets the fight or the judgment code answer it.
 * Longer actions go into the plan queue, which is emptied one frame per step before most new
 * choices are made; otherwise mode says what to hold and wait counts down to the next decision.
 * Memos and the handled pair keep one event from being rolled for again on every step. The random
 * numbers come from one seeded generator, so the order of rolls is part of the behaviour.
 */
#include "kestrune_sim/ai.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <limits>

namespace sim::ai {

namespace {

using data::Dir;
using data::Kind;
using data::Level;
using data::Stance;
using fighter::Fighter;
using fighter::FighterState;
using input::InputFrame;

constexpr InputFrame NEUTRAL = 0;
// Frames are built as if the fighter faced right. Only next applies the facing, on the way out, so
// a queued plan still points the right way after the fighters swap sides.
constexpr InputFrame FORWARD = input::RIGHT;
constexpr InputFrame BACK = input::LEFT;

InputFrame dir_frame(Dir dir) {
  switch (dir) {
    case Dir::Up: return input::UP;
    case Dir::Down: return input::DOWN;
    case Dir::Forward: return FORWARD;
    case Dir::Back: return BACK;
  }
  return NEUTRAL;
}

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Widened before subtracting, since the gap between two 32-bit positions may not fit in 32 bits.
std::int64_t distance(std::int32_t a, std::int32_t b) {
  return std::llabs(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
}

bool is_free(const FighterState& s) {
  return s.is<FighterState::Idle>() || s.is<FighterState::Walk>() || s.is<FighterState::Crouch>() ||
         s.is<FighterState::Block>();
}

bool reeling(const FighterState& s) { return s.is<FighterState::HitStun>() || s.is<FighterState::Launched>(); }

bool own_projectile_alive(const world::World& world, std::size_t side) {
  return std::any_of(world.projectiles.begin(), world.projectiles.end(),
                     [side](const world::Projectile& p) { return p.side == side; });
}

// Block, with Down against a low hit.
InputFrame guard_against(Level level) {
  return level == Level::Low ? static_cast<InputFrame>(input::BLOCK | input::DOWN) : input::BLOCK;
}

bool listed_in_follows(const data::FighterDef& def, const std::string& id) {
  return std::any_of(def.moves.begin(), def.moves.end(), [&id](const data::MoveDef& m) {
    return std::find(m.follows.begin(), m.follows.end(), id) != m.follows.end();
  });
}

bool in_window(const std::optional<data::Window>& window, std::uint16_t frame) {
  return window && window->first <= frame && frame <= window->last;
}

// Ranks follow the declared values of Kind, so reordering that enum changes which moves may cancel
// into which.
std::uint32_t kind_rank(Kind kind) { return static_cast<std::uint32_t>(kind); }

}  // namespace

// --- Tools and commands -----------------------------------------------------------------

Tool tool(std::size_t index, const data::MoveDef& move) {
  Tool t;
  t.index = index;
  t.projectile = move.projectile.has_value();
  t.throw_ = move.throw_.has_value();

  std::optional<std::int32_t> startup;
  auto earliest = [&startup](std::int32_t frame) {
    if (!startup || frame < *startup) startup = frame;
  };
  for (const auto& hit : move.hits) earliest(hit.from);
  if (move.throw_) earliest(move.throw_->active.first);
  if (move.projectile) earliest(move.projectile->spawn);
  // A move with no hit, throw or projectile counts as slow as its whole length.
  t.startup = startup.value_or(move.total);

  std::int64_t damage = 0;
  for (std::size_t i = 0; i < move.hits.size(); ++i) {
    const auto& hit = move.hits[i];
    // A move that only strikes below the floor line has a top below 0.
    std::int32_t top = clamp32(std::int64_t{hit.area.y} + hit.area.h);
    t.top = i == 0 ? top : std::max(t.top, top);
    damage += hit.damage;
  }
  if (!move.hits.empty()) t.level = move.hits.front().level;
  // A throw replaces the damage summed from the hits, while a projectile adds to it and also
  // overrides the level.
  if (move.throw_) damage = move.throw_->damage;
  if (move.projectile) {
    damage += move.projectile->hit.damage;
    t.level = move.projectile->hit.level;
  }
  t.damage = clamp32(damage);

  // The range starts at 0 to 1300, and the blocks below overwrite it in turn, so the order
  // matters: a warp, coming last, wins over everything else.
  t.near = 0;
  t.far = 1300;
  if (!move.hits.empty()) {
    std::int64_t far = std::numeric_limits<std::int64_t>::min();
    for (const auto& hit : move.hits) {
      std::int64_t travelled = 0;
      for (const auto& m : move.motion) {
        // Counts only the motion done by the hit's last frame. Motion over frames 5 to 20 at 10 a
        // frame, with a hit ending on 12, gives 8 frames and 80 travelled. With the area at 300
        // and 400 wide, the reach is 300 + 200 + 120 + 80 = 700.
        std::int64_t frames = std::int64_t{std::min(m.to, hit.to)} - std::int64_t{m.from} + 1;
        if (frames > 0) travelled += frames * m.x;
      }
      far = std::max(far, std::int64_t{hit.area.x} + hit.area.w / 2 + 120 + travelled);
    }
    t.far = clamp32(far);
  }
  if (move.throw_) t.far = clamp32(std::int64_t{move.throw_->range} - 40);
  if (move.projectile) {
    const auto& p = *move.projectile;
    // A moving projectile is for use from afar: speed 60, lifetime 50 and offset 200 give 1200 to
    // 3200. A still one covers a band around its offset: offset 900 and width 300 give 600 to
    // 1200.
    if (p.speed.first != 0) {
      t.near = 1200;
      t.far = clamp32(std::min<std::int64_t>(std::int64_t{p.speed.first} * p.lifetime + p.offset.first, 4600));
    } else {
      std::int64_t half = p.hit.area.w / 2 + 150;
      t.near = clamp32(p.offset.first - half);
      t.far = clamp32(p.offset.first + half);
    }
  }
  if (move.warp) {
    t.near = 900;
    t.far = 3600;
  }
  return t;
}

// Spells a trigger out as input frames, three per direction and three for the button, so Down,
// Forward and a button take nine. The neutral frame before each direction keeps two equal ones
// apart, and the base frame shows the button released before it is pressed.
std::vector<InputFrame> command(const data::Trigger& trigger, InputFrame extra) {
  std::vector<InputFrame> frames;
  frames.reserve(3 * trigger.motion.size() + 3);
  for (Dir dir : trigger.motion) {
    InputFrame d = dir_frame(dir);
    frames.insert(frames.end(), {NEUTRAL, d, d});
  }
  InputFrame hold = trigger.hold ? dir_frame(*trigger.hold) : NEUTRAL;
  auto base = static_cast<InputFrame>(hold | extra);
  auto pressed = static_cast<InputFrame>(base | input::bit(trigger.button));
  frames.insert(frames.end(), {base, pressed, pressed});
  return frames;
}

// --- State tracking ---------------------------------------------------------------------

void Track::see(const Fighter& f) {
  // A frame counter that runs backwards means the same state began again, as when one move follows
  // itself. Without that test the repeat would keep the old instance number and be taken as
  // already dealt with.
  if (state && (*state != f.state || f.state_frame < state_frame)) ++instance;
  state = f.state;
  state_frame = f.state_frame;
}

// --- The opponent -----------------------------------------------------------------------

namespace {

// Blends linearly between the values for skill 0 and skill 100, rounding down: a delay of 34 to 11
// gives 22 at skill 50. s must not exceed 100, or the unsigned subtraction wraps; the constructor
// clamps it.
std::uint32_t tune(std::uint32_t at0, std::uint32_t at100, std::uint32_t s) {
  return (at0 * (100 - s) + at100 * s) / 100;
}

}  // namespace

Ai::Ai(std::uint32_t skill, std::uint64_t seed) : rng(rng::Rng::seeded(seed)) {
  std::uint32_t s = std::min<std::uint32_t>(skill, 100);
  delay = tune(34, 11, s);
  rethink = tune(44, 9, s);
  guard = tune(10, 86, s);
  insight = tune(35, 92, s);
  combo = tune(8, 92, s);
  punish = tune(5, 85, s);
  escape = tune(2, 55, s);
}

struct Ai::View {
  // Refers into the glimpses queue, so the queue must stay unchanged while a view is in use.
  const Glimpse& glimpse;
  std::int64_t dist;
};

// Draws a number even at 0 percent, so adding, removing or moving a roll changes every later
// outcome for the same seed.
bool Ai::roll(std::uint32_t percent) { return rng.below(100) < percent; }

// Draws an index in proportion to its weight. With weights 10, 0 and 5, a draw of 12 passes the
// first, leaves 2, cannot match the second and lands on the third. An empty list or all-zero
// weights give nullopt without drawing.
std::optional<std::size_t> Ai::pick(const std::vector<std::pair<std::size_t, std::uint32_t>>& weighted) {
  std::uint32_t total = 0;
  for (const auto& [index, weight] : weighted) total += weight;
  if (total == 0) return std::nullopt;
  std::uint32_t x = rng.below(total);
  for (const auto& [index, weight] : weighted) {
    if (x < weight) return index;
    x -= weight;
  }
  return std::nullopt;
}

InputFrame Ai::send_planned() {
  if (plan.empty()) return NEUTRAL;
  InputFrame frame = plan.front();
  plan.pop_front();
  return frame;
}

// True once the current instance of the fighter's own state has had its one reaction; a new
// instance makes it false again.
bool Ai::handled_now() const {
  return handled && own.state && handled->first == *own.state && handled->second == own.instance;
}

// Must be called once per simulation step, because the reaction delay is counted in calls. The
// queue holds delay + 1 glimpses, so its front is delay steps old; until it has filled, the front
// is the first one recorded.
InputFrame Ai::next(const world::World& world, std::size_t side) {
  assert(side <= 1);
  const Fighter& me = world.fighters.at(side);
  const Fighter& them = world.fighters.at(1 - side);

  own.see(me);
  seen.see(them);
  glimpses.push_back(Glimpse{them.state, them.x, them.y, them.state_frame, seen.instance});
  while (glimpses.size() > std::size_t{delay} + 1) glimpses.pop_front();
  const Glimpse& late = glimpses.front();
  View view{late, distance(late.x, me.x)};

  InputFrame frame = NEUTRAL;
  if (world.phase.is<world::Phase::Fight>()) {
    frame = fight(world, side, view);
  } else if (const auto* j = world.phase.as<world::Phase::Judgment>(); j && j->winner == side) {
    frame = judge(world, side);
  } else {
    // Outside the fight, unless this side has won and is in judgment, intentions are dropped so
    // that none leak into the next phase. Setting damn to 2 makes the next judgment decide afresh.
    plan.clear();
    wait = 10;
    mode = 2;
    damn = 2;
  }
  return input::facing_frame(frame, me.facing);
}

InputFrame Ai::fight(const world::World& world, std::size_t side, const View& view) {
  const Fighter& me = world.fighters[side];
  if (wait > 0) --wait;

  const auto& state = me.state;
  if (state.is<FighterState::Thrown>() || reeling(state)) {
    // Returns before touching the plan, so an escape is neither rolled for nor used up during hit
    // stop.
    if (world.hit_stop > 0) return NEUTRAL;
    if (!handled_now()) {
      handled = std::pair{state, own.instance};
      plan.clear();
      mode = 2;
      wait = 0;
      if (state.is<FighterState::Thrown>()) {
        if (roll(escape)) {
          auto x = static_cast<std::uint32_t>(rng.next() >> 32);
          // Waits 1 to 7 neutral frames before the throw input, so that the escape does not come
          // at a fixed moment.
          plan.insert(plan.end(), x % 7 + 1, NEUTRAL);
          plan.push_back(input::THROW);
          plan.push_back(NEUTRAL);
        }
      } else if (me.combo_hits >= 3 && me.meter >= 200) {
        if (roll(escape)) {
          plan.insert(plan.end(), {NEUTRAL, static_cast<InputFrame>(input::BLOCK | FORWARD), FORWARD});
        }
      }
    }
    return send_planned();
  }

  // A started command is played out before the fighter thinks again, since other input in the
  // middle would break it. Only being thrown or reeling, handled above, cuts it short.
  if (!plan.empty()) return send_planned();

  if (is_free(state)) return neutral(world, side, view);
  if (state.is<FighterState::Airborne>()) {
    strike_from_above(world, side, view);
    return send_planned();
  }
  if (const auto* move = state.as<FighterState::Move>()) {
    // Whatever is queued here starts on the next step, through the plan check above.
    follow_up(world, side, move->move_index);
    return NEUTRAL;
  }
  if (const auto* stun = state.as<FighterState::BlockStun>()) {
    // Keeps the guard at the height it already has and shortens the wait, so a new decision comes
    // soon after the stun.
    wait = std::min<std::uint32_t>(wait, 2);
    return stun->crouching ? static_cast<InputFrame>(input::BLOCK | input::DOWN) : input::BLOCK;
  }
  return NEUTRAL;
}

InputFrame Ai::neutral(const world::World& world, std::size_t side, const View& view) {
  const Fighter& me = world.fighters[side];
  const std::size_t other = 1 - side;
  const auto& their_def = world.def(other);
  const auto& def = world.def(side);

  // 1. Projectiles coming in.
  for (const auto& p : world.projectiles) {
    if (p.side != other) continue;
    const data::ProjectileDef* pdef = nullptr;
    if (p.move_index < their_def.moves.size() && their_def.moves[p.move_index].projectile)
      pdef = &*their_def.moves[p.move_index].projectile;
    std::int64_t spawn = pdef ? pdef->spawn : 0;
    // The spawn frame plus the projectile's age is the time since its move began, so the delay is
    // measured from the start of the throwing motion, not from the projectile's appearance.
    bool seen_now = spawn + p.age >= delay;
    // Looks about 12 steps of travel ahead, but at least 250. At speed 60 that is 720, so the
    // reaction begins under a distance of 1420.
    std::int64_t reach = pdef ? std::max<std::int64_t>(12 * std::llabs(std::int64_t{pdef->speed.first}), 250) : 250;
    bool near = distance(p.x, me.x) - 700 < reach;
    if (!seen_now || !near) continue;
    // Tick minus age stays the same as both advance, so it names the projectile by its birth and
    // the guard is rolled for once, not on every step.
    std::uint64_t key = std::uint64_t{world.tick} - p.age;
    if (!dodge_memo || dodge_memo->key != key) {
      dodge_memo = Memo{key, false};
      if (roll(guard)) {
        dodge_memo->flag = true;
      } else if (roll(guard / 2)) {
        plan.insert(plan.end(), 5, static_cast<InputFrame>(input::UP | FORWARD));
        return send_planned();
      }
    }
    if (dodge_memo->flag) return guard_against(pdef ? pdef->hit.level : Level::Mid);
    break;
  }

  // 2. A seen attack.
  if (const auto* attack = view.glimpse.state.as<FighterState::Move>();
      attack && attack->move_index < their_def.moves.size()) {
    const auto& m = their_def.moves[attack->move_index];
    // Estimates the frame the attack has reached by now. Seen on frame 3 with a delay of 22, it is
    // taken to be on 25, so a hit that ended on 23 still counts thanks to the margin of 2.
    std::int64_t e = std::int64_t{view.glimpse.state_frame} + delay;
    const data::HitDef* hit = nullptr;
    for (const auto& h : m.hits) {
      if (std::int64_t{h.to} + 2 >= e) {
        hit = &h;
        break;
      }
    }
    if (hit && view.dist <= 250 + std::int64_t{tool(attack->move_index, m).far}) {
      std::uint64_t key = view.glimpse.instance;
      if (guard_memo && guard_memo->key == key) {
        if (guard_memo->flag) return guard_against(hit->level);
      } else {
        bool defended = roll(guard);
        guard_memo = Memo{key, defended};
        const data::MoveDef* counter = nullptr;
        for (const auto& own_move : def.moves) {
          if (own_move.counter && own_move.trigger) {
            counter = &own_move;
            break;
          }
        }
        if (counter && roll(insight / 4)) {
          perform(me.meter, *counter);
          return send_planned();
        }
        if (defended) {
          if (roll(insight)) return guard_against(hit->level);
          // The guess at the height failed: the fighter guards standing against a low hit and
          // crouching against the rest. Clearing the flag keeps later steps from correcting it,
          // and the wait of 14 holds the wrong guard for a while.
          guard_memo->flag = false;
          mode = hit->level == Level::Low ? 0 : 1;
          wait = 14;
        }
      }
    }
  }

  // 3. An opening to punish.
  if (exploit(world, side, view)) return send_planned();

  // 4. Time for a new decision.
  if (wait == 0) {
    decide(world, side, view);
    if (!plan.empty()) return send_planned();
  }

  // 5. Keep doing what was decided.
  switch (mode) {
    case 0: return input::BLOCK;
    case 1: return static_cast<InputFrame>(input::BLOCK | input::DOWN);
    // Mode 3 walks in until 750 away and then stands. Mode 2 has no case and stands neutral.
    case 3: return view.dist >= 750 ? FORWARD : NEUTRAL;
    case 4: return BACK;
    default: return NEUTRAL;
  }
}

void Ai::decide(const world::World& world, std::size_t side, const View& view) {
  const Fighter& me = world.fighters[side];
  const auto& def = world.def(side);
  const auto& style = def.style;
  const auto& v = view.glimpse;
  const std::int64_t dist = view.dist;

  // Sets the time to the next decision. With a rethink of 26 this gives 16 to 41 steps.
  wait = rethink / 2 + rng.below(rethink) + 3;
  mode = 2;

  if (v.state.is<FighterState::KnockedDown>() || v.state.is<FighterState::GetUp>() ||
      v.state.is<FighterState::Rage>()) {
    if (dist > 1300) {
      mode = 3;
    } else {
      mode = roll(50) ? 1 : 4;
    }
    return;
  }

  std::optional<bool> blocking;  // the crouching flag of a seen guard
  bool low = false;
  if (const auto* b = v.state.as<FighterState::Block>()) {
    blocking = b->crouching;
    low = b->crouching;
  } else if (const auto* bs = v.state.as<FighterState::BlockStun>()) {
    blocking = bs->crouching;
    low = bs->crouching;
  } else if (v.state.is<FighterState::Crouch>()) {
    low = true;
  }
  std::uint32_t r = rng.below(100);
  // One draw settles whether the whole decision may use the opponent's seen stance; if not, the
  // weights below ignore it.
  bool informed = r < insight;

  bool projectile_alive = own_projectile_alive(world, side);
  std::vector<std::pair<std::size_t, std::uint32_t>> attacks;
  for (std::size_t i = 0; i < def.moves.size(); ++i) {
    const auto& m = def.moves[i];
    // Leaves out moves that cannot start from the ground or be paid for, and those that only
    // follow another move. Counters have their own use in neutral, and a second projectile waits
    // until the first is gone.
    if (!m.trigger || !m.follows.empty() || m.stance == Stance::Air || m.cost > me.meter || m.counter ||
        (m.projectile && projectile_alive))
      continue;
    Tool t = tool(i, m);
    if (dist < t.near || dist > t.far) continue;
    std::uint32_t weight = 0;
    if (t.projectile) {
      weight = style.zone / 8 + 4;
    } else if (t.throw_) {
      weight = style.grab / 6 + (blocking ? style.grab / 2 : 0);
    } else {
      switch (m.kind) {
        case Kind::Normal: weight = 10; break;
        case Kind::Special: weight = 8; break;
        case Kind::Super: weight = 5; break;
      }
    }
    if (informed) {
      // An empty blocking equals neither true nor false, so the boosts apply only to a seen guard:
      // low hits against a standing one, overheads against a crouching one.
      if (blocking == false && t.level == Level::Low) weight *= 4;
      if (blocking == true && t.level == Level::Overhead) weight *= 4;
      if (low && t.level == Level::High) weight = 0;
    }
    attacks.emplace_back(i, weight);
  }

  const bool near = dist < 1500;
  const std::int64_t x = me.x;
  const bool room = std::llabs(x) < 4800 || x * me.facing < 0;
  const std::uint32_t w_attack = attacks.empty() ? 0 : style.rush + 22;
  const std::uint32_t w_approach = near ? 8 : style.rush / 2 + 35;
  const std::uint32_t w_retreat = room && dist < 3200 ? style.zone / 5 + (near ? 12 : 6) : 0;
  const std::uint32_t w_jump = style.air / (dist < 2600 ? 5 : 9) + 6;
  const std::uint32_t w_block = near ? guard / 2 + 10 : 2;
  const std::uint32_t w_dash = dist >= 1901 ? style.rush / 4 : 0;
  const std::uint32_t w_back = near && room ? 5 : 0;
  // insight is at most 92 after the constructor, so this is never below 3 and the unsigned
  // subtraction cannot wrap.
  const std::uint32_t w_idle = 14 - insight / 8;
  const std::uint32_t total = w_attack + w_approach + w_retreat + w_jump + w_block + w_dash + w_back + w_idle;
  if (total == 0) return;

  std::uint32_t choice = rng.below(total);
  // Walks the weights with a single draw: with 30 for attack and 8 for approach, a draw of 33
  // fails the first, leaves 3 and takes the second. Every weight in total needs its own branch.
  auto take = [&choice](std::uint32_t weight) {
    if (choice < weight) return true;
    choice -= weight;
    return false;
  };
  if (take(w_attack)) {
    // If every candidate's weight was cut to 0, pick returns nothing and the fighter stands
    // neutral until the next decision.
    if (auto i = pick(attacks)) perform(me.meter, def.moves[*i]);
  } else if (take(w_approach)) {
    mode = 3;
  } else if (take(w_retreat)) {
    mode = 4;
  } else if (take(w_jump)) {
    InputFrame jump = roll(80) ? static_cast<InputFrame>(input::UP | FORWARD) : input::UP;
    plan.insert(plan.end(), 5, jump);
  } else if (take(w_block)) {
    mode = roll(60) ? 1 : 0;
  } else if (take(w_dash)) {
    plan.insert(plan.end(), {NEUTRAL, FORWARD, NEUTRAL, FORWARD, FORWARD});
  } else if (take(w_back)) {
    plan.insert(plan.end(), {NEUTRAL, BACK, NEUTRAL, BACK, BACK});
  }
}

bool Ai::exploit(const world::World& world, std::size_t side, const View& view) {
  const Fighter& me = world.fighters[side];
  const auto& def = world.def(side);
  const auto& their_def = world.def(1 - side);
  const auto& v = view.glimpse;

  std::optional<std::int64_t> window;
  std::int64_t height = 0;
  if (const auto* attack = v.state.as<FighterState::Move>(); attack && attack->move_index < their_def.moves.size()) {
    const auto& m = their_def.moves[attack->move_index];
    std::int64_t e = std::int64_t{v.state_frame} + delay;
    std::int64_t last = 0;
    if (!m.hits.empty()) last = m.hits.back().to;
    if (m.throw_) last = std::max<std::int64_t>(last, m.throw_->active.last);
    // The frames left before the opponent recovers. A move of 50 frames, last active on 20 and
    // estimated to be on 32, leaves 18, so an answer may have a startup of at most 14.
    if (e > last) window = std::int64_t{m.total} - e;
  } else if (v.state.is<FighterState::Launched>() && v.y > 300) {
    window = 18;
  } else if (v.state.is<FighterState::Airborne>() && v.y > 300 && view.dist <= 1499) {
    window = 20;
    // Against an airborne opponent only moves whose top reaches 1500 qualify.
    height = 1500;
  }
  if (!window || *window < 5) return false;

  // The offset keeps this entry apart from the guard roll for the same instance, because both
  // share guard_memo and the later one replaces the earlier.
  std::uint64_t key = std::uint64_t{v.instance} + 1000000;
  if (guard_memo && guard_memo->key == key) return false;
  bool go = roll(punish);
  guard_memo = Memo{key, go};
  if (!go) return false;

  std::vector<std::pair<std::size_t, std::uint32_t>> candidates;
  for (std::size_t i = 0; i < def.moves.size(); ++i) {
    const auto& m = def.moves[i];
    if (!m.trigger || !m.follows.empty() || m.stance == Stance::Air || m.cost > me.meter || m.counter || m.projectile ||
        m.throw_)
      continue;
    Tool t = tool(i, m);
    if (view.dist < t.near || view.dist > t.far || t.top < height || std::int64_t{t.startup} + 4 > *window) continue;
    // The floor of 1 keeps a harmless move selectable and stops a negative value from turning into
    // a huge unsigned weight.
    candidates.emplace_back(i, static_cast<std::uint32_t>(std::max(t.damage, 1)));
  }
  auto chosen = pick(candidates);
  if (!chosen) return false;
  perform(me.meter, def.moves[*chosen]);
  return true;
}

void Ai::perform(std::int32_t meter, const data::MoveDef& move) {
  if (!move.trigger) return;
  InputFrame extra = move.stance == Stance::Crouch ? input::DOWN : NEUTRAL;
  auto frames = command(*move.trigger, extra);
  plan.insert(plan.end(), frames.begin(), frames.end());
  // The roll stands last so that no random number is spent when the meter or the move rules the
  // extra input out.
  if (meter >= 100 && meter <= 299 && move.enhanced && roll(combo / 3))
    plan.insert(plan.end(), {NEUTRAL, input::BLOCK, input::BLOCK});
}

void Ai::follow_up(const world::World& world, std::size_t side, std::size_t move_index) {
  const Fighter& me = world.fighters[side];
  const Fighter& them = world.fighters[1 - side];
  const auto& def = world.def(side);
  if (world.hit_stop > 4 || handled_now() || move_index >= def.moves.size()) return;
  const auto& m = def.moves[move_index];
  if (!m.cancel) return;
  bool has_follow_ups = listed_in_follows(def, m.id);
  // Normally the move must have connected. One without hits may go on inside its cancel window if
  // some other move lists it in follows.
  bool qualifies = me.connected || (m.hits.empty() && in_window(m.cancel, me.state_frame) && has_follow_ups);
  if (!qualifies) return;
  // Marked before the roll, so a failed roll is final for this move. Until it qualifies nothing is
  // marked, and the check runs again on the next step.
  handled = std::pair{me.state, own.instance};

  bool confirmed = reeling(them.state);
  // With a combo value of 50, the chance is 50 percent on a reeling opponent or a move with
  // follow-ups, and 16 otherwise.
  if (!roll(confirmed || has_follow_ups ? combo : combo / 3)) return;

  const bool grounded = me.y <= 0;
  std::vector<std::pair<std::size_t, std::uint32_t>> candidates;
  for (std::size_t i = 0; i < def.moves.size(); ++i) {
    const auto& c = def.moves[i];
    if (!c.trigger || c.cost > me.meter || c.throw_) continue;
    if (grounded ? c.stance == Stance::Air : c.stance != Stance::Air) continue;
    bool listed = std::find(c.follows.begin(), c.follows.end(), m.id) != c.follows.end();
    bool stronger = c.follows.empty() && me.connected && kind_rank(c.kind) > kind_rank(m.kind) && !c.counter;
    if (!listed && !stronger) continue;
    std::uint32_t weight = 1;
    if (confirmed) {
      switch (c.kind) {
        case Kind::Normal: weight = 12; break;
        case Kind::Special: weight = 6; break;
        case Kind::Super: weight = 14; break;
      }
    }
    candidates.emplace_back(i, weight);
  }
  if (auto chosen = pick(candidates)) perform(me.meter, def.moves[*chosen]);
}

void Ai::strike_from_above(const world::World& world, std::size_t side, const View& view) {
  const Fighter& me = world.fighters[side];
  const auto& def = world.def(side);
  const std::int64_t gx = view.glimpse.x;
  const std::int64_t gy = view.glimpse.y;
  // Does nothing while the opponent is over 199 behind or the fighter still rises faster than 40.
  // The state is not marked as handled, so the chance stays open for later in the jump.
  if ((gx - me.x) * me.facing < -199 || handled_now() || me.vy > 40) return;
  handled = std::pair{me.state, own.instance};

  if (me.air_jumps_used < def.air_jumps && roll(def.style.air / 4)) {
    plan.insert(plan.end(), {NEUTRAL, static_cast<InputFrame>(input::UP | FORWARD), NEUTRAL});
    return;
  }

  std::vector<std::pair<std::size_t, std::uint32_t>> candidates;
  for (std::size_t i = 0; i < def.moves.size(); ++i) {
    const auto& m = def.moves[i];
    if (m.stance != Stance::Air || !m.trigger || !m.follows.empty()) continue;
    // Allows 350 beyond the move's reach, as the fighter may still drift closer before it lands.
    if (std::int64_t{tool(i, m).far} + 350 < std::llabs(gx - me.x)) continue;
    if (m.throw_ && gy < 251) continue;
    candidates.emplace_back(i, m.throw_ ? 40u : 10u);
  }
  if (candidates.empty()) return;
  if (roll(combo / 2 + 40)) {
    if (auto chosen = pick(candidates)) perform(me.meter, def.moves[*chosen]);
  }
}

InputFrame Ai::judge(const world::World& world, std::size_t side) {
  const Fighter& me = world.fighters[side];
  const Fighter& them = world.fighters[1 - side];
  const auto& def = world.def(side);

  // Input left over from the fight is played out before the finisher begins.
  if (!plan.empty()) return send_planned();
  if (world.phase_frame < 70 || !is_free(me.state)) return NEUTRAL;

  // Decided once per judgment: 1 goes for the finisher's command, 0 settles for a plain HP press.
  if (damn == 2) damn = roll(insight) ? 1 : 0;
  if (!damnation) damnation = rng.below(static_cast<std::uint32_t>(def.damnations.size() + 1));
  const data::DamnationDef& chosen = def.finisher(*damnation);

  // Aims for the middle of the finisher's range, so 600 to 1400 gives 1000. At a distance of 1300
  // with a stride of 120 the fighter walks forward; within one stride, or at 700 or closer, it
  // stops and acts.
  std::int64_t target = damn == 1 ? (std::int64_t{chosen.range.first} + chosen.range.second) / 2 : 450;
  std::int64_t d = distance(them.x, me.x);
  std::int64_t stride = std::max<std::int64_t>(def.walk_forward, 120);
  if (d > 700 && std::llabs(target - d) > stride) return d > target ? FORWARD : BACK;

  if (damn == 1) {
    auto frames = command(chosen.trigger, NEUTRAL);
    plan.insert(plan.end(), frames.begin(), frames.end());
  } else {
    plan.insert(plan.end(), {NEUTRAL, input::HP, input::HP});
  }
  // The pause separates attempts, since this function queues the input again whenever the plan
  // runs out and the judgment is still on.
  plan.insert(plan.end(), 12, NEUTRAL);
  return send_planned();
}

}  // namespace sim::ai
