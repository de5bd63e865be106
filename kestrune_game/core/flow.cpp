/*
 * Turns one frame's menu presses into page changes, run state and a queue of orders. `handle`
 * picks the handler by the current page; the handler reads its row through `list` or the picks,
 * moves on with `go` and pushes requests onto `orders` instead of acting itself. A match starts in
 * `begin`, which clears the run and reaches `fight` directly, or through `next_stage` or
 * `next_victim` when opponents come one after another. The pages share `mode`, `picks`, `arena`
 * and `task`, so a page has to set them before it opens the next one that reads them.
 */
#include "kestrune_game/core/flow.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace kestrune::flow {
namespace {

namespace campaign = sim::campaign;
using bridge::Driver;
using sim::world::Rules;

// Lesson indexes run from 0 to 13: `choose_school` wraps the saved count by this and `next_task`
// stops on reaching it.
constexpr std::size_t LESSONS = 14;
constexpr std::size_t TRIALS = 6;
constexpr std::size_t ROSTER_SIZE = ROSTER.size();
// The fighter select shows the roster as two rows of four.
constexpr std::size_t GRID_WIDTH = 4;
// Multiplier of the survival draw (Knuth's multiplicative hash); the low bits of the
// product follow the seed too closely, hence the shift.
constexpr std::uint64_t VICTIM_HASH = 2654435761u;
constexpr unsigned VICTIM_SHIFT = 7;
// The top of the 0 to 100 skill range; `fight` gives it to side 0 under autoplay.
constexpr std::uint32_t AUTOPLAY_SKILL = 100;
constexpr std::uint32_t DEMO_SKILL = 75;

// An ordinary match with rounds as long as the setting asks (0: untimed).
Rules timed(std::uint64_t seed, std::uint32_t seconds) {
  Rules r = match_rules(seed);
  r.round_seconds = seconds;
  return r;
}

// Adds without wrapping: `b` is compared with the room left above `a`, so the sum is formed only
// when it fits. With 10 left below the limit, adding 20 gives the limit, not 9.
std::uint32_t saturated_add(std::uint32_t a, std::uint32_t b) {
  constexpr auto MAX = std::numeric_limits<std::uint32_t>::max();
  return b > MAX - a ? MAX : a + b;
}

// An id not in the table gives row 0, so the arena select still opens on a valid row.
std::size_t arena_row(std::string_view id) {
  for (std::size_t i = 0; i < ARENAS.size(); ++i)
    if (ARENAS[i].id == id) return i;
  return 0;
}

}  // namespace

Rules match_rules(std::uint64_t seed) {
  Rules r;
  r.rounds_to_win = 2;
  r.round_seconds = 99;
  r.seed = seed;
  r.health = {100, 100};
  r.boss = false;
  return r;
}

std::array<std::string, 6> tables() {
  std::array<std::string, 6> names;
  for (std::size_t i = 0; i < campaign::LEVELS.size(); ++i)
    names[i] = fmt::format("Arcade: {}", campaign::name(campaign::LEVELS[i]));
  // The levels fill the slots from 0 in `LEVELS` order, so there may be at most five of them: a
  // sixth name would be overwritten here, and a seventh would be written past the array.
  names[5] = "Survival";
  return names;
}

// Each word is read back as signed before summing, so a stored 4294967246 counts as -50. With
// damage 1000, that -50 for time and the rest 0, the sum is 950, and 150 percent makes it 1425.
// The division drops any fraction.
std::uint32_t earned(const sim::score::Tally& tally, std::uint32_t percent) {
  std::int64_t sum = 0;
  for (std::uint32_t part :
       {tally.damage, tally.combos, tally.first_blood, tally.untouched, tally.time, tally.damnation, tally.victory})
    sum += static_cast<std::int32_t>(part);
  // Seven 32-bit parts times a 32-bit percentage stay far inside 64 bits.
  std::int64_t points = sum * static_cast<std::int64_t>(percent) / 100;
  // The clamp has to come before the narrowing cast, which would turn a negative sum into a huge
  // score.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(points, 0, std::numeric_limits<std::uint32_t>::max()));
}

