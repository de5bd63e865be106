// Any bytes as a look file: reading never crashes, and a look that reads is checked and
// looked up as a match would, without crashing either.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrune_game/core/model.hpp"

namespace {

const sim::data::FighterDef& fighter() {
  static const sim::data::FighterDef def = [] {
    sim::data::FighterDef d;
    d.id = "fuzz";
    for (const char* id : {"lp", "throw", "slash", "fireball"}) {
      sim::data::MoveDef move;
      move.id = id;
      d.moves.push_back(move);
    }
    d.moves[0].clip = "jab";
    sim::data::DamnationDef bow;
    bow.id = "bow";
    d.damnations.push_back(bow);
    return d;
  }();
  return def;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto look = kestrune::model::read_look(text);
  if (!look || !kestrune::model::check(*look, fighter())) {
    return 0;
  }
  for (const auto& move : fighter().moves) {
    const auto name = kestrune::model::look_name(move);
    (void)look->strike(name).swings();
    (void)look->hold(name);
    (void)look->spell(move);
  }
  if (!look->damnations.contains("bow")) {
    std::abort();
  }
  return 0;
}
