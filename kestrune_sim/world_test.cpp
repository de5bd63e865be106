/*
 * Drives the fighting-game world one step at a time and compares the events and fields it leaves
 * with exact expected values. A test builds a `World` from shared fighter definitions and `Rules`,
 * feeds it rows of held buttons through `play`, and filters the resulting log by event type. Many
 * tests start from `fighting`, which spends the intro first, and then write positions, health,
 * meter or states straight into the world to reach a case quickly. The simulation is
 * deterministic, so ticks, distances and hashes are pinned to single units; they rest on the
 * numbers in brawler.ron and on the order of work inside a step, and a change to either moves
 * them.
 */
#include "kestrune_sim/world.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace sim::fighter {
// Readable failures: the state's tag.
void PrintTo(const FighterState& s, std::ostream* os) {
  *os << "state " << s.tag();
  // Two hit stuns of different length share one tag. Without the frames, a failed comparison of
  // `HitStun{18}` with `HitStun{20}` would print the same text on both sides.
  if (const auto* h = s.as<FighterState::HitStun>()) {
    *os << " frames " << h->frames;
  }
}
}  // namespace sim::fighter

namespace {

using sim::data::Dir;
using sim::data::FighterDef;
using sim::data::HitDef;
using sim::data::Kind;
using sim::data::Level;
using sim::data::MoveDef;
using sim::data::Stance;
using sim::data::Trigger;
using sim::fighter::Fighter;
using sim::fighter::FighterState;
using sim::input::Button;
using sim::input::InputFrame;
using sim::world::Defs;
using sim::world::Event;
using sim::world::Phase;
using sim::world::Rules;
using sim::world::World;
namespace in = sim::input;

// --- Fixture fighter ----------------------------------------------------------------

HitDef strike(std::uint16_t from, std::uint16_t to, std::int32_t damage, Level level = Level::Mid) {
  // Fields not set here keep the defaults of `HitDef`. With no hit stop the world does not freeze
  // on contact, so steps and move frames stay in line: strikes on frames 4 and 8 both fall within
  // nine steps of the press.
  HitDef h;
  h.from = from;
  h.to = to;
  h.area = {450, 600, 500, 700};
  h.damage = damage;
  h.level = level;
  h.hit_stun = 20;
  h.block_stun = 12;
  h.hit_stop = 0;
  h.push = 50;
  return h;
}

// Builds a bare move without hits, cost, armour or warp; the caller fills in what its case needs
// before appending it to a copy of the fixture.
MoveDef move(std::string id, std::optional<Trigger> trigger, Kind kind, std::uint16_t total) {
  MoveDef m;
  // The name has to be copied before the next line moves the string away; in the other order it
  // would be taken from a moved-from string.
  m.name = id;
  m.id = std::move(id);
  m.trigger = std::move(trigger);
  m.kind = kind;
  m.total = total;
  return m;
}

// An empty motion means that the button alone is the command.
Trigger press(Button b, std::vector<Dir> motion = {}, std::optional<Dir> hold = std::nullopt) {
  return Trigger{std::move(motion), hold, b};
}

// Positions in the move list of brawler.ron, so the order here must follow that file. The enum is
// unscoped and based on `std::size_t`, which lets its values index `moves` and compare with event
// fields without casts. Moves that a test appends start at index 7.
enum Moves : std::size_t { JAB, SWEEP, RUSH, RUSH_EX, FIREBALL, GRAB, FOLLOWUP };

// The fixture fighter of testdata/brawler.ron; tests adjust copies of it.
FighterDef brawler() {
  // The file is read and parsed once, at the first call. If parsing fails, the failure is recorded
  // in the test that happened to call first, and later tests get the same empty definition without
  // a message of their own.
  static const FighterDef loaded = [] {
    const std::string path = std::string(KESTRUNE_SOURCE_DIR) + "/kestrune_sim/testdata/brawler.ron";
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    auto def = FighterDef::from_ron(text.str());
    if (!def) {
      // A fatal `ASSERT_` macro returns without a value, which this lambda cannot do, so the
      // failure is added by hand and an empty definition returned.
      ADD_FAILURE() << path << ": " << def.error().text;
      return FighterDef{};
    }
    return *def;
  }();
  // Returned by value: a test may change moves or health in its copy without reaching the other
  // tests.
  return loaded;
}

// The definition becomes const once shared, so worlds and their copies can point at one object
// without changing it for each other. Adjust a fighter before passing it here.
std::shared_ptr<const FighterDef> share(FighterDef d) { return std::make_shared<const FighterDef>(std::move(d)); }

// The position in the pair is the side: `a` plays side 0, `b` side 1. Both are copied, so the
// arguments can be reused for another world.
Defs pair_of(const FighterDef& a, const FighterDef& b) { return Defs{share(a), share(b)}; }

Defs brawlers() { return pair_of(brawler(), brawler()); }

// --- Scripts ------------------------------------------------------------------------

struct Row {
  // The same two words are held for this many steps. Since the words default to 0, `{60}` means
  // sixty steps with nothing pressed, and `{1}` between two taps is a release.
  int steps;
  InputFrame p0 = 0;
  InputFrame p1 = 0;
};

// Pairs an event with a tick because the tests check when something happened as well as what
// happened.
struct Logged {
  std::uint32_t tick;
  Event event;
};

// Plays rows of input words and keeps every event with the tick of its step.
std::vector<Logged> play(World& w, std::initializer_list<Row> rows) {
  // Only the log starts afresh. The world keeps its state, so a second call carries on in the step
  // after the last one of the first.
  std::vector<Logged> log;
  for (const Row& r : rows) {
    for (int i = 0; i < r.steps; ++i) {
      for (Event& e : w.step(in::step_input(r.p0, r.p1))) {
        // The tick is read after the step has run, so events of a new world's first step carry
        // tick 1. Several events of one step share a tick and keep the order in which the step
        // returned them, which `TimeOutDuringAThrowBreaksIt` relies on.
        log.push_back({w.tick, std::move(e)});
      }
    }
  }
  return log;
}

// Gives one entry per event, so two events in the same step yield the same tick twice. An empty
// result means that the event never occurred, and its size serves as a count.
template <class T>
std::vector<std::uint32_t> ticks_of(const std::vector<Logged>& log) {
  std::vector<std::uint32_t> out;
  for (const Logged& l : log) {
    if (l.event.is<T>()) {
      out.push_back(l.tick);
    }
  }
  return out;
}

// Copies out the payloads in log order. Comparing the whole vector checks the number of events,
// their order and their fields at once.
template <class T>
std::vector<T> all_of(const std::vector<Logged>& log) {
  std::vector<T> out;
  for (const Logged& l : log) {
    if (const T* e = l.event.as<T>()) {
      out.push_back(*e);
    }
  }
  return out;
}

// A world whose intro has run out, with the fighters placed `gap` apart around 0.
World fighting(Defs defs = brawlers(), Rules rules = {}, std::int32_t gap = 800) {
  World w(std::move(defs), rules);
  // The Fight event falls on step 90, so exactly 90 idle steps end the intro while the round timer
  // is still full. With fewer, the phase check below would fail.
  play(w, {{90}});
  EXPECT_TRUE(w.phase.is<Phase::Fight>());
  // Placed only after the intro, with side 0 on the left so that the positions match the way the
  // two already face.
  w.fighters[0].x = -gap / 2;
  // Subtracting the rounded half keeps an odd gap exact: 301 gives -150 and 151, whereas halving
  // twice would leave them 300 apart.
  w.fighters[1].x = gap - gap / 2;
  return w;
}

constexpr InputFrame FWD = in::RIGHT;  // side 0 faces right
// For side 0 only. Side 1 faces left, so its Down-Forward is Down with Left, as the clash test
// types it.
constexpr InputFrame DF = in::DOWN | in::RIGHT;

// --- Set-up and the state hash ------------------------------------------------------

TEST(WorldSetUp, FighterStartsFromDefinitionsAndRules) {
  FighterDef weak = brawler();
  weak.health = 10;
  Rules rules;
  // Percentages of the definition's health, one per side: half of 1000 is 500, while 150 per cent
  // would be 1500 and is cut to 1000.
  rules.health = {50, 150};
  World w(pair_of(brawler(), brawler()), rules);
  EXPECT_EQ(w.fighters[0].health, 500);
  EXPECT_EQ(w.fighters[1].health, 1000);  // clamped to the full health
  EXPECT_EQ(w.fighters[0].x, -1100);
  EXPECT_EQ(w.fighters[1].facing, -1);
  EXPECT_EQ(w.round_timer, 99u * 60u);
  // Five per cent of a health of 10 is less than one point. The start value is lifted to 1, so a
  // small share does not put a fighter into the round already at zero.
  rules.health = {5, 100};
  World tiny(pair_of(weak, weak), rules);
  EXPECT_EQ(tiny.fighters[0].health, 1);
  // A timer of 0 stands for a round without a time limit, not for one that ends at once;
  // `IntroFightAndTimeOut` plays such a round.
  rules.round_seconds = 0;
  EXPECT_EQ(World(brawlers(), rules).round_timer, 0u);
  // Sixty times this value does not fit in 32 bits. The timer must stop at the maximum, since a
  // wrapped product would give some arbitrary shorter round.
  rules.round_seconds = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(World(brawlers(), rules).round_timer, std::numeric_limits<std::uint32_t>::max());
}

// No step is played, so the value rests only on the starting fields and on the order and width in
// which they are hashed. Hashing one field more, or giving the fixture another starting health,
// moves it.
TEST(WorldHash, GoldenValueOfAFreshWorldPinsTheByteOrder) {
  Rules rules;
  rules.seed = 7;
  EXPECT_EQ(World(brawlers(), rules).state_hash(), 0x9ee685d2cc98cde2ULL);
}

// The lowest bit of a seed does not reach the generator's state: 2 and 3 give the same world, 4
// another. Two seeds meant to differ must therefore differ in a higher bit.
TEST(WorldHash, SeedsDifferOnlyAboveBitZero) {
  auto hash_for = [](std::uint64_t seed) {
    Rules rules;
    rules.seed = seed;
    return World(brawlers(), rules).state_hash();
  };
  EXPECT_EQ(hash_for(2), hash_for(3));
  EXPECT_NE(hash_for(2), hash_for(4));
}

// Each of these fails to compile when its record gains or loses a field: a new field then
// needs its line in `World::state_hash` and a row in the test below.
[[maybe_unused]] void world_fields(World& w) {
  // A structured binding must name exactly as many members as the record has, which is what breaks
  // the build. Names bind by position, so swapping two fields of the same type goes unnoticed
  // here. The function is never called.
  [[maybe_unused]] auto& [tick, fighters, projectiles, phase, phase_frame, round, wins, round_timer, hit_stop, rng,
                          rules, defs] = w;
}
[[maybe_unused]] void fighter_fields(Fighter& f) {
  [[maybe_unused]] auto& [x, y, vx, vy, push, facing, state, state_frame, health, meter, hits_landed, connected,
                          armored, combo_hits, combo_damage, juggle, air_jumps_used, slow, was_hit, raging, input] = f;
}
[[maybe_unused]] void projectile_fields(sim::world::Projectile& p) {
  [[maybe_unused]] auto& [side, move_index, x, y, vy, facing, age] = p;
}
// The buffer appears in `fighter_fields` as the single name `input`, so a field added inside it
// would not be noticed there; it needs a check of its own, as projectiles do.
[[maybe_unused]] void buffer_fields(sim::command::InputBuffer& b) {
  [[maybe_unused]] auto& [frames, head, len, frozen] = b;
}

TEST(WorldHash, EveryFieldOfTheWorldChangesTheHash) {
  using Change = void (*)(World&);
  // The changes are lambdas without captures, which convert to plain function pointers, so the
  // table can stay a simple array.
  struct Case {
    const char* field;
    Change change;
  };
  // Rules and definitions are left out on purpose: a replay stores them beside the hash.
  const Case world_cases[] = {
      {"tick", [](World& w) { ++w.tick; }},
      {"projectiles", [](World& w) { w.projectiles.pop_back(); }},
      {"projectile side", [](World& w) { w.projectiles[0].side = 1; }},
      {"projectile move_index", [](World& w) { w.projectiles[0].move_index = 1; }},
      {"projectile x", [](World& w) { ++w.projectiles[0].x; }},
      {"projectile y", [](World& w) { ++w.projectiles[0].y; }},
      {"projectile vy", [](World& w) { ++w.projectiles[0].vy; }},
      {"projectile facing", [](World& w) { w.projectiles[0].facing = -1; }},
      {"projectile age", [](World& w) { ++w.projectiles[0].age; }},
      {"phase", [](World& w) { w.phase = Phase::Intro{}; }},
      {"phase_frame", [](World& w) { ++w.phase_frame; }},
      {"round", [](World& w) { ++w.round; }},
      {"wins 0", [](World& w) { ++w.wins[0]; }},
      {"wins 1", [](World& w) { ++w.wins[1]; }},
      {"round_timer", [](World& w) { --w.round_timer; }},
      {"hit_stop", [](World& w) { ++w.hit_stop; }},
      {"rng", [](World& w) { w.rng.next(); }},
  };
  using FighterChange = void (*)(Fighter&);
  struct FighterCase {
    const char* field;
    FighterChange change;
  };
  // Run once for each side. Every change must differ from what `base` holds, which is why some
  // flip or step the present value instead of assigning a constant.
  const FighterCase fighter_cases[] = {
      {"x", [](Fighter& f) { ++f.x; }},
      {"y", [](Fighter& f) { ++f.y; }},
      {"vx", [](Fighter& f) { ++f.vx; }},
      {"vy", [](Fighter& f) { ++f.vy; }},
      {"push", [](Fighter& f) { ++f.push; }},
      {"facing", [](Fighter& f) { f.facing = -f.facing; }},
      {"state", [](Fighter& f) { f.state = FighterState::Crouch{}; }},
      {"state_frame", [](Fighter& f) { ++f.state_frame; }},
      {"health", [](Fighter& f) { --f.health; }},
      {"meter", [](Fighter& f) { ++f.meter; }},
      {"hits_landed", [](Fighter& f) { f.hits_landed ^= 4; }},
      {"connected", [](Fighter& f) { f.connected = !f.connected; }},
      {"armored", [](Fighter& f) { f.armored = !f.armored; }},
      {"combo_hits", [](Fighter& f) { ++f.combo_hits; }},
      {"combo_damage", [](Fighter& f) { ++f.combo_damage; }},
      {"juggle", [](Fighter& f) { ++f.juggle; }},
      {"air_jumps_used", [](Fighter& f) { ++f.air_jumps_used; }},
      {"slow", [](Fighter& f) { ++f.slow; }},
      {"was_hit", [](Fighter& f) { f.was_hit = !f.was_hit; }},
      {"raging", [](Fighter& f) { f.raging = !f.raging; }},
      {"input frames", [](Fighter& f) { f.input.frames[5] ^= in::DOWN; }},
      {"input head", [](Fighter& f) { f.input.head = (f.input.head + 1) % f.input.frames.size(); }},
      {"input len", [](Fighter& f) { f.input.len = 3; }},
      {"input frozen", [](Fighter& f) { f.input.frozen ^= 2; }},
  };

  // Same tag, other payload: the payload itself must be hashed.
  const std::pair<Phase, Phase> phases[] = {
      {Phase::RoundOver{0}, Phase::RoundOver{1}}, {Phase::RoundOver{0}, Phase::RoundOver{std::nullopt}},
      {Phase::MatchOver{0}, Phase::MatchOver{1}}, {Phase::MatchOver{1}, Phase::MatchOver{std::nullopt}},
      {Phase::Judgment{0}, Phase::Judgment{1}},
  };
  // Each pair differs in one payload value under the same tag. Block stun appears twice because it
  // carries two values, its length and whether the fighter crouches.
  const std::pair<FighterState, FighterState> states[] = {
      {FighterState::Walk{1}, FighterState::Walk{-1}},
      {FighterState::Dash{1}, FighterState::Dash{-1}},
      {FighterState::Takeoff{1}, FighterState::Takeoff{-1}},
      {FighterState::Landing{3}, FighterState::Landing{4}},
      {FighterState::Block{false}, FighterState::Block{true}},
      {FighterState::Move{0}, FighterState::Move{1}},
      {FighterState::Throwing{0}, FighterState::Throwing{1}},
      {FighterState::HitStun{3}, FighterState::HitStun{9}},
      {FighterState::BlockStun{3, false}, FighterState::BlockStun{9, false}},
      {FighterState::BlockStun{3, false}, FighterState::BlockStun{3, true}},
      {FighterState::Damning{0}, FighterState::Damning{1}},
      {FighterState::Damned{0}, FighterState::Damned{1}},
  };

  // A world with every kind of payload present, so that no change lands on a default.
  World base = fighting();
  // Fills both input buffers with real presses, so that cutting `input.len` to 3 or moving the
  // head alters something.
  play(base, {{30, FWD | in::LP, in::LEFT}});
  base.phase = Phase::MatchOver{0};
  // Side 0, move 0, facing 1: the cases above set side 1, move 1 and facing -1, so each is a true
  // change. No step is played after this, so nothing gets to move or remove the projectile.
  base.projectiles.push_back({0, 0, 100, 200, -3, 1, 5});
  // Any state but Crouch would do, as the "state" case switches to Crouch.
  for (std::size_t side = 0; side < 2; ++side) base.fighters[side].state = FighterState::Walk{1};
  const std::uint64_t before = base.state_hash();

  for (const auto& c : world_cases) {
    World changed = base;
    c.change(changed);
    // This first check proves that the case altered the world at all and that `operator==` sees
    // the field. Only then does the hash check below say something about the hash.
    EXPECT_NE(changed, base) << c.field;
    EXPECT_NE(changed.state_hash(), before) << c.field;
  }
  // Both sides are tried, since a hash that read only the first fighter would pass with side 0
  // alone.
  for (std::size_t side = 0; side < 2; ++side) {
    for (const auto& c : fighter_cases) {
      World changed = base;
      c.change(changed.fighters[side]);
      EXPECT_NE(changed, base) << c.field << " of side " << side;
      EXPECT_NE(changed.state_hash(), before) << c.field << " of side " << side;
    }
    for (const auto& [a, b] : states) {
      // The two variants are compared with each other and not with `base`: `Walk{1}` is the state
      // `base` already has, so against `before` that half would show no difference.
      World one = base;
      World other = base;
      one.fighters[side].state = a;
      other.fighters[side].state = b;
      EXPECT_NE(one.state_hash(), other.state_hash()) << "state " << a.tag() << " of side " << side;
    }
  }
  for (const auto& [a, b] : phases) {
    World one = base;
    World other = base;
    one.phase = a;
    other.phase = b;
    EXPECT_NE(one.state_hash(), other.state_hash()) << "phase " << a.tag();
  }
}

// Random button words from the simulation's own generator, as a masher would send.
std::vector<std::uint32_t> mash(std::uint64_t seed, std::size_t n) {
  // A generator of its own, apart from the one inside the world, so making inputs does not disturb
  // the match.
  auto rng = sim::rng::Rng::seeded(seed);
  std::vector<std::uint32_t> out(n);
  for (auto& word : out) {
    // Takes the upper half of the random word and keeps ten bits in each 16-bit part, one part per
    // side: 0xFFFFFFFF becomes 0x03FF03FF. The word is already in packed form and goes to `step`
    // without `step_input`.
    word = static_cast<std::uint32_t>(rng.next() >> 32) & 0x03FF03FFu;
  }
  return out;
}

TEST(WorldHash, SameInputsGiveTheSameHashAndCopiesStepAlike) {
  // Mashing visits far more combinations of states than the scripted tests do, which is where a
  // dependence on anything outside the world would show.
  const auto inputs = mash(11, 4000);
  World a(brawlers(), Rules{});
  World b(brawlers(), Rules{});
  std::size_t events = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    events += a.step(inputs[i]).size();
    b.step(inputs[i]);
    if (i == 2000) {
      // The copies are stepped one after the other, each through the same 199 inputs (2001 to
      // 2199). If they shared something changeable with each other or with `a`, the second would
      // start from altered data and end elsewhere.
      World copy = a;
      World later = a;
      for (std::size_t k = i + 1; k < i + 200; ++k) {
        copy.step(inputs[k]);
      }
      for (std::size_t k = i + 1; k < i + 200; ++k) {
        later.step(inputs[k]);
      }
      EXPECT_EQ(copy.state_hash(), later.state_hash());
      EXPECT_EQ(copy, later);
    }
  }
  // Guards against an empty success: two worlds in which nothing happens would agree as well.
  EXPECT_GT(events, 50u);
  EXPECT_EQ(a.state_hash(), b.state_hash());
  EXPECT_NE(a.state_hash(), World(brawlers(), Rules{}).state_hash());
  // Pinned, so that a build or a change that plays these inputs differently is noticed:
  // replays recorded earlier would no longer reproduce.
  EXPECT_EQ(a.state_hash(), 0xadaeeda3d17b185dULL);
}

