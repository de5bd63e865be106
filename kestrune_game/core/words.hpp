#pragma once
// The English-to-German text table and the language texts are shown in.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrune::words {

enum class Language : std::uint8_t { English = 0, German = 1 };

struct Words {
  std::unordered_map<std::string, std::string> table;  // English text -> German text
  Language language = Language::English;

  // The text to show for an English text in the active language.
  std::string say(std::string_view text) const;
  // say() of a template with its "{}" placeholders filled in order; surplus placeholders
  // vanish and surplus arguments are ignored.
  std::string fill(std::string_view text, std::span<const std::string> args) const;

  // Reads "words/de.ron" from the asset folder. The error is the message to show after
  // "kestrune: ".
  static std::expected<Words, std::string> load(const std::filesystem::path& assets, Language language);
};

// The table from the text of "words/de.ron"; the error is the notation reader's.
std::expected<std::unordered_map<std::string, std::string>, std::string> parse_table(std::string_view text);

}  // namespace kestrune::words
