// libFuzzer target for the replay text and the trial list: any text must be read or
// refused, never crash or hang; a replay that reads must come back unchanged through the
// writer, and its cursor must give exactly the steps it counts, in bounded time and memory
// whatever the counts say. A replay that reads fine is then played against two real
// fighters: a hostile one (huge counts, fighter ids that name nothing, a data hash of other
// fighters) must be refused or played, never crash.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "kestrune_sim/data.hpp"
#include "kestrune_sim/replay.hpp"
#include "kestrune_sim/trials.hpp"

namespace {

// Enough for a round or two; a longer replay is played only this far.
constexpr std::uint64_t MAX_STEPS = 20000;

std::shared_ptr<const sim::data::FighterDef> fixture(const char* id) {
  std::ifstream file(std::string(KESTRUNE_SOURCE_DIR) + "/kestrune_sim/testdata/" + id + ".ron");
  std::stringstream text;
  text << file.rdbuf();
  auto def = sim::data::FighterDef::from_ron(text.str());
  if (!def) std::abort();
  return std::make_shared<const sim::data::FighterDef>(std::move(*def));
}

void play(const sim::replay::Replay& replay) {
  static const auto bruiser = fixture("bruiser");
  static const auto caster = fixture("caster");
  for (const auto& defs : {sim::world::Defs{bruiser, caster}, sim::world::Defs{caster, bruiser}}) {
    auto start = replay.world(defs);
    if (!start) {
      if (start.error() == sim::replay::ReplayError::NotReproduced) std::abort();
      continue;
    }
    // Only the fingerprint decides: whatever the ids say, these are the fighters.
    if (replay.version != sim::replay::VERSION) std::abort();
    sim::world::World world = std::move(*start);
    auto cursor = replay.cursor();
    for (std::uint64_t step = 0; step < MAX_STEPS; ++step) {
      auto word = cursor.next();
      if (!word) break;
      world.step(*word);
    }
    (void)replay.check(world);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto replay = sim::replay::Replay::from_text(text)) {
    auto again = sim::replay::Replay::from_text(replay->to_text());
    if (!again || !(*again == *replay)) std::abort();
    const std::uint64_t steps = replay->steps();
    auto cursor = replay->cursor();
    if (cursor.remaining() != steps) std::abort();
    // The cursor is walked only as far as is cheap; what is left must add up.
    const std::uint64_t walk = std::min<std::uint64_t>(steps, 100000);
    for (std::uint64_t i = 0; i < walk; ++i) {
      if (!cursor.next()) std::abort();
    }
    if (cursor.remaining() != steps - walk) std::abort();
    if (steps == walk && (cursor.next() || !cursor.done())) std::abort();
    play(*replay);
  }

  if (auto list = sim::trials::read_list(text)) {
    for (const auto& [fighter, trials] : *list) {
      (void)fighter;
      for (const auto& trial : trials) (void)trial.steps.size();
    }
  }
  return 0;
}
