/*
 * Maps key code names to one-byte codes and back, and builds, checks, reads and writes the
 * bindings of two players. One list of names, built on first use, underlies it all: a key's code
 * is its position in that list plus one, and both lookups go through it. Settings pass through a
 * shape check, then a name and number check, then valid(), and a failure at any stage yields the
 * default record. Writing turns codes back into names, so the stored text does not depend on the
 * order of the list.
 */
#include "kestrune_game/core/controls.hpp"

#include <algorithm>
#include <bitset>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/read.hpp"
#include "kestrune_sim/campaign.hpp"

namespace kestrune::controls {
namespace {

// Order matters here only within a run of the program, since codes are positions and the written
// form holds names. The list has to stay at 255 names or fewer, because a code is a single byte
// and 0 is taken.
std::vector<std::string_view> build_names() {
  std::vector<std::string_view> names{
      // writing keys
      "Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma", "Digit0", "Digit1", "Digit2", "Digit3",
      "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9", "Equal", "IntlBackslash", "IntlRo", "IntlYen", "KeyA",
      "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO",
      "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ", "Minus", "Period",
      "Quote", "Semicolon", "Slash",
      // functional keys
      "AltLeft", "AltRight", "Backspace", "CapsLock", "ContextMenu", "ControlLeft", "ControlRight", "Enter",
      "SuperLeft", "SuperRight", "ShiftLeft", "ShiftRight", "Space", "Tab", "Convert", "KanaMode", "Lang1", "Lang2",
      "Lang3", "Lang4", "Lang5", "NonConvert",
      // control pad and arrows
      "Delete", "End", "Help", "Home", "Insert", "PageDown", "PageUp", "ArrowDown", "ArrowLeft", "ArrowRight",
      "ArrowUp",
      // number pad
      "NumLock", "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8",
      "Numpad9", "NumpadAdd", "NumpadBackspace", "NumpadClear", "NumpadClearEntry", "NumpadComma", "NumpadDecimal",
      "NumpadDivide", "NumpadEnter", "NumpadEqual", "NumpadHash", "NumpadMemoryAdd", "NumpadMemoryClear",
      "NumpadMemoryRecall", "NumpadMemoryStore", "NumpadMemorySubtract", "NumpadMultiply", "NumpadParenLeft",
      "NumpadParenRight", "NumpadStar", "NumpadSubtract",
      // function row
      "Escape", "Fn", "FnLock", "PrintScreen", "ScrollLock", "Pause",
      // media keys
      "BrowserBack", "BrowserFavorites", "BrowserForward", "BrowserHome", "BrowserRefresh", "BrowserSearch",
      "BrowserStop", "Eject", "LaunchApp1", "LaunchApp2", "LaunchMail", "MediaPlayPause", "MediaSelect", "MediaStop",
      "MediaTrackNext", "MediaTrackPrevious", "Power", "Sleep", "AudioVolumeDown", "AudioVolumeMute", "AudioVolumeUp",
      "WakeUp",
      // legacy keys
      "Meta", "Hyper", "Turbo", "Abort", "Resume", "Suspend", "Again", "Copy", "Cut", "Find", "Open", "Paste", "Props",
      "Select", "Undo", "Hiragana", "Katakana"};
  // The list holds views, not strings, so the generated names F1 to F35 need storage that outlives
  // this call. The static array provides it, and it must not be changed once the views are taken.
  static const std::array<std::string, 35> fkeys = [] {
    std::array<std::string, 35> f;
    for (std::size_t i = 0; i < f.size(); ++i) {
      f[i] = fmt::format("F{}", i + 1);
    }
    return f;
  }();
  for (const auto& f : fkeys) {
    names.emplace_back(f);
  }
  return names;
}

// Dereferences the lookup without a check, so the name must be in the list. It is meant for
// literals such as those in the default table, not for names read from settings.
Key named(std::string_view name) { return *key(name); }

// True for F followed by digits alone with a value up to 255. "Fn" and "FnLock" fail at the letter
// n, and a lone "F" is too short.
bool is_function_key(std::string_view name) {
  if (name.size() < 2 || name.front() != 'F') {
    return false;
  }
  unsigned value = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Stopping here keeps a long run of digits from overflowing: "F256" is refused as soon as
    // value reaches 256.
    if (value > 255) {
      return false;
    }
  }
  return true;
}

// Either form of the value, as a pair of (keys, pads) values; none when its shape is wrong.
std::optional<std::pair<const nlohmann::json*, const nlohmann::json*>> members(const nlohmann::json& value) {
  // In the array form position decides: element 0 is the keys, element 1 the pads. The pointers
  // returned from either form point into the caller's value, which must outlive them.
  if (value.is_array()) {
    if (value.size() != 2) {
      return std::nullopt;
    }
    return std::pair{&value[0], &value[1]};
  }
  if (!value.is_object() || json_read::duplicate(value, {"keys", "pads"})) {
    return std::nullopt;
  }
  auto keys = value.find("keys");
  auto pads = value.find("pads");
  if (keys == value.end() || pads == value.end()) {
    return std::nullopt;
  }
  return std::pair{&*keys, &*pads};
}

}  // namespace