// --- Phases and rounds --------------------------------------------------------------

TEST(WorldPhases, IntroFightAndTimeOut) {
  World w(brawlers(), Rules{});
  auto log = play(w, {{1}});
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].event, Event{Event::RoundStart{1}});
  log = play(w, {{89}});
  EXPECT_EQ(ticks_of<Event::Fight>(log), std::vector<std::uint32_t>{90});
  EXPECT_EQ(log.size(), 1u);
  // The timer starts at 99 * 60 = 5940 steps. This stops one step short of that, so the single
  // step after it must be the one that ends the round.
  log = play(w, {{5939}});
  EXPECT_TRUE(ticks_of<Event::RoundOver>(log).empty());
  log = play(w, {{1}});
  ASSERT_EQ(log.size(), 1u);
  // Both at full health: a draw, by time.
  EXPECT_EQ(log[0].event, (Event{Event::RoundOver{false, true, std::nullopt}}));
  EXPECT_EQ(w.phase, Phase{Phase::RoundOver{std::nullopt}});
  EXPECT_EQ(w.wins, (std::array<std::uint8_t, 2>{0, 0}));

  Rules endless;
  // A normal round would time out at tick 90 + 5940 = 6030, so 8000 steps are enough to show that
  // this one does not.
  endless.round_seconds = 0;
  World e(brawlers(), endless);
  EXPECT_TRUE(ticks_of<Event::RoundOver>(play(e, {{8000}})).empty());
}