// --- Start values ---------------------------------------------------------------------------

Flow Flow::menus(bool autoplay, std::chrono::system_clock::time_point now) {
  Flow f;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which would become an enormous unsigned seed;
  // 1 is used instead.
  f.seed = seconds < 0 ? 1 : static_cast<std::uint64_t>(seconds);
  f.autoplay = autoplay;
  return f;
}

// Opens on the fight page with no order queued and a fixed seed, so equal arguments give equal
// start values.
Flow Flow::direct(std::string fighter0, std::string fighter1, bool autoplay) {
  Flow f;
  f.page = View::InFight;
  f.mode = Mode::Direct;
  f.seed = 1;
  f.fighters = {std::move(fighter0), std::move(fighter1)};
  f.autoplay = autoplay;
  return f;
}

// --- State and orders -----------------------------------------------------------------------

void Flow::go(View to, std::optional<std::size_t> row) {
  // Must run before `cursor` is overwritten below: this is the row that pages backing out to the
  // main menu restore.
  if (page == View::MainMenu) menu_cursor = cursor;
  page = to;
  cursor = row.value_or(0);
  age = 0.0f;
  redraw = true;
}

void Flow::sound(std::string_view name) {
  orders.emplace_back(Order::Sound{name});
  // `list` and `adjust_drill` change what is shown and set no redraw themselves; they rely on this
  // one.
  redraw = true;
}

void Flow::award(const sim::score::Tally& won, std::uint32_t percent) {
  // Holds this match's points alone, while the score below gathers the whole run.
  match_points = earned(won, percent);
  score = saturated_add(score, match_points);
  if (mode == Mode::Arcade && ladder) ladder->points = saturated_add(ladder->points, match_points);
}

void Flow::begin(std::string_view fighter0, std::string_view fighter1, std::uint32_t seconds, campaign::Level level) {
  beaten = 0;
  score = 0;
  life = 100;
  cleared = false;
  freed = false;
  wins = {0, 0};
  // Own copies let a caller pass views into `fighters`, which `fight` replaces.
  std::array<std::string, 2> ids{std::string(fighter0), std::string(fighter1)};
  switch (mode) {
    case Mode::Arcade:
      // The ladder gets this seed and `next_stage` raises it again for the match: from 10, the
      // ladder is built with 11 and the first fight runs on 12. `fighter1` plays no part here,
      // since the ladder names the opponents.
      ++seed;
      ladder = campaign::Ladder(fighter0, level, seed);
      next_stage();
      return;
    case Mode::Versus:
    case Mode::Direct:
      ++seed;
      fight(std::move(ids), timed(seed, seconds), {Driver::Player{}, Driver::Player{}});
      return;
    case Mode::Duel:
      ++seed;
      fight(std::move(ids), timed(seed, seconds), {Driver::Player{}, Driver::Cpu{campaign::base_skill(level)}});
      return;
    case Mode::Survival:
      // The seed is left alone in this case because `next_victim` raises it. The second id is not
      // used; the opponent is drawn.
      fighters[0] = ids[0];
      next_victim();
      return;
    case Mode::FreeTraining:
    case Mode::FirstSteps:
    case Mode::Combos:
      ++seed;
      // The training modes pass 0 seconds, so the round-length setting does not reach them.
      fight(std::move(ids), timed(seed, 0), {Driver::Player{}, Driver::Dummy{}});
      return;
    case Mode::Demo:
      ++seed;
      fight(std::move(ids), timed(seed, seconds), {Driver::Cpu{DEMO_SKILL}, Driver::Cpu{DEMO_SKILL}});
      return;
  }
}

