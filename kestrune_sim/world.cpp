/*
 * Advances a match between two fighters one step at a time and can reduce its state to a hash.
 * World::step() records both inputs, then either uses up one step of hit stop or lets a Stepper
 * work on the world in place. For each side in turn the Stepper runs clocks, actions and physics;
 * then come the stages that concern both sides: breaker pushes, warps, spacing, projectiles,
 * throws, contacts and finally the phase of the match. Later stages read what earlier ones wrote,
 * so their order is part of the rules. Sums are made in 64-bit integers and saturated when stored,
 * which keeps extreme values from a definition from overflowing.
 */
#include "kestrune_sim/world.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "kestrune_sim/hash.hpp"

namespace sim::world {

namespace {

using data::FighterDef;
using data::Kind;
using data::Level;
using data::MoveDef;
using data::Stance;
using fighter::clamp_meter;
using fighter::Fighter;
using fighter::FighterState;
using fighter::saturate;
using input::InputFrame;

// spacing() still keeps fighters apart at a height difference of 699; from 700 on they pass over
// each other.
constexpr std::int32_t PASS_THROUGH_HEIGHT = 699;
constexpr std::int64_t MAX_DISTANCE = 5200;
constexpr std::int32_t PROJECTILE_EDGE = 6499;
constexpr std::int32_t PROJECTILE_FLOOR = -199;
constexpr std::int32_t BREAKER_COST = 200;
constexpr std::int32_t BREAKER_PUSH = 170;
// Equal to the 24 frames after which clocks() ends the Breaker state. Changing one number alone
// shifts which side recovers first.
constexpr std::uint16_t BREAKER_STUN = 24;
constexpr std::uint16_t ENHANCE_LAST_FRAME = 10;
constexpr std::int32_t RAGE_PUSH = 170;
constexpr std::uint16_t RAGE_STUN = 50;
constexpr std::uint16_t THROW_BREAK_LAST_FRAME = 10;
constexpr std::int32_t THROW_RECOIL = 90;
constexpr std::int32_t AIR_THROW_REACH = 800;
constexpr std::uint8_t THROW_HIT_STOP = 6;
// Above MAX_JUGGLE, so touches() refuses further hits on a thrown fighter while its juggle count
// stays this high.
constexpr std::uint16_t THROWN_JUGGLE = 8;
constexpr std::int32_t THROW_HIT_HEIGHT = 900;
constexpr std::uint8_t COUNTER_HIT_STOP = 16;
constexpr std::uint16_t MAX_JUGGLE = 7;
constexpr std::int32_t HEAVY_DAMAGE = 70;
// Frames 0 to 29 of the daze cannot be hit in the judgment phase; frame 30 can.
constexpr std::uint32_t DAZED_UNTOUCHABLE = 30;
// After this many steps of judgment a loser who is still dazed falls and the match ends.
constexpr std::uint32_t JUDGMENT_FALL = 480;
// The last resort: judgment ends here whatever state the loser is in, unless a damnation is still
// running.
constexpr std::uint32_t JUDGMENT_END = 960;

// Valid for 0 and 1 only; anything larger wraps round in unsigned arithmetic.
std::size_t other(std::size_t side) { return 1 - side; }

std::int32_t sign(std::int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Sixty steps make a second, so 99 seconds become 5940 steps. The product is capped so that a huge
// setting gives a long round instead of wrapping to a short one.
std::uint32_t round_steps(std::uint32_t seconds) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{seconds} * 60, std::numeric_limits<std::uint32_t>::max()));
}

// Both ends belong to the window, so first equal to last still gives one frame.
bool in_window(const data::Window& w, std::uint16_t frame) { return w.first <= frame && frame <= w.last; }

bool in_window(const std::optional<data::Window>& w, std::uint16_t frame) { return w && in_window(*w, frame); }

// Damage from a file may be negative; taking it must never heal the defender.
std::int32_t lower(std::int32_t health, std::int64_t loss, std::int64_t floor) {
  return saturate(std::max<std::int64_t>(std::int64_t{health} - std::max<std::int64_t>(loss, 0), floor));
}

// Health that cannot fall to 0 (chip damage, armour) still never rises from 0.
std::int32_t lower_not_below_one(std::int32_t health, std::int64_t loss) {
  // The floor is 1 for a living fighter and 0 for one already at 0. Health 5 with a loss of 9
  // gives 1, while health 0 stays 0.
  return lower(health, loss, std::min<std::int32_t>(health, 1));
}

// Null outside the Move state. Throwing also carries a move index but is left out, so
// invincibility, armour, counters and warps of a move end once it has turned into a throw.
const MoveDef* current_move(const Fighter& f, const FighterDef& def) {
  if (const auto* m = f.state.as<FighterState::Move>()) {
    return &def.moves[m->move_index];
  }
  return nullptr;
}

bool invincible_now(const Fighter& f, const FighterDef& def) {
  const MoveDef* move = current_move(f, def);
  return move != nullptr && in_window(move->invincible, f.state_frame);
}

// False also means not guarding at all, so callers that need to tell the two apart ask guarding()
// first.
bool crouching_guard(const FighterState& s) {
  if (const auto* b = s.as<FighterState::Block>()) {
    return b->crouching;
  }
  if (const auto* b = s.as<FighterState::BlockStun>()) {
    return b->crouching;
  }
  return false;
}

bool guarding(const FighterState& s) { return s.is<FighterState::Block>() || s.is<FighterState::BlockStun>(); }

// Height alone is not enough: a fighter launched by contacts() keeps y at 0 until the next
// physics(), and rage() runs within that gap.
bool grounded_reactive(const Fighter& f) {
  return f.y <= 0 && !f.state.is<FighterState::Airborne>() && !f.state.is<FighterState::Launched>();
}

// A fighter whose action ends above the ground falls on as Airborne instead of standing idle in
// mid-air.
void air_or_ground(Fighter& f) {
  if (f.y > 0) {
    f.enter(FighterState::Airborne{});
  } else {
    f.to_idle();
  }
}

std::int32_t health_share(std::int32_t full, std::int32_t percent) {
  // Of 1000 points, 50 percent is 500, 0 percent is raised to 1 and 150 percent is cut to 1000.
  // The max() in the upper bound keeps the clamp range in order when a definition has no positive
  // health.
  const std::int64_t h = std::int64_t{full} * percent / 100;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(h, 1, std::max(full, 1)));
}

Fighter fresh_fighter(const FighterDef& def, std::size_t side, std::int32_t percent) {
  Fighter f{};
  f.x = side == 0 ? -START_X : START_X;
  f.facing = side == 0 ? 1 : -1;
  f.health = health_share(def.health, percent);
  return f;
}

// Damage of an attack after the raging boss's percentage.
std::int32_t attack_damage(const Fighter& attacker, const FighterDef& def, std::int32_t base) {
  // The definition must be the attacker's own. With a boss percentage of 150, a base of 40 becomes
  // 60 while raging.
  if (def.boss && attacker.raging) {
    return saturate(std::int64_t{base} * def.boss->damage / 100);
  }
  return base;
}

// -1 when side 1 leads, 1 when side 0 leads, 0 when level, by share of full health.
int compare_health(const World& w) {
  // Cross-multiplying compares the shares without rounding: 500 of 1000 against 450 of 900 gives
  // 450000 on both sides, which is level.
  const std::int64_t a = std::int64_t{w.fighters[0].health} * w.def(1).health;
  const std::int64_t b = std::int64_t{w.fighters[1].health} * w.def(0).health;
  return a > b ? 1 : (a < b ? -1 : 0);
}

// Three places use this to hold a side to one projectile: choosing a move, enhancing one and
// spawning.
bool own_projectile_alive(const World& w, std::size_t side) {
  return std::any_of(w.projectiles.begin(), w.projectiles.end(),
                     [side](const Projectile& p) { return p.side == side; });
}

// ---------------------------------------------------------------------------------
// The step, stage by stage.

class Stepper {
 public:
  // A Stepper serves a single step, so its own flags start out false each time while everything
  // lasting lives in the world.
  Stepper(World& w, std::vector<Event>& events) : w_(w), events_(events) {}

  void run();

 private:
  World& w_;
  std::vector<Event>& events_;
  // Set by breaker() while a side acts and read by breaker_push() after both sides have moved, so
  // the push comes after both sides' movement whichever side broke free.
  std::array<bool, 2> broke_{};
  // One flag serves both sides. clocks() sets it for the side being handled, and act() and
  // physics() read it, so the three must run back to back for one side.
  bool slowed_ = false;

  Fighter& f(std::size_t side) { return w_.fighters[side]; }
  const FighterDef& def(std::size_t side) const { return w_.def(side); }

