#pragma once
// The match driver: the running match with its input sources, the fixed step that advances
// it, the start of prepared matches, replay recording and the screenshot of a run.
//
// The simulation never fails; everything that comes from outside (fighter files, replay
// files, command-line ids) is checked here and refused with a message ready to show.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/driver.hpp"
#include "kestrune_game/core/fight_event.hpp"
#include "kestrune_game/core/school.hpp"
#include "kestrune_game/core/training.hpp"
#include "kestrune_sim/ai.hpp"
#include "kestrune_sim/data.hpp"
#include "kestrune_sim/input.hpp"
#include "kestrune_sim/replay.hpp"
#include "kestrune_sim/rng.hpp"
#include "kestrune_sim/score.hpp"
#include "kestrune_sim/tagged.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::bridge {

using sim::input::InputFrame;

// A value on the heap that copies like a plain member: the two computer opponents are
// large and a match is moved and copied whole.
template <class T>
class Boxed {
 public:
  explicit Boxed(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& o) : ptr_(std::make_unique<T>(*o.ptr_)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    if (this != &o) ptr_ = std::make_unique<T>(*o.ptr_);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

namespace source {
struct Sides {
  Boxed<std::array<sim::ai::Ai, 2>> ais;
  std::array<Driver, 2> drivers;
};
// Random button mashing: per side a generator and the frame it holds. The same --mash
// seed must give the same fight on every machine.
struct Mash {
  std::array<sim::rng::Rng, 2> rng{};
  std::array<InputFrame, 2> held{};

  static Mash seeded(std::uint64_t seed);
  // Both sides' frames of this step, side 0 drawing first.
  std::uint32_t next();
};
// A fixed list of step inputs, kept as runs of equal words so that a replay of a long
// fight (or a hostile count in a replay file) costs memory by its entries, not its steps.
struct Script {
  struct Run {
    std::uint32_t count = 0;
    std::uint32_t word = 0;
  };
  std::vector<Run> runs;
  std::size_t at = 0;        // the run being played
  std::uint32_t played = 0;  // steps of that run already given

  // The next word, or 0 for ever once the list is used up.
  std::uint32_t next();
  // Words still to come, counted up to `limit`.
  [[nodiscard]] std::uint64_t left(std::uint64_t limit = UINT64_MAX) const;
};
// The sources of free training, the lessons and the combo trials. Their state belongs to the
// training and the school, where the boards and the pause menu read and change it between
// steps; it is lent to the source for each fixed step (game::lend), with the menus' choices
// of the moment, so that a step reads nothing but its match.
//
// Side 1 is the training dummy: its recorder and the training board's bookkeeping.
struct Dummy {
  Sides sides;
  training::Training training{};
  std::uint8_t behaviour = 0;  // a training::Dummy value
  bool endless_meter = false;
};
// A lesson of the first steps: side 1 is the lesson's opponent.
struct Lesson {
  Sides sides;
  school::School school{};
  std::size_t task = 0;
};
// A combo trial: side 0 is the player or the demonstration, side 1 does nothing.
struct Trial {
  Sides sides;
  school::School school{};
  std::size_t task = 0;
};
}  // namespace source

// Where both sides' inputs come from; the index is the source's tag.
struct Source : sim::Tagged<source::Sides, source::Mash, source::Script, source::Dummy, source::Lesson, source::Trial> {
  using Tagged::Tagged;
  // The drivers of a source built from a menu's or the command line's sides; none for the
  // masher and scripts.
  [[nodiscard]] const source::Sides* sides() const;
  // Both computer opponents are always built, whether a side uses its own or not.
  static Source sides(std::array<Driver, 2> drivers, std::uint64_t seed);
  // Frames for side 0 only; side 1 receives nothing.
  static Source script(const std::vector<InputFrame>& frames);
  // Whole step inputs, side 0 low and side 1 high.
  static Source words(const std::vector<std::uint32_t>& words);
};

// The values of the step before the last one, which the presentation blends from.
struct Snapshot {
  struct Fighter {
    sim::fighter::FighterState state;
    std::uint16_t state_frame = 0;
    std::int32_t vy = 0;
  };
  sim::world::Phase phase;
  std::uint32_t phase_frame = 0;
  std::vector<sim::world::Projectile> projectiles;
  std::array<Fighter, 2> fighters{};
  std::array<std::array<std::int32_t, 2>, 2> positions{};

  static Snapshot of(const sim::world::World& world);
  void take(const sim::world::World& world);
};

// One fighter between the last two steps.
struct Moment {
  float frame = 0;
  float phase_frame = 0;
  std::array<float, 2> position{};  // simulation units
  float vy = 0;
};

// The running match.
struct Match {
  Source source;
  sim::world::World world;
  Snapshot previous;
  sim::replay::Replay replay;
  std::string arena;
  std::array<std::deque<InputFrame>, 2> typed;
  sim::score::Tally tally;
  std::uint32_t start_tick = 0;

  Match(sim::world::World world, Source source);

  // The idle fight behind the menus: two fighters standing apart, for ever.
  static std::expected<Match, std::string> backdrop(const std::filesystem::path& assets);
  // The match the command line asks for.
  static std::expected<Match, std::string> described(const cli::Options& options, const std::filesystem::path& assets);

  // A fresh world for the same fighters and rules: a judgment practice, or the two
  // fighters `gap` apart in the middle; then begin_again.
  void set_up(bool judgment, std::int32_t gap);
  // A fresh recording, score and typed queues on the current world.
  void begin_again();
  // One fighter blended between the last two steps; `alpha` is the fixed clock's
  // overstep fraction. A state that changed or began again is not blended.
  [[nodiscard]] Moment moment(std::size_t side, float alpha) const;
  // This step's input word; consumes script words, random numbers, computer decisions,
  // recorded dummy frames, the lesson opponent's and the demonstration's frames.
  std::uint32_t next_inputs(std::uint32_t buttons);
  // Whether the player's buttons drive the training dummy's recording.
  [[nodiscard]] bool records_dummy() const;
  // The bookkeeping of free training, a lesson or a combo trial after a step whose events
  // are `events`: goals, refills and the restarts they ask for. `player` is side 0's frame
  // as the player gave it.
  void after_step(std::span<const sim::world::Event> events, InputFrame player);
  // Puts the frames of a command typed by the Special button in place of the side's own
  // buttons. `specials`: bit 0 side 0 pressed Special, bit 8 side 1.
  std::uint32_t type_specials(std::uint32_t buttons, std::uint16_t specials);
};

// The flag that holds the fixed step.
struct Pause {
  bool value = false;
};
// A built match waiting to begin in the next pre-update stage.
struct Upcoming {
  std::optional<Match> match;
};
// Marks the short-lived extras of one match, removed when the next one begins.
struct Fleeting {};
struct AssetFolder {
  std::filesystem::path path;
};
// What the screenshot of --screenshot-at keeps: at most one per run.
struct Shot {
  bool taken = false;
  std::optional<engine::Entity> request;
};

// Reads "fighters/{id}.ron" into a shared read-only definition.
std::expected<std::shared_ptr<const sim::data::FighterDef>, std::string> load(const std::filesystem::path& assets,
                                                                              std::string_view id);
// The step inputs that make side 0 perform move `m` once.
std::optional<std::vector<std::uint32_t>> show_inputs(const sim::data::FighterDef& def, std::string_view m);
// The frames that perform move `m` for a fighter facing right.
std::optional<std::vector<InputFrame>> move_inputs(const sim::data::FighterDef& def, std::string_view m);

// One step of the running match: snapshot, replay, world step, score. Returns its events.
std::vector<sim::world::Event> advance(Match& match, std::uint32_t word);
// Adds one step's events to side 0's score; `world` is the world after the step.
void tally_up(sim::score::Tally& tally, const sim::world::World& world, const std::vector<sim::world::Event>& events);

// The rule for a match that cannot be built or begun: back to the menus while a fight
// page of a menu match is shown, else the program ends with exit code 1.
void cannot_begin(engine::World& w, std::string_view module, const std::string& text);

// The most steps the run-ahead of --screenshot-at takes in one fixed step, so that a far
// tick never holds one frame for long: the window, the clock and the quit keep going.
inline constexpr std::uint32_t MAX_AHEAD_PER_STEP = 3000;
// Steps shown at the normal rate before the screenshot tick.
inline constexpr std::uint32_t SHOWN_BEFORE_SHOT = 60;

void plugin(engine::App& app);
// Pre-update: the prepared match becomes the running one.
void begin(engine::World& w);
// Fixed-rate update: one step of the running match.
void step(engine::World& w);
// Update: F3 steps a paused match once.
void single_step(engine::World& w);
// Last: writes the --record replay when the program is about to exit.
void save_recording(engine::World& w);
// Last: the picture of --screenshot-at, then the quit.
void screenshot(engine::World& w);

}  // namespace kestrune::bridge
