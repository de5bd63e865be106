#pragma once

#include <cstdint>

namespace sim::input {

// The six fight buttons; the value is the index used by the data files and hashes.
enum class Button : std::uint8_t { LP, HP, LK, HK, Block, Throw };

}  // namespace sim::input