const std::vector<std::string_view>& key_names() {
  static const std::vector<std::string_view> names = build_names();
  return names;
}

// Linear search with exact, case-sensitive comparison. The first name gets code 1, which leaves 0
// free for the unidentified key.
std::optional<Key> key(std::string_view name) {
  const auto& names = key_names();
  auto it = std::ranges::find(names, name);
  if (it == names.end()) {
    return std::nullopt;
  }
  return Key{static_cast<std::uint8_t>(it - names.begin() + 1)};
}

std::string_view code_name(Key k) {
  const auto& names = key_names();
  // Checks both ends before the subtraction below: code 0 would wrap around, and a code past the
  // list would read beyond it.
  if (k.code == 0 || k.code > names.size()) {
    return {};
  }
  return names[k.code - 1];
}

bool reserved(Key k) {
  auto name = code_name(k);
  // An empty name covers code 0 and codes past the end of the list. Whole names are compared, so
  // "NumpadEnter" stays bindable although "Enter" is not.
  return name.empty() || name == "Enter" || name == "Escape" || is_function_key(name);
}

std::string key_name(Key k) {
  std::string_view name = code_name(k);
  // Cuts by length alone, so each use has to follow a starts_with test for the same prefix.
  auto rest = [&](std::string_view prefix) { return name.substr(prefix.size()); };
  if (name.starts_with("Key")) {
    return std::string(rest("Key"));
  }
  if (name.starts_with("Digit")) {
    return std::string(rest("Digit"));
  }
  if (name.starts_with("Numpad")) {
    return fmt::format("Num {}", rest("Numpad"));
  }
  if (name.starts_with("Arrow")) {
    return fmt::format("{} arrow", rest("Arrow"));
  }
  std::string words;
  // Remaining names are split at capitals, which become lower case except for the first:
  // "PageDown" gives "Page down". Digits pass through, so "F11" is unchanged, and an empty name
  // gives an empty string.
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (i > 0 && c >= 'A' && c <= 'Z') {
      words += ' ';
      words += static_cast<char>(c - 'A' + 'a');
    } else {
      words += c;
    }
  }
  return words;
}