  bool may_act(std::size_t side) const;
  void damnation_start();
  void clocks(std::size_t side, std::int32_t own_x, std::int32_t opponent_x);
  void act(std::size_t side);
  bool breaker(std::size_t side);
  bool enhance(std::size_t side, const MoveDef& move);
  bool choose_move(std::size_t side, const MoveDef* source);
  void ground_movement(std::size_t side);
  void air_jump(std::size_t side);
  void forced_state(std::size_t side);
  void physics(std::size_t side);
  void breaker_push();
  void warps();
  void spacing();
  void projectiles();
  void throws();
  void throws_in_progress();
  void grabs();
  // The index of the throw move that grabs the opponent in this step, if any.
  std::optional<std::size_t> can_grab(std::size_t side) const;
  void contacts();
  void phase_logic();
  void fight_logic();
  void round_over_logic();
  void judgment_logic(std::size_t winner);
  bool damnation_run(std::size_t winner);
  void end_match(std::optional<std::size_t> winner);
};

void Stepper::run() {
  // Steps lost to hit stop do not get here, so phase lengths are counted in steps that really ran.
  w_.phase_frame += 1;
  damnation_start();
  // Both sides turn by the positions held before anyone moved. Reading them inside the loop would
  // let side 1 see side 0 after its movement.
  const std::array<std::int32_t, 2> start_x{w_.fighters[0].x, w_.fighters[1].x};
  for (std::size_t side = 0; side < 2; ++side) {
    clocks(side, start_x[side], start_x[other(side)]);
    act(side);
    physics(side);
  }
  breaker_push();
  warps();
  spacing();
  projectiles();
  throws();
  // Once the round or match is decided no more hits land, though projectiles still fly and a throw
  // in progress plays out.
  if (!w_.phase.is<Phase::RoundOver>() && !w_.phase.is<Phase::MatchOver>()) {
    contacts();
  }
  phase_logic();
}

// Both sides act in the fight, and only the winner during judgment. A side that may not act is
// handled by forced_state() instead.
bool Stepper::may_act(std::size_t side) const {
  if (w_.phase.is<Phase::Fight>()) {
    return true;
  }
  if (const auto* j = w_.phase.as<Phase::Judgment>()) {
    return j->winner == side;
  }
  return false;
}

// Looks for the winner's finishing input during judgment. It needs a free winner on the ground and
// a dazed loser; otherwise the step goes on as usual.
void Stepper::damnation_start() {
  const auto* j = w_.phase.as<Phase::Judgment>();
  if (j == nullptr) {
    return;
  }
  const std::size_t ws = j->winner;
  const std::size_t ls = other(ws);
  Fighter& winner = f(ws);
  Fighter& loser = f(ls);
  if (!winner.free() || winner.y > 0 || !loser.state.is<FighterState::Dazed>()) {
    return;
  }
  const std::int64_t d = std::abs(std::int64_t{loser.x} - winner.x);
  const FighterDef& wd = def(ws);
  // The loop also asks finisher() for index damnations.size(), one past the list, so that function
  // has to accept it. The first entry with a fitting distance and input wins.
  for (std::size_t i = 0; i <= wd.damnations.size(); ++i) {
    const data::DamnationDef& dd = wd.finisher(i);
    if (d < dd.range.first || d > dd.range.second || !winner.input.matches(dd.trigger, winner.facing)) {
      continue;
    }
    winner.enter(FighterState::Damning{i});
    loser.enter(FighterState::Damned{i});
    for (Fighter* x : {&winner, &loser}) {
      x->vx = 0;
      x->push = 0;
      // The result of empty() is dropped: here and below it is called for its effect on the input
      // buffer, not as a test.
      x->input.empty();
    }
    loser.facing = -winner.facing;
    w_.projectiles.clear();
    events_.push_back(Event::DamnationStart{ws, i});
    return;
  }
}

// Ages the current state and ends it when its time is up, then corrects the facing. The positions
// passed in are those from the start of the step, not the current ones.
void Stepper::clocks(std::size_t side, std::int32_t own_x, std::int32_t opponent_x) {
  Fighter& me = f(side);
  const FighterDef& d = def(side);
  // The count stops at 65535; wrapping to 0 would open the early windows of a long-lasting state a
  // second time.
  if (me.state_frame < std::numeric_limits<std::uint16_t>::max()) {
    ++me.state_frame;
  }
  if (me.slow > 0) {
    --me.slow;
  }
  // Taken after the countdown, so a slow of 10 set by a hit gives nine slowed steps and a slow of
  // 1 gives none.
  slowed_ = me.slow > 0;
  const std::uint16_t sf = me.state_frame;
  // This is a reference into the fighter, so pointers taken from it stop being usable once enter()
  // replaces the state.
  const FighterState& s = me.state;

  if (const auto* dash = s.as<FighterState::Dash>()) {
    if (sf >= (dash->direction > 0 ? d.dash_forward.frames : d.dash_back.frames)) {
      me.to_idle();
    }
  } else if (const auto* takeoff = s.as<FighterState::Takeoff>()) {
    if (sf >= 4) {
      // Copied out first, because takeoff points into the state that the next line replaces.
      const std::int32_t direction = takeoff->direction;
      me.enter(FighterState::Airborne{});
      me.vy = d.jump_speed;
      // The direction is relative to the facing: a forward jump, 1, by a fighter facing -1 drifts
      // toward negative x.
      std::int64_t drift = std::int64_t{direction} * me.facing * d.jump_drift;
      if (slowed_) {
        drift /= 2;
      }
      me.vx = saturate(drift);
      events_.push_back(Event::Jump{side});
    }
  } else if (const auto* landing = s.as<FighterState::Landing>()) {
    if (sf >= landing->frames) {
      me.to_idle();
    }
  } else if (const auto* move = s.as<FighterState::Move>()) {
    if (sf >= d.moves[move->move_index].total) {
      air_or_ground(me);
    }
  } else if (const auto* throwing = s.as<FighterState::Throwing>()) {
    const auto& t = d.moves[throwing->move_index].throw_;
    // A move without throw data ends the state at once instead of leaving the thrower in it.
    if (!t || sf >= t->total) {
      air_or_ground(me);
    }
  } else if (s.is<FighterState::ThrowBreak>()) {
    if (sf >= 20) {
      air_or_ground(me);
    }
  } else if (const auto* stun = s.as<FighterState::HitStun>()) {
    if (sf >= stun->frames) {
      me.to_idle();
    }
  } else if (const auto* bstun = s.as<FighterState::BlockStun>()) {
    if (sf >= bstun->frames) {
      // A held block carries straight on in the same crouching or standing guard. The combo is
      // reset here so that contacts() does not scale the next hit by the old count.
      if (me.input.held(input::BLOCK)) {
        me.enter(FighterState::Block{bstun->crouching});
        me.reset_combo();
      } else {
        me.to_idle();
      }
    }
  } else if (s.is<FighterState::KnockedDown>()) {
    // Holding down stays on the floor longer, 50 frames instead of 28.
    if (sf >= (me.input.held(input::DOWN) ? 50 : 28)) {
      me.enter(FighterState::GetUp{});
    }
  } else if (s.is<FighterState::GetUp>()) {
    if (sf >= 22) {
      me.to_idle();
    }
  } else if (s.is<FighterState::Breaker>()) {
    if (sf >= 24) {
      air_or_ground(me);
    }
  } else if (s.is<FighterState::Rage>()) {
    if (sf >= 110) {
      air_or_ground(me);
    }
  }

  const bool turns = me.free() || me.state.is<FighterState::Landing>() || me.state.is<FighterState::GetUp>();
  // At equal x there is no direction to take, so the old facing stays. Facing is a factor in
  // nearly all horizontal sums, and a 0 would cancel them.
  if (turns && me.y == 0 && opponent_x != own_x) {
    me.facing = sign(std::int64_t{opponent_x} - own_x);
  }
}

// What may be started depends on the state: a breaker when stunned or launched, an enhancement or
// else a cancel during a move, and a free choice when idle or airborne. Movement is read only if
// none of these began.
void Stepper::act(std::size_t side) {
  if (!may_act(side)) {
    forced_state(side);
    return;
  }
  Fighter& me = f(side);
  const FighterState& s = me.state;
  bool started = false;
  if (s.is<FighterState::HitStun>() || s.is<FighterState::Launched>()) {
    started = breaker(side);
  } else if (const auto* m = s.as<FighterState::Move>()) {
    const MoveDef& move = def(side).moves[m->move_index];
    started = enhance(side, move);
    // The cancel window belongs to the move in progress, so it is not consulted once enhance() has
    // replaced that move.
    if (!started && in_window(move.cancel, me.state_frame)) {
      started = choose_move(side, &move);
    }
  } else if (me.free() || s.is<FighterState::Airborne>()) {
    started = choose_move(side, nullptr);
  }
  if (started) {
    return;
  }
  if (me.free() && me.y == 0) {
    ground_movement(side);
  } else if (me.state.is<FighterState::Airborne>()) {
    air_jump(side);
  }
}

// Escapes from hit stun or a launch for 200 meter. Block must be newly pressed while forward,
// taken from the current facing, is held.
bool Stepper::breaker(std::size_t side) {
  Fighter& me = f(side);
  const InputFrame forward = command::dir_bit(data::Dir::Forward, me.facing);
  if (me.meter < BREAKER_COST || !me.input.fresh_press(input::BLOCK) || !me.input.held(forward)) {
    return false;
  }
  me.meter = clamp_meter(std::int64_t{me.meter} - BREAKER_COST);
  me.input.empty();
  me.vx = 0;
  me.vy = 0;
  me.push = 0;
  me.enter(FighterState::Breaker{});
  events_.push_back(Event::Breaker{side});
  broke_[side] = true;
  return true;
}

