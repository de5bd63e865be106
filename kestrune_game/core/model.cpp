/*
 * Turns the text of look files into the records the game plays from, then answers which strike,
 * spell or scene fits the simulation's present state. The describe tables give the notation reader
 * its names and fields, and read_look and read_scene run text through them. Looks::load takes each
 * side through load_look: id, file, parse, then check against the fighter definition. The look-ups
 * near the end count on that check, because a missing required strike sends them to
 * errors::broken. Several return pointers or references into the loaded looks, which must outlive
 * them.
 */
#include "kestrune_game/core/model.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "kestrune_game/core/errors.hpp"
#include "kestrune_game/core/model_notation.hpp"
#include "kestrune_game/core/read_file.hpp"

namespace kestrune::model {
namespace {

using notation::opt;
using notation::req;
using notation::Shape;

}  // namespace

// ---------------------------------------------------------------------------------------
// Record tables, in declaration order (the order refusals name missing fields in)

static const notation::Enum<Magic>& describe(notation::Tag<Magic>) {
  // Built on the first call and shared from then on, like the tables below. A refusal lists the
  // variants in this order ("unknown variant `Fire` of `Magic`, expected one of `Star`, `Soul`,
  // ..."), so moving a row changes message text that the tests compare.
  static const notation::Enum<Magic> e{"Magic",
                                       {{"Star", Magic::Star},
                                        {"Soul", Magic::Soul},
                                        {"Frost", Magic::Frost},
                                        {"Grave", Magic::Grave},
                                        {"Blood", Magic::Blood},
                                        {"Ruby", Magic::Ruby},
                                        {"Crystal", Magic::Crystal},
                                        {"Rose", Magic::Rose},
                                        {"Gale", Magic::Gale},
                                        {"Hellfire", Magic::Hellfire},
                                        {"Thrown", Magic::Thrown}}};
  return e;
}

static const notation::Enum<Limb>& describe(notation::Tag<Limb>) {
  static const notation::Enum<Limb> e{"Limb",
                                      {{"LeftArm", Limb::LeftArm},
                                       {"RightArm", Limb::RightArm},
                                       {"LeftLeg", Limb::LeftLeg},
                                       {"RightLeg", Limb::RightLeg}}};
  return e;
}

static const notation::Enum<Skin>& describe(notation::Tag<Skin>) {
  static const notation::Enum<Skin> e{"Skin", {{"Ice", Skin::Ice}, {"Ash", Skin::Ash}, {"Dry", Skin::Dry}}};
  return e;
}

// Refusals call the type by the string given in the table, so a wrong kind reads "unknown variant
// `Explode` of `Act`". A kind added to the enum needs a row here too, or no file can name it.
static const notation::Enum<Act::Kind>& describe(notation::Tag<Act::Kind>) {
  using K = Act::Kind;
  static const notation::Enum<K> e{
      "Act", {{"Sever", K::Sever},       {"Burst", K::Burst},   {"Shatter", K::Shatter},  {"Vanish", K::Vanish},
              {"Dissolve", K::Dissolve}, {"Blast", K::Blast},   {"Splash", K::Splash},    {"Cut", K::Cut},
              {"Impale", K::Impale},     {"Thorns", K::Thorns}, {"Burn", K::Burn},        {"Freeze", K::Freeze},
              {"Drain", K::Drain},       {"Whirl", K::Whirl},   {"Soul", K::Soul},        {"Bats", K::Bats},
              {"Hands", K::Hands},       {"Pit", K::Pit},       {"Light", K::Light},      {"Trail", K::Trail},
              {"Shard", K::Shard},       {"Bolt", K::Bolt},     {"Feathers", K::Feathers}}};
  return e;
}

// Shape::Tuple makes the fields positional: (0, "idle", 0, 1) fills frame, clip, start and end in
// table order, so swapping rows changes the meaning of files already written. With four req rows,
// a cue of three values is refused: "expected `Cue` with 4 values, found 3".
static const notation::Record<Cue>& describe(notation::Tag<Cue>) {
  static const notation::Record<Cue> r{
      "Cue",
      Shape::Tuple,
      {req<&Cue::frame>("frame"), req<&Cue::clip>("clip"), req<&Cue::start>("start"), req<&Cue::end>("end")}};
  return r;
}

static const notation::Record<By>& describe(notation::Tag<By>) {
  static const notation::Record<By> r{"By", Shape::Tuple, {req<&By::x>("x"), req<&By::y>("y"), req<&By::z>("z")}};
  return r;
}

static const notation::Record<At>& describe(notation::Tag<At>) {
  static const notation::Record<At> r{"At", Shape::Tuple, {req<&At::x>("x"), req<&At::y>("y"), req<&At::z>("z")}};
  return r;
}

static const notation::Record<Prop>& describe(notation::Tag<Prop>) {
  static const notation::Record<Prop> r{
      "Prop", Shape::Tuple, {req<&Prop::name>("name"), req<&Prop::moves>("moves"), req<&Prop::turns>("turns")}};
  return r;
}

static const notation::Record<Shot>& describe(notation::Tag<Shot>) {
  static const notation::Record<Shot> r{
      "Shot",
      Shape::Tuple,
      {req<&Shot::frame>("frame"), req<&Shot::from>("from"), req<&Shot::to>("to"), req<&Shot::target>("target")}};
  return r;
}

// Has external linkage, unlike the other tables here, because model_notation.hpp declares it for
// code that reads a scene inside another file. An opt field left out keeps the member's initial
// value, so a scene without grounds gets ALWAYS_FOLLOW. A req list must be written even when it is
// empty, as in sounds: [].
const notation::Record<Scene>& describe(notation::Tag<Scene>) {
  static const notation::Record<Scene> r{"Scene",
                                         {
                                             opt<&Scene::name>("name"),
                                             req<&Scene::winner>("winner"),
                                             req<&Scene::loser>("loser"),
                                             opt<&Scene::winner_path>("winner_path"),
                                             opt<&Scene::loser_path>("loser_path"),
                                             opt<&Scene::tilt>("tilt"),
                                             opt<&Scene::grip>("grip"),
                                             opt<&Scene::weapon>("weapon"),
                                             opt<&Scene::aim>("aim"),
                                             opt<&Scene::absent>("absent"),
                                             req<&Scene::strike>("strike"),
                                             opt<&Scene::skin>("skin"),
                                             req<&Scene::acts>("acts"),
                                             req<&Scene::sounds>("sounds"),
                                             opt<&Scene::props>("props"),
                                             req<&Scene::shots>("shots"),
                                             opt<&Scene::grounds>("grounds"),
                                         }};
  return r;
}

static const notation::Record<Strike>& describe(notation::Tag<Strike>) {
  // These fields are written by name, so their order in the file is free; more may stand before or
  // after to. A strike with a single hit leaves more out and gets an empty list.
  static const notation::Record<Strike> r{"Strike",
                                          {
                                              req<&Strike::clip>("clip"),
                                              req<&Strike::from>("from"),
                                              req<&Strike::hit>("hit"),
                                              opt<&Strike::more>("more"),
                                              req<&Strike::to>("to"),
                                              opt<&Strike::weapon>("weapon"),
                                              opt<&Strike::reach>("reach"),
                                              opt<&Strike::point>("point"),
                                              opt<&Strike::grip>("grip"),
                                          }};
  return r;
}

static const notation::Record<Dye>& describe(notation::Tag<Dye>) {
  static const notation::Record<Dye> r{"Dye",
                                       {req<&Dye::hue>("hue"), req<&Dye::lift>("lift"), req<&Dye::tint>("tint")}};
  return r;
}

// A look that leans on the fallback strike still has to write moves: {}, since both strikes and
// moves are required. Whether the strikes named there exist is not a matter of reading; check
// settles that once the whole record is filled.
static const notation::Record<Look>& describe(notation::Tag<Look>) {
  static const notation::Record<Look> r{"Look",
                                        {
                                            req<&Look::model>("model"),
                                            req<&Look::weapon>("weapon"),
                                            opt<&Look::spectral>("spectral"),
                                            opt<&Look::magic>("magic"),
                                            opt<&Look::spells>("spells"),
                                            opt<&Look::idle>("idle"),
                                            opt<&Look::guard>("guard"),
                                            req<&Look::second>("second"),
                                            req<&Look::rim>("rim"),
                                            req<&Look::intro>("intro"),
                                            req<&Look::victory>("victory"),
                                            req<&Look::strikes>("strikes"),
                                            req<&Look::moves>("moves"),
                                            opt<&Look::damnations>("damnations"),
                                        }};
  return r;
}

}  // namespace kestrune::model

