/*
 * Connects the fixed-step fight simulation to the engine: it builds matches, picks the input word
 * for a step, advances the world and passes its events on. A Match holds the world, the Source of
 * its inputs, the replay record, the score and a Snapshot of the step before, which moment blends
 * with the present for drawing. The begin system swaps in the match waiting in Upcoming and sets
 * loading::Ready to false; step and screenshot then wait until it is true. A step runs from the
 * controls through type_specials, next_inputs and advance to after_step, which may rebuild the
 * world for a lesson.
 */
#include "kestrune_game/match/bridge.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/hierarchy.hpp"
#include "engine/log.hpp"
#include "engine/render.hpp"
#include "engine/window.hpp"
#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/leave.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/core/ready.hpp"
#include "kestrune_game/core/school.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/input/input.hpp"
#include "kestrune_game/match/replay_file.hpp"
#include "kestrune_sim/trials.hpp"

namespace kestrune::bridge {

using sim::fighter::FighterState;
using sim::world::Event;
using sim::world::Phase;
using sim::world::World;
namespace in = sim::input;

namespace {

// The rules of every match the command line builds, except a replay's own.
sim::world::Rules direct_rules() { return flow::match_rules(1); }

constexpr std::uint32_t AUTOPLAY_SKILL = 90;
// Goes to the Ai of a side without a computer driver: Source::sides builds both Ais regardless,
// and a training dummy is handed side 1's.
constexpr std::uint32_t DEFAULT_SKILL = 60;
// The intro lasts INTRO_STEPS; anything far beyond means the fight will never start.
constexpr std::uint32_t BACKDROP_STEP_LIMIT = 100 * sim::world::INTRO_STEPS;
// The backdrop's fighters stand at -1150 and 1150, so 2300 apart.
constexpr std::int32_t BACKDROP_X = 1150;
// The four direction bits of a frame: anything above is a button.
constexpr InputFrame STEERING = 0x000F;
constexpr std::int32_t FULL_METER = 300;
// Neutral steps before a shown move's own inputs.
constexpr std::size_t SHOW_LEAD_FRAMES = 10;
// Neutral steps before the walk to the finisher: one second at 60 steps a second.
constexpr std::uint32_t JUDGMENT_LEAD_FRAMES = 60;
constexpr std::int32_t SHOW_DISTANCE = 1100;
constexpr std::int32_t MOVING_PROJECTILE_DISTANCE = 2400;
// Neutral frames between the jump press and an air move's command, which needs the fighter off the
// ground.
constexpr std::size_t AIR_RISE_FRAMES = 14;

// Frames for side 0 as step inputs: side 1 receives nothing.
void widen(const std::vector<InputFrame>& frames, std::vector<std::uint32_t>& out) {
  for (InputFrame f : frames) out.push_back(f);
}

// The result points into def.moves, so it is valid just as long as def is; null means that no move
// has this id.
const sim::data::MoveDef* find_move(const sim::data::FighterDef& def, std::string_view id) {
  auto i = def.find(id);
  return i ? &def.moves[*i] : nullptr;
}

// A chain of follow-ups or enhanced forms longer than the move list must loop.
std::optional<std::vector<InputFrame>> move_frames(const sim::data::FighterDef& def, std::string_view m,
                                                   std::size_t depth) {
  if (depth > def.moves.size()) return std::nullopt;
  const auto* move = find_move(def, m);
  if (!move) return std::nullopt;
  // The move's own command with extra directions held. A move without a trigger gives nullopt,
  // which makes the whole sequence fail.
  auto trigger = [&](InputFrame extra) -> std::optional<std::vector<InputFrame>> {
    if (!move->trigger) return std::nullopt;
    return sim::trials::command(*move->trigger, extra);
  };
  // A follow-up: the parent's inputs, a wait into the parent's cancel window (its first
  // hit's freeze included), then the follow-up's own command.
  if (!move->follows.empty()) {
    // A move may follow several parents; the first one listed is the one performed.
    const std::string& parent_id = move->follows.front();
    auto frames = move_frames(def, parent_id, depth + 1);
    const auto* parent = find_move(def, parent_id);
    if (!frames || !parent || !parent->cancel) return std::nullopt;
    // With a cancel window that opens at frame 12 and a first hit that freezes for 8, this waits
    // 20 neutral frames. A parent without hits adds no freeze.
    std::size_t wait = parent->cancel->first + (parent->hits.empty() ? 0u : parent->hits.front().hit_stop);
    frames->insert(frames->end(), wait, InputFrame{0});
    auto own = trigger(0);
    if (!own) return std::nullopt;
    frames->insert(frames->end(), own->begin(), own->end());
    return frames;
  }
  // An enhanced form: its plain move, then Block pressed right after the start.
  for (const auto& e : def.moves) {
    // The link runs from the plain move to its enhanced form, so the plain move is found by
    // searching for the one that names m.
    if (e.enhanced && *e.enhanced == m) {
      auto frames = move_frames(def, e.id, depth + 1);
      if (!frames) return std::nullopt;
      // One neutral frame separates the plain command from Block, so Block arrives as a fresh
      // press even if the command ended with it held.
      frames->push_back(0);
      frames->push_back(in::BLOCK);
      return frames;
    }
  }
  switch (move->stance) {
    case sim::data::Stance::Crouch: return trigger(in::DOWN);
    case sim::data::Stance::Air: {
      auto own = trigger(0);
      if (!own) return std::nullopt;
      // The jump: one frame of Up and 14 neutral ones, so the move's command starts on the
      // sixteenth frame.
      std::vector<InputFrame> frames{in::UP};
      frames.insert(frames.end(), AIR_RISE_FRAMES, InputFrame{0});
      frames.insert(frames.end(), own->begin(), own->end());
      return frames;
    }
    case sim::data::Stance::Stand: break;
  }
  return trigger(0);
}

// The score's points, all earned by player one: per whole second left on the clock of a won
// round, for a won round without being hit, for the match, for a Damnation begun, per point of
// damage dealt, per hit of a combo of three hits or more, and for the first hit of a round.
constexpr std::uint32_t POINTS_PER_SECOND_LEFT = 50;
constexpr std::uint32_t UNTOUCHED_POINTS = 5000;
constexpr std::uint32_t VICTORY_POINTS = 2000;
constexpr std::uint32_t DAMNATION_POINTS = 5000;
constexpr std::uint32_t POINTS_PER_DAMAGE = 10;
constexpr std::uint32_t POINTS_PER_COMBO_HIT = 60;
constexpr std::uint32_t FIRST_BLOOD_POINTS = 500;
// The shortest chain whose hits earn combo points.
constexpr std::uint16_t COMBO_HITS = 3;
// The round clock counts steps.
constexpr std::uint32_t STEPS_PER_SECOND = 60;

}  // namespace

// Expects the world as it is after the step that produced the events, since the time bonus reads
// the round clock from it. Points are added to the tally, so it grows over the rounds until
// begin_again clears it.
void tally_up(sim::score::Tally& t, const World& world, const std::vector<Event>& events) {
  // Whole seconds count: 2759 steps left are 45 seconds, worth 2250 points.
  const std::uint32_t time_points = (world.round_timer / STEPS_PER_SECOND) * POINTS_PER_SECOND_LEFT;
  for (const Event& e : events) {
    if (e.is<Event::RoundStart>()) {
      t.blooded = false;
    } else if (const auto* over = e.as<Event::RoundOver>()) {
      if (over->winner == std::size_t{0}) {
        t.time += time_points;
        if (over->untouched) t.untouched += UNTOUCHED_POINTS;
      }
    } else if (const auto* match = e.as<Event::MatchOver>()) {
      if (match->winner == std::size_t{0}) t.victory += VICTORY_POINTS;
    } else if (const auto* damn = e.as<Event::DamnationStart>()) {
      if (damn->side == 0) t.damnation += DAMNATION_POINTS;
    } else if (const auto* hit = e.as<Event::Hit>()) {
      if (hit->side == 0) {
        // Widened to 64 bits before the sign is turned, because negating the lowest 32-bit value
        // would overflow.
        const auto dealt = static_cast<std::uint32_t>(hit->damage < 0 ? -static_cast<std::int64_t>(hit->damage)
                                                                      : static_cast<std::int64_t>(hit->damage));
        t.damage += dealt * POINTS_PER_DAMAGE;
        // The running combo count is multiplied, so longer chains pay more for each further hit:
        // the third hit adds 180, the fourth 240, and a chain of four gives 420 in all.
        if (hit->combo >= COMBO_HITS) t.combos += static_cast<std::uint32_t>(hit->combo) * POINTS_PER_COMBO_HIT;
        if (!t.blooded) t.first_blood += FIRST_BLOOD_POINTS;
      }
      // Set by a hit from either side, so player one earns the first-hit points just when side 1
      // has not hit earlier in the round.
      t.blooded = true;
    }
  }
}

namespace {

// The judgment of --judgment and --finisher.
std::expected<Match, std::string> judgment(const cli::Options& options, sim::world::Defs defs) {
  // Builds the world in its judgment phase, then scripts a wait, a walk into the middle of the
  // finisher's range and the finisher's command. An unknown finisher id is an error; an empty one
  // takes the fighter's first.
  World world = World::judgment(defs, direct_rules(), 0);
  const auto& def = *defs[0];
  const sim::data::DamnationDef* damnation = nullptr;
  const std::string& f = options.finisher;
  if (f.empty()) {
    damnation = &def.finisher(0);
  } else {
    for (const auto& d : def.damnations)
      if (d.id == f) {
        damnation = &d;
        break;
      }
    // The stage's own finisher belongs to no fighter, so it is tried after the fighter's list has
    // no match.
    if (!damnation && f == sim::data::STAGE_KILL->id) damnation = &*sim::data::STAGE_KILL;
    if (!damnation) return std::unexpected(fmt::format("{} has no Damnation {}", def.name, f));
  }
  // A fighter that cannot walk forward stays where it stands instead of dividing by zero.
  std::int64_t walk = 0;
  if (def.walk_forward != 0) {
    const std::int64_t mid = (static_cast<std::int64_t>(damnation->range.first) + damnation->range.second) / 2;
    // Steps to walk, rounded towards zero. With fighters at -500 and 500, a range of 200 to 400
    // and a speed of 20, the middle is 300, the way 700 and the walk 35 steps. A negative result
    // means that side 0 is already nearer, and no walk is added.
    walk = (static_cast<std::int64_t>(world.fighters[1].x) - (world.fighters[0].x + mid)) / def.walk_forward;
  }
  std::vector<InputFrame> frames(JUDGMENT_LEAD_FRAMES, InputFrame{0});
  if (walk >= 1) frames.insert(frames.end(), static_cast<std::size_t>(walk), in::RIGHT);
  auto command = sim::trials::command(damnation->trigger, 0);
  frames.insert(frames.end(), command.begin(), command.end());
  // The walk was worked out with side 0 at its original place, so changing sides comes afterwards
  // and has to mirror the directions too.
  if (options.swap) {
    std::swap(world.fighters[0].x, world.fighters[1].x);
    for (auto& frame : frames) frame = in::mirror(frame);
  }
  std::size_t used = 0;
  // For a picture the lead-in is played here, up to the step on which the finisher starts. The
  // Match is built from that world and takes its tick as start_tick, so screenshot_at counts from
  // the start of the finisher.
  if (options.screenshot_at) {
    while (!world.fighters[0].state.is<FighterState::Damning>()) {
      if (used == frames.size()) return std::unexpected(std::string("the finisher does not start"));
      world.step(frames[used++]);
    }
  }
  // Frames already played must go, or the script would repeat them; without a screenshot none were
  // used.
  frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(used));
  return Match(std::move(world), Source::script(frames));
}

// Plays one move of side 0 in a training ring, at a distance that suits it.
std::expected<Match, std::string> showcase(std::string_view m, sim::world::Defs defs) {
  const auto& def = *defs[0];
  auto words = show_inputs(def, m);
  if (!words) return std::unexpected(fmt::format("{} has no move {}", def.name, m));
  std::int32_t distance = SHOW_DISTANCE;
  if (const auto* move = find_move(def, m); move && move->projectile) {
    const auto& p = *move->projectile;
    // A projectile with speed gets room to travel. One that stands still appears at a fixed
    // offset, so the opponent is placed right there to be hit.
    distance = p.speed != std::pair<std::int32_t, std::int32_t>{0, 0} ? MOVING_PROJECTILE_DISTANCE : p.offset.first;
  }
  return Match(sim::trials::ring(defs, direct_rules(), distance), Source::words(*words));
}

// The recorded fighters, rules and inputs are used, so the fighter options of the command line
// have no effect. Errors from parsing or from building the world carry the file's path.
std::expected<Match, std::string> from_replay(const std::filesystem::path& path, const std::filesystem::path& assets) {
  auto text = model::read_asset(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto replay = sim::replay::Replay::from_text(*text);
  if (!replay) return std::unexpected(fmt::format("{}: {}", path.string(), replay.error()));
  sim::world::Defs defs;
  for (std::size_t side = 0; side < 2; ++side) {
    auto def = load(assets, replay->fighters[side]);
    if (!def) return std::unexpected(def.error());
    defs[side] = *def;
  }
  auto world = replay->world(defs);
  if (!world) return std::unexpected(fmt::format("{}: {}", path.string(), sim::replay::message(world.error())));
  source::Script script;
  for (const auto& entry : replay->inputs)
    if (entry.count > 0) script.runs.push_back({entry.count, in::step_input(entry.side0, entry.side1)});
  return Match(std::move(*world), Source(std::move(script)));
}

}  // namespace

namespace {

void write_events(engine::World& w, const std::vector<Event>& events) {
  for (const Event& e : events) w.write(FightEvent{e});
}

}  // namespace

// ---- sources ----

std::uint32_t source::Script::next() {
  // Moves past finished runs, and past runs of count zero. Runs of {2, A} and {1, B} give A, A, B
  // and then 0 on each later call.
  while (at < runs.size() && played >= runs[at].count) {
    ++at;
    played = 0;
  }
  if (at >= runs.size()) return 0;
  ++played;
  return runs[at].word;
}

// Steps still to come, capped at limit; the sum stops as soon as it reaches the cap. With runs of
// 5 and 3 and two steps of the first played, 6 are left, and a limit of 4 gives 4.
std::uint64_t source::Script::left(std::uint64_t limit) const {
  std::uint64_t n = 0;
  for (std::size_t i = at; i < runs.size() && n < limit; ++i) n += runs[i].count - (i == at ? played : 0);
  return std::min(n, limit);
}

Source Source::sides(std::array<Driver, 2> drivers, std::uint64_t seed) {
  auto skill = [](const Driver& d) {
    const auto* cpu = d.as<Driver::Cpu>();
    return cpu ? cpu->skill : DEFAULT_SKILL;
  };
  // Distinct seeds for the two sides, also between neighbouring matches: seed 1 gives 3 and 4,
  // seed 2 gives 5 and 6.
  std::array<sim::ai::Ai, 2> ais{sim::ai::Ai(skill(drivers[0]), seed * 2 + 1),
                                 sim::ai::Ai(skill(drivers[1]), seed * 2 + 2)};
  return Source(source::Sides{Boxed<std::array<sim::ai::Ai, 2>>(std::move(ais)), drivers});
}

Source Source::script(const std::vector<InputFrame>& frames) {
  std::vector<std::uint32_t> words(frames.begin(), frames.end());
  return Source::words(words);
}

// Packs equal neighbours into runs: A, A, B becomes {2, A} and {1, B}. A run whose counter is full
// is followed by a new one with the same word.
Source Source::words(const std::vector<std::uint32_t>& words) {
  source::Script script;
  for (std::uint32_t w : words) {
    if (!script.runs.empty() && script.runs.back().word == w && script.runs.back().count < UINT32_MAX)
      ++script.runs.back().count;
    else
      script.runs.push_back({1, w});
  }
  return Source(std::move(script));
}

Snapshot Snapshot::of(const World& world) {
  Snapshot s;
  s.take(world);
  return s;
}

// Has to run before the world steps, as it does in advance; taken afterwards, it would equal the
// present and moment would have nothing to blend.
void Snapshot::take(const World& world) {
  phase = world.phase;
  phase_frame = world.phase_frame;
  // Assigned in place: the list keeps its room from step to step.
  projectiles = world.projectiles;
  for (std::size_t side = 0; side < 2; ++side) {
    const auto& f = world.fighters[side];
    fighters[side] = {f.state, f.state_frame, f.vy};
    positions[side] = {f.x, f.y};
  }
}

// ---- the match ----

Match::Match(World w, Source s)
    : source(std::move(s)),
      world(std::move(w)),
      previous(Snapshot::of(world)),
      replay(world),
      arena(arena::home(world.def(1).id)),
      start_tick(world.tick) {}

// Steps the intro through before the Match exists, so its replay and its snapshot begin with the
// fight already running, the fighters placed and their meters full. The empty script feeds neutral
// input.
std::expected<Match, std::string> Match::backdrop(const std::filesystem::path& assets) {
  sim::world::Defs defs;
  const std::array<std::string_view, 2> ids{"lucifer", "devil"};
  for (std::size_t side = 0; side < 2; ++side) {
    auto def = load(assets, ids[side]);
    if (!def) return std::unexpected(def.error());
    defs[side] = *def;
  }
  // Untimed, so that the backdrop fight never ends by the clock.
  auto rules = direct_rules();
  rules.round_seconds = 0;
  World world(defs, rules);
  for (std::uint32_t n = 0; !world.phase.is<Phase::Fight>(); ++n) {
    // Reports an error instead of looping forever if the phase never becomes Fight.
    if (n == BACKDROP_STEP_LIMIT) return std::unexpected(std::string("the backdrop fight does not start"));
    world.step(0);
  }
  world.fighters[0].x = -BACKDROP_X;
  world.fighters[1].x = BACKDROP_X;
  world.fighters[0].meter = FULL_METER;
  world.fighters[1].meter = FULL_METER;
  return Match(std::move(world), Source(source::Script{}));
}

// The first option that applies wins, in the order replay, judgment, show, mash; without any of
// them it is an ordinary fight. A replay is taken first because it names its own fighters.
std::expected<Match, std::string> Match::described(const cli::Options& options, const std::filesystem::path& assets) {
  if (options.replay) return from_replay(*options.replay, assets);
  sim::world::Defs defs;
  const std::array<const std::string*, 2> ids{&options.p1, &options.p2};
  for (std::size_t side = 0; side < 2; ++side) {
    auto def = load(assets, *ids[side]);
    if (!def) return std::unexpected(def.error());
    defs[side] = *def;
  }
  if (options.judgment) return judgment(options, defs);
  if (options.show) return showcase(*options.show, defs);
  if (options.mash) {
    return Match(World(defs, direct_rules()), Source(source::Mash::seeded(*options.mash)));
  }
  const Driver first = options.autoplay ? Driver{Driver::Cpu{AUTOPLAY_SKILL}} : Driver{};
  return Match(World(defs, direct_rules()), Source::sides({first, Driver{}}, 1));
}

// Replaces the world but keeps the source, so the progress of a lesson or trial held there
// survives. The gap matters just for the ring; judgment practice ignores it.
void Match::set_up(bool judgment_practice, std::int32_t gap) {
  if (judgment_practice) {
    World w(world.defs, world.rules);
    // Side 0 already has the rounds it needs and side 1 is down to one point of health, as at the
    // end of a match that side 0 has won.
    w.wins[0] = w.rules.rounds_to_win;
    w.fighters[1].health = 1;
    w.phase = Phase::Judgment{0};
    w.phase_frame = 0;
    world = std::move(w);
  } else {
    world = sim::trials::ring(world.defs, world.rules, gap);
  }
  begin_again();
}

// Must follow any replacement of the world: a stale snapshot would make the first picture slide in
// from the old positions, and a stale replay would hold inputs for another world.
void Match::begin_again() {
  tally = {};
  previous = Snapshot::of(world);
  replay = sim::replay::Replay(world);
  start_tick = 0;
  // Drops the rest of a half-typed special, which would otherwise play on in the new world.
  typed = {};
}

// State for drawing between two steps: alpha 0 is the step before, 1 the present. A side other
// than 0 or 1 makes at throw.
Moment Match::moment(std::size_t side, float alpha) const {
  const auto& now = world.fighters.at(side);
  const auto& before = previous.fighters.at(side);
  auto blend = [alpha](float a, float b) { return (b - a) * alpha + a; };
  Moment m;
  // Frame counters blend just within one run of a state: 4 to 5 at alpha 0.5 gives 4.5. If the
  // state changed, or restarted so that the counter fell from 12 to 0, a blend would show frames
  // that belong to neither, so the present value is used.
  if (before.state == now.state && before.state_frame <= now.state_frame) {
    m.frame = blend(before.state_frame, now.state_frame);
    m.vy = blend(static_cast<float>(before.vy), static_cast<float>(now.vy));
  } else {
    m.frame = now.state_frame;
    m.vy = static_cast<float>(now.vy);
  }
  const bool same_phase = previous.phase == world.phase;
  if (same_phase && previous.phase_frame <= world.phase_frame)
    m.phase_frame = blend(static_cast<float>(previous.phase_frame), static_cast<float>(world.phase_frame));
  else
    m.phase_frame = static_cast<float>(world.phase_frame);
  // Positions are blended even when the state changes, so that movement stays smooth.
  m.position = {blend(static_cast<float>(previous.positions[side][0]), static_cast<float>(now.x)),
                blend(static_cast<float>(previous.positions[side][1]), static_cast<float>(now.y))};
  return m;
}

// Turns the one-button special into the real command, fed one frame per call. Both arguments carry
// side 0 low and side 1 high; in specials the flags are 0x01 and 0x100.
std::uint32_t Match::type_specials(std::uint32_t buttons, std::uint16_t specials) {
  std::array<InputFrame, 2> halves{in::side_frame(buttons, 0), in::side_frame(buttons, 1)};
  for (std::size_t side = 0; side < 2; ++side) {
    auto& queue = typed[side];
    const bool pressed = (specials & (side == 0 ? 0x01 : 0x100)) != 0;
    const auto& f = world.fighters[side];
    const auto& def = world.def(side);
    // A press during a running command is ignored; it neither restarts nor extends it.
    if (pressed && queue.empty()) {
      // Read relative to the facing, so that RIGHT means forward and LEFT means back in the choice
      // below.
      const InputFrame held = in::facing_frame(halves[side], f.facing);
      const bool air = f.in_air();
      auto usable = [&](const sim::data::MoveDef& m) {
        if (!m.follows.empty() || !m.trigger) return false;
        return air ? m.stance == sim::data::Stance::Air : m.stance != sim::data::Stance::Air;
      };
      const sim::data::MoveDef* chosen = nullptr;
      // Down asks for the first super that fits the stance and that the meter can pay for. If
      // there is none, the choice falls through to the specials.
      if ((held & in::DOWN) != 0) {
        for (const auto& m : def.moves)
          if (usable(m) && m.kind == sim::data::Kind::Super && m.cost <= f.meter) {
            chosen = &m;
            break;
          }
      }
      if (!chosen) {
        // Neutral picks the first special, forward the second, back the third.
        const std::size_t n = (held & in::RIGHT) != 0 ? 2 : (held & in::LEFT) != 0 ? 3 : 1;
        std::size_t found = 0;
        for (const auto& m : def.moves) {
          if (!usable(m) || m.kind != sim::data::Kind::Special) continue;
          // Assigned before the count is checked, so a fighter with too few specials gets its last
          // one: with two of them, back still gives the second.
          chosen = &m;
          if (++found == n) break;
        }
      }
      queue.clear();
      if (chosen)
        for (InputFrame frame : sim::trials::command(*chosen->trigger, 0))
          queue.push_back(in::facing_frame(frame, f.facing));
    }
    if (!queue.empty()) {
      // The queued frame replaces what the side holds, so the player's own buttons have no effect
      // until the command is through.
      halves[side] = queue.front();
      queue.pop_front();
    }
  }
  return in::step_input(halves[0], halves[1]);
}

// Null for a script or a mash, which have no drivers. The pointer goes into this source and is
// lost when the source is replaced.
const source::Sides* Source::sides() const {
  if (const auto* sides = std::get_if<source::Sides>(this)) return sides;
  if (const auto* dummy = std::get_if<source::Dummy>(this)) return &dummy->sides;
  if (const auto* lesson = std::get_if<source::Lesson>(this)) return &lesson->sides;
  if (const auto* trial = std::get_if<source::Trial>(this)) return &trial->sides;
  return nullptr;
}

namespace {

// Side `side`'s frame from its driver: the computer's choice or the player's buttons. The
// dummy of a plain match of sides has no recorder and does nothing.
InputFrame driven(source::Sides& sides, const World& world, std::uint32_t buttons, std::size_t side) {
  const Driver& d = sides.drivers[side];
  if (d.is<Driver::Cpu>()) return (*sides.ais)[side].next(world, side);
  return d.is<Driver::Dummy>() ? InputFrame{0} : in::side_frame(buttons, side);
}

// Side 0 in a combo trial: the demonstration while it runs, unless the player takes over.
InputFrame demonstrated(source::Trial& t, const World& world, InputFrame player) {
  const sim::trials::Trial* trial = t.school.trial(world.def(0).id, t.task);
  if (!trial || !t.school.performer) return player;
  // Steering alone does not interrupt a demonstration; any button takes over.
  if (player > STEERING) {
    // Once the performer is gone, the check above hands the player's frame through on later steps.
    t.school.performer.reset();
    return player;
  }
  // A demonstration with no frame to give holds side 0 neutral.
  return t.school.performer->next(world, *trial).value_or(0);
}

}  // namespace

// Picks the word for the coming step from the source. Scripts and mashes ignore the buttons, and
// so does a computer-driven side. Calling it moves the source on, so it must be called once per
// step.
std::uint32_t Match::next_inputs(std::uint32_t buttons) {
  if (auto* script = std::get_if<source::Script>(&source)) return script->next();
  if (auto* mash = std::get_if<source::Mash>(&source)) return mash->next();
  const auto player = in::side_frame(buttons, 0);
  if (auto* lesson = std::get_if<source::Lesson>(&source))
    return in::step_input(player, lesson->school.opponent(lesson->task, world));
  if (auto* trial = std::get_if<source::Trial>(&source)) return in::step_input(demonstrated(*trial, world, player), 0);
  if (auto* dummy = std::get_if<source::Dummy>(&source)) {
    const InputFrame d = driven(dummy->sides, world, buttons, 0);
    // Training builds the whole word, as it may be recording, replaying or steering side 1 by its
    // behaviour; side 1's Ai is lent to it.
    return dummy->training.inputs(world, d, dummy->behaviour, (*dummy->sides.ais)[1]);
  }
  // The last kind left: get throws for a new kind of source that has no branch above.
  auto& sides = std::get<source::Sides>(source);
  const InputFrame d = driven(sides, world, buttons, 0);
  return in::step_input(d, driven(sides, world, buttons, 1));
}

// While this is true, step sends the player's controls to side 1.
bool Match::records_dummy() const {
  const auto* dummy = std::get_if<source::Dummy>(&source);
  return dummy && dummy->training.state == training::RECORDING;
}

// Runs after advance, so lessons and trials judge the world as the step left it. The reset is
// noted first and applied at the end, when the source has finished reading that world.
void Match::after_step(std::span<const Event> events, InputFrame player) {
  school::Reset reset = school::Reset::None;
  std::int32_t gap = school::GAP;
  if (auto* lesson = std::get_if<source::Lesson>(&source)) {
    reset = lesson->school.lesson_step(lesson->task, world, events, player);
  } else if (auto* t = std::get_if<source::Trial>(&source)) {
    const sim::trials::Trial* trial = t->school.trial(world.def(0).id, t->task);
    reset = t->school.trial_step(trial, world, events, player);
    // A trial may set its own distance; an unknown trial keeps the default gap.
    if (trial) gap = trial->gap;
  } else if (auto* dummy = std::get_if<source::Dummy>(&source)) {
    if (world.phase.is<Phase::Fight>()) dummy->training.observe(world, events, player, dummy->endless_meter);
  }
  if (reset == school::Reset::Judgment) set_up(true, school::GAP);
  if (reset == school::Reset::Place) set_up(false, gap);
}

// ---- loading and input builders ----

std::expected<std::shared_ptr<const sim::data::FighterDef>, std::string> load(const std::filesystem::path& assets,
                                                                              std::string_view id) {
  // The id becomes part of a file name, so it is checked before the path is built.
  if (!model::plain_id(id)) return std::unexpected(fmt::format("unknown fighter {}", id));
  const auto path = assets / "fighters" / fmt::format("{}.ron", id);
  auto text = model::read_asset(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto def = sim::data::FighterDef::from_ron(*text);
  if (!def) return std::unexpected(fmt::format("{}: {}", path.string(), def.error().text));
  return std::make_shared<const sim::data::FighterDef>(std::move(*def));
}

// Side 0's frames for performing the move from a standing start; nullopt if the move is unknown or
// some part of its chain has no command.
std::optional<std::vector<InputFrame>> move_inputs(const sim::data::FighterDef& def, std::string_view m) {
  return move_frames(def, m, 0);
}

std::optional<std::vector<std::uint32_t>> show_inputs(const sim::data::FighterDef& def, std::string_view m) {
  // A move that comes out of a counter cannot be entered directly, so the counter itself is
  // performed and side 1 is made to strike into it.
  const sim::data::MoveDef* counter = nullptr;
  for (const auto& move : def.moves)
    if (move.counter && move.counter->into == m) {
      counter = &move;
      break;
    }
  auto frames = move_inputs(def, counter ? std::string_view(counter->id) : m);
  if (!frames) return std::nullopt;
  std::vector<std::uint32_t> words(SHOW_LEAD_FRAMES, 0);
  widen(*frames, words);
  // One punch from side 1 on the step after the counter's command.
  if (counter) words.push_back(in::step_input(0, in::LP));
  const auto* shown = find_move(def, m);
  // An air throw needs a victim in the air: each step on which side 0 holds Up makes side 1 hold
  // it too, in the upper 16 bits.
  if (shown && shown->throw_ && shown->throw_->air)
    for (auto& w : words) w |= static_cast<std::uint32_t>(w & in::UP) << 16;
  return words;
}

// The one way to step a running match: the snapshot precedes the step, the replay gets the same
// word the world gets, and the score reads the resulting world. A step made around it would be
// absent from the recording.
std::vector<Event> advance(Match& match, std::uint32_t word) {
  match.previous.take(match.world);
  match.replay.push(word);
  auto events = match.world.step(word);
  tally_up(match.tally, match.world, events);
  return events;
}

// ---- systems ----

void cannot_begin(engine::World& w, std::string_view module, const std::string& text) {
  // A match started from the menus goes back to them; with no such page to return to, the program
  // ends with code 1.
  LOG_ERROR(module, "{}", text);
  auto* flow = w.try_res_mut<flow::Flow>();
  if (flow && flow::fight_page(flow->page) && flow->mode != flow::Mode::Direct) {
    flow->leave();
    return;
  }
  w.write(engine::AppExit::error(1));
}

void plugin(engine::App& app) {
  // Has to agree with STEPS_PER_SECOND, or the round clock would not run in real seconds.
  app.world().res_mut<engine::FixedTime>().set_rate(60.0);
  app.init_resource(Pause{});
  app.init_resource(Upcoming{});
  app.init_resource(training::Training{});
  app.init_resource(Shot{});
  app.add_message<FightEvent>();
  app.add_system(engine::Stage::PreUpdate, &begin);
  app.add_system(engine::Stage::FixedUpdate, &step);
  app.add_system(engine::Stage::Update, &single_step);
  app.add_system(engine::Stage::Last, &save_recording);
  app.add_system(engine::Stage::Last, &screenshot);
}

void begin(engine::World& w) {
  if (!w.res<Upcoming>().match) return;
  Match match = std::move(*w.res_mut<Upcoming>().match);
  // Moving the match out leaves the optional engaged, so without the reset the next call would
  // begin again with an emptied match.
  w.res_mut<Upcoming>().match.reset();
  auto looks = arena::load_looks(w.res<AssetFolder>().path, match.world, match.arena);
  if (!looks) {
    // Nothing has been replaced yet, so the old match and its entities are still in place when
    // this fails.
    cannot_begin(w, "bridge", looks.error());
    return;
  }
  // Entities are collected first and despawned later, so no query runs while its entities go. One
  // with both Body and Fleeting is listed once.
  std::vector<engine::Entity> gone;
  for (auto [e, body] : w.query<model::Body>()) gone.push_back(e);
  for (auto [e, mark] : w.query<Fleeting>())
    if (std::ranges::find(gone, e) == gone.end()) gone.push_back(e);
  auto commands = w.commands();
  for (auto e : gone) commands.despawn_recursive(e);
  if (auto* ready = w.try_res_mut<loading::Ready>()) ready->value = false;
  w.insert_resource(std::move(match));
  w.insert_resource(std::move(*looks));
  w.insert_resource(training::Training{});
}

// One fixed step of the match, skipped while paused or still loading.
void step(engine::World& w) {
  if (w.res<Pause>().value) return;
  if (const auto* ready = w.try_res<loading::Ready>(); !ready || !ready->value) return;
  auto& match = w.res_mut<Match>();

  if (const auto& at = w.res<cli::Options>().screenshot_at) {
    // Runs ahead towards the picture with neutral buttons, a limited number of steps per call, and
    // stops SHOWN_BEFORE_SHOT steps short so that the last stretch plays at normal speed. Were
    // that 30, a picture at step 600 would run ahead to 570. Events of the skipped steps are not
    // sent out.
    for (std::uint32_t n = 0; n < MAX_AHEAD_PER_STEP; ++n) {
      if (match.world.tick - match.start_tick + SHOWN_BEFORE_SHOT >= *at) break;
      advance(match, match.next_inputs(0));
    }
    if (match.world.tick - match.start_tick + SHOWN_BEFORE_SHOT < *at) return;
    // A slow frame owes the fixed clock several steps; the picture must still show exactly the
    // asked step, or a replay's picture would differ from the recorded run's.
    if (match.world.tick - match.start_tick >= *at) return;
  }

  std::array<std::uint16_t, 2> held{};
  std::uint32_t pressed = 0;
  if (auto* players = w.try_res_mut<input::Players>()) {
    held = players->held;
    pressed = players->pressed;
    // Presses gather here between steps, so a tap shorter than a step still counts; clearing them
    // makes each count once.
    players->pressed = 0;
  }
  auto buttons = [&](std::size_t p) {
    // Player p's presses sit in the p-th 16 bits of the word.
    return static_cast<InputFrame>((held[p] | (pressed >> (16 * p))) & in::MEANINGFUL);
  };
  std::array<InputFrame, 2> b{buttons(0), buttons(1)};
  std::array<bool, 2> special{(pressed & input::SPECIAL) != 0, ((pressed >> 16) & input::SPECIAL) != 0};
  if (const auto* sides = match.source.sides();
      sides && sides->drivers[0].is<Driver::Player>() && !sides->drivers[1].is<Driver::Player>()) {
    // One person may play side 0 from either control set.
    b = {static_cast<InputFrame>(b[0] | b[1]), 0};
    special = {special[0] || special[1], false};
  }

  std::uint32_t typed = 0;
  if (match.records_dummy()) {
    // The controls are placed on side 1 so that a special is chosen from the dummy's moves and
    // facing; the result is then brought back to the low half, where next_inputs looks for the
    // player.
    typed = in::side_frame(match.type_specials(in::step_input(0, b[0]), special[0] ? 0x100 : 0), 1);
  } else {
    typed = match.type_specials(in::step_input(b[0], b[1]),
                                static_cast<std::uint16_t>((special[0] ? 0x01 : 0) | (special[1] ? 0x100 : 0)));
  }
  // The events are a separate list, so they can still be sent after after_step has replaced the
  // world.
  const auto events = advance(match, match.next_inputs(typed));
  match.after_step(events, static_cast<InputFrame>(typed & 0xFFFF));
  write_events(w, events);
}

// Advances a paused match by one step with neutral input on F3. The step system stands still
// during the pause, so the two do not both advance it, and after_step is not called.
void single_step(engine::World& w) {
  const auto* flow = w.try_res<flow::Flow>();
  if (!flow || (flow->mode != flow::Mode::Direct && flow->mode != flow::Mode::FreeTraining)) return;
  if (flow->page == flow::View::Versus || !w.res<Pause>().value) return;
  const auto* keys = w.try_res<engine::Keys>();
  if (!keys || !keys->just_pressed(engine::keys::F3)) return;
  write_events(w, advance(w.res_mut<Match>(), 0));
}

// Waits for an exit message, so the replay holds the whole match up to that point.
void save_recording(engine::World& w) {
  if (w.reader<engine::AppExit>().read().empty()) return;
  const auto& record = w.res<cli::Options>().record;
  if (!record) return;
  if (auto saved = write_replay(w.res_mut<Match>(), *record); !saved) {
    LOG_ERROR("bridge", "cannot save the replay: {}", saved.error());
    w.write(engine::AppExit::error(1));
    return;
  }
  LOG_INFO("bridge", "replay saved to {}", record->string());
}

void screenshot(engine::World& w) {
  const auto& options = w.res<cli::Options>();
  auto& shot = w.res_mut<Shot>();
  // A picture is pending: wait for the message that names its path, then leave in the ordinary
  // way, or with code 1 if saving failed.
  if (shot.request) {
    auto* done = w.messages<engine::ScreenshotDone>();
    if (!done) return;
    for (const auto& d : w.reader<engine::ScreenshotDone>().read()) {
      if (d.path != options.screenshot) continue;
      shot.request.reset();
      if (d.saved) {
        w.write(quit::Leave{});
      } else {
        LOG_ERROR("bridge", "cannot save the screenshot {}: {}", d.path.string(), d.error);
        w.write(engine::AppExit::error(1));
      }
      return;
    }
    return;
  }
  if (!options.screenshot_at || options.script || shot.taken) return;
  if (const auto* ready = w.try_res<loading::Ready>(); !ready || !ready->value) return;
  const auto& match = w.res<Match>();
  if (match.world.tick - match.start_tick < *options.screenshot_at) return;
  // Set for good, so that a finished request does not lead to a second picture.
  shot.taken = true;
  // Holds the world on the asked step while the picture is being made.
  w.res_mut<Pause>().value = true;
  // Uses up messages from earlier pictures, so that one with the same path is not mistaken for the
  // answer to this request.
  if (w.messages<engine::ScreenshotDone>()) (void)w.reader<engine::ScreenshotDone>().read();
  shot.request = engine::request_screenshot(w, options.screenshot);
}

}  // namespace kestrune::bridge
