/*
 * Turns an arena's text file into an ArenaDef and hands its kill scene to the model loader. The
 * describe tables tie names in the text to struct fields and enum values; the notation reader gets
 * them by type through a Tag. ArenaDef::load checks the id, reads the file and parses it with
 * read_arena, and load_looks builds on that result. Failures travel back as strings in
 * std::expected, and the functions keep no state between calls apart from the tables, which are
 * built once.
 */
#include "kestrune_game/core/arena.hpp"

#include <fmt/format.h>

#include "kestrune_game/core/model_notation.hpp"
#include "notation/notation.hpp"

namespace kestrune::optics {

// Stands in the namespace of Optics because a call with Tag<Optics> finds it there by
// argument-dependent lookup. The table is a function-local static, so it is built on the first
// call and the returned reference stays valid.
static const notation::Record<Optics>& describe(notation::Tag<Optics>) {
  using notation::opt;
  using notation::req;
  static const notation::Record<Optics> r{"Optics",
                                          {
                                              req<&Optics::reflections>("reflections"),
                                              opt<&Optics::shafts>("shafts"),
                                              req<&Optics::aperture>("aperture"),
                                              req<&Optics::grade>("grade"),
                                              req<&Optics::key>("key"),
                                              req<&Optics::floor>("floor"),
                                              opt<&Optics::water>("water"),
                                          }};
  return r;
}

}  // namespace kestrune::optics

namespace kestrune::arena {

using notation::opt;
using notation::req;

// Nothing ties this list to the enum at compile time: a new Weather value needs its own line here
// to have a name in the text.
static const notation::Enum<Weather>& describe(notation::Tag<Weather>) {
  static const notation::Enum<Weather> e{"Weather",
                                         {{"Ember", Weather::Ember},
                                          {"Ash", Weather::Ash},
                                          {"Snow", Weather::Snow},
                                          {"Rain", Weather::Rain},
                                          {"Dust", Weather::Dust},
                                          {"Wisp", Weather::Wisp},
                                          {"Petal", Weather::Petal}}};
  return e;
}

static const notation::Enum<SkyShine>& describe(notation::Tag<SkyShine>) {
  static const notation::Enum<SkyShine> e{
      "SkyShine", {{"Tear", SkyShine::Tear}, {"Disc", SkyShine::Disc}, {"Aurora", SkyShine::Aurora}}};
  return e;
}

static const notation::Record<SkyDef>& describe(notation::Tag<SkyDef>) {
  static const notation::Record<SkyDef> r{"SkyDef",
                                          {
                                              req<&SkyDef::night>("night"),
                                              req<&SkyDef::cloud>("cloud"),
                                              req<&SkyDef::stars>("stars"),
                                              req<&SkyDef::cover>("cover"),
                                              req<&SkyDef::horizon>("horizon"),
                                              req<&SkyDef::shine>("shine"),
                                              req<&SkyDef::at>("at"),
                                              req<&SkyDef::size>("size"),
                                              req<&SkyDef::glow>("glow"),
                                              req<&SkyDef::speed>("speed"),
                                          }};
  return r;
}

static const notation::Record<Beam>& describe(notation::Tag<Beam>) {
  // As a tuple, a beam is read by place, so the order of this list is part of the file format:
  // colour, illuminance, position.
  static const notation::Record<Beam> r{
      "Beam",
      notation::Shape::Tuple,
      {req<&Beam::colour>("colour"), req<&Beam::illuminance>("illuminance"), req<&Beam::position>("position")}};
  return r;
}

static const notation::Record<ArenaDef>& describe(notation::Tag<ArenaDef>) {
  static const notation::Record<ArenaDef> r{"ArenaDef",
                                            {
                                                req<&ArenaDef::fog>("fog"),
                                                req<&ArenaDef::ambient>("ambient"),
                                                req<&ArenaDef::sky>("sky"),
                                                req<&ArenaDef::beams>("beams"),
                                                req<&ArenaDef::fire>("fire"),
                                                req<&ArenaDef::air>("air"),
                                                opt<&ArenaDef::storm>("storm"),
                                                opt<&ArenaDef::optics>("optics"),
                                                req<&ArenaDef::kill>("kill"),
                                            }};
  return r;
}

std::expected<ArenaDef, std::string> read_arena(std::string_view text) {
  auto def = notation::from_text<ArenaDef>(text, model::file_options());
  if (!def) {
    return std::unexpected(def.error().text());
  }
  // The parser's error type differs from the string returned here, so the value is moved into a
  // new result.
  return std::move(*def);
}

std::expected<ArenaDef, std::string> ArenaDef::load(const std::filesystem::path& assets, std::string_view id) {
  // This only composes the path; the disk is not touched until the id has passed the check below.
  const auto path = assets / "arenas" / fmt::format("{}.ron", id);
  // The id comes from the command line, a replay or the save: it must stay a file name.
  if (!model::plain_id(id)) {
    return std::unexpected(fmt::format("unknown arena {}", id));
  }
  auto text = model::read_asset(path);
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  auto def = read_arena(*text);
  if (!def) {
    // read_arena sees bare text and cannot name the file, so the path is added here.
    return std::unexpected(fmt::format("{}: {}", path.string(), def.error()));
  }
  return std::move(*def);
}

std::string_view home(std::string_view fighter) {
  for (const auto& entry : ARENAS) {
    if (entry.host == fighter) {
      return entry.id;
    }
  }
  // A fighter who hosts no arena, or an empty name, gets the first entry, so ARENAS must never be
  // empty. If two entries shared a host, the earlier would win.
  return ARENAS[0].id;
}

std::expected<model::Looks, std::string> load_looks(const std::filesystem::path& assets, const sim::world::World& world,
                                                    std::string_view id) {
  auto def = ArenaDef::load(assets, id);
  // The looks are loaded even when the arena failed, with an empty scene in place of its kill. If
  // both fail, the caller gets the looks' error and the arena's is dropped.
  auto looks = model::Looks::load(assets, world, def ? std::move(def->kill) : model::Scene{});
  // Moving the kill scene out leaves def holding a value, so this test still tells whether the
  // arena loaded.
  if (looks && !def) {
    return std::unexpected(std::move(def.error()));
  }
  return looks;
}

}  // namespace kestrune::arena
