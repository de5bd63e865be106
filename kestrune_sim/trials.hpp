#pragma once

// Combo trials: the list read from "trials.ron", the translation of commands into input
// frames, the training ring, the demonstrator and the referee.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim::trials {

// One move of a trial: how long the demonstration pauses first, and what to perform
// (a move id, an enhanced move's id, or "jump").
struct Step {
    std::uint16_t wait = 0;
    std::string move;

    friend bool operator==(const Step&, const Step&) = default;
};

struct Trial {
    std::int32_t gap = 0;  // distance between the fighters at the start
    std::vector<Step> steps;

    friend bool operator==(const Trial&, const Trial&) = default;
};

// Fighter id to that fighter's trials, in the order the menus offer them.
using TrialList = std::map<std::string, std::vector<Trial>>;

// Reads the text of "trials.ron". A fighter named twice keeps its later list.
std::expected<TrialList, std::string> read_list(std::string_view text);

}  // namespace sim::trials