// An act is a plain name, or for the three kinds that carry one, a name and its magic.
template <>
struct notation::Codec<kestrune::model::Act> {
  using Act = kestrune::model::Act;

  // Takes the kind first and lets it decide whether a parenthesis must follow. The name is peeked
  // at before the kind is read, because the message for a missing magic quotes it and the kind's
  // reader consumes it.
  static Status read(Reader& r, Act& out) {
    auto name = r.peek();
    NOTATION_TRY(name);
    const std::string what = fmt::format("`{}` with its magic", (*name)->raw);
    NOTATION_TRY(Codec<Act::Kind>::read(r, out.kind));
    // Set before the early return, so a kind without a magic ends with Star whatever `out` held
    // before. Two equal acts then compare equal, since operator== looks at magic for every kind.
    out.magic = kestrune::model::Magic::Star;
    // A parenthesis after such a kind is left unread for the enclosing tuple to refuse: (1, 2,
    // Cut(Star)) fails with "expected `,` or `)`".
    if (!Act::carries_magic(out.kind)) {
      return {};
    }
    // Reads exactly one value in parentheses, with `what` worded into the refusal: a bare Blast in
    // (1, 2, Blast) gives "expected `Blast` with its magic, found `)`". A trailing comma, as in
    // Light(Rose,), is accepted.
    return detail::read_tuple(r, 1, what,
                              [&](std::size_t) { return Codec<kestrune::model::Magic>::read(r, out.magic); });
  }

