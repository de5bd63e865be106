#pragma once
// Key and pad bindings of both players.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune::controls {

// A keyboard key by its code name; code 0 is a key the platform reported without one.
struct Key {
  std::uint8_t code = 0;
  bool operator==(const Key&) const = default;
  auto operator<=>(const Key&) const = default;
};

inline constexpr Key UNIDENTIFIED{0};

// Every code name a key can have, in code order from 1.
const std::vector<std::string_view>& key_names();
// The key with this code name, if there is one.
std::optional<Key> key(std::string_view code_name);
// The code name of a key; empty for the unidentified key.
std::string_view code_name(Key k);

// Keys that may not be bound: the unidentified key, Enter, Escape and the function keys.
bool reserved(Key k);
// The name shown on the Controls page and on key caps, e.g. "W", "Num 4", "Up arrow", "Shift left".
std::string key_name(Key k);

enum class Signs : std::uint8_t { Xbox = 0, PlayStation = 1, Nintendo = 2 };

struct Button {
  std::array<std::string_view, 3> labels;  // by Signs
  std::uint8_t action;                     // the default action
};

// The eight bindable pad buttons in slot order: bottom, right, left and top face button, right
// bumper, right trigger, left bumper, left trigger.
inline constexpr std::array<Button, 8> BUTTONS{{
    {{"A", "Cross", "B"}, 6},
    {{"B", "Circle", "A"}, 7},
    {{"X", "Square", "Y"}, 4},
    {{"Y", "Triangle", "X"}, 5},
    {{"RB", "R1", "R"}, 8},
    {{"RT", "R2", "ZR"}, 8},
    {{"LB", "L1", "L"}, 9},
    {{"LT", "L2", "ZL"}, 10},
}};

inline constexpr std::size_t ACTIONS = 11;

struct Controls {
  std::array<std::array<Key, ACTIONS>, 2> keys;     // per player, in action order
  std::array<std::array<std::uint8_t, 8>, 2> pads;  // per player, an action index per slot

  Controls();  // the default bindings
  bool operator==(const Controls&) const = default;

  // Reads the "controls" value of the settings. Every defect of the value gives the default
  // record whole; it never fails on a well-formed value.
  static Controls lenient(const nlohmann::json& value);

  // Whether the record keeps the three rules of a binding in use.
  bool valid() const;

  // Labels of the pad buttons that perform `action` for `player`; without a style each label
  // is "Xbox / PlayStation".
  std::vector<std::string> buttons(std::size_t player, std::size_t action, std::optional<Signs> style) const;

  nlohmann::ordered_json to_json() const;
};

}  // namespace kestrune::controls