TEST(WorldPhases, TimeOutComparesShareOfFullHealth) {
  FighterDef small = brawler();
  small.health = 800;
  struct Case {
    std::int32_t health0;
    std::int32_t health1;
    std::optional<std::size_t> winner;
  };
  // 500 of 1000 and 400 of 800 are both one half, hence a draw. A single point decides either way;
  // by bare points side 0 would win the second case with 500 against 401.
  const Case cases[] = {{500, 400, std::nullopt}, {500, 401, 1}, {501, 400, 0}};
  for (const Case& c : cases) {
    Rules rules;
    rules.round_seconds = 1;
    World w = fighting(pair_of(brawler(), small), rules, 2000);
    w.fighters[0].health = c.health0;
    w.fighters[1].health = c.health1;
    const auto over = all_of<Event::RoundOver>(play(w, {{60}}));
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].winner, c.winner) << c.health0 << " against " << c.health1;
    // The health was written directly and no blow fell, so a winner counts as untouched. A draw
    // has no winner and reports false.
    EXPECT_EQ(over[0].untouched, c.winner.has_value());
    EXPECT_TRUE(over[0].time_out);
  }
}

TEST(WorldPhases, RoundsJudgmentAndMatchEnd) {
  Rules rules;
  rules.round_seconds = 1;
  // Unequal starting health lets side 0 win each round by time without a blow.
  rules.health = {100, 50};
  World w(brawlers(), rules);
  w.fighters[1].meter = 120;
  // The timeline is 90 steps of intro, 60 of fight and 180 of pause: the round ends at 150, the
  // next starts at 330, the fight at 420, and the second win comes at 480. Another 480 steps of
  // judgment end at 960, the last step played here.
  const auto log = play(w, {{960}});
  EXPECT_EQ(ticks_of<Event::RoundStart>(log), (std::vector<std::uint32_t>{1, 330}));
  EXPECT_EQ(ticks_of<Event::Fight>(log), (std::vector<std::uint32_t>{90, 420}));
  EXPECT_EQ(ticks_of<Event::RoundOver>(log), (std::vector<std::uint32_t>{150, 480}));
  EXPECT_EQ(all_of<Event::Judgment>(log), std::vector<Event::Judgment>{{0}});
  EXPECT_EQ(ticks_of<Event::Judgment>(log), std::vector<std::uint32_t>{480});
  // The loser stays dazed, so it falls once 480 judgment steps have passed.
  EXPECT_EQ(all_of<Event::MatchOver>(log), std::vector<Event::MatchOver>{{0}});
  EXPECT_EQ(ticks_of<Event::MatchOver>(log), std::vector<std::uint32_t>{960});
  EXPECT_EQ(w.fighters[1].state, FighterState{FighterState::KnockedOut{}});
  play(w, {{1}});
  EXPECT_EQ(w.fighters[0].state, FighterState{FighterState::Victory{}});
  EXPECT_EQ(w.fighters[1].meter, 120);  // meter carries over rounds
  EXPECT_EQ(w.wins, (std::array<std::uint8_t, 2>{2, 0}));
}

TEST(WorldPhases, NewRoundResetsFightersButKeepsMeter) {
  Rules rules;
  rules.round_seconds = 1;
  World w = fighting(brawlers(), rules, 2000);
  w.fighters[0].meter = 90;
  w.fighters[0].was_hit = true;
  w.fighters[1].combo_hits = 3;
  w.fighters[1].health = 10;
  // Sixty steps run the timer out and 180 more use up the pause, so the world is read in the very
  // step that sets up round 2, with the new timer still full.
  play(w, {{60 + 180}});
  EXPECT_EQ(w.round, 2);
  EXPECT_TRUE(w.phase.is<Phase::Intro>());
  EXPECT_EQ(w.fighters[0].meter, 90);
  EXPECT_FALSE(w.fighters[0].was_hit);
  EXPECT_EQ(w.fighters[1].combo_hits, 0);
  EXPECT_EQ(w.fighters[1].health, 1000);
  EXPECT_EQ(w.fighters[0].x, -1100);
  EXPECT_EQ(w.round_timer, 60u);
}

TEST(WorldPhases, FiveDrawnRoundsEndTheMatchOnWins) {
  Rules rules;
  rules.round_seconds = 1;
  rules.rounds_to_win = 3;
  World w(brawlers(), rules);
  // One drawn round takes 90 + 60 + 180 = 330 steps, and five of them 1650. Five rounds are the
  // most that a race to three wins can need (2 + 2 + 1); here the wins stand at 0 to 0, so the
  // match has no winner.
  const auto log = play(w, {{1650}});
  EXPECT_EQ(ticks_of<Event::RoundOver>(log).size(), 5u);
  EXPECT_EQ(ticks_of<Event::MatchOver>(log), std::vector<std::uint32_t>{1650});
  EXPECT_EQ(w.phase, Phase{Phase::MatchOver{std::nullopt}});
  EXPECT_EQ(w.round, 5);
}

TEST(WorldPhases, DoubleKnockOutIsADraw) {
  World w = fighting();
  w.fighters[0].health = 1;
  w.fighters[1].health = 1;
  // Both jabs start in one step and land in one step. Each must still count although the other
  // already takes its owner's last point, otherwise the side handled first would win.
  const auto log = play(w, {{1, in::LP, in::LP}, {5}});
  const auto hits = all_of<Event::Hit>(log);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(all_of<Event::RoundOver>(log), (std::vector<Event::RoundOver>{{false, false, std::nullopt}}));
  EXPECT_EQ(w.wins, (std::array<std::uint8_t, 2>{0, 0}));
}

FighterDef boss() {
  FighterDef d = brawler();
  // Given by position: it revives with 50 per cent of its health, hits and walks at 150 per cent,
  // and gains 30 meter per second while raging. The tests below see this as 500 health, 60 damage
  // for 40, and a speed of 60 for 40.
  d.boss = sim::data::BossDef{50, 150, 150, 30};
  return d;
}

TEST(WorldPhases, BossRevivesOnceInRage) {
  Rules rules;
  rules.boss = true;
  // One win decides the match, and that is the condition for the revival; the test after this one
  // asks for two wins and sees none.
  rules.rounds_to_win = 1;
  World w = fighting(pair_of(brawler(), boss()), rules);
  w.fighters[1].health = 1;
  w.fighters[1].meter = 0;
  // The jab starts at frame 0 in the first step and strikes on frame 4, so the hit comes in the
  // fifth and last step. That is why the Rage tick below equals `w.tick`.
  auto log = play(w, {{1, in::LP}, {4}});
  EXPECT_EQ(ticks_of<Event::Rage>(log), std::vector<std::uint32_t>{w.tick});
  EXPECT_TRUE(ticks_of<Event::RoundOver>(log).empty());
  // A reference into the world, so the checks after later `play` calls read the boss as it is
  // then.
  const Fighter& b = w.fighters[1];
  EXPECT_TRUE(b.raging);
  EXPECT_EQ(b.health, 500);
  EXPECT_TRUE(b.state.is<FighterState::Rage>());
  EXPECT_EQ(b.combo_hits, 0);
  EXPECT_TRUE(w.fighters[0].state.is<FighterState::BlockStun>());
  // Some fight steps have gone by, so a full timer means that the revival wound the clock back.
  EXPECT_EQ(w.round_timer, 99u * 60u);

  // The rage lasts 110 steps; meanwhile the boss gains meter once a second.
  play(w, {{110}});
  EXPECT_TRUE(b.free());
  EXPECT_EQ(b.meter, 4 + 30);  // a tenth of the jab's damage, then one second of rage
  // Raging, its attacks deal half as much again and it walks faster.
  w.fighters[0].x = -400;
  w.fighters[1].x = 400;
  log = play(w, {{1, 0, in::LP}, {6}});
  const auto hits = all_of<Event::Hit>(log);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].damage, 60);
  // Lets the boss finish its jab; it could not walk while the move still ran.
  play(w, {{40}});
  w.fighters[1].x = 2000;
  play(w, {{1, 0, in::LEFT}});
  // Forward speed 40 at 150 per cent is 60, negative because side 1 walks left to come closer.
  EXPECT_EQ(w.fighters[1].vx, -60);

  // A second knock-out ends the round and decides the match.
  w.fighters[0].x = -400;
  w.fighters[1].x = 400;
  // Still raging from before, the boss has no second revival left, so the same jab now ends the
  // round.
  w.fighters[1].health = 1;
  log = play(w, {{1, in::LP}, {5}});
  EXPECT_TRUE(ticks_of<Event::Rage>(log).empty());
  EXPECT_EQ(all_of<Event::Judgment>(log), std::vector<Event::Judgment>{{0}});
}

TEST(WorldPhases, BossDoesNotReviveWhenTheRoundDecidesNothing) {
  Rules rules;
  rules.boss = true;
  // The first knock-out brings only one of two wins, so the match is still open and the revival is
  // not spent.
  rules.rounds_to_win = 2;
  World w = fighting(pair_of(brawler(), boss()), rules);
  w.fighters[1].health = 1;
  const auto log = play(w, {{1, in::LP}, {5}});
  EXPECT_TRUE(ticks_of<Event::Rage>(log).empty());
  EXPECT_EQ(all_of<Event::RoundOver>(log).size(), 1u);
}

// --- Judgment and Damnations --------------------------------------------------------

