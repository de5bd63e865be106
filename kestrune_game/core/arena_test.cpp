/*
 * Holds the arena notation to its contract by taking one complete record as text, changing a small
 * piece of it and reading the result. The variants go through read_arena where the values count,
 * and through ArenaDef::load from a scratch folder where the file path, the id check or the full
 * error text counts. The cases share the two base texts, so a change to their layout moves the
 * positions expected in the refusals. The last test leaves the files aside and checks the
 * home-arena table with its fallback.
 */
#include "kestrune_game/core/arena.hpp"

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kestrune_game/testing/testutil.hpp"

namespace kestrune::arena {
namespace {

namespace fs = std::filesystem;
using testing::Scratch;
using testing::write_file;

constexpr std::string_view MINIMAL = R"(ArenaDef(
    fog: ((0.1, 0.2, 0.3), 0.02),
    ambient: (500, (1, 1, 1), (0.5, 0.5, 0.5), (0.2, 0.2, 0.2)),
    sky: SkyDef(night: (0, 0, 0.1), cloud: (0.4, 0.4, 0.5), stars: 0.9, cover: 0.3, horizon: ((0.3, 0.3, 0.5), 0.4),
                shine: Disc, at: (0.3, 0.4), size: 0.06, glow: ((1, 1, 1), 0.5), speed: 0.01),
    beams: [Beam((1, 1, 1), 9000, (-6, 14, 8)), ((0.3, 0.3, 0.6), 1800, (8, 6, -6))],
    fire: ((2, 1, 0.4, 0.9), (1, 0.6, 0.3), 50000),
    air: [(Snow, 100), (Wisp, 5)],
    kill: Scene(winner: [], loser: [], strike: 200, acts: [], sounds: [], shots: []),
)
)";

// Omits `shafts` and `water`, so the same text also serves to check their defaults. `key: 0.5` is
// the spot where cases insert them.
constexpr std::string_view OPTICS =
    R"(Optics(reflections: 900, aperture: 2.8, grade: (1.1, 0.9), key: 0.5, floor: ("Ice", 0.8)))";

// Replaces the first occurrence and leaves later ones alone. If the piece is absent, the
// expectation prints it and replace() then throws out_of_range, so a pattern that no longer fits
// cannot pass as an unchanged text.
std::string edit(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  return text;
}

std::string with_optics(std::string_view optics) {
  return edit(std::string(MINIMAL), "    kill:", fmt::format("    optics: Some({}),\n    kill:", optics));
}

TEST(ArenaFile, MinimalRecordReadsWithItsDefaults) {
  auto def = read_arena(MINIMAL);
  ASSERT_TRUE(def) << def.error();
  EXPECT_FALSE(def->storm);
  EXPECT_FALSE(def->optics);
  EXPECT_EQ(def->beams.size(), 2U);
  // This beam is written without `Beam`, so its value also shows that the type name may be left
  // out.
  EXPECT_EQ(def->beams[1].illuminance, 1800.0f);
  // SkyDef starts with Tear, so Disc can only have come from the text.
  EXPECT_EQ(def->sky.shine, SkyShine::Disc);
  EXPECT_EQ(std::get<0>(def->fire), (std::array{2.0f, 1.0f, 0.4f, 0.9f}));
  EXPECT_EQ(def->air[0], (std::pair{Weather::Snow, 100.0f}));
  EXPECT_EQ(def->kill.strike, 200);
}

TEST(ArenaFile, SameRecordWrittenOtherwise) {
  const auto base = read_arena(MINIMAL);
  ASSERT_TRUE(base);
  // Fog moves from the first place to the one behind `fire`: named fields may come in another
  // order than the struct's.
  std::string reordered = edit(std::string(MINIMAL), "    fog: ((0.1, 0.2, 0.3), 0.02),\n", "");
  reordered = edit(reordered, "    air:", "    fog: ((0.1, 0.2, 0.3), 0.02),\n    air:");
  std::string unnamed = edit(std::string(MINIMAL), "ArenaDef(", "(");
  unnamed = edit(unnamed, "SkyDef(", "(");
  // One replacement is enough, as the second beam never had the name.
  unnamed = edit(unnamed, "Beam(", "(");
  unnamed = edit(unnamed, "kill: Scene(", "kill: (");
  const std::string commented = std::string(MINIMAL) + "// the end\n/* really */";
  const std::string empty_lists =
      edit(edit(std::string(MINIMAL), "(Snow, 100), (Wisp, 5)", ""),
           R"(Beam((1, 1, 1), 9000, (-6, 14, 8)), ((0.3, 0.3, 0.6), 1800, (8, 6, -6)))", "");
  // The defaulted comparison takes in every field, the kill scene too, so a variant that reads one
  // value differently fails here.
  for (const auto& text : {reordered, unnamed, commented}) {
    auto def = read_arena(text);
    ASSERT_TRUE(def) << def.error();
    EXPECT_EQ(*def, *base);
  }
  auto bare = read_arena(empty_lists);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_TRUE(bare->beams.empty() && bare->air.empty());
  auto stormy = read_arena(edit(std::string(MINIMAL), "    kill:", "    storm: true,\n    kill:"));
  ASSERT_TRUE(stormy);
  EXPECT_TRUE(stormy->storm);
  // Two entries plus four make six. The reader keeps them all, although no more than the first
  // four count for the arena.
  auto five =
      read_arena(edit(std::string(MINIMAL), "(Wisp, 5)", "(Wisp, 5), (Ash, 1), (Rain, 2), (Petal, 3), (Dust, 4)"));
  ASSERT_TRUE(five);
  EXPECT_EQ(five->air.size(), 6U);
}

