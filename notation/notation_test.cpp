/*
 * Exercises a text notation in both directions: `from_text` turns text into C++ values or a
 * positioned error, and `to_text` turns values back into text. The types in `demo` stand in for
 * user types, and each is tied to the notation by a `describe` overload that lists its names and
 * members. The reading tests compare parsed values, or whole error strings, with expected ones.
 * The writing tests pin the exact compact output and then feed written text back through the
 * reader. Field order and names in the `describe` tables are therefore part of what the expected
 * strings check.
 */
#include "notation/notation.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace demo {

// The enumerator names have to match the table in `describe` below, because the texts use those
// strings and not the numeric values.
enum class Colour : std::uint8_t { Red, Green, Blue };

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// `label` defaults to a non-empty text, so a test can tell a field that was left out ("none") from
// one that was written as an empty text.
struct Inner {
  std::uint16_t count = 0;
  std::string label = "none";
  friend bool operator==(const Inner&, const Inner&) = default;
};

// Holds one field of each kind the notation handles: text, integers, float, bool, enum, positional
// record, list, optional record, optional number, pair and map. The defaults matter, since a
// left-out optional field keeps its value from here; `small` starts at 3 so that this differs from
// plain zeroing. The defaulted comparison covers all members, so a new field automatically takes
// part in the equality checks below.
struct Sample {
  std::string name;
  std::int32_t level = 0;
  std::uint8_t small = 3;
  double scale = 1.0;
  bool on = false;
  Colour colour = Colour::Red;
  Point at;
  std::vector<Inner> items;
  std::optional<Inner> extra;
  std::optional<std::int32_t> limit;
  std::pair<std::int32_t, std::string> tag{0, ""};
  std::map<std::string, std::int32_t> scores;
  friend bool operator==(const Sample&, const Sample&) = default;
};

// Taking `Tag<Colour>` lets argument-dependent lookup find this overload through `demo`, the
// namespace of the template argument. The overload must therefore stay in the same namespace as
// its type.
const notation::Enum<Colour>& describe(notation::Tag<Colour>) {
  // The function-local static is built once, on the first call, and lives until the program ends,
  // so the returned reference stays valid.
  static const notation::Enum<Colour> e{"Colour",
                                        {{"Red", Colour::Red}, {"Green", Colour::Green}, {"Blue", Colour::Blue}}};
  return e;
}

const notation::Record<Point>& describe(notation::Tag<Point>) {
  // The Tuple shape makes the fields positional: `(3, -4)` sets x to 3 and y to -4. Order in this
  // list is thus the meaning of the text, and swapping the entries would swap the coordinates.
  // Both are required, so `(1)` is refused with "expected `Point` with 2 values, found 1".
  static const notation::Record<Point> r{
      "Point", notation::Shape::Tuple, {notation::req<&Point::x>("x"), notation::req<&Point::y>("y")}};
  return r;
}

const notation::Record<Inner>& describe(notation::Tag<Inner>) {
  // `req` makes a missing field an error, while `opt` leaves the member at its default: `(count:
  // 2,)` reads as `{2, "none"}`.
  static const notation::Record<Inner> r{
      "Inner", {notation::req<&Inner::count>("count"), notation::opt<&Inner::label>("label")}};
  return r;
}

const notation::Record<Sample>& describe(notation::Tag<Sample>) {
  using notation::opt;
  using notation::req;
  // Only `name` and `level` are required. The order of this list shows up twice in the expected
  // strings below: as the candidates in the unknown-field error and as the field order of written
  // text. Adding, renaming or moving an entry means updating both.
  static const notation::Record<Sample> r{"Sample",
                                          {
                                              req<&Sample::name>("name"),
                                              req<&Sample::level>("level"),
                                              opt<&Sample::small>("small"),
                                              opt<&Sample::scale>("scale"),
                                              opt<&Sample::on>("on"),
                                              opt<&Sample::colour>("colour"),
                                              opt<&Sample::at>("at"),
                                              opt<&Sample::items>("items"),
                                              opt<&Sample::extra>("extra"),
                                              opt<&Sample::limit>("limit"),
                                              opt<&Sample::tag>("tag"),
                                              opt<&Sample::scores>("scores"),
                                          }};
  return r;
}

