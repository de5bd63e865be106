/*
 * Checks the name list, the reserved keys, the shown names, the default bindings, the lenient
 * reader, the pad labels and the written form. The reader is tested with JSON text that mostly
 * differs from a good record in one place, and the result is compared with a whole Controls value.
 * Small helpers build that text and turn names into keys.
 */
#include "kestrune_game/core/controls.hpp"

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/read.hpp"

namespace kestrune::controls {
namespace {

// An unknown name is reported as a failure, but the test goes on with the unidentified key instead
// of dereferencing an empty optional.
Key k(std::string_view name) {
  auto found = key(name);
  EXPECT_TRUE(found.has_value()) << name;
  return found.value_or(UNIDENTIFIED);
}

// Text that does not parse is read as null, which gives the defaults. The expectation on the parse
// keeps a typing slip in a case from passing as a correctly refused value.
Controls read(std::string_view text) {
  auto doc = json_read::parse(text);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error());
  return Controls::lenient(doc.value_or(nlohmann::json{}));
}

constexpr std::string_view DEFAULT_KEYS =
    R"([["KeyW","KeyS","KeyA","KeyD","KeyU","KeyI","KeyJ","KeyK","KeyL","KeyO","KeyP"],)"
    R"(["ArrowUp","ArrowDown","ArrowLeft","ArrowRight","Numpad4","Numpad5","Numpad1","Numpad2","Numpad3","Numpad6","Numpad0"]])";

// Swaps the first player's up key, the only "KeyW" in the text, for the given name; the 6 counts
// its quotes. The name is not checked, so bad ones can be tried too.
std::string with_keys(std::string_view p1_up, std::string_view pads = "[[6,7,4,5,8,8,9,10],[6,7,4,5,8,8,9,10]]") {
  std::string keys(DEFAULT_KEYS);
  keys.replace(keys.find("\"KeyW\""), 6, fmt::format("\"{}\"", p1_up));
  return fmt::format(R"({{"keys":{},"pads":{}}})", keys, pads);
}

TEST(Controls, NameSetHas194DistinctNames) {
  const auto& names = key_names();
  EXPECT_EQ(names.size(), 194u);
  // A set drops repeats, so equal sizes prove the names distinct. A repeated name would leave its
  // second code out of reach, since the lookup stops at the first match.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 194u);
  for (std::string_view n : {"SuperLeft", "SuperRight", "Meta", "F1", "F35", "NumpadEnter", "IntlYen"}) {
    EXPECT_TRUE(key(n).has_value()) << n;
  }
  // "F0" and "F36" lie just outside the generated range, and "keyw" shows that case counts.
  for (std::string_view n : {"F36", "F0", "MetaLeft", "Super", "keyw", "", "Unidentified"}) {
    EXPECT_FALSE(key(n).has_value()) << n;
  }
  for (std::string_view n : names) {
    EXPECT_EQ(code_name(k(n)), n);
  }
}

TEST(Controls, Reserved) {
  EXPECT_TRUE(reserved(UNIDENTIFIED));
  for (std::string_view n : {"Enter", "Escape", "F1", "F11", "F35"}) {
    EXPECT_TRUE(reserved(k(n))) << n;
  }
  // Near misses: each of these resembles a reserved name or starts like one, but must stay
  // bindable.
  for (std::string_view n : {"NumpadEnter", "Fn", "FnLock", "KeyF", "Space"}) {
    EXPECT_FALSE(reserved(k(n))) << n;
  }
}

TEST(Controls, KeyNames) {
  struct Case {
    std::string_view code, shown;
  };
  // Covers each prefix rule and the general splitting of words. "NumLock" matters because it
  // begins like the number pad names but lacks the full "Numpad" prefix, so it is split as words.
  for (const auto& [code, shown] : std::vector<Case>{{"KeyW", "W"},
                                                     {"Digit5", "5"},
                                                     {"Digit0", "0"},
                                                     {"Numpad4", "Num 4"},
                                                     {"Numpad0", "Num 0"},
                                                     {"NumpadAdd", "Num Add"},
                                                     {"ArrowUp", "Up arrow"},
                                                     {"ArrowLeft", "Left arrow"},
                                                     {"ShiftLeft", "Shift left"},
                                                     {"PageDown", "Page down"},
                                                     {"NumLock", "Num lock"},
                                                     {"BracketLeft", "Bracket left"},
                                                     {"Space", "Space"},
                                                     {"F11", "F11"},
                                                     {"MediaPlayPause", "Media play pause"}}) {
    EXPECT_EQ(key_name(k(code)), shown) << code;
  }
  EXPECT_EQ(key_name(UNIDENTIFIED), "");
}

TEST(Controls, DefaultsAreValid) {
  Controls c;
  EXPECT_TRUE(c.valid());
  EXPECT_EQ(c.keys[0][0], k("KeyW"));
  EXPECT_EQ(c.keys[1][10], k("Numpad0"));
  // Action 8 sits on two slots, the right bumper and the right trigger, so that seven actions fill
  // eight buttons.
  EXPECT_EQ(c.pads[1], (std::array<std::uint8_t, 8>{6, 7, 4, 5, 8, 8, 9, 10}));
}

TEST(Controls, LenientReader) {
  // Differs from the defaults in one key. A case that expects this value therefore proves that the
  // text was really read, not replaced by the defaults.
  Controls custom;
  custom.keys[0][0] = k("KeyQ");
  Controls lp_twice;
  lp_twice.pads[0] = {4, 4, 5, 6, 7, 8, 9, 10};

  struct Case {
    std::string name;
    std::string text;
    Controls expected;
  };
  const std::string pads = "[[6,7,4,5,8,8,9,10],[6,7,4,5,8,8,9,10]]";
  // Many of the refused cases carry "KeyQ" beside a bad pad row. If the reader kept the good half,
  // the first key would differ from the default and the case would fail. Where substr(1) is used,
  // it drops the opening brace so that another member can be put in front.
  const std::vector<Case> cases{
      {"custom key kept", with_keys("KeyQ"), custom},
      {"array form", "[" + std::string(DEFAULT_KEYS).replace(2, 6, "\"KeyQ\"") + "," + pads + "]", custom},
      {"light punch on two buttons", with_keys("KeyW", "[[4,4,5,6,7,8,9,10],[6,7,4,5,8,8,9,10]]"), lp_twice},
      {"other member ignored", R"({"extra":[1,{"a":null}],)" + with_keys("KeyQ").substr(1), custom},
      {"enter", with_keys("Enter"), Controls{}},
      {"escape", with_keys("Escape"), Controls{}},
      {"function key", with_keys("F5"), Controls{}},
      {"same key twice in one player", with_keys("KeyS"), Controls{}},
      {"same key across players", with_keys("ArrowUp"), Controls{}},
      {"unknown name", with_keys("KeyWW"), Controls{}},
      {"key not a string", R"({"keys":[[1,2,3,4,5,6,7,8,9,10,11],[]],"pads":[]})", Controls{}},
      {"no special on the pad", with_keys("KeyQ", "[[6,7,4,5,8,8,9,9],[6,7,4,5,8,8,9,10]]"), Controls{}},
      {"direction on the pad", with_keys("KeyQ", "[[0,7,4,5,8,8,9,10],[6,7,4,5,8,8,9,10]]"), Controls{}},
      {"action 11", with_keys("KeyQ", "[[11,7,4,5,8,8,9,10],[6,7,4,5,8,8,9,10]]"), Controls{}},
      {"negative action", with_keys("KeyQ", "[[-6,7,4,5,8,8,9,10],[6,7,4,5,8,8,9,10]]"), Controls{}},
      {"fractional action", with_keys("KeyQ", "[[6.0,7,4,5,8,8,9,10],[6,7,4,5,8,8,9,10]]"), Controls{}},
      {"seven pads", with_keys("KeyQ", "[[6,7,4,5,8,9,10],[6,7,4,5,8,8,9,10]]"), Controls{}},
      {"one player", with_keys("KeyQ", "[[6,7,4,5,8,8,9,10]]"), Controls{}},
      {"three element array", "[" + std::string(DEFAULT_KEYS) + "," + pads + ",1]", Controls{}},
      {"keys twice", fmt::format(R"({{"keys":{},{})", DEFAULT_KEYS, with_keys("KeyQ").substr(1)), Controls{}},
      {"pads missing", R"({"keys":)" + std::string(DEFAULT_KEYS) + "}", Controls{}},
      {"a string", R"("controls")", Controls{}},
      {"null", "null", Controls{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.text), c.expected) << c.name;
  }
}

TEST(Controls, Buttons) {
  Controls c;
  using V = std::vector<std::string>;
  // One action on two buttons gives two labels, bumper first because its slot comes first.
  EXPECT_EQ(c.buttons(0, 8, Signs::Nintendo), (V{"R", "ZR"}));
  EXPECT_EQ(c.buttons(0, 8, std::nullopt), (V{"RB / R1", "RT / R2"}));
  EXPECT_EQ(c.buttons(1, 6, std::nullopt), (V{"A / Cross"}));
  EXPECT_EQ(c.buttons(0, 10, Signs::PlayStation), (V{"L2"}));
  // Directions 0 to 3 have no pad button in the defaults, so the list is empty.
  for (std::size_t direction = 0; direction < 4; ++direction) {
    EXPECT_TRUE(c.buttons(0, direction, Signs::Xbox).empty());
  }
}

TEST(Controls, WrittenFormReadsBack) {
  Controls c;
  // Both changes keep the record valid, or reading it back would give the defaults: "Semicolon" is
  // not bound elsewhere, and the reversed row still covers actions 4 to 10, with 4 twice.
  c.keys[1][4] = k("Semicolon");
  c.pads[1] = {10, 9, 8, 7, 6, 5, 4, 4};
  std::string text = c.to_json().dump();
  // The text itself is checked as well as the round trip, which alone would not notice a change in
  // member order or layout.
  EXPECT_TRUE(text.starts_with(R"({"keys":[["KeyW",)")) << text;
  EXPECT_NE(text.find(R"("pads":[[6,7,4,5,8,8,9,10],[10,9,8,7,6,5,4,4]]})"), std::string::npos) << text;
  EXPECT_EQ(read(text), c);
}

}  // namespace
}  // namespace kestrune::controls