void Flow::fight(std::array<std::string, 2> ids, const Rules& rules, std::array<Driver, 2> drivers) {
  // Overrides whatever the mode asked for on side 0, so a demo under autoplay has skill 100
  // against 75.
  if (autoplay) drivers[0] = Driver::Cpu{AUTOPLAY_SKILL};
  fighters = std::move(ids);
  // `arena` keeps its value after the match it was picked for. Without this test an arcade stage
  // would be fought in the last arena picked instead of the opponent's home.
  bool picked = mode == Mode::Versus || mode == Mode::Duel || mode == Mode::FreeTraining;
  // Reads `fighters[1]`, not `ids`, which has been moved from by now.
  std::string where = arena && picked ? *arena : std::string(home(fighters[1]));
  orders.emplace_back(Order::Fight{Setup{fighters, std::move(where), drivers, rules}});
  go(View::Versus);
}

void Flow::start_picked(std::uint32_t seconds, campaign::Level level) {
  begin(ROSTER[picks[0].cursor % ROSTER_SIZE], ROSTER[picks[1].cursor % ROSTER_SIZE], seconds, level);
}

void Flow::next_stage() {
  if (!ladder) return;
  std::string opponent(ladder->opponent());
  ++seed;
  // Stage fights keep the ordinary round length whatever the round-length setting.
  Rules r = match_rules(seed);
  // `stage` counts from 0, so of eight opponents the one at stage 7 would be the boss, as 7 + 1
  // reaches 8.
  r.boss = ladder->stage + 1 >= ladder->opponents.size();
  fight({ladder->fighter, std::move(opponent)}, r, {Driver::Player{}, Driver::Cpu{ladder->skill()}});
}

void Flow::next_victim() {
  ++seed;
  // Gives 0 to 6, which stays inside the list below even when the previous opponent is taken out.
  // For seed 2 the product is 5308871522, shifted 41475558, and the remainder by 7 is 5.
  std::size_t k = ((seed * VICTIM_HASH) >> VICTIM_SHIFT) % (ROSTER_SIZE - 1);
  // Without the previous opponent seven remain; when it was no roster id (the first fight
  // of a run), the draw reaches only the first seven, never the Devil.
  std::vector<std::string_view> candidates;
  for (auto id : ROSTER)
    if (id != fighters[1]) candidates.push_back(id);
  std::string victim(candidates[k]);
  // Skill starts at 10 and grows by 6 a victim: 16 after one, 22 after two, and 100 from the
  // fifteenth on.
  std::uint32_t skill = std::min<std::uint32_t>(6 * beaten + 10, 100);
  // One round a fight, started with the health the run has left.
  Rules r = match_rules(seed);
  r.rounds_to_win = 1;
  r.health[0] = static_cast<std::int32_t>(life);
  fight({fighters[0], std::move(victim)}, r, {Driver::Player{}, Driver::Cpu{skill}});
}

void Flow::leave() {
  orders.emplace_back(Order::Backdrop{});
  // Dropping the ladder ends the arcade run; `next_stage` does nothing without one.
  ladder.reset();
  go(View::MainMenu, menu_cursor);
}

bool Flow::handle(const MenuKeys& one, const MenuKeys& two, const MenuKeys& both, save::Save& save) {
  const auto& settings = save.settings;
  // The page is read once, so a handler that changes it does not pass the same presses on to the
  // new page within this call.
  switch (page) {
    case View::MainMenu: menu(both, settings.level); return true;
    case View::Difficulty: choose_level(both, save); return true;
    case View::TrainingMenu: choose_school(both, save); return true;
    case View::ComboList: choose_trial(both, settings.seconds, settings.level); return true;
    case View::FighterSelect: select(one, two, both, save); return true;
    case View::ArenaSelect: choose_arena(both, settings.seconds, settings.level); return true;
    case View::PauseMenu: pause(both, save); return true;
    case View::TrainingSettings: adjust_drill(both); return true;
    case View::Result: after_result(both, save); return true;
    case View::Initials: write_initials(both, save); return true;
    case View::HighScores: browse_scores(both); return true;
    case View::OptionsMenu:
    case View::Picture:
    case View::Reading: adjust_options(both, save); return true;
    case View::ControlsMenu: choose_control(both, save); return true;
    default: return false;
  }
}

