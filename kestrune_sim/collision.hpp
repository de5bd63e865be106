#pragma once

#include <cstdint>

namespace sim::collision {

// A box relative to its owner: x is the centre's offset towards the owner's facing,
// y the lower edge above the owner, w the full width, h the height.
struct LocalBox {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;

    friend bool operator==(const LocalBox&, const LocalBox&) = default;
};

}  // namespace sim::collision