// Swaps a running move for its stronger version when Block is freshly pressed. All refusals come
// before the meter is charged, so a failed attempt costs nothing.
bool Stepper::enhance(std::size_t side, const MoveDef& move) {
  Fighter& me = f(side);
  const FighterDef& d = def(side);
  if (!move.enhanced) {
    return false;
  }
  const auto target = d.find(*move.enhanced);
  if (!target) {
    return false;
  }
  const MoveDef& e = d.moves[*target];
  // The swap must come by frame 10, before the move has connected, and with enough meter for the
  // stronger version.
  if (me.state_frame > ENHANCE_LAST_FRAME || me.connected || me.meter < e.cost) {
    return false;
  }
  if (e.projectile && own_projectile_alive(w_, side)) {
    return false;
  }
  // The swap must also precede the first active frame: if startup() gives 3, frame 2 is the last
  // chance.
  if (const auto first_active = move.startup(); first_active && me.state_frame >= *first_active) {
    return false;
  }
  if (!me.input.fresh_press(input::BLOCK)) {
    return false;
  }
  me.meter = clamp_meter(std::int64_t{me.meter} - e.cost);
  me.input.empty();
  // The stronger version carries on the timing of the move it replaces.
  me.state = FighterState::Move{*target};
  events_.push_back(Event::Enhanced{side, *target});
  return true;
}

// Picks the move that best fits the input. source is null for a free start and is the running move
// for a cancel, which changes which moves qualify.
bool Stepper::choose_move(std::size_t side, const MoveDef* source) {
  Fighter& me = f(side);
  const FighterDef& d = def(side);
  const bool down = me.input.held(input::DOWN);
  const bool airborne = me.state.is<FighterState::Airborne>();
  const bool grounded = me.y <= 0 && !airborne && !me.state.is<FighterState::Launched>();
  const bool blocking = me.state.is<FighterState::Block>();
  const bool projectile_alive = own_projectile_alive(w_, side);

  std::optional<std::size_t> best;
  std::size_t best_priority = 0;
  // The index is unsigned, so the test comes before the decrement and the body sees size - 1 down
  // to 0.
  for (std::size_t i = d.moves.size(); i-- > 0;) {
    const MoveDef& m = d.moves[i];
    if (!m.trigger || m.cost > me.meter || (projectile_alive && m.projectile)) {
      continue;
    }
    bool stance_ok = false;
    switch (m.stance) {
      case Stance::Air: stance_ok = me.y > 0 || airborne; break;
      // With down held, a standing normal gives way to the crouching ones, but specials and supers
      // stay open because their motions may pass through down.
      case Stance::Stand: stance_ok = grounded && (!down || m.kind != Kind::Normal); break;
      case Stance::Crouch: stance_ok = grounded && down; break;
    }
    if (!stance_ok) {
      continue;
    }
    // A free start excludes moves that list predecessors. In a cancel, a move with such a list
    // needs the running move on it and does not need a hit, while a move without one needs a
    // connected hit and a strictly higher kind. The last rule relies on the order of the Kind
    // values.
    if (source == nullptr) {
      if (!m.follows.empty()) {
        continue;
      }
    } else if (!m.follows.empty()) {
      if (std::find(m.follows.begin(), m.follows.end(), source->id) == m.follows.end()) {
        continue;
      }
    } else if (!me.connected || m.kind <= source->kind) {
      continue;
    }
    if (blocking && m.kind == Kind::Normal) {
      continue;
    }
    // A longer motion beats a shorter one, and a held direction decides only between equal
    // lengths: two directions score 4, one direction with a hold scores 3, a bare button 0. A
    // fireball motion therefore wins over the jab on the same button.
    const std::size_t priority = 2 * m.trigger->motion.size() + (m.trigger->hold ? 1 : 0);
    // Walking from the back of the list, an equal priority hands the choice to the earlier move.
    if (best && priority < best_priority) {
      continue;
    }
    if (!me.input.matches(*m.trigger, me.facing)) {
      continue;
    }
    best = i;
    best_priority = priority;
  }
  if (!best) {
    return false;
  }
  const MoveDef& chosen = d.moves[*best];
  me.meter = clamp_meter(std::int64_t{me.meter} - chosen.cost);
  me.input.empty();
  // On the ground the walk or dash speed is dropped; in the air the momentum carries into the
  // move.
  if (grounded) {
    me.vx = 0;
  }
  me.enter(FighterState::Move{*best});
  events_.push_back(Event::MoveStart{side, *best});
  return true;
}

// Reads movement in a fixed order: block, forward dash, back dash, jump, crouch, walk, idle. Speed
// is cleared first because physics() sets it again for walking and dashing.
void Stepper::ground_movement(std::size_t side) {
  Fighter& me = f(side);
  const InputFrame n = me.input.newest();
  me.vx = 0;
  if ((n & input::BLOCK) != 0) {
    // keep() is used for the states that are asked for again on each step while the input lasts,
    // and enter() for those that begin something new.
    me.keep(FighterState::Block{(n & input::DOWN) != 0});
    return;
  }
  if (me.input.double_tap(data::Dir::Forward, me.facing)) {
    me.input.empty();
    me.enter(FighterState::Dash{1});
    return;
  }
  if (me.input.double_tap(data::Dir::Back, me.facing)) {
    me.input.empty();
    me.enter(FighterState::Dash{-1});
    return;
  }
  const std::int32_t screen = (n & input::RIGHT) != 0 ? 1 : ((n & input::LEFT) != 0 ? -1 : 0);
  // Turns a screen direction into one relative to the facing: left, -1, while facing -1 gives 1,
  // which is forward.
  const std::int32_t direction = me.facing * screen;
  if ((n & input::UP) != 0) {
    me.enter(FighterState::Takeoff{direction});
  } else if ((n & input::DOWN) != 0) {
    me.keep(FighterState::Crouch{});
  } else if (direction != 0) {
    me.keep(FighterState::Walk{direction});
  } else {
    me.keep(FighterState::Idle{});
  }
}

void Stepper::air_jump(std::size_t side) {
  Fighter& me = f(side);
  const FighterDef& d = def(side);
  // Up must be held now but not in the frame before, so holding it from the first jump does not
  // use up the air jumps.
  if (!me.input.held(input::UP) || (me.input.at(1) & input::UP) != 0 || me.air_jumps_used >= d.air_jumps) {
    return;
  }
  const InputFrame n = me.input.newest();
  const std::int64_t screen = (n & input::RIGHT) != 0 ? 1 : ((n & input::LEFT) != 0 ? -1 : 0);
  ++me.air_jumps_used;
  // An air jump has four fifths of the ground speed: 60 becomes 48.
  me.vy = saturate(std::int64_t{d.jump_speed} * 4 / 5);
  // Here the drift follows the screen direction itself, unlike the takeoff, whose stored direction
  // has to be multiplied by the facing.
  std::int64_t drift = screen * d.jump_drift;
  if (slowed_) {
    drift /= 2;
  }
  me.vx = saturate(drift);
  me.enter(FighterState::Airborne{});
  events_.push_back(Event::Jump{side});
}

// Poses a side that has no control: victory for the winner, a daze for the judged loser, idle
// otherwise. A fighter still busy finishes its state first, so a falling loser is dazed only after
// it is free again.
void Stepper::forced_state(std::size_t side) {
  Fighter& me = f(side);
  if (!me.free()) {
    return;
  }
  me.vx = 0;
  std::optional<std::size_t> winner;
  if (const auto* r = w_.phase.as<Phase::RoundOver>()) {
    winner = r->winner;
  } else if (const auto* m = w_.phase.as<Phase::MatchOver>()) {
    winner = m->winner;
  }
  if (winner && *winner == side) {
    me.enter(FighterState::Victory{});
    return;
  }
  if (const auto* j = w_.phase.as<Phase::Judgment>(); j != nullptr && j->winner != side) {
    me.enter(FighterState::Dazed{});
    return;
  }
  if (!me.state.is<FighterState::Idle>()) {
    me.to_idle();
  }
}