TEST(WorldJudgment, StageKillApproachesBeatsAndEnds) {
  // Starts straight in the judgment phase with side 0 as winner. The loser stands dazed with 1
  // health, and the winner already holds the rounds it needed.
  World w = World::judgment(brawlers(), Rules{}, 0);
  EXPECT_EQ(w.fighters[1].health, 1);
  EXPECT_EQ(w.wins[0], 2);
  // 900 apart, within the 1500 from which this Damnation can start.
  w.fighters[0].x = -600;
  w.fighters[1].x = 300;
  // The command is Down, then LK. The idle steps are releases, so that each input counts as a
  // fresh press.
  auto log = play(w, {{2}, {1, in::DOWN}, {1}, {1, in::LK}});
  ASSERT_EQ(all_of<Event::DamnationStart>(log), (std::vector<Event::DamnationStart>{{0, 0}}));
  const std::uint32_t start = ticks_of<Event::DamnationStart>(log)[0];
  EXPECT_EQ(w.fighters[1].state, FighterState{FighterState::Damned{0}});
  EXPECT_EQ(w.fighters[1].facing, -1);
  // The winner slides to a mark 820 in front of the loser. After 22 steps it has not arrived, and
  // one step later it stands there exactly, while the loser does not move.
  play(w, {{22}});
  EXPECT_NE(w.fighters[0].x, 300 - 820);
  play(w, {{1}});
  EXPECT_EQ(w.fighters[0].x, 300 - 820);
  EXPECT_EQ(w.fighters[1].x, 300);
  // The scene ends 445 steps after its start, of which 23 are already played, so 500 more cover
  // the rest with some to spare.
  log = play(w, {{500}});
  EXPECT_EQ(all_of<Event::DamnationBeat>(log), (std::vector<Event::DamnationBeat>{{0, 0}, {0, 1}, {0, 2}}));
  // The scene's clock reads 1 in its first step and ends at 420, plus the beats'
  // freezes of 6, 6 and 14 steps.
  EXPECT_EQ(ticks_of<Event::MatchOver>(log), std::vector<std::uint32_t>{start + 419 + 26});
  EXPECT_TRUE(w.fighters[0].state.is<FighterState::Victory>());
  // The loser keeps the Damned state after the match ends; it does not change to KnockedOut as
  // after an ordinary last hit.
  EXPECT_TRUE(w.fighters[1].state.is<FighterState::Damned>());
}

TEST(WorldJudgment, DamnationOutOfRangeOrWithoutItsCommandDoesNotStart) {
  World far = World::judgment(brawlers(), Rules{}, 0);  // 2200 apart, beyond 1500
  EXPECT_TRUE(ticks_of<Event::DamnationStart>(play(far, {{2}, {1, in::DOWN}, {1}, {1, in::LK}})).empty());
  World wrong = World::judgment(brawlers(), Rules{}, 1);
  // 600 apart is well within range, which leaves the wrong side typing as the only reason for the
  // refusal.
  wrong.fighters[0].x = -300;
  wrong.fighters[1].x = 300;
  // The winner is side 1 here, but side 0 types the command.
  EXPECT_TRUE(ticks_of<Event::DamnationStart>(play(wrong, {{2}, {1, in::DOWN}, {1}, {1, in::LK}})).empty());
}

TEST(WorldJudgment, DazedLoserCanBeHitOnlyAfterThirtySteps) {
  World w = World::judgment(brawlers(), Rules{}, 0);
  w.fighters[0].x = -400;
  w.fighters[1].x = 400;
  // This jab would strike in the sixth step, while the daze still protects the loser, so it passes
  // without a hit.
  auto log = play(w, {{1}, {1, in::LP}, {30}});
  EXPECT_TRUE(ticks_of<Event::Hit>(log).empty());
  // Pressed in step 33 and striking in step 37, the second jab lands after the thirty steps. The
  // long wait after it covers the fall.
  log = play(w, {{1, in::LP}, {200}});
  ASSERT_EQ(ticks_of<Event::Hit>(log).size(), 1u);
  EXPECT_EQ(w.fighters[1].health, 0);
  const auto knockdown = ticks_of<Event::Knockdown>(log);
  ASSERT_EQ(knockdown.size(), 1u);
  // The match is not over at the hit but in the step in which the body reaches the floor.
  EXPECT_EQ(ticks_of<Event::MatchOver>(log), knockdown);
  EXPECT_EQ(w.phase, Phase{Phase::MatchOver{0}});
  EXPECT_TRUE(w.fighters[1].state.is<FighterState::KnockedOut>());
}

// --- Movement and spacing -----------------------------------------------------------

TEST(WorldMovement, WalkingSpeeds) {
  struct Case {
    const char* name;
    InputFrame held;
    // A count of steps with halved speed. The 20 in the table outlasts the ten steps played, so
    // all of them run at 20 and not 40 a step, giving 200.
    std::uint16_t slow;
    std::int32_t moved;
  };
  const Case cases[] = {
      {"forward", in::RIGHT, 0, 400},
      {"back", in::LEFT, 0, -300},
      {"forward slowed", in::RIGHT, 20, 200},
      {"crouching stays", in::DOWN | in::RIGHT, 0, 0},
      {"blocking stays", in::BLOCK | in::RIGHT, 0, 0},
  };
  for (const Case& c : cases) {
    World w = fighting(brawlers(), Rules{}, 3000);
    w.fighters[0].slow = c.slow;
    const std::int32_t before = w.fighters[0].x;
    play(w, {{10, c.held}});
    EXPECT_EQ(w.fighters[0].x - before, c.moved) << c.name;
  }
  // Holding a direction keeps one walk running with its clock.
  World w = fighting(brawlers(), Rules{}, 3000);
  play(w, {{10, in::RIGHT}});
  EXPECT_EQ(w.fighters[0].state, FighterState{FighterState::Walk{1}});
  // The first step enters the walk with its clock at 0, so the tenth reads 9. A walk entered anew
  // each step would still read 0.
  EXPECT_EQ(w.fighters[0].state_frame, 9);
  play(w, {{1, in::LEFT}});
  EXPECT_EQ(w.fighters[0].state_frame, 0);
}

TEST(WorldMovement, JumpTakesOffOnTheFourthStepAndLands) {
  World w = fighting(brawlers(), Rules{}, 3000);
  // The press enters the take-off at clock 0, so clock 4 is reached in the fifth step, and the
  // Jump event carries `t0 + 5`.
  const std::uint32_t t0 = w.tick;
  const auto log = play(w, {{1, in::UP | in::RIGHT}, {60}});
  EXPECT_EQ(ticks_of<Event::Jump>(log), std::vector<std::uint32_t>{t0 + 5});
  // 160 up, 10 less every step: back on the floor after 33 steps in the air.
  EXPECT_EQ(ticks_of<Event::Land>(log), std::vector<std::uint32_t>{t0 + 5 + 32});
  // The fighter covers 35 a step in each of its 33 steps in the air: -1500 + 1155 = -345.
  EXPECT_EQ(w.fighters[0].x, -1500 + 33 * 35);
  EXPECT_TRUE(w.fighters[0].state.is<FighterState::Idle>());

  // The landing lasts three steps.
  World l = fighting(brawlers(), Rules{}, 3000);
  // These 37 steps end on the touch-down step worked out above (5 + 32), so the landing has just
  // begun; it still holds after two more steps and is over with the third.
  play(l, {{1, in::UP}, {36}});
  EXPECT_EQ(l.fighters[0].state, FighterState{FighterState::Landing{3}});
  play(l, {{2}});
  EXPECT_TRUE(l.fighters[0].state.is<FighterState::Landing>());
  play(l, {{1}});
  EXPECT_TRUE(l.fighters[0].state.is<FighterState::Idle>());
}

TEST(WorldMovement, AirJumpAndAirSpecialLanding) {
  FighterDef d = brawler();
  // At 200 frames the move is far longer than the fall, so it is still running when the fighter
  // touches the floor. That is what makes the landing 15 steps instead of 3.
  MoveDef dive = move("dive", press(Button::HK), Kind::Special, 200);
  dive.stance = Stance::Air;
  d.moves.push_back(dive);
  World w = fighting(pair_of(d, brawler()), Rules{}, 3000);
  // The second Up, given in the air, uses the one air jump. The third comes after a release and so
  // is a new press, but must do nothing.
  auto log = play(w, {{1, in::UP}, {10}, {1, in::UP}, {1}, {1, in::UP}});
  EXPECT_EQ(ticks_of<Event::Jump>(log).size(), 2u);  // one air jump allowed
  EXPECT_EQ(w.fighters[0].air_jumps_used, 1);
  log = play(w, {{1, in::HK}, {100}});
  EXPECT_EQ(ticks_of<Event::MoveStart>(log).size(), 1u);
  ASSERT_EQ(ticks_of<Event::Land>(log).size(), 1u);
  const std::uint32_t landed = ticks_of<Event::Land>(log)[0];
  // The first world has run far past its landing. The same inputs lead a second one to the same
  // tick, where the loop stops exactly on the step that enters the landing state.
  World again = fighting(pair_of(d, brawler()), Rules{}, 3000);
  play(again, {{1, in::UP}, {10}, {1, in::UP}, {1}, {1, in::UP}, {1, in::HK}});
  while (again.tick < landed) {
    again.step(0);
  }
  EXPECT_EQ(again.fighters[0].state, FighterState{FighterState::Landing{15}});
}

TEST(WorldMovement, DashByDoubleTap) {
  World w = fighting(brawlers(), Rules{}, 3000);
  play(w, {{1, FWD}, {1}, {1, FWD}});
  EXPECT_EQ(w.fighters[0].state, FighterState{FighterState::Dash{1}});
  EXPECT_EQ(w.fighters[0].vx, 120);
  // The dash fills 16 steps, the one with the second tap and these 15; the next one ends it.
  play(w, {{15, FWD}});
  EXPECT_TRUE(w.fighters[0].state.is<FighterState::Dash>());
  play(w, {{1}});
  EXPECT_TRUE(w.fighters[0].state.is<FighterState::Idle>());
  play(w, {{1, in::LEFT}, {1}, {1, in::LEFT}});
  EXPECT_EQ(w.fighters[0].state, FighterState{FighterState::Dash{-1}});
  EXPECT_EQ(w.fighters[0].vx, -100);
}

TEST(WorldMovement, HoldingDownDelaysGettingUp) {
  // Lying down takes 28 steps, or 50 while Down is held. Getting up takes 22 in both cases, so the
  // delay applies only to the time on the floor.
  for (const auto& [held, frames] : {std::pair<InputFrame, int>{0, 28}, {in::DOWN, 50}}) {
    World w = fighting(brawlers(), Rules{}, 3000);
    w.fighters[0].enter(FighterState::KnockedDown{});
    play(w, {{frames - 1, held}});
    EXPECT_TRUE(w.fighters[0].state.is<FighterState::KnockedDown>());
    play(w, {{1, held}});
    EXPECT_TRUE(w.fighters[0].state.is<FighterState::GetUp>());
    play(w, {{22}});
    EXPECT_TRUE(w.fighters[0].state.is<FighterState::Idle>());
  }
}

