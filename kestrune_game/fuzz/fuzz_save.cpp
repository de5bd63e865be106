// Any bytes as a save file: reading never crashes, and what reads back is written and read
// again to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrune_game/core/save.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto save = kestrune::save::read(text);
  if (!save) {
    return 0;
  }
  save->version = 1;
  auto again = kestrune::save::read(kestrune::save::write(*save));
  if (!again || !(*again == *save) || !again->settings.controls.valid()) {
    std::abort();
  }
  return 0;
}
