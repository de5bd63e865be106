/*
 * Turns the text of a fighter file into a checked FighterDef and answers simple questions about
 * one. The describe tables tie the words of the file to fields and enumerators, and from_ron has
 * the notation reader fill a definition by them. It then runs check, which tests what a table
 * cannot say: timing inside a move, unique ids and references between moves. A caller gets a
 * definition only when both steps succeed. The built-in stage kill stands behind each fighter's
 * own damnations, so it goes through check with them and is what finisher returns past their end.
 */
#include "kestrune_sim/data.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "notation/notation.hpp"

// How each record reads from a fighter file. The tables list the fields in declaration
// order, which is also the order the refusals name them in.

namespace sim::input {

// The table is a function-local static, built on the first call and alive until the program ends,
// so returning a reference to it is sound. The other describe functions work the same way, and
// each sits in the namespace of the type it describes.
static const notation::Enum<Button>& describe(notation::Tag<Button>) {
  static const notation::Enum<Button> e{"Button",
                                        {{"LP", Button::LP},
                                         {"HP", Button::HP},
                                         {"LK", Button::LK},
                                         {"HK", Button::HK},
                                         {"Block", Button::Block},
                                         {"Throw", Button::Throw}}};
  return e;
}

}  // namespace sim::input

namespace sim::collision {

// Written as a tuple, so the order of this list decides which number lands in which field: (100,
// 50, 301, 200) gives x 100, y 50, w 301 and h 200.
static const notation::Record<LocalBox>& describe(notation::Tag<LocalBox>) {
  using notation::req;
  static const notation::Record<LocalBox> r{
      "LocalBox",
      notation::Shape::Tuple,
      {req<&LocalBox::x>("x"), req<&LocalBox::y>("y"), req<&LocalBox::w>("w"), req<&LocalBox::h>("h")}};
  return r;
}

}  // namespace sim::collision

namespace sim::data {
namespace {

// Shared by the read and write sides of the codec below. Both convert between Tag and a plain
// number with a cast, so each word here must stay paired with its own enumerator.
const notation::EnumInfo& reaction_tags() {
  static const notation::Enum<Reaction::Tag> e{
      "Reaction",
      {{"Stagger", Reaction::Tag::Stagger}, {"Launch", Reaction::Tag::Launch}, {"Trip", Reaction::Tag::Trip}}};
  return e.info;
}

}  // namespace
}  // namespace sim::data

// A reaction is a variant that may carry two values, which a field table cannot say.
template <>
struct notation::Codec<sim::data::Reaction> {
  static Status read(Reader& r, sim::data::Reaction& out) {
    using Tag = sim::data::Reaction::Tag;
    auto tag = detail::read_variant(r, sim::data::reaction_tags());
    NOTATION_TRY(tag);
    // Replaces the whole value, so x and y are 0 for the variants that carry none and nothing from
    // an earlier value of out remains.
    out = sim::data::Reaction{static_cast<Tag>(*tag), 0, 0};
    // Stagger and Trip are complete with their word alone; only Launch goes on to read a pair.
    if (out.tag != Tag::Launch) return {};
    // The callback is given the position in the pair: 0 fills x and 1 fills y, the same order in
    // which write puts them out.
    return detail::read_tuple(r, 2, "tuple variant Reaction::Launch with 2 elements",
                              [&](std::size_t i) { return Codec<std::int32_t>::read(r, i == 0 ? out.x : out.y); });
  }

  // Mirrors read: the word comes first, and the bracketed pair follows for Launch only. The two
  // must change together, or written text would no longer read back.
  static void write(Writer& w, const sim::data::Reaction& v) {
    detail::write_variant(w, sim::data::reaction_tags(), static_cast<std::uint64_t>(v.tag));
    if (v.tag == sim::data::Reaction::Tag::Launch) {
      w.raw("(");
      w.integer(v.x);
      w.inline_separator();
      w.integer(v.y);
      w.raw(")");
    }
  }
};