// Sets the speed that the state allows, then moves the fighter, then handles landing and walls. A
// thrown fighter is skipped and stays where grabs() put it.
void Stepper::physics(std::size_t side) {
  Fighter& me = f(side);
  const FighterDef& d = def(side);
  const FighterState& s = me.state;
  if (s.is<FighterState::Thrown>()) {
    return;
  }
  std::int64_t g = d.gravity;
  if (const auto* walk = s.as<FighterState::Walk>()) {
    const std::int64_t speed = walk->direction > 0 ? d.walk_forward : d.walk_back;
    const std::int64_t percent = d.boss && me.raging ? d.boss->speed : 100;
    // A divisor of 200 halves the speed: 50 at 100 percent gives 25.
    const std::int64_t divisor = slowed_ ? 200 : 100;
    me.vx = saturate(std::int64_t{walk->direction} * me.facing * (speed * percent / divisor));
  } else if (const auto* dash = s.as<FighterState::Dash>()) {
    const std::int64_t speed = dash->direction > 0 ? d.dash_forward.speed : d.dash_back.speed;
    std::int64_t v = std::int64_t{dash->direction} * me.facing * speed;
    if (slowed_) {
      v /= 2;
    }
    me.vx = saturate(v);
  } else if (s.is<FighterState::Airborne>()) {
    // momentum carries on
  } else if (const auto* m = s.as<FighterState::Move>()) {
    // On the ground a move stands still unless one of its motions covers the frame; in the air it
    // keeps its earlier speed.
    if (me.y == 0) {
      me.vx = 0;
    }
    for (const data::Motion& motion : d.moves[m->move_index].motion) {
      if (motion.from <= me.state_frame && me.state_frame <= motion.to) {
        me.vx = saturate(std::int64_t{motion.x} * me.facing);
        // A vertical motion fixes the speed and switches gravity off for the step, so the fighter
        // rises or sinks evenly while it lasts. A y of 0 leaves the normal fall alone.
        if (motion.y != 0) {
          me.vy = motion.y;
          g = 0;
        }
      }
    }
  } else if (const auto* t = s.as<FighterState::Throwing>()) {
    const auto& throw_def = d.moves[t->move_index].throw_;
    // In an air throw the thrower hangs still until the release frame, then gravity returns.
    if (throw_def && throw_def->air && me.state_frame < throw_def->release) {
      me.vx = 0;
      me.vy = 0;
      g = 0;
    } else {
      me.vx = 0;
    }
  } else if (s.is<FighterState::Launched>()) {
    // Each juggled hit adds a sixth of the gravity, which shortens long air combos: gravity 4 with
    // juggle 3 becomes 6.
    g = g + std::int64_t{me.juggle} * g / 6;
  } else {
    me.vx = 0;
  }

  me.x = saturate(std::int64_t{me.x} + me.vx + me.push);
  // Knockback is kept apart from vx, which many states clear, and fades by a sixth per step: 170,
  // 141, 117. Rounding toward zero makes it die out completely.
  me.push = saturate(std::int64_t{me.push} * 5 / 6);

  if (!(me.y <= 0 && me.vy == 0)) {
    // The height moves by the old speed before gravity is taken off: a jump at 60 with gravity 4
    // reaches 60 and continues at 56.
    const std::int64_t next_y = std::int64_t{me.y} + me.vy;
    me.vy = saturate(std::int64_t{me.vy} - g);
    if (next_y <= 0 && me.vy <= 0) {
      me.y = 0;
      me.vx = 0;
      me.vy = 0;
      me.air_jumps_used = 0;
      if (me.state.is<FighterState::Airborne>()) {
        me.enter(FighterState::Landing{3});
        events_.push_back(Event::Land{side});
      } else if (const auto* m = me.state.as<FighterState::Move>()) {
        const MoveDef& move = d.moves[m->move_index];
        // A special made for the air is punished with 15 frames of landing; other moves get the 3
        // of a plain jump.
        const bool long_landing = move.kind == Kind::Special && move.stance == Stance::Air;
        me.enter(FighterState::Landing{static_cast<std::uint16_t>(long_landing ? 15 : 3)});
        events_.push_back(Event::Land{side});
      } else if (me.state.is<FighterState::Launched>()) {
        // Someone without health stays down, since KnockedDown would lead on to getting up.
        if (me.health > 0) {
          me.enter(FighterState::KnockedDown{});
        } else {
          me.enter(FighterState::KnockedOut{});
        }
        events_.push_back(Event::Knockdown{side});
      }
    } else {
      me.y = saturate(std::max<std::int64_t>(next_y, 0));
    }
  }

  const std::int32_t limit = fighter::wall_limit(d);
  me.x = std::clamp(me.x, -limit, limit);
}

void Stepper::breaker_push() {
  for (std::size_t side = 0; side < 2; ++side) {
    if (!broke_[side]) {
      continue;
    }
    Fighter& opp = f(other(side));
    if (grounded_reactive(opp)) {
      opp.enter(FighterState::BlockStun{BREAKER_STUN, false});
    }
    // The push follows the facing of the side that broke free and takes effect in the next
    // physics(). Airborne opponents are pushed too but get no block stun.
    opp.push = f(side).facing * BREAKER_PUSH;
  }
}

// Plans both warps before applying either, so two warps in the same step are measured from the
// same old positions.
void Stepper::warps() {
  struct Planned {
    std::int32_t x;
    std::int32_t facing;
  };
  std::array<std::optional<Planned>, 2> planned;
  for (std::size_t side = 0; side < 2; ++side) {
    const Fighter& me = w_.fighters[side];
    const MoveDef* move = current_move(me, def(side));
    if (move == nullptr || !move->warp || me.state_frame != move->warp->at) {
      continue;
    }
    const std::int64_t opp_x = w_.fighters[other(side)].x;
    std::int64_t dir = sign(opp_x - me.x);
    if (dir == 0) {
      dir = me.facing;
    }
    // The target lies past the opponent. From -900 with the opponent at 900 and a distance of 400
    // it is 1300; if that is beyond the wall, the near side at 500 is used.
    std::int64_t t = opp_x + dir * move->warp->distance;
    if (std::abs(t) > fighter::wall_limit(def(side))) {
      t = opp_x - dir * move->warp->distance;
    }
    std::int32_t facing = sign(opp_x - t);
    // Landing exactly on the opponent gives no direction to face; keep the old one.
    if (facing == 0) {
      facing = me.facing;
    }
    planned[side] = Planned{saturate(t), facing};
  }
  for (std::size_t side = 0; side < 2; ++side) {
    if (!planned[side]) {
      continue;
    }
    Fighter& me = f(side);
    // The event carries the place being left, so it has to be made before x changes.
    events_.push_back(Event::Warp{side, me.x, me.y});
    me.x = planned[side]->x;
    me.facing = planned[side]->facing;
  }
}

// Separates overlapping fighters, then pulls them together if they are too far apart. It runs
// after all movement and warps, so the later stages see the corrected positions.
void Stepper::spacing() {
  Fighter& a = f(0);
  Fighter& b = f(1);
  auto out_of_play = [](const Fighter& x) {
    return x.state.is<FighterState::Thrown>() || x.state.is<FighterState::Damned>();
  };
  // While one is thrown or damned the pair may stand closer than their push widths, so both are
  // left in place.
  if (out_of_play(a) || out_of_play(b)) {
    return;
  }
  // At the same x the facing of side 0 decides who counts as left, which gives a definite order to
  // push them apart.
  const std::size_t ls = (a.x < b.x || (a.x == b.x && a.facing >= 0)) ? 0 : 1;
  const std::size_t rs = other(ls);
  Fighter& l = f(ls);
  Fighter& r = f(rs);
  const std::int64_t phl = def(ls).push_half;
  const std::int64_t phr = def(rs).push_half;
  const std::int64_t limit_l = fighter::wall_limit(def(ls));
  const std::int64_t limit_r = fighter::wall_limit(def(rs));
  std::int64_t xl = l.x;
  std::int64_t xr = r.x;
  auto lying = [](const Fighter& x) {
    return x.state.is<FighterState::KnockedDown>() || x.state.is<FighterState::KnockedOut>();
  };
  if (std::abs(std::int64_t{l.y} - r.y) <= PASS_THROUGH_HEIGHT && !lying(l) && !lying(r)) {
    const std::int64_t overlap = phl + phr - (xr - xl);
    if (overlap > 0) {
      // Rounding up leaves no overlap behind: with half widths of 300 and a distance of 500 the
      // overlap is 100 and each moves 50; for 101 each moves 51.
      const std::int64_t h = (overlap + 1) / 2;
      xl -= h;
      xr += h;
    }
    if (xl < -limit_l) {
      xl = -limit_l;
      // The one at the wall cannot give way, so the other takes the rest of the separation.
      xr = std::max(xr, xl + phl + phr);
    }
    if (xr > limit_r) {
      xr = limit_r;
      xl = std::min(xr - (phl + phr), xl);
    }
  }
  const std::int64_t distance = xr - xl;
  if (distance > MAX_DISTANCE) {
    // Brings the distance back to 5199 or 5200, with equal shares from both: 5204 gives 2 each,
    // 5201 gives 1 each.
    const std::int64_t p = (distance - (MAX_DISTANCE - 1)) / 2;
    xl += p;
    xr -= p;
  }
  l.x = saturate(xl);
  r.x = saturate(xr);
}