TEST(WorldMovement, Spacing) {
  struct Case {
    const char* name;
    std::int32_t x0;
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t want0;
    std::int32_t want1;
  };
  // Two bodies of half-width 300 must stand 600 apart. -297 and 296 are 593 apart, and the missing
  // 7 is halved and rounded up to 4 each. At a wall the free fighter gives the whole amount. The
  // greatest distance is 5200 and uses the same rounding: one unit too many moves both by 1.
  const Case cases[] = {
      {"same place, side 0 faces right", 0, 0, 0, -300, 300},
      {"overlap 7 moves each by 4", -297, 296, 0, -301, 300},
      {"cornered at the left wall", -5700, -5200, 0, -5700, -5100},
      {"cornered at the right wall", 5200, 5700, 0, 5100, 5700},
      {"too far apart", -2650, 2650, 0, -2600, 2600},
      {"one unit too far", -2600, 2601, 0, -2599, 2600},
      {"700 above passes through", -100, 100, 700, -100, 100},
      {"699 above is pushed", -100, 100, 699, -300, 300},
  };
  for (const Case& c : cases) {
    World w = fighting();
    w.fighters[0].x = c.x0;
    w.fighters[1].x = c.x1;
    w.fighters[1].y = c.y1;
    // A raised fighter has to be in the air to stay up there, and with no vertical speed it keeps
    // the given height for the one step that is tested. The line between 699 and 700 depends on
    // that.
    if (c.y1 > 0) {
      w.fighters[1].enter(FighterState::Airborne{});
      w.fighters[1].vy = 0;
    }
    // Facing as the fighters had it, whatever the placement.
    w.fighters[0].facing = 1;
    w.fighters[1].facing = -1;
    play(w, {{1}});
    EXPECT_EQ(w.fighters[0].x, c.want0) << c.name;
    EXPECT_EQ(w.fighters[1].x, c.want1) << c.name;
  }
}

TEST(WorldMovement, WarpGoesBehindOrInFrontAtTheWall) {
  FighterDef d = brawler();
  MoveDef warp = move("warp", press(Button::HK), Kind::Special, 30);
  // On frame 5 the fighter jumps to a point 700 from the opponent. Behind 1000 is 1700; behind
  // 5300 would be 6000, past the wall limit, so it takes 5300 - 700 = 4600 in front and keeps
  // facing right.
  warp.warp = sim::data::WarpDef{5, 700};
  d.moves.push_back(warp);
  struct Case {
    std::int32_t opponent;
    std::int32_t x;
    std::int32_t facing;
  };
  // Behind the opponent, unless that lies beyond the wall limit of 5700.
  const Case cases[] = {{1000, 1700, -1}, {5300, 4600, 1}};
  for (const Case& c : cases) {
    World w = fighting(pair_of(d, brawler()), Rules{}, 3000);
    w.fighters[1].x = c.opponent;
    // Comes from the left, so behind the opponent means to its right.
    w.fighters[0].x = c.opponent - 2000;
    const auto log = play(w, {{1, in::HK}, {5}});
    ASSERT_EQ(all_of<Event::Warp>(log).size(), 1u);
    EXPECT_EQ(w.fighters[0].x, c.x);
    EXPECT_EQ(w.fighters[0].facing, c.facing);
  }
}

// --- Starting moves -----------------------------------------------------------------

std::vector<std::size_t> started(const std::vector<Logged>& log, std::size_t side = 0) {
  // Holds the move indexes in the order they started, so a test compares a whole chain such as
  // `{JAB, RUSH}` and an unwanted extra move fails it too.
  std::vector<std::size_t> out;
  for (const auto& m : all_of<Event::MoveStart>(log)) {
    if (m.side == side) {
      out.push_back(m.move_index);
    }
  }
  return out;
}

TEST(WorldMoves, ChoiceByCommandLengthStanceAndGuard) {
  FighterDef d = brawler();
  MoveDef crouch_jab = move("crouch_jab", press(Button::LP), Kind::Normal, 12);
  crouch_jab.stance = Stance::Crouch;
  d.moves.push_back(crouch_jab);     // 7
  // The argument refers into the vector that grows; the standard requires `push_back` to copy the
  // element correctly even when it reallocates. Of two equal commands the earlier entry must win,
  // so index 8 should never start.
  d.moves.push_back(d.moves[RUSH]);  // 8: a later copy of the same command
  d.moves.back().id = "rush_copy";
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::vector<std::size_t> moves;
  };
  // The longer command beats the plain button, even with Down still held, where the crouching jab
  // would fit too. Behind a guard only the special comes out.
  const std::vector<Case> cases = {
      {"button alone", {{1, in::LP}}, {JAB}},
      {"motion wins over the plain button", {{1, in::DOWN}, {1, DF}, {1, in::LP}}, {RUSH}},
      {"Down held: the crouching version", {{1, in::DOWN}, {1, in::DOWN | in::LP}}, {7}},
      {"a standing special from a crouch", {{1, in::DOWN}, {1, DF}, {1, DF | in::LP}}, {RUSH}},
      {"guarding: no normal", {{1, in::BLOCK}, {1, in::BLOCK | in::LP}}, {}},
      {"guarding: a special", {{1, in::BLOCK | in::DOWN}, {1, in::BLOCK | DF}, {1, in::BLOCK | in::LP}}, {RUSH}},
      {"a follow-up never starts from neutral", {{1, in::HP}}, {}},
      {"a move without a command never starts", {{1, in::BLOCK}, {1}}, {}},
  };
  for (const Case& c : cases) {
    World w = fighting(pair_of(d, brawler()), Rules{}, 3000);
    std::vector<Logged> log;
    for (const Row& r : c.rows) {
      // The rows live in a vector while `play` takes an initializer list, so they are played one
      // at a time. The world carries its state across calls, so the outcome is that of a single
      // script.
      const auto part = play(w, {r});
      log.insert(log.end(), part.begin(), part.end());
    }
    EXPECT_EQ(started(log), c.moves) << c.name;
  }
}

TEST(WorldMoves, MeterPaysForMovesAndBreakers) {
  FighterDef d = brawler();
  d.moves[RUSH].cost = 50;
  World w = fighting(pair_of(d, brawler()), Rules{}, 3000);
  w.fighters[0].meter = 49;
  // One meter short of the cost, the rush is passed over and the same button falls through to the
  // next command that fits, the jab.
  EXPECT_EQ(started(play(w, {{1, in::DOWN}, {1, DF}, {1, in::LP}})), std::vector<std::size_t>{JAB});
  // Lets the jab run out, so that the next motion starts from neutral and is no cancel.
  play(w, {{20}});
  w.fighters[0].meter = 50;
  EXPECT_EQ(started(play(w, {{1, in::DOWN}, {1, DF}, {1, in::LP}})), std::vector<std::size_t>{RUSH});
  EXPECT_EQ(w.fighters[0].meter, 0);
}

TEST(WorldMoves, Cancels) {
  struct Case {
    const char* name;
    // At 3000 the jab hits nothing; at 800 it connects on frame 4. A special may cancel the jab
    // only after it has connected, while the follow-up may also come out of a miss.
    std::int32_t gap;
    // In "special out of a hit" the presses fall on steps 1, 4, 5 and 6: the jab lands in step 5,
    // and the button in step 6 is inside the window. In "too late" the button comes in step 13,
    // after the window has closed at step 11.
    std::vector<Row> rows;
    std::vector<std::size_t> moves;
  };
  // The jab starts in the first step; its cancel window is frames 4 to 10 (steps 5 to 11).
  const std::vector<Case> cases = {
      {"follow-up out of a whiff", 3000, {{1, in::LP}, {4}, {1, in::HP}}, {JAB, FOLLOWUP}},
      {"special needs the jab to connect", 3000, {{1, in::LP}, {2}, {1, in::DOWN}, {1, DF}, {1, in::LP}}, {JAB}},
      {"special out of a hit", 800, {{1, in::LP}, {2}, {1, in::DOWN}, {1, DF}, {1, in::LP}}, {JAB, RUSH}},
      {"too late for the window", 800, {{1, in::LP}, {9}, {1, in::DOWN}, {1, DF}, {1, in::LP}}, {JAB}},
      {"no cancel into a normal", 800, {{1, in::LP}, {4}, {1, in::LP}}, {JAB}},
  };
  for (const Case& c : cases) {
    World w = fighting(brawlers(), Rules{}, c.gap);
    std::vector<Logged> log;
    for (const Row& r : c.rows) {
      const auto part = play(w, {r});
      log.insert(log.end(), part.begin(), part.end());
    }
    EXPECT_EQ(started(log), c.moves) << c.name;
  }
}

TEST(WorldMoves, EnhancedMoveTakesOverTheTiming) {
  struct Case {
    const char* name;
    int wait;  // steps of the rush before the Block tap
    std::int32_t meter;
    bool enhanced;
  };
  const Case cases[] = {
      {"tap at frame 3", 2, 100, true},
      {"tap at frame 6, the first active one", 5, 100, false},
      {"not enough meter", 2, 99, false},
  };
  for (const Case& c : cases) {
    World w = fighting(brawlers(), Rules{}, 3000);
    w.fighters[0].meter = c.meter;
    // The rush begins at frame 0 in the third step. After a wait of 2 the clock reads 2, and the
    // Block tap comes on frame 3, before the first active frame; a wait of 5 puts it on frame 6,
    // which is too late.
    play(w, {{1, in::DOWN}, {1, DF}, {1, in::LP}, {c.wait}});
    const auto log = play(w, {{1, in::BLOCK}});
    const auto enhanced = all_of<Event::Enhanced>(log);
    EXPECT_EQ(enhanced.size(), c.enhanced ? 1u : 0u) << c.name;
    if (c.enhanced) {
      EXPECT_EQ(enhanced[0].move_index, RUSH_EX);
      EXPECT_EQ(w.fighters[0].state, FighterState{FighterState::Move{RUSH_EX}});
      // The clock runs on instead of starting again at 0, so the enhanced version takes over in
      // the middle of the start-up and gains or loses no time.
      EXPECT_EQ(w.fighters[0].state_frame, 3);
      EXPECT_EQ(w.fighters[0].meter, 0);
    }
  }
}

TEST(WorldMoves, BreakerEscapesACombo) {
  struct Case {
    const char* name;
    std::int32_t meter;
    std::vector<Row> rows;  // side 1's frames, facing left: Forward is Left
    bool breaks;
  };
  // A breaker costs 200. Forward must be held at the Block press or follow it; a Forward that was
  // let go before Block does not count.
  const std::vector<Case> cases = {
      {"enough meter", 200, {{1, 0, in::LEFT | in::BLOCK}}, true},
      {"one short", 199, {{1, 0, in::LEFT | in::BLOCK}}, false},
      {"Block a step before Forward", 200, {{1, 0, in::BLOCK}, {1, 0, in::LEFT}}, true},
      {"Forward came and went before the press", 200, {{1, 0, in::LEFT}, {1, 0, in::BLOCK}}, false},
  };
  for (const Case& c : cases) {
    World w = fighting();
    w.fighters[1].meter = c.meter;
    // Long enough that the fighter is still in stun in the last row, since this is an escape from
    // a combo.
    w.fighters[1].enter(FighterState::HitStun{40});
    std::vector<Logged> log;
    for (const Row& r : c.rows) {
      const auto part = play(w, {r});
      log.insert(log.end(), part.begin(), part.end());
    }
    EXPECT_EQ(ticks_of<Event::Breaker>(log).size(), c.breaks ? 1u : 0u) << c.name;
    if (c.breaks) {
      EXPECT_EQ(w.fighters[1].meter, 0);
      EXPECT_TRUE(w.fighters[1].state.is<FighterState::Breaker>());
      EXPECT_EQ(w.fighters[0].state, (FighterState{FighterState::BlockStun{24, false}}));
      // Side 0 stands on the left, so a negative push drives it away from the one who broke free.
      EXPECT_EQ(w.fighters[0].push, -170);
    }
  }
}

