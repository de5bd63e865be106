// libFuzzer target for the replay text and the trial list: any text must be read or
// refused, never crash or hang; a replay that reads must come back unchanged through the
// writer, and playing its inputs must expand to exactly the steps it counts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrune_sim/replay.hpp"
#include "kestrune_sim/trials.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto replay = sim::replay::Replay::from_text(text)) {
        auto again = sim::replay::Replay::from_text(replay->to_text());
        if (!again || !(*again == *replay)) std::abort();
        std::uint64_t steps = 0;
        for (const auto& entry : replay->inputs) steps += entry.count;
        // Expanding a huge count is the caller's memory; only check what is cheap.
        if (steps <= 100000 && replay->expand().size() != steps) std::abort();
    }

    if (auto list = sim::trials::read_list(text)) {
        for (const auto& [fighter, trials] : *list) {
            (void)fighter;
            for (const auto& trial : trials) (void)trial.steps.size();
        }
    }
    return 0;
}
