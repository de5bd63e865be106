#pragma once
// Writing the replay of a match to a file.

#include <expected>
#include <filesystem>
#include <string>

#include "kestrune_game/match/bridge.hpp"

namespace kestrune::bridge {

// Stores the final state's fingerprint in the match's replay and writes its text to `path`
// through a file beside it, renamed into place: a failure never leaves half a replay.
std::expected<void, std::string> write_replay(Match& match, const std::filesystem::path& path);

}  // namespace kestrune::bridge
