/*
 * Draws the menus and the other full-screen pages as node trees on a fixed 1920 by 1080 canvas,
 * and also the lesson board and the training read-out that lie over a fight. `page` picks a
 * function by the flow's current page, and these functions add their nodes through Pen, which
 * notes in Marks the nodes that are to move or pulse. `draw` rebuilds the page tree when the flow
 * asks for it, while `pulse` and `slide` restyle the existing nodes through the ids in Marks, so a
 * tree and its marks must be renewed together. `plugin` loads what the pages need and fixes the
 * order of the systems.
 */
#include "kestrune_game/interface/pages.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/time.hpp"
#include "kestrune_game/camera/logo.hpp"
#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/core/controls.hpp"
#include "kestrune_game/core/errors.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/core/schedule.hpp"
#include "kestrune_game/input/input.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_sim/campaign.hpp"

namespace kestrune::pages {

namespace {

using engine::Color;
using flow::Mode;
using flow::View;
using Items = std::vector<std::pair<std::string, std::string>>;

// Indexed by a trigger's button and by a lesson's button index, so the order must follow that
// numbering. The same six stand in the same order from action 4 on in the controls page, which is
// why key lookups add 4.
constexpr std::array<const char*, 6> BUTTON_NAMES{"Light punch", "Heavy punch", "Light kick",
                                                  "Heavy kick",  "Block",       "Throw"};
constexpr const char* FOOTER = "Choose: light kick or Enter    Back: heavy kick or Esc";

std::string fill(const words::Words& w, std::string_view text, std::initializer_list<std::string> args) {
  const std::vector<std::string> a(args);
  return w.fill(text, a);
}

std::string num(std::uint64_t v) { return std::to_string(v); }

// Degrees for the arrow picture, which points right at 0 and turns clockwise, so 90 is down.
// `facing` must be 1 or -1: Forward gives 90 - 90 = 0 when facing right and 90 + 90 = 180 when
// facing left, and Back the reverse.
float angle_of(sim::data::Dir d, int facing) {
  switch (d) {
    case sim::data::Dir::Up: return -90.0f;
    case sim::data::Dir::Down: return 90.0f;
    case sim::data::Dir::Forward: return 90.0f - 90.0f * static_cast<float>(facing);
    case sim::data::Dir::Back: return 90.0f + 90.0f * static_cast<float>(facing);
  }
  return 0.0f;
}

void footer(const Pen& pen, ui::NodeId c, std::string_view text = FOOTER) {
  pen.line(c, 0, 1012, 1920, 0, text, 30, alpha(BONE, 0.6f), false);
}

bool german(const words::Words& w) { return w.language == words::Language::German; }

// A dark plate edged in gold, for words that would otherwise lie on a lit scene.
void backing(const Pen& pen, ui::NodeId parent, float x, float y, float w, float h) {
  pen.fill(parent, x, y, w, h, hud::linear(SOOT, 0.8f));
  pen.fill(parent, x, y, w, 2, hud::linear(GOLD, 0.6f));
  pen.fill(parent, x, y + h - 2, w, 2, hud::linear(GOLD, 0.6f));
}

}  // namespace

// Sets the opacity outright and does not multiply it, so fading an already faded colour replaces
// the first value.
ui::Srgb alpha(ui::Srgb c, float a) {
  c.a = a;
  return c;
}

// --- Pen ---------------------------------------------------------------------------------

ui::Text Pen::text(std::string_view s, float size, ui::Srgb colour, bool title) const {
  // Body text grows with large print through ui::enlarged. Title text does not: it is set at 0.85
  // of the size asked for in either case, so a heading of 112 comes out at 95.2.
  ui::Text t;
  t.text = words.say(s);
  t.font = title ? fonts.title : fonts.text;
  t.size = title ? 0.85f * size : ui::enlarged(size, large);
  t.color = ui::from_srgb(colour);
  t.shadow = ui::Shadow{{0, 0, 0, 0.85f}, 3, 3};
  // Alpha is left out of the comparison, so ember text that has been faded still gets its ring.
  // The ring is made from the final size and therefore has to come after t.size is set.
  if (colour.r == EMBER.r && colour.g == EMBER.g && colour.b == EMBER.b) t.shadow->outline = hud::ember_ring(t.size);
  return t;
}

// Adds two nodes: a row placed at x and y with the width w, and inside it the text, which the row
// pushes to its place. `align` is 0 for the centre, -1 for the left and any other value for the
// right. The id returned is that of the text, not of the row.
ui::NodeId Pen::line(ui::NodeId parent, float x, float y, float w, int align, std::string_view s, float size,
                     ui::Srgb colour, bool title) const {
  ui::Style row{};
  row.left = ui::Val::px(x);
  // Enlarged body text is moved by ui::raised to make up for its growth; titles keep their size
  // and so keep y.
  row.top = ui::Val::px(title ? y : y - ui::raised(size, large));
  row.width = ui::Val::px(w);
  row.direction = ui::Direction::Row;
  row.justify = align == 0 ? ui::Justify::Center : align == -1 ? ui::Justify::Start : ui::Justify::End;
  auto r = tree.add(row, parent);
  ui::Style inner{};
  inner.position = ui::Position::Relative;
  inner.text = text(s, size, colour, title);
  // The row's justify places the text block as a whole; this one aligns the lines inside it, which
  // matters once a long text wraps.
  inner.text->justify = align == 0    ? ui::TextJustify::Center
                        : align == -1 ? ui::TextJustify::Left
                                      : ui::TextJustify::Right;
  inner.text->wrap = true;
  return tree.add(inner, r);
}

void Pen::heading(ui::NodeId parent, std::string_view s) const {
  line(parent, 0, 56, 1920, 0, s, 112, BONE, true);
  fill(parent, 660, 206, 600, 3, ui::from_srgb(alpha(GOLD, 0.7f)));
}

// Rows are 1.42 sizes apart, so at size 62 they lie 88 pixels from each other. If a single item
// has a second text, the labels of the whole list go left and the second texts right; otherwise
// the labels are centred. A `selected` beyond the last item simply highlights none.
void Pen::list(ui::NodeId parent, float x, float y, float w, std::span<const std::pair<std::string, std::string>> items,
               std::size_t selected, float size) const {
  const float p = 1.42f * size;
  const bool hints = std::any_of(items.begin(), items.end(), [](const auto& i) { return !i.second.empty(); });
  for (std::size_t i = 0; i < items.size(); ++i) {
    const float ry = y + static_cast<float>(i) * p;
    const bool on = i == selected;
    // The band reaches 40 pixels past the column on both sides. `band` takes the middle of its
    // height as y, hence the offset of about half a size from the top of the row.
    if (on) band(parent, x - 40, ry + 0.485f * size, w + 80, p);
    line(parent, x, ry, w, hints ? -1 : 0, items[i].first, size, alpha(BONE, on ? 1.0f : 0.55f), true);
    if (!items[i].second.empty())
      line(parent, x, ry + 0.03f * size, w, 1, items[i].second, 0.78f * size, alpha(GOLD, on ? 1.0f : 0.6f), false);
  }
}

// Here y is the middle of the band, unlike the other shapes, where it is the top edge. The opacity
// of 0.75 holds until the first `pulse`, which then writes its own value.
void Pen::band(ui::NodeId parent, float x, float y, float w, float h) const {
  auto n = picture_node(parent, "band", x, y - h / 2, w, h, ui::from_srgb({1.6f, 0.35f, 0.2f, 0.75f}));
  marks.pulse.push_back(n);
}

// The nine-slice keeps the 44-pixel corners of the picture as they are while the edges stretch, so
// one picture serves frames of different sizes.
void Pen::frame(ui::NodeId parent, float x, float y, float w, float h) const {
  auto n = picture_node(parent, "frame", x, y, w, h);
  tree.style(n).picture->slice = ui::NineSlice::uniform(44, 1.0f);
}

// The arrow is lowered by 12 % of its size to sit level with text drawn at the same y. The angle
// comes in degrees and is stored in radians.
void Pen::arrow(ui::NodeId parent, float x, float y, float angle, float size) const {
  auto n = picture_node(parent, "arrow", x, y + 0.12f * size, size, size);
  tree.style(n).transform.rotation = angle * 3.14159265f / 180.0f;
}

// Draws the directions of a trigger, a held direction last, then the button, and returns the x at
// which more can follow. Two arrows at size 33 move the button 2 * 36.96 = 73.92 to the right. The
// motion is copied first, because the held direction is appended to it.
float Pen::command(ui::NodeId parent, float x, float y, const sim::data::Trigger& trigger, float size,
                   int facing) const {
  float cx = x;
  auto dirs = trigger.motion;
  if (trigger.hold) dirs.push_back(*trigger.hold);
  for (auto d : dirs) {
    arrow(parent, cx, y, angle_of(d, facing), size);
    cx += 1.12f * size;
  }
  std::string name = words.say(BUTTON_NAMES[static_cast<std::size_t>(trigger.button)]);
  // The plus joins the button to the arrows before it; a trigger without directions shows the bare
  // name.
  if (cx > x) name = "+ " + name;
  line(parent, cx + 6, y, 400, -1, name, 0.95f * size, GOLD, false);
  // The end of the text is an estimate: 0.42 of the font size for each character, plus a gap.
  // Characters are counted with ui::char_count, not bytes, since a translated name may hold
  // letters of several bytes.
  const float s = ui::enlarged(0.95f * size, large);
  return cx + 24 + 0.42f * s * static_cast<float>(ui::char_count(name));
}

void Pen::step(ui::NodeId parent, float x, float y, std::span<const sim::data::MoveDef> moves, std::string_view id,
               int facing, ui::Srgb colour) const {
  // "jump" is an id without a move behind it, so it is caught before the search and gets its own
  // text and a diagonal arrow: up and right when facing right, up and left otherwise.
  if (id == "jump") {
    line(parent, x, y, 800, -1, "Jump forward", 30, colour, false);
    arrow(parent, x, y + 34, facing > 0 ? -45.0f : -135.0f, 28);
    return;
  }
  auto it = std::find_if(moves.begin(), moves.end(), [&](const auto& m) { return m.id == id; });
  if (it == moves.end()) return;
  const sim::data::MoveDef* shown = &*it;
  bool enhanced = false;
  // An id that another move names as its enhanced form is entered through that other move. The
  // name and command shown are therefore those of the base move, followed by "then Block". An id
  // that no move has draws nothing at all.
  for (const auto& m : moves)
    if (m.enhanced && *m.enhanced == id) {
      shown = &m;
      enhanced = true;
      break;
    }
  const std::string name = words.say(shown->name);
  // Just the part after the last ": " is printed, so "A: B" becomes "B"; a name without that mark
  // stays whole.
  const auto cut = name.rfind(": ");
  line(parent, x, y, 800, -1, cut == std::string::npos ? name : name.substr(cut + 2), 30, colour, false);
  if (shown->trigger) {
    const float after = command(parent, x, y + 34, *shown->trigger, 28, facing);
    if (enhanced) line(parent, after, y + 34, 400, -1, "then Block", 26.6f, EMBER, false);
  }
}

// `picture` is a callback that may be empty. The node is then still made, with a default handle,
// so positions and marks stay the same without pictures.
ui::NodeId Pen::picture_node(ui::NodeId parent, const std::string& name, float x, float y, float w, float h, Color tint,
                             bool flip) const {
  ui::Style s{};
  s.left = ui::Val::px(x);
  s.top = ui::Val::px(y);
  s.width = ui::Val::px(w);
  s.height = ui::Val::px(h);
  s.picture = ui::Picture{picture ? picture(name) : engine::Handle<engine::Image>{}, tint, flip, std::nullopt};
  return tree.add(s, parent);
}

// Takes an engine colour, so an Srgb value has to go through hud::linear or ui::from_srgb first;
// `line` takes Srgb and converts it itself.
ui::NodeId Pen::fill(ui::NodeId parent, float x, float y, float w, float h, Color colour) const {
  ui::Style s{};
  s.left = ui::Val::px(x);
  s.top = ui::Val::px(y);
  s.width = ui::Val::px(w);
  s.height = ui::Val::px(h);
  s.background = colour;
  return tree.add(s, parent);
}

// --- Helpers of several pages -----------------------------------------------------------

std::string points(std::uint32_t v) {
  std::string digits = std::to_string(v), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A space goes in wherever the digits still to come are a multiple of three: 1234567 has six
    // left after the first digit and becomes "1 234 567". The test for i > 0 keeps a space from
    // leading.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// The sign is dropped and the rest is cut, not rounded: 1500 gives "1.5" and -2390 gives "2.3", or
// "2,3" with the German comma.
std::string tenths(std::int64_t thousandths, bool de) {
  const std::int64_t a = thousandths < 0 ? -thousandths : thousandths;
  return fmt::format("{}{}{}", a / 1000, de ? "," : ".", (a / 100) % 10);
}

std::string value(std::uint32_t level, const words::Words& words) {
  if (level == 0) return words.say("silent");
  if (level >= 10) return words.say("full");
  return fill(words, "{} of {}", {num(level), "10"});
}

// The height follows from the width, so a width of 1080 gives about 778. The node is noted in the
// marks, and `draw` hands it on to the screen so that logo::dress can find it.
void emblem(Pen& pen, ui::NodeId parent, float left, float top, float width) {
  ui::Style s{};
  s.left = ui::Val::px(left);
  s.top = ui::Val::px(top);
  s.width = ui::Val::px(width);
  s.height = ui::Val::px(width / 1.3888888f);
  auto n = pen.tree.add(s, parent);
  pen.marks.emblems.push_back(n);
  // Its three painted layers stand in until the emblem's own material dresses the node.
  for (const char* layer : {"logo_glow", "logo_thorn", "logo_word"}) {
    ui::Style l{};
    l.left = l.top = ui::Val::px(0);
    l.width = l.height = ui::Val::percent(100);
    l.picture = ui::Picture{
        pen.picture ? pen.picture(layer) : engine::Handle<engine::Image>{}, {1, 1, 1, 1}, false, std::nullopt};
    pen.tree.add(l, n);
  }
}

// Side 0 stands on the left with its picture mirrored, side 1 on the right. The picture alone is
// marked to slide, in from its own outer side; the name and title stay in place.
void bust(Pen& pen, ui::NodeId parent, const sim::data::FighterDef& def, std::size_t side, float top, bool dim) {
  const float left = side == 0 ? 10 : 1250;
  auto b = pen.picture_node(parent, "busts/" + def.id, left, top, 660, 660, {1, 1, 1, dim ? 0.45f : 1.0f}, side == 0);
  pen.marks.slide.emplace_back(b, side == 0 ? -120.0f : 120.0f);
  pen.line(parent, left, top + 560, 660, 0, def.name, 104, BONE, true);
  pen.line(parent, left, top + 690, 660, 0, def.title, 38, GOLD, false);
}

// Counts the seven others and leaves the devil out, so clearing arcade with the devil breaks no
// chain and the count cannot pass 7 with a roster of eight.
std::size_t chains_broken(const sim::campaign::Progress& progress) {
  std::size_t n = 0;
  for (const auto& id : flow::ROSTER)
    if (std::string_view(id) != "devil" && progress.arcade_clears.contains(std::string(id))) ++n;
  return n;
}

// How dark the page lies over the scene; no value means that no page is drawn. The ranges compare
// the numeric order of View, so a page added in the middle of that enum moves the later ones into
// other ranges. A running fight has no page, except in Demo, where the backdrop is fully clear but
// the prompt still needs its canvas.
std::optional<float> backdrop(View page, Mode mode) {
  const auto p = static_cast<int>(page);
  if (page == View::Title) return 0.28f;
  if (p <= 6) return 0.72f;
  if (page == View::Versus) return 1.0f;
  if (page == View::InFight) return mode == Mode::Demo ? std::optional<float>(0.0f) : std::nullopt;
  if (p <= 11) return 0.66f;
  if (p <= 13) return 0.45f;
  if (p <= 15) return 0.93f;
  return 0.72f;
}

// --- The pages --------------------------------------------------------------------------

namespace {

// What a page function works with. The flow and the save are dereferenced without a test and must
// be there; the cast, the world and the school may be null, and the functions using them have to
// check.
struct Ctx {
  Pen& pen;
  const Sources& src;
  ui::NodeId c;
  const flow::Flow& flow() const { return *src.flow; }
  const save::Save& save() const { return *src.save; }
  const words::Words& words() const { return pen.words; }
  // Looks in the cast first and then at the two fighters of the current match. The result is null
  // when neither knows the id, so callers test it and leave that part of the page out.
  const sim::data::FighterDef* def(std::string_view id) const {
    if (src.cast)
      if (const auto* d = src.cast->try_def(id)) return d;
    if (src.world)
      for (std::size_t s = 0; s < 2; ++s)
        if (src.world->def(s).id == id) return &src.world->def(s);
    return nullptr;
  }
  // Null only when there is no cast; the language chooses which telling is fetched.
  const Story* story(std::string_view id) const { return src.cast ? &src.cast->story(id, german(words())) : nullptr; }
};

// The pulsing prompt centred across the canvas at `top`.
void press_any_button(Ctx& x, float top, float size) {
  // The text node, not the row, goes into the pulse list, because `pulse` changes the text colour
  // of the nodes it is given.
  auto& p = x.pen;
  ui::Style row{};
  row.left = ui::Val::px(0);
  row.top = ui::Val::px(top);
  row.width = ui::Val::px(1920);
  row.height = ui::Val::px(80);
  row.justify = ui::Justify::Center;
  auto r = p.tree.add(row, x.c);
  ui::Style t{};
  t.position = ui::Position::Relative;
  t.text = p.text("Press any button", size, EMBER, false);
  p.marks.pulse.push_back(p.tree.add(t, r));
}

void title(Ctx& x) {
  auto& p = x.pen;
  p.line(x.c, 1500, 1020, 390, 1, fill(x.words(), "Version {}", {KESTRUNE_VERSION}), 28, alpha(BONE, 0.45f), false);
  emblem(p, x.c, 420, 0, 1080);
  p.line(x.c, 0, 786, 1920, 0, "Seven keys. Seven fools. One door.", 44, GOLD, false);
  press_any_button(x, 880, 52);
}

void main_menu(Ctx& x) {
  auto& p = x.pen;
  // Label and explanation share a row here, so the line under the frame follows the cursor. The
  // cursor is held to 7 when it is used as an index, since it comes from the flow and is not
  // checked against this page.
  static constexpr std::array<std::pair<const char*, const char*>, 8> rows{{
      {"Arcade", "Seven fighters. Then the Devil."},
      {"Versus", "Two players, one grave."},
      {"Duel", "One match against the computer."},
      {"Survival", "One life. No end of enemies."},
      {"Training", "First steps, combos and a dummy that never complains."},
      {"Highscores", "Names that are still remembered."},
      {"Options", "Language, sound, blood, picture and controls."},
      {"Leave", "Back to the living."},
  }};
  emblem(p, x.c, 40, 285, 650);
  p.frame(x.c, 720, 110, 760, 800);
  Items items;
  for (const auto& r : rows) items.emplace_back(r.first, "");
  p.list(x.c, 790, 150, 620, items, x.flow().cursor, 62);
  p.line(x.c, 720, 936, 760, 0, rows[std::min<std::size_t>(x.flow().cursor, 7)].second, 38, GOLD, false);
  pages::footer(p, x.c);
}

void footer(Ctx& x) { pages::footer(x.pen, x.c); }

void difficulty(Ctx& x) {
  auto& p = x.pen;
  static constexpr std::array<const char*, 5> about{
      "They will let you live for a while.", "Mistakes hurt. Both yours and theirs.",
      "They know what you are about to do.", "You will learn all their names.", "Nobody expects you back."};
  p.heading(x.c, "Difficulty");
  p.frame(x.c, 580, 270, 760, 560);
  Items items;
  for (int i = 0; i < 5; ++i) {
    // Levels 0 to 4 give 100 to 300 percent, printed as 1.0, 1.5, 2.0, 2.5 and 3.0. `result` works
    // out the arcade bonus with the same 100 + 50 * level, so the two must change together.
    const int pct = 100 + 50 * i;
    const std::string factor = fmt::format("{}{}{}", pct / 100, german(x.words()) ? "," : ".", (pct / 10) % 10);
    items.emplace_back(std::string(sim::campaign::name(static_cast<sim::campaign::Level>(i))),
                       fill(x.words(), "score x{}", {factor}));
  }
  p.list(x.c, 650, 325, 620, items, x.flow().cursor, 64);
  p.line(x.c, 0, 870, 1920, 0, about[std::min<std::size_t>(x.flow().cursor, 4)], 40, GOLD, false);
}

void school_menu(Ctx& x) {
  auto& p = x.pen;
  const auto& learned = x.save().learned;
  // Mastered combos are stored as one set for each fighter, so the sizes are added up. `count`
  // holds the sum to its total, so 50 stored entries would read "48 of 48".
  std::size_t combos = 0;
  for (const auto& [id, set] : learned.combos) combos += set.size();
  auto count = [&](std::uint64_t done, std::uint64_t total) {
    return fill(x.words(), "{} of {}", {num(std::min(done, total)), num(total)});
  };
  p.heading(x.c, "Training");
  p.frame(x.c, 530, 300, 860, 400);
  const Items items{{"First steps", count(learned.lessons, 14)}, {"Combos", count(combos, 48)}, {"Free training", " "}};
  p.list(x.c, 610, 352, 700, items, x.flow().cursor, 68);
  static constexpr std::array<const char*, 3> about{"Fourteen short lessons, from walking to judgment.",
                                                    "Six for every fighter, from easy to hard.",
                                                    "A dummy that never complains."};
  p.line(x.c, 0, 750, 1920, 0, about[std::min<std::size_t>(x.flow().cursor, 2)], 40, GOLD, false);
  footer(x);
}

void combo_list(Ctx& x) {
  auto& p = x.pen;
  const auto* d = x.def(x.flow().fighters[0]);
  p.heading(x.c, "Combos");
  if (!d) return footer(x);
  p.line(x.c, 0, 222, 1920, 0, d->name, 44, GOLD, false);
  p.frame(x.c, 110, 300, 720, 600);
  Items items;
  const auto mastered = x.save().learned.combos.find(d->id);
  // Combos are numbered from 1 on the page but stored from 0, so "Combo 1" is looked up as 0.
  for (std::uint64_t n = 1; n <= 6; ++n) {
    const bool done = mastered != x.save().learned.combos.end() && mastered->second.contains(n - 1);
    // The single space counts as a second text, so the labels stay on the left even when nothing
    // is mastered; with empty strings the whole list would jump to the centre.
    items.emplace_back(fill(x.words(), "Combo {}", {num(n)}), done ? "Mastered" : " ");
  }
  p.list(x.c, 180, 350, 580, items, x.flow().cursor, 58);
  p.frame(x.c, 880, 300, 930, 600);
  if (x.src.school) {
    // A fighter without trials, or a cursor beyond them, leaves the right-hand frame empty. The
    // steps are drawn for a fighter facing right and lie 80 pixels apart, room for a name with its
    // command below.
    const auto it = x.src.school->trials.find(d->id);
    if (it != x.src.school->trials.end() && x.flow().cursor < it->second.size()) {
      const auto& steps = it->second[x.flow().cursor].steps;
      for (std::size_t j = 0; j < steps.size(); ++j)
        p.step(x.c, 945, 350 + 80.0f * static_cast<float>(j), d->moves, steps[j].move, 1, BONE);
    }
  }
  footer(x);
}

bool devil_locked(const Ctx& x, std::string_view id) { return id == "devil" && !x.save().progress.devil_free(); }

void fighter_select(Ctx& x) {
  auto& p = x.pen;
  const auto& f = x.flow();
  // In these two modes one player makes both choices: the second bust, cursor and number badges
  // appear once the first fighter is chosen, and the heading then asks for a victim. In Versus
  // both are there from the start.
  const bool training_pick = f.mode == Mode::Duel || f.mode == Mode::FreeTraining;
  const bool both = f.mode == Mode::Versus || (training_pick && f.picks[0].chosen);
  const std::size_t shown = both ? 2 : 1;
  for (std::size_t s = 0; s < shown; ++s) {
    const std::string_view id = flow::ROSTER[std::min<std::size_t>(f.picks[s].cursor, 7)];
    const float left = s == 0 ? 10 : 1250;
    if (devil_locked(x, id)) {
      p.picture_node(x.c, "busts/devil", left, 130, 660, 660, ui::from_srgb({0.2f, 0.05f, 0.05f, 1}), s == 0);
      p.line(x.c, left, 690, 660, 0, "In chains", 104, BONE, true);
      p.line(x.c, left, 820, 660, 0, "Beat the Devil with all seven others", 38, GOLD, false);
    } else if (const auto* d = x.def(id)) {
      // A fighter under the cursor stays dim until the choice is made.
      bust(p, x.c, *d, s, 130, !f.picks[s].chosen);
    }
  }
  // The grid, the candles and their count lie between the busts, over the backdrop fight's
  // fighters: a plate keeps the count off their legs.
  backing(p, x.c, 630, 306, 660, 590);
  p.heading(x.c, training_pick && f.picks[0].chosen ? "Choose a victim" : "Choose your sin");
  for (std::size_t i = 0; i < 8; ++i) {
    // Four columns and two rows: cell 5 falls in column 1 of row 1, at x 660 + 154 = 814 and y 330
    // + 180 = 510.
    const float cx = 660 + 154.0f * static_cast<float>(i % 4), cy = 330 + 180.0f * static_cast<float>(i / 4);
    const std::string id(flow::ROSTER[i]);
    p.picture_node(x.c, "portraits/" + id, cx + 10, cy + 10, 118, 118,
                   devil_locked(x, id) ? ui::from_srgb({0.3f, 0.1f, 0.1f, 1}) : Color{1, 1, 1, 1});
    // The tint alone leaves the cell nearly black; the chains say why it cannot be chosen.
    if (devil_locked(x, id)) p.picture_node(x.c, "chains", cx + 10, cy + 10, 118, 118);
    p.picture_node(x.c, "portrait", cx, cy, 138, 138);
    // Side 1 is drawn first and side 0 over it. Their borders stand 11 and 5 pixels outside the
    // cell, so when both cursors are on one fighter the smaller square lies inside the larger and
    // both can be seen.
    for (std::size_t s : {std::size_t{1}, std::size_t{0}}) {
      if (s >= shown || f.picks[s].cursor != i) continue;
      const float d = s == 1 ? 11 : 5;
      ui::Style b{};
      b.left = ui::Val::px(cx - d);
      b.top = ui::Val::px(cy - d);
      b.width = b.height = ui::Val::px(138 + 2 * d);
      b.border = ui::Border::uniform(5, hud::linear(s == 0 ? EMBER : hud::FROST));
      auto n = p.tree.add(b, x.c);
      // A pulsing border means that the choice is still open; once chosen it stays at full
      // strength.
      if (!f.picks[s].chosen) p.marks.pulse.push_back(n);
      if (both) {
        ui::Style box{};
        // The badges take opposite upper corners, so they do not cover each other on a shared
        // cell.
        box.left = ui::Val::px(s == 0 ? cx - 16 : cx + 114);
        box.top = ui::Val::px(cy - 20);
        box.width = box.height = ui::Val::px(40);
        hud::badge(p.tree, x.c, p.fonts.text, box, s);
      }
    }
  }
  // Counts the candles actually drawn, not the roster places, so skipping the devil leaves no gap.
  // Seven of them run from 789 to 1131, which is centred on 960.
  std::size_t k = 0;
  for (const auto& id : flow::ROSTER) {
    if (std::string_view(id) == "devil") continue;
    const bool lit = x.save().progress.arcade_clears.contains(std::string(id));
    p.picture_node(x.c, lit ? "candle_lit" : "candle_cold", 789 + 50.0f * static_cast<float>(k++), 758, 42, 77);
  }
  const auto n = chains_broken(x.save().progress);
  p.line(x.c, 0, 846, 1920, 0, n == 7 ? "The Devil is free" : fill(x.words(), "{} of 7 chains broken", {num(n)}), 32,
         alpha(BONE, 0.7f), false);
  if (f.mode == Mode::Versus)
    pages::footer(p, x.c, "Both players choose with their own controls");
  else
    footer(x);
}

void arena_select(Ctx& x) {
  auto& p = x.pen;
  p.heading(x.c, "Where shall they fall?");
  p.frame(x.c, 90, 250, 640, 720);
  Items items;
  for (const auto& a : arena::ARENAS) items.emplace_back(std::string(a.title), "");
  items.emplace_back("At random", "");
  p.list(x.c, 140, 285, 540, items, x.flow().cursor, 51);
  p.frame(x.c, 780, 270, 1070, 620);
  // The entry after the arenas, "At random", has no picture, so its frame stays empty and the
  // array is not read past index 7.
  if (x.flow().cursor <= 7)
    p.picture_node(x.c, "arenas/" + std::string(arena::ARENAS[x.flow().cursor].id), 800, 290, 1030, 580);
}

void versus(Ctx& x) {
  auto& p = x.pen;
  const auto& f = x.flow();
  for (std::size_t s = 0; s < 2; ++s)
    if (const auto* d = x.def(f.fighters[s])) bust(p, x.c, *d, s, 150, false);
  p.line(x.c, 660, 400, 600, 0, "against", 120, EMBER, true);
  std::string h = "Duel", t;
  if (f.mode == Mode::Arcade && f.ladder) {
    const auto& l = *f.ladder;
    const auto n = l.opponents.size();
    // The last stage has its own heading and text. Testing it first also means that `opponent` is
    // asked for just while a further stage exists. The first stage shows the wish of the player's
    // own fighter, the later ones that of the opponent.
    if (l.stage + 1 >= n) {
      h = "The ninth circle";
      t = "You broke a chain to get in here. How kind.";
    } else {
      h = fill(x.words(), "Circle {} of {}", {num(l.stage + 1), num(n)});
      if (const auto* st = x.story(l.stage == 0 ? std::string_view(l.fighter) : l.opponent())) t = st->wish;
    }
  } else if (f.mode == Mode::Survival) {
    // `beaten` counts the enemies already defeated, so the one about to come is one higher.
    h = fill(x.words(), "Enemy {}", {num(f.beaten + 1)});
    t = "No rest, only a little breath.";
  } else if (f.mode == Mode::FreeTraining) {
    h = "Training";
    t = "Nobody is watching.";
  } else if (f.mode == Mode::FirstSteps) {
    h = "First steps";
    t = "Everyone falls at first.";
  } else if (f.mode == Mode::Combos) {
    h = "Combos";
    t = "Again. And again.";
  }
  p.heading(x.c, h);
  p.line(x.c, 110, 930, 1700, 0, t, 42, BONE, false);
  // The row is centred on 960 with 82 pixels a stage. With eight opponents the frames run from 628
  // to 1284 and the plate from 618 to 1294, 10 pixels more on each side. An empty ladder is left
  // out, as it would give a plate without cells.
  if (f.mode == Mode::Arcade && f.ladder && !f.ladder->opponents.empty()) {
    const auto& l = *f.ladder;
    const float n = static_cast<float>(l.opponents.size());
    // The dimmed portraits sink into the black page: each stage is framed on a plate, so the
    // ladder reads as a row of cells with the current one lit.
    backing(p, x.c, 960 - 41 * n - 14, 238, 82 * n + 20, 98);
    for (std::size_t k = 0; k < l.opponents.size(); ++k) {
      const float px = 960 - 41 * n + 82 * static_cast<float>(k);
      p.picture_node(x.c, "portraits/" + l.opponents[k], px, 250, 74, 74,
                     k == l.stage ? Color{1, 1, 1, 1} : ui::from_srgb({0.22f, 0.2f, 0.2f, 1}));
      p.picture_node(x.c, "portrait", px - 4, 246, 82, 82,
                     k == l.stage ? Color{1, 1, 1, 1} : Color{0.5f, 0.5f, 0.5f, 1});
      // A beaten opponent is crossed out by one bar drawn twice, turned by 0.785 radians, about 45
      // degrees, each way.
      if (k < l.stage)
        for (float turn : {0.785f, -0.785f}) {
          auto bar = p.fill(x.c, px - 8, 284, 90, 6, ui::from_srgb({0.55f, 0.04f, 0.05f, 1}));
          p.tree.style(bar).transform.rotation = turn;
        }
    }
  }
}

// Reached in Demo alone, since `backdrop` gives no value for other fights and `page` returns
// before the switch.
void in_fight(Ctx& x) { press_any_button(x, 900, 46); }

void pause(Ctx& x) {
  auto& p = x.pen;
  p.heading(x.c, "Paused");
  Items items;
  for (auto item : flow::Flow::pause_items(x.flow().mode))
    items.emplace_back(std::string(flow::pause_label(item, x.flow().mode)), "");
  // The entries depend on the mode, so the frame grows with them: 90 for each row, a little more
  // than the list's pitch of 88, and 90 for the margins.
  const float n = static_cast<float>(items.size());
  p.frame(x.c, 610, 290, 700, 90 + 90 * n);
  p.list(x.c, 680, 335, 560, items, x.flow().cursor, 62);
}

void move_list(Ctx& x) {
  auto& p = x.pen;
  if (!x.src.world) return;
  using sim::data::Kind;
  const bool de = german(x.words());
  for (std::size_t c = 0; c < 2; ++c) {
    const auto& d = x.src.world->def(c);
    const float X = 900.0f * static_cast<float>(c);
    p.frame(x.c, X + 70, 40, 880, 960);
    p.line(x.c, X + 120, 66, 780, -1, d.name, 76, BONE, true);
    p.line(x.c, X + 120, 98, 780, 1, d.title, 34, GOLD, false);
    float y = 186;
    // Writes one entry and moves y down for the next, 50 pixels without a note and 70 with one.
    // The lambda shares y by reference, so specials, supers, follow-ups and damnations run on in a
    // single column whatever their number.
    auto row = [&](const std::string& label, const std::string& note, const sim::data::Trigger& trigger) {
      p.line(x.c, X + 120, y, 420, -1, label, 33, BONE, false);
      if (!note.empty())
        p.line(x.c, X + 120, y + (p.large ? 39.0f : 36.0f), 420, -1, note, 23, alpha(BONE, 0.5f), false);
      p.command(x.c, X + 540, y, trigger, 33, 1);
      y += note.empty() ? 50 : 70;
    };
    for (const auto& m : d.moves)
      if (m.kind == Kind::Special && m.trigger) {
        std::string note;
        const bool air = m.stance == sim::data::Stance::Air;
        // The order decides the note: a follow-up is described as such before its stance or its
        // enhanced form is looked at, so a grounded follow-up that can be enhanced reads "during
        // the move above".
        if (!m.follows.empty())
          note = air ? "in the air. Block afterwards: enhanced" : "during the move above";
        else if (air)
          note = "in the air. Block afterwards: enhanced";
        else if (m.enhanced)
          note = "Block afterwards: enhanced, costs one seal";
        row(m.name, note, *m.trigger);
      }
    for (const auto& m : d.moves)
      if (m.kind == Kind::Super && m.trigger) {
        const std::string name = x.words().say(m.name);
        const auto cut = name.rfind(": ");
        row(cut == std::string::npos ? name : name.substr(cut + 2), "Infernal Wrath, costs three seals", *m.trigger);
      }
    // Plain normals are left out; those listed here follow another move. The first of the moves
    // they follow is named, or an empty name is filled in when its id is not found.
    for (const auto& m : d.moves)
      if (m.kind == Kind::Normal && m.trigger && !m.follows.empty()) {
        const auto at = d.find(m.follows.front());
        row(m.name, fill(x.words(), "after {}", {at ? x.words().say(d.moves[*at].name) : std::string{}}), *m.trigger);
      }
    auto kill = [&](const sim::data::DamnationDef& dm) {
      // The ends of a range may be negative or in either order, so both are made positive and
      // sorted: -2000 and 500 read "0.5 to 2.0 m".
      const auto near = std::min(std::abs(dm.range.first), std::abs(dm.range.second));
      const auto far = std::max(std::abs(dm.range.first), std::abs(dm.range.second));
      const bool stage = dm.id == "stage";
      row(dm.name,
          fill(x.words(), stage ? "Any arena, {} to {} m away" : "Damnation, {} to {} m away",
               {tenths(near, de), tenths(far, de)}),
          dm.trigger);
    };
    for (const auto& dm : d.damnations) kill(dm);
    kill(*sim::data::STAGE_KILL);
  }
  p.line(x.c, 0, 1012, 1920, 0, "Arrows show directions when facing right", 30, alpha(BONE, 0.6f), false);
}

void training_settings(Ctx& x) {
  auto& p = x.pen;
  const auto& f = x.flow();
  static constexpr std::array<const char*, 6> dummies{
      "Stands", "Crouches", "Jumps", "Blocks everything", "Blocks after a hit", "Fights back"};
  auto on = [](bool b) { return std::string(b ? "on" : "off"); };
  p.heading(x.c, "Training");
  p.frame(x.c, 500, 250, 920, 700);
  const Items items{{"Dummy", dummies[std::min<std::size_t>(f.dummy, 5)]},
                    {"Endless Sin meter", on(f.endless_meter)},
                    {"Frame data", on(f.frame_data)},
                    {"Hit boxes", on(f.hit_boxes)},
                    {"Record the dummy", "F5"},
                    {"Play the recording", "F6"},
                    {"Back to the middle", "F7"},
                    {"Practise the judgment", ""},
                    {"Back", ""}};
  p.list(x.c, 570, 290, 780, items, f.cursor, 48);
}

void result(Ctx& x) {
  auto& p = x.pen;
  const auto& f = x.flow();
  // The winner is used as an index into the two fighters, so a value of 2 or more is treated like
  // no winner and shown as a draw.
  const bool won = f.winner && *f.winner < 2;
  if (won) {
    const auto& id = f.fighters[*f.winner];
    const auto* d = x.def(id);
    // Without a definition the bare id stands in for the name.
    p.heading(x.c, fill(x.words(), "{} wins", {x.words().say(d ? d->name : id)}));
    if (const auto* st = x.story(id)) {
      const std::string taunt = fill(x.words(), "\"{}\"", {st->taunt});
      // Gold over a lit arena through the thin backdrop is hard to read: the taunt gets
      // the settings pages' dark strip under its estimated lines.
      const float size = ui::enlarged(42, p.large);
      // The number of lines has to be guessed, as the plate is added before the text is laid out.
      // An estimated width of 1764 over 1700 pixels gives two lines, and at size 42 a plate of 2 *
      // 50.4 + 22 = 122.8 pixels. At least one line is always allowed for.
      const float lines = std::max(1.0f, std::ceil(ui::estimated_width(ui::char_count(taunt), size, 0.42f) / 1700));
      p.fill(x.c, 0, 218, 1920, lines * size * 1.2f + 22, hud::linear(SOOT, 0.7f));
      p.line(x.c, 110, 228, 1700, 0, taunt, 42, GOLD, false);
    }
  } else {
    p.heading(x.c, "Draw");
  }
  // Versus and Duel are not scored, so they show the wins and a menu and leave here. The modes
  // below show points and wait for Enter.
  if (f.mode == Mode::Versus || f.mode == Mode::Duel) {
    p.frame(x.c, 610, 330, 700, 470);
    p.line(x.c, 610, 360, 700, 0, fill(x.words(), "{} : {}", {num(f.wins[0]), num(f.wins[1])}), 92, EMBER, true);
    const Items items{{"Rematch", ""}, {"Other fighters", ""}, {"Main menu", ""}};
    p.list(x.c, 680, 510, 560, items, f.cursor, 56);
    return;
  }
  p.frame(x.c, 560, 320, 800, 620);
  float y = 360;
  // Survival has one row more, "Enemies beaten", so its rows stand closer together to stay inside
  // the frame.
  const float pitch = f.mode == Mode::Survival ? 50 : 56;
  auto row = [&](std::string_view label, const std::string& v, ui::Srgb colour, float step) {
    p.line(x.c, 630, y, 660, -1, label, 42, colour, false);
    p.line(x.c, 630, y, 660, 1, v, 42, colour, false);
    y += step;
  };
  // The tally and the bonus are shown when side 0 has won; after a defeat or a draw the page goes
  // straight to the score, and the footer changes with it.
  const bool side0 = f.winner && *f.winner == 0;
  if (side0) {
    const auto& t = f.tally;
    const std::array<std::pair<const char*, std::uint32_t>, 7> parts{{{"Damage", t.damage},
                                                                      {"Combos", t.combos},
                                                                      {"First blood", t.first_blood},
                                                                      {"Untouched", t.untouched},
                                                                      {"Time", t.time},
                                                                      {"Damnation", t.damnation},
                                                                      {"Victory", t.victory}}};
    // Parts worth nothing are left out, so the number of rows varies and y runs on from row to
    // row.
    for (const auto& [label, v] : parts)
      if (v != 0) row(label, points(v), BONE, pitch);
    // Arcade adds 50 percent for each level, the other case 10 percent for each enemy beaten:
    // three enemies give 130, which is passed on as 1300 thousandths and printed as "x 1.3".
    const std::uint64_t pct = f.mode == Mode::Arcade && f.ladder
                                  ? 100 + 50 * static_cast<std::uint64_t>(f.ladder->level)
                                  : 100 + 10 * static_cast<std::uint64_t>(f.beaten);
    row("Bonus", "x " + tenths(static_cast<std::int64_t>(pct) * 10, german(x.words())), GOLD, pitch);
    row("This match", points(f.match_points), GOLD, pitch);
  }
  if (f.mode == Mode::Survival) row("Enemies beaten", num(f.beaten), BONE, 50);
  row("Score", points(f.score), EMBER, 0);
  pages::footer(p, x.c, side0 ? "Go on: Enter" : "The end: Enter");
}

void continue_page(Ctx& x) {
  auto& p = x.pen;
  p.heading(x.c, "Not yet?");
  // The number is plain text in the page tree, so it changes on screen only when the flow asks for
  // a redraw.
  p.line(x.c, 0, 330, 1920, 0, num(x.flow().countdown), 330, EMBER, true);
  p.line(x.c, 0, 770, 1920, 0, "Go on against the same opponent. The score starts again at zero.", 42, BONE, false);
  pages::footer(p, x.c, "Go on: light kick or Enter    Give up: heavy kick or Esc");
}

void ending(Ctx& x) {
  auto& p = x.pen;
  const auto& f = x.flow();
  if (!f.ladder) return;
  const auto& id = f.ladder->fighter;
  p.picture_node(x.c, "busts/" + id, 90, 170, 760, 760);
  if (const auto* d = x.def(id)) {
    p.line(x.c, 860, 190, 900, -1, d->name, 130, BONE, true);
    p.line(x.c, 865, 350, 900, -1, d->title, 42, GOLD, false);
  }
  if (const auto* st = x.story(id)) {
    // Large print needs more room for each paragraph, so the spacing grows from 150 to 184 and the
    // first one starts 20 pixels higher.
    const float top = p.large ? 430 : 450, pitch = p.large ? 184 : 150;
    // Paragraphs up to the current step stay on the page, the newest at full strength and the
    // earlier ones at half. The second test stops at the end of the story if the step runs past
    // it.
    for (std::size_t k = 0; k <= f.step && k < st->ending.size(); ++k)
      p.line(x.c, 865, top + pitch * static_cast<float>(k), 960, -1, st->ending[k], 44,
             alpha(BONE, k == f.step ? 1.0f : 0.5f), false);
  }
  pages::footer(p, x.c, "Enter");
}

void devil_freed(Ctx& x) {
  auto& p = x.pen;
  auto b = p.picture_node(x.c, "busts/devil", 540, 130, 840, 840);
  p.marks.slide.emplace_back(b, 160.0f);
  p.heading(x.c, "The last chain breaks");
  p.line(x.c, 0, 850, 1920, 0, "All seven have been here, and nobody locked the door.", 44, BONE, false);
  p.line(x.c, 0, 915, 1920, 0, "The Devil can be played from now on", 48, EMBER, false);
  pages::footer(p, x.c, "Enter");
}

// Null when the save holds no table under that key, which callers treat as an empty table.
const std::vector<sim::campaign::Record>* table_of(const Ctx& x, const std::string& key) {
  const auto& tables = x.save().progress.tables;
  const auto it = tables.find(key);
  return it == tables.end() ? nullptr : &it->second;
}

void initials(Ctx& x) {
  auto& p = x.pen;
  const auto& f = x.flow();
  const auto key = flow::tables()[std::min<std::size_t>(f.table, 5)];
  std::size_t ahead = 0;
  // Records with the same points count as being ahead, so a tie is placed behind them: with 900,
  // 700 and 700 in the table, a score of 700 comes fourth.
  if (const auto* t = table_of(x, key))
    ahead = static_cast<std::size_t>(
        std::count_if(t->begin(), t->end(), [&](const auto& r) { return r.points >= f.score; }));
  const std::size_t place = ahead < 10 && f.score != 0 ? ahead + 1 : 1;
  p.heading(x.c, "Sign in blood");
  p.line(x.c, 0, 250, 1920, 0, fill(x.words(), "Place {} with {} points", {num(place), points(f.score)}), 46, GOLD,
         false);
  p.frame(x.c, 560, 370, 800, 370);
  for (std::size_t i = 0; i < 3; ++i) {
    const float lx = 620 + 227.0f * static_cast<float>(i);
    // The cast to unsigned keeps values from 128 up from turning negative before the shift. 196,
    // for example, becomes the two bytes C3 and 84, the UTF-8 form of that code point.
    const auto byte = static_cast<unsigned char>(f.initials[i]);
    // A byte from 128 up names that code point, so it is written out as UTF-8.
    std::string letter =
        byte < 128 ? std::string(1, static_cast<char>(byte))
                   : std::string{static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
    p.line(x.c, lx, 400, 227, 0, letter, 220, i == f.cursor ? EMBER : BONE, false);
    if (i == f.cursor) p.fill(x.c, lx + 40, 682, 147, 8, hud::linear(EMBER));
  }
  pages::footer(p, x.c, "Up and down: letter    Left and right: position    Enter: next");
}

void high_scores(Ctx& x) {
  auto& p = x.pen;
  const auto& f = x.flow();
  const auto key = flow::tables()[std::min<std::size_t>(f.table, 5)];
  std::string shown = key;
  // The two halves of a key are translated one by one. cut + 1 keeps the colon with the first
  // half, and cut + 2 skips the space, which is put back between them.
  if (const auto cut = key.find(": "); cut != std::string::npos)
    shown = x.words().say(key.substr(0, cut + 1)) + " " + x.words().say(key.substr(cut + 2));
  p.heading(x.c, shown);
  p.frame(x.c, 360, 250, 1200, 730);
  const auto* t = table_of(x, key);
  // Ten rows are drawn even without a table; the free ones show dashes.
  for (std::size_t i = 0; i < 10; ++i) {
    const float y = 290 + 65.0f * static_cast<float>(i);
    p.line(x.c, 420, y, 70, 1, num(i + 1), 44, GOLD, false);
    if (t && i < t->size()) {
      const auto& r = (*t)[i];
      // `place` marks the row of the entry just made, so the player can find it.
      const auto colour = f.place && *f.place == i ? EMBER : BONE;
      // The fighter id comes out of the save, so it is checked against the roster before it is
      // looked up; an id that fails either test is shown as "?".
      const bool known =
          std::any_of(flow::ROSTER.begin(), flow::ROSTER.end(), [&](auto id) { return r.fighter == id; });
      const auto* d = known ? x.def(r.fighter) : nullptr;
      p.line(x.c, 540, y, 160, -1, r.initials, 44, colour, false);
      p.line(x.c, 730, y, 260, -1, d ? d->name : "?", 44, colour, false);
      p.line(x.c, 980, y, 240, -1, fill(x.words(), "{} beaten", {num(r.wins)}), 44, alpha(colour, 0.6f), false);
      p.line(x.c, 1200, y, 300, 1, points(r.points), 44, colour, false);
    } else {
      // At a quarter of its strength the thin dashes all but vanish into the frame; they
      // take the dimmed level of the table's own "beaten" column instead.
      p.line(x.c, 540, y, 200, -1, "---", 44, alpha(BONE, 0.6f), false);
    }
  }
  pages::footer(p, x.c, "Left and right: other tables    Back: heavy kick or Esc");
}

// Gives the value to show and, if there is one, the explanation for the line below. Most values
// are translated here, while the explanations are passed on in English, since Pen::text looks up
// whatever it is given.
std::pair<std::string, std::optional<std::string>> setting_value(flow::Setting row, const save::Settings& s,
                                                                 const words::Words& w) {
  using flow::Setting;
  auto on = [&](bool b) { return w.say(b ? "on" : "off"); };
  switch (row) {
    case Setting::Language:
      return {s.language == words::Language::German ? "Deutsch" : "English",
              "The announcer speaks English in both languages."};
    case Setting::Music: return {value(s.music, w), std::nullopt};
    case Setting::Effects: return {value(s.effects, w), std::nullopt};
    case Setting::Gore: {
      // The words are picked by the enum's number, so their order must follow the enum; the
      // quality names further down work the same way.
      static constexpr std::array<const char*, 3> g{"full", "reduced", "off"};
      return {w.say(g[static_cast<std::size_t>(s.gore)]),
              "How Damnations end: severed, with little blood, or burnt to ashes."};
    }
    case Setting::RoundLength:
      return {s.seconds == 0 ? w.say("no limit") : fill(w, "{} seconds", {num(s.seconds)}),
              "Duels and Versus only. Arcade and Survival always use 99 seconds."};
    case Setting::Rumble: return {on(s.rumble), std::nullopt};
    case Setting::Picture: return {"...", "Quality, sharpness, pictures a second, full screen."};
    case Setting::Reading: return {"...", "Larger print, numbers above the fighters, no flashes."};
    case Setting::Quality: {
      static constexpr std::array<const char*, 4> q{"low", "medium", "high", "ultra"};
      return {w.say(q[static_cast<std::size_t>(s.quality)]),
              "Smoother edges, shadows, mirrors and haze. Low has no shadows."};
    }
    case Setting::Sharpness:
      // Two numbers are not line counts: the largest 32-bit value means every pixel, and 0 leaves
      // the choice to the quality. They have to be tested before the number is printed.
      return {s.lines == 4294967295u ? w.say("every pixel")
              : s.lines == 0         ? w.say("as the quality")
                                     : fill(w, "{} lines", {num(s.lines)}),
              "How finely the fight is drawn. Fewer lines are faster, more are sharper."};
    case Setting::Frames:
      return {s.frames == 0 ? w.say("as the screen") : fill(w, "at most {}", {num(s.frames)}),
              "Fewer pictures save power and keep the computer quiet."};
    case Setting::Fullscreen: return {on(s.fullscreen), "F11 does the same everywhere."};
    case Setting::SmallPrint: return {w.say(s.large ? "large" : "normal"), "Hints, notes and explanations."};
    case Setting::Markers:
      return {on(s.markers), "Tells the players apart without colours: 1 in a square, 2 in a circle."};
    case Setting::Flashes:
      return {w.say(s.calm ? "calm" : "full"), "Calm: no lightning, no flashing impacts, and the camera stays still."};
    // Rows without a value, and any setting not listed above, show just their label.
    default: return {"", std::nullopt};
  }
}

void settings(Ctx& x) {
  auto& p = x.pen;
  const auto page = x.flow().page;
  // Three pages share this function and differ in rows, size and heading. The frame is worked out
  // from the rows: six of them at size 42 need 1.42 * 42 * 6 + 56, about 414 pixels.
  const auto rows = flow::settings_rows(page);
  const bool options = page == View::OptionsMenu;
  const float s = options ? 42 : 50, t = options ? 226 : 330;
  p.heading(x.c, options ? "Options" : page == View::Picture ? "Picture" : "Reading and seeing");
  const float n = static_cast<float>(rows.size());
  p.frame(x.c, 440, t, 1040, 1.42f * s * n + 56);
  Items items;
  // Filled in step with `items`, so that the cursor finds the explanation of the same row. The
  // emptiness test before its use matters, as size() - 1 would wrap round on an empty list.
  std::vector<std::optional<std::string>> about;
  for (auto r : rows) {
    auto [v, d] = setting_value(r, x.save().settings, x.words());
    items.emplace_back(std::string(flow::setting_label(r)), v);
    about.push_back(d);
  }
  p.list(x.c, 520, t + 32, 880, items, x.flow().cursor, s);
  p.fill(x.c, 0, 942, 1920, 114, hud::linear(SOOT, 0.7f));
  if (!about.empty())
    if (const auto& d = about[std::min(x.flow().cursor, about.size() - 1)])
      p.line(x.c, 0, 950, 1920, 0, *d, 36, GOLD, false);
  pages::footer(p, x.c, "Left and right: change    Back: heavy kick or Esc");
}

void controls_page(Ctx& x) {
  auto& p = x.pen;
  const auto& f = x.flow();
  const auto& ctl = x.save().settings.controls;
  static constexpr std::array<const char*, 11> actions{"Up",          "Down",        "Left",       "Right",
                                                       "Light punch", "Heavy punch", "Light kick", "Heavy kick",
                                                       "Block",       "Throw",       "Special"};
  static constexpr std::array<float, 4> xs{470, 730, 1000, 1370};
  static constexpr std::array<const char*, 4> heads{"Player 1", "Player 2", "Gamepad 1", "Gamepad 2"};
  p.heading(x.c, "Controls");
  p.frame(x.c, 130, 226, 1660, 770);
  for (std::size_t c = 0; c < 4; ++c)
    p.line(x.c, xs[c], 254, 380, -1, heads[c], 36, c == f.column ? BONE : GOLD, false);
  for (std::size_t r = 0; r < 11; ++r) {
    const float y = 308 + 49.0f * static_cast<float>(r);
    p.line(x.c, 190, y, 270, -1, actions[r], 34, alpha(BONE, f.cursor == r ? 1.0f : 0.6f), false);
    for (std::size_t c = 0; c < 4; ++c) {
      const bool selected = c == f.column && r == f.cursor;
      std::string text;
      // The cell being rebound shows the prompt in place of its old key, so this case goes before
      // the lookups.
      if (selected && f.rebinding) {
        text = x.words().say("press ...");
      } else if (c < 2) {
        text = controls::key_name(ctl.keys[c][r]);
      } else if (r < 4) {
        // The four directions of a pad are shown as fixed text and not read from the bindings.
        text = x.words().say("D-pad, stick");
      } else {
        // One action can have several buttons, so the labels are joined with commas. Columns 2 and
        // 3 are pads 0 and 1, and the signs of each pad decide how its buttons are named.
        for (const auto& label : ctl.buttons(c - 2, r, x.src.signs[c - 2])) {
          if (!text.empty()) text += ", ";
          text += x.words().say(label);
        }
      }
      if (selected) p.band(x.c, xs[c] - 24, y + 21, 340, 49);
      const auto colour = selected ? (f.rebinding ? EMBER : BONE) : alpha(GOLD, f.cursor == r ? 1.0f : 0.7f);
      p.line(x.c, xs[c], y, 400, -1, text, 34, colour, false);
    }
  }
  const Items items{{"Back to the defaults", ""}, {"Back", ""}};
  // The cursor runs on from the 11 actions into this list: 11 selects the first entry and 12 the
  // second. While it is still among the actions, 99 is passed, which matches no entry.
  p.list(x.c, 560, 860, 800, items, f.cursor >= 11 ? f.cursor - 11 : 99, 40);
  pages::footer(p, x.c,
                f.rebinding
                    ? "Press the new key or button. Esc: leave it as it is"
                    : "Special: performs a special move without its command. Keys are named as on an English keyboard");
}

void credits(Ctx& x) {
  auto& p = x.pen;
  static constexpr std::array<std::pair<const char*, const char*>, 8> rows{{
      {"Engine", "Filament renderer, SDL2 and OpenAL Soft by Chris Robinson"},
      {"Models, rigs and motions", "Generated by the game's own tools from its model sheets"},
      {"Textures", "Painted by the game's own generators, CC0"},
      {"Arenas", "Built by the game's own scene generator"},
      {"Title font", "New Rocker by Impallari Type, SIL OFL 1.1"},
      {"Text font", "Barlow Condensed by Jeremy Tribby, SIL OFL 1.1"},
      {"Instruments", "FluidR3 General MIDI bank, MIT"},
      {"Rules, words, sounds and pictures", "made for this game"},
  }};
  p.heading(x.c, "Credits");
  // The plate is sized by the number of rows, 638 pixels for eight, so a further row widens it
  // without other changes.
  backing(p, x.c, 120, 262, 1680, 78.0f * static_cast<float>(rows.size()) + 14);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const float y = 290 + 78.0f * static_cast<float>(k);
    p.line(x.c, 160, y, 740, 1, rows[k].first, 40, GOLD, false);
    p.line(x.c, 960, y, 860, -1, rows[k].second, 40, BONE, false);
  }
  pages::footer(p, x.c, "Any button: back");
}

}  // namespace

void page(Pen& pen, const Sources& src) {
  const auto& f = *src.flow;
  // No value leaves the tree as it is. `draw` has already cleared it by then, so entering a fight
  // removes the last page.
  const auto a = backdrop(f.page, f.mode);
  if (!a) return;
  ui::Style root{};
  root.width = root.height = ui::Val::percent(100);
  root.justify = ui::Justify::Center;
  root.align = ui::Align::Center;
  root.background = hud::linear(SOOT, *a);
  root.z = 110;
  auto r = pen.tree.add(root);
  // The root covers the whole window and carries the backdrop; the canvas is centred in it at a
  // fixed size, so the page functions can place their nodes with plain coordinates.
  ui::Style canvas{};
  canvas.position = ui::Position::Relative;
  canvas.width = ui::Val::px(1920);
  canvas.height = ui::Val::px(1080);
  Ctx x{pen, src, pen.tree.add(canvas, r)};
  switch (f.page) {
    case View::Title: return title(x);
    case View::MainMenu: return main_menu(x);
    case View::Difficulty: return difficulty(x);
    case View::TrainingMenu: return school_menu(x);
    case View::ComboList: return combo_list(x);
    case View::FighterSelect: return fighter_select(x);
    case View::ArenaSelect: return arena_select(x);
    case View::Versus: return versus(x);
    case View::InFight: return in_fight(x);
    case View::PauseMenu: return pause(x);
    case View::MoveList: return move_list(x);
    case View::TrainingSettings: return training_settings(x);
    case View::Result: return result(x);
    case View::Continue: return continue_page(x);
    case View::Ending: return ending(x);
    case View::DevilFreed: return devil_freed(x);
    case View::Initials: return initials(x);
    case View::HighScores: return high_scores(x);
    case View::OptionsMenu:
    case View::Picture:
    case View::Reading: return settings(x);
    case View::ControlsMenu: return controls_page(x);
    case View::Credits: return credits(x);
  }
}

// --- Boards -----------------------------------------------------------------------------

float lesson_block(std::size_t chars, bool large) {
  // Estimates the height of the lesson text, which decides where the steps below it begin. 100
  // characters give 3000 / 1130, so three lines and 3 * 36 + 30 = 138 pixels; in large print it is
  // four lines and about 206.
  const float s = large ? 36.6f : 30.0f;
  const float lines = std::ceil(static_cast<float>(chars) * s / 1130.0f);
  return lines * s * 1.2f + 30.0f;
}

namespace {

ui::NodeId plate(Pen& pen, ui::NodeId parent, float height) {
  return pen.fill(parent, 44, 236, 500, height, hud::linear(SOOT, 0.84f));
}

// Draws one key or button in a box and returns the x after it, 12 pixels past its edge. `style`
// 254 means player 1's keyboard, 255 a pad whose signs are not known, and any other value is the
// sign style itself. An action without a button draws nothing and returns x unchanged.
float key_cap(Pen& pen, ui::NodeId parent, float x, float y, const controls::Controls& ctl, std::size_t action,
              std::uint8_t style) {
  std::string label;
  if (style == 254) {
    label = pen.words.say(controls::key_name(ctl.keys[0][action]));
  } else {
    const auto names =
        ctl.buttons(0, action, style == 255 ? std::nullopt : std::optional(static_cast<controls::Signs>(style)));
    if (names.empty()) return x;
    label = pen.words.say(names.front());
  }
  // The width is estimated at half the font size for each character plus 24: three letters make 66
  // pixels, or about 75 in large print.
  const float w = (pen.large ? 34.16f : 28.0f) * 0.5f * static_cast<float>(ui::char_count(label)) + 24;
  ui::Style cap{};
  cap.left = ui::Val::px(x);
  cap.top = ui::Val::px(y);
  cap.width = ui::Val::px(w);
  cap.height = ui::Val::px(38);
  cap.justify = ui::Justify::Center;
  cap.align = ui::Align::Center;
  cap.border = ui::Border::uniform(2, ui::from_srgb(alpha(BONE, 0.7f)));
  cap.border.radius = {5, 5, 5, 5};
  cap.background = {0, 0, 0, 0.55f};
  auto n = pen.tree.add(cap, parent);
  ui::Style t{};
  t.position = ui::Position::Relative;
  t.text = pen.text(label, 28, BONE, false);
  pen.tree.add(t, n);
  return x + w + 12;
}

}  // namespace

void lesson_board(Pen& pen, ui::NodeId root, const flow::Flow& flow, const sim::world::World& world,
                  const school::School& school, const save::Save& save, const Shown& shown) {
  const int f = shown.right ? 1 : -1;
  const auto& def = world.def(0);
  if (school.done) pen.line(root, 560, 800, 800, 0, "Well done", 120, GOLD, true);
  if (flow.mode == Mode::Combos) {
    const auto it = school.trials.find(def.id);
    // A fighter without trials or a task beyond them gets no board, so the steps are not read past
    // their end.
    if (it == school.trials.end() || flow.task >= it->second.size()) return;
    const auto& steps = it->second[flow.task].steps;
    const float S = static_cast<float>(steps.size());
    plate(pen, root, 100 + 80 * S);
    pen.line(root, 72, 248, 440, -1, fill(pen.words, "Combo {} of {}", {num(flow.task + 1), "6"}), 54, BONE, true);
    for (std::size_t j = 0; j < steps.size(); ++j) {
      const float Y = 322 + 80.0f * static_cast<float>(j);
      const bool done = j < school.attempt.done;
      if (done) pen.fill(root, 56, Y + 4, 6, 62, hud::linear(EMBER));
      pen.step(root, 78, Y, def.moves, steps[j].move, f, done ? EMBER : BONE);
    }
    pen.line(root, 50, 342 + 80 * S, 560, -1,
             school.performer ? "Watch. Any button: your turn" : "Esc or Start: let it be shown", 27,
             alpha(BONE, 0.75f), false);
    return;
  }
  const auto all = school::lessons();
  if (flow.task >= all.size()) return;
  const auto& lesson = all[flow.task];
  // The translated text is measured, because its length differs from the English one. Everything
  // below the text is placed from this height, so the plate and the steps move together.
  const float block = lesson_block(ui::char_count(pen.words.say(lesson.text)), save.settings.large);
  const float P = static_cast<float>(lesson.steps.size());
  plate(pen, root, 150 + block + 50 * P);
  pen.line(root, 72, 250, 440, -1, fill(pen.words, "Lesson {} of {}", {num(flow.task + 1), "14"}), 28, GOLD, false);
  // These lessons, counted from 0, also show their progress. The count is held to the goal, so it
  // cannot read "4 of 3".
  if (flow.task == 2 || flow.task == 4 || flow.task == 5 || flow.task == 8)
    pen.line(root, 72, 250, 444, 1,
             fill(pen.words, "{} of {}", {num(std::min(school.count, lesson.count)), num(lesson.count)}), 28, EMBER,
             false);
  pen.line(root, 72, 284, 450, -1, lesson.name, 58, BONE, true);
  pen.line(root, 72, 362, 450, -1, lesson.text, 30, BONE, false);
  const std::uint8_t style = shown.pad ? shown.signs : 254;
  const float c = save.settings.large ? 37.82f : 31.0f;
  const auto& ctl = save.settings.controls;
  using sim::data::Dir;
  for (std::size_t p = 0; p < lesson.steps.size(); ++p) {
    const float y = block + 370 + 50.0f * static_cast<float>(p);
    // Each bit of `marks` stands for one step of the lesson, the lowest for the first.
    if (school.marks & (1u << p)) pen.fill(root, 56, y - 2, 6, 40, hud::linear(EMBER));
    float x = 78;
    const auto& inputs = lesson.steps[p];
    // Draws a whole command and moves x on past it, so further inputs of the step follow on the
    // same line. The key cap's place rests on the estimated text width, 0.42 of the font size a
    // character.
    auto trigger = [&](const sim::data::Trigger& t) {
      auto dirs = t.motion;
      if (t.hold) dirs.push_back(*t.hold);
      for (auto d : dirs) {
        pen.arrow(root, x, y, angle_of(d, f), 32);
        x += 36;
      }
      const std::string text = "+ " + pen.words.say(BUTTON_NAMES[static_cast<std::size_t>(t.button)]);
      pen.line(root, x + 4, y, 420, -1, text, 31, GOLD, false);
      x = key_cap(pen, root, x + 4 + 16 + 0.42f * c * static_cast<float>(ui::char_count(text)), y, ctl,
                  4 + static_cast<std::size_t>(t.button), style);
    };
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const auto& in = inputs[k];
      std::optional<Dir> dir;
      if (in.is<school::Input::Forward>()) dir = Dir::Forward;
      if (in.is<school::Input::Back>()) dir = Dir::Back;
      if (in.is<school::Input::Up>()) dir = Dir::Up;
      if (in.is<school::Input::Down>()) dir = Dir::Down;
      if (dir) {
        pen.arrow(root, x, y, angle_of(*dir, f), 32);
        x += 40;
        // A direction gets its own key only on the keyboard and only when it is the whole step; in
        // a combination the arrow must do.
        if (!shown.pad && inputs.size() == 1) {
          // Turns forward and back into right and left. Forward is right when facing right, and
          // Back is right when facing left: both sides of the comparison are then false, so it
          // holds and action 3 is chosen.
          const bool right = (*dir == Dir::Forward) == (f == 1);
          const std::size_t action = *dir == Dir::Up ? 0 : *dir == Dir::Down ? 1 : right ? 3 : 2;
          x = key_cap(pen, root, x, y, ctl, action, 254);
        }
      } else if (const auto* b = in.as<school::Input::Button>()) {
        std::string text = pen.words.say(BUTTON_NAMES[std::min<std::size_t>(b->index, 5)]);
        if (k > 0) text = "+ " + text;
        pen.line(root, x, y, 420, -1, text, 31, GOLD, false);
        x = key_cap(pen, root, x + 16 + 0.42f * c * static_cast<float>(ui::char_count(text)), y, ctl, 4 + b->index,
                    style);
      } else if (const auto* m = in.as<school::Input::Move>()) {
        // An unknown move, or one without a command of its own, is passed over without drawing.
        if (const auto at = def.find(m->id); at && def.moves[*at].trigger) trigger(*def.moves[*at].trigger);
      } else if (const auto* d = in.as<school::Input::Damnation>()) {
        for (const auto& dm : def.damnations)
          if (dm.id == d->id) {
            trigger(dm.trigger);
            break;
          }
      }
    }
  }
}

// `last_move` is an index into the moves of fighter 0 and means nothing in another list, so an
// index past the end is dropped.
void forget_stale(training::Training& training, const sim::world::World& world) {
  if (training.last_move && *training.last_move >= world.def(0).moves.size()) training.last_move.reset();
}

void training_board(Pen& pen, const flow::Flow& flow, const training::Training& training,
                    const sim::world::World& world) {
  if (flow.mode != Mode::FreeTraining || flow.page != View::InFight || !flow.frame_data) return;
  std::vector<std::pair<std::string, ui::Srgb>> lines;
  // State 1 is recording, 0 is idle, and any other value is read as playing back.
  if (training.state == 1)
    lines.emplace_back("You control the dummy. F5 ends it", EMBER);
  else if (training.state != 0)
    lines.emplace_back("The dummy repeats. F6 ends it", EMBER);
  const auto& moves = world.def(0).moves;
  // After a change of fighters the index may name a move the new fighter does not have.
  if (training.last_move && *training.last_move < moves.size()) {
    const auto& m = moves[*training.last_move];
    lines.emplace_back(m.name, BONE);
    const auto start = m.startup();
    lines.emplace_back(fill(pen.words, "Startup {}, total {}", {start ? num(*start) : "-", num(m.total)}), GOLD);
  }
  if (training.advantage) {
    // Positive means that the player can act first. A negative value is widened to 64 bits before
    // its sign is turned, so -3 prints as 3 and the smallest value does not overflow.
    const auto a = *training.advantage;
    if (a > 0)
      lines.emplace_back(fill(pen.words, "You act {} frames earlier", {num(static_cast<std::uint64_t>(a))}), GOLD);
    else if (a == 0)
      lines.emplace_back("Both act at the same time", GOLD);
    else
      lines.emplace_back(
          fill(pen.words, "You act {} frames later", {num(static_cast<std::uint64_t>(-static_cast<std::int64_t>(a)))}),
          EMBER);
  }
  if (world.fighters[1].combo_damage > 0)
    lines.emplace_back(fill(pen.words, "Damage {}", {num(static_cast<std::uint64_t>(world.fighters[1].combo_damage))}),
                       GOLD);
  ui::Style root{};
  root.left = root.top = ui::Val::px(0);
  root.width = root.height = ui::Val::percent(100);
  auto r = pen.tree.add(root);
  ui::Style canvas{};
  // The corner is put at the middle of the window and pulled back by half the canvas, which
  // centres 1920 by 1080 whatever the window's size.
  canvas.left = ui::Val::percent(50);
  canvas.top = ui::Val::percent(50);
  canvas.margin.left = ui::Val::px(-960);
  canvas.margin.top = ui::Val::px(-540);
  canvas.width = ui::Val::px(1920);
  canvas.height = ui::Val::px(1080);
  auto c = pen.tree.add(canvas, r);
  // Gold and ember over a lit floor cannot be read: both groups stand on plates, and the
  // log is named, so that a lone held count reads as what it is.
  if (!lines.empty()) backing(pen, c, 44, 522, 740, 42.0f * static_cast<float>(lines.size()) + 24);
  const std::size_t logged = std::min<std::size_t>(training.log.size(), 14);
  if (logged > 0) {
    backing(pen, c, 1572, 204, 330, 38.0f * static_cast<float>(logged) + 56);
    pen.line(c, 1590, 216, 296, -1, "Inputs", 26, GOLD, false);
  }
  for (std::size_t i = 0; i < lines.size(); ++i)
    pen.line(c, 64, 540 + 42.0f * static_cast<float>(i), 700, -1, lines[i].first, 32, lines[i].second, false);
  // Newest first; the log never holds more than its rows.
  const auto& log = training.log;
  const std::size_t rows = std::min<std::size_t>(log.size(), 14);
  using namespace sim::input;
  for (std::size_t k = 0; k < rows; ++k) {
    // k counts back from the end, so row 0 shows the last entry. The pair holds the input bits and
    // the count printed on the left.
    const auto& [b, n] = log[log.size() - 1 - k];
    const float y = 250 + 38.0f * static_cast<float>(k);
    auto cell = [&](float right, float w) {
      ui::Style s{};
      s.right = ui::Val::px(right);
      s.top = ui::Val::px(y);
      s.width = ui::Val::px(w);
      s.height = ui::Val::px(34);
      return pen.tree.add(s, c);
    };
    ui::Style t{};
    t.position = ui::Position::Relative;
    t.text = pen.text(num(n), 26, alpha(BONE, 0.4f), false);
    pen.tree.add(t, cell(290, 40));
    // Opposite directions cancel out, and an arrow is drawn when at least one axis is left. Left,
    // right and up together give atan2(-1, 0), straight up; down and right give 45 degrees, as y
    // grows downwards.
    const int u = (b & UP) ? 1 : 0, d = (b & DOWN) ? 1 : 0, l = (b & LEFT) ? 1 : 0, rr = (b & RIGHT) ? 1 : 0;
    if (u + d == 1 || l + rr == 1) {
      ui::Style a{};
      a.right = ui::Val::px(246);
      a.top = ui::Val::px(y + 2);
      a.width = a.height = ui::Val::px(30);
      a.picture = ui::Picture{
          pen.picture ? pen.picture("arrow") : engine::Handle<engine::Image>{}, {1, 1, 1, 1}, false, std::nullopt};
      a.transform.rotation = std::atan2(static_cast<float>(d - u), static_cast<float>(rr - l));
      pen.tree.add(a, c);
    }
    std::string labels;
    static constexpr std::array<std::pair<InputFrame, const char*>, 6> names{
        {{LP, "LP"}, {HP, "HP"}, {LK, "LK"}, {HK, "HK"}, {BLOCK, "Block"}, {THROW, "Throw"}}};
    for (const auto& [bit, name] : names)
      if (b & bit) {
        if (!labels.empty()) labels += ' ';
        labels += bit == BLOCK || bit == THROW ? pen.words.say(name) : name;
      }
    ui::Style bt{};
    bt.position = ui::Position::Relative;
    bt.text = pen.text(labels, 26, GOLD, false);
    // Pen::text looks up the string it is given, but these labels are translated piece by piece
    // already, so the joined text is written back unchanged.
    bt.text->text = labels;
    pen.tree.add(bt, cell(34, 200));
  }
}

// --- Animations -------------------------------------------------------------------------

void pulse(ui::Tree& tree, const Marks& marks, float t) {
  // Swings between 0 and 1, about once in 1.4 seconds. Opacity then runs from 0.55 to 0.85 for
  // pictures, 0.45 to 1 for text and 0.4 to 1 for borders, whatever value the node was built with.
  const float k = 0.5f * std::sin(4.5f * t) + 0.5f;
  for (auto n : marks.pulse) {
    auto& s = tree.style(n);
    if (s.picture) s.picture->tint.a = 0.55f + 0.3f * k;
    if (s.text) s.text->color.a = 0.45f + 0.55f * k;
    if (s.border.top > 0) {
      auto c = s.border.top_color;
      c.a = 0.4f + 0.6f * k;
      s.border.left_color = s.border.right_color = s.border.top_color = s.border.bottom_color = c;
    }
  }
}

void slide(ui::Tree& tree, const Marks& marks, float age) {
  // Goes from 1 to 0 in 0.35 seconds and is then held there, so older pages rest at offset 0.
  // Cubing it makes the start fast and the end soft: halfway, an offset of 120 is down to 15.
  const float r = std::clamp(1.0f - age / 0.35f, 0.0f, 1.0f);
  const float e = r * r * r;
  for (const auto& [n, offset] : marks.slide) {
    auto& t = tree.style(n).transform;
    t.x = offset * e;
    t.y = 0;
  }
}

// --- Systems ----------------------------------------------------------------------------

namespace {

using Signs = std::array<std::optional<controls::Signs>, 2>;

// The marks hold node ids of the page and school trees and are useless once those are cleared.
// `shown` is what the lesson board last displayed and decides whether it has to be rebuilt.
struct State {
  Marks page, school;
  Shown shown;
  Signs signs{};  // the pad styles the last frame saw
};

Signs signs_of(const engine::World& w) {
  Signs out{};
  if (const auto* players = w.try_res<input::Players>())
    for (std::size_t p = 0; p < 2; ++p) out[p] = players->players[p].signs;
  return out;
}

Pen pen_for(engine::World& w, ui::Tree& tree, Marks& marks) {
  const auto* save = w.try_res<save::Save>();
  // Without a save the print stays at its normal size.
  return Pen{
      tree, marks, w.res<hud::Fonts>(), w.res<words::Words>(), save && save->settings.large, hud::pictures_of(w).get};
}

}  // namespace

void draw(engine::World& w) {
  if (!w.has_resource<flow::Flow>() || !w.has_resource<words::Words>() || !w.has_resource<save::Save>()) return;
  auto& state = w.res_mut<State>();
  // Only the controls page names the pads' buttons, so only there does a pad of another
  // style joining or leaving call for a new page.
  const Signs signs = signs_of(w);
  const bool restyled = signs != state.signs;
  // Stored even when nothing is redrawn, so a pad that changes on another page is not reported
  // again later; opening the controls page draws it afresh with the signs of that moment.
  state.signs = signs;
  const bool controls = w.res<flow::Flow>().page == View::ControlsMenu;
  if (!w.res<flow::Flow>().redraw && !(controls && restyled)) return;
  w.res_mut<flow::Flow>().redraw = false;
  auto& screen = w.res_mut<hud::Screen>();
  // Tree and marks go together: ids left over from the old tree would make `pulse` and `slide`
  // restyle the wrong nodes.
  screen.page.clear();
  state.page = Marks{};
  Sources src;
  src.flow = &w.res<flow::Flow>();
  src.save = &w.res<save::Save>();
  // The cast, the match and the school are optional here; the pages leave out what they cannot
  // look up.
  src.cast = w.try_res<Cast>();
  if (const auto* m = w.try_res<bridge::Match>()) src.world = &m->world;
  src.school = w.try_res<school::School>();
  src.signs = signs;
  auto pen = pen_for(w, screen.page, state.page);
  page(pen, src);
  screen.emblems = state.page.emblems;
}

void pulse(engine::World& w) {
  const float t = static_cast<float>(w.res<engine::RealTime>().elapsed);
  auto& screen = w.res_mut<hud::Screen>();
  auto& state = w.res_mut<State>();
  pulse(screen.page, state.page, t);
}

void slide(engine::World& w) {
  if (!w.has_resource<flow::Flow>()) return;
  slide(w.res_mut<hud::Screen>().page, w.res<State>().page, w.res<flow::Flow>().age);
}

void training_board(engine::World& w) {
  auto& screen = w.res_mut<hud::Screen>();
  // Cleared on each run and before the early returns, so the read-out disappears at once when its
  // conditions no longer hold. Nothing on it pulses, so its marks are thrown away.
  screen.training.clear();
  const auto* flow = w.try_res<flow::Flow>();
  const auto* match = w.try_res<bridge::Match>();
  if (!flow || !match || !w.has_resource<training::Training>() || !w.has_resource<words::Words>()) return;
  Marks unused;
  auto pen = pen_for(w, screen.training, unused);
  training_board(pen, *flow, w.res<training::Training>(), match->world);
}

void school_board(engine::World& w) {
  const auto* flow = w.try_res<flow::Flow>();
  const auto* match = w.try_res<bridge::Match>();
  const auto* school = w.try_res<school::School>();
  const auto* save = w.try_res<save::Save>();
  if (!flow || !match || !school || !save || !w.has_resource<words::Words>()) return;
  const auto& side0 = match->world.fighters[0];
  // The board also hides while side 0 carries out a damnation, so that it does not cover the
  // scene.
  const bool visible = (flow->mode == Mode::FirstSteps || flow->mode == Mode::Combos) && flow->page == View::InFight &&
                       !side0.state.is<sim::fighter::FighterState::Damning>();
  // Collects what the board depends on and compares it with the last drawing, so the tree is
  // rebuilt only on a change. Anything new that the board shows must be added here, or it will
  // stay out of date on screen.
  Shown now;
  now.done_steps = school->attempt.done;
  now.count = school->count;
  now.marks = school->marks;
  now.task = flow->task;
  // 255 stands for a hidden board. Hiding thus counts as a change and gets as far as the clear
  // below, after which nothing is drawn.
  now.mode = visible ? static_cast<std::uint8_t>(flow->mode) : 255;
  now.done = school->done != 0;
  now.showing = school->performer.has_value();
  now.right = side0.facing > 0;
  now.large = save->settings.large;
  if (const auto* players = w.try_res<input::Players>()) {
    const auto& one = players->players[0];
    now.pad = one.pad.has_value();
    now.signs = one.signs ? static_cast<std::uint8_t>(*one.signs) : 255;
  }
  auto& state = w.res_mut<State>();
  if (now == state.shown) return;
  state.shown = now;
  auto& screen = w.res_mut<hud::Screen>();
  screen.school.clear();
  if (!visible) return;
  auto pen = pen_for(w, screen.school, state.school);
  ui::Style root{};
  root.left = ui::Val::percent(50);
  root.top = ui::Val::percent(50);
  root.margin.left = ui::Val::px(-960);
  root.margin.top = ui::Val::px(-540);
  root.width = ui::Val::px(1920);
  root.height = ui::Val::px(1080);
  lesson_board(pen, screen.school.add(root), *flow, match->world, *school, *save, now);
}

namespace {

// A new match may bring another fighter, whose move list the old index does not fit.
void forget_last_move(engine::World& w) {
  if (auto* t = w.try_res_mut<training::Training>()) t->last_move.reset();
}

}  // namespace

// Resources that are already there are kept, so a caller can put in its own fonts, screen or cast
// beforehand. A cast that cannot be loaded stops the start with an exception, because the fighter
// pages draw from it.
void plugin(engine::App& app) {
  auto& world = app.world();
  if (!world.has_resource<hud::Fonts>()) world.insert_resource(hud::load_fonts(cli::asset_root()));
  if (!world.has_resource<hud::Screen>()) world.insert_resource(hud::Screen{});
  if (!world.has_resource<Cast>()) {
    const auto* folder = world.try_res<bridge::AssetFolder>();
    const auto assets = folder ? folder->path : cli::asset_root();
    auto cast = Cast::load(assets);
    // Told once, by whoever catches it (the program entry prints it and ends).
    if (!cast) throw errors::CannotStart(cast.error());
    world.insert_resource(std::move(*cast));
  }
  world.insert_resource(State{});
  // Runs after the match has begun and only in frames where the looks have changed, so the last
  // move is kept while the fighters stay the same.
  app.add_system(engine::Stage::PreUpdate, &forget_last_move).after(&bridge::begin).run_if([](engine::World& w) {
    return w.is_changed<model::Looks>();
  });
  // Drawing comes after the flow has moved on, so a page change is seen in the same frame. The
  // emblem is dressed after that, as its node is new, and before it is animated. `pulse` and
  // `slide` follow `draw` too, so a new page does not appear for a frame without its offset.
  app.add_system(engine::Stage::Update, &draw).after(game::DRIVE);
  app.add_system(engine::Stage::Update, &logo::dress).after(&draw).before(&logo::animate);
  // The casts pick the overload that takes the engine world, since the name alone is ambiguous.
  app.add_system(engine::Stage::Update, static_cast<void (*)(engine::World&)>(&pulse)).after(&draw);
  app.add_system(engine::Stage::Update, static_cast<void (*)(engine::World&)>(&slide))
      .after(static_cast<void (*)(engine::World&)>(&pulse));
  app.add_system(engine::Stage::Update, static_cast<void (*)(engine::World&)>(&training_board))
      .after(static_cast<void (*)(engine::World&)>(&slide));
  app.add_system(engine::Stage::Update, &school_board).after(static_cast<void (*)(engine::World&)>(&training_board));
}

}  // namespace kestrune::pages
