// The settings pages and the controls page. They change the live settings; the save file is
// written when a page is left.

#include <algorithm>

#include "kestrune_game/core/flow.hpp"

namespace kestrune::flow {
namespace {

constexpr std::uint32_t LOUDEST = 10;
constexpr std::size_t COLUMNS = 4;
constexpr std::size_t KEYBOARD_COLUMNS = 2;
// Rows 0..3 of the controls page are the directions, which a pad's stick serves.
constexpr std::size_t FIRST_BUTTON_ROW = 4;

// The value after (step +1) or before (-1) `value` in a cycle, wrapping at both ends; a
// value outside the cycle counts as its first entry.
template <class T, std::size_t N>
T cycle(const std::array<T, N>& values, T value, int step) {
  auto found = std::ranges::find(values, value);
  std::size_t i = found == values.end() ? 0 : static_cast<std::size_t>(found - values.begin());
  return values[(i + (step > 0 ? 1 : N - 1)) % N];
}

template <class E, std::size_t N>
E cycle_enum(E value, int step) {
  auto i = static_cast<std::size_t>(value);
  if (i >= N) i = 0;
  return static_cast<E>((i + (step > 0 ? 1 : N - 1)) % N);
}

// One step of a volume: held within 0..10 by left and right, while confirm, which means
// "one louder", turns the loudest into silence so the row can be cycled with one button.
std::uint32_t volume(std::uint32_t value, int step, bool confirmed) {
  if (confirmed) return value >= LOUDEST ? 0 : value + 1;
  if (step > 0) return std::min(value + 1, LOUDEST);
  return value == 0 ? 0 : std::min(value, LOUDEST + 1) - 1;
}

// Changes the setting of a value row; false for the rows that open a page or leave.
bool change(save::Settings& s, Setting kind, int step, bool confirmed) {
  switch (kind) {
    case Setting::Language:
      s.language = s.language == words::Language::German ? words::Language::English : words::Language::German;
      return true;
    case Setting::Music: s.music = volume(s.music, step, confirmed); return true;
    case Setting::Effects: s.effects = volume(s.effects, step, confirmed); return true;
    case Setting::Gore: s.gore = cycle_enum<cli::Gore, 3>(s.gore, step); return true;
    case Setting::RoundLength: s.seconds = cycle(ROUND_SECONDS, s.seconds, step); return true;
    case Setting::Rumble: s.rumble = !s.rumble; return true;
    case Setting::Quality: s.quality = cycle_enum<save::Quality, 4>(s.quality, step); return true;
    case Setting::Sharpness: s.lines = cycle(SHARPNESS, s.lines, step); return true;
    case Setting::Frames: s.frames = cycle(FRAMES, s.frames, step); return true;
    case Setting::Fullscreen: s.fullscreen = !s.fullscreen; return true;
    case Setting::SmallPrint: s.large = !s.large; return true;
    case Setting::Markers: s.markers = !s.markers; return true;
    case Setting::Flashes: s.calm = !s.calm; return true;
    default: return false;
  }
}

}  // namespace

std::string_view setting_label(Setting row) {
  static constexpr std::array<std::string_view, 18> LABELS{
      "Language",
      "Music",
      "Effects",
      "Gore",
      "Round length",
      "Rumble",
      "Picture",
      "Reading and seeing",
      "Controls",
      "Credits",
      "Picture quality",
      "Sharpness",
      "Pictures a second",
      "Full screen",
      "Small print",
      "Numbers above fighters",
      "Flashes and shaking",
      "Back",
  };
  auto i = static_cast<std::size_t>(row);
  return i < LABELS.size() ? LABELS[i] : "";
}

std::span<const Setting> settings_rows(View page) {
  using enum Setting;
  static constexpr std::array OPTIONS{Language, Music,   Effects,  Gore,    RoundLength, Rumble,
                                      Picture,  Reading, Controls, Credits, Back};
  static constexpr std::array PICTURE{Quality, Sharpness, Frames, Fullscreen, Back};
  static constexpr std::array READING{SmallPrint, Markers, Flashes, Back};
  switch (page) {
    case View::OptionsMenu: return OPTIONS;
    case View::Picture: return PICTURE;
    case View::Reading: return READING;
    default: return {};
  }
}

void Flow::adjust_options(const MenuKeys& keys, save::Save& save) {
  auto back = [&] {
    orders.emplace_back(Order::Store{});
    if (page == View::Picture) return go(View::OptionsMenu, static_cast<std::size_t>(Setting::Picture));
    if (page == View::Reading) return go(View::OptionsMenu, static_cast<std::size_t>(Setting::Reading));
    go(View::MainMenu, menu_cursor);
  };
  if (keys.back) return back();
  auto rows = settings_rows(page);
  if (rows.empty()) return;
  auto [confirmed, row] = list(keys, rows.size());
  Setting kind = rows[row];
  int way = 0;
  if (confirmed) {
    switch (kind) {
      case Setting::Picture: return go(View::Picture, 0);
      case Setting::Reading: return go(View::Reading, 0);
      case Setting::Controls: column = 0; return go(View::ControlsMenu, 0);
      case Setting::Credits: return go(View::Credits, 0);
      case Setting::Back: return back();
      default: way = 1; break;
    }
  } else {
    way = (keys.right ? 1 : 0) - (keys.left ? 1 : 0);
    if (way == 0) return;
  }
  if (change(save.settings, kind, way, confirmed)) sound("step");
}

void Flow::choose_control(const MenuKeys& keys, save::Save& save) {
  constexpr auto CONTROLS_ROW = static_cast<std::size_t>(Setting::Controls);
  if (keys.back) {
    orders.emplace_back(Order::Store{});
    return go(View::OptionsMenu, CONTROLS_ROW);
  }
  if (keys.left != keys.right) {
    column = (column % COLUMNS + (keys.right ? 1 : COLUMNS - 1)) % COLUMNS;
    sound("step");
  }
  auto [confirmed, row] = list(keys, controls::ACTIONS + 2);
  if (!confirmed) return;
  if (row == CONTROL_DEFAULTS) {
    // Written with the rest when the page is left.
    save.settings.controls = controls::Controls{};
    return;
  }
  if (row == CONTROL_BACK) {
    orders.emplace_back(Order::Store{});
    return go(View::OptionsMenu, CONTROLS_ROW);
  }
  rebinding = column < KEYBOARD_COLUMNS || row >= FIRST_BUTTON_ROW;
}

}  // namespace kestrune::flow
