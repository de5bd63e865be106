#pragma once
// The menu state: which page is up, which mode runs, the cursors and picks, the run in
// progress, and the outbox of orders the match driver carries out after the handlers ran.
// Plain data and functions: no engine, no files, so every path can be driven in a test.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune_game/core/arena_table.hpp"
#include "kestrune_game/core/driver.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_sim/campaign.hpp"
#include "kestrune_sim/score.hpp"
#include "kestrune_sim/tagged.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::flow {

// Page numbers are shared with the presentation systems and the driver's page ranges
// (fight pages 7..13, settings pages 18..21), so the values are fixed.
enum class View : std::uint8_t {
  Title = 0,
  MainMenu = 1,
  Difficulty = 2,
  TrainingMenu = 3,
  ComboList = 4,
  FighterSelect = 5,
  ArenaSelect = 6,
  Versus = 7,
  InFight = 8,
  PauseMenu = 9,
  MoveList = 10,
  TrainingSettings = 11,
  Result = 12,
  Continue = 13,
  Ending = 14,
  DevilFreed = 15,
  Initials = 16,
  HighScores = 17,
  OptionsMenu = 18,
  Picture = 19,
  Reading = 20,
  ControlsMenu = 21,
  Credits = 22,
};

// From Versus to Continue: the pages on which a fight is shown or about to be.
constexpr bool fight_page(View page) { return page >= View::Versus && page <= View::Continue; }
// The options, picture, reading and controls pages, whose changes are kept on quitting.
constexpr bool settings_page(View page) { return page >= View::OptionsMenu && page <= View::ControlsMenu; }

enum class Mode : std::uint8_t {
  Arcade = 0,
  Versus = 1,
  Duel = 2,
  Survival = 3,
  FreeTraining = 4,
  FirstSteps = 5,
  Combos = 6,
  Demo = 7,
  Direct = 8,
};

// One frame's menu presses (of one player, or of both combined).
struct MenuKeys {
  bool up = false;
  bool down = false;
  bool left = false;
  bool right = false;
  bool confirm = false;
  bool back = false;
  bool start = false;

  bool any() const { return up || down || left || right || confirm || back || start; }
  friend bool operator==(const MenuKeys&, const MenuKeys&) = default;
};

// The match a menu asks for.
struct Setup {
  std::array<std::string, 2> fighters;  // side 0 first
  std::string arena;
  std::array<bridge::Driver, 2> drivers;
  sim::world::Rules rules;

  friend bool operator==(const Setup&, const Setup&) = default;
};

namespace order {
// clang-format off
struct Fight { Setup setup; friend bool operator==(const Fight&, const Fight&) = default; };
struct Backdrop { friend bool operator==(const Backdrop&, const Backdrop&) = default; };
struct Restart { friend bool operator==(const Restart&, const Restart&) = default; };
struct NextTask { friend bool operator==(const NextTask&, const NextTask&) = default; };
struct ShowMe { friend bool operator==(const ShowMe&, const ShowMe&) = default; };
struct BackToMiddle { friend bool operator==(const BackToMiddle&, const BackToMiddle&) = default; };
struct PractiseJudgment { friend bool operator==(const PractiseJudgment&, const PractiseJudgment&) = default; };
struct RecordDummy { friend bool operator==(const RecordDummy&, const RecordDummy&) = default; };
struct PlayRecording { friend bool operator==(const PlayRecording&, const PlayRecording&) = default; };
struct Store { friend bool operator==(const Store&, const Store&) = default; };
struct Quit { friend bool operator==(const Quit&, const Quit&) = default; };
// `name` views a string literal, so an order may outlive the frame that pushed it.
struct Sound { std::string_view name; friend bool operator==(const Sound&, const Sound&) = default; };
// clang-format on
}  // namespace order

