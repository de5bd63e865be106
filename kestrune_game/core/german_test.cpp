// The shipped German table against the English texts the interface shows.

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrune_game/core/school.hpp"
#include "kestrune_game/core/training.hpp"
#include "kestrune_game/core/words.hpp"
#include "kestrune_game/testing/testfighters.hpp"
#include "kestrune_sim/campaign.hpp"

namespace kestrune::words {
namespace {

// Reads the list one text per line. Blank lines and lines starting with "#" are skipped, and the
// rest are kept whole, since they must match the table's keys exactly.
std::vector<std::string> english_texts() {
  const auto path = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "kestrune_game/testing/testdata/english_texts.txt";
  auto text = testing::read_file(path);
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value. On
  // failure the list comes back empty.
  EXPECT_TRUE(text) << "cannot read " << path;
  std::vector<std::string> texts;
  std::istringstream lines(text.value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && !line.starts_with("#")) {
      texts.push_back(line);
    }
  }
  return texts;
}

// A failed load is reported here, and the caller then gets a default Words.
Words shipped() {
  auto words = Words::load(testing::assets(), Language::German);
  EXPECT_TRUE(words) << words.error();
  return words.value_or(Words{});
}

std::size_t placeholders(std::string_view text) {
  std::size_t n = 0;
  // Resumes past both braces: "{} of {}" matches at 0 and 6, then the search from 8 ends with a
  // count of 2. A form such as "{0}" is not counted.
  for (auto at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) {
    ++n;
  }
  return n;
}

TEST(German, HasEveryEnglishText) {
  const Words words = shipped();
  const auto texts = english_texts();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(texts.empty());
  std::vector<std::string> missing;
  for (const std::string& text : texts) {
    if (!words.table.contains(text)) {
      missing.push_back(text);
    }
  }
  EXPECT_TRUE(missing.empty()) << "no German for " << ::testing::PrintToString(missing);
}

TEST(German, KeepsEveryPlaceholder) {
  // The range-for keeps the temporary Words alive for the whole loop, because it binds to its
  // member.
  for (const auto& [english, german] : shipped().table) {
    EXPECT_FALSE(german.empty()) << english;
    EXPECT_EQ(placeholders(german), placeholders(english)) << english << " -> " << german;
  }
}

// Ties the text file to the code, so that HasEveryEnglishText also covers a lesson or dummy label
// added later.
TEST(German, TheListHoldsTheLessonsAndTheDummy) {
  const auto texts = english_texts();
  const std::set<std::string, std::less<>> listed(texts.begin(), texts.end());
  for (const school::Lesson& lesson : school::lessons()) {
    EXPECT_TRUE(listed.contains(lesson.name)) << lesson.name;
    EXPECT_TRUE(listed.contains(lesson.text)) << lesson.text;
  }
  for (std::string_view label : training::DUMMIES) {
    EXPECT_TRUE(listed.contains(label)) << label;
  }
}

// Takes the names from the fighters themselves, so they need no entry in the text file.
TEST(German, NamesTheShippedFightersTheirMovesAndDamnations) {
  const Words words = shipped();
  // Gathers misses across the roster so one run reports them together.
  std::vector<std::string> missing;
  auto need = [&](const std::string& text) {
    if (!words.table.contains(text)) {
      missing.push_back(text);
    }
  };
  for (std::string_view id : sim::campaign::ROSTER) {
    const auto def = testing::shipped(id);
    need(def->name);
    need(def->title);
    for (const auto& move : def->moves) {
      need(move.name);
    }
    for (const auto& damnation : def->finishers()) {
      need(damnation.get().name);
    }
  }
  EXPECT_TRUE(missing.empty()) << "no German for " << ::testing::PrintToString(missing);
}

}  // namespace
}  // namespace kestrune::words
