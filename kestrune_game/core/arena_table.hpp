#pragma once
// The eight arenas and the fighter each is home to: a table of plain values, so the menu logic
// can use it without the arena files' readers.

#include <array>
#include <string_view>

namespace kestrune::arena {

struct ArenaEntry {
  std::string_view id;
  std::string_view title;
  std::string_view host;  // the fighter at home here
};

// The eight arenas in the order the arena page lists them.
inline constexpr std::array<ArenaEntry, 8> ARENAS{{
    {"firmament", "Shattered Firmament", "lucifer"},
    {"helheim", "Gates of Helheim", "hel"},
    {"cathedral", "Blood Cathedral", "lord"},
    {"throne", "Crimson Throne", "queen"},
    {"masquerade", "Rotting Masquerade", "marquis"},
    {"aerie", "Storm Aerie", "harpy"},
    {"ossuary", "Ossuary of Hours", "reaper"},
    {"ninth", "Ninth Circle", "devil"},
}};

// The home arena of a fighter id, compared exactly; "firmament" for any other id.
std::string_view home(std::string_view fighter);

}  // namespace kestrune::arena
