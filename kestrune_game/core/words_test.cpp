/*
 * Covers the text lookup, the filling of templates and the loading of the table, the last with
 * files written to a scratch folder. Most lookups use one small hand-made table, while the final
 * test reads the shipped one and checks it as data.
 */
#include "kestrune_game/core/words.hpp"

#include <gtest/gtest.h>

#include "kestrune_game/testing/testutil.hpp"

namespace kestrune::words {
namespace {

using testing::Scratch;
using testing::write_file;

// "Pause" maps to a text that differs from the English, so a missed lookup cannot pass unnoticed.
// "Mercy, Torment" has an entry unlike its joined halves, which shows whether the whole text was
// matched.
Words german() {
  return Words{{{"Pause", "Pause!"},
                {"Round {}", "Runde {}"},
                {"{} wins", "Sieg für {}"},
                {"Light punch", "Leichter Schlag"},
                {"Heavy kick", "Schwerer Tritt"},
                {"Arcade", "Spielhalle"},
                {"Mercy", "Gnade"},
                {"Mercy, Torment", "Gnade und Qual"},
                {"a, b", "A und B"},
                {"c", "C"}},
               Language::German};
}

TEST(Words, Say) {
  Words w = german();
  struct Case {
    std::string text, shown;
  };
  // "a, b, c" stays as it is although "a, b" and "c" both have entries, because the first cut
  // leaves "a" and "b, c". In "Light punch: Heavy kick, Pause" each cut leaves a half without an
  // entry, and halves are not cut again.
  for (const auto& [text, shown] : std::vector<Case>{
           {"Pause", "Pause!"},
           {"Light punch, Heavy kick", "Leichter Schlag, Schwerer Tritt"},
           {"Light punch, Nothing", "Light punch, Nothing"},
           {"Arcade: Mercy", "Spielhalle: Gnade"},
           {"Arcade: Mercy, Torment", "Spielhalle: Gnade und Qual"},  // ", " halves fail, ": " halves hold
           {"Mercy, Torment, Pause", "Mercy, Torment, Pause"},        // cut only at the first ", "
           {"a, b, c", "a, b, c"},
           {"Light punch: Heavy kick, Pause", "Light punch: Heavy kick, Pause"},
           {"Unknown", "Unknown"},
           {"", ""},
       }) {
    EXPECT_EQ(w.say(text), shown) << text;
  }
  Words english = german();
  english.language = Language::English;
  EXPECT_EQ(english.say("Pause"), "Pause");
  // An empty table returns the text as given in either language.
  for (Language l : {Language::English, Language::German}) {
    Words empty{{}, l};
    EXPECT_EQ(empty.say("Pause"), "Pause");
    EXPECT_EQ(empty.say("Light punch, Heavy kick"), "Light punch, Heavy kick");
  }
}

TEST(Words, Fill) {
  Words w = german();
  using A = std::vector<std::string>;
  EXPECT_EQ(w.fill("{} wins", A{"Hel"}), "Sieg für Hel");
  EXPECT_EQ(w.fill("Round {}", A{"3"}), "Runde 3");
  Words english = w;
  english.language = Language::English;
  EXPECT_EQ(english.fill("{} wins", A{"Hel"}), "Hel wins");
  // The template has no entry, so it is filled as it stands; the second placeholder has no
  // argument and leaves nothing behind, though the space before it stays.
  EXPECT_EQ(w.fill("{} and {}", A{"one"}), "one and ");
  EXPECT_EQ(w.fill("{}{}", A{"a", "b", "c"}), "ab");
  EXPECT_EQ(w.fill("x {}", A{"end"}), "x end");
  EXPECT_EQ(w.fill("no holes", A{"ignored"}), "no holes");
  EXPECT_EQ(w.fill("{", A{"x"}), "{");
  EXPECT_EQ(w.fill("{}", A{"{}"}), "{}");  // arguments are inserted as they are
}

TEST(Words, Load) {
  Scratch assets;
  std::filesystem::create_directories(assets / "words");

  // The error must start with the full path of the file and carry the system's reason, so the
  // message alone tells which file was sought.
  auto missing = Words::load(assets.path() / "nowhere", Language::German);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with((assets.path() / "nowhere" / "words" / "de.ron").string() + ": "))
      << missing.error();
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

  // Pins what the reader accepts: a trailing comma, a comment after the table, and a repeated key,
  // of which the last value counts.
  write_file(assets / "words" / "de.ron", "{\"a\": \"b\", \"a\": \"c\", \"x\": \"y\",} // fine\n");
  auto loaded = Words::load(assets.path(), Language::German);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->table.at("a"), "c");
  EXPECT_EQ(loaded->language, Language::German);

  // In turn: text after the table, a value that is not a string, a list, an empty file and a
  // missing colon. Loading in English shows that the table is checked in that language too.
  for (std::string bad : {"{\"a\": \"b\"} x", "{\"a\": 1}", "[\"a\"]", "", "{\"a\" \"b\"}"}) {
    write_file(assets / "words" / "de.ron", bad);
    auto refused = Words::load(assets.path(), Language::English);
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().starts_with("words/de.ron: ")) << refused.error();
  }
}

TEST(Words, ShippedTableKeepsEveryPlaceholder) {
  auto words = Words::load(std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets", Language::German);
  ASSERT_TRUE(words) << words.error();
  EXPECT_FALSE(words->table.empty());
  auto holes = [](const std::string& s) {
    std::size_t n = 0;
    // Steps on by two, the length of a placeholder, so "{}{}" counts as 2.
    for (auto at = s.find("{}"); at != std::string::npos; at = s.find("{}", at + 2)) {
      ++n;
    }
    return n;
  };
  for (const auto& [english, german] : words->table) {
    // A German text with fewer placeholders than the English would silently lose an argument in
    // fill(), and one with more would show a gap.
    EXPECT_EQ(holes(english), holes(german)) << english;
    EXPECT_FALSE(german.empty()) << english;
  }
}

}  // namespace
}  // namespace kestrune::words