namespace sim::data {

using notation::opt;
using notation::req;

// Forward and Back depend on the facing and are not screen directions: dir_bit turns Forward into
// RIGHT for a facing above 0 and into LEFT otherwise.
static const notation::Enum<Dir>& describe(notation::Tag<Dir>) {
  static const notation::Enum<Dir> e{
      "Dir", {{"Up", Dir::Up}, {"Down", Dir::Down}, {"Forward", Dir::Forward}, {"Back", Dir::Back}}};
  return e;
}

static const notation::Enum<Stance>& describe(notation::Tag<Stance>) {
  static const notation::Enum<Stance> e{"Stance",
                                        {{"Stand", Stance::Stand}, {"Crouch", Stance::Crouch}, {"Air", Stance::Air}}};
  return e;
}

static const notation::Enum<Kind>& describe(notation::Tag<Kind>) {
  static const notation::Enum<Kind> e{"Kind",
                                      {{"Normal", Kind::Normal}, {"Special", Kind::Special}, {"Super", Kind::Super}}};
  return e;
}

static const notation::Enum<Level>& describe(notation::Tag<Level>) {
  static const notation::Enum<Level> e{"Level",
                                       {{"High", Level::High},
                                        {"Mid", Level::Mid},
                                        {"Low", Level::Low},
                                        {"Overhead", Level::Overhead},
                                        {"Unblockable", Level::Unblockable}}};
  return e;
}

// A tuple like LocalBox, so position decides: (4, 6) gives first 4 and last 6.
static const notation::Record<Window>& describe(notation::Tag<Window>) {
  static const notation::Record<Window> r{
      "Window", notation::Shape::Tuple, {req<&Window::first>("first"), req<&Window::last>("last")}};
  return r;
}

// Only the button is required, because matching starts from a fresh press of it. With an empty
// motion and no hold, that press alone is enough.
static const notation::Record<Trigger>& describe(notation::Tag<Trigger>) {
  static const notation::Record<Trigger> r{
      "Trigger", {opt<&Trigger::motion>("motion"), opt<&Trigger::hold>("hold"), req<&Trigger::button>("button")}};
  return r;
}

static const notation::Record<Dash>& describe(notation::Tag<Dash>) {
  static const notation::Record<Dash> r{"Dash", {req<&Dash::speed>("speed"), req<&Dash::frames>("frames")}};
  return r;
}

static const notation::Record<Style>& describe(notation::Tag<Style>) {
  static const notation::Record<Style> r{
      "Style",
      {req<&Style::rush>("rush"), req<&Style::zone>("zone"), req<&Style::air>("air"), req<&Style::grab>("grab")}};
  return r;
}

// All four values are required once a boss entry is present, although the entry itself is optional
// in FighterDef.
static const notation::Record<BossDef>& describe(notation::Tag<BossDef>) {
  static const notation::Record<BossDef> r{"BossDef",
                                           {req<&BossDef::health>("health"), req<&BossDef::damage>("damage"),
                                            req<&BossDef::speed>("speed"), req<&BossDef::meter>("meter")}};
  return r;
}

// A file may leave out from and to, but for a move's own hits check still tests the values they
// end up with against the length of the move.
static const notation::Record<HitDef>& describe(notation::Tag<HitDef>) {
  static const notation::Record<HitDef> r{"HitDef",
                                          {
                                              opt<&HitDef::from>("from"),
                                              opt<&HitDef::to>("to"),
                                              req<&HitDef::area>("area"),
                                              req<&HitDef::damage>("damage"),
                                              opt<&HitDef::level>("level"),
                                              req<&HitDef::hit_stun>("hit_stun"),
                                              req<&HitDef::block_stun>("block_stun"),
                                              opt<&HitDef::hit_stop>("hit_stop"),
                                              opt<&HitDef::push>("push"),
                                              opt<&HitDef::reaction>("reaction"),
                                              opt<&HitDef::slow>("slow"),
                                              opt<&HitDef::heal>("heal"),
                                          }};
  return r;
}

// Two clocks meet here: check measures active against the total of the owning move, but release
// against the total given in this record.
static const notation::Record<ThrowDef>& describe(notation::Tag<ThrowDef>) {
  static const notation::Record<ThrowDef> r{"ThrowDef",
                                            {
                                                req<&ThrowDef::active>("active"),
                                                req<&ThrowDef::range>("range"),
                                                req<&ThrowDef::release>("release"),
                                                req<&ThrowDef::total>("total"),
                                                req<&ThrowDef::damage>("damage"),
                                                req<&ThrowDef::launch>("launch"),
                                                opt<&ThrowDef::heal>("heal"),
                                                opt<&ThrowDef::air>("air"),
                                            }};
  return r;
}

// The spawn frame counts on the owning move, and check keeps it between 1 and the move's total -
// 1.
static const notation::Record<ProjectileDef>& describe(notation::Tag<ProjectileDef>) {
  static const notation::Record<ProjectileDef> r{"ProjectileDef",
                                                 {
                                                     req<&ProjectileDef::spawn>("spawn"),
                                                     req<&ProjectileDef::offset>("offset"),
                                                     req<&ProjectileDef::speed>("speed"),
                                                     opt<&ProjectileDef::gravity>("gravity"),
                                                     req<&ProjectileDef::lifetime>("lifetime"),
                                                     req<&ProjectileDef::hit>("hit"),
                                                 }};
  return r;
}

static const notation::Record<Motion>& describe(notation::Tag<Motion>) {
  static const notation::Record<Motion> r{
      "Motion", {req<&Motion::from>("from"), req<&Motion::to>("to"), opt<&Motion::x>("x"), opt<&Motion::y>("y")}};
  return r;
}

// The into field names another move by its id; the table takes any text, and check makes sure that
// such a move exists.
static const notation::Record<CounterDef>& describe(notation::Tag<CounterDef>) {
  static const notation::Record<CounterDef> r{"CounterDef",
                                              {req<&CounterDef::window>("window"), req<&CounterDef::into>("into")}};
  return r;
}

static const notation::Record<WarpDef>& describe(notation::Tag<WarpDef>) {
  static const notation::Record<WarpDef> r{"WarpDef", {req<&WarpDef::at>("at"), req<&WarpDef::distance>("distance")}};
  return r;
}

// A move needs only an id, a name and a total; the rest is optional. The field throw_ carries an
// underscore because throw is a C++ keyword, while the file uses the plain word. The entries in
// follows and enhanced are move ids that check looks up after the whole file has been read.
static const notation::Record<MoveDef>& describe(notation::Tag<MoveDef>) {
  static const notation::Record<MoveDef> r{"MoveDef",
                                           {
                                               req<&MoveDef::id>("id"),
                                               req<&MoveDef::name>("name"),
                                               opt<&MoveDef::trigger>("trigger"),
                                               opt<&MoveDef::stance>("stance"),
                                               opt<&MoveDef::kind>("kind"),
                                               req<&MoveDef::total>("total"),
                                               opt<&MoveDef::hits>("hits"),
                                               opt<&MoveDef::throw_>("throw"),
                                               opt<&MoveDef::projectile>("projectile"),
                                               opt<&MoveDef::motion>("motion"),
                                               opt<&MoveDef::cancel>("cancel"),
                                               opt<&MoveDef::follows>("follows"),
                                               opt<&MoveDef::enhanced>("enhanced"),
                                               opt<&MoveDef::cost>("cost"),
                                               opt<&MoveDef::invincible>("invincible"),
                                               opt<&MoveDef::armor>("armor"),
                                               opt<&MoveDef::counter>("counter"),
                                               opt<&MoveDef::warp>("warp"),
                                               opt<&MoveDef::clip>("clip"),
                                           }};
  return r;
}

// Every field is required here. stage_kill fills the same record by position in code, so a change
// in the order of the fields must be carried over there too.
static const notation::Record<DamnationDef>& describe(notation::Tag<DamnationDef>) {
  static const notation::Record<DamnationDef> r{"DamnationDef",
                                                {
                                                    req<&DamnationDef::id>("id"),
                                                    req<&DamnationDef::name>("name"),
                                                    req<&DamnationDef::trigger>("trigger"),
                                                    req<&DamnationDef::range>("range"),
                                                    req<&DamnationDef::gap>("gap"),
                                                    req<&DamnationDef::approach>("approach"),
                                                    req<&DamnationDef::total>("total"),
                                                    req<&DamnationDef::beats>("beats"),
                                                }};
  return r;
}

// The root record that from_ron asks the reader for. A fighter without damnations still has a
// finisher, since finishers adds the stage kill. The three box lists are required here, and check
// also refuses them when they are present but empty.
static const notation::Record<FighterDef>& describe(notation::Tag<FighterDef>) {
  static const notation::Record<FighterDef> r{"FighterDef",
                                              {
                                                  req<&FighterDef::id>("id"),
                                                  req<&FighterDef::name>("name"),
                                                  req<&FighterDef::title>("title"),
                                                  req<&FighterDef::health>("health"),
                                                  req<&FighterDef::walk_forward>("walk_forward"),
                                                  req<&FighterDef::walk_back>("walk_back"),
                                                  req<&FighterDef::dash_forward>("dash_forward"),
                                                  req<&FighterDef::dash_back>("dash_back"),
                                                  req<&FighterDef::jump_speed>("jump_speed"),
                                                  req<&FighterDef::jump_drift>("jump_drift"),
                                                  opt<&FighterDef::air_jumps>("air_jumps"),
                                                  req<&FighterDef::gravity>("gravity"),
                                                  req<&FighterDef::push_half>("push_half"),
                                                  req<&FighterDef::stand>("stand"),
                                                  req<&FighterDef::crouch>("crouch"),
                                                  req<&FighterDef::air>("air"),
                                                  opt<&FighterDef::style>("style"),
                                                  opt<&FighterDef::boss>("boss"),
                                                  req<&FighterDef::moves>("moves"),
                                                  opt<&FighterDef::damnations>("damnations"),
                                              }};
  return r;
}

// ---------------------------------------------------------------------------------------

std::optional<std::uint16_t> MoveDef::startup() const {
  // Stays empty until something is taken, so a move without hits, throw or projectile reports no
  // startup instead of frame 0.
  std::optional<std::uint16_t> first;
  // Keeps the smallest frame seen, so the order of the calls below does not matter. Hits from 9
  // and 5 with a projectile spawning at 7 give 5.
  auto take = [&](std::uint16_t frame) {
    if (!first || frame < *first) first = frame;
  };
  for (const auto& hit : hits) take(hit.from);
  if (throw_) take(throw_->active.first);
  if (projectile) take(projectile->spawn);
  return first;
}

// The finisher shared by all fighters. Callers keep references to it, which stay valid because it
// is never destroyed before the program ends. Its numbers have to satisfy check like those of any
// damnation: approach 24 and the last beat at 200 both lie below the total of 420.
const DamnationDef& stage_kill() {
  // A function-local static: built once on first use, safely from any thread.
  static const DamnationDef kill{
      "stage",
      "Stage kill",
      Trigger{{Dir::Down, Dir::Down}, std::nullopt, input::Button::LK},
      {0, 1500},
      820,
      24,
      420,
      {{40, 6}, {112, 6}, {200, 14}},
  };
  return kill;
}

// Reads first and checks second, since check follows references between moves and so needs the
// complete definition. Either failure comes back as a DataError and no partly read fighter gets
// out.
std::expected<FighterDef, DataError> FighterDef::from_ron(std::string_view text) {
  notation::Options options;
  options.mode = notation::Mode::Strict;
  // Lets the file write an optional value bare, such as hold: Back, without wrapping it in Some.
  options.implicit_some = true;
  options.max_depth = 128;
  auto read = notation::from_text<FighterDef>(text, options);
  if (!read) {
    // A reading error is prefixed with its place in the text, as the fighter's id may not have
    // been read yet.
    return std::unexpected(DataError{fmt::format("{}: {}", read.error().where(), read.error().message)});
  }
  if (auto checked = read->check(); !checked) {
    // Passed on unchanged, because check has already put the fighter's id in front of the message.
    return std::unexpected(checked.error());
  }
  // The definition sits inside the result object, so without the move its lists and strings would
  // be copied.
  return std::move(*read);
}

// Stops at the first fault and reports only that one. Later tests can build on earlier ones; for
// example, a move's total is known not to be 0 by the time its windows are compared with it.
std::expected<void, DataError> FighterDef::check() const {
  auto fighter_fault = [&](std::string_view message) {
    return std::unexpected(DataError{fmt::format("{}: {}", id, message)});
  };
  // Adds the move to the fighter's prefix: for a fighter kes and a move jab, a repeated id reads
  // "kes: move jab: duplicate ID".
  auto move_fault = [&](const MoveDef& move, std::string_view message) {
    return std::unexpected(DataError{fmt::format("{}: {}", id, fmt::format("move {}: {}", move.id, message))});
  };

  // Zero is refused as well as negative values.
  if (health <= 0 || gravity <= 0 || jump_speed <= 0 || push_half <= 0) {
    return fighter_fault("health, gravity, jump_speed and push_half must be positive");
  }
  if (stand.empty() || crouch.empty() || air.empty()) {
    return fighter_fault("every stance needs a vulnerable box");
  }

  // Every move's id, so that checking references stays linear in the size of the file.
  std::unordered_set<std::string_view> all_ids;
  // Filled before any move is checked, so a move may refer to one listed after it. The views point
  // into the ids held by moves, which do not change during this const call.
  for (const auto& move : moves) all_ids.insert(move.id);
  auto known = [&](const std::string& move_id) { return all_ids.contains(move_id); };
  // Grows as the loops advance, which is how a repeat is noticed; all_ids cannot show one because
  // it holds every id from the start. The finishers below use the same set, so a damnation may not
  // reuse a move's id either.
  std::set<std::string> ids;
  for (const auto& move : moves) {
    if (!ids.insert(move.id).second) return move_fault(move, "duplicate ID");
    if (move.total == 0 || move.hits.size() > 8) return move_fault(move, "needs a length and at most 8 hits");
    for (const auto& hit : move.hits) {
      // In a move of total 20 the widest window is 1 to 19. A window of one frame, with from equal
      // to to, is allowed.
      if (hit.from == 0 || hit.from > hit.to || hit.to >= move.total) {
        return move_fault(move, "hit window must lie inside the move and not start at 0");
      }
    }
    if (move.throw_) {
      const auto& t = *move.throw_;
      // With a move total of 30 and a throw total of 40, active may end at 29 at the latest and
      // release may be at most 39.
      if (t.active.first == 0 || t.active.last >= move.total || t.release >= t.total) {
        return move_fault(move, "throw timing is inconsistent");
      }
      if (t.air && move.stance != Stance::Air) return move_fault(move, "air throws need the air stance");
    }
    // The same bounds as for a hit: frame 0 and the frame equal to total are both refused.
    if (move.projectile && (move.projectile->spawn == 0 || move.projectile->spawn >= move.total)) {
      return move_fault(move, "projectile spawns outside the move");
    }
    if (move.warp && (move.warp->at == 0 || move.warp->at >= move.total)) {
      return move_fault(move, "warps outside the move");
    }
    // Only existence is tested here; the ids stay text, and find turns one into an index.
    for (const auto& follow : move.follows) {
      if (!known(follow)) return move_fault(move, fmt::format("unknown move {}", follow));
    }
    if (move.enhanced && !known(*move.enhanced)) {
      return move_fault(move, fmt::format("unknown move {}", *move.enhanced));
    }
    if (move.counter && !known(move.counter->into)) {
      return move_fault(move, fmt::format("unknown move {}", move.counter->into));
    }
  }

  // This list ends with the stage kill, so its id is entered last. A fighter whose own move or
  // damnation is called stage is therefore refused, with the message naming the stage kill.
  for (const DamnationDef& d : finishers()) {
    // Looks at the first number of each beat only. An empty list of beats passes, as all_of is
    // true for no elements.
    const bool beats_inside =
        std::all_of(d.beats.begin(), d.beats.end(), [&](const auto& beat) { return beat.first < d.total; });
    // The insert has a side effect and comes last, so an id is recorded only once the timing and
    // range tests have passed. A range with equal ends is accepted.
    if (d.approach == 0 || d.approach >= d.total || d.range.first > d.range.second || !beats_inside ||
        !ids.insert(d.id).second) {
      return std::unexpected(DataError{fmt::format("{}: {}", id, fmt::format("damnation {}: inconsistent", d.id))});
    }
  }
  return {};
}

// Scans from the front and returns the position in moves, or nothing for an unknown id. After a
// successful check the ids are unique, so at most one move can match. The index holds only as long
// as moves is not reordered.
std::optional<std::size_t> FighterDef::find(std::string_view move_id) const {
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (moves[i].id == move_id) return i;
  }
  return std::nullopt;
}

// Any index past the fighter's own damnations means the stage kill. With two damnations, 0 and 1
// are the fighter's and 2 or more gives the stage kill, which agrees with the order of finishers.
const DamnationDef& FighterDef::finisher(std::size_t index) const {
  return index < damnations.size() ? damnations[index] : stage_kill();
}

std::vector<std::reference_wrapper<const DamnationDef>> FighterDef::finishers() const {
  // Holds references instead of copies, so the result must not outlive this definition or a change
  // to its damnations. Only the stage kill added at the end is independent of the fighter.
  std::vector<std::reference_wrapper<const DamnationDef>> all(damnations.begin(), damnations.end());
  all.emplace_back(stage_kill());
  return all;
}

}  // namespace sim::data