// Moves the projectiles in flight, adds new ones and then checks for a clash. Spawning after the
// flight means a new projectile stays at its starting point for its first step.
void Stepper::projectiles() {
  auto& list = w_.projectiles;
  // Flight, in list order; the ones that stay keep their order.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    Projectile p = list[k];
    const auto& pd = def(p.side).moves[p.move_index].projectile;
    if (!pd) {
      continue;
    }
    if (p.age < std::numeric_limits<std::uint16_t>::max()) {
      ++p.age;
    }
    p.x = saturate(std::int64_t{p.x} + std::int64_t{p.facing} * pd->speed.first);
    p.y = saturate(std::int64_t{p.y} + p.vy);
    p.vy = saturate(std::int64_t{p.vy} - pd->gravity);
    if (p.age >= pd->lifetime || std::abs(std::int64_t{p.x}) > PROJECTILE_EDGE || p.y < PROJECTILE_FLOOR) {
      continue;
    }
    // kept cannot run ahead of k, so this overwrites only entries that were already read.
    list[kept++] = p;
  }
  list.resize(kept);
  // New projectiles.
  const auto* judgment = w_.phase.as<Phase::Judgment>();
  for (std::size_t side = 0; side < 2; ++side) {
    const Fighter& me = w_.fighters[side];
    const auto* m = me.state.as<FighterState::Move>();
    if (m == nullptr) {
      continue;
    }
    const auto& pd = def(side).moves[m->move_index].projectile;
    // The spawn frame must match exactly, and a side whose projectile is still out gets no second
    // one.
    if (!pd || me.state_frame != pd->spawn || own_projectile_alive(w_, side)) {
      continue;
    }
    if (judgment != nullptr && judgment->winner != side) {
      continue;
    }
    Projectile p;
    p.side = side;
    p.move_index = m->move_index;
    p.x = saturate(std::int64_t{me.x} + std::int64_t{me.facing} * pd->offset.first);
    p.y = saturate(std::int64_t{me.y} + pd->offset.second);
    p.vy = pd->speed.second;
    p.facing = me.facing;
    p.age = 0;
    list.push_back(p);
    events_.push_back(Event::ProjectileSpawn{side, p.move_index, p.x, p.y});
  }
  // Clash of the two sides' first projectiles.
  const Projectile* first[2] = {nullptr, nullptr};
  // These pointers lead into the list, so nothing may be added or removed until the clash has been
  // decided.
  for (const Projectile& p : list) {
    if (first[p.side] == nullptr) {
      first[p.side] = &p;
    }
  }
  if (first[0] == nullptr || first[1] == nullptr) {
    return;
  }
  const auto box0 = w_.projectile_box(*first[0]);
  const auto box1 = w_.projectile_box(*first[1]);
  if (!box0 || !box1) {
    return;
  }
  if (const auto centre = collision::overlap_centre(*box0, *box1)) {
    events_.push_back(Event::ProjectileClash{centre->x, centre->y});
    // A clash removes all projectiles, not just the two that met.
    list.clear();
  }
}

void Stepper::throws() {
  // Running throws are handled before new grabs, so a throw that starts in this step is first
  // examined in the next one.
  throws_in_progress();
  grabs();
}

void Stepper::throws_in_progress() {
  for (std::size_t side = 0; side < 2; ++side) {
    Fighter& thrower = f(side);
    Fighter& victim = f(other(side));
    const auto* t = thrower.state.as<FighterState::Throwing>();
    if (t == nullptr || !victim.state.is<FighterState::Thrown>()) {
      continue;
    }
    const std::size_t move_index = t->move_index;
    const auto& td = def(side).moves[move_index].throw_;
    if (!td) {
      continue;
    }
    const std::int32_t dmg = attack_damage(thrower, def(side), td->damage);
    // The victim may break the throw with a fresh Throw press up to frame 10, except during
    // judgment.
    if (!w_.phase.is<Phase::Judgment>() && thrower.state_frame <= THROW_BREAK_LAST_FRAME &&
        victim.input.fresh_press(input::THROW)) {
      for (Fighter* x : {&thrower, &victim}) {
        x->enter(FighterState::ThrowBreak{});
        x->vx = x->facing * -THROW_RECOIL;
      }
      events_.push_back(Event::ThrowBreak{});
      return;
    }
    if (thrower.state_frame < td->release) {
      continue;
    }
    victim.enter(FighterState::Launched{});
    victim.vx = saturate(std::int64_t{td->launch.first} * thrower.facing);
    victim.vy = td->launch.second;
    // The throw counts as the first hit of a combo.
    victim.combo_hits = 1;
    victim.juggle = THROWN_JUGGLE;
    victim.combo_damage = dmg;
    victim.was_hit = true;
    victim.health = lower(victim.health, dmg, 0);
    thrower.meter = clamp_meter(std::int64_t{thrower.meter} + dmg / 6);
    if (thrower.health > 0) {
      // heal is a percentage of the damage: 50 percent of 120 gives back 60, up to full health.
      // The check above keeps a thrower at 0 from being revived.
      const std::int64_t healed = std::int64_t{thrower.health} + std::int64_t{td->heal} * dmg / 100;
      // A negative share drains the thrower, but health never goes below 0.
      thrower.health = saturate(std::max<std::int64_t>(std::min<std::int64_t>(healed, def(side).health), 0));
    }
    events_.push_back(
        Event::Hit{true, 1, dmg, side, move_index, victim.x, saturate(std::int64_t{victim.y} + THROW_HIT_HEIGHT)});
    w_.hit_stop = THROW_HIT_STOP;
  }
}

// Changes nothing, which lets grabs() ask for both sides before either one is altered.
std::optional<std::size_t> Stepper::can_grab(std::size_t side) const {
  const Fighter& me = w_.fighters[side];
  const Fighter& opp = w_.fighters[other(side)];
  const auto* grab = me.state.as<FighterState::Move>();
  if (grab == nullptr) {
    return std::nullopt;
  }
  const MoveDef* move = &def(side).moves[grab->move_index];
  if (!move->throw_) {
    return std::nullopt;
  }
  const data::ThrowDef& td = *move->throw_;
  if (!in_window(td.active, me.state_frame)) {
    return std::nullopt;
  }
  // Measured along the facing, so an opponent behind gives a negative reach and cannot be grabbed.
  const std::int64_t reach = (std::int64_t{opp.x} - me.x) * me.facing;
  if (reach < 0 || reach > td.range) {
    return std::nullopt;
  }
  const FighterState& os = opp.state;
  const bool vulnerable_move = os.is<FighterState::Move>() && !invincible_now(opp, def(other(side)));
  if (!td.air) {
    // Hit stun, block stun and getting up are absent from this list, so a ground throw cannot
    // catch someone who is still reeling.
    const bool grabbable = os.is<FighterState::Idle>() || os.is<FighterState::Walk>() ||
                           os.is<FighterState::Crouch>() || os.is<FighterState::Dash>() ||
                           os.is<FighterState::Landing>() || os.is<FighterState::Block>() ||
                           os.is<FighterState::Dazed>() || vulnerable_move;
    if (opp.y > 0 || !grabbable) {
      return std::nullopt;
    }
  } else {
    const bool grabbable = os.is<FighterState::Airborne>() || vulnerable_move;
    // An air throw needs the opponent off the ground and at most 800 above or below the thrower.
    if (opp.y <= 0 || !grabbable || std::abs(std::int64_t{opp.y} - me.y) > AIR_THROW_REACH) {
      return std::nullopt;
    }
  }
  if (w_.phase.is<Phase::RoundOver>() || w_.phase.is<Phase::MatchOver>()) {
    return std::nullopt;
  }
  if (const auto* j = w_.phase.as<Phase::Judgment>(); j != nullptr && j->winner != side) {
    return std::nullopt;
  }
  return grab->move_index;
}

void Stepper::grabs() {
  // Two grabs in the same step cancel out as a break instead of favouring side 0.
  const std::array<std::optional<std::size_t>, 2> grabbing{can_grab(0), can_grab(1)};
  if (grabbing[0] && grabbing[1]) {
    for (Fighter& x : w_.fighters) {
      x.enter(FighterState::ThrowBreak{});
      x.vx = x.facing * -THROW_RECOIL;
    }
    events_.push_back(Event::ThrowBreak{});
    return;
  }
  for (std::size_t gs = 0; gs < 2; ++gs) {
    if (!grabbing[gs]) {
      continue;
    }
    const std::size_t os = other(gs);
    Fighter& g = f(gs);
    Fighter& o = f(os);
    // An attack of the victim that is already touching the thrower wins over the grab.
    if (const MoveDef* om = current_move(o, def(os))) {
      const auto hurt = g.hurt_boxes(def(gs));
      for (std::size_t i = 0; i < om->hits.size(); ++i) {
        const data::HitDef& h = om->hits[i];
        const bool active = h.from <= o.state_frame && o.state_frame <= h.to;
        // There are eight bits for the landed hits, so a ninth hit shares the bit of the first.
        const bool landed = (o.hits_landed & (1u << (i % 8))) != 0;
        if (!active || landed) {
          continue;
        }
        const auto area = collision::place(h.area, o.x, o.y, o.facing);
        for (std::size_t k = 0; k < hurt.size(); ++k) {
          if (collision::overlaps(area, hurt[k])) {
            // The grab is given up and the attack is left for contacts(), which runs later in the
            // same step. Returning is enough, since just one side was grabbing.
            return;
          }
        }
      }
    }
    g.enter(FighterState::Throwing{*grabbing[gs]});
    o.enter(FighterState::Thrown{});
    o.facing = -g.facing;
    // The victim is brought to the thrower's height, where physics() leaves it until the release.
    o.y = g.y;
    for (Fighter* x : {&g, &o}) {
      x->vx = 0;
      x->push = 0;
      x->input.empty();
    }
    events_.push_back(Event::Throw{gs});
    return;
  }
}

