/*
 * Writes the match's replay text in one go: the state hash goes into the replay, the text fills a
 * ".new" file, and a rename puts it at the target path. The two failure paths after opening delete
 * the ".new" file and return the reason.
 */
#include "kestrune_game/match/replay_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

namespace kestrune::bridge {

std::expected<void, std::string> write_replay(Match& match, const std::filesystem::path& path) {
  match.replay.final_hash = match.world.state_hash();
  const std::string text = match.replay.to_text();
  auto fresh = path;
  fresh += ".new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(fmt::format("cannot write {}: {}", fresh.string(), std::strerror(errno)));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes what is still buffered, so a full disk shows in the stream's state before
    // the rename.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(fresh, ignored);
      return std::unexpected(fmt::format("cannot write {}", fresh.string()));
    }
  }
  std::error_code ec;
  std::filesystem::rename(fresh, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(fresh, ignored);
    return std::unexpected(fmt::format("cannot rename {} to {}: {}", fresh.string(), path.string(), ec.message()));
  }
  return {};
}

}  // namespace kestrune::bridge
