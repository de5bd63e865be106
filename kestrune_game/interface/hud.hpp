#pragma once
// The in-fight display: bars, seals, candles, the clock, combo counters, the banner, remarks
// and the markers over the fighters.
//
// The display is one interface tree, rebuilt whole for every match and laid out every frame;
// the update systems only touch the nodes they hold handles to. Everything that decides what
// shows is a plain function of the match, so it is testable without a window.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/layout.hpp"
#include "engine/layout_present.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/words.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::model {
struct Dye;
}

namespace kestrune::hud {

namespace ui = engine::ui;

// sRGB components as the pages and the display name them.
inline constexpr ui::Srgb BONE{0.851f, 0.804f, 0.706f, 1};
inline constexpr ui::Srgb GOLD{0.69f, 0.541f, 0.243f, 1};
inline constexpr ui::Srgb EMBER{1.0f, 0.29f, 0.11f, 1};
inline constexpr ui::Srgb SOOT{0.043f, 0.039f, 0.047f, 1};
inline constexpr ui::Srgb FROST{0.35f, 0.55f, 1.0f, 1};
engine::Color linear(ui::Srgb c, float alpha = 1.0f);
// The dark ring around ember text at a font size: pure red beside the gold reads only with
// a clean edge of its own, over an arena as over a frame.
inline float ember_ring(float size) { return std::max(1.5f, 0.04f * size); }

// The two interface fonts, shaped by one library that the display and the pages share.
struct Fonts {
  std::shared_ptr<ui::Fonts> library = std::make_shared<ui::Fonts>();
  ui::FontId title = 0;
  ui::FontId text = 0;
};
// Loads "fonts/NewRocker-Regular.ttf" and "fonts/BarlowCondensed-SemiBold.ttf"; a font that
// cannot be read leaves its texts without glyphs and is reported once.
Fonts load_fonts(const std::filesystem::path& assets);

// Where an interface picture lies: the asset folder's "ui" first, then the build's output,
// until one asset folder holds both.
std::filesystem::path picture_path(const std::string& name);
// A picture's handle by name ("bar", "portraits/hel"), each file read once.
struct Pictures {
  std::function<engine::Handle<engine::Image>(const std::string&)> get;
};
Pictures pictures_of(engine::World& w);
// A fighter's portrait recoloured with a dye, made once per picture and dye; the plain
// portrait when there is no picture store to hold the copy.
engine::Handle<engine::Image> dyed_portrait(engine::World& w, const std::string& id, const model::Dye& dye);

struct Bar {
  bool trailing = false;
  std::size_t side = 0;
};
struct Candle {
  std::size_t side = 0;
  std::uint8_t index = 0;
};
struct Seal {
  std::size_t side = 0;
  std::int32_t index = 0;
};
struct Label {
  struct Clock {};
  struct Hits {
    std::size_t side = 0;
  };
  struct Damage {
    std::size_t side = 0;
  };
  struct Title {};
  struct Subtitle {};
  std::variant<Clock, Hits, Damage, Title, Subtitle> kind;
};
struct Banner {
  std::string text;
  float age = 0;
};
struct Remark {
  std::size_t side = 0;
  float left = 0;
};
struct Marker {
  std::size_t side = 0;
};

template <class C>
struct Held {
  C what;
  ui::NodeId node;
};

// One display: the tree and the nodes each system writes.
struct Display {
  ui::Tree tree;
  std::vector<ui::NodeId> panels;
  std::vector<Held<Bar>> bars;
  std::vector<Held<Candle>> candles;
  std::vector<Held<Seal>> seals;
  std::vector<Held<Label>> labels;
  std::optional<Held<Banner>> banner;
  std::vector<Held<Remark>> remarks;
  std::vector<Held<Marker>> markers;
  bool built = false;
};

// What a display is built from.
struct Build {
  const sim::world::World* world = nullptr;
  const words::Words* words = nullptr;
  ui::FontId title = 0, text = 0;
  bool large = false;
  bool markers = false;
  flow::Mode mode = flow::Mode::Demo;
  std::function<engine::Handle<engine::Image>(const std::string&)> picture;
  // Side 1's portrait in place of its own picture: in a mirror match it wears side 1's colours.
  std::optional<engine::Handle<engine::Image>> portrait1;
};
void build(Display& d, const Build& b);

// The numbered player badge (player 0 or 1) under `parent`, with `box` giving its place.
ui::NodeId badge(ui::Tree& tree, ui::NodeId parent, ui::FontId font, ui::Style box, std::size_t player);

// The announcement's title and subtitle, translated.
std::pair<std::string, std::string> announcement(const sim::world::World& world, const flow::Flow& flow,
                                                 const std::string& kill_scene, bool empty, const words::Words& words);

// The per-frame writers; `game_dt`/`game_t` follow the game clock, `real_dt` real time.
void bars(Display& d, const sim::world::World& world, float game_dt, float game_t);
void seals(Display& d, const sim::world::World& world);
void labels(Display& d, const sim::world::World& world, const flow::Flow& flow, const std::string& kill_scene,
            bool empty, const words::Words& words);
void animate(Display& d, float real_dt);
void hide(Display& d, bool hidden);
// Reacts to one frame's events; `first_blood` is the run's flag.
void react(Display& d, const std::vector<sim::world::Event>& events, const sim::world::World& world, bool& first_blood,
           const words::Words& words);
void count_down(Display& d, float game_dt);
// Left and top in percent of the window for a point already in clip space.
std::optional<std::array<float, 2>> marker_place(std::array<float, 4> clip);

// Systems.
void plugin(engine::App& app);
void spawn(engine::World& w);
void scale(engine::World& w);
void update_bars(engine::World& w);
void update_seals(engine::World& w);
void update_labels(engine::World& w);
void announce(engine::World& w);
void remarks(engine::World& w);
void hide_for_scenes(engine::World& w);
void follow_fighters(engine::World& w);
void present(engine::World& w);

// The interface trees of the window, drawn in this order: the display, then the page.
struct Screen {
  Display display;
  ui::Tree page, training, school;  // the page, then the training and lesson boards
  std::vector<ui::NodeId> emblems;  // the page's emblem nodes, for the title emblem to dress
  ui::Presenter presenter;
  float scale = 1.0f;
  bool first_blood = false;
};

}  // namespace kestrune::hud