// Weather as a variant with values.
struct Calm {
  friend bool operator==(const Calm&, const Calm&) = default;
};
struct Gust {
  std::int32_t force = 0;
  friend bool operator==(const Gust&, const Gust&) = default;
};
// `lightning` defaults to true, so `Storm(power: 2)` yields `{2, true}`, and a written false is
// distinguishable from a left-out field.
struct Storm {
  std::uint8_t power = 0;
  bool lightning = true;
  friend bool operator==(const Storm&, const Storm&) = default;
};
using Weather = std::variant<Calm, Gust, Storm>;

const notation::Record<Calm>& describe(notation::Tag<Calm>) {
  // The Unit shape has no value list at all: the bare name `Calm` is the whole value, and
  // `Calm(1)` is refused at the parenthesis.
  static const notation::Record<Calm> r{"Calm", notation::Shape::Unit, {}};
  return r;
}
const notation::Record<Gust>& describe(notation::Tag<Gust>) {
  // A one-value tuple still needs its parentheses and value: `Gust(-3)` reads, while `Gust` alone
  // is an error.
  static const notation::Record<Gust> r{"Gust", notation::Shape::Tuple, {notation::req<&Gust::force>("force")}};
  return r;
}
const notation::Record<Storm>& describe(notation::Tag<Storm>) {
  static const notation::Record<Storm> r{
      "Storm", {notation::req<&Storm::power>("power"), notation::opt<&Storm::lightning>("lightning")}};
  return r;
}

}  // namespace demo

namespace {

using demo::Sample;

notation::Options tolerant() {
  notation::Options o;
  o.mode = notation::Mode::Tolerant;
  return o;
}

// Gives the error text for a refused `Sample`, or "(accepted)" if reading succeeded. A text that
// wrongly passes then shows up as a plain string mismatch, without asking a successful result for
// its error.
std::string error_of(std::string_view text, notation::Options options = {}) {
  auto r = notation::from_text<Sample>(text, options);
  return r ? std::string("(accepted)") : r.error().text();
}

TEST(NotationRead, FullRecordWithEveryShape) {
  // Mixes the optional spellings in one text: trailing commas, record names present and left out,
  // an optional written with `Some` and one written bare, a hexadecimal integer, and a block
  // comment inside another. The map keys are written in reverse order, which must not matter to
  // the result.
  const auto r = notation::from_text<Sample>(R"(
        Sample(
            name: "first",            // a line comment
            level: -12,
            small: 0xFF,
            scale: 2.5e-1,
            on: true,
            colour: Blue,
            at: Point(3, -4),
            items: [Inner(count: 1, label: "a"), (count: 2,)],
            extra: Some((count: 9)),
            limit: 40,                /* a block /* nested */ comment */
            tag: (7, "seven"),
            scores: {"b": 2, "a": 1},
        )
    )");
  // An assertion rather than an expectation, because the lines below dereference `r`, which holds
  // no value after a failed read.
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->name, "first");
  EXPECT_EQ(r->level, -12);
  EXPECT_EQ(r->small, 255);
  EXPECT_DOUBLE_EQ(r->scale, 0.25);
  EXPECT_TRUE(r->on);
  EXPECT_EQ(r->colour, demo::Colour::Blue);
  EXPECT_EQ(r->at, (demo::Point{3, -4}));
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->items[1], (demo::Inner{2, "none"}));  // left out: the record's default
  EXPECT_EQ(r->extra, (demo::Inner{9, "none"}));
  EXPECT_EQ(r->limit, 40);  // written bare
  EXPECT_EQ(r->tag, (std::pair<std::int32_t, std::string>{7, "seven"}));
  EXPECT_EQ(r->scores, (std::map<std::string, std::int32_t>{{"a", 1}, {"b", 2}}));
}

TEST(NotationRead, LeftOutFieldsKeepDefaultsAndNoneEqualsLeftOut) {
  // Only the two required fields are given, so everything else in `a` comes from the member
  // initializers of `Sample`.
  const auto a = notation::from_text<Sample>(R"((name: "n", level: 1))");
  const auto b = notation::from_text<Sample>(R"((name: "n", level: 1, extra: None, limit: None, items: []))");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->small, 3);
  EXPECT_FALSE(a->extra);
}

