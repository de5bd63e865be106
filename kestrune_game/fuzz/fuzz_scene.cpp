// Any bytes as one scene record: reading never crashes, and what reads keeps the shapes
// its consumers rely on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrune_game/core/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto scene = kestrune::model::read_scene(text);
  if (!scene) {
    return 0;
  }
  for (const auto& [from, to, act] : scene->acts) {
    if (!kestrune::model::Act::carries_magic(act.kind) && act.magic != kestrune::model::Magic::Star) {
      std::abort();
    }
  }
  return 0;
}