// What the menus ask of the match driver's executor; carried out in the order pushed.
struct Order : sim::Tagged<order::Fight, order::Backdrop, order::Restart, order::NextTask, order::ShowMe,
                           order::BackToMiddle, order::PractiseJudgment, order::RecordDummy, order::PlayRecording,
                           order::Store, order::Quit, order::Sound> {
  using Fight = order::Fight;
  using Backdrop = order::Backdrop;
  using Restart = order::Restart;
  using NextTask = order::NextTask;
  using ShowMe = order::ShowMe;
  using BackToMiddle = order::BackToMiddle;
  using PractiseJudgment = order::PractiseJudgment;
  using RecordDummy = order::RecordDummy;
  using PlayRecording = order::PlayRecording;
  using Store = order::Store;
  using Quit = order::Quit;
  using Sound = order::Sound;

  using Tagged::Tagged;

  friend bool operator==(const Order&, const Order&) = default;
};

// The rules of an ordinary match: full health on both sides, 99-second rounds, two rounds
// to win, no boss. Modes that differ start from these and change what they must.
sim::world::Rules match_rules(std::uint64_t seed);

// The eight fighters by index: pick cursors, the demo bag and the survival draw index this.
inline constexpr const auto& ROSTER = sim::campaign::ROSTER;

// The arenas in the arena select's order, and each fighter's home arena.
using arena::ARENAS;
using arena::home;

// The six high-score table names, by `Flow.table`; they are the keys in the save file, so
// they stay English whatever the language.
std::array<std::string, 6> tables();

// The 37 characters an initial cycles through, in order.
inline constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.";

// The points a won match adds to a run: the tally's components (signed, though stored in
// unsigned words) summed and taken at a percentage, never below 0 nor above the 32-bit
// range. The match end uses this instead of `Tally::total`, which wraps a negative total
// into a huge score.
std::uint32_t earned(const sim::score::Tally& tally, std::uint32_t percent);

enum class PauseItem : std::uint8_t {
  FightOn = 0,
  MoveList = 1,
  TrainingSettings = 2,
  ShowMe = 3,
  NextTask = 4,
  AllCombos = 5,
  StartOver = 6,
  Leave = 7,
};

// The English label of a pause-menu entry, which for some entries depends on the mode.
std::string_view pause_label(PauseItem item, Mode mode);

// What a row of the three settings pages shows and changes.
enum class Setting : std::uint8_t {
  Language = 0,
  Music = 1,
  Effects = 2,
  Gore = 3,
  RoundLength = 4,
  Rumble = 5,
  Picture = 6,
  Reading = 7,
  Controls = 8,
  Credits = 9,
  Quality = 10,
  Sharpness = 11,
  Frames = 12,
  Fullscreen = 13,
  SmallPrint = 14,
  Markers = 15,
  Flashes = 16,
  Back = 17,
};
// The English label of a settings row.
std::string_view setting_label(Setting row);
// The rows of a settings page (`View::OptionsMenu`, `Picture`, `Reading`); empty for others.
std::span<const Setting> settings_rows(View page);

// The values the cycling settings step through, in order.
inline constexpr std::array<std::uint32_t, 4> ROUND_SECONDS{99, 60, 30, 0};
inline constexpr std::array<std::uint32_t, 6> SHARPNESS{0, 720, 900, 1080, 1440, 4294967295u};
inline constexpr std::array<std::uint32_t, 4> FRAMES{0, 120, 60, 30};

// Rows of `View::ControlsMenu`: the eleven actions, then these two.
inline constexpr std::size_t CONTROL_DEFAULTS = 11;
inline constexpr std::size_t CONTROL_BACK = 12;

using Combos = decltype(save::Learned::combos);

struct Pick {
  std::size_t cursor = 0;  // roster index
  bool chosen = false;
  friend bool operator==(const Pick&, const Pick&) = default;
};

