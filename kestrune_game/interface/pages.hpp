#pragma once
// The pages of the menus, the lesson board and the training board, each drawn whole on the
// 1920 x 1080 canvas from the menu state and thrown away whole when what it shows changes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "kestrune_game/core/controls.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/roster.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/core/school.hpp"
#include "kestrune_game/core/training.hpp"
#include "kestrune_game/interface/hud.hpp"
#include "kestrune_sim/data.hpp"

namespace kestrune::pages {

namespace ui = engine::ui;
using hud::BONE;
using hud::EMBER;
using hud::GOLD;
using hud::SOOT;

// What animates on one drawn tree.
struct Marks {
  std::vector<ui::NodeId> pulse;
  std::vector<std::pair<ui::NodeId, float>> slide;  // with the offset it starts at
  std::vector<ui::NodeId> emblems;                  // for the title emblem to dress
};

// The drawing vocabulary of every page and board; holds nothing of its own.
struct Pen {
  ui::Tree& tree;
  Marks& marks;
  const hud::Fonts& fonts;
  const words::Words& words;
  bool large = false;
  std::function<engine::Handle<engine::Image>(const std::string&)> picture;

  [[nodiscard]] ui::Text text(std::string_view text, float size, ui::Srgb colour, bool title) const;
  // align: 0 centre, -1 left, anything else right.
  ui::NodeId line(ui::NodeId parent, float x, float y, float w, int align, std::string_view text, float size,
                  ui::Srgb colour, bool title) const;
  void heading(ui::NodeId parent, std::string_view text) const;
  void list(ui::NodeId parent, float x, float y, float w, std::span<const std::pair<std::string, std::string>> items,
            std::size_t selected, float size) const;
  void band(ui::NodeId parent, float x, float y, float w, float h) const;
  void frame(ui::NodeId parent, float x, float y, float w, float h) const;
  void arrow(ui::NodeId parent, float x, float y, float angle, float size) const;
  float command(ui::NodeId parent, float x, float y, const sim::data::Trigger& trigger, float size, int facing) const;
  void step(ui::NodeId parent, float x, float y, std::span<const sim::data::MoveDef> moves, std::string_view id,
            int facing, ui::Srgb colour) const;
  ui::NodeId picture_node(ui::NodeId parent, const std::string& name, float x, float y, float w, float h,
                          engine::Color tint = {1, 1, 1, 1}, bool flip = false) const;
  ui::NodeId fill(ui::NodeId parent, float x, float y, float w, float h, engine::Color colour) const;
};

ui::Srgb alpha(ui::Srgb c, float a);
// 1234567 reads "1 234 567".
std::string points(std::uint32_t value);
// One decimal place, cut: 2450 thousandths read "2.4" or "2,4".
std::string tenths(std::int64_t thousandths, bool german);
// A volume of 0 to 10 as the settings page shows it.
std::string value(std::uint32_t level, const words::Words& words);
// The emblem's node; the title emblem's own module dresses it.
void emblem(Pen& pen, ui::NodeId parent, float left, float top, float width);
void bust(Pen& pen, ui::NodeId parent, const sim::data::FighterDef& def, std::size_t side, float top, bool dim);
// Roster ids among the cleared ones, so a hand-edited save never reads "8 of 7".
std::size_t chains_broken(const sim::campaign::Progress& progress);

// Everything one page draws from.
struct Sources {
  const flow::Flow* flow = nullptr;
  const save::Save* save = nullptr;
  const Cast* cast = nullptr;
  const sim::world::World* world = nullptr;  // the running match
  const school::School* school = nullptr;
  // Each player's pad label style; none for the keyboard or a pad of an unknown maker.
  std::array<std::optional<controls::Signs>, 2> signs{};
};
// Backdrop alpha of a page; none when the page shows nothing at all.
std::optional<float> backdrop(flow::View page, flow::Mode mode);
// Builds the page of `src.flow` into the pen's tree: the root, the canvas and the page.
void page(Pen& pen, const Sources& src);

// The lesson board: its height estimate and plate, rebuilt only when what it shows changes.
struct Shown {
  std::uint64_t done_steps = 0;
  std::uint32_t count = 0, marks = 0;
  std::size_t task = 0;
  std::uint8_t mode = 255, signs = 255;
  bool done = false, showing = false, right = false, large = false, pad = false;
  friend bool operator==(const Shown&, const Shown&) = default;
};
float lesson_block(std::size_t chars, bool large);
void lesson_board(Pen& pen, ui::NodeId root, const flow::Flow& flow, const sim::world::World& world,
                  const school::School& school, const save::Save& save, const Shown& shown);
// The training board over the fight; nothing unless it is to be shown.
void training_board(Pen& pen, const flow::Flow& flow, const training::Training& training,
                    const sim::world::World& world);
// A last move that no longer names a move of side 0's fighter is dropped.
void forget_stale(training::Training& training, const sim::world::World& world);

// Animations, written on every marked node.
void pulse(ui::Tree& tree, const Marks& marks, float t);
void slide(ui::Tree& tree, const Marks& marks, float age);

void plugin(engine::App& app);
void draw(engine::World& w);
void pulse(engine::World& w);
void slide(engine::World& w);
void training_board(engine::World& w);
void school_board(engine::World& w);

}  // namespace kestrune::pages