  // Mirrors read: both ask carries_magic, so what is written has the parenthesis exactly where
  // read will look for one.
  static void write(Writer& w, const Act& v) {
    Codec<Act::Kind>::write(w, v.kind);
    if (Act::carries_magic(v.kind)) {
      w.raw("(");
      Codec<kestrune::model::Magic>::write(w, v.magic);
      w.raw(")");
    }
  }
};

namespace kestrune::model {

// ---------------------------------------------------------------------------------------
// Reading

std::expected<std::string, std::string> read_asset(const std::filesystem::path& path) {
  auto text = files::read_file(path);
  if (!text) {
    // The path is part of this message already, which is why load_look hands it on unchanged but
    // puts the path in front of parse and check errors.
    return std::unexpected(fmt::format("cannot read {}: {}", path.string(), text.error()));
  }
  return text;
}

std::expected<Look, std::string> read_look(std::string_view text) {
  // file_options turns implicit_some off, so an optional value must be spelt out: guard: (1, 0) is
  // refused where guard: Some((1, 0)) reads.
  auto look = notation::from_text<Look>(text, file_options());
  if (!look) {
    return std::unexpected(look.error().text());
  }
  return std::move(*look);
}

std::expected<Scene, std::string> read_scene(std::string_view text) {
  auto scene = notation::from_text<Scene>(text, file_options());
  if (!scene) {
    return std::unexpected(scene.error().text());
  }
  return std::move(*scene);
}

bool plain_id(std::string_view id) {
  if (id.empty()) {
    return false;
  }
  // Compares bytes against ASCII ranges, so the locale has no say and the bytes of a non-ASCII
  // letter fail. Dots and both kinds of slash fail too, which keeps an id from naming another
  // folder or extension.
  for (const char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return true;
}

// The result is a view, so the move must stay alive for as long as the name is used.
std::string_view look_name(const sim::data::MoveDef& move) { return move.clip ? *move.clip : move.id; }

std::expected<void, std::string> check(const Look& look, const sim::data::FighterDef& def) {
  // The model path is joined to the asset folder; it must not lead anywhere else.
  const std::filesystem::path model(look.model);
  // Folds "." and ".." by text alone, without touching the disk. "models/../../x.glb" becomes
  // "../x.glb" and is caught by its first part, while "models/../models/./hel.glb" becomes
  // "models/hel.glb" and passes.
  const auto inside = model.lexically_normal();
  if (look.model.empty()) {
    return std::unexpected(std::string("no model"));
  }
  // Rooted paths are tested apart from "..", because joining one to the asset folder would replace
  // the folder instead of extending it. The emptiness test must come before begin() is
  // dereferenced.
  if (model.has_root_name() || model.has_root_directory() || (!inside.empty() && *inside.begin() == "..")) {
    return std::unexpected(fmt::format("model {} is outside the asset folder", look.model));
  }
  const auto has = [&](std::string_view name) { return look.strikes.contains(name); };
  // Guarantees the second search in Look::strike for names that come from moves. The map is
  // unordered, so with several unknown strikes it is unspecified which one is reported.
  for (const auto& [move, strike] : look.moves) {
    if (!has(strike)) {
      return std::unexpected(fmt::format("unknown strike {}", strike));
    }
  }
  // The two fallbacks: "slash" for a move without an entry, "throwing" for a throw without its own
  // hold. They are required even if moves mentions neither.
  for (const char* name : {"slash", "throwing"}) {
    if (!has(name)) {
      return std::unexpected(fmt::format("unknown strike {}", name));
    }
  }
  // Asks in one direction: every Damnation of the fighter needs a scene, but a scene that matches
  // no Damnation is accepted. One keyed by the stage kill's id is such an extra, and current_scene
  // prefers it to the arena's scene.
  for (const auto& damnation : def.damnations) {
    if (!look.damnations.contains(damnation.id)) {
      return std::unexpected(fmt::format("no choreography for {}", damnation.id));
    }
  }
  return {};
}

namespace {

std::expected<Look, std::string> load_look(const std::filesystem::path& assets, const sim::data::FighterDef& def) {
  // Comes before the path is built, because the id becomes a file name.
  if (!plain_id(def.id)) {
    return std::unexpected(fmt::format("unknown fighter {}", def.id));
  }
  const auto path = assets / "looks" / fmt::format("{}.ron", def.id);
  auto text = read_asset(path);
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  auto look = read_look(*text);
  if (!look) {
    return std::unexpected(fmt::format("{}: {}", path.string(), look.error()));
  }
  if (auto checked = check(*look, def); !checked) {
    return std::unexpected(fmt::format("{}: {}", path.string(), checked.error()));
  }
  return std::move(*look);
}

}  // namespace

std::expected<Looks, std::string> Looks::load(const std::filesystem::path& assets, const sim::world::World& world,
                                              Scene kill) {
  // Both sides are always read, so the message reported does not depend on luck of order.
  auto first = load_look(assets, world.def(0));
  auto second = load_look(assets, world.def(1));
  // When both sides fail, side 0's message is the one returned and side 1's is dropped.
  if (!first) {
    return std::unexpected(std::move(first.error()));
  }
  if (!second) {
    return std::unexpected(std::move(second.error()));
  }
  return Looks{{std::move(*first), std::move(*second)}, std::move(kill)};
}

// ---------------------------------------------------------------------------------------
// Look-ups

bool Strike::swings() const {
  // Grouped by length, so most clips are refused after one comparison of sizes.
  static constexpr std::array<std::string_view, 19> SWINGING{
      "chop",         "cast",         "lunge",         "slash",         "hammer",       "fan_cast",    "uppercut",
      "claw_spin",    "claw_combo",   "left_slash",    "raise_cast",    "jump_attack",  "spin_attack", "double_combo",
      "upward_slash", "triple_combo", "shoulder_push", "leaping_combo", "reaping_swing"};
  for (const auto name : SWINGING) {
    // Whole, case-sensitive names are needed: "slashes" and "cas" do not swing.
    if (name.size() == clip.size() && name == clip) {
      return true;
    }
  }
  return false;
}

// Goes from move to strike name to strike. A name absent from moves gives "slash", so in the tests
// "lp" leads to "jab" and the unlisted "hp" to "slash". The line after errors::broken relies on
// that call not returning, as `found` would be the end iterator.
const Strike& Look::strike(std::string_view name) const {
  const auto entry = moves.find(name);
  const std::string_view strike_name = entry != moves.end() ? std::string_view(entry->second) : "slash";
  const auto found = strikes.find(strike_name);
  if (found == strikes.end()) {
    errors::broken(fmt::format("look has no strike {}", strike_name));
  }
  return found->second;
}

// Does not consult moves: the throw's look name is put straight after "throwing_", so "suplex"
// finds "throwing_suplex" when the look has it.
const Strike& Look::hold(std::string_view name) const {
  if (const auto own = strikes.find(fmt::format("throwing_{}", name)); own != strikes.end()) {
    return own->second;
  }
  const auto found = strikes.find("throwing");
  if (found == strikes.end()) {
    errors::broken("look has no strike throwing");
  }
  return found->second;
}

Magic Look::spell(const sim::data::MoveDef& move) const {
  const auto found = spells.find(look_name(move));
  return found != spells.end() ? found->second : magic;
}

// Recognises a running Damnation by its victim, since it is the Damned state that carries the
// index and the frame count. Side 0 is asked first and counts as the victim when both are damned.
std::optional<Running> current_scene(const sim::world::World& world, const Looks& looks) {
  using Damned = sim::fighter::FighterState::Damned;
  std::size_t victim = 0;
  const Damned* damned = world.fighters[0].state.as<Damned>();
  if (damned == nullptr) {
    victim = 1;
    damned = world.fighters[1].state.as<Damned>();
  }
  if (damned == nullptr) {
    return std::nullopt;
  }
  const std::size_t performer = 1 - victim;
  // The index is stored with the victim but counts through the performer's finishers, so it has to
  // be resolved with the performer's definition.
  const auto& finisher = world.def(performer).finisher(damned->damnation);
  const auto& own = looks.looks[performer].damnations;
  const auto found = own.find(finisher.id);
  const Scene* scene = found != own.end() ? &found->second : &looks.kill;
  // `scene` points into `looks`, so the result must not outlive it or be kept while its scenes are
  // replaced.
  return Running{scene, performer, world.fighters[victim].state_frame};
}

const Strike* current_strike(const sim::world::World& world, std::size_t side, const Look& look) {
  using State = sim::fighter::FighterState;
  const auto& state = world.fighters[side].state;
  const auto& moves = world.def(side).moves;
  const auto move = [&](std::size_t index) -> const sim::data::MoveDef& {
    if (index >= moves.size()) {
      // Stops on an index that does not belong to this side's move list, which would otherwise
      // read past the end of the vector.
      errors::broken(fmt::format("side {} is in move {} of {}", side, index, moves.size()));
    }
    return moves[index];
  };
  if (const auto* m = state.as<State::Move>()) {
    return &look.strike(look_name(move(m->move_index)));
  }
  if (const auto* t = state.as<State::Throwing>()) {
    return &look.hold(look_name(move(t->move_index)));
  }
  return nullptr;
}

// Picks the first source that applies: the hits, the throw, the projectile, the middle of the
// move. The frames are floats because the middle may fall between two: a total of 25 gives 12.5.
std::vector<float> hit_frames(const sim::data::MoveDef& move) {
  std::vector<float> out;
  if (!move.hits.empty()) {
    out.reserve(move.hits.size());
    for (const auto& hit : move.hits) out.push_back(static_cast<float>(hit.from));
  } else if (move.throw_) {
    std::uint16_t first = move.throw_->active.first;
    // A throw that also has a projectile is timed by whichever comes first: active from 8 with a
    // spawn at 5 gives 5.
    if (move.projectile) first = std::min(first, move.projectile->spawn);
    out.push_back(static_cast<float>(first));
  } else if (move.projectile) {
    out.push_back(static_cast<float>(move.projectile->spawn));
  } else {
    out.push_back(static_cast<float>(move.total) * 0.5f);
  }
  return out;
}

}  // namespace kestrune::model