// --- Contacts and damage ------------------------------------------------------------

FighterDef with_jab(std::int32_t damage, Level level = Level::Mid, Kind kind = Kind::Normal) {
  // Works on a copy of the fixture and changes only the first hit of the jab. The kind matters for
  // guarding: blocked specials and supers chip, normals do not.
  FighterDef d = brawler();
  d.moves[JAB].hits[0].damage = damage;
  d.moves[JAB].hits[0].level = level;
  d.moves[JAB].kind = kind;
  return d;
}

TEST(WorldContacts, ComboScalingStunAndHeavy) {
  struct Case {
    std::uint16_t before;  // hits already in the combo
    std::int32_t damage;
    std::int32_t dealt;
    std::uint16_t stun;
    bool heavy;
  };
  // The first two hits deal full damage, each later one 10 points less of a hundred, down to 30
  // per cent. With 8 hits before, 70 becomes 21, and 2 becomes 0.6, lifted to 1. Stun loses 2
  // steps per hit from the fourth on, with a floor of 4. Whether a hit is heavy depends on the
  // unscaled damage, from 70 up.
  const Case cases[] = {
      {0, 100, 100, 20, true}, {1, 100, 100, 20, true}, {2, 100, 90, 20, true}, {3, 100, 80, 18, true},
      {9, 100, 30, 6, true},   {10, 100, 30, 4, true},  {8, 2, 1, 8, false},    {8, 70, 21, 8, true},
      {0, 69, 69, 20, false},  {30, 100, 30, 4, true},
  };
  for (const Case& c : cases) {
    World w = fighting(pair_of(with_jab(c.damage), brawler()));
    // The stun outlasts the five steps played, so the count set below stands for a combo still
    // running when the jab lands.
    w.fighters[1].enter(FighterState::HitStun{100});
    w.fighters[1].combo_hits = c.before;
    const auto hits = all_of<Event::Hit>(play(w, {{1, in::LP}, {4}}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].damage, c.dealt) << c.before;
    EXPECT_EQ(hits[0].combo, c.before + 1);
    EXPECT_EQ(hits[0].heavy, c.heavy) << c.before;
    EXPECT_EQ(w.fighters[1].state, FighterState{FighterState::HitStun{c.stun}}) << c.before;
    EXPECT_EQ(w.fighters[1].health, 1000 - c.dealt);
    EXPECT_EQ(w.fighters[1].combo_damage, c.dealt);
    // Both shares come from the damage dealt after scaling and drop the remainder: 21 gives the
    // victim 2 and the attacker 4.
    EXPECT_EQ(w.fighters[1].meter, c.dealt / 10);
    EXPECT_EQ(w.fighters[0].meter, c.dealt / 5);
  }
}

TEST(WorldContacts, GuardsAndLevels) {
  enum class Outcome { Block, Hit, Miss };
  struct Case {
    const char* name;
    Level level;
    Kind kind;
    InputFrame guard;
    Outcome outcome;
    std::int32_t loss;
  };
  // A standing guard stops mids and overheads, a crouching one mids and lows. A high strike misses
  // a crouching fighter altogether, so it raises neither a Block nor a Hit. An eighth of 100 is 12
  // in whole numbers.
  const Case cases[] = {
      {"mid normal, standing guard", Level::Mid, Kind::Normal, in::BLOCK, Outcome::Block, 0},
      {"mid special chips an eighth", Level::Mid, Kind::Special, in::BLOCK, Outcome::Block, 12},
      {"super chips too", Level::Mid, Kind::Super, in::BLOCK | in::DOWN, Outcome::Block, 12},
      {"low against a standing guard", Level::Low, Kind::Normal, in::BLOCK, Outcome::Hit, 100},
      {"low against a crouching guard", Level::Low, Kind::Normal, in::BLOCK | in::DOWN, Outcome::Block, 0},
      {"overhead against a crouching guard", Level::Overhead, Kind::Normal, in::BLOCK | in::DOWN, Outcome::Hit, 100},
      {"overhead against a standing guard", Level::Overhead, Kind::Normal, in::BLOCK, Outcome::Block, 0},
      {"unblockable", Level::Unblockable, Kind::Normal, in::BLOCK, Outcome::Hit, 100},
      {"high passes over a crouching guard", Level::High, Kind::Normal, in::BLOCK | in::DOWN, Outcome::Miss, 0},
      {"high passes over a crouch", Level::High, Kind::Normal, in::DOWN, Outcome::Miss, 0},
      {"high hits a standing fighter", Level::High, Kind::Normal, 0, Outcome::Hit, 100},
  };
  for (const Case& c : cases) {
    World w = fighting(pair_of(with_jab(100, c.level, c.kind), brawler()));
    // The guard is held through all five steps, because what counts is the stance in the step in
    // which the strike arrives.
    const auto log = play(w, {{1, in::LP, c.guard}, {4, 0, c.guard}});
    EXPECT_EQ(all_of<Event::Block>(log).size(), c.outcome == Outcome::Block ? 1u : 0u) << c.name;
    EXPECT_EQ(all_of<Event::Hit>(log).size(), c.outcome == Outcome::Hit ? 1u : 0u) << c.name;
    EXPECT_EQ(w.fighters[1].health, 1000 - c.loss) << c.name;
    if (c.outcome == Outcome::Block) {
      const bool crouching = (c.guard & in::DOWN) != 0;
      EXPECT_EQ(w.fighters[1].state, (FighterState{FighterState::BlockStun{12, crouching}})) << c.name;
      // 100 / 12 is 8. The gain follows the strike's own damage, so a blocked normal gives it even
      // though it takes no health.
      EXPECT_EQ(w.fighters[1].meter, 100 / 12);
      EXPECT_EQ(w.fighters[1].slow, 0);
    }
  }
}

TEST(WorldContacts, ChipDamageNeverKnocksOut) {
  World w = fighting(pair_of(with_jab(100, Level::Mid, Kind::Special), brawler()));
  // A chip of 12 would leave -7; it stops at 1 instead.
  w.fighters[1].health = 5;
  play(w, {{1, in::LP, in::BLOCK}, {4, 0, in::BLOCK}});
  EXPECT_EQ(w.fighters[1].health, 1);
  // Chip damage counts as having been hit, so the opponent can no longer claim an untouched round.
  EXPECT_TRUE(w.fighters[1].was_hit);
}

TEST(WorldContacts, NegativeDamageNeverHeals) {
  struct Case {
    const char* name;
    Kind kind;
    InputFrame guard;
  };
  const Case cases[] = {
      {"blocked special", Kind::Special, in::BLOCK},
      {"blocked super", Kind::Super, in::BLOCK},
  };
  for (const Case& c : cases) {
    // An eighth of -400 is -50, and taking that away would raise the health from 500 to 550. The
    // loss must not go below zero.
    World w = fighting(pair_of(with_jab(-400, Level::Mid, c.kind), brawler()));
    w.fighters[1].health = 500;
    play(w, {{1, in::LP, c.guard}, {4, 0, c.guard}});
    EXPECT_EQ(w.fighters[1].health, 500) << c.name;
  }

  FighterDef attacker = brawler();
  attacker.moves[JAB].hits[0].damage = -400;
  FighterDef defender = brawler();
  MoveDef armored = move("armored", press(Button::HK), Kind::Special, 40);
  // The window covers frames 0 to 30 and the jab arrives on frame 4, so the strike takes the path
  // where armour halves the damage.
  armored.armor = sim::data::Window{0, 30};
  defender.moves.push_back(armored);
  World w = fighting(pair_of(attacker, defender));
  w.fighters[1].health = 500;
  play(w, {{1, in::LP, in::HK}, {4}});
  EXPECT_EQ(w.fighters[1].health, 500) << "armour";
}

TEST(WorldContacts, PushBackAndTheWall) {
  struct Case {
    const char* name;
    std::int32_t attacker;
    std::int32_t defender;
    std::int32_t attacker_push;
    std::int32_t defender_push;
  };
  // The jab pushes by 50; the push decays to 5/6 in the defender's physics of the next step.
  const Case cases[] = {
      {"open floor", -400, 400, 0, 50},
      {"defender against the wall", 4900, 5700, -50, 0},
  };
  for (const Case& c : cases) {
    World w = fighting();
    w.fighters[0].x = c.attacker;
    w.fighters[1].x = c.defender;
    // The fifth step is the contact step, read before the push has decayed. A defender at the wall
    // limit cannot move back, so the attacker receives the push with its sign turned.
    play(w, {{1, in::LP}, {4}});
    EXPECT_EQ(w.fighters[0].push, c.attacker_push) << c.name;
    EXPECT_EQ(w.fighters[1].push, c.defender_push) << c.name;
  }
}

TEST(WorldContacts, ArmourAbsorbsTheFirstHitOnly) {
  FighterDef attacker = brawler();
  // Two separate strikes of one move, both reaching the defender inside its armour window of
  // frames 0 to 30.
  attacker.moves[JAB].hits = {strike(4, 4, 40), strike(8, 8, 40)};
  FighterDef defender = brawler();
  MoveDef armored = move("armored", press(Button::HK), Kind::Special, 40);
  armored.armor = sim::data::Window{0, 30};
  defender.moves.push_back(armored);
  World w = fighting(pair_of(attacker, defender));
  const auto log = play(w, {{1, in::LP, in::HK}, {8}});
  EXPECT_EQ(all_of<Event::Armor>(log).size(), 1u);
  EXPECT_EQ(ticks_of<Event::Hit>(log).size(), 1u);
  // The first strike is halved to 20 and the second deals its full 40. The window is still open on
  // frame 8, so only the used-up armour lets the second one through.
  EXPECT_EQ(w.fighters[1].health, 1000 - 20 - 40);
  EXPECT_TRUE(w.fighters[1].state.is<FighterState::HitStun>());
}