// Works in passes: collect all contacts, decide which are blocked, apply them, then settle pushes
// and healing. Collecting first lets two attacks that touch in the same step both land.
void Stepper::contacts() {
  std::vector<Contact> found;
  for (std::size_t side = 0; side < 2; ++side) {
    Fighter& me = f(side);
    const auto* m = me.state.as<FighterState::Move>();
    if (m == nullptr) {
      continue;
    }
    const MoveDef& move = def(side).moves[m->move_index];
    for (std::size_t i = 0; i < move.hits.size(); ++i) {
      const data::HitDef& h = move.hits[i];
      const auto bit = static_cast<std::uint8_t>(1u << (i % 8));
      if (h.from > me.state_frame || me.state_frame > h.to || (me.hits_landed & bit) != 0) {
        continue;
      }
      const auto point = w_.touches(other(side), h.level, collision::place(h.area, me.x, me.y, me.facing));
      if (!point) {
        continue;
      }
      // Marking the hit at once keeps it from landing again on its later active frames.
      me.hits_landed |= bit;
      me.connected = true;
      found.push_back(Contact{side, m->move_index, point->x, point->y, h, me.facing, false, move.kind});
      // A move lands at most one of its hits per step, even when several are active together.
      break;
    }
  }
  // Projectiles in list order; one that touches is spent.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < w_.projectiles.size(); ++k) {
    const Projectile p = w_.projectiles[k];
    const auto box = w_.projectile_box(p);
    if (box) {
      const data::HitDef& h = def(p.side).moves[p.move_index].projectile->hit;
      if (const auto point = w_.touches(other(p.side), h.level, *box)) {
        // Projectiles count as specials whatever move made them, so they wear down a blocking
        // opponent.
        found.push_back(Contact{p.side, p.move_index, point->x, point->y, h, p.facing, true, Kind::Special});
        continue;
      }
    }
    w_.projectiles[kept++] = p;
  }
  w_.projectiles.resize(kept);
  if (found.empty()) {
    return;
  }

  // Guards are judged for all contacts before any is applied; otherwise the stun from the first
  // would change the answer for the second.
  std::vector<bool> blocked(found.size(), false);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const FighterState& ds = w_.fighters[other(found[i].side)].state;
    if (!guarding(ds)) {
      continue;
    }
    const bool crouching = crouching_guard(ds);
    switch (found[i].hit.level) {
      case Level::High:
      case Level::Mid: blocked[i] = true; break;
      // A low attack must be blocked crouching and an overhead standing; high and mid ones are
      // stopped by either guard.
      case Level::Low: blocked[i] = crouching; break;
      case Level::Overhead: blocked[i] = !crouching; break;
      case Level::Unblockable: blocked[i] = false; break;
    }
  }

  // Held back until all contacts are applied, so that a fighter brought to 0 by a later contact is
  // not healed by an earlier one.
  std::array<std::optional<std::int64_t>, 2> pending_push;
  std::array<std::optional<std::pair<std::int32_t, std::int32_t>>, 2> pending_heal;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Contact& c = found[i];
    const std::size_t as = c.side;
    const std::size_t ds = other(as);
    Fighter& a = f(as);
    Fighter& d = f(ds);
    const FighterDef& ddef = def(ds);
    const data::HitDef& hit = c.hit;
    const std::int32_t dmg = attack_damage(a, def(as), hit.damage);
    const std::int64_t f_ = c.facing;

    if (const MoveDef* dm = current_move(d, ddef);
        !c.projectile && dm != nullptr && dm->counter && in_window(dm->counter->window, d.state_frame)) {
      // An id that is not found falls through to an ordinary hit.
      if (const auto into = ddef.find(dm->counter->into)) {
        d.enter(FighterState::Move{*into});
        d.meter = clamp_meter(std::int64_t{d.meter} + dmg / 5);
        // A countered attack no longer counts as connected, so the attacker cannot cancel out of
        // it on that ground.
        a.connected = false;
        w_.hit_stop = COUNTER_HIT_STOP;
        events_.push_back(Event::Counter{ds, c.x, c.y});
        continue;
      }
    }
    const MoveDef* dm = current_move(d, ddef);
    // armored marks the armour as used, so a second hit goes through while that flag stays set.
    const bool armour = dm != nullptr && in_window(dm->armor, d.state_frame) && !d.armored;
    w_.hit_stop = std::max(w_.hit_stop, hit.hit_stop);

    std::int64_t amount = 0;
    if (blocked[i]) {
      // Only specials and supers hurt through a block, by an eighth: 40 becomes 5. The loss stops
      // at 1 health, so it cannot knock out.
      const std::int32_t chip = (c.kind == Kind::Special || c.kind == Kind::Super) ? dmg / 8 : 0;
      d.health = lower_not_below_one(d.health, chip);
      if (chip > 0) {
        d.was_hit = true;
      }
      // The guard's height is read before enter() replaces the state, so a crouching block stays a
      // crouching block.
      d.enter(FighterState::BlockStun{hit.block_stun, crouching_guard(d.state)});
      d.meter = clamp_meter(std::int64_t{d.meter} + dmg / 12);
      a.meter = clamp_meter(std::int64_t{a.meter} + dmg / 12);
      events_.push_back(Event::Block{as, c.x, c.y});
      amount = hit.push;
    } else if (armour) {
      d.armored = true;
      d.was_hit = true;
      d.health = lower_not_below_one(d.health, dmg / 2);
      events_.push_back(Event::Armor{as, c.x, c.y});
      // Armour takes half the damage and skips everything below, so the fighter is neither stunned
      // nor pushed and its move goes on.
      continue;
    } else {
      // Taken before the reaction changes the state, because the juggle count below must know
      // where the fighter was when hit.
      const bool air = d.in_air();
      const std::int64_t n = d.combo_hits;
      // n is the number of hits taken before this one. The first two do full damage, then each
      // costs 10 percent, down to 30 from the ninth on: a fourth hit of 40 is scaled to 80 percent
      // and does 32.
      const std::int64_t percent = n >= 9 ? 30 : std::min<std::int64_t>(100, 110 - 10 * n);
      // A hit that gets through does at least 1, even when its damage is zero or negative.
      const std::int32_t s = saturate(std::max<std::int64_t>(std::int64_t{dmg} * percent / 100, 1));
      d.health = saturate(std::max<std::int64_t>(std::int64_t{d.health} - s, 0));
      const data::Reaction& reaction = hit.reaction;
      using Tag = data::Reaction::Tag;
      if (reaction.tag == Tag::Trip) {
        d.enter(FighterState::Launched{});
        d.vx = saturate(20 * f_);
        d.vy = 45;
      } else if (reaction.tag == Tag::Launch) {
        d.enter(FighterState::Launched{});
        d.vx = saturate(std::int64_t{reaction.x} * f_);
        d.vy = reaction.y;
      } else if (air) {
        d.enter(FighterState::Launched{});
        d.vx = saturate(std::int64_t{hit.push / 2} * f_);
        d.vy = 75;
      } else if (d.health == 0) {
        d.enter(FighterState::Launched{});
        d.vx = saturate(45 * f_);
        d.vy = 90;
      } else {
        // From the fourth hit of a combo the stun shrinks by 2 per hit: 12 becomes 10, then 8. It
        // does not fall below 4.
        std::int64_t stun = std::int64_t{hit.hit_stun} - 2 * std::max<std::int64_t>(n + 1 - 3, 0);
        stun = std::max<std::int64_t>(stun, 0);
        if (stun < 5) {
          stun = 4;
        }
        d.enter(FighterState::HitStun{static_cast<std::uint16_t>(stun)});
        d.vx = 0;
        amount = hit.push;
      }
      d.combo_hits = static_cast<std::uint16_t>(std::min<std::int64_t>(n + 1, 0xFFFF));
      d.was_hit = true;
      d.combo_damage = saturate(std::int64_t{d.combo_damage} + s);
      if (air && d.juggle < 0xFFFF) {
        ++d.juggle;
      }
      d.meter = clamp_meter(std::int64_t{d.meter} + s / 10);
      d.slow = std::max(d.slow, hit.slow);
      a.meter = clamp_meter(std::int64_t{a.meter} + s / 5);
      if (hit.heal > 0) {
        pending_heal[as] = std::pair{s, hit.heal};
      }
      // Whether a hit is heavy depends on the damage before combo scaling, while the amount
      // reported is the scaled one.
      events_.push_back(Event::Hit{dmg >= HEAVY_DAMAGE, d.combo_hits, s, as, c.move_index, c.x, c.y});
    }

    // A defender with its back to the wall cannot slide, so the attacker is pushed away instead,
    // by at least half the push. A projectile is exempt, as its owner may be far off.
    if (std::int64_t{d.x} * f_ >= fighter::wall_limit(ddef) && !c.projectile) {
      const std::int64_t recoil = std::max<std::int64_t>(hit.push / 2, amount);
      pending_push[as] = pending_push[as].value_or(0) - recoil * f_;
    } else {
      pending_push[ds] = pending_push[ds].value_or(0) + amount * f_;
    }
  }
  for (std::size_t side = 0; side < 2; ++side) {
    Fighter& me = f(side);
    if (pending_push[side]) {
      // The collected push replaces what was left of an older one; several contacts in this step
      // were already added together.
      me.push = saturate(*pending_push[side]);
    }
    if (pending_heal[side] && me.health > 0) {
      const auto [dealt, percent] = *pending_heal[side];
      const std::int64_t healed = std::int64_t{me.health} + std::int64_t{dealt} * percent / 100;
      me.health = saturate(std::min<std::int64_t>(healed, def(side).health));
    }
  }
}