TEST(NotationRead, BareAndSomeReadAlikeUnlessImplicitSomeIsOff) {
  const auto bare = notation::from_text<Sample>(R"((name: "n", level: 1, extra: (count: 4), limit: 5))");
  const auto some = notation::from_text<Sample>(R"((name: "n", level: 1, extra: Some((count: 4)), limit: Some(5)))");
  ASSERT_TRUE(bare && some);
  EXPECT_EQ(*bare, *some);

  notation::Options strict_some;
  // With this off, an optional has to be spelled `None` or `Some(...)`. The same number 5 is then
  // accepted inside `Some` and refused bare, at column 30 where it stands.
  strict_some.implicit_some = false;
  EXPECT_TRUE(notation::from_text<Sample>(R"((name: "n", level: 1, limit: Some(5)))", strict_some));
  EXPECT_EQ(error_of(R"((name: "n", level: 1, limit: 5))", strict_some), "1:30: expected `None` or `Some(...)`");
}

TEST(NotationRead, TextEscapes) {
  struct Case {
    const char* written;
    // A `std::string` rather than a pointer, since one expected value contains a zero byte and
    // needs an explicit length of 3 to survive construction.
    std::string value;
  };
  // The expected value for `über` is split into two literals because a C++ hex escape takes as
  // many hex digits as follow: the `b` and `e` of "ber" would otherwise be absorbed into `\xBC`.
  // Raw texts, written with `r`, keep backslashes as they are, and the `#` form also allows quotes
  // inside.
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("q\"uote")", "q\"uote"},
      {R"("back\\slash")", "back\\slash"},
      {R"("a\nb\tc\rd")", "a\nb\tc\rd"},
      {R"("\0\/\'")", std::string("\0/'", 3)},
      {R"("\x41\x7f")", "A\x7f"},
      {R"("gr\u{FC}n \u{1F525}")", "gr\xC3\xBCn \xF0\x9F\x94\xA5"},
      {R"("über")",
       "\xC3\xBC"
       "ber"},
      {"\"two\nlines\"", "two\nlines"},
      {R"("not // a comment /* either */")", "not // a comment /* either */"},
      {"/* lead */ \"x\" // tail", "x"},
      {R"(r"C:\raw\n")", R"(C:\raw\n)"},
      {R"(r#"say "hi""#)", R"(say "hi")"},
  };
  for (const auto& c : cases) {
    auto r = notation::from_text<std::string>(c.written);
    ASSERT_TRUE(r) << c.written << ": " << r.error().text();
    EXPECT_EQ(*r, c.value) << c.written;
  }
  const char* refused[] = {R"("\q")",   R"("\x80")",        R"("\x4")", R"("\u{D800}")", R"("\u{110000}")",
                           R"("\u{}")", R"("\u{1234567}")", R"("open)", "r#\"open\"",    "\"bad \xC3\x28\""};
  for (const char* text : refused) {
    EXPECT_FALSE(notation::from_text<std::string>(text)) << text;
  }
}

