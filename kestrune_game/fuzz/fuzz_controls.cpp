// Any JSON value as the saved bindings: the reader always gives a valid record, and a record
// written out reads back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/read.hpp"
#include "kestrune_game/core/controls.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = json_read::parse(text);
  if (!doc) {
    return 0;
  }
  auto controls = kestrune::controls::Controls::lenient(*doc);
  if (!controls.valid()) {
    std::abort();
  }
  if (!(kestrune::controls::Controls::lenient(controls.to_json()) == controls)) {
    std::abort();
  }
  for (std::size_t player = 0; player < 2; ++player) {
    for (std::size_t action = 0; action < kestrune::controls::ACTIONS; ++action) {
      (void)controls.buttons(player, action, std::nullopt);
      (void)kestrune::controls::key_name(controls.keys[player][action]);
    }
  }
  return 0;
}