void Stepper::end_match(std::optional<std::size_t> winner) {
  // An empty winner stands for a draw.
  w_.phase = Phase::MatchOver{winner};
  w_.phase_frame = 0;
  events_.push_back(Event::MatchOver{winner});
}

void Stepper::phase_logic() {
  if (w_.phase.is<Phase::Intro>()) {
    if (w_.phase_frame >= INTRO_STEPS) {
      w_.phase = Phase::Fight{};
      w_.phase_frame = 0;
      events_.push_back(Event::Fight{});
    }
  } else if (w_.phase.is<Phase::Fight>()) {
    fight_logic();
  } else if (w_.phase.is<Phase::RoundOver>()) {
    round_over_logic();
  } else if (const auto* j = w_.phase.as<Phase::Judgment>()) {
    // The winner is passed by value, which matters because judgment_logic() may replace the phase
    // that j points into.
    judgment_logic(j->winner);
  }
}

// Runs the clock and decides whether the round is over. rage() comes before the decision because
// it can refill both the boss's health and the timer.
void Stepper::fight_logic() {
  bool time_flag = false;
  // A setting of 0 seconds means a round without a time limit.
  if (w_.rules.round_seconds > 0) {
    const std::uint32_t t = w_.round_timer;
    w_.round_timer = t > 0 ? t - 1 : 0;
    time_flag = t <= 1;
  }
  w_.rage(time_flag, events_);
  // The timer is read again after rage(): if a boss began to rage on the last step, it is no
  // longer 0 and the round goes on.
  const bool by_time = time_flag && w_.round_timer == 0;
  const bool by_knockout = w_.fighters[0].health == 0 || w_.fighters[1].health == 0;
  if (!by_time && !by_knockout) {
    return;
  }
  // The larger share of health wins by time and by knockout alike. Both at 0 is level, so a double
  // knockout has no winner.
  const int lead = compare_health(w_);
  const std::optional<std::size_t> winner =
      lead > 0 ? std::optional<std::size_t>{0} : (lead < 0 ? std::optional<std::size_t>{1} : std::nullopt);
  const bool untouched = winner && !w_.fighters[*winner].was_hit;
  const bool time_out = w_.fighters[0].health != 0 && w_.fighters[1].health != 0;
  events_.push_back(Event::RoundOver{untouched, time_out, winner});
  w_.projectiles.clear();
  // A throw cut off by the clock is released here, so the victim does not stay Thrown into the
  // next phase.
  if (by_time && (w_.fighters[0].state.is<FighterState::Thrown>() || w_.fighters[1].state.is<FighterState::Thrown>())) {
    for (Fighter& x : w_.fighters) {
      x.enter(FighterState::ThrowBreak{});
      x.vx = x.facing * -THROW_RECOIL;
    }
    events_.push_back(Event::ThrowBreak{});
  }
  w_.phase_frame = 0;
  if (!winner) {
    w_.phase = Phase::RoundOver{std::nullopt};
    return;
  }
  const std::size_t ws = *winner;
  ++w_.wins[ws];
  if (w_.wins[ws] >= w_.rules.rounds_to_win) {
    Fighter& loser = f(other(ws));
    // With 1 health the loser gets up from a fall and can be dazed. The cleared combo matters as
    // well: judgment_logic() takes a nonzero count as the finishing hit.
    loser.health = 1;
    loser.combo_hits = 0;
    w_.phase = Phase::Judgment{ws};
    events_.push_back(Event::Judgment{ws});
  } else {
    w_.phase = Phase::RoundOver{ws};
  }
}

void Stepper::round_over_logic() {
  if (w_.phase_frame < ROUND_OVER_STEPS) {
    return;
  }
  // Another round starts while the limit allows. Positions and health are rebuilt, but meter and
  // rage carry over from the last round.
  if (w_.round < MAX_ROUNDS) {
    ++w_.round;
    w_.round_timer = round_steps(w_.rules.round_seconds);
    w_.hit_stop = 0;
    w_.projectiles.clear();
    for (std::size_t side = 0; side < 2; ++side) {
      Fighter& me = f(side);
      Fighter next = fresh_fighter(def(side), side, w_.rules.health[side]);
      next.meter = me.meter;
      next.raging = me.raging;
      me = next;
    }
    w_.phase = Phase::Intro{};
    w_.phase_frame = 0;
    events_.push_back(Event::RoundStart{w_.round});
    return;
  }
  // After the last round the larger number of wins decides, and equal wins end in a draw.
  std::optional<std::size_t> winner;
  if (w_.wins[0] != w_.wins[1]) {
    winner = w_.wins[0] > w_.wins[1] ? 0 : 1;
  }
  end_match(winner);
}

// Ends the match after a finishing hit, a finished damnation or enough waiting. A running
// damnation comes first and holds off the time limits.
void Stepper::judgment_logic(std::size_t ws) {
  if (damnation_run(ws)) {
    return;
  }
  Fighter& loser = f(other(ws));
  if (w_.phase_frame >= 2 && loser.combo_hits != 0) {
    // A loser struck on the ground drops at once, while a launched one is left until it has landed
    // and is KnockedOut.
    if (loser.state.is<FighterState::HitStun>()) {
      loser.enter(FighterState::KnockedOut{});
      end_match(ws);
      return;
    }
    if (loser.state.is<FighterState::KnockedOut>()) {
      end_match(ws);
      return;
    }
  }
  if (w_.phase_frame >= JUDGMENT_FALL && loser.state.is<FighterState::Dazed>()) {
    loser.enter(FighterState::KnockedOut{});
    end_match(ws);
    return;
  }
  if (w_.phase_frame >= JUDGMENT_END) {
    end_match(ws);
  }
}

bool Stepper::damnation_run(std::size_t ws) {
  Fighter& winner = f(ws);
  const auto* damning = winner.state.as<FighterState::Damning>();
  if (damning == nullptr) {
    return false;
  }
  Fighter& loser = f(other(ws));
  const FighterDef& wd = def(ws);
  const data::DamnationDef& dd = wd.finisher(damning->damnation);
  const std::uint16_t sf = winner.state_frame;
  if (sf <= dd.approach) {
    const std::int64_t gap = std::int64_t{dd.gap} * winner.facing;
    const std::int64_t limit = fighter::wall_limit(wd);
    const std::int64_t target = std::clamp<std::int64_t>(loser.x - gap, -limit, limit);
    // The steps left, this one included. With an approach of 10, frame 1 covers a tenth of the way
    // and frame 10 divides by 1, so both arrive exactly.
    const std::int64_t r = std::int64_t{dd.approach} - sf + 1;
    winner.x = saturate(winner.x + (target - winner.x) / r);
    loser.x = saturate(loser.x + (target + gap - loser.x) / r);
  }
  for (std::size_t i = 0; i < dd.beats.size(); ++i) {
    if (dd.beats[i].first == sf) {
      // The pause stops state_frame as well, so the same beat is not met again when the steps
      // resume.
      w_.hit_stop = dd.beats[i].second;
      events_.push_back(Event::DamnationBeat{ws, i});
      break;
    }
  }
  if (sf >= dd.total) {
    winner.to_idle();
    end_match(ws);
  }
  return true;
}

// ---------------------------------------------------------------------------------
// The state hash: values are fed little-endian at their own width.

void hash_state(hash::Fnv& out, const FighterState& s) {
  // The tag goes in first, so states with equal contents, such as 3 frames of landing and 3 of hit
  // stun, still differ.
  out.u64(s.tag());
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // States without fields add just their tag. A new state that carries data needs its own
        // branch here, or worlds that differ in that data would hash alike.
        if constexpr (std::is_same_v<T, FighterState::Walk> || std::is_same_v<T, FighterState::Dash> ||
                      std::is_same_v<T, FighterState::Takeoff>) {
          out.i32(v.direction);
        } else if constexpr (std::is_same_v<T, FighterState::Landing> || std::is_same_v<T, FighterState::HitStun>) {
          out.u16(v.frames);
        } else if constexpr (std::is_same_v<T, FighterState::Block>) {
          out.flag(v.crouching);
        } else if constexpr (std::is_same_v<T, FighterState::BlockStun>) {
          out.u16(v.frames);
          out.flag(v.crouching);
        } else if constexpr (std::is_same_v<T, FighterState::Move> || std::is_same_v<T, FighterState::Throwing>) {
          out.u64(v.move_index);
        } else if constexpr (std::is_same_v<T, FighterState::Damning> || std::is_same_v<T, FighterState::Damned>) {
          out.u64(v.damnation);
        }
      },
      static_cast<const fighter::StateVariant&>(s));
}

