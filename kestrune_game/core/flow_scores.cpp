// The end of a scored run: whether the score earns a place, the initials entry and the
// high-score tables.

#include <algorithm>

#include "kestrune_game/core/flow.hpp"

namespace kestrune::flow {
namespace {

constexpr std::size_t SURVIVAL_TABLE = 5;
constexpr std::size_t LAST_LETTER = 2;
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 character at the start of `s`, 0 when there is none.
std::size_t character(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(0);
  if (c < 0x80) return 1;
  std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF.
  if (c == 0xE0 && byte(1) < 0xA0) return 0;
  if (c == 0xED && byte(1) > 0x9F) return 0;
  if (c == 0xF0 && byte(1) < 0x90) return 0;
  if (c == 0xF4 && byte(1) > 0x8F) return 0;
  return len;
}

// The bytes as text, each byte that starts no character replaced by U+FFFD, so the save
// file (which must be UTF-8) can always hold it.
std::string lossy(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) {
    std::size_t len = character(bytes);
    if (len == 0) {
      text += REPLACEMENT;
      len = 1;
    } else {
      text += bytes.substr(0, len);
    }
    bytes.remove_prefix(len);
  }
  return text;
}

}  // namespace

void Flow::rank(const save::Save& save) {
  orders.emplace_back(Order::Backdrop{});
  if (mode == Mode::Survival)
    table = SURVIVAL_TABLE;
  else
    table = static_cast<std::size_t>(ladder ? ladder->level : save.settings.level);
  auto [fits, n] = save.progress.place(tables()[table], score);
  if (!fits) {
    place.reset();
    return go(View::HighScores);
  }
  place = n;
  const auto& last = save.settings.initials;
  // Initials of another length (a hand-edited save) would not fit the three letters.
  if (last.size() == initials.size()) std::ranges::copy(last, initials.begin());
  go(View::Initials);
}

void Flow::write_initials(const MenuKeys& keys, save::Save& save) {
  std::size_t at = std::min(cursor, LAST_LETTER);
  if (keys.up != keys.down) {
    auto index = LETTERS.find(initials[at]);
    std::size_t i = index == std::string_view::npos ? 0 : index;
    std::size_t n = LETTERS.size();
    initials[at] = LETTERS[(i + (keys.up ? 1 : n - 1)) % n];
    return sound("step");
  }
  if ((keys.left || keys.back) && at > 0) {
    cursor = at - 1;
    return sound("step");
  }
  if ((keys.right || keys.confirm) && at < LAST_LETTER) {
    cursor = at + 1;
    return sound("step");
  }
  if (!keys.confirm && !keys.start) return;

  std::string text = lossy(std::string_view(initials.data(), initials.size()));
  save.settings.initials = text;
  sim::campaign::Record record;
  record.initials = std::move(text);
  record.points = score;
  if (mode == Mode::Arcade && ladder) {
    record.fighter = ladder->fighter;
    record.wins = static_cast<std::uint32_t>(ladder->stage + (cleared ? 1 : 0));
  } else {
    record.fighter = fighters[0];
    record.wins = beaten;
  }
  auto [kept, at_place] = save.progress.enter(tables()[table % tables().size()], std::move(record));
  place = kept ? std::optional(at_place) : std::nullopt;
  orders.emplace_back(Order::Store{});
  sound("parry");
  go(View::HighScores);
}

void Flow::browse_scores(const MenuKeys& keys) {
  if (mode == Mode::Demo) {
    orders.emplace_back(Order::Backdrop{});
    return go(View::Title);
  }
  if (keys.left != keys.right) {
    constexpr std::size_t N = 6;
    table = (table + (keys.right ? 1 : N - 1)) % N;
    // The highlight belongs to the table the entry was made in.
    place.reset();
    return sound("step");
  }
  if (keys.confirm || keys.back || keys.start) {
    ladder.reset();
    go(View::MainMenu, menu_cursor);
  }
}

}  // namespace kestrune::flow