TEST(NotationRead, IntegersAreCheckedAgainstTheirFieldWidth) {
  // One text with the expected verdict for each integer type, so a row shows at which width a
  // number starts to fit.
  struct Case {
    const char* text;
    bool u8, i8, u16, i32, u32, i64, u64;
  };
  // Rows sit on both sides of the type limits. The base prefix does not change the range check:
  // `0o777` is 511, so it fits 16 bits but neither 8-bit type, and `0b1111_1111` is 255, so it
  // fits u8 but not i8. A minus sign on a non-zero number rules out the unsigned types, and `1.0`
  // is no integer although its value is whole.
  const Case cases[] = {
      {"0", true, true, true, true, true, true, true},
      {"255", true, false, true, true, true, true, true},
      {"256", false, false, true, true, true, true, true},
      {"-1", false, true, false, true, false, true, false},
      {"-128", false, true, false, true, false, true, false},
      {"-129", false, false, false, true, false, true, false},
      {"65535", false, false, true, true, true, true, true},
      {"70000", false, false, false, true, true, true, true},
      {"2147483647", false, false, false, true, true, true, true},
      {"2147483648", false, false, false, false, true, true, true},
      {"-2147483648", false, false, false, true, false, true, false},
      {"-2147483649", false, false, false, false, false, true, false},
      {"4294967296", false, false, false, false, false, true, true},
      {"-9223372036854775808", false, false, false, false, false, true, false},
      {"9223372036854775808", false, false, false, false, false, false, true},
      {"18446744073709551615", false, false, false, false, false, false, true},
      {"18446744073709551616", false, false, false, false, false, false, false},
      {"99999999999999999999999", false, false, false, false, false, false, false},
      {"0x7F", true, true, true, true, true, true, true},
      {"0b1111_1111", true, false, true, true, true, true, true},
      {"0o777", false, false, true, true, true, true, true},
      {"1_000", false, false, true, true, true, true, true},
      {"+5", true, true, true, true, true, true, true},
      {"1.0", false, false, false, false, false, false, false},
      {"\"1\"", false, false, false, false, false, false, false},
      {"12ab", false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bool(notation::from_text<std::uint8_t>(c.text)), c.u8) << "u8 " << c.text;
    EXPECT_EQ(bool(notation::from_text<std::int8_t>(c.text)), c.i8) << "i8 " << c.text;
    EXPECT_EQ(bool(notation::from_text<std::uint16_t>(c.text)), c.u16) << "u16 " << c.text;
    EXPECT_EQ(bool(notation::from_text<std::int32_t>(c.text)), c.i32) << "i32 " << c.text;
    EXPECT_EQ(bool(notation::from_text<std::uint32_t>(c.text)), c.u32) << "u32 " << c.text;
    EXPECT_EQ(bool(notation::from_text<std::int64_t>(c.text)), c.i64) << "i64 " << c.text;
    EXPECT_EQ(bool(notation::from_text<std::uint64_t>(c.text)), c.u64) << "u64 " << c.text;
  }
  // The lowest signed values are the delicate ones: 2147483648 alone does not fit in an `int32_t`,
  // but with the minus sign it does. The sign has to count before the range is judged.
  EXPECT_EQ(*notation::from_text<std::int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(*notation::from_text<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(*notation::from_text<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(notation::from_text<std::uint16_t>("70000").error().text(),
            "1:1-1:5: integer `70000` is out of range for unsigned 16-bit (0 to 65535)");
}

TEST(NotationRead, Floats) {
  struct Case {
    const char* text;
    double value;
  };
  // An integer such as `3` is accepted where a float is wanted, though the reverse is refused.
  // Underscores may separate digits, so `1_0.5` is 10.5.
  const Case cases[] = {{"1.5", 1.5}, {"-0.25", -0.25}, {"3", 3.0}, {"1e3", 1000.0}, {"2.5E-1", 0.25}, {"1_0.5", 10.5}};
  for (const auto& c : cases) {
    auto r = notation::from_text<double>(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_DOUBLE_EQ(*r, c.value) << c.text;
  }
  EXPECT_TRUE(std::isinf(*notation::from_text<double>("-inf")));
  // NaN compares unequal to everything, itself included, so it can only be checked with `isnan`.
  EXPECT_TRUE(std::isnan(*notation::from_text<float>("NaN")));
  // A decimal point needs a digit on both sides, hence the refusal of `1.` and `.5`.
  EXPECT_FALSE(notation::from_text<double>("1."));
  EXPECT_FALSE(notation::from_text<double>(".5"));
  EXPECT_FALSE(notation::from_text<double>("true"));
}

TEST(NotationRead, RefusalsNameWhatWasRefusedWithLineAndColumn) {
  struct Case {
    const char* text;
    std::string error;
  };
  // Positions are line:column, counted from 1, and a range includes its last column: `bogus`
  // follows one space on the third line, giving 3:2-3:6. A missing field or value is reported at
  // the closing bracket, where its absence becomes certain, as in `(level: 1)` at 1:10. Surplus
  // values are reported at the first one too many. In the `é` row, counting bytes would have given
  // 14 instead of 13.
  const Case cases[] = {
      {"(name: \"n\",\n level: 1,\n bogus: 3)",
       "3:2-3:6: unknown field `bogus` of `Sample`, expected one of `name`, `level`, `small`, `scale`, `on`, "
       "`colour`, `at`, `items`, `extra`, `limit`, `tag`, `scores`"},
      {"(name: \"n\", level: 1, level: 2)", "1:23-1:27: field `level` of `Sample` is given twice"},
      {"(level: 1)", "1:10: missing field `name` of `Sample`"},
      {"()", "1:2: missing field `name` of `Sample`"},
      {"Other(name: \"n\", level: 1)", "1:1-1:5: expected `Sample`, found `Other`"},
      {"(name: \"n\", level: 1) x", "1:23: unexpected `x` after the value"},
      {"(name: \"n\", level: 1) (", "1:23: unexpected `(` after the value"},
      {"(name: \"n\", level: 1, colour: Purple)",
       "1:31-1:36: unknown variant `Purple` of `Colour`, expected one of `Red`, `Green`, `Blue`"},
      {"(name: \"n\", level: 1, colour: red)",
       "1:31-1:33: unknown variant `red` of `Colour`, expected one of `Red`, `Green`, `Blue`"},
      {"(name: \"n\", level: 1, at: (1, 2, 3))", "1:34: expected `Point` with 2 values, found more"},
      {"(name: \"n\", level: 1, at: (1))", "1:29: expected `Point` with 2 values, found 1"},
      {"(name: \"n\", level: 1, at: Spot(1, 2))", "1:27-1:30: expected `Point`, found `Spot`"},
      {"(name: \"n\", level: 1, tag: (1, \"a\", 2))", "1:37: expected a pair of 2 values, found more"},
      {"(name: 5, level: 1)", "1:8: expected a text in double quotes, found the integer `5`"},
      {"(name: \"n\" level: 1)", "1:12-1:16: expected `,` or `)`, found `level`"},
      {"(name: \"n\", level: 1, on: yes)", "1:27-1:29: expected `true` or `false`, found `yes`"},
      {"(name: \"n\", level: 1, items: [(count: 1) (count: 2)])", "1:42: expected `,` or `]`, found `(`"},
      {"(name: \"n\", level: 1", "1:21: expected `,` or `)`, found the end of the text"},
      {"(name: \"n\", level: 1, ?)", "1:23: unexpected character `?`"},
      {"(name: \"open, level: 1)", "1:8: text is never closed"},
      {"/* never closed\n(name: \"n\", level: 1)", "1:1-1:2: block comment is never closed"},
      {"", "1:1: expected `Sample`, found the end of the text"},
      {"(name: \"é\", é: 1)", "1:13: unexpected character `é`"},  // columns count characters
      // A bad token right after `None` or `Some` is refused where it stands, not skipped.
      {"(name: \"n\", level: 1, limit: None 12ab, small: 1)", "1:35-1:38: malformed number"},
      {"(name: \"n\", level: 1, limit: None \"\\q\", small: 1)", "1:36-1:37: unknown escape"},
      {"(name: \"n\", level: 1, limit: None /* open", "1:35-1:36: block comment is never closed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.text), c.error) << c.text;
  }
}

TEST(NotationRead, StrictRefusesUnknownFieldsTolerantSkipsThem) {
  // The unknown value nests `Some`, a named record, a list, a map, a tuple and a raw text, so
  // skipping has to cope with each of them. `level` comes after it, and reading 4 there shows that
  // the reader resumed at the right place.
  const char* text = R"((name: "n", skipped: Some(Deep(a: [1, {"k": (2, 3)}], b: r"x")), level: 4, also: None))";
  // Searches for part of the message only, as the full list of expected names is pinned elsewhere.
  EXPECT_NE(error_of(text).find("unknown field `skipped`"), std::string::npos);
  auto r = notation::from_text<Sample>(text, tolerant());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->level, 4);

  // Everything else is refused alike in both modes.
  const char* both[] = {
      R"((name: "n", level: 1, level: 1))",
      R"((level: 1))",
      R"(Other(name: "n", level: 1))",
      R"((name: "n", level: 1) trailing)",
      R"((name: "n", level: 1, unknown: [1, 2))",
  };
  for (const char* t : both) {
    EXPECT_FALSE(notation::from_text<Sample>(t, tolerant())) << t;
    EXPECT_FALSE(notation::from_text<Sample>(t)) << t;
  }
}

// Gives `depth` opening brackets followed by as many closing ones: 2 yields `[[]]`, an outer list
// holding one empty list.
std::string nested_lists(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Lists of lists to any depth, for the depth limit.
struct Deep {
  // A vector of the type still being defined is allowed since C++17, as long as the type is
  // complete before the vector's members are used.
  std::vector<Deep> inner;
};

}  // namespace

// A specialization must be declared in a namespace that encloses the template, so the unnamed
// namespace is closed first and reopened afterwards. It also has to come before the first
// `from_text<Deep>`, which would otherwise instantiate the general template.
template <>
struct notation::Codec<Deep> {
  // Passes straight on to the list codec, whose elements are `Deep` again, so the recursion runs
  // through here once per bracket. The wrapper itself adds no level: 128 brackets count as exactly
  // 128.
  static Status read(Reader& r, Deep& out) { return Codec<std::vector<Deep>>::read(r, out.inner); }
  static void write(Writer& w, const Deep& v) { Codec<std::vector<Deep>>::write(w, v.inner); }
};

namespace {

TEST(NotationRead, NestingIsLimited) {
  EXPECT_TRUE(notation::from_text<Deep>(nested_lists(128)));
  // One bracket beyond the default limit. The error points at column 129, the bracket that goes
  // too far, and not at the start of the text.
  const auto deep = notation::from_text<Deep>(nested_lists(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "1:129: nested deeper than 128 levels");

  // Skipped values obey the same limit, so a huge nesting cannot exhaust the stack.
  for (const std::size_t depth : {127u, 128u, 200000u}) {
    // `deep` is not a field of `Sample`, so tolerant mode sends the lists down the skipping path
    // instead of through a codec. With the record as one level, 127 lists reach 128 and pass,
    // while 128 lists make 129 and fail.
    const std::string text = "(name: \"n\", level: 1, deep: " + nested_lists(depth) + ")";
    const auto r = notation::from_text<Sample>(text, tolerant());
    EXPECT_EQ(bool(r), depth < 128) << depth;  // the record itself is the first level
  }
  notation::Options shallow;
  // The limit counts the outermost list too: `[]` is one level and passes, `[[]]` is two and
  // fails.
  shallow.max_depth = 1;
  EXPECT_TRUE(notation::from_text<Deep>("[]", shallow));
  EXPECT_FALSE(notation::from_text<Deep>("[[]]", shallow));
  EXPECT_FALSE(notation::from_text<Deep>(nested_lists(1000000)));
}

TEST(NotationRead, MapsAndTheTextTableShape) {
  using Table = std::unordered_map<std::string, std::string>;
  // Braces inside quotes are ordinary characters, so the `{}` placeholders reach the table
  // unchanged and do not open a map.
  auto t = notation::from_text<Table>("{\n  \"Fight\": \"Kampf\",\n  \"Round {}\": \"Runde {}\",\n}\n");
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->at("Round {}"), "Runde {}");
  EXPECT_EQ(t->size(), 2u);
  EXPECT_TRUE(notation::from_text<Table>("{}"));
  EXPECT_FALSE(notation::from_text<Table>("{\"a\" \"b\"}"));
  EXPECT_FALSE(notation::from_text<Table>("{\"a\": \"b\"} x"));

  using Steps = std::map<std::string, std::vector<std::pair<std::uint16_t, std::string>>>;
  // Combines map, list and pair in one type, showing that the codecs for containers nest without
  // any `describe` of their own.
  auto s = notation::from_text<Steps>(R"({"hel": [(0, "jab"), (12, "jump")]})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->at("hel")[1].second, "jump");
}

TEST(NotationRead, VariantsWithAndWithoutValues) {
  using Forecast = std::vector<demo::Weather>;
  // Inside a variant the name is what selects the alternative, so unlike in a plain record it
  // cannot be left out. The last entry gives its fields in reverse order, which named fields
  // permit.
  const auto f = notation::from_text<Forecast>("[Calm, Gust(-3), Storm(power: 2), Storm(lightning: false, power: 9)]");
  ASSERT_TRUE(f) << f.error().text();
  EXPECT_EQ(*f, (Forecast{demo::Calm{}, demo::Gust{-3}, demo::Storm{2, true}, demo::Storm{9, false}}));
  // Compact output drops record names elsewhere, but has to keep them here or the alternative
  // would be lost. Fields come out in `describe` order, so the second `Storm` shows `power` first
  // although it was read with `lightning` first.
  EXPECT_EQ(notation::to_text(*f), "[Calm,Gust(-3),Storm(power:2,lightning:true),Storm(power:9,lightning:false)]");
  EXPECT_EQ(*notation::from_text<Forecast>(notation::to_text(*f, {.pretty = true})), *f);

  struct Case {
    const char* text;
    std::string error;
  };
  // `[(3)]` is refused even though only `Gust` takes a single number, because the alternative is
  // not guessed from the values. Errors within a chosen alternative name that alternative or give
  // the field's own range, as for `Storm(power: 300)`.
  const Case cases[] = {
      {"[Breeze]", "1:2-1:7: unknown variant `Breeze`, expected one of `Calm`, `Gust`, `Storm`"},
      {"[(3)]", "1:2: expected one of `Calm`, `Gust`, `Storm`, found `(`"},
      {"[Gust]", "1:6: expected `Gust` with 1 value, found `]`"},
      {"[Gust(1, 2)]", "1:10: expected `Gust` with 1 value, found more"},
      {"[Calm(1)]", "1:6: expected `,` or `]`, found `(`"},
      {"[Storm(lightning: true)]", "1:23: missing field `power` of `Storm`"},
      {"[Storm(power: 300)]", "1:15-1:17: integer `300` is out of range for unsigned 8-bit (0 to 255)"},
  };
  for (const auto& c : cases) {
    const auto r = notation::from_text<Forecast>(c.text);
    EXPECT_EQ(r ? std::string("(accepted)") : r.error().text(), c.error) << c.text;
  }
}

TEST(NotationWrite, CompactFormIsOneLineWithoutNames) {
  Sample s;
  s.name = "say \"hi\"\n";
  s.level = -3;
  s.at = {1, 2};
  s.items = {{4, "x"}};
  s.limit = 9;
  s.scores = {{"k", 1}};
  // Fields equal to their defaults are still written, such as `small:3` and `extra:None`. The set
  // optional is written as `Some(9)`, which reads back with implicit `Some` on or off, and 1.0
  // keeps its decimal part.
  EXPECT_EQ(notation::to_text(s),
            "(name:\"say \\\"hi\\\"\\n\",level:-3,small:3,scale:1.0,on:false,colour:Red,at:(1,2),"
            "items:[(count:4,label:\"x\")],extra:None,limit:Some(9),tag:(0,\"\"),scores:{\"k\":1})");
  EXPECT_EQ(notation::to_text(std::vector<int>{}), "[]");
}

TEST(NotationWrite, RoundTripsInBothForms) {
  Sample s;
  // Control bytes, a tab and a two-byte character check that whatever the writer escapes is read
  // back as the same bytes.
  s.name = std::string("ctl\x01\x7f tab\t \xC3\xBC \\", 13);
  s.level = INT32_MIN;
  s.small = 255;
  // 0.1 has no exact binary form and `Sample` compares doubles exactly, so the writer must put out
  // enough digits to recover the identical value.
  s.scale = 0.1;
  s.on = true;
  s.colour = demo::Colour::Green;
  s.at = {-5, 6};
  // The empty label has to be written out; if it were omitted, reading would restore "none" and
  // the comparison would fail.
  s.items = {{1, "a"}, {65535, ""}};
  s.extra = demo::Inner{7, "e"};
  s.tag = {3, "t"};
  s.scores = {{"a", 1}, {"b", -2}};
  for (const bool pretty : {false, true}) {
    const std::string text = notation::to_text(s, {.pretty = pretty});
    const auto back = notation::from_text<Sample>(text);
    ASSERT_TRUE(back) << text << "\n" << back.error().text();
    EXPECT_EQ(*back, s) << text;
    // None of the texts in `s` contains a line break, so a raw newline in the output can only come
    // from the pretty layout.
    EXPECT_EQ(text.find('\n') != std::string::npos, pretty);
  }
  // `rfind` with start position 0 can only match at the very beginning, which makes this a prefix
  // test: pretty output carries the record name and indents by four spaces.
  EXPECT_EQ(notation::to_text(s, {.pretty = true}).rfind("Sample(\n    name: ", 0), 0u);
}

}  // namespace