TEST(WorldContacts, CounterTurnsAHitIntoItsMove) {
  FighterDef defender = brawler();
  MoveDef parry = move("parry", press(Button::HK), Kind::Special, 30);
  // The reply is named by id and resolved to an index in the defender's own move list, hence `JAB`
  // in the state check below.
  parry.counter = sim::data::CounterDef{sim::data::Window{0, 20}, "jab"};
  defender.moves.push_back(parry);
  World w = fighting(pair_of(brawler(), defender));
  const auto log = play(w, {{1, in::LP, in::HK}, {4}});
  const auto counters = all_of<Event::Counter>(log);
  ASSERT_EQ(counters.size(), 1u);
  EXPECT_EQ(counters[0].side, 1u);
  EXPECT_TRUE(ticks_of<Event::Hit>(log).empty());
  EXPECT_EQ(w.hit_stop, 16);
  EXPECT_EQ(w.fighters[1].state, FighterState{FighterState::Move{JAB}});
  EXPECT_EQ(w.fighters[1].health, 1000);
  // The defender earns meter as if it had landed the blow itself, a fifth of the jab's 40.
  EXPECT_EQ(w.fighters[1].meter, 40 / 5);
  // A countered strike does not count as connected, so it must not open the cancels that need a
  // connection.
  EXPECT_FALSE(w.fighters[0].connected);

  // Projectiles cannot be countered.
  World p = fighting(pair_of(brawler(), defender), Rules{}, 2000);
  // The motion with HP throws the fireball. After these steps it is in flight but has not arrived,
  // so the parry pressed next has its window open when it does.
  play(p, {{1, in::DOWN}, {1, DF}, {1, in::HP}, {28}});
  ASSERT_EQ(p.projectiles.size(), 1u);
  const auto later = play(p, {{1, 0, in::HK}, {20}});
  EXPECT_TRUE(ticks_of<Event::Counter>(later).empty());
  EXPECT_EQ(ticks_of<Event::Hit>(later).size(), 1u);
}

TEST(WorldContacts, TwoHitsInOneStepScaleInOrderAndPushTogether) {
  World w = fighting();
  // The jab becomes active in the next step, when a projectile also reaches the defender.
  w.fighters[0].enter(FighterState::Move{JAB});
  // The step raises the clock to 4, the jab's first active frame.
  w.fighters[0].state_frame = 3;
  w.projectiles.push_back({0, FIREBALL, 340, 1100, 0, 1, 0});
  const auto hits = all_of<Event::Hit>(play(w, {{1}}));
  ASSERT_EQ(hits.size(), 2u);
  // The strike is applied before the projectile. Both deal full damage, because scaling starts
  // only with the third hit of a combo.
  EXPECT_EQ(hits[0].damage, 40);
  EXPECT_EQ(hits[0].combo, 1);
  EXPECT_EQ(hits[1].damage, 80);
  EXPECT_EQ(hits[1].combo, 2);
  EXPECT_EQ(hits[1].move_index, FIREBALL);
  // The pushes of one step add up; if the second replaced the first, 50 would remain.
  EXPECT_EQ(w.fighters[1].push, 50 + 50);
  EXPECT_TRUE(w.projectiles.empty());
}

TEST(WorldContacts, JuggleLimitHealingAndSlow) {
  FighterDef d = with_jab(40);
  // A percentage of the damage dealt: half of 40 returns 20 health to the attacker.
  d.moves[JAB].hits[0].heal = 50;
  d.moves[JAB].hits[0].slow = 30;
  World w = fighting(pair_of(d, brawler()));
  w.fighters[0].health = 500;
  play(w, {{1, in::LP}, {4}});
  EXPECT_EQ(w.fighters[0].health, 520);
  EXPECT_EQ(w.fighters[1].slow, 30);

  World j = fighting();
  // A juggle count of 8 is the limit, so the same jab that hits elsewhere now finds nothing to
  // touch.
  j.fighters[1].juggle = 8;
  EXPECT_TRUE(ticks_of<Event::Hit>(play(j, {{1, in::LP}, {4}})).empty());
}

// --- Throws -------------------------------------------------------------------------

// A narrow body, so that fighters may stand as close as 200 apart.
FighterDef slim() {
  FighterDef d = brawler();
  // The fixture's half-width of 300 keeps two fighters 600 apart, which is beyond the throw range
  // of 300 set below.
  d.push_half = 100;
  d.moves[GRAB].throw_->range = 300;
  return d;
}

TEST(WorldThrows, ReachAndWhoCanBeGrabbed) {
  struct Case {
    const char* name;
    std::int32_t distance;  // in front of the thrower when the grab is tried
    FighterState victim;
    InputFrame victim_holds;
    std::int32_t victim_y;
    bool grabbed;
  };
  // Guarding and dashing do not protect from a throw. Stun, the take-off and being in the air do.
  const Case cases[] = {
      {"idle at the full range", 300, FighterState::Idle{}, 0, 0, true},
      {"one unit too far", 301, FighterState::Idle{}, 0, 0, false},
      {"behind the thrower", -250, FighterState::Idle{}, 0, 0, false},
      {"blocking", 300, FighterState::Block{false}, in::BLOCK, 0, true},
      {"dashing in", 300, FighterState::Dash{1}, 0, 0, true},
      {"in hit stun", 300, FighterState::HitStun{30}, 0, 0, false},
      {"in block stun", 300, FighterState::BlockStun{30, false}, 0, 0, false},
      {"taking off", 300, FighterState::Takeoff{0}, 0, 0, false},
      {"in the air", 300, FighterState::Airborne{}, 0, 500, false},
  };
  for (const Case& c : cases) {
    World w = fighting(pair_of(slim(), slim()), Rules{}, 2000);
    // The grab is tried in the third step. The two stand 2000 apart until then, so the victim can
    // be placed and given its state just before that step.
    play(w, {{1, in::THROW}, {1}});
    w.fighters[1].x = w.fighters[0].x + c.distance;
    w.fighters[1].enter(c.victim);
    w.fighters[1].y = c.victim_y;
    // Entering a state such as Dash may leave the victim moving, and the cases turn on a single
    // unit of distance.
    w.fighters[1].vx = 0;
    const auto log = play(w, {{1, 0, c.victim_holds}});
    EXPECT_EQ(all_of<Event::Throw>(log).size(), c.grabbed ? 1u : 0u) << c.name;
    if (c.grabbed) {
      EXPECT_EQ(w.fighters[0].state, FighterState{FighterState::Throwing{GRAB}});
      EXPECT_TRUE(w.fighters[1].state.is<FighterState::Thrown>());
      EXPECT_EQ(w.fighters[1].facing, -w.fighters[0].facing);
    }
  }
}

TEST(WorldThrows, BothGrabbingBreaksBoth) {
  World w = fighting(pair_of(slim(), slim()), Rules{}, 300);
  const auto log = play(w, {{1, in::THROW, in::THROW}, {2}});
  EXPECT_TRUE(all_of<Event::Throw>(log).empty());
  // One event stands for the pair, not one for each side.
  EXPECT_EQ(all_of<Event::ThrowBreak>(log).size(), 1u);
  for (const Fighter& f : w.fighters) {
    EXPECT_TRUE(f.state.is<FighterState::ThrowBreak>());
    // Each slides backwards from its own point of view: side 0 at -90, side 1 at +90.
    EXPECT_EQ(f.vx, f.facing * -90);
  }
}

TEST(WorldThrows, BreakWindowAndRelease) {
  struct Case {
    int wait;  // steps of the hold before the victim presses Throw
    bool broken;
  };
  // The grab comes in the third step with the hold's clock at 0; it reads 10 ten steps later.
  const Case cases[] = {{9, true}, {10, false}};
  for (const Case& c : cases) {
    World w = fighting(pair_of(slim(), slim()), Rules{}, 300);
    auto log = play(w, {{1, in::THROW}, {2}});
    ASSERT_EQ(all_of<Event::Throw>(log).size(), 1u);
    // A wait of 9 puts the press at clock 10, the last that still breaks the throw. A wait of 10
    // puts it at 11, and the throw goes on.
    log = play(w, {{c.wait}, {1, 0, in::THROW}});
    EXPECT_EQ(all_of<Event::ThrowBreak>(log).size(), c.broken ? 1u : 0u) << c.wait;
    if (c.broken) {
      EXPECT_EQ(w.fighters[0].state_frame, 0);
      continue;
    }
    // 10 + 1 + 9 makes 20 steps since the grab, by which time the held victim has been thrown and
    // hit.
    log = play(w, {{9}});
    const auto hits = all_of<Event::Hit>(log);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], (Event::Hit{true, 1, 120, 0, GRAB, 150, 900}));
    const Fighter& v = w.fighters[1];
    EXPECT_TRUE(v.state.is<FighterState::Launched>());
    EXPECT_EQ(v.health, 880);
    // The throw uses up the whole juggle allowance in one go.
    EXPECT_EQ(v.juggle, 8);
    EXPECT_EQ(v.combo_hits, 1);
    EXPECT_EQ(w.fighters[0].meter, 20);
    EXPECT_EQ(w.hit_stop, 6);
    // Eight air hits on its combo: nothing touches it until it is back on its feet.
    play(w, {{8}});
    // The box covers far more than the arena, so position cannot be the reason for the empty
    // result. The eight steps before it outlast the hit stop of 6.
    EXPECT_EQ(w.touches(1, Level::Mid, sim::collision::WorldBox{-20000, 20000, -20000, 20000}), std::nullopt);
  }
}

TEST(WorldThrows, JudgmentThrowsCannotBeBroken) {
  World w = World::judgment(pair_of(slim(), slim()), Rules{}, 0);
  w.fighters[0].x = -150;
  w.fighters[1].x = 150;
  // Unlike a strike, the throw takes hold at once, without waiting for thirty steps of the daze.
  auto log = play(w, {{1}, {1, in::THROW}, {2}});
  ASSERT_EQ(all_of<Event::Throw>(log).size(), 1u);
  // Pressed in the first step of the hold, where a throw during a fight would be broken.
  log = play(w, {{1, 0, in::THROW}, {200}});
  EXPECT_TRUE(all_of<Event::ThrowBreak>(log).empty());
  EXPECT_EQ(all_of<Event::Hit>(log).size(), 1u);
  EXPECT_EQ(all_of<Event::MatchOver>(log), std::vector<Event::MatchOver>{{0}});
}

TEST(WorldThrows, TimeOutDuringAThrowBreaksIt) {
  Rules rules;
  rules.round_seconds = 1;
  World w = fighting(pair_of(slim(), slim()), rules, 300);
  // The grab comes in the third step, so with four steps left the time runs out in the first step
  // of the hold.
  w.round_timer = 4;
  const auto log = play(w, {{4, in::THROW}});
  ASSERT_EQ(all_of<Event::Throw>(log).size(), 1u);
  ASSERT_EQ(log.size(), 4u);
  // The order matters: the round is decided first and the hold is let go afterwards, so no throw
  // damage falls on a finished round.
  EXPECT_TRUE(log[2].event.is<Event::RoundOver>());
  EXPECT_TRUE(log[3].event.is<Event::ThrowBreak>());
  EXPECT_TRUE(w.fighters[1].state.is<FighterState::ThrowBreak>());
}

// --- Projectiles --------------------------------------------------------------------

