/*
 * Builds the fight display as a UI tree and keeps it in step with the match. `spawn` rebuilds the
 * tree when the fighters' looks change and `build` records the ids of the nodes that change later.
 * In Update, thin systems fetch resources and hand them to functions such as `bars`, `seals` and
 * `labels`, which write health, meter, wins and words into those nodes. In PostUpdate the head
 * markers are placed, then the tree is laid out and drawn with the page and boards over it. The
 * display, the trees over it and the first-blood flag live in the shared Screen resource.
 */
#include "kestrune_game/interface/hud.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "engine/assets.hpp"
#include "engine/hierarchy.hpp"
#include "engine/image.hpp"
#include "engine/log.hpp"
#include "engine/render.hpp"
#include "engine/time.hpp"
#include "engine/ui.hpp"
#include "engine/window.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/eye.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/core/units.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/step_fraction.hpp"

namespace kestrune::hud {

namespace {

using engine::Color;
using sim::fighter::FighterState;
using sim::world::Event;
using sim::world::Phase;

constexpr Color SHADOW{0, 0, 0, 0.85f};

ui::Style box(float w, float h) {
  ui::Style s{};
  s.width = ui::Val::px(w);
  s.height = ui::Val::px(h);
  return s;
}

// Side 0 measures from the left edge, side 1 from the right one.
void outer(ui::Style& s, std::size_t side, float x) { (side == 0 ? s.left : s.right) = ui::Val::px(x); }

// The white tint shows the picture in its own colours; `bars` and `animate` overwrite it later to
// brighten or fade.
ui::Style picture(ui::Style s, engine::Handle<engine::Image> image, bool flip = false) {
  s.picture = ui::Picture{image, {1, 1, 1, 1}, flip, std::nullopt};
  return s;
}

// The text starts empty for the caller or a later update to fill.
ui::Style words_node(ui::FontId font, float size, Color colour, bool shadow = true) {
  ui::Style s{};
  s.position = ui::Position::Relative;
  s.text = ui::Text{"", font, size, colour, std::nullopt, ui::TextJustify::Left, false};
  if (shadow) s.text->shadow = ui::Shadow{SHADOW, 3, 3};
  return s;
}

// Health as a share of the definition's, from 0 to 1. During Judgment a side that is not the
// winner reads 0 whatever health it has left.
float fraction(const sim::world::World& world, std::size_t side) {
  if (const auto* j = world.phase.as<Phase::Judgment>(); j && j->winner != side) return 0.0f;
  const float full = static_cast<float>(world.def(side).health);
  const float f = static_cast<float>(world.fighters[side].health) / full;
  // A hand-made definition or a revival can leave health outside the definition's range.
  return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
}

// Leaves an equal text untouched and does nothing on a node that has no text.
void set_text(ui::Tree& t, ui::NodeId n, const std::string& text) {
  auto& s = t.style(n);
  if (s.text && s.text->text != text) s.text->text = text;
}

}  // namespace

// `alpha` replaces whatever alpha the colour carries, so a colour passed with its own transparency
// loses it.
Color linear(ui::Srgb c, float alpha) {
  c.a = alpha;
  return ui::from_srgb(c);
}

// A font that cannot be opened, decoded or added is logged and gets the id 0xFFFFFFFF, so one bad
// file stops neither the other font nor the start of the game.
Fonts load_fonts(const std::filesystem::path& assets) {
  Fonts f;
  auto add = [&](const char* file) -> ui::FontId {
    auto path = assets / "fonts" / file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      LOG_WARN("hud", "cannot read {}: {}", path.string(), std::strerror(errno));
      return 0xFFFFFFFFu;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Both readers' messages begin with the path they were given.
    auto font = engine::decode_font(bytes, path.string());
    if (!font) {
      LOG_WARN("hud", "{}", font.error());
      return 0xFFFFFFFFu;
    }
    auto id = f.library->add(*font, path.string());
    if (!id) {
      LOG_WARN("hud", "{}", id.error());
      return 0xFFFFFFFFu;
    }
    return *id;
  };
  f.title = add("NewRocker-Regular.ttf");
  f.text = add("BarlowCondensed-SemiBold.ttf");
  return f;
}

std::filesystem::path picture_path(const std::string& name) {
  const auto file = "ui/" + name + ".png";
  return cli::asset_root() / file;
}

// Gives a lookup from picture name to image handle. The cache is a resource of the world, so
// lookups made by separate calls share it. The returned function holds a reference to the world
// and must not outlive it.
Pictures pictures_of(engine::World& w) {
  struct Cache {
    std::map<std::string, engine::Handle<engine::Image>> by_name;
  };
  if (!w.has_resource<Cache>()) w.insert_resource(Cache{});
  return Pictures{[&w](const std::string& name) {
    auto& cache = w.res_mut<Cache>().by_name;
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    engine::Handle<engine::Image> handle{};
    const auto path = picture_path(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      LOG_WARN("interface", "cannot read {}: {}", path.string(), std::strerror(errno));
      // The empty handle is cached too, so a missing file is tried and logged once and not at
      // every rebuild.
      cache.emplace(name, handle);
      return handle;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Without an image store a readable picture gives an empty handle and no warning. That handle
    // is cached as well, so the store must exist before a name is first asked for.
    if (auto image = engine::decode_image(bytes, path.string());
        image && w.has_resource<engine::Assets<engine::Image>>())
      handle = w.res_mut<engine::Assets<engine::Image>>().add(std::move(*image));
    else if (!image)
      LOG_WARN("interface", "cannot read {}: {}", path.string(), image.error());
    cache.emplace(name, handle);
    return handle;
  }};
}

// The caller's style supplies size and place; alignment, border and background are set here.
// Player 0 gets the digit 1 and any other value the digit 2. Returns the outer node, the one to
// move.
ui::NodeId badge(ui::Tree& tree, ui::NodeId parent, ui::FontId font, ui::Style s, std::size_t player) {
  const bool first = player == 0;
  s.justify = ui::Justify::Center;
  s.align = ui::Align::Center;
  s.border = ui::Border::uniform(3, linear(first ? EMBER : FROST), first ? 18.0f : 50.0f);
  s.background = linear(SOOT, 0.88f);
  auto b = tree.add(s, parent);
  auto digit = words_node(font, 29, linear(BONE), false);
  digit.text->text.assign(1, first ? '1' : '2');
  tree.add(digit, b);
  return b;
}

namespace {

// A Build without a picture function gets empty handles, so the tree can be built without touching
// files.
engine::Handle<engine::Image> image_of(const Build& b, const std::string& name) {
  return b.picture ? b.picture(name) : engine::Handle<engine::Image>{};
}

// The words under the hit count and the remarks; the banner's subtitle is a size larger.
float text_size(const Build& b) { return ui::enlarged(34, b.large); }

// A side's panel at `x` from its outer edge and `top` from the top of the screen.
ui::NodeId add_panel(Display& d, std::size_t s, ui::Style panel, float x, float top) {
  outer(panel, s, x);
  panel.top = ui::Val::px(top);
  auto n = d.tree.add(panel);
  // `hide` switches just the nodes in this list, so a new top-level node has to be added to it to
  // vanish during scenes and menus.
  d.panels.push_back(n);
  return n;
}

// Bar panel with its trough, trailing layer, fill and frame.
void add_bar(Display& d, const Build& b, std::size_t s) {
  auto& t = d.tree;
  const bool right = s == 1;
  auto p = add_panel(d, s, box(680, 84), 178, 36);
  auto trough = box(643, 30.8f);
  // The trough of 643 leaves 37 of the panel's 680: 8 at one end and 29 at the other. Side 1 swaps
  // the two to match its flipped frame.
  trough.left = ui::Val::px(right ? 29 : 8);
  trough.top = ui::Val::px(26.6f);
  trough.background = linear(SOOT, 0.85f);
  auto tr = t.add(trough, p);
  // The trailing layer goes in first so that the fill covers it; it shows only where health was
  // just lost.
  for (bool trailing : {true, false}) {
    ui::Style layer{};
    layer.top = ui::Val::px(0);
    // The end toward the middle of the screen stays put as the bar shrinks.
    (right ? layer.left : layer.right) = ui::Val::px(0);
    layer.width = ui::Val::percent(100);
    layer.height = ui::Val::px(30.8f);
    d.bars.push_back({Bar{trailing, s}, t.add(picture(layer, image_of(b, trailing ? "hurt" : "blood")), tr)});
  }
  // Added after the trough, so the frame lies over the ends of the bar.
  auto frame = box(680, 84);
  frame.left = frame.top = ui::Val::px(0);
  t.add(picture(frame, image_of(b, "bar"), right), p);
}

void add_portrait(Display& d, const Build& b, std::size_t s) {
  auto& t = d.tree;
  const bool right = s == 1;
  auto pn = add_panel(d, s, box(150, 150), 36, 24);
  // The face sits 11 in from each edge of the panel, (150 - 128) / 2, and the portrait frame is
  // added over it.
  auto portrait = box(128, 128);
  portrait.left = portrait.top = ui::Val::px(11);
  // Only side 1 can get a replacement portrait; `spawn` supplies a dyed one when both sides use
  // the same model.
  const auto face = right && b.portrait1 ? *b.portrait1 : image_of(b, "portraits/" + b.world->def(s).id);
  t.add(picture(portrait, face, right), pn);
  auto pframe = box(150, 150);
  pframe.left = pframe.top = ui::Val::px(0);
  t.add(picture(pframe, image_of(b, "portrait"), right), pn);
}

// A panel beside the portrait whose contents line up from the outer edge inwards.
ui::NodeId add_row(Display& d, std::size_t s, ui::Style row, float top) {
  row.direction = ui::Direction::Row;
  row.justify = s == 1 ? ui::Justify::End : ui::Justify::Start;
  // The portrait ends at 36 + 150 = 186 from the outer edge, so 202 leaves a gap of 16.
  return add_panel(d, s, row, 202, top);
}

void add_name(Display& d, const Build& b, std::size_t s) {
  auto pl = add_row(d, s, box(400, 52), 108);
  const auto& def = b.world->def(s);
  auto name = words_node(b.title, 36, linear(BONE));
  // Without a word list the name is shown as the definition spells it.
  name.text->text = b.words ? b.words->say(def.name) : def.name;
  d.tree.add(name, pl);
}

// One candle per round to win, lit as rounds are won.
void add_candles(Display& d, const Build& b, std::size_t s) {
  auto& t = d.tree;
  for (std::uint8_t i = 0; i < b.world->rules.rounds_to_win; ++i) {
    auto cold = box(34, 62);
    // Candle 0 lies farthest from the outer edge and each further one 40 nearer to it, at 806 and
    // 766 for two rounds. The first win therefore lights the candle closest to the middle.
    outer(cold, s, 806.0f - 40.0f * static_cast<float>(i));
    cold.top = ui::Val::px(108);
    auto c = t.add(picture(cold, image_of(b, "candle_cold")));
    d.panels.push_back(c);
    auto lit = box(34, 62);
    lit.left = lit.top = ui::Val::px(0);
    // `seals` shows it once the round is won.
    lit.visibility = ui::Visibility::Hidden;
    d.candles.push_back({Candle{s, i}, t.add(picture(lit, image_of(b, "candle_lit")), c)});
  }
}

// Three seals whose lit picture shows through a window that grows from the bottom.
void add_seals(Display& d, const Build& b, std::size_t s) {
  auto& t = d.tree;
  for (std::int32_t i = 0; i < 3; ++i) {
    auto cold = box(84, 84);
    // The seals start at 44, 136 and 228 from the outer edge, 84 wide with gaps of 8.
    outer(cold, s, 44.0f + 92.0f * static_cast<float>(i));
    cold.bottom = ui::Val::px(34);
    auto c = t.add(picture(cold, image_of(b, "seal_cold")));
    d.panels.push_back(c);
    // The window starts with no height and `seals` sets it as a percentage of the seal.
    auto window = box(84, 0);
    window.left = window.bottom = ui::Val::px(0);
    window.clip = true;
    auto win = t.add(window, c);
    d.seals.push_back({Seal{s, i}, win});
    // The lit picture keeps its full 84 and is anchored at the bottom, so the growing window
    // uncovers it instead of stretching it.
    auto lit = box(84, 84);
    lit.left = lit.bottom = ui::Val::px(0);
    t.add(picture(lit, image_of(b, "seal_lit")), win);
  }
}

// The hit count and the damage under it.
void add_combo(Display& d, const Build& b, std::size_t s) {
  auto& t = d.tree;
  auto combo = box(520, 220);
  const bool lesson = b.mode == flow::Mode::FirstSteps || b.mode == flow::Mode::Combos;
  bool at_end = s == 1;
  // In the lesson modes side 0's count stands at the right edge too, lower down, and its lines
  // must align to that edge.
  if (s == 0 && lesson) {
    combo.right = ui::Val::px(64);
    combo.top = ui::Val::px(500);
    at_end = true;
  } else {
    outer(combo, s, 64);
    combo.top = ui::Val::px(320);
  }
  combo.direction = ui::Direction::Column;
  combo.align = at_end ? ui::Align::End : ui::Align::Start;
  auto cp = t.add(combo);
  d.panels.push_back(cp);
  auto hits = words_node(b.title, 78, linear(EMBER));
  // The outline is part of the shadow, so this text has to be made with the default shadow on.
  hits.text->shadow->outline = ember_ring(78);
  d.labels.push_back({Label{Label::Hits{s}}, t.add(hits, cp)});
  d.labels.push_back({Label{Label::Damage{s}}, t.add(words_node(b.text, text_size(b), linear(BONE)), cp)});
}

void add_remark(Display& d, const Build& b, std::size_t s) {
  // The name row ends at 108 + 52 = 160, so the remark starts just under it.
  auto rn = add_row(d, s, box(500, 50), 162);
  const Color remark_colour = ui::lighten(linear(GOLD), 0.15f);
  // A remark starts with no time left and no text; `react` fills in both.
  d.remarks.push_back({Remark{s, 0}, d.tree.add(words_node(b.text, text_size(b), remark_colour), rn)});
}

// The player badges over the fighters' heads, on a layer of their own over the whole screen.
void add_markers(Display& d, const Build& b) {
  auto& t = d.tree;
  ui::Style layer{};
  layer.left = layer.top = ui::Val::px(0);
  // The layer covers the screen because `marker_place` gives percentages of the whole screen.
  layer.width = layer.height = ui::Val::percent(100);
  auto l = t.add(layer);
  d.panels.push_back(l);
  for (std::size_t s = 0; s < 2; ++s) {
    auto m = box(44, 44);
    m.left = m.top = ui::Val::px(0);
    // Left by half the width and up by the full height, so the point that `follow_fighters` sets
    // is the middle of the badge's lower edge.
    m.margin.left = ui::Val::px(-22);
    m.margin.top = ui::Val::px(-44);
    d.markers.push_back({Marker{s}, badge(t, l, b.text, m, s)});
  }
}

void add_clock(Display& d, const Build& b) {
  auto& t = d.tree;
  auto clock = box(150, 150);
  clock.left = ui::Val::percent(50);
  // With the left edge at 50 percent, moving back half of the 150 width centres the clock.
  clock.margin.left = ui::Val::px(-75);
  clock.top = ui::Val::px(8);
  clock.direction = ui::Direction::Column;
  clock.justify = ui::Justify::Center;
  clock.align = ui::Align::Center;
  auto c = t.add(picture(clock, image_of(b, "clock")));
  d.panels.push_back(c);
  auto clock_text = words_node(b.title, 60, linear(BONE));
  clock_text.margin.bottom = ui::Val::px(6);
  d.labels.push_back({Label{Label::Clock{}}, t.add(clock_text, c)});
}

// The band of the announcements, hidden until one is shown.
void add_banner(Display& d, const Build& b) {
  auto& t = d.tree;
  ui::Style band{};
  band.left = ui::Val::px(0);
  band.top = ui::Val::percent(16);
  band.width = ui::Val::percent(100);
  band.height = ui::Val::px(250);
  band.direction = ui::Direction::Column;
  band.justify = ui::Justify::Center;
  band.align = ui::Align::Center;
  band.visibility = ui::Visibility::Hidden;
  auto bn = t.add(picture(band, image_of(b, "band")));
  // The band stays out of `panels` because `labels` decides its visibility from the title. `hide`
  // would set an empty band back to Inherited and make it show.
  d.banner = Held<Banner>{Banner{}, bn};
  d.labels.push_back({Label{Label::Title{}}, t.add(words_node(b.title, 104, linear(BONE)), bn)});
  d.labels.push_back(
      {Label{Label::Subtitle{}}, t.add(words_node(b.text, ui::enlarged(40, b.large), linear(GOLD)), bn)});
}

}  // namespace

// Starts again from an empty Display, so node ids kept from an earlier build must not be used
// afterwards. The bars return to full width, and the texts stay empty until the next updates.
void build(Display& d, const Build& b) {
  d = Display{};
  d.built = true;
  // Two rounds to win with markers make 66 nodes and each further round adds four candle nodes, so
  // 80 covers up to five rounds (78).
  d.tree.reserve(80);
  for (std::size_t s = 0; s < 2; ++s) {
    add_bar(d, b, s);
    add_portrait(d, b, s);
    add_name(d, b, s);
    add_candles(d, b, s);
    add_seals(d, b, s);
    add_combo(d, b, s);
    add_remark(d, b, s);
  }
  if (b.markers) add_markers(d, b);
  add_clock(d, b);
  add_banner(d, b);
}

// Picks the title and subtitle for the current phase of the match. An empty title means that no
// band is shown, which is also the answer for an empty stage or outside the fight's own page.
std::pair<std::string, std::string> announcement(const sim::world::World& world, const flow::Flow& flow,
                                                 const std::string& kill_scene, bool empty, const words::Words& words) {
  if (empty || flow.page != flow::View::InFight) return {};
  auto name = [&](std::size_t side) { return std::vector<std::string>{words.say(world.def(side).name)}; };
  const auto frame = world.phase_frame;
  if (world.phase.is<Phase::Intro>()) {
    if (frame < 18) return {};
    // The index stops at 4: round 2 gives index 1 and shows II, and a seventh round still shows V.
    static constexpr std::array<const char*, 5> numerals{"I", "II", "III", "IV", "V"};
    // Round 0 never comes from a started match; a hand-built world still names round I.
    const std::size_t at = std::min<std::size_t>(world.round == 0 ? 0 : world.round - 1, 4);
    const std::vector<std::string> arg{numerals[at]};
    std::string sub;
    const auto need = world.rules.rounds_to_win;
    // Both sides are one win short, as at 1:1 with two wins needed. Without the test for at least
    // two, a match of a single round would meet this at 0:0.
    if (need >= 2 && world.wins[0] == need - 1 && world.wins[1] == need - 1) sub = words.say("The last one");
    return {words.say(words.fill("Round {}", arg)), sub};
  }
  if (world.phase.is<Phase::Fight>()) {
    // This title holds for the first 42 frames and takes precedence over the rage title below.
    if (frame < 42) return {words.say("Fight"), ""};
    if (world.fighters[1].state.is<FighterState::Rage>()) return {words.say("The ninth circle opens"), ""};
    return {};
  }
  if (const auto* r = world.phase.as<Phase::RoundOver>()) {
    if (!r->winner) return {words.say("Draw"), ""};
    const auto w = *r->winner;
    // The subtitle depends on whether the winner was hit, not the loser.
    return {words.fill("{} wins", name(w)), world.fighters[w].was_hit ? "" : words.say("Untouched")};
  }
  if (world.phase.is<Phase::Judgment>())
    return frame < 110 ? std::pair{words.say("Pass judgment"), std::string{}} : std::pair<std::string, std::string>{};
  if (const auto* m = world.phase.as<Phase::MatchOver>()) {
    if (!m->winner) return {words.say("Draw"), ""};
    const auto w = *m->winner;
    // The loser's state holds an index into the winner's damnations. An index past that list
    // stands for a stage kill: with two damnations, 0 and 1 name a damnation and 2 shows
    // `kill_scene`.
    if (const auto* damned = world.fighters[1 - w].state.as<FighterState::Damned>()) {
      const auto& own = world.def(w).damnations;
      if (damned->damnation < own.size()) return {words.say(own[damned->damnation].name), words.say("Damnation")};
      return {words.say(kill_scene), words.say("Stage kill")};
    }
    return {words.fill("{} wins", name(w)), ""};
  }
  return {};
}

// Moves the fill straight to the current health and lets the trailing layer follow at its own
// pace. `dt` drives the trailing layer and `t` the pulse at low health, both in seconds.
void bars(Display& d, const sim::world::World& world, float dt, float t) {
  for (auto& [bar, node] : d.bars) {
    auto& s = d.tree.style(node);
    const float f = fraction(world, bar.side);
    const float target = 100.0f * f;
    if (!bar.trailing) {
      s.width = ui::Val::percent(target);
      // Below a fifth of full health the brightness swings between 0.8 and 2.0, about once every
      // 0.9 s (2 pi / 7). Otherwise the tint stays at 1.
      const float e = f < 0.2f ? 1.4f + 0.6f * std::sin(7.0f * t) : 1.0f;
      if (s.picture) s.picture->tint = Color{e, e, e, 1};
      continue;
    }
    // The value is read as a percentage, so whoever sets this width has to use percent, as
    // `add_bar` does.
    const float w = s.width.value;
    const auto& state = world.fighters[bar.side].state;
    // While the fighter is still being hit the trailing layer waits, so the loss of a whole combo
    // stays visible. If health has risen past the layer, the wait is skipped and the next line
    // lifts it at once.
    if (w >= target && (state.is<FighterState::HitStun>() || state.is<FighterState::Launched>())) continue;
    // Drains 45 points a second and stops at the fill: from 100 to 70 takes about 0.67 s.
    s.width = ui::Val::percent(std::max(w - 45.0f * dt, target));
  }
}

void seals(Display& d, const sim::world::World& world) {
  for (auto& [seal, node] : d.seals) {
    // Each seal stands for 100 of meter. A meter of 250 gives 100, 100 and 50, so two seals are
    // full and the third is half uncovered.
    const std::int32_t fill = std::clamp(world.fighters[seal.side].meter - 100 * seal.index, 0, 100);
    d.tree.style(node).height = ui::Val::percent(static_cast<float>(fill));
  }
  // One win lights candle 0 only, since 1 > 0 but not 1 > 1. Inherited rather than visible keeps a
  // lit candle hidden along with its panel.
  for (auto& [candle, node] : d.candles)
    d.tree.style(node).visibility =
        world.wins[candle.side] > candle.index ? ui::Visibility::Inherited : ui::Visibility::Hidden;
}

void labels(Display& d, const sim::world::World& world, const flow::Flow& flow, const std::string& kill_scene,
            bool empty, const words::Words& words) {
  // Before the first build there is no banner and there are no labels to write.
  if (!d.banner) return;
  const auto [title, subtitle] = announcement(world, flow, kill_scene, empty, words);
  for (auto& [label, node] : d.labels) {
    // The branch is chosen by the label's type, and the last one takes whatever is left, today the
    // subtitle. A new kind of label needs its own branch before it.
    std::visit(
        [&]<class K>(const K& k) {
          if constexpr (std::is_same_v<K, Label::Clock>) {
            auto& text = *d.tree.style(node).text;
            // A round without a time limit shows a dash in place of the seconds.
            if (world.rules.round_seconds == 0) {
              set_text(d.tree, node, "\u2013");
              text.color = linear(BONE);
            } else {
              // The timer counts frames, 60 to a second, and is rounded up: 61 gives 2, 60 and 1
              // both give 1. The clock reads 0 only when no frame is left.
              const auto left = (world.round_timer + 59) / 60;
              set_text(d.tree, node, std::to_string(left));
              text.color = linear(left <= 10 ? EMBER : BONE);
            }
          } else if constexpr (std::is_same_v<K, Label::Hits> || std::is_same_v<K, Label::Damage>) {
            // The running combo is counted on the fighter who takes it, so a side's label reads
            // its opponent.
            const auto& other = world.fighters[1 - k.side];
            std::string text;
            // A single hit is not a combo; below two hits both lines are emptied.
            if (other.combo_hits >= 2) {
              const bool hits = std::is_same_v<K, Label::Hits>;
              const std::vector<std::string> arg{hits ? std::to_string(other.combo_hits)
                                                      : std::to_string(other.combo_damage)};
              text = words.fill(hits ? "{} hits" : "{} damage", arg);
            }
            set_text(d.tree, node, text);
          } else if constexpr (std::is_same_v<K, Label::Title>) {
            set_text(d.tree, node, title);
          } else {
            set_text(d.tree, node, subtitle);
          }
        },
        label.kind);
  }
  auto& banner = d.banner->what;
  // Only a different title restarts the entrance. The same title shown twice in a row must be
  // cleared in between to animate again.
  if (title != banner.text) {
    banner.age = 0;
    banner.text = title;
  }
  d.tree.style(d.banner->node).visibility = title.empty() ? ui::Visibility::Hidden : ui::Visibility::Inherited;
}

// Plays the entrance of the title from the banner's age, which `labels` sets back to zero.
void animate(Display& d, float real_dt) {
  if (!d.banner) return;
  auto& banner = d.banner->what;
  banner.age += real_dt;
  // Runs from 0 to 1 over the first 0.16 s and is used as the opacity of both the band and the
  // title.
  const float r = std::min(banner.age / 0.16f, 1.0f);
  auto& band = d.tree.style(d.banner->node);
  if (band.picture) band.picture->tint = Color{1, 1, 1, r};
  // The title starts at 2.3 times its size, is at about 1.33 halfway through the entrance and
  // settles at exactly 1.
  const float grow = 1.0f + 1.3f * (1.0f - r) * (1.0f - r);
  // Share of the hot colour left: all at first, about half after 0.2 s and 3 percent after one
  // second. It outlasts the change of size.
  const float k = std::exp(-3.5f * banner.age);
  const ui::Srgb hot{1.6125f, 1.0f, 0.5371f, 1};
  ui::Srgb c = ui::mix(BONE, hot, k);
  c.a = r;
  for (auto& [label, node] : d.labels) {
    if (!std::holds_alternative<Label::Title>(label.kind)) continue;
    auto& s = d.tree.style(node);
    s.transform.scale_x = s.transform.scale_y = grow;
    if (s.text) s.text->color = ui::from_srgb(c);
  }
}

// Hides or shows the top-level panels. Showing sets only the panels themselves, so a child hidden
// for its own reason, such as an unlit candle, stays hidden.
void hide(Display& d, bool hidden) {
  const auto want = hidden ? ui::Visibility::Hidden : ui::Visibility::Inherited;
  for (auto n : d.panels)
    if (d.tree.style(n).visibility != want) d.tree.style(n).visibility = want;
}

// Turns the frame's events into short remarks beside the names. `first_blood` belongs to the
// caller and must be kept between frames, because only a round start clears it.
void react(Display& d, const std::vector<Event>& events, const sim::world::World& world, bool& first_blood,
           const words::Words& words) {
  auto say = [&](std::size_t side, std::string_view text) {
    const auto shown = words.say(text);
    for (auto& [remark, node] : d.remarks)
      if (remark.side == side) {
        // A new remark replaces the side's old one and gets a fresh 1.5 s. When a frame brings
        // several for one side, the last event wins: a first hit followed by a counter shows only
        // the counter.
        remark.left = 1.5f;
        set_text(d.tree, node, shown);
      }
  };
  for (const auto& e : events) {
    if (e.is<Event::RoundStart>()) {
      first_blood = false;
    } else if (const auto* hit = e.as<Event::Hit>()) {
      if (!first_blood) {
        first_blood = true;
        say(hit->side, "First blood");
      }
    } else if (const auto* c = e.as<Event::Counter>()) {
      say(c->side, "Countered");
    } else if (e.is<Event::ThrowBreak>()) {
      say(0, "Throw broken");
      say(1, "Throw broken");
    } else if (const auto* r = e.as<Event::Rage>()) {
      say(r->side, "Not dead yet");
    } else if (const auto* b = e.as<Event::Breaker>()) {
      say(b->side, "Breaker");
    } else if (const auto* en = e.as<Event::Enhanced>()) {
      const auto& moves = world.def(en->side).moves;
      // An index outside the move list gives no remark, and the remaining events are still
      // handled.
      if (en->move_index >= moves.size()) continue;
      const std::string& name = moves[en->move_index].name;
      // Shows the part before the first comma: "Hook, heavy" would give "Hook". Without a comma
      // `find` returns npos and `substr` keeps the whole name.
      say(en->side, name.substr(0, name.find(',')));
    }
  }
}

void count_down(Display& d, float dt) {
  for (auto& [remark, node] : d.remarks) {
    // The time runs on below zero; the text is then empty already and `set_text` leaves it alone.
    remark.left -= dt;
    if (remark.left <= 0) set_text(d.tree, node, "");
  }
}

std::optional<std::array<float, 2>> marker_place(std::array<float, 4> clip) {
  const float x = clip[0] / clip[3], y = clip[1] / clip[3], z = clip[2] / clip[3];
  // A point on the camera's plane divides by zero: infinite, not NaN, and just as unplaceable.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return std::nullopt;
  // Maps -1..1 to percentages from the left and the top, with y turned over. The height stops at
  // 24 percent to keep badges under the bars: a y of 0.8 would be 10 percent and becomes 24, while
  // x is not limited.
  return std::array<float, 2>{(0.5f * x + 0.5f) * 100.0f, std::min(std::max(0.5f - 0.5f * y, 0.24f), 1.0f) * 100.0f};
}

// Systems over the world.

namespace {

std::string kill_name(engine::World& w) {
  if (const auto* looks = w.try_res<model::Looks>()) return looks->kill.name;
  return {};
}

// Without a virtual clock the step is zero, so trailing bars and remarks stand still.
float game_delta(engine::World& w) {
  if (const auto* t = w.try_res<engine::VirtualTime>()) return static_cast<float>(t->delta);
  return 0.0f;
}

}  // namespace

// The portrait recoloured with a fighter's dye. `dye` works on the texture slot in place, so the
// result is read back from the slot. With no image store there is nothing to recolour and the
// plain handle is returned.
engine::Handle<engine::Image> dyed_portrait(engine::World& w, const std::string& id, const model::Dye& dye) {
  std::optional<engine::Texture> slot = engine::Texture{pictures_of(w).get("portraits/" + id)};
  if (!w.has_resource<engine::Assets<engine::Image>>()) return slot->image;
  if (!w.has_resource<model::DyedPictures>()) w.insert_resource(model::DyedPictures{});
  w.res_mut<model::DyedPictures>().dye(w.res_mut<engine::Assets<engine::Image>>(), dye, slot);
  return slot->image;
}

void spawn(engine::World& w) {
  auto& screen = w.res_mut<Screen>();
  const auto* match = w.try_res<bridge::Match>();
  // Without a match the display built earlier stays as it is.
  if (!match) return;
  const auto& fonts = w.res<Fonts>();
  Build b;
  b.world = &match->world;
  b.words = w.try_res<words::Words>();
  b.title = fonts.title;
  b.text = fonts.text;
  if (const auto* save = w.try_res<save::Save>()) {
    b.large = save->settings.large;
    b.markers = save->settings.markers;
  }
  if (const auto* flow = w.try_res<flow::Flow>()) b.mode = flow->mode;
  // The lookup refers to the world, which is fine here because the Build ends with this function.
  b.picture = pictures_of(w).get;
  // The same test as the models' own: both looks name one model file.
  if (const auto* looks = w.try_res<model::Looks>(); looks && looks->looks[0].model == looks->looks[1].model)
    b.portrait1 = dyed_portrait(w, match->world.def(1).id, looks->looks[1].second);
  build(screen.display, b);
}

void scale(engine::World& w) {
  std::optional<engine::Window> only;
  int count = 0;
  for (auto [e, window] : w.query<engine::Window>()) {
    only = window;
    ++count;
  }
  // With no window or several there is no single size to fit, so the scale is left alone.
  if (count != 1 || !w.has_resource<engine::UiScale>()) return;
  // The window's size is divided by its scale factor before fitting: 3200 by 1800 at factor 2
  // counts as 1600 by 900. A factor of zero or less counts as 1.
  const float factor = only->scale_factor > 0 ? only->scale_factor : 1.0f;
  const float s = ui::fit_scale(static_cast<float>(only->width) / factor, static_cast<float>(only->height) / factor);
  const float now = w.res<engine::UiScale>().scale;
  // Differences up to a thousandth are ignored, so the resource is not written every frame.
  if (std::abs(now - s) > 0.001f) w.res_mut<engine::UiScale>().scale = s;
}

void update_bars(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  if (!match) return;
  const auto* t = w.try_res<engine::VirtualTime>();
  bars(w.res_mut<Screen>().display, match->world, game_delta(w), t ? static_cast<float>(t->elapsed) : 0.0f);
}

void update_seals(engine::World& w) {
  if (const auto* match = w.try_res<bridge::Match>()) seals(w.res_mut<Screen>().display, match->world);
}

void update_labels(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* flow = w.try_res<flow::Flow>();
  const auto* words = w.try_res<words::Words>();
  // The announcements need all three resources; the command line options may be missing and then
  // count as not empty.
  if (!match || !flow || !words) return;
  const auto* options = w.try_res<cli::Options>();
  labels(w.res_mut<Screen>().display, match->world, *flow, kill_name(w), options && options->empty, *words);
}

void announce(engine::World& w) {
  // The real clock lets the title come in at full speed while the fight is slowed or paused.
  animate(w.res_mut<Screen>().display, static_cast<float>(w.res<engine::RealTime>().delta));
}

void remarks(engine::World& w) {
  std::vector<Event> events;
  // The message type may not be registered, since this plugin does not add it, so that is checked
  // before a reader is made.
  if (w.messages<bridge::FightEvent>())
    for (const auto& e : w.reader<bridge::FightEvent>().read()) events.push_back(e.event);
  auto& screen = w.res_mut<Screen>();
  const auto* match = w.try_res<bridge::Match>();
  const auto* words = w.try_res<words::Words>();
  if (match && words) react(screen.display, events, match->world, screen.first_blood, *words);
  // Runs in frames without events too, since this is what ends a remark. It uses game time, so a
  // remark lasts longer in slow motion.
  count_down(screen.display, game_delta(w));
}

void hide_for_scenes(engine::World& w) {
  const auto* options = w.try_res<cli::Options>();
  const auto* flow = w.try_res<flow::Flow>();
  // Without a flow resource the display counts as being outside a fight and is hidden.
  bool hidden = (options && (options->empty || options->probe)) || !flow || flow->page != flow::View::InFight;
  if (!hidden) {
    const auto* match = w.try_res<bridge::Match>();
    const auto* looks = w.try_res<model::Looks>();
    hidden = match && looks && model::current_scene(match->world, *looks).has_value();
  }
  hide(w.res_mut<Screen>().display, hidden);
}

// Places each badge over its fighter's head by projecting a point of the fight through the stage
// camera.
void follow_fighters(engine::World& w) {
  auto& d = w.res_mut<Screen>().display;
  // No markers were built when the setting is off, so the camera work is skipped.
  if (d.markers.empty()) return;
  const auto* match = w.try_res<bridge::Match>();
  if (!match) return;
  std::optional<std::pair<engine::Camera, engine::Transform>> eye;
  for (auto [e, camera, place, mark] : w.query<engine::Camera, engine::Transform, stage::Eye>())
    eye = std::pair{camera, place};
  if (!eye) return;
  // Used when there is no window or its height is zero, which would otherwise divide by zero.
  float aspect = 16.0f / 9.0f;
  for (auto [e, window] : w.query<engine::Window>())
    if (window.height > 0) aspect = static_cast<float>(window.width) / static_cast<float>(window.height);
  // How far the frame lies between two fixed steps. Blending the previous and current positions
  // with it keeps the badge moving smoothly between steps.
  const float alpha = bridge::step_fraction(w);
  const auto& cam = eye->first;
  // One over the tangent of half the field of view; pi / 360 halves the angle and turns it into
  // radians. At 90 degrees this is 1.
  const float f = 1.0f / std::tan(cam.fov_y_degrees * 3.14159265f / 360.0f);
  const float n = cam.near, fa = cam.far;
  engine::math::mat4f proj{};
  proj[0][0] = f / aspect;
  proj[1][1] = f;
  proj[2][2] = (fa + n) / (n - fa);
  // Makes the clip w the distance in front of the camera, by which `marker_place` divides.
  proj[2][3] = -1;
  proj[3][2] = 2 * fa * n / (n - fa);
  proj[3][3] = 0;
  const engine::math::mat4f view = inverse(eye->second.matrix());
  const auto& prev = match->previous;
  for (auto& [marker, node] : d.markers) {
    const auto& now = match->world.fighters[marker.side];
    const auto& before = prev.positions[marker.side];
    const float x = units::metres(before[0], now.x, alpha);
    // The badge points at a spot 1.98 m above the fighter's position, so it rises with a jump.
    const float y = units::metres(before[1], now.y, alpha) + 1.98f;
    const engine::math::float4 clip = proj * (view * engine::math::float4{x, y, 0, 1});
    // When the point cannot be placed the badge keeps its last position.
    if (auto at = marker_place({clip.x, clip.y, clip.z, clip.w})) {
      auto& s = d.tree.style(node);
      s.left = ui::Val::percent((*at)[0]);
      s.top = ui::Val::percent((*at)[1]);
    }
  }
}

void present(engine::World& w) {
  auto& screen = w.res_mut<Screen>();
  const auto& fonts = w.res<Fonts>();
  // The size laid out when there is no window.
  float width = 1600, height = 900;
  for (auto [e, window] : w.query<engine::Window>()) {
    const float factor = window.scale_factor > 0 ? window.scale_factor : 1.0f;
    width = static_cast<float>(window.width) / factor;
    height = static_cast<float>(window.height) / factor;
  }
  const float s = w.has_resource<engine::UiScale>() ? w.res<engine::UiScale>().scale : 1.0f;
  // Gives the layout its fonts and the pixel size of a picture; a handle without a loaded image
  // has no size.
  ui::Sources src{fonts.library.get(),
                  [&w](engine::Handle<engine::Image> h) -> std::optional<std::array<std::uint32_t, 2>> {
                    const auto* images = w.try_res<engine::Assets<engine::Image>>();
                    if (!images) return std::nullopt;
                    const auto* img = images->get(h);
                    if (!img) return std::nullopt;
                    return std::array<std::uint32_t, 2>{img->width, img->height};
                  }};
  // The page and the boards lie over the display.
  ui::Layout all = ui::lay_out(screen.display.tree, src, width, height, s);
  // Later quads lie over earlier ones, so the order here decides what covers what: page, training,
  // then school.
  for (const ui::Tree* t : {&screen.page, &screen.training, &screen.school}) {
    if (t->size() == 0) continue;
    ui::Layout more = ui::lay_out(*t, src, width, height, s);
    all.quads.insert(all.quads.end(), more.quads.begin(), more.quads.end());
  }
  screen.presenter.present(w, all, *fonts.library);
}

void plugin(engine::App& app) {
  auto& world = app.world();
  // Fonts that are already in the world are kept, so they can be supplied before the plugin is
  // added.
  if (!world.has_resource<Fonts>()) world.insert_resource(load_fonts(cli::asset_root()));
  world.insert_resource(Screen{});
  // Runs after `bridge::begin` in the same stage, so a match started there is the one that gets
  // built.
  app.add_system(engine::Stage::PreUpdate, &spawn).after(&bridge::begin).run_if([](engine::World& w) {
    return w.is_changed<model::Looks>();
  });
  for (auto f : {&scale, &update_bars, &update_seals, &update_labels, &remarks, &announce, &hide_for_scenes})
    app.add_system(engine::Stage::Update, f).label("hud::display");
  app.add_system(engine::Stage::PostUpdate, &follow_fighters);
  // Checked once, when the plugin is added: the image store has to be there by then or nothing is
  // drawn. Drawing comes after the markers have moved, so they are not a frame behind.
  if (world.has_resource<engine::Assets<engine::Image>>())
    app.add_system(engine::Stage::PostUpdate, &present).after(&follow_fighters);
}

}  // namespace kestrune::hud