Controls::Controls() {
  // Columns are action indexes. The first four are the directions, which valid() bars from the
  // pads; 4 to 10 are the actions that a pad has to cover.
  constexpr std::array<std::array<std::string_view, ACTIONS>, 2> names{{
      {"KeyW", "KeyS", "KeyA", "KeyD", "KeyU", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyO", "KeyP"},
      {"ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Numpad4", "Numpad5", "Numpad1", "Numpad2", "Numpad3",
       "Numpad6", "Numpad0"},
  }};
  for (std::size_t p = 0; p < 2; ++p) {
    for (std::size_t a = 0; a < ACTIONS; ++a) {
      keys[p][a] = named(names[p][a]);
    }
    for (std::size_t s = 0; s < BUTTONS.size(); ++s) {
      pads[p][s] = BUTTONS[s].action;
    }
  }
}

bool Controls::valid() const {
  // Declared outside the loop over players, so a key may appear once in the whole record, not once
  // per player. 256 bits cover any value of the one-byte code.
  std::bitset<256> seen;
  for (const auto& player : keys) {
    for (Key k : player) {
      if (reserved(k) || seen[k.code]) {
        return false;
      }
      seen[k.code] = true;
    }
  }
  for (const auto& player : pads) {
    // Starts afresh for each player, since both may use the same pad layout. Eight slots must
    // cover the seven actions 4 to 10, so a valid row repeats exactly one action, as the defaults
    // do with 8.
    std::bitset<ACTIONS> bound;
    for (std::uint8_t action : player) {
      // The upper bound also guards the bitset access below, which does not check its index.
      if (action < 4 || action >= ACTIONS) {
        return false;
      }
      bound[action] = true;
    }
    for (std::size_t a = 4; a < ACTIONS; ++a) {
      if (!bound[a]) {
        return false;
      }
    }
  }
  return true;
}

Controls Controls::lenient(const nlohmann::json& value) {
  auto parts = members(value);
  if (!parts) {
    return {};
  }
  const auto& [keys_value, pads_value] = *parts;
  // Sizes and types are settled before elements are taken, because the library throws when a value
  // is read as the wrong type.
  if (!keys_value->is_array() || keys_value->size() != 2 || !pads_value->is_array() || pads_value->size() != 2) {
    return {};
  }
  // Starts as the defaults and is overwritten cell by cell. An early return hands back a fresh
  // default record, so a half-read one never escapes.
  Controls c;
  for (std::size_t p = 0; p < 2; ++p) {
    const auto& ks = (*keys_value)[p];
    const auto& ps = (*pads_value)[p];
    if (!ks.is_array() || ks.size() != ACTIONS || !ps.is_array() || ps.size() != BUTTONS.size()) {
      return {};
    }
    for (std::size_t a = 0; a < ACTIONS; ++a) {
      if (!ks[a].is_string()) {
        return {};
      }
      auto k = key(ks[a].get_ref<const std::string&>());
      if (!k) {
        return {};
      }
      c.keys[p][a] = *k;
    }
    for (std::size_t s = 0; s < BUTTONS.size(); ++s) {
      const auto& n = ps[s];
      // Negative numbers and fractions such as 6.0 are not unsigned integers and are refused. The
      // comparison is made at 64 bits, before narrowing, or 260 would turn into action 4.
      if (!n.is_number_unsigned() || n.get<std::uint64_t>() >= ACTIONS) {
        return {};
      }
      c.pads[p][s] = static_cast<std::uint8_t>(n.get<std::uint64_t>());
    }
  }
  // The cells are well formed by now; this catches what depends on their meaning, such as reserved
  // or repeated keys, directions on a pad and actions without a button.
  if (!c.valid()) {
    return {};
  }
  return c;
}

// Walks the slots in order, so an action on several buttons gives several labels in slot order. In
// a valid record a direction gives an empty list. The player index is not checked and must be 0 or
// 1.
std::vector<std::string> Controls::buttons(std::size_t player, std::size_t action, std::optional<Signs> style) const {
  std::vector<std::string> labels;
  for (std::size_t s = 0; s < BUTTONS.size(); ++s) {
    if (pads[player][s] != action) {
      continue;
    }
    const auto& l = BUTTONS[s].labels;
    if (style) {
      labels.emplace_back(l[static_cast<std::size_t>(*style)]);
    } else {
      labels.push_back(fmt::format("{} / {}", l[0], l[1]));
    }
  }
  return labels;
}

nlohmann::ordered_json Controls::to_json() const {
  auto key_json = [](Key k) -> nlohmann::ordered_json {
    if (k == UNIDENTIFIED) {
      // An object instead of a string marks a key without a name. lenient() takes only strings in
      // this place, so a record holding such a cell reads back as the defaults.
      return {{"Unidentified", "Unidentified"}};
    }
    return std::string(code_name(k));
  };
  // The ordered type keeps members as inserted, which puts "keys" before "pads" in the written
  // text.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["keys"] = nlohmann::ordered_json::array();
  for (const auto& player : keys) {
    auto row = nlohmann::ordered_json::array();
    for (Key k : player) {
      row.push_back(key_json(k));
    }
    out["keys"].push_back(std::move(row));
  }
  out["pads"] = nlohmann::ordered_json::array();
  for (const auto& player : pads) {
    auto row = nlohmann::ordered_json::array();
    for (std::uint8_t a : player) {
      row.push_back(static_cast<unsigned>(a));
    }
    out["pads"].push_back(std::move(row));
  }
  return out;
}

}  // namespace kestrune::controls