struct Flow {
  View page = View::Title;
  Mode mode = Mode::Demo;
  std::size_t cursor = 0;
  std::size_t menu_cursor = 0;  // main-menu row, restored on return
  float age = 0.0f;             // real seconds on this page
  bool redraw = true;
  std::vector<Order> orders;
  std::uint64_t seed = 1;  // raised by one before every use
  std::array<std::string, 2> fighters;
  std::array<Pick, 2> picks{{{0, false}, {3, false}}};
  std::optional<std::string> arena;
  std::vector<std::size_t> bag;  // roster indexes for the demo loop
  std::optional<sim::campaign::Ladder> ladder;
  std::uint32_t beaten = 0;  // survival victims in this run
  std::uint32_t life = 100;  // health percentage side 0 takes into the next survival fight
  std::uint32_t score = 0;
  std::uint32_t match_points = 0;
  std::optional<std::size_t> winner;
  sim::score::Tally tally;
  std::uint32_t health = 0;  // percentage side 0 had left when the last match ended
  std::array<std::uint32_t, 2> wins{0, 0};
  bool cleared = false;
  bool freed = false;
  std::uint32_t countdown = 9;
  std::size_t step = 0;   // screen of the ending
  std::size_t table = 0;  // high-score table shown
  std::optional<std::size_t> place;
  std::array<char, 3> initials{'A', 'A', 'A'};
  std::size_t task = 0;  // lesson 0..13 or combo 0..5
  bool endless_meter = true;
  bool frame_data = true;
  bool hit_boxes = false;
  std::uint8_t dummy = 0;
  std::size_t column = 0;  // controls page: 0, 1 keyboards, 2, 3 pads
  bool rebinding = false;
  bool autoplay = false;

  // The start for the menus; the seed is the wall clock's seconds since 1970.
  static Flow menus(bool autoplay, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
  // The start of a match asked for on the command line, without menus.
  static Flow direct(std::string fighter0, std::string fighter1, bool autoplay);

  // --- State and orders -------------------------------------------------------------------
  void go(View to, std::optional<std::size_t> row = std::nullopt);
  void begin(std::string_view fighter0, std::string_view fighter1, std::uint32_t seconds, sim::campaign::Level level);
  void fight(std::array<std::string, 2> ids, const sim::world::Rules& rules, std::array<bridge::Driver, 2> drivers);
  void start_picked(std::uint32_t seconds, sim::campaign::Level level);
  void next_stage();
  void next_victim();
  void leave();
  void sound(std::string_view name);  // a string literal
  // Adds a won match to the run: `match_points` = `earned` of the tally, and the score (and
  // an arcade ladder's score) grow by it, held at the 32-bit limit.
  void award(const sim::score::Tally& tally, std::uint32_t percent);

  // Calls the handler of the current page, when it has one, with what that handler takes.
  // False for the pages the match driver serves itself (title, versus, fight, move list,
  // continue, ending, Devil freed, credits).
  bool handle(const MenuKeys& one, const MenuKeys& two, const MenuKeys& both, save::Save& save);

  // --- Pages before a fight ---------------------------------------------------------------
  // Up, down, confirm and start of a list of n rows: (confirmed, row).
  std::pair<bool, std::size_t> list(const MenuKeys& keys, std::size_t n);
  void menu(const MenuKeys& keys, sim::campaign::Level level);
  void choose_level(const MenuKeys& keys, save::Save& save);
  void choose_school(const MenuKeys& keys, const save::Save& save);
  void choose_trial(const MenuKeys& keys, std::uint32_t seconds, sim::campaign::Level level);
  void open_trials(const Combos& learned);
  void select(const MenuKeys& one, const MenuKeys& two, const MenuKeys& both, const save::Save& save);
  void move_pick(std::size_t row, const MenuKeys& keys, const save::Save& save);
  void choose_arena(const MenuKeys& keys, std::uint32_t seconds, sim::campaign::Level level);

  // --- Scores -----------------------------------------------------------------------------
  void rank(const save::Save& save);
  void write_initials(const MenuKeys& keys, save::Save& save);
  void browse_scores(const MenuKeys& keys);

  // --- Pages over a fight -----------------------------------------------------------------
  static std::span<const PauseItem> pause_items(Mode mode);
  void pause(const MenuKeys& keys, const save::Save& save);
  void next_task(const Combos& learned);
  void adjust_drill(const MenuKeys& keys);
  void after_result(const MenuKeys& keys, const save::Save& save);
  void give_up(const save::Save& save);

  // --- Settings ---------------------------------------------------------------------------
  void adjust_options(const MenuKeys& keys, save::Save& save);
  void choose_control(const MenuKeys& keys, save::Save& save);
};

}  // namespace kestrune::flow
