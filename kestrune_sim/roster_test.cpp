// The shipped roster: the eight fighter files and the trial list in assets/, read the way
// the game reads them and played through the simulation itself.

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kestrune_sim/data.hpp"
#include "kestrune_sim/input.hpp"
#include "kestrune_sim/trials.hpp"
#include "kestrune_sim/world.hpp"

namespace {

using namespace sim;
using data::FighterDef;
using data::Kind;
using data::Stance;
using input::Button;
using input::InputFrame;
using Def = std::shared_ptr<const FighterDef>;

constexpr std::array<std::string_view, 8> IDS{"lucifer", "hel", "lord", "queen", "marquis", "harpy", "reaper", "devil"};

std::string read_asset(const std::string& relative) {
  const std::string path = std::string(KESTRUNE_SOURCE_DIR) + "/assets/" + relative;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << "cannot open " << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every fighter, read once for the whole test binary. A file that does not load is
// reported by the load test; the others then find it missing.
const std::map<std::string, Def>& roster() {
  static const std::map<std::string, Def> defs = [] {
    std::map<std::string, Def> out;
    for (std::string_view id : IDS) {
      auto def = FighterDef::from_ron(read_asset("fighters/" + std::string(id) + ".ron"));
      if (def) {
        out.emplace(std::string(id), std::make_shared<const FighterDef>(std::move(*def)));
      }
    }
    return out;
  }();
  return defs;
}

const Def& fighter(std::string_view id) {
  static const Def none;
  auto it = roster().find(std::string(id));
  return it == roster().end() ? none : it->second;
}

const data::MoveDef* move(const FighterDef& def, std::string_view id) {
  auto index = def.find(std::string(id));
  return index ? &def.moves[*index] : nullptr;
}

// The rules of the training ring the trials and lessons are played in.
world::Rules training_rules() {
  world::Rules rules;
  rules.rounds_to_win = 2;
  rules.round_seconds = 0;
  rules.seed = 1;
  rules.health = {100, 100};
  rules.boss = false;
  return rules;
}

// Frames kept in the facing-right convention, turned for the side's current facing.
InputFrame turned(const world::World& world, std::size_t side, InputFrame frame) {
  return input::facing_frame(frame, world.fighters[side].facing);
}

template <class E>
bool has(const std::vector<world::Event>& events, auto&& pred) {
  return std::any_of(events.begin(), events.end(), [&](const world::Event& e) {
    const E* x = e.as<E>();
    return x != nullptr && pred(*x);
  });
}

TEST(Roster, EveryFileLoadsAndNamesItsFighter) {
  for (std::string_view id : IDS) {
    SCOPED_TRACE(std::string(id));
    auto def = FighterDef::from_ron(read_asset("fighters/" + std::string(id) + ".ron"));
    ASSERT_TRUE(def.has_value()) << def.error().text;
    EXPECT_EQ(def->id, id);
    EXPECT_FALSE(def->name.empty());
    EXPECT_FALSE(def->title.empty());
  }
}

// What makes a fighter a full fighter: normals in every stance with chains, a throw,
// three or more special moves on motion commands with enhanced versions, a Super, and an
// own Damnation with its beats.
TEST(Roster, EveryFighterHasAFullMoveList) {
  for (std::string_view id : IDS) {
    SCOPED_TRACE(std::string(id));
    const Def& def = fighter(id);
    ASSERT_TRUE(def);
    std::map<Stance, int> normals;
    int chains = 0, throws = 0, specials = 0, enhanced = 0, supers = 0, lows = 0, overheads = 0;
    for (const auto& m : def->moves) {
      if (m.kind == Kind::Normal && m.trigger && m.follows.empty() && !m.hits.empty()) {
        ++normals[m.stance];
      }
      if (!m.follows.empty()) {
        ++chains;
      }
      if (m.throw_ && m.trigger && m.trigger->button == Button::Throw) {
        ++throws;
      }
      if (m.kind == Kind::Special && m.trigger && !m.trigger->motion.empty()) {
        ++specials;
        if (m.enhanced) {
          ++enhanced;
        }
      }
      if (m.kind == Kind::Super && m.trigger && m.cost > 0) {
        ++supers;
      }
      for (const auto& h : m.hits) {
        lows += h.level == data::Level::Low;
        overheads += h.level == data::Level::Overhead;
      }
    }
    EXPECT_GE(normals[Stance::Stand], 4);
    EXPECT_GE(normals[Stance::Crouch], 3);
    EXPECT_GE(normals[Stance::Air], 3);
    EXPECT_GE(chains, 1);
    EXPECT_GE(throws, 1);
    EXPECT_GE(specials, 3);
    EXPECT_GE(enhanced, 3);
    EXPECT_GE(supers, 1);
    EXPECT_GT(lows, 0);
    EXPECT_GT(overheads, 0);
    ASSERT_FALSE(def->damnations.empty());
    for (const auto& d : def->damnations) {
      EXPECT_FALSE(d.beats.empty()) << d.id;
    }
  }
}

// The moves the tutorial and its sparring partner perform, by id, with what the lessons
// rely on: the button that starts them, the chain they follow, their kind and cost.
TEST(Roster, LessonMovesExistWithTheirKinds) {
  struct Need {
    std::string_view fighter, move;
    Kind kind;
    std::optional<Button> button;  // none: a move without its own command
    std::string_view follows;      // empty: starts from neutral
    bool motion;                   // a motion command
  };
  const Need needs[] = {
      {"lucifer", "lp", Kind::Normal, Button::LP, "", false},
      {"lucifer", "lp2", Kind::Normal, Button::LP, "lp", false},
      {"lucifer", "lp3", Kind::Normal, Button::HP, "lp2", false},
      {"lucifer", "hp", Kind::Normal, Button::HP, "", false},
      {"lucifer", "sweep", Kind::Normal, Button::HK, "", false},
      {"lucifer", "throw", Kind::Normal, Button::Throw, "", false},
      {"lucifer", "morningstar", Kind::Special, Button::LP, "", true},
      {"lucifer", "morningstar_ex", Kind::Special, std::nullopt, "", false},
      {"lucifer", "wrath", Kind::Super, Button::HP, "", true},
      {"reaper", "lp", Kind::Normal, Button::LP, "", false},
      {"reaper", "lp2", Kind::Normal, Button::LP, "lp", false},
      {"reaper", "hp", Kind::Normal, Button::HP, "", false},
      {"reaper", "sweep", Kind::Normal, Button::HK, "", false},
      {"reaper", "throw", Kind::Normal, Button::Throw, "", false},
      {"reaper", "soul_hook", Kind::Special, Button::HP, "", true},
  };
  for (const Need& n : needs) {
    SCOPED_TRACE(std::string(n.fighter) + " " + std::string(n.move));
    const Def& def = fighter(n.fighter);
    ASSERT_TRUE(def);
    const data::MoveDef* m = move(*def, n.move);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, n.kind);
    ASSERT_EQ(m->trigger.has_value(), n.button.has_value());
    if (n.button) {
      EXPECT_EQ(m->trigger->button, *n.button);
      EXPECT_EQ(!m->trigger->motion.empty(), n.motion);
    }
    if (n.follows.empty()) {
      EXPECT_TRUE(m->follows.empty());
    } else {
      EXPECT_NE(std::find(m->follows.begin(), m->follows.end(), n.follows), m->follows.end());
    }
  }
  const Def& lucifer = fighter("lucifer");
  ASSERT_TRUE(lucifer);
  // "Enhanced": one seal; "Infernal Wrath": three full seals.
  EXPECT_EQ(move(*lucifer, "morningstar")->enhanced, "morningstar_ex");
  EXPECT_EQ(move(*lucifer, "morningstar_ex")->cost, 100);
  EXPECT_EQ(move(*lucifer, "wrath")->cost, 300);
  EXPECT_EQ(move(*lucifer, "sweep")->stance, Stance::Crouch);
  EXPECT_TRUE(std::any_of(lucifer->damnations.begin(), lucifer->damnations.end(),
                          [](const data::DamnationDef& d) { return d.id == "bow"; }));
  // "Four attacks" wants a hit with a move on each of the four attack buttons.
  for (Button b : {Button::LP, Button::HP, Button::LK, Button::HK}) {
    EXPECT_TRUE(std::any_of(lucifer->moves.begin(), lucifer->moves.end(), [b](const data::MoveDef& m) {
      return m.trigger && m.trigger->button == b && m.trigger->motion.empty() && !m.trigger->hold &&
             m.follows.empty() && m.stance == Stance::Stand && !m.hits.empty();
    })) << static_cast<int>(b);
  }
}

TEST(Roster, OnlyTheDevilRages) {
  for (std::string_view id : IDS) {
    const Def& def = fighter(id);
    ASSERT_TRUE(def) << id;
    EXPECT_EQ(def->boss.has_value(), id == "devil") << id;
  }
  const auto& boss = fighter("devil")->boss;
  ASSERT_TRUE(boss);
  EXPECT_GT(boss->health, 0);
  EXPECT_LE(boss->health, 100);
  EXPECT_GT(boss->damage, 100);
  EXPECT_GE(boss->speed, 100);
  EXPECT_GT(boss->meter, 0);
  for (std::string_view id : IDS) {
    EXPECT_LE(fighter(id)->health, fighter("devil")->health) << id;
  }
}

// One attack of the lesson opponent at the distance at which the lesson lets it attack,
// against the player's guard; the reaper's command is fed as the lesson feeds it.
struct Drill {
  std::vector<std::pair<std::uint16_t, std::string>> attacks;
  std::int32_t gap;
  InputFrame guard;  // player one's frame, held throughout
};

std::vector<world::Event> run_drill(const Drill& drill,
                                    bool (*stop)(const world::World&, const std::vector<world::Event>&),
                                    world::World& world) {
  const Def& lucifer = fighter("lucifer");
  const Def& reaper = fighter("reaper");
  world = trials::ring({lucifer, reaper}, training_rules(), drill.gap);
  std::vector<InputFrame> queue;
  for (const auto& [wait, id] : drill.attacks) {
    queue.insert(queue.end(), wait, 0);
    auto frames = trials::step_inputs(*reaper, id);
    EXPECT_TRUE(frames) << id;
    if (frames) {
      queue.insert(queue.end(), frames->begin(), frames->end());
    }
  }
  std::vector<world::Event> seen;
  for (std::size_t n = 0; n < queue.size() + 90; ++n) {
    const InputFrame theirs = n < queue.size() ? turned(world, 1, queue[n]) : 0;
    auto events = world.step(input::step_input(drill.guard, theirs));
    seen.insert(seen.end(), events.begin(), events.end());
    if (stop(world, events)) {
      break;
    }
  }
  return seen;
}

bool never(const world::World&, const std::vector<world::Event>&) { return false; }

TEST(Roster, TheLessonOpponentReachesAtTheLessonDistances) {
  ASSERT_TRUE(fighter("lucifer") && fighter("reaper"));
  constexpr InputFrame BLOCK = input::BLOCK;
  constexpr InputFrame LOW_BLOCK = input::BLOCK | input::DOWN;
  world::World world = trials::ring({fighter("lucifer"), fighter("reaper")}, training_rules(), 1800);
  auto blocked = [](const std::vector<world::Event>& ev) {
    return has<world::Event::Block>(ev, [](const auto& b) { return b.side == 1; });
  };
  auto hit = [](const std::vector<world::Event>& ev) {
    return has<world::Event::Hit>(ev, [](const auto& h) { return h.side == 1; });
  };
  // "Block": the heavy punch arrives from 1050 and is blocked standing.
  EXPECT_TRUE(blocked(run_drill({{{0, "hp"}}, 1050, BLOCK}, never, world)));
  // "Block low": the sweep from 1100 is blocked crouching and goes through a standing guard.
  EXPECT_TRUE(blocked(run_drill({{{0, "sweep"}}, 1100, LOW_BLOCK}, never, world)));
  EXPECT_TRUE(hit(run_drill({{{0, "sweep"}}, 1100, BLOCK}, never, world)));
  // "Break a throw": the grab reaches from 750.
  EXPECT_TRUE(has<world::Event::Throw>(run_drill({{{0, "throw"}}, 750, 0}, never, world),
                                       [](const auto& t) { return t.side == 1; }));
  // "Breaker": the string from 1000 hits, and the hit player can break out of it.
  const Drill breaker{{{0, "lp"}, {11, "lp2"}, {4, "soul_hook"}}, 1000, 0};
  EXPECT_TRUE(hit(run_drill(breaker, never, world)));
  run_drill(
      breaker,
      [](const world::World& w, const std::vector<world::Event>&) {
        return w.fighters[0].state.is<fighter::FighterState::HitStun>();
      },
      world);
  ASSERT_TRUE(world.fighters[0].state.is<fighter::FighterState::HitStun>());
  // Forward and Block together, held through the hit's freeze.
  const InputFrame forward = turned(world, 0, input::RIGHT);
  bool broke = false;
  for (int n = 0; n < 12 && !broke; ++n) {
    broke = has<world::Event::Breaker>(world.step(input::step_input(forward | input::BLOCK, 0)),
                                       [](const auto& b) { return b.side == 0; });
  }
  EXPECT_TRUE(broke);
}

// The player's half of the tutorial: up close, each attack button lands on the sparring
// partner ("Four attacks") and the throw takes it out of its guard ("Throw").
TEST(Roster, TheTutorialAttacksLandOnTheSparringPartner) {
  ASSERT_TRUE(fighter("lucifer") && fighter("reaper"));
  struct Try {
    InputFrame press;
    InputFrame guard;  // the partner's frame, held throughout
    bool thrown;
  };
  const Try tries[] = {{input::LP, 0, false},
                       {input::HP, 0, false},
                       {input::LK, 0, false},
                       {input::HK, 0, false},
                       {input::THROW, input::BLOCK, true}};
  for (const Try& t : tries) {
    SCOPED_TRACE(t.press);
    world::World world = trials::ring({fighter("lucifer"), fighter("reaper")}, training_rules(), 600);
    bool landed = false;
    for (int n = 0; n < 60 && !landed; ++n) {
      const auto events = world.step(input::step_input(n == 1 ? t.press : 0, t.guard));
      landed = t.thrown ? has<world::Event::Throw>(events, [](const auto& e) { return e.side == 0; })
                        : has<world::Event::Hit>(events, [](const auto& e) { return e.side == 0; });
    }
    EXPECT_TRUE(landed);
  }
}

// The frames that perform a move once from a standing start, for a fighter facing right:
// through its parent for a follow-up, with the Block tap for an enhanced version, after a
// jump for an air move, with Down held for a crouching one.
std::optional<std::vector<InputFrame>> perform(const FighterDef& def, const std::string& id, int depth = 0) {
  const data::MoveDef* m = move(def, id);
  if (m == nullptr || depth > 8) {
    return std::nullopt;
  }
  if (!m->follows.empty()) {
    const data::MoveDef* parent = move(def, m->follows.front());
    if (parent == nullptr || !parent->cancel || !m->trigger) {
      return std::nullopt;
    }
    auto frames = perform(def, parent->id, depth + 1);
    if (!frames) {
      return std::nullopt;
    }
    const int stop = parent->hits.empty() ? 0 : parent->hits.front().hit_stop;
    frames->insert(frames->end(), parent->cancel->first + stop, 0);
    auto own = trials::command(*m->trigger, 0);
    frames->insert(frames->end(), own.begin(), own.end());
    return frames;
  }
  if (const data::MoveDef* base = trials::plain(def, id)) {
    auto frames = perform(def, base->id, depth + 1);
    if (frames) {
      frames->push_back(0);
      frames->push_back(input::BLOCK);
    }
    return frames;
  }
  if (!m->trigger) {
    return std::nullopt;
  }
  std::vector<InputFrame> frames;
  InputFrame extra = 0;
  if (m->stance == Stance::Air) {
    frames.push_back(input::UP);
    frames.insert(frames.end(), 14, 0);
  } else if (m->stance == Stance::Crouch) {
    extra = input::DOWN;
  }
  auto own = trials::command(*m->trigger, extra);
  frames.insert(frames.end(), own.begin(), own.end());
  return frames;
}

// Every move but a counter's answer can be shown by performing it: its command (through
// its parent, its base move or a jump) starts it in a training ring.
TEST(Roster, EveryMoveStartsFromItsCommand) {
  for (std::string_view id : IDS) {
    const Def& def = fighter(id);
    ASSERT_TRUE(def) << id;
    for (std::size_t i = 0; i < def->moves.size(); ++i) {
      const data::MoveDef& m = def->moves[i];
      const bool answer = std::any_of(def->moves.begin(), def->moves.end(),
                                      [&](const data::MoveDef& c) { return c.counter && c.counter->into == m.id; });
      if (answer) {
        continue;
      }
      SCOPED_TRACE(std::string(id) + " " + m.id);
      auto frames = perform(*def, m.id);
      ASSERT_TRUE(frames);
      world::World world = trials::ring({def, fighter("lucifer")}, training_rules(), 1100);
      bool started = false;
      for (std::size_t n = 0; n < frames->size() + 4 && !started; ++n) {
        const InputFrame f = n < frames->size() ? (*frames)[n] : 0;
        for (const auto& e : world.step(input::step_input(turned(world, 0, f), 0))) {
          if (const auto* s = e.as<world::Event::MoveStart>(); s && s->side == 0 && s->move_index == i) {
            started = true;
          }
          if (const auto* s = e.as<world::Event::Enhanced>(); s && s->side == 0 && s->move_index == i) {
            started = true;
          }
        }
      }
      EXPECT_TRUE(started);
    }
  }
}

// A counter turns a blow at the body into its answer.
TEST(Roster, CountersCatchAJab) {
  int counters = 0;
  for (std::string_view id : IDS) {
    const Def& def = fighter(id);
    ASSERT_TRUE(def) << id;
    for (std::size_t i = 0; i < def->moves.size(); ++i) {
      const data::MoveDef& m = def->moves[i];
      if (!m.counter || !m.trigger) {
        continue;
      }
      ++counters;
      SCOPED_TRACE(std::string(id) + " " + m.id);
      world::World world = trials::ring({def, fighter("lucifer")}, training_rules(), 600);
      auto frames = trials::command(*m.trigger, 0);
      bool countered = false;
      for (std::size_t n = 0; n < frames.size() + 30 && !countered; ++n) {
        const InputFrame mine = n < frames.size() ? frames[n] : 0;
        // The jab is pressed in the step after the counter starts.
        const InputFrame theirs = n == frames.size() ? input::LP : 0;
        countered = has<world::Event::Counter>(world.step(input::step_input(turned(world, 0, mine), theirs)),
                                               [](const auto& c) { return c.side == 0; });
      }
      EXPECT_TRUE(countered);
      auto into = def->find(m.counter->into);
      ASSERT_TRUE(into);
      const auto* state = world.fighters[0].state.as<fighter::FighterState::Move>();
      ASSERT_NE(state, nullptr);
      EXPECT_EQ(state->move_index, *into);
    }
  }
  EXPECT_GT(counters, 0);
}

// Every Damnation starts the way the finisher showcase performs it: from where a match
// puts the fighters, a walk towards the middle of its range, then its command.
TEST(Roster, EveryDamnationStartsFromTheShowcaseWalk) {
  world::Rules rules;
  rules.rounds_to_win = 2;
  rules.round_seconds = 99;
  rules.seed = 1;
  for (std::string_view id : IDS) {
    const Def& def = fighter(id);
    ASSERT_TRUE(def) << id;
    const auto finishers = def->finishers();
    for (std::size_t d = 0; d < finishers.size(); ++d) {
      const data::DamnationDef& damnation = finishers[d];
      SCOPED_TRACE(std::string(id) + " " + damnation.id);
      for (const Def& victim : {fighter("lucifer"), fighter("devil")}) {
        world::World world = world::World::judgment({def, victim}, rules, 0);
        const std::int32_t middle = (damnation.range.first + damnation.range.second) / 2;
        const std::int32_t walk = (world.fighters[1].x - (world.fighters[0].x + middle)) / def->walk_forward;
        std::vector<InputFrame> frames(60, 0);
        if (walk > 0) {
          frames.insert(frames.end(), static_cast<std::size_t>(walk), input::RIGHT);
        }
        auto command = trials::command(damnation.trigger, 0);
        frames.insert(frames.end(), command.begin(), command.end());
        bool started = false;
        for (InputFrame f : frames) {
          started = started ||
                    has<world::Event::DamnationStart>(world.step(input::step_input(f, 0)),
                                                      [d](const auto& s) { return s.side == 0 && s.damnation == d; });
        }
        EXPECT_TRUE(started) << "against " << victim->id;
      }
    }
  }
}

// No trial is impossible: each demonstration, played from a fresh training ring, passes
// its own referee, whoever stands in as the dummy.
TEST(Roster, EveryTrialDemonstrationPassesItsReferee) {
  auto list = trials::read_list(read_asset("trials.ron"));
  ASSERT_TRUE(list.has_value()) << list.error();
  for (std::string_view id : IDS) {
    SCOPED_TRACE(std::string(id));
    auto it = list->find(std::string(id));
    ASSERT_NE(it, list->end());
    EXPECT_EQ(it->second.size(), 6u);
    const Def& def = fighter(id);
    ASSERT_TRUE(def);
    for (std::size_t t = 0; t < it->second.size(); ++t) {
      const trials::Trial& trial = it->second[t];
      for (std::string_view dummy : IDS) {
        SCOPED_TRACE("trial " + std::to_string(t) + " against " + std::string(dummy));
        world::World world = trials::ring({def, fighter(dummy)}, training_rules(), trial.gap);
        trials::Performer performer;
        trials::Attempt attempt;
        bool passed = false;
        // The whole demonstration, then time for the last hit to land.
        for (int n = 0; n < 1500 && !passed; ++n) {
          const auto frame = performer.next(world, trial);
          const auto events = world.step(input::step_input(frame.value_or(0), 0));
          passed = attempt.observe(*def, trial, events);
        }
        EXPECT_TRUE(passed);
      }
    }
  }
}

}  // namespace