// --- Pages before a fight -------------------------------------------------------------------

std::pair<bool, std::size_t> Flow::list(const MenuKeys& keys, std::size_t n) {
  // A row left over from a longer list must not index past this one.
  cursor %= n;
  // Up adds n - 1, a step back that cannot underflow: in a list of 8, row 0 goes to 7. Up and down
  // together add n, which leaves the row where it was but still plays the step sound. `n` must not
  // be 0.
  std::size_t delta = (keys.up ? n - 1 : 0) + (keys.down ? 1 : 0);
  if (delta != 0) {
    cursor = (cursor + delta) % n;
    sound("step");
  }
  // Tested after the move, so a direction and confirm in the same frame confirm the row just
  // reached.
  if (keys.confirm || keys.start) {
    sound("parry");
    return {true, cursor};
  }
  return {false, cursor};
}

void Flow::menu(const MenuKeys& keys, campaign::Level level) {
  if (keys.back) return go(View::Title);
  auto [confirmed, row] = list(keys, 8);
  if (!confirmed) return;
  switch (row) {
    case 0:
    case 2:
      // Set before the page changes, because fighter select decides by `mode` what its picks lead
      // to and where back goes.
      mode = row == 0 ? Mode::Arcade : Mode::Duel;
      wins = {0, 0};
      return go(View::Difficulty, static_cast<std::size_t>(level));
    case 1:
    case 3:
      mode = row == 1 ? Mode::Versus : Mode::Survival;
      wins = {0, 0};
      // Only the chosen marks are cleared; the cursors stay on the fighters last pointed at.
      picks[0].chosen = picks[1].chosen = false;
      return go(View::FighterSelect);
    case 4: return go(View::TrainingMenu);
    case 5:
      mode = Mode::Arcade;
      place.reset();
      // The level's number serves directly as the table index, matching the order in which
      // `tables` lists the levels.
      table = static_cast<std::size_t>(level);
      return go(View::HighScores);
    case 6: return go(View::OptionsMenu);
    default: orders.emplace_back(Order::Quit{}); return;
  }
}

void Flow::choose_level(const MenuKeys& keys, save::Save& save) {
  if (keys.back) return go(View::MainMenu, menu_cursor);
  auto [confirmed, row] = list(keys, campaign::LEVELS.size());
  if (!confirmed) return;
  save.settings.level = campaign::LEVELS[row];
  // The new level already holds in memory for the coming match; this order is the separate request
  // to store it.
  orders.emplace_back(Order::Store{});
  picks[0].chosen = picks[1].chosen = false;
  go(View::FighterSelect);
}

void Flow::choose_school(const MenuKeys& keys, const save::Save& save) {
  if (keys.back) return go(View::MainMenu, menu_cursor);
  auto [confirmed, row] = list(keys, 3);
  if (!confirmed) return;
  switch (row) {
    case 0:
      mode = Mode::FirstSteps;
      // Resumes at the saved count: after 5 lessons at index 5, and after all 14 at index 0 again,
      // since 14 % 14 is 0.
      task = static_cast<std::size_t>(save.learned.lessons % LESSONS);
      return begin("lucifer", "reaper", save.settings.seconds, save.settings.level);
    case 1:
      mode = Mode::Combos;
      picks[0].chosen = picks[1].chosen = false;
      return go(View::FighterSelect);
    default:
      mode = Mode::FreeTraining;
      picks[0].chosen = picks[1].chosen = false;
      return go(View::FighterSelect);
  }
}

