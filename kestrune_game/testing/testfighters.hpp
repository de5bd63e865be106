#pragma once
// The shipped fighter files for tests, and a world of two of them ready to be posed.

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kestrune_game/testing/testutil.hpp"
#include "kestrune_sim/data.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::testing {

inline std::filesystem::path assets() { return std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets"; }

inline std::shared_ptr<const sim::data::FighterDef> shipped(std::string_view id) {
  const auto path = assets() / "fighters" / (std::string(id) + ".ron");
  auto text = read_file(path);
  if (!text) {
    ADD_FAILURE() << "cannot read " << path;
    return std::make_shared<const sim::data::FighterDef>();
  }
  auto def = sim::data::FighterDef::from_ron(*text);
  if (!def) {
    ADD_FAILURE() << path << ": " << def.error().text;
    return std::make_shared<const sim::data::FighterDef>();
  }
  return std::make_shared<const sim::data::FighterDef>(std::move(*def));
}

// Two fighters in the fight phase, 1800 apart and facing each other.
inline sim::world::World fighting(std::shared_ptr<const sim::data::FighterDef> side0,
                                  std::shared_ptr<const sim::data::FighterDef> side1) {
  sim::world::World world({std::move(side0), std::move(side1)}, sim::world::Rules{});
  world.phase = sim::world::Phase::Fight{};
  world.fighters[0].x = -900;
  world.fighters[1].x = 900;
  world.fighters[0].facing = 1;
  world.fighters[1].facing = -1;
  return world;
}

}  // namespace kestrune::testing
