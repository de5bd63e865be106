#pragma once
// How the look records read and write, for the files that embed a scene (arena files).

#include "kestrune_game/core/model.hpp"
#include "notation/notation.hpp"

namespace kestrune::model {

const notation::Record<Scene>& describe(notation::Tag<Scene>);

// Look and arena files spell every optional value out as None or Some(...).
inline notation::Options file_options() {
  notation::Options options;
  options.implicit_some = false;
  return options;
}

// Reads a data file of the asset folder whole: a regular file of bounded size holding
// UTF-8 text. The error is "cannot read {path}: {reason}".
std::expected<std::string, std::string> read_asset(const std::filesystem::path& path);

}  // namespace kestrune::model