void Flow::open_trials(const Combos& learned) {
  // Has to come first, as `go` sets the cursor to 0. That row stays when the fighter has no record
  // or has learned all six; otherwise the cursor lands on the first combo not yet learned.
  // `fighters[0]` must already name the fighter.
  go(View::ComboList);
  auto found = learned.find(fighters[0]);
  if (found == learned.end()) return;
  for (std::size_t i = 0; i < TRIALS; ++i) {
    if (!found->second.contains(i)) {
      cursor = i;
      return;
    }
  }
}

void Flow::choose_trial(const MenuKeys& keys, std::uint32_t seconds, campaign::Level level) {
  if (keys.back) {
    picks[0].chosen = picks[1].chosen = false;
    return go(View::FighterSelect);
  }
  auto [confirmed, row] = list(keys, TRIALS);
  if (!confirmed) return;
  task = row;
  std::string own = fighters[0];
  // The reaper is the usual target, and lucifer stands in when the reaper is the one practising.
  begin(own, own == "reaper" ? "lucifer" : "reaper", seconds, level);
}

void Flow::move_pick(std::size_t row, const MenuKeys& keys, const save::Save& save) {
  Pick& pick = picks[row];
  if (keys.back) {
    redraw = true;
    // Back undoes one thing at a time: first a made pick, then the page or the other row.
    if (pick.chosen) {
      pick.chosen = false;
    } else if (row == 0 || mode == Mode::Versus) {
      switch (mode) {
        case Mode::Arcade:
        case Mode::Duel: return go(View::Difficulty, static_cast<std::size_t>(save.settings.level));
        // The number is the training menu row that led here: 2 for free training, 1 for combos.
        case Mode::FreeTraining: return go(View::TrainingMenu, 2);
        case Mode::Combos: return go(View::TrainingMenu, 1);
        default: return go(View::MainMenu, menu_cursor);
      }
    } else {
      // The opponent's row backs into the player's own pick first.
      picks[0].chosen = false;
    }
    return;
  }
  if (pick.chosen) return;
  // A direction blocks confirm in the same frame, so a fighter the cursor has only just reached is
  // not picked by accident.
  bool moved = keys.left || keys.right || keys.up || keys.down;
  // Left and right held together cancel out, and up or down is looked at instead.
  if (keys.right != keys.left) {
    pick.cursor = (pick.cursor + (keys.right ? 1 : ROSTER_SIZE - 1)) % ROSTER_SIZE;
    sound("step");
  } else if (keys.up || keys.down) {
    // With two rows, up and down are the same move: from 1 to 5, and from 5 through 9 % 8 back to
    // 1.
    pick.cursor = (pick.cursor + GRID_WIDTH) % ROSTER_SIZE;
    sound("step");
  }
  if ((keys.confirm || keys.start) && !moved) {
    // The Devil can be pointed at but not picked until the save says he is free; the block sound
    // is the refusal.
    if (ROSTER[pick.cursor % ROSTER_SIZE] == "devil" && !save.progress.devil_free()) {
      sound("block");
    } else {
      pick.chosen = true;
      sound("blade");
    }
  }
  redraw = true;
}

void Flow::select(const MenuKeys& one, const MenuKeys& two, const MenuKeys& both, const save::Save& save) {
  if (mode == Mode::Versus) {
    move_pick(0, one, save);
    // Player one may have left the page; player two's presses then belong to nothing.
    if (page == View::FighterSelect) move_pick(1, two, save);
  } else {
    // Outside versus both players' keys drive one pick at a time: the player's own, then the
    // opponent's.
    move_pick(picks[0].chosen ? 1 : 0, both, save);
  }
  // `move_pick` may have left the page through back, and going on here would override that.
  if (page != View::FighterSelect || !picks[0].chosen) return;
  switch (mode) {
    case Mode::Versus:
    case Mode::Duel:
    case Mode::FreeTraining:
      if (!picks[1].chosen) return;
      // The arena cursor starts on the opponent's home, so confirming at once gives the arena an
      // unpicked match would use.
      return go(View::ArenaSelect, arena_row(home(ROSTER[picks[1].cursor % ROSTER_SIZE])));
    // Stored before `open_trials`, which looks up the learned combos by `fighters[0]`.
    case Mode::Combos: fighters[0] = ROSTER[picks[0].cursor % ROSTER_SIZE]; return open_trials(save.learned.combos);
    default: return start_picked(save.settings.seconds, save.settings.level);
  }
}