TEST(ArenaFile, OpticsRecord) {
  auto plain = read_arena(with_optics(OPTICS));
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(plain->optics);
  EXPECT_FALSE(plain->optics->shafts);
  EXPECT_EQ(plain->optics->water, 0.0f);
  EXPECT_EQ(plain->optics->key, 0.5f);
  EXPECT_EQ(plain->optics->floor, (std::pair<std::string, float>{"Ice", 0.8f}));

  // The fields stand in reverse order, and `shafts: None` written out has to equal the field left
  // out in OPTICS.
  const std::string reversed =
      R"(Optics(floor: ("Ice", 0.8), key: 0.5, grade: (1.1, 0.9), shafts: None, aperture: 2.8, reflections: 900))";
  const std::string unnamed = edit(std::string(OPTICS), "Optics(", "(");
  for (const auto& text : {reversed, unnamed}) {
    auto def = read_arena(with_optics(text));
    ASSERT_TRUE(def) << def.error();
    EXPECT_EQ(def->optics, plain->optics);
  }
  auto full = read_arena(with_optics(
      edit(std::string(OPTICS), "key: 0.5", "key: 0.5, shafts: Some((1, (0.5, 0.6, 0.7), 0.05)), water: 0.3")));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->optics->shafts, (std::tuple{std::uint64_t{1}, std::array{0.5f, 0.6f, 0.7f}, 0.05f}));
  EXPECT_EQ(full->optics->water, 0.3f);
  // `None` for the whole record gives the same empty optional as leaving the field out.
  auto none = read_arena(edit(std::string(MINIMAL), "    kill:", "    optics: None,\n    kill:"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->optics);
}

// `message` is the reader's text alone; the loop puts the file's path in front of it. `what` names
// the case when an expectation fails.
struct Refusal {
  const char* what;
  std::string text;
  std::string message;
};

