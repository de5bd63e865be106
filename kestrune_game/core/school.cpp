/*
 * Supplies the tutorial's lesson table, plays the opponent's side and judges after each step
 * whether the pupil met the goal. A caller asks opponent() for side 1's frame, runs the simulation
 * step, then hands its events to lesson_step() or trial_step(). These check the goal first, then
 * refill the fighters and count calm steps, and return a Reset for the caller to carry out. The
 * attack queue that opponent() fills also holds back the calm count, and once `done` is set both
 * sides of this come to rest.
 */
#include "kestrune_game/core/school.hpp"

#include <cstdlib>

#include "kestrune_game/core/training.hpp"

namespace kestrune::school {
namespace {

using sim::fighter::Fighter;
using sim::fighter::FighterState;
using sim::world::Event;
using I = Input;

// settle() gives this much meter back whenever both fighters are free, so a lesson that spends
// meter can be tried again at once.
constexpr std::int32_t FULL_METER = 300;
// The four attacks must stay 0 to 3: reached() turns a trigger button up to HK into bit `1 <<
// button`, and ALL_FOUR expects exactly those bits.
constexpr std::uint8_t LP = 0, HP = 1, LK = 2, HK = 3, BLOCK = 4, THROW = 5;
constexpr std::uint32_t BOTH_WAYS = 0b11;
constexpr std::uint32_t ALL_FOUR = 0b1111;

// A lesson's position is its task index, so the order matters: JUDGMENT_LESSON is 13 and must keep
// pointing at the last entry. Names and ids are views of string literals, which live as long as
// the program.
std::vector<Lesson> table() {
  std::vector<Lesson> t;
  t.push_back({.goal = Goal::Walk{},
               .name = "Walking",
               .text = "Walk towards your opponent and away again. You always face each other.",
               .steps = {{I::Forward{}}, {I::Back{}}}});
  t.push_back({.goal = Goal::JumpCrouch{},
               .name = "Up and down",
               .text = "Jump, then crouch. High punches miss everyone who crouches.",
               .steps = {{I::Up{}}, {I::Down{}}}});
  t.push_back({.goal = Goal::Dash{},
               .name = "Dash",
               .text = "Tap forward twice, quickly. Tapping back twice takes you out of reach.",
               .steps = {{I::Forward{}, I::Forward{}}},
               .count = 2});
  t.push_back({.goal = Goal::FourButtons{},
               .name = "Four attacks",
               .text = "Hit once with each button. Light attacks are fast, heavy ones hurt.",
               .steps = {{I::Button{LP}}, {I::Button{HP}}, {I::Button{LK}}, {I::Button{HK}}}});
  // The fighters start GAP = 1800 apart, so with a reach of 1050 the opponent first has to walk up
  // before it attacks.
  t.push_back({.goal = Goal::Block{},
               .dummy = Drill::Attack,
               .reach = 1050,
               .attacks = {{0, "hp"}},
               .name = "Block",
               .text = "Hold Block when the attack comes. Standing, you stop everything except low attacks.",
               .steps = {{I::Button{BLOCK}}},
               .count = 2});
  t.push_back({.goal = Goal::Block{},
               .dummy = Drill::Attack,
               .reach = 1100,
               .attacks = {{0, "sweep"}},
               .name = "Block low",
               .text = "This sweep goes for your feet. Crouch and block at the same time.",
               .steps = {{I::Down{}, I::Button{BLOCK}}},
               .count = 2});
  t.push_back({.goal = Goal::Throw{},
               .dummy = Drill::Guard,
               .name = "Throw",
               .text = "Your opponent blocks everything. Step close and throw: no block stops that.",
               .steps = {{I::Button{THROW}}}});
  t.push_back({.goal = Goal::BreakThrow{},
               .dummy = Drill::Attack,
               .reach = 750,
               .attacks = {{0, "throw"}},
               .name = "Break a throw",
               .text = "Now you are grabbed. Press Throw the moment you feel the grip.",
               .steps = {{I::Button{THROW}}}});
  t.push_back({.goal = Goal::Move{"morningstar"},
               .name = "Special moves",
               .text = "Tap the directions one after another, then the button. The button Special does it for you.",
               .steps = {{I::Move{"morningstar"}}},
               .count = 2});
  t.push_back({.goal = Goal::Move{"morningstar_ex"},
               .name = "Enhanced",
               .text = "Press Block right after the command. That costs one seal of Sin and makes the move stronger.",
               .steps = {{I::Move{"morningstar"}}, {I::Button{BLOCK}}}});
  t.push_back({.goal = Goal::Combo{{"lp", "lp2", "lp3"}},
               .name = "A combo",
               .text = "Press the next button while the attack before it hits. Step close first.",
               .steps = {{I::Button{LP}}, {I::Button{LP}}, {I::Button{HP}}}});
  // Each wait is counted from the last command frame of the part before it: `lp` follows the
  // wind-up directly, then come 11 idle frames, `lp2`, 4 idle frames and `soul_hook`.
  t.push_back({.goal = Goal::Breaker{},
               .dummy = Drill::Attack,
               .reach = 1000,
               .attacks = {{0, "lp"}, {11, "lp2"}, {4, "soul_hook"}},
               .name = "Breaker",
               .text = "Escape while you are being hit: hold forward and press Block. It costs two seals.",
               .steps = {{I::Forward{}, I::Button{BLOCK}}}});
  t.push_back({.goal = Goal::Move{"wrath"},
               .name = "Infernal Wrath",
               .text = "Three full seals are worth your strongest attack.",
               .steps = {{I::Move{"wrath"}}}});
  t.push_back({.goal = Goal::Judgment{},
               .name = "Judgment",
               .text = "Your opponent is beaten and sways. Step close and end it before they fall.",
               .steps = {{I::Damnation{"bow"}}}});
  return t;
}

bool both_free(const sim::world::World& world) { return world.fighters[0].free() && world.fighters[1].free(); }

// One fighter beyond the limit is enough; standing exactly at 3200 does not count.
bool astray(const sim::world::World& world) {
  return std::abs(world.fighters[0].x) > ASTRAY || std::abs(world.fighters[1].x) > ASTRAY;
}

// Widened to 64 bits before subtracting, so that two far apart 32-bit positions cannot overflow.
std::int64_t distance(const Fighter& a, const Fighter& b) {
  return std::abs(static_cast<std::int64_t>(a.x) - static_cast<std::int64_t>(b.x));
}

// Adds `bits` to the marks; true when that completed `all` just now.
bool completes(std::uint32_t& marks, std::uint32_t bits, std::uint32_t all) {
  // With marks 0b01, bits 0b10 and all 0b11 this returns true; the same call again returns false,
  // because the marks were already complete. A goal is therefore reported once, not on each later
  // step.
  const bool before = (marks & all) == all;
  marks |= bits;
  return !before && (marks & all) == all;
}

// Null when the index lies outside that side's move list, so callers test the pointer before
// reading it.
const sim::data::MoveDef* move_of(const sim::world::World& world, std::size_t side, std::size_t index) {
  const auto& moves = world.def(side).moves;
  return index < moves.size() ? &moves[index] : nullptr;
}

}  // namespace

std::span<const Lesson> lessons() {
  // Built on the first call and kept until the program ends, so spans and references into it stay
  // valid.
  static const std::vector<Lesson> all = table();
  return all;
}

void School::begin() {
  // The trials are moved out first because assigning a fresh School would drop them with
  // everything else.
  auto kept = std::move(trials);
  *this = School{};
  trials = std::move(kept);
}

// Also ends a running demonstration. A combo goal's marks are worked out from `attempt` again at
// the next check, so clearing it sets those back too.
void School::restart() {
  attempt = {};
  performer.reset();
  struck = false;
  calm = 0;
  queue.clear();
}

// Null for an unknown fighter as well as for an index past the end. The pointer leads into
// `trials` and is good only while that list is left alone.
const sim::trials::Trial* School::trial(std::string_view fighter, std::size_t index) const {
  auto found = trials.find(std::string(fighter));
  if (found == trials.end() || index >= found->second.size()) {
    return nullptr;
  }
  return &found->second[index];
}

// Call this once per step, before the step: each call may take a frame off the queue, so a second
// call would skip part of the attack.
InputFrame School::opponent(std::size_t task, const sim::world::World& world) {
  if (done != 0 || task >= lessons().size()) {
    return 0;
  }
  const Lesson& lesson = lessons()[task];
  switch (lesson.dummy) {
    case Drill::Stand: return 0;
    case Drill::Guard: return training::guard(world);
    case Drill::Attack: break;
  }
  const Fighter& me = world.fighters[1];
  const Fighter& pupil = world.fighters[0];
  // Being hit drops the rest of the attack; the opponent later walks up and winds up afresh.
  if (me.state.is<FighterState::HitStun>() || me.state.is<FighterState::Launched>()) {
    queue.clear();
    return 0;
  }
  // Queued frames go out before the checks for free fighters below. Otherwise an attack of several
  // parts would stop as soon as its first hit stunned the pupil.
  if (!queue.empty()) {
    const InputFrame frame = queue.front();
    queue.pop_front();
    return frame;
  }
  if (!me.free() || !(pupil.free() || pupil.in_air())) {
    return 0;
  }
  if (distance(me, pupil) > lesson.reach) {
    return me.facing > 0 ? sim::input::RIGHT : sim::input::LEFT;
  }
  // This call returns 0 itself, so an attack without a wait of its own comes after 46 idle frames:
  // this one and the 45 queued here.
  queue.assign(WIND_UP, 0);
  for (const Attack& attack : lesson.attacks) {
    queue.insert(queue.end(), attack.wait, 0);
    // A move without a known command adds no frames, though its wait stays in the queue.
    if (auto frames = sim::trials::step_inputs(world.def(1), attack.move)) {
      for (InputFrame frame : *frames) {
        // The direction is settled here, when the attack is queued; turning round later does not
        // mirror the waiting frames.
        queue.push_back(sim::input::facing_frame(frame, me.facing));
      }
    }
  }
  return 0;
}

// Call once per step, since it updates `marks` or `attempt`. Goals give the marks different
// meanings, so they must start from zero when the lesson changes, as begin() does.
bool School::reached(const Goal& goal, const sim::world::World& world, std::span<const Event> events) {
  const Fighter& pupil = world.fighters[0];
  auto any = [&events]<class E>(auto&& test) {
    for (const Event& event : events) {
      if (const E* e = event.as<E>(); e && test(*e)) {
        return true;
      }
    }
    return false;
  };
  auto by_pupil = [](const auto& e) { return e.side == 0; };

  if (goal.is<Goal::Walk>()) {
    const auto* walk = pupil.state.as<FighterState::Walk>();
    // Walking in the positive direction sets bit 0, in the negative direction bit 1; any other
    // state adds nothing.
    const std::uint32_t bit = walk == nullptr ? 0 : walk->direction > 0 ? 1 : walk->direction < 0 ? 2 : 0;
    return completes(marks, bit, BOTH_WAYS);
  }
  if (goal.is<Goal::JumpCrouch>()) {
    // The two bits may arrive in either order, so crouching before the jump completes the goal
    // too.
    std::uint32_t bits = any.operator()<Event::Jump>(by_pupil) ? 1 : 0;
    bits |= pupil.state.is<FighterState::Crouch>() ? 2 : 0;
    return completes(marks, bits, BOTH_WAYS);
  }
  if (goal.is<Goal::Dash>()) {
    // Remembers whether the pupil dashed at the last check, so one long dash counts once.
    const bool dashing = pupil.state.is<FighterState::Dash>();
    const bool fresh = dashing && marks == 0;
    marks = dashing ? 1 : 0;
    return fresh;
  }
  if (goal.is<Goal::FourButtons>()) {
    std::uint32_t bits = 0;
    for (const Event& event : events) {
      const auto* hit = event.as<Event::Hit>();
      if (hit == nullptr || hit->side != 0) {
        continue;
      }
      const sim::data::MoveDef* move = move_of(world, 0, hit->move_index);
      // Hits by moves without a trigger, or with a button beyond HK, add no bit. Several hits in
      // one step are gathered before the check.
      if (move != nullptr && move->trigger) {
        const auto button = static_cast<unsigned>(move->trigger->button);
        if (button <= HK) {
          bits |= 1u << button;
        }
      }
    }
    return completes(marks, bits, ALL_FOUR);
  }
  if (goal.is<Goal::Block>()) {
    // The event carries the attacker's side, so a block by the pupil shows up as side 1.
    return any.operator()<Event::Block>([](const Event::Block& e) { return e.side == 1; });
  }
  if (goal.is<Goal::Throw>()) {
    return any.operator()<Event::Throw>(by_pupil);
  }
  if (goal.is<Goal::BreakThrow>()) {
    return any.operator()<Event::ThrowBreak>([](const auto&) { return true; });
  }
  if (const auto* wanted = goal.as<Goal::Move>()) {
    auto named = [&](const auto& e) {
      const sim::data::MoveDef* move = move_of(world, 0, e.move_index);
      return e.side == 0 && move != nullptr && move->id == wanted->id;
    };
    // An enhanced version is announced by its own event with its own id, which is why both kinds
    // are searched.
    return any.operator()<Event::MoveStart>(named) || any.operator()<Event::Enhanced>(named);
  }
  if (const auto* combo = goal.as<Goal::Combo>()) {
    // The trial is rebuilt on each call; the progress between steps lives in `attempt`.
    sim::trials::Trial trial{.gap = GAP, .steps = {}};
    for (std::string_view id : combo->ids) {
      trial.steps.push_back({0, std::string(id)});
    }
    const bool complete = attempt.observe(world.def(0), trial, events);
    // Two finished steps give (1 << 2) - 1 = 0b11. Shifting a 32-bit value by 32 is undefined,
    // hence the separate case.
    marks = attempt.done >= 32 ? ~0u : (1u << attempt.done) - 1;
    return complete;
  }
  if (goal.is<Goal::Breaker>()) {
    return any.operator()<Event::Breaker>(by_pupil);
  }
  if (goal.is<Goal::Judgment>()) {
    return any.operator()<Event::DamnationStart>(by_pupil);
  }
  return false;
}

namespace {

// What a passed task still counts: the steps of its "Well done", not while the pupil
// performs a Damnation or the fight stands in hit stop.
void praise(School& school, const sim::world::World& world) {
  if (!world.fighters[0].state.is<FighterState::Damning>() && world.hit_stop == 0) {
    ++school.since;
  }
}

void pass(School& school) {
  school.done = 1;
  school.since = 0;
  school.chime = true;
}

// Between exchanges: notes whether one happened and gives both fighters back full health
// and meter while they stand free.
void settle(School& school, sim::world::World& world, std::span<const Event> events) {
  for (const Event& event : events) {
    // A block is not listed, so an exchange of blocks alone does not start the calm count.
    if (event.is<Event::Hit>() || event.is<Event::ThrowBreak>() || event.is<Event::Breaker>()) {
      school.struck = true;
    }
  }
  // Waiting for both to be free keeps damage visible until the exchange is over.
  if (both_free(world)) {
    for (std::size_t side = 0; side < 2; ++side) {
      world.fighters[side].health = world.def(side).health;
      world.fighters[side].meter = FULL_METER;
    }
  }
}

void count_calm(School& school, const sim::world::World& world, InputFrame player) {
  // A single step that breaks one of these conditions sets the count back to zero, so only an
  // unbroken run leads to a restart.
  if (both_free(world) && school.queue.empty() && player == 0 && school.struck) {
    ++school.calm;
  } else {
    school.calm = 0;
  }
}

}  // namespace

Reset School::lesson_step(std::size_t task, sim::world::World& world, std::span<const Event> events,
                          InputFrame player) {
  if (done == 1) {
    praise(*this, world);
    return Reset::None;
  }
  if (task < lessons().size()) {
    const Lesson& lesson = lessons()[task];
    // `count` rises only when the goal was reached in this step. A success short of the required
    // number goes on to the refill below, while the passing step returns before it.
    if (reached(lesson.goal, world, events) && ++count >= lesson.count) {
      pass(*this);
      return Reset::None;
    }
  }
  settle(*this, world, events);
  // This lesson starts over by the match phase alone; calm or distance do not reset it.
  if (task == JUDGMENT_LESSON) {
    if (world.phase.is<sim::world::Phase::MatchOver>() && world.phase_frame >= JUDGMENT_AGAIN) {
      restart();
      return Reset::Judgment;
    }
    count_calm(*this, world, player);
    return Reset::None;
  }
  count_calm(*this, world, player);
  // The 41st calm step is the first to pass this test, and only with a fighter out of bounds.
  if (calm > CALM_STEPS && astray(world)) {
    restart();
    return Reset::Place;
  }
  return Reset::None;
}

Reset School::trial_step(const sim::trials::Trial* trial, sim::world::World& world, std::span<const Event> events,
                         InputFrame player) {
  if (done == 1) {
    praise(*this, world);
    return Reset::None;
  }
  if (trial == nullptr) {
    return Reset::None;
  }
  // observe() stands first so that the attempt follows a demonstration as well, but with a
  // performer present a complete combo does not pass.
  if (attempt.observe(world.def(0), *trial, events) && !performer) {
    pass(*this);
    return Reset::None;
  }
  settle(*this, world, events);
  count_calm(*this, world, player);
  // Unlike a lesson, a trial starts over after the calm wherever the fighters stand.
  if (calm > CALM_STEPS) {
    restart();
    return Reset::Place;
  }
  return Reset::None;
}

}  // namespace kestrune::school
