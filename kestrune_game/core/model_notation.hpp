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

}  // namespace kestrune::model
