/*
 * Checks the JSON reader on two levels: which texts parse accepts and where its errors point, then
 * how the typed readers turn a parsed value into a number, a text or an error message. The
 * table-driven tests stream the input or its size into their assertions, so a failure names its
 * case. Parse errors are matched by a fragment, reader errors by their whole text.
 */
#include "json/read.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace json_read;
using ::testing::HasSubstr;

TEST(Parse, RefusesBadDocumentsWithAPosition) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The third text breaks after its newline, so the position has to count lines. The last one
  // starts with a UTF-8 byte order mark, which is refused at the first column.
  const Case cases[] = {
      {"", "line 1"},
      {"{} x", "line 1"},
      {"{\n\"a\": }", "line 2"},
      {"\xEF\xBB\xBF{}", "line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_THAT(doc.error(), HasSubstr(c.message)) << c.text;
  }
}

TEST(Parse, RefusesNestingPastTheLimit) {
  // The brackets balance, so depth is the one thing that can make such a text fail.
  const auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  std::string objects;
  // MAX_DEPTH objects around one array make MAX_DEPTH + 1 levels: refusing this needs objects and
  // arrays to count towards the same limit.
  for (std::size_t i = 0; i < MAX_DEPTH; ++i) objects += "{\"a\":";
  objects += "[1]" + std::string(MAX_DEPTH, '}');
  struct Case {
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {arrays(MAX_DEPTH), true},
      {arrays(MAX_DEPTH + 1), false},
      {objects, false},
      // Refused where the limit is crossed, not after building millions of levels.
      {std::string(5'000'000, '['), false},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.text);
    EXPECT_EQ(doc.has_value(), c.read) << c.text.size();
    // The check above lets the test go on after a failure, and there is an error to read only if
    // the parse was refused.
    if (!c.read && !doc) {
      EXPECT_THAT(doc.error(), HasSubstr("nested deeper than 256 levels at line 1 column")) << c.text.size();
    }
  }
}

TEST(Parse, NamesWhereAKeyWasRepeated) {
  auto doc = parse("{\n  \"tables\": {},\n  \"tables\": {}\n}");
  ASSERT_TRUE(doc);
  EXPECT_EQ(duplicate(*doc, {"tables"}), "duplicate field `tables` at line 3 column 10");
  EXPECT_EQ(duplicate(*doc, {"arcade_clears"}), std::nullopt);
  // The later value is kept, and the note of the repeat is a member of its own that
  // readers skip.
  EXPECT_EQ(doc->at("tables"), nlohmann::json::object());
  std::size_t members = 0;
  for (const auto& [key, value] : doc->items()) {
    (void)value;
    if (!bookkeeping(key)) ++members;
  }
  EXPECT_EQ(members, 1u);
}

TEST(Readers, NumbersAndTexts) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
    const char* message;
  };
  // The integers sit on both edges of the range: 4294967295 is the largest u32 and reads, one more
  // is refused, and -0 reads as 0 while -1 does not.
  const Case cases[] = {
      {"0", 0u, ""},
      {"-0", 0u, ""},
      {"4294967295", 4294967295u, ""},
      {"4294967296", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {"-1", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {"1.5", std::nullopt, "invalid type: floating point `1.5`, expected u32"},
      {"\"7\"", std::nullopt, "invalid type: string \"7\", expected u32"},
      {"true", std::nullopt, "invalid type: boolean `true`, expected u32"},
      {"null", std::nullopt, "invalid type: null, expected u32"},
      {"[]", std::nullopt, "invalid type: sequence, expected u32"},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.text);
    ASSERT_TRUE(doc) << c.text;
    auto read = read_u32(*doc);
    if (c.value) {
      EXPECT_EQ(read, *c.value) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error(), c.message) << c.text;
    }
  }
  EXPECT_EQ(read_string(nlohmann::json("é")), "é");
  EXPECT_EQ(read_string(nlohmann::json::object()).error(), "invalid type: map, expected a string");
}

}  // namespace