TEST(WorldProjectiles, SpawnFlightAndLifetime) {
  FighterDef d = brawler();
  d.moves[FIREBALL].projectile->lifetime = 60;
  // The greatest distance allowed. The shot flies 59 * 60 = 3540 from -2200 to 1340 and so expires
  // before it reaches the defender at 2600.
  World w = fighting(pair_of(d, brawler()), Rules{}, 5200);
  const auto log = play(w, {{1, in::DOWN}, {1, DF}, {1, in::HP}, {10}});
  const auto spawns = all_of<Event::ProjectileSpawn>(log);
  ASSERT_EQ(spawns.size(), 1u);
  EXPECT_EQ(spawns[0], (Event::ProjectileSpawn{0, FIREBALL, -2600 + 400, 1100}));
  ASSERT_EQ(w.projectiles.size(), 1u);
  // Age 0 shows that the thirteenth step is the one that spawned it, which anchors the counts
  // below.
  EXPECT_EQ(w.projectiles[0].age, 0);
  // Its own projectile still flying, the fighter cannot start another.
  auto again = play(w, {{20}, {1, in::DOWN}, {1, DF}, {1, in::HP}});
  // Nothing at all starts: the fireball is barred, and HP alone is only the follow-up, which needs
  // a jab before it.
  EXPECT_TRUE(started(again).empty());
  // 23 steps have passed since the spawn, so this brings the age to 59; one more reaches the
  // lifetime of 60 and removes the shot.
  play(w, {{59 - 23}});
  ASSERT_EQ(w.projectiles.size(), 1u);
  EXPECT_EQ(w.projectiles[0].x, -2200 + 59 * 60);
  play(w, {{1}});
  EXPECT_TRUE(w.projectiles.empty());
}

TEST(WorldProjectiles, VanishBeyondTheEdgeOrBelowTheFloor) {
  struct Case {
    std::int32_t x;
    std::int32_t y;
    std::int32_t vy;
    bool kept;
  };
  // A shot moves 60 a step, and the limits are tested after the move: 6439 ends at 6499 and stays,
  // 6440 ends at 6500 and goes. Downwards, -150 - 49 = -199 stays and -200 goes.
  const Case cases[] = {{6439, 1000, 0, true}, {6440, 1000, 0, false}, {0, -150, -49, true}, {0, -150, -50, false}};
  for (const Case& c : cases) {
    World w = fighting(brawlers(), Rules{}, 800);
    w.fighters[1].y = 0;
    w.projectiles.push_back({0, FIREBALL, c.x, c.y, c.vy, 1, 0});
    play(w, {{1}});
    EXPECT_EQ(w.projectiles.size(), c.kept ? 1u : 0u) << c.x << "," << c.y;
  }
}

TEST(WorldProjectiles, ClashRemovesEveryProjectile) {
  World w = fighting(brawlers(), Rules{}, 2200);
  // Both sides type mirrored motions in the same steps, so the shots spawn together and meet
  // halfway, at 0.
  const auto log = play(w, {{1, in::DOWN, in::DOWN}, {1, DF, in::DOWN | in::LEFT}, {1, in::HP, in::HP}, {40}});
  EXPECT_EQ(all_of<Event::ProjectileSpawn>(log).size(), 2u);
  const auto clashes = all_of<Event::ProjectileClash>(log);
  ASSERT_EQ(clashes.size(), 1u);
  EXPECT_EQ(clashes[0], (Event::ProjectileClash{0, 1100 + 100}));
  EXPECT_TRUE(w.projectiles.empty());
  EXPECT_TRUE(all_of<Event::Hit>(log).empty());
}

// --- Values at the edges of their range ---------------------------------------------

TEST(WorldLimits, ExtremeFileValuesSaturateInsteadOfOverflowing) {
  constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
  FighterDef huge = boss();
  huge.boss->damage = max;
  huge.boss->speed = max;
  huge.walk_forward = max;
  // Together with the damage factor set above, the product is far beyond 32 bits and must stop at
  // the maximum.
  huge.moves[JAB].hits[0].damage = max;
  // The lowest value has no positive counterpart in 32 bits, so turning the sign for a fighter
  // that faces left would overflow without saturation.
  huge.moves[JAB].hits[0].push = std::numeric_limits<std::int32_t>::min();
  huge.moves[JAB].hits[0].heal = max;
  Rules rules;
  rules.boss = true;
  World w = fighting(pair_of(brawler(), huge), rules);
  // Set directly, so the factors of the rage apply without a knock-out first.
  w.fighters[1].raging = true;
  const auto hits = all_of<Event::Hit>(play(w, {{1, 0, in::LP}, {4}}));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].damage, max);
  EXPECT_EQ(w.fighters[0].health, 0);
  EXPECT_EQ(w.fighters[1].health, 1000);  // healing stops at full health
  // A fifth of that damage is far above the cap, so the meter stops at 300.
  EXPECT_EQ(w.fighters[1].meter, 300);

  World walk = fighting(pair_of(brawler(), huge), rules, 3000);
  walk.fighters[1].raging = true;
  play(walk, {{1, 0, in::LEFT}});
  // The lower limit itself and not `-max`, which is one higher: the sign has to be part of the
  // product before it is cut to the range.
  EXPECT_EQ(walk.fighters[1].vx, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(walk.fighters[1].x, -5700);  // held at the wall
}

TEST(WorldLimits, FighterWiderThanTheArenaIsHeldAtTheCentre) {
  FighterDef wide = brawler();
  // The two half-widths now ask for 7000 + 300 = 7300 between the fighters, more than the greatest
  // distance of 5200, so the limits contradict each other and the order in which they apply
  // decides the result.
  wide.push_half = 7000;
  World w = fighting(pair_of(wide, brawler()), Rules{}, 3000);
  // Its wall limit is 0: the walls hold it at the centre, spacing pushes it off by
  // what the other fighter cannot give at its own wall (to -1600 and 5700), and the
  // greatest distance pulls both in by 1050.
  for (int i = 0; i < 3; ++i) {
    // Repeated with Left held to show that the position settles. Each step works out the same
    // place again, so neither the walking nor the opposing corrections pile up.
    play(w, {{1, in::LEFT}});
    EXPECT_EQ(w.fighters[0].x, -550);
    EXPECT_EQ(w.fighters[1].x, 4650);
  }
}

// --- Hit stop -----------------------------------------------------------------------

TEST(WorldHitStop, FreezesEverythingButTheTickAndTheInputs) {
  FighterDef d = brawler();
  d.moves[JAB].hits[0].hit_stop = 7;
  World w = fighting(pair_of(d, brawler()));
  play(w, {{1, in::LP}, {4}});
  ASSERT_EQ(w.hit_stop, 7);
  // A full copy taken at the moment of contact, to compare with after the frozen steps.
  const World frozen = w;
  play(w, {{7, in::RIGHT, in::LEFT}});
  EXPECT_EQ(w.tick, frozen.tick + 7);
  EXPECT_EQ(w.phase_frame, frozen.phase_frame);
  EXPECT_EQ(w.fighters[0].state_frame, frozen.fighters[0].state_frame);
  EXPECT_EQ(w.fighters[1].x, frozen.fighters[1].x);
  // Each frozen step sets one bit of the mask, so seven of them fill the lowest seven. The presses
  // are still recorded, which allows a command to be typed during the freeze.
  EXPECT_EQ(w.fighters[0].input.frozen & 0x7F, 0x7Fu);
  EXPECT_EQ(w.fighters[0].input.newest(), in::RIGHT);
  // The first step after the freeze moves the clock by exactly one, so no time is lost or made up.
  play(w, {{1}});
  EXPECT_EQ(w.fighters[0].state_frame, frozen.fighters[0].state_frame + 1);
}

// --- Long mashed matches between the game's own fighters ----------------------------

std::shared_ptr<const FighterDef> roster_fighter(const std::string& id) {
  // Reads from the game's own assets, not from the test data, and parses the file again at each
  // call.
  const std::string path = std::string(KESTRUNE_SOURCE_DIR) + "/assets/fighters/" + id + ".ron";
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  auto def = FighterDef::from_ron(text.str());
  // The error text is read only when there is no value. On failure the brawler stands in, so the
  // caller still gets a usable definition and the failure stays on record.
  EXPECT_TRUE(def.has_value()) << path << ": " << (def ? "" : def.error().text);
  return def ? share(*def) : share(brawler());
}

TEST(WorldSoak, MashedMatchesKeepTheWorldsLimits) {
  const char* ids[] = {"lucifer", "hel", "lord", "queen", "marquis", "harpy", "reaper", "devil"};
  for (std::size_t a = 0; a < 8; ++a) {
    // Pairs each fighter with the one three places on: 0 meets 3, 5 meets 0, and 7 meets 2. Each
    // thus plays once on either side.
    const std::size_t b = (a + 3) % 8;
    Rules rules;
    rules.seed = a;
    // Only the pairing 4 against 7 uses the boss rule, with the last fighter of the list as the
    // boss on side 1.
    rules.boss = b == 7;
    rules.round_seconds = 30;
    const Defs defs{roster_fighter(ids[a]), roster_fighter(ids[b])};
    World w(defs, rules);
    // Gets the same inputs as `w`, so that any difference between two runs shows up in the hash at
    // the end.
    World twin(defs, rules);
    auto rng = sim::rng::Rng::seeded(100 + a);
    InputFrame held[2] = {0, 0};
    for (int step = 0; step < 20000; ++step) {
      for (InputFrame& h : held) {
        // A side's buttons change in about 30 of 100 steps and are otherwise held, so walks,
        // guards and charged directions last a while; new buttons in each step would break them
        // off.
        if (rng.below(100) < 30) {
          // Shifting a 64-bit value by 54 leaves its top ten bits, as many as `mash` keeps for a
          // side.
          h = static_cast<InputFrame>(rng.next() >> 54);
        }
      }
      const std::uint32_t word = in::step_input(held[0], held[1]);
      const auto events = w.step(word);
      twin.step(word);
      for (std::size_t side = 0; side < 2; ++side) {
        const Fighter& f = w.fighters[side];
        const FighterDef& def = *defs[side];
        ASSERT_GE(f.y, 0) << ids[a] << " against " << ids[b] << " at " << w.tick;
        ASSERT_GE(f.meter, 0);
        ASSERT_LE(f.meter, 300);
        ASSERT_GE(f.health, 0);
        ASSERT_LE(f.health, def.health);
        // A fighter whose shot is still flying cannot start another, so no side may own more than
        // one.
        ASSERT_LE(
            std::count_if(w.projectiles.begin(), w.projectiles.end(), [side](const auto& p) { return p.side == side; }),
            1);
      }
      for (const Event& e : events) {
        if (const auto* hit = e.as<Event::Hit>()) {
          // Even the most scaled hit deals at least one point.
          ASSERT_GT(hit->damage, 0);
        }
      }
      // Lets the end of the match run for 120 steps under the checks before a new match begins, so
      // the 20000 steps cover several matches.
      if (w.phase.is<Phase::MatchOver>() && w.phase_frame > 120) {
        w = World(defs, rules);
        // Both must restart in the same step; otherwise the final hashes would differ for a reason
        // that has nothing to do with the simulation.
        twin = World(defs, rules);
      }
    }
    EXPECT_EQ(w.state_hash(), twin.state_hash());
  }
}

}  // namespace
