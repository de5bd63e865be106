/*
 * Looks up English texts in a table and fills templates with arguments. load() reads the file and
 * hands it to parse_table(); after that fill() goes through say(), so a template is translated
 * before its placeholders are replaced. A text that finds no match is shown unchanged and raises
 * no error.
 */
#include "kestrune_game/core/words.hpp"

#include <optional>

#include <fmt/format.h>

#include "kestrune_game/core/cli.hpp"
#include "notation/notation.hpp"

namespace kestrune::words {
namespace {

// Both halves around the first `separator`, translated, when both are in the table.
std::optional<std::string> halves(const std::unordered_map<std::string, std::string>& table, std::string_view text,
                                  std::string_view separator) {
  auto cut = text.find(separator);
  if (cut == std::string_view::npos) {
    return std::nullopt;
  }
  auto head = table.find(std::string(text.substr(0, cut)));
  auto tail = table.find(std::string(text.substr(cut + separator.size())));
  // One unknown half rejects the pair, so a text is never shown half translated.
  if (head == table.end() || tail == table.end()) {
    return std::nullopt;
  }
  return head->second + std::string(separator) + tail->second;
}

}  // namespace

std::string Words::say(std::string_view text) const {
  if (language == Language::English || table.empty()) {
    return std::string(text);
  }
  // The whole text goes first, so an entry of its own wins over one joined from halves.
  if (auto whole = table.find(std::string(text)); whole != table.end()) {
    return whole->second;
  }
  // A failed comma cut still leaves the colon to try: "Arcade: Mercy, Torment" has no entry for
  // "Arcade: Mercy" but can match as "Arcade" and "Mercy, Torment".
  if (auto joined = halves(table, text, ", ")) {
    return *joined;
  }
  if (auto joined = halves(table, text, ": ")) {
    return *joined;
  }
  return std::string(text);
}

std::string Words::fill(std::string_view text, std::span<const std::string> args) const {
  const std::string said = say(text);
  std::string_view rest = said;
  std::string out;
  std::size_t used = 0;
  for (auto at = rest.find("{}"); at != std::string_view::npos; at = rest.find("{}")) {
    out += rest.substr(0, at);
    if (used < args.size()) {
      out += args[used];
    }
    ++used;
    // Moves past the placeholder in the template alone, so a "{}" inside an argument is not filled
    // again.
    rest.remove_prefix(at + 2);
  }
  out += rest;
  return out;
}

std::expected<std::unordered_map<std::string, std::string>, std::string> parse_table(std::string_view text) {
  auto table = notation::from_text<std::unordered_map<std::string, std::string>>(text);
  if (!table) {
    return std::unexpected(table.error().text());
  }
  return std::move(*table);
}

std::expected<Words, std::string> Words::load(const std::filesystem::path& assets, Language language) {
  // The file is read whatever the language, so a missing or malformed one is an error in English
  // too.
  auto text = cli::read_text(assets / "words" / "de.ron");
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  auto table = parse_table(*text);
  if (!table) {
    return std::unexpected(fmt::format("words/de.ron: {}", table.error()));
  }
  return Words{std::move(*table), language};
}

}  // namespace kestrune::words
