// libFuzzer target for fighter files: any text is read and checked or refused with a
// message, never a crash, a hang or a read outside the text. What is accepted is
// fingerprinted and looked up like the game does.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrune_sim/data.hpp"
#include "kestrune_sim/hash.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto fighter = sim::data::FighterDef::from_ron(text);
  if (!fighter) {
    if (fighter.error().text.empty()) std::abort();
    return 0;
  }
  const auto again = sim::data::FighterDef::from_ron(text);
  if (!again || !(*again == *fighter)) std::abort();
  if (sim::hash::fingerprint(*fighter, *fighter) != sim::hash::fingerprint(*again, *again)) std::abort();
  for (const auto& move : fighter->moves) {
    if (fighter->find(move.id) > fighter->moves.size()) std::abort();
    (void)move.startup();
  }
  if (fighter->finishers().size() != fighter->damnations.size() + 1) std::abort();
  if (&fighter->finisher(fighter->damnations.size()) != &*sim::data::STAGE_KILL) std::abort();
  return 0;
}
