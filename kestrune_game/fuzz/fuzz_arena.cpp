// Any bytes as an arena file: reading never crashes.
#include <cstdint>
#include <string_view>

#include "kestrune_game/core/arena.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto def = kestrune::arena::read_arena(text);
  if (def) {
    (void)def->kill.shots.size();
  }
  return 0;
}