void Flow::choose_arena(const MenuKeys& keys, std::uint32_t seconds, campaign::Level level) {
  if (keys.back) {
    picks[0].chosen = picks[1].chosen = false;
    return go(View::FighterSelect);
  }
  // The row after the last arena is the random choice.
  auto [confirmed, row] = list(keys, ARENAS.size() + 1);
  if (!confirmed) return;
  ++seed;
  // The random row takes the seed just raised, modulo the number of arenas. `arena` must be set
  // before `start_picked`, since `fight` reads it.
  arena = std::string(ARENAS[row < ARENAS.size() ? row : seed % ARENAS.size()].id);
  start_picked(seconds, level);
}

// --- Pages over a fight ---------------------------------------------------------------------

std::span<const PauseItem> Flow::pause_items(Mode mode) {
  using enum PauseItem;
  // These arrays are static because the caller gets a span onto them. `pause` uses the confirmed
  // row as an index into the same span, so their order is the order on screen.
  static constexpr std::array SCORED{FightOn, MoveList, Leave};
  static constexpr std::array MATCH{FightOn, MoveList, StartOver, Leave};
  static constexpr std::array TRAINING{FightOn, MoveList, TrainingSettings, StartOver, Leave};
  static constexpr std::array LESSON{FightOn, NextTask, MoveList, Leave};
  static constexpr std::array TRIAL{FightOn, ShowMe, NextTask, AllCombos, MoveList, Leave};
  switch (mode) {
    case Mode::Arcade:
    case Mode::Survival:
    case Mode::Demo: return SCORED;
    case Mode::Versus:
    case Mode::Duel:
    case Mode::Direct: return MATCH;
    case Mode::FreeTraining: return TRAINING;
    case Mode::FirstSteps: return LESSON;
    case Mode::Combos: return TRIAL;
  }
  return SCORED;
}

std::string_view pause_label(PauseItem item, Mode mode) {
  switch (item) {
    case PauseItem::FightOn: return "Fight on";
    case PauseItem::MoveList: return "Move list";
    case PauseItem::TrainingSettings: return "Training settings";
    case PauseItem::ShowMe: return "Show me";
    case PauseItem::NextTask: return mode == Mode::FirstSteps ? "Next lesson" : "Next combo";
    case PauseItem::AllCombos: return "All combos";
    case PauseItem::StartOver: return "Start over";
    case PauseItem::Leave:
      if (mode == Mode::Arcade || mode == Mode::Survival) return "Give up";
      return mode == Mode::Direct ? "Leave the game" : "Main menu";
  }
  return "";
}

void Flow::pause(const MenuKeys& keys, const save::Save& save) {
  // Start closes the menu here, ahead of `list`, where it would count as confirm.
  if (keys.back || keys.start) return go(View::InFight);
  auto items = pause_items(mode);
  auto [confirmed, row] = list(keys, items.size());
  if (!confirmed) return;
  switch (items[row]) {
    case PauseItem::FightOn: return go(View::InFight);
    case PauseItem::MoveList: return go(View::MoveList);
    case PauseItem::TrainingSettings: return go(View::TrainingSettings);
    case PauseItem::ShowMe: orders.emplace_back(Order::ShowMe{}); return go(View::InFight);
    case PauseItem::NextTask: return next_task(save.learned.combos);
    case PauseItem::AllCombos: orders.emplace_back(Order::Backdrop{}); return open_trials(save.learned.combos);
    case PauseItem::StartOver: orders.emplace_back(Order::Restart{}); return go(View::InFight);
    case PauseItem::Leave:
      // Giving up a scored run goes through `rank` rather than straight to the main menu.
      if (mode == Mode::Arcade || mode == Mode::Survival) return rank(save);
      if (mode == Mode::Direct) {
        orders.emplace_back(Order::Quit{});
        return;
      }
      return leave();
  }
}

