/*
 * Both loads succeed with an empty Looks and read no file; the one taking a Match passes its world
 * and arena to the other.
 */
#include "kestrune_game/model.hpp"

#include "kestrune_game/bridge.hpp"

namespace kestrune::model {

std::expected<Looks, std::string> Looks::load(const std::filesystem::path&, const sim::world::World&,
                                              std::string_view) {
  return Looks{};
}

std::expected<Looks, std::string> Looks::load(const std::filesystem::path& assets, const bridge::Match& match) {
  return load(assets, match.world, match.arena);
}

void plugin(engine::App&) {}

}  // namespace kestrune::model
