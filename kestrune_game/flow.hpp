#pragma once
// The menu state: the page shown, the mode played and the orders the menus leave for the
// game systems. The pages and their handlers come with the menus; this holds what the
// match driver reads and the one way back to the menus it needs.

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kestrune::flow {

enum class View : std::uint8_t {
  Title = 0, MainMenu, Difficulty, TrainingMenu, ComboList, FighterSelect, ArenaSelect, Versus,
  InFight, PauseMenu, MoveList, TrainingSettings, Result, Continue, Ending, DevilFreed, Initials,
  HighScores, OptionsMenu, Picture, Reading, ControlsMenu, Credits,
};

enum class Mode : std::uint8_t {
  Arcade = 0, Versus, Duel, Survival, FreeTraining, FirstSteps, Combos, Demo, Direct,
};

namespace order {
// The idle fight behind the menus.
struct Backdrop {
  friend bool operator==(const Backdrop&, const Backdrop&) = default;
};
}  // namespace order
using Order = std::variant<order::Backdrop>;

// From Versus to Continue: the pages on which a fight is shown or about to be.
constexpr bool fight_page(View page) { return page >= View::Versus && page <= View::Continue; }

struct Flow {
  View page = View::Title;
  Mode mode = Mode::Demo;
  std::vector<Order> orders;
  std::uint64_t seed = 1;
  std::array<std::string, 2> fighters;
  std::size_t task = 0;
  std::uint8_t dummy = 0;
  bool endless_meter = true;
  bool frame_data = true;
  bool hit_boxes = false;
  bool autoplay = false;
  bool redraw = true;

  // Back to the main menu with the idle fight ordered behind it.
  void leave();
};

}  // namespace kestrune::flow