void Flow::next_task(const Combos& learned) {
  // Raised before the test, so finishing lesson 13 or combo 5 reaches the count and ends the
  // series.
  ++task;
  bool lessons = mode == Mode::FirstSteps;
  if (task < (lessons ? LESSONS : TRIALS)) {
    orders.emplace_back(Order::NextTask{});
    return go(View::InFight);
  }
  sound("victory");
  orders.emplace_back(Order::Backdrop{});
  // Row 1 of the training menu is the combos, the entry after the lessons.
  if (lessons) return go(View::TrainingMenu, 1);
  open_trials(learned);
}

void Flow::adjust_drill(const MenuKeys& keys) {
  if (keys.back) return go(View::PauseMenu);
  // Left and right together give 0, which counts as no change.
  int way = (keys.right ? 1 : 0) - (keys.left ? 1 : 0);
  // The row moves first, so a left or right in the same frame acts on the row just reached.
  auto [confirmed, row] = list(keys, 9);
  constexpr std::uint8_t BEHAVIOURS = 6;
  if (way == 0 && !confirmed) return;
  // Confirm steps a value forward, like right.
  int change = way != 0 ? way : 1;
  switch (row) {
    // Steps back by adding 5 modulo 6, so behaviour 0 goes to 5 without dropping below zero.
    case 0: dummy = static_cast<std::uint8_t>((dummy + (change > 0 ? 1 : BEHAVIOURS - 1)) % BEHAVIOURS); break;
    case 1: endless_meter = !endless_meter; break;
    case 2: frame_data = !frame_data; break;
    case 3: hit_boxes = !hit_boxes; break;
    default: break;
  }
  sound("step");
  // The rows below act on confirm alone; left and right on them do no more than play the step
  // sound.
  if (!confirmed) return;
  switch (row) {
    case 4: orders.emplace_back(Order::RecordDummy{}); return go(View::InFight);
    case 5: orders.emplace_back(Order::PlayRecording{}); return go(View::InFight);
    case 6: orders.emplace_back(Order::BackToMiddle{}); return go(View::InFight);
    case 7: orders.emplace_back(Order::PractiseJudgment{}); return go(View::InFight);
    case 8: return go(View::PauseMenu);
    default: return;
  }
}

void Flow::after_result(const MenuKeys& keys, const save::Save& save) {
  bool onward = keys.confirm || keys.start;
  if (mode == Mode::Arcade) {
    if (!onward) return;
    // An uncleared ladder goes straight on to its next fight; a cleared one goes to the ending,
    // from its first screen.
    if (!cleared) return next_stage();
    sound("victory");
    step = 0;
    return go(View::Ending);
  }
  if (mode == Mode::Survival) {
    if (!onward) return;
    // `winner` is optional, and an empty one does not equal 0, so a match without a winner ends
    // the run just as a loss does.
    if (winner == 0) return next_victim();
    return rank(save);
  }
  auto [confirmed, row] = list(keys, 3);
  if (!confirmed) return;
  switch (row) {
    case 0: orders.emplace_back(Order::Restart{}); return go(View::InFight);
    case 1:
      orders.emplace_back(Order::Backdrop{});
      picks[0].chosen = picks[1].chosen = false;
      return go(View::FighterSelect);
    default: return leave();
  }
}

void Flow::give_up(const save::Save& save) {
  // Queued before `rank`, so this sound comes ahead of any order `rank` may push.
  sound("crash");
  rank(save);
}

}  // namespace kestrune::flow
