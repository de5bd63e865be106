/*
 * Finds and reads asset files and sets up the asset system. A queued load goes through resolve,
 * then read_file, then the loader registered for its type; asset_plugin registers the built-in
 * loaders and the system that runs the queue in pre-update.
 */
#include "engine/assets.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "engine/image.hpp"

namespace engine {

std::expected<std::vector<std::uint8_t>, std::string> AssetServer::read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {}: {}", p.string(), std::strerror(errno)));
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(fmt::format("cannot read {}: {}", p.string(), std::strerror(errno)));
  return data;
}

std::filesystem::path AssetServer::resolve(const std::string& path) const {
  auto own = root_ / path;
  std::error_code ec;
  // Without further folders the disk is not consulted. The error_code overload keeps a failed
  // lookup from throwing; it counts as absent.
  if (further_.empty() || std::filesystem::exists(own, ec)) return own;
  for (const auto& folder : further_)
    if (auto there = folder / path; std::filesystem::exists(there, ec)) return there;
  // Nothing was found, so the later read error names the path in the asset folder.
  return own;
}

void asset_plugin(App& app) {
  auto& w = app.world();
  auto root = w.init_resource(AssetSettings{}).root;
  auto& server = w.init_resource(AssetServer(root));
  server.register_loader<Bytes>([](const std::vector<std::uint8_t>& b, const std::string&) {
    return std::expected<Bytes, std::string>(Bytes{b});
  });
  server.register_loader<Text>([](const std::vector<std::uint8_t>& b, const std::string&) {
    return std::expected<Text, std::string>(Text{std::string(b.begin(), b.end())});
  });
  server.register_loader<Image>(
      [](const std::vector<std::uint8_t>& b, const std::string& path) { return decode_image(b, path); });
  app.add_system(Stage::PreUpdate, "engine::load_assets",
                 [](World& world) {
                   // The server is borrowed mutably only when loads are waiting.
                   if (world.res<AssetServer>().loading() > 0) world.res_mut<AssetServer>().process(world);
                 })
      .after("engine::input");
  add_asset<Bytes>(app);
  add_asset<Text>(app);
  add_asset<Image>(app);
}

}  // namespace engine
