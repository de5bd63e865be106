// The menu driver and the executor of the menus' orders.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "engine/window.hpp"
#include "kestrune_game/app/game.hpp"
#include "kestrune_game/input/input.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/lifecycle/quit.hpp"
#include "kestrune_game/sound/audio.hpp"
#include "kestrune_sim/rng.hpp"
#include "kestrune_sim/trials.hpp"

namespace kestrune::game {

namespace {

using flow::Mode;
using flow::View;
using input::MenuKeys;
using sim::world::Phase;

// A frame adds at most this many seconds to a page's age, so a stall cannot use up a timer in one
// go: after a 3 second hang the versus intro has aged by 0.1, not by 3.
constexpr float LONGEST_FRAME = 0.1f;
constexpr float TITLE_WAIT = 30.0f;
constexpr float DEMO_LENGTH = 60.0f;
constexpr float SCORES_WAIT = 10.0f;
constexpr float VERSUS_LENGTH = 2.6f;
constexpr float VERSUS_SKIPPABLE = 0.4f;
constexpr float RESULT_DEAF = 0.6f;
constexpr std::uint32_t DEMO_SKILL = 75;
// drive books a finished match at this frame of the MatchOver phase or at the first later one that
// finds the fight page up. Its test is therefore >=, and a page opened over the fight only delays
// the booking.
constexpr std::uint32_t BOOKED_AT = 191;
constexpr std::uint32_t PRAISE_FRAMES = 80;
// The continue page counts down from this many seconds to 0.
constexpr std::uint32_t CONTINUE_SECONDS = 9;
// A demo fight takes two fighters from the bag; a bag refilled with every fighter, shuffled,
// shows the whole roster before anyone comes back.
constexpr std::size_t DEMO_FIGHTERS = 2;

// Presses are joined field by field. The initialiser goes by position, so it has to follow the
// order of the fields in MenuKeys.
MenuKeys either(const MenuKeys& a, const MenuKeys& b) {
  return {a.up || b.up,           a.down || b.down, a.left || b.left,  a.right || b.right,
          a.confirm || b.confirm, a.back || b.back, a.start || b.start};
}

void start_demo(flow::Flow& flow) {
  flow.mode = Mode::Demo;
  // Raised before its first use, so consecutive demos get different seeds for their rules and for
  // a refill of the bag.
  ++flow.seed;
  const auto rules = flow::match_rules(flow.seed);
  if (flow.bag.size() < DEMO_FIGHTERS) {
    flow.bag.resize(flow::ROSTER.size());
    std::iota(flow.bag.begin(), flow.bag.end(), std::size_t{0});
    auto rng = sim::rng::Rng::seeded(flow.seed * 2);
    // A shuffle from the back: place i is swapped with a draw below i + 1, so an entry may also
    // stay where it is. The order follows from the seed alone.
    for (std::size_t i = flow.bag.size() - 1; i >= 1; --i)
      std::swap(flow.bag[i], flow.bag[rng.below(static_cast<std::uint32_t>(i + 1))]);
  }
  std::array<std::string, 2> ids;
  // The bag holds each roster index once, so the two fighters taken from its end differ.
  for (auto& id : ids) {
    id = flow::ROSTER[flow.bag.back()];
    flow.bag.pop_back();
  }
  flow.fight(ids, rules, {bridge::Driver::Cpu{DEMO_SKILL}, bridge::Driver::Cpu{DEMO_SKILL}});
  // Demo fights skip the versus intro.
  flow.go(View::InFight);
}

void to_high_scores(flow::Flow& flow) {
  flow.orders.emplace_back(flow::Order::Backdrop{});
  flow.place.reset();
  // Picks a table from 0 to 5. As each demo raises the seed by one, demos that follow each other
  // show neighbouring tables: seeds 7 and 8 give tables 1 and 2.
  flow.table = flow.seed % 6;
  flow.go(View::HighScores);
}

// Binding a key or pad button on the Controls page; true once the page stops waiting.
void capture(flow::Flow& flow, input::Players& players, save::Save& save, bool cancel) {
  if (cancel) {
    flow.rebinding = false;
    flow.redraw = true;
    return;
  }
  auto& c = save.settings.controls;
  // The column stands for both device and player: 0 and 1 are the keys of players 0 and 1, 2 and 3
  // their pads. Hence row % 2 is the player.
  const std::size_t row = flow.column;
  const std::size_t p = row % 2;
  bool bound = false;
  if (row < 2) {
    if (players.key && !controls::reserved(*players.key) && flow.cursor < controls::ACTIONS) {
      const controls::Key fresh = *players.key;
      const controls::Key old = c.keys[p][flow.cursor];
      c.keys[p][flow.cursor] = fresh;
      // The action that held the key so far, on either player's side, gets the replaced key in
      // exchange, so no two actions end up sharing the new one. If action 5 moves from J to K and
      // K belonged to the other player's action 2, action 2 now has J.
      for (std::size_t q = 0; q < 2; ++q)
        for (std::size_t a = 0; a < controls::ACTIONS; ++a)
          if ((q != p || a != flow.cursor) && c.keys[q][a] == fresh) c.keys[q][a] = old;
      bound = true;
    }
  } else if (const auto& b = players.players[p].button; b && flow.cursor >= 4 && flow.cursor < controls::ACTIONS) {
    // Pads are stored the other way round from keys: the button is the index and the action the
    // value, so several buttons may carry one action.
    auto& pads = c.pads[p];
    const auto action = static_cast<std::uint8_t>(flow.cursor);
    const auto first = std::ranges::find(pads, action);
    const std::uint8_t old = pads[*b];
    pads[*b] = action;
    // The overwritten action moves only if no button carries it any more. With button 0 on action
    // 4 and button 1 on action 5, binding action 4 to button 1 leaves 5 without a button, so
    // button 0 takes it. `first` was looked up before the write; afterwards the search could find
    // the button just bound.
    if (old != action && first != pads.end() && std::ranges::find(pads, old) == pads.end()) *first = old;
    bound = true;
  }
  // A press that cannot be bound, such as a reserved key, leaves the page waiting for another.
  if (bound) {
    flow.rebinding = false;
    flow.sound("parry");
  }
}

// The match must be in its MatchOver phase, as the result is dereferenced without a check; drive
// tests for it before calling.
void book_match_end(flow::Flow& flow, const bridge::Match& match, save::Save& save) {
  const auto& world = match.world;
  const auto& over = *world.phase.as<Phase::MatchOver>();
  // Player 0's health in percent, rounded down: 45 of 150 gives 30. Health below zero counts as 0,
  // and the 64-bit product leaves room for the factor of 100.
  const auto hp = static_cast<std::uint32_t>(
      std::max<std::int64_t>(0, std::int64_t{world.fighters[0].health} * 100 / world.def(0).health));
  if (over.winner) ++flow.wins[*over.winner & 1];
  // In a draw the winner is empty, which does not equal 0. It therefore counts as not won and
  // leads to the continue page in arcade mode.
  const bool won = over.winner == 0;
  flow.match_points = 0;
  // Called by the modes that go on to a result or continue page; free training and demos leave the
  // fields of the last result as they are.
  auto result = [&] {
    flow.winner = over.winner;
    flow.tally = match.tally;
    flow.health = hp;
  };
  switch (flow.mode) {
    case Mode::Arcade:
      if (won && flow.ladder) {
        flow.award(match.tally, sim::campaign::percent(flow.ladder->level));
        // Stages count from 0: with 8 opponents, stage 7 is the last, since 7 + 1 reaches 8. The
        // stage is not raised after that win, so it still points at an existing opponent.
        const bool cleared = flow.ladder->stage + 1 >= flow.ladder->opponents.size();
        if (!cleared) ++flow.ladder->stage;
        flow.cleared = cleared;
        flow.score = flow.ladder->points;
        if (cleared) {
          flow.freed = save.progress.clear(flow.ladder->fighter);
          // Only queued here. drive first writes `copy` back to the resource, and obey, which runs
          // after it, stores that resource, so the file includes the new progress.
          flow.orders.emplace_back(flow::Order::Store{});
        }
      }
      result();
      if (won) {
        flow.go(View::Result);
      } else {
        flow.countdown = CONTINUE_SECONDS;
        flow.go(View::Continue);
      }
      break;
    case Mode::Versus:
    case Mode::Duel:
      result();
      flow.go(View::Result);
      break;
    case Mode::Survival:
      if (won) {
        const std::uint32_t b = flow.beaten;
        flow.beaten = b + 1;
        // Each win in a row is worth 10 points of percentage more: the first is awarded at 110,
        // the fourth at 140.
        flow.award(match.tally, 110 + 10 * b);
        // A survivor carries over the remaining health plus 20, up to 100: 35 becomes 55, and 90
        // becomes 100.
        flow.life = std::min<std::uint32_t>(hp + 20, 100);
      }
      result();
      flow.go(View::Result);
      break;
    // The page stays on the fight, so it is obey that ends the finished match, by putting a new
    // world in its place.
    case Mode::FreeTraining: flow.orders.emplace_back(flow::Order::BackToMiddle{}); break;
    case Mode::Demo: to_high_scores(flow); break;
    default: break;
  }
}

// Stage 2: what happens when a page has been up long enough.
void run_page_timers(flow::Flow& flow, bool ready) {
  switch (flow.page) {
    case View::Title:
      if (flow.age > TITLE_WAIT) start_demo(flow);
      break;
    case View::Versus:
      // The length is a minimum: the intro stays up for as long as `ready` is false.
      if (ready && flow.age > VERSUS_LENGTH) flow.go(View::InFight);
      break;
    case View::InFight:
      if (flow.mode == Mode::Demo && flow.age > DEMO_LENGTH) to_high_scores(flow);
      break;
    case View::Continue: {
      // Derived from the page's age instead of being counted down: at 3.4 seconds it is 9 - 3 = 6,
      // and from 9 seconds on it is 0. The clamp is needed because converting a negative float to
      // an unsigned type is undefined.
      const float left = static_cast<float>(CONTINUE_SECONDS) - std::floor(flow.age);
      const auto d = static_cast<std::uint32_t>(std::max(0.0f, left));
      // The step sound and the redraw happen once per number, not once per frame.
      if (d != flow.countdown) {
        flow.countdown = d;
        flow.orders.emplace_back(flow::Order::Sound{"step"});
        flow.redraw = true;
      }
      break;
    }
    case View::HighScores:
      // The table leaves by itself only after a demo; opened in another mode it waits for a press.
      if (flow.mode == Mode::Demo && flow.age > SCORES_WAIT) {
        flow.orders.emplace_back(flow::Order::Backdrop{});
        flow.go(View::Title);
      }
      break;
    default: break;
  }
}

// Stage 5: Escape, a lost pad and any key become the presses the page understands; in a fight
// only Start reaches the menus. Returns both players' presses together.
MenuKeys condition(const flow::Flow& flow, input::Players& players, std::array<MenuKeys, 2>& own, bool escape,
                   bool any) {
  // Escape acts as Start during a fight and as Back elsewhere. It also overrides a confirm from
  // player 0 in the same frame, so one frame cannot both accept and leave.
  if (escape) {
    own[0].back = true;
    own[0].confirm = false;
    own[0].start = flow.page == View::InFight;
  }
  // During the versus intro the pause flag is left standing, so focus lost there pauses the fight
  // once it opens. Other pages use the flag up, and it has an effect only in a fight that is not a
  // demo.
  if (flow.page != View::Versus) {
    const bool lost = players.pause;
    players.pause = false;
    if (lost && flow.page == View::InFight && flow.mode != Mode::Demo) own[0].start = true;
    if (flow.page == View::Title && any) own[0].confirm = true;
    if (flow.page == View::InFight && flow.mode == Mode::Demo && any) own[0].confirm = true;
    if (flow.page == View::InFight && flow.mode != Mode::Demo)
      for (auto& k : own) k = MenuKeys{.start = k.start};
  }
  return either(own[0], own[1]);
}

// Stages 6 and 7: the continue countdown that ran out, else the page's handler.
void answer(flow::Flow& flow, const std::array<MenuKeys, 2>& own, const MenuKeys& both, save::Save& copy) {
  // A confirm in a frame where the count is already at 0 still continues the run; without one the
  // run ends here and its score goes to the ranking.
  if (flow.page == View::Continue && flow.countdown == 0 && !both.confirm) {
    flow.orders.emplace_back(flow::Order::Sound{"crash"});
    flow.redraw = true;
    flow.rank(copy);
    return;
  }
  // Presses left over from the fight are ignored for the first 0.6 seconds, so someone still
  // hammering a button does not skip the page unseen.
  const bool deaf = (flow.page == View::Result || flow.page == View::Continue) && flow.age < RESULT_DEAF;
  if (!both.any() || deaf) return;
  switch (flow.page) {
    case View::Title:
      flow.orders.emplace_back(flow::Order::Sound{"round"});
      flow.go(View::MainMenu, flow.menu_cursor);
      break;
    case View::Versus:
      // Skipping moves the age forward and leaves the page change to run_page_timers, so the fight
      // still waits for `ready`.
      if ((both.confirm || both.start) && flow.age > VERSUS_SKIPPABLE) flow.age = VERSUS_LENGTH;
      break;
    case View::InFight:
      if (flow.mode == Mode::Demo) {
        flow.orders.emplace_back(flow::Order::Backdrop{});
        flow.go(View::Title);
      } else if (both.start) {
        flow.go(View::PauseMenu);
      }
      break;
    case View::MoveList: flow.go(View::PauseMenu); break;
    case View::Continue:
      if (both.confirm || both.start) {
        // Continuing costs the points but not the place on the ladder, since book_match_end raises
        // the stage only after a win.
        if (flow.ladder) {
          flow.ladder->points = 0;
          ++flow.ladder->continues;
        }
        flow.score = 0;
        flow.orders.emplace_back(flow::Order::Sound{"burst"});
        flow.next_stage();
      } else if (both.back) {
        flow.give_up(copy);
      }
      break;
    case View::Ending:
      if (both.confirm || both.start) {
        // Steps 0 to 2 share one page, which is why drive also compares the step when it asks
        // whether the page has changed.
        if (flow.step < 2) {
          ++flow.step;
          flow.go(View::Ending);
        } else if (flow.freed) {
          flow.freed = false;
          flow.orders.emplace_back(flow::Order::Sound{"damnation"});
          flow.go(View::DevilFreed);
        } else {
          flow.rank(copy);
        }
      }
      break;
    case View::DevilFreed:
      if (both.confirm || both.start) flow.rank(copy);
      break;
    case View::Credits: flow.go(View::OptionsMenu, 9); break;
    default: flow.handle(own[0], own[1], both, copy); break;
  }
}

// Stage 8: a passed lesson or combo chimes, and after its praise is recorded and the next
// task set up.
void book_passed_task(engine::World& w, flow::Flow& flow, save::Save& copy) {
  auto* school = w.try_res_mut<school::School>();
  if (!school) return;
  if (school->chime) {
    school->chime = false;
    flow.orders.emplace_back(flow::Order::Sound{"holy"});
    flow.redraw = true;
  }
  // The praise must have lasted its 80 frames and the fight page must be up, so a task passed just
  // before a pause is recorded after it.
  if (flow.page != View::InFight || school->done != 1 || school->since < PRAISE_FRAMES) return;
  // Cleared before the mode is checked, so a pass is booked once and is simply dropped in a mode
  // without tasks.
  school->done = 0;
  if (flow.mode != Mode::FirstSteps && flow.mode != Mode::Combos) return;
  // Lessons are kept as the highest count reached: passing task 2 makes it at least 3, and
  // repeating an earlier lesson does not lower it. Combos are recorded by fighter and task.
  if (flow.mode == Mode::FirstSteps)
    copy.learned.lessons = std::max<std::uint64_t>(copy.learned.lessons, flow.task + 1);
  else
    copy.learned.combos[flow.fighters[0]].insert(flow.task);
  flow.orders.emplace_back(flow::Order::Store{});
  // Comes after the insert above, so the choice of the next task already takes this one into
  // account.
  flow.next_task(copy.learned.combos);
}

// Stage 11: F5 and F6 drive the dummy's recorder in free training.
void drive_recorder(engine::World& w, const flow::Flow& flow, const engine::Keys* keys) {
  if (flow.mode != Mode::FreeTraining || flow.page != View::InFight || !keys) return;
  auto& training = w.res_mut<training::Training>();
  if (keys->just_pressed(engine::keys::F5)) training.record();
  if (keys->just_pressed(engine::keys::F6)) training.play();
}

// Stage 13: the fixed step and the game clock stand still while a page over the fight is up;
// the versus intro holds the fight but lets the clock run.
void hold_clocks(engine::World& w, const flow::Flow& flow) {
  const bool held = flow.page == View::Versus || flow.page == View::PauseMenu || flow.page == View::MoveList ||
                    flow.page == View::TrainingSettings;
  if (w.res<bridge::Pause>().value != held) w.res_mut<bridge::Pause>().value = held;
  if (auto* clock = w.try_res_mut<engine::VirtualTime>()) clock->paused = held && flow.page != View::Versus;
}

}  // namespace

// Runs one frame of the menus in the numbered stages. The save is edited as a copy and written
// back only when it differs, so a frame without changes does not touch the resource that
// apply_settings watches. What concerns the match, files and sounds is queued as orders for obey,
// next in the chain.
void drive(engine::World& w) {
  auto& flow = w.res_mut<flow::Flow>();
  auto& players = w.res_mut<input::Players>();
  const auto* ready_res = w.try_res<loading::Ready>();
  const bool ready = ready_res && ready_res->value;
  const bridge::Match& match = w.res<bridge::Match>();
  save::Save copy = w.res<save::Save>();

  // 1. Age.
  const auto* time = w.try_res<engine::RealTime>();
  flow.age += std::min(time ? static_cast<float>(time->delta) : 0.0f, LONGEST_FRAME);
  // Noted before the timers run, so page_changed also sees a change they make. A press that leaves
  // the fight thereby keeps the match from being booked in the same frame.
  const View start = flow.page;
  const std::size_t start_step = flow.step;
  auto page_changed = [&] { return flow.page != start || (flow.page == View::Ending && flow.step != start_step); };
  run_page_timers(flow, ready);

  // 3. The presses of this frame, each used once.
  std::array<MenuKeys, 2> own{players.players[0].menu, players.players[1].menu};
  const bool escape = players.escape;
  const bool any = players.any;
  for (auto& p : players.players) p.menu = {};

  if (flow.rebinding) {
    // 4. Binding a control replaces the menus for this frame.
    capture(flow, players, copy, escape || own[0].start || own[1].start);
    players.settle = !flow.rebinding;
    if (copy != w.res<save::Save>()) w.res_mut<save::Save>() = copy;
  } else {
    const MenuKeys both = condition(flow, players, own, escape, any);
    answer(flow, own, both, copy);
    book_passed_task(w, flow, copy);
    // 9. The end of a finished match, booked once.
    if (match.world.phase.is<Phase::MatchOver>() && ready && match.world.phase_frame >= BOOKED_AT &&
        start == View::InFight && !page_changed())
      book_match_end(flow, match, copy);
    // 10. The save, when something in it changed.
    if (copy != w.res<save::Save>()) w.res_mut<save::Save>() = copy;
    drive_recorder(w, flow, w.try_res<engine::Keys>());
  }

  // 12. Held attacks count again only after their release.
  if (page_changed()) input::suppress(players);
  // Comes last, so the clocks follow the page this frame ends on, not the one it began with.
  hold_clocks(w, flow);
}

namespace {

// The gap and the judgment flag of the current lesson or combo trial.
std::pair<std::int32_t, bool> task_set_up(const flow::Flow& flow, const school::School& school,
                                          std::string_view fighter) {
  if (flow.mode == Mode::Combos) {
    const auto* trial = school.trial(fighter, flow.task);
    // A trial that cannot be found falls back to the common gap instead of failing.
    return {trial ? trial->gap : school::GAP, false};
  }
  return {school::GAP, flow.task == school::JUDGMENT_LESSON};
}

// The source of a menu fight: lessons, combo trials and free training feed one side
// themselves, every other mode takes its sides as the drivers say.
bridge::Source source_of(const flow::Setup& setup, Mode mode) {
  // std::get throws if the value made from the drivers holds anything but Sides; the sources below
  // are wrapped around it.
  auto sides = std::get<bridge::source::Sides>(bridge::Source::sides(setup.drivers, setup.rules.seed));
  // The mode is asked before the drivers, so a lesson or combo trial gets its own source even when
  // side 1 is driven by a dummy.
  if (mode == Mode::FirstSteps) return bridge::source::Lesson{std::move(sides)};
  if (mode == Mode::Combos) return bridge::source::Trial{std::move(sides)};
  if (setup.drivers[1].is<bridge::Driver::Dummy>()) return bridge::source::Dummy{std::move(sides)};
  return sides;
}

// A match from two fighter files and the drivers of a menu fight.
std::expected<bridge::Match, std::string> built(const flow::Setup& setup, Mode mode,
                                                const std::filesystem::path& assets) {
  sim::world::Defs defs;
  for (std::size_t side = 0; side < 2; ++side) {
    auto def = bridge::load(assets, setup.fighters[side]);
    // The first fighter file that fails ends the build, so no match with one side missing comes
    // out.
    if (!def) return std::unexpected(def.error());
    defs[side] = *def;
  }
  bridge::Match match(sim::world::World(defs, setup.rules), source_of(setup, mode));
  match.arena = setup.arena;
  return match;
}

}  // namespace

void obey(engine::World& w) {
  auto& flow = w.res_mut<flow::Flow>();
  // Taken out before any is carried out, so an order queued meanwhile waits for the next frame and
  // the loop does not run over a growing vector. The clear is needed because a moved-from vector
  // has unspecified contents.
  std::vector<flow::Order> orders = std::move(flow.orders);
  flow.orders.clear();
  const auto* keys = w.try_res<engine::Keys>();
  if (flow.mode == Mode::FreeTraining && flow.page == View::InFight && keys && keys->just_pressed(engine::keys::F7))
    orders.emplace_back(flow::Order::BackToMiddle{});
  const auto& assets = w.res<bridge::AssetFolder>().path;

  for (const auto& order : orders) {
    auto& school = w.res_mut<school::School>();
    if (const auto* fight = order.as<flow::Order::Fight>()) {
      school.begin();
      auto match = built(fight->setup, flow.mode, assets);
      // A match that cannot be built drops just this order; the ones after it are still carried
      // out.
      if (!match) {
        bridge::cannot_begin(w, "game", match.error());
        continue;
      }
      if (flow.mode == Mode::FirstSteps || flow.mode == Mode::Combos) {
        const auto [gap, judgment] = task_set_up(flow, school, fight->setup.fighters[0]);
        match->set_up(judgment, gap);
      }
      // A match built from files is handed to Upcoming, whereas the restart, task and training
      // orders below change the running match in place.
      w.res_mut<bridge::Upcoming>().match = std::move(*match);
    } else if (order.is<flow::Order::Backdrop>()) {
      auto match = bridge::Match::backdrop(assets);
      if (!match) {
        bridge::cannot_begin(w, "game", match.error());
        continue;
      }
      w.res_mut<bridge::Upcoming>().match = std::move(*match);
    } else if (order.is<flow::Order::Restart>()) {
      auto& m = w.res_mut<bridge::Match>();
      // The same fighters and rules with a fresh state. The new world is complete before the
      // assignment replaces the old one it was built from.
      m.world = sim::world::World(m.world.defs, m.world.rules);
      m.begin_again();
    } else if (order.is<flow::Order::NextTask>() || order.is<flow::Order::ShowMe>()) {
      school.begin();
      auto& m = w.res_mut<bridge::Match>();
      const auto [gap, judgment] = task_set_up(flow, school, flow.fighters[0]);
      m.set_up(judgment, gap);
      // The one difference between the two orders. It comes after school.begin, so that a reset
      // there cannot undo it.
      if (order.is<flow::Order::ShowMe>()) school.performer = sim::trials::Performer{};
    } else if (order.is<flow::Order::BackToMiddle>()) {
      auto& m = w.res_mut<bridge::Match>();
      m.world = sim::trials::ring(m.world.defs, m.world.rules, school::GAP);
      m.begin_again();
    } else if (order.is<flow::Order::PractiseJudgment>()) {
      w.res_mut<bridge::Match>().set_up(true, school::GAP);
    } else if (order.is<flow::Order::RecordDummy>()) {
      w.res_mut<training::Training>().record();
    } else if (order.is<flow::Order::PlayRecording>()) {
      w.res_mut<training::Training>().play();
    } else if (order.is<flow::Order::Store>()) {
      if (auto stored = save::Save::store(w.res<save::Save>(), w.res<save::Place>().path); !stored)
        LOG_ERROR("game", "cannot save: {}", stored.error());
    } else if (order.is<flow::Order::Quit>()) {
      w.write(quit::Leave{});
    } else if (const auto* sound = order.as<flow::Order::Sound>()) {
      w.res_mut<audio::Jingles>().push(sound->name);
    }
  }
}

}  // namespace kestrune::game