// The order and width of the fields are part of the result, so changing either changes the hash of
// an unchanged fighter.
void hash_fighter(hash::Fnv& out, const Fighter& f) {
  out.i32(f.x);
  out.i32(f.y);
  out.i32(f.vx);
  out.i32(f.vy);
  out.i32(f.push);
  out.i32(f.facing);
  hash_state(out, f.state);
  out.u16(f.state_frame);
  out.i32(f.health);
  out.i32(f.meter);
  out.u8(f.hits_landed);
  out.flag(f.connected);
  out.flag(f.armored);
  out.u16(f.combo_hits);
  out.i32(f.combo_damage);
  out.u16(f.juggle);
  out.u8(f.air_jumps_used);
  out.u16(f.slow);
  out.flag(f.was_hit);
  out.flag(f.raging);
  out.u64(f.input.frames.size());
  for (const InputFrame frame : f.input.frames) {
    out.u16(frame);
  }
  out.u64(f.input.head);
  out.u64(f.input.len);
  out.u64(f.input.frozen);
}

void hash_optional_side(hash::Fnv& out, const std::optional<std::size_t>& side) {
  // Feeding the presence first keeps no winner apart from side 0.
  out.u64(side ? 1 : 0);
  if (side) {
    out.u64(*side);
  }
}

}  // namespace

World::World(Defs defs_in, Rules rules_in) : rules(rules_in), defs(std::move(defs_in)) {
  // Both definitions are needed by the code below and by all later steps, so a null one stops the
  // program here.
  if (!defs[0] || !defs[1]) {
    std::abort();
  }
  round_timer = round_steps(rules.round_seconds);
  rng = rng::Rng::seeded(rules.seed);
  for (std::size_t side = 0; side < 2; ++side) {
    fighters[side] = fresh_fighter(def(side), side, rules.health[side]);
  }
}

// Builds a world that starts at judgment. The wins and the loser's single point of health match
// what fight_logic() leaves behind. A winner other than 0 or 1 aborts.
World World::judgment(Defs defs_in, Rules rules_in, std::size_t winner) {
  if (winner > 1) {
    std::abort();
  }
  World w(std::move(defs_in), rules_in);
  w.wins[winner] = w.rules.rounds_to_win;
  w.fighters[other(winner)].health = 1;
  w.phase = Phase::Judgment{winner};
  w.phase_frame = 0;
  return w;
}

std::vector<Event> World::step(std::uint32_t input) {
  std::vector<Event> events;
  if (tick == 0) {
    events.push_back(Event::RoundStart{1});
  }
  ++tick;
  const bool frozen = hit_stop > 0;
  for (std::size_t side = 0; side < 2; ++side) {
    // Inputs are recorded during hit stop as well, marked as frozen, so a press made in the pause
    // still reaches the buffer.
    fighters[side].input.push(input::clean(input::side_frame(input, side)), frozen);
  }
  if (hit_stop > 0) {
    // A frozen step ends here: no clock, timer or position moves. Hit stop set during a step
    // therefore first takes effect on the next one.
    --hit_stop;
    return events;
  }
  Stepper(*this, events).run();
  return events;
}

// Gives a beaten boss on side 1 a second wind. It does nothing unless both the definition and the
// rules provide for a boss.
void World::rage(bool time_out, std::vector<Event>& events) {
  const FighterDef& boss_def = def(1);
  if (!boss_def.boss || !rules.boss) {
    return;
  }
  Fighter& boss = fighters[1];
  Fighter& hero = fighters[0];
  if (boss.raging) {
    // A boss that already rages gains meter once every 60 steps of the phase instead.
    if (phase_frame % 60 == 0) {
      boss.meter = clamp_meter(std::int64_t{boss.meter} + boss_def.boss->meter);
    }
    return;
  }
  // On time-out, trailing in health is enough to count as beaten; before that it takes 0 health.
  const bool beaten = time_out ? (boss.health == 0 || compare_health(*this) > 0) : boss.health == 0;
  if (!beaten) {
    return;
  }
  // The boss rages only when the hero would otherwise win the match, and not when both are down.
  // With two rounds to win, the hero must already have one.
  if (std::int64_t{wins[0]} + 1 < rules.rounds_to_win || hero.health == 0) {
    return;
  }
  boss.raging = true;
  // The boss's figure is a percentage of its full health: 50 percent of 1000 brings it back with
  // 500.
  boss.health = saturate(std::max<std::int64_t>(std::int64_t{boss_def.boss->health} * boss_def.health / 100, 1));
  boss.y = 0;
  boss.vx = 0;
  boss.vy = 0;
  boss.push = 0;
  boss.enter(FighterState::Rage{});
  boss.reset_combo();
  hero.push = hero.facing * -RAGE_PUSH;
  if (grounded_reactive(hero)) {
    hero.enter(FighterState::BlockStun{RAGE_STUN, false});
  }
  projectiles.clear();
  // The full timer is also the signal to fight_logic() that the round has not run out.
  round_timer = round_steps(rules.round_seconds);
  events.push_back(Event::Rage{1});
}

// Rules and definitions are not fed in, so equal hashes mean something only between worlds built
// from the same ones.
std::uint64_t World::state_hash() const {
  hash::Fnv out;
  {
    out.u32(tick);
    out.u64(fighters.size());
    for (const Fighter& f : fighters) {
      hash_fighter(out, f);
    }
    // The count goes in before the entries, which separates a list from the fields that follow it.
    // The order of the projectiles matters too.
    out.u64(projectiles.size());
    for (const Projectile& p : projectiles) {
      out.u64(p.side);
      out.u64(p.move_index);
      out.i32(p.x);
      out.i32(p.y);
      out.i32(p.vy);
      out.i32(p.facing);
      out.u16(p.age);
    }
    out.u64(phase.tag());
    if (const auto* r = phase.as<Phase::RoundOver>()) {
      hash_optional_side(out, r->winner);
    } else if (const auto* m = phase.as<Phase::MatchOver>()) {
      hash_optional_side(out, m->winner);
    } else if (const auto* j = phase.as<Phase::Judgment>()) {
      out.u64(j->winner);
    }
    out.u32(phase_frame);
    out.u8(round);
    out.u64(wins.size());
    out.u8(wins[0]);
    out.u8(wins[1]);
    out.u32(round_timer);
    out.u8(hit_stop);
    out.u64(rng.state);
  }
  return out.value();
}

std::optional<WorldBox> World::projectile_box(const Projectile& p) const {
  const auto& pd = def(p.side).moves[p.move_index].projectile;
  if (!pd) {
    return std::nullopt;
  }
  return collision::place(pd->hit.area, p.x, p.y, p.facing);
}

// Returns the point where an attack box meets the defender, or nothing if the defender cannot be
// touched. State and juggle are ruled out first; guarding does not prevent a touch, as contacts()
// settles blocks later.
std::optional<collision::Point> World::touches(std::size_t defender, Level level, const WorldBox& box) const {
  const Fighter& d = fighters[defender];
  const FighterDef& dd = def(defender);
  const FighterState& s = d.state;
  if (const auto* j = phase.as<Phase::Judgment>()) {
    // In judgment the dazed loser is the only target, and only after 30 frames, so attacks left
    // over from the deciding blow do not finish it at once.
    if (j->winner == defender || !s.is<FighterState::Dazed>() || d.state_frame < DAZED_UNTOUCHABLE) {
      return std::nullopt;
    }
  } else {
    const bool untouchable =
        s.is<FighterState::Throwing>() || s.is<FighterState::Thrown>() || s.is<FighterState::ThrowBreak>() ||
        s.is<FighterState::KnockedDown>() || s.is<FighterState::GetUp>() || s.is<FighterState::Breaker>() ||
        s.is<FighterState::Rage>() || s.is<FighterState::KnockedOut>() || s.is<FighterState::Victory>() ||
        s.is<FighterState::Damning>() || s.is<FighterState::Damned>();
    if (untouchable || invincible_now(d, dd)) {
      return std::nullopt;
    }
  }
  if (d.juggle > MAX_JUGGLE) {
    return std::nullopt;
  }
  // High attacks pass over a grounded fighter who crouches, guards low or uses a crouching move.
  if (level == Level::High && d.y <= 0) {
    const MoveDef* move = current_move(d, dd);
    const bool low_profile = s.is<FighterState::Crouch>() || (guarding(s) && crouching_guard(s)) ||
                             (move != nullptr && move->stance == Stance::Crouch);
    if (low_profile) {
      return std::nullopt;
    }
  }
  // The first hurt box in order that overlaps gives the point, not the one with the largest
  // overlap.
  const auto hurt = d.hurt_boxes(dd);
  for (std::size_t i = 0; i < hurt.size(); ++i) {
    if (const auto centre = collision::overlap_centre(box, hurt[i])) {
      return centre;
    }
  }
  return std::nullopt;
}

}  // namespace sim::world