TEST(ArenaFile, RefusalsNameTheFileAndThePosition) {
  const std::string m(MINIMAL);
  // Positions count from 1 and a range includes its last column: `mist` after four spaces is
  // 2:5-2:8. A missing field or value is reported at the closing parenthesis, so without the
  // `kill` line that parenthesis moves up to 9:1. When several fields are missing, one is named:
  // `grade` before `floor`, as in the struct.
  const std::vector<Refusal> cases{
      {"unknown field", edit(m, "fog:", "mist: 1, fog:"),
       "2:5-2:8: unknown field `mist` of `ArenaDef`, expected one of `fog`, `ambient`, `sky`, `beams`, `fire`, `air`, "
       "`storm`, "
       "`optics`, `kill`"},
      {"unknown sky field", edit(m, "speed: 0.01", "speed: 0.01, moon: 1"),
       "5:95-5:98: unknown field `moon` of `SkyDef`, expected one of `night`, `cloud`, `stars`, `cover`, `horizon`, "
       "`shine`, "
       "`at`, `size`, `glow`, `speed`"},
      {"field twice", edit(m, "    kill:", "    storm: true, storm: false,\n    kill:"),
       "9:18-9:22: field `storm` of `ArenaDef` is given twice"},
      {"missing kill",
       edit(m, "    kill: Scene(winner: [], loser: [], strike: 200, acts: [], sounds: [], shots: []),\n", ""),
       "9:1: missing field `kill` of `ArenaDef`"},
      {"missing sky field", edit(m, " size: 0.06,", ""), "5:81: missing field `size` of `SkyDef`"},
      {"air element too short", edit(m, "(Wisp, 5)", "(Wisp)"), "8:29: expected a pair of 2 values, found 1"},
      {"fire too short", edit(m, "(1, 0.6, 0.3), 50000)", "(1, 0.6, 0.3))"),
       "7:43: expected a tuple of 3 values, found 2"},
      {"ambient too long", edit(m, "(0.2, 0.2, 0.2))", "(0.2, 0.2, 0.2), 1)"),
       "3:65: expected a tuple of 4 values, found more"},
      {"beam too short", edit(m, ", 9000, (-6, 14, 8))", ", 9000)"), "6:33: expected `Beam` with 3 values, found 2"},
      {"ember colour in brackets", edit(m, "(2, 1, 0.4, 0.9)", "[2, 1, 0.4, 0.9]"),
       "7:12: expected a tuple of 4 values, found `[`"},
      {"unknown weather", edit(m, "Snow", "Hail"),
       "8:12-8:15: unknown variant `Hail` of `Weather`, expected one of `Ember`, `Ash`, `Snow`, `Rain`, `Dust`, "
       "`Wisp`, `Petal`"},
      {"unknown shine", edit(m, "Disc", "Moon"),
       "5:24-5:27: unknown variant `Moon` of `SkyShine`, expected one of `Tear`, `Disc`, `Aurora`"},
      {"other record name", edit(m, "SkyDef(", "Sky("), "4:10-4:12: expected `SkyDef`, found `Sky`"},
      {"other top name", edit(m, "ArenaDef(", "Arena("), "1:1-1:5: expected `ArenaDef`, found `Arena`"},
      {"text after the record", m + "ArenaDef()", "11:1-11:8: unexpected `ArenaDef` after the value"},
      {"broken kill scene", edit(m, "strike: 200, ", ""), "9:71: missing field `strike` of `Scene`"},
      {"optics without floor", with_optics(R"((reflections: 1, aperture: 2, grade: (1, 1), key: 1))"),
       "9:69: missing field `floor` of `Optics`"},
      {"optics without grade and floor", with_optics(R"((reflections: 1, aperture: 2, key: 1))"),
       "9:54: missing field `grade` of `Optics`"},
      {"optics field twice", with_optics(R"((reflections: 1, reflections: 2))"),
       "9:35-9:45: field `reflections` of `Optics` is given twice"},
      {"optics shafts as text", with_optics(edit(std::string(OPTICS), "key: 0.5", R"(key: 0.5, shafts: "none")")),
       "9:95-9:100: expected `None` or `Some(...)`"},
  };
  Scratch assets;
  fs::create_directories(assets.path() / "arenas");
  const auto path = (assets.path() / "arenas" / "test.ron").string();
  // The cases share one path, which works because load() keeps nothing from the call before.
  for (const auto& c : cases) {
    write_file(path, c.text);
    auto def = ArenaDef::load(assets.path(), "test");
    ASSERT_FALSE(def) << c.what;
    EXPECT_EQ(def.error(), path + ": " + c.message) << c.what;
  }
}

TEST(ArenaFile, UnreadableFilesAndIdsThatAreNotFileNames) {
  Scratch assets;
  fs::create_directories(assets.path() / "arenas");
  // This id has the form of a file name, so it gets as far as the file system, whose reason ends
  // the message.
  auto missing = ArenaDef::load(assets.path(), "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "cannot read " + (assets.path() / "arenas" / "nowhere.ron").string() + ": No such file or directory");

  // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue one. The error speaks of the
  // text as a whole and carries no line or column.
  write_file(assets.path() / "arenas" / "bad.ron", "ArenaDef(\xc3\x28)");
  auto bad = ArenaDef::load(assets.path(), "bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "cannot read " + (assets.path() / "arenas" / "bad.ron").string() + ": not UTF-8 text");

  // Written where a climbing id would lead: it must never be read.
  write_file(assets.path() / "x.ron", std::string(MINIMAL));
  // `../x` from the arenas folder leads to the valid record just written, so an id used unchecked
  // would load and fail the assertion. Capitals, dots and slashes are refused too, and the message
  // repeats the id as given.
  for (const char* id : {"../x", "", "Helheim", "/tmp/x", "a.b"}) {
    auto refused = ArenaDef::load(assets.path(), id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error(), fmt::format("unknown arena {}", id));
  }
}

// Besides the eight pairs, `Hel` shows that case counts, and `nobody` that an unknown fighter gets
// an arena rather than an error.
TEST(ArenaTable, HomeArenas) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"lucifer", "firmament"},  {"hel", "helheim"}, {"lord", "cathedral"},  {"queen", "throne"},
      {"marquis", "masquerade"}, {"harpy", "aerie"}, {"reaper", "ossuary"},  {"devil", "ninth"},
      {"Hel", "firmament"},      {"", "firmament"},  {"nobody", "firmament"}};
  for (const auto& [fighter, arena] : cases) {
    EXPECT_EQ(home(fighter), arena) << fighter;
  }
  // Goes by the table itself, so an entry added there is checked without a new row above.
  for (const auto& entry : ARENAS) {
    EXPECT_EQ(home(entry.host), entry.id);
  }
}

}  // namespace
}  // namespace kestrune::arena
