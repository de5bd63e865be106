/*
 * Declares an empty Looks with two loaders, one from a world and arena name, one from a whole
 * Match. Match is only forward declared, so that including this header does not pull in
 * bridge.hpp.
 */
#pragma once
// Fighter looks (placeholder until the look records arrive).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/app.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::bridge {
struct Match;
}

namespace kestrune::model {

struct Body {};

struct Looks {
  static std::expected<Looks, std::string> load(const std::filesystem::path& assets, const sim::world::World& world,
                                                std::string_view arena);
  static std::expected<Looks, std::string> load(const std::filesystem::path& assets, const bridge::Match& match);
};

void plugin(engine::App& app);

}  // namespace kestrune::model
