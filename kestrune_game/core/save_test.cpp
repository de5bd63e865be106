/*
 * Checks the save format in both directions, how a load falls back from save to backup to
 * defaults, and what a store leaves on disk. Text cases hand JSON straight to read, write or the
 * progress readers, while file cases build a scratch folder, call load or store, and then look at
 * the returned save, the printed lines and the files left behind. The language in a default save
 * comes from the environment, so the fixtures pin the locale variables before a test body runs.
 * LoadTest builds on that fixture, and the numbers given to set-aside files depend on which names
 * are already taken.
 */
#include "kestrune_game/core/save.hpp"

#include <sys/stat.h>

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/read.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace kestrune::save {
namespace {

using testing::Env;
using ::testing::HasSubstr;
using testing::read_file;
using testing::Scratch;
using testing::write_file;

const std::filesystem::path SOURCE = KESTRUNE_SOURCE_DIR;

// A default save, built where it is used (the language follows the environment).
[[gnu::noinline]] Save blank() {
  // Save's member initialiser runs Settings::defaults() at this point, and version stays 0, the
  // value a load gives when neither file can be used.
  Save s;
  return s;
}

// Settings::defaults() reads the environment; these tests want a fixed answer.
class SaveTest : public ::testing::Test {
 protected:
  // LC_ALL is consulted first and "C" does not begin with "de", so default saves are English
  // whatever locale the machine has. The default save compared byte for byte depends on this.
  Env all_{"LC_ALL", "C"};
  Env messages_{"LC_MESSAGES", nullptr};
  Env lang_{"LANG", nullptr};
};

// Departs from the defaults where a round trip could lose something: sets listed out of order,
// text that needs escaping, the largest 32-bit number, and flags and enums changed from their
// defaults.
Save sample() {
  Save s;
  // Must be 1, because write puts 1 in the text and the comparison after reading back includes the
  // version.
  s.version = 1;
  s.progress.arcade_clears = {"reaper", "hel", "lucifer"};
  s.progress.tables["Survival"] = {{"ZED", "harpy", 900, 4}};
  s.progress.tables["Arcade: Mercy"] = {{"ABC", "hel", 1500, 8}, {"\xC3\x84\"\\", "lord", 10, 1}};
  s.learned.lessons = 7;
  s.learned.combos = {{"queen", {3, 0, 1}}, {"hel", {2}}};
  s.settings.music = 3;
  s.settings.gore = cli::Gore::Off;
  s.settings.level = sim::campaign::Level::Oblivion;
  s.settings.quality = Quality::Ultra;
  s.settings.lines = 4294967295u;
  s.settings.language = words::Language::German;
  s.settings.rumble = false;
  // The value 4 stands here twice, so the round trip also requires repeats in this list to be
  // kept.
  s.settings.controls.pads[0] = {4, 4, 5, 6, 7, 8, 9, 10};
  s.settings.initials = "Q\n";
  return s;
}

TEST_F(SaveTest, DefaultWrittenFormByteForByte) {
  auto expected = read_file(SOURCE / "kestrune_game/testing/testdata/default_save.json");
  ASSERT_TRUE(expected);
  EXPECT_EQ(write(blank()), *expected);
  // The text ends at the closing brace, so the stored sample must have no final line feed either;
  // an editor that adds one makes the comparison above fail.
  EXPECT_EQ(write(blank()).back(), '}');
}

TEST_F(SaveTest, WrittenFormSortsSetsAndMapsAndReadsBack) {
  Save s = sample();
  std::string text = write(s);
  // The names were given as reaper, hel, lucifer; std::set puts them in byte order, which keeps
  // the output the same however they were inserted. The match includes the two-space indentation,
  // so a change of layout fails here too.
  EXPECT_NE(text.find(R"("arcade_clears": [
      "hel",
      "lucifer",
      "reaper"
    ],)"),
            std::string::npos)
      << text;
  EXPECT_LT(text.find("\"Arcade: Mercy\""), text.find("\"Survival\""));
  // Trials {3, 0, 1} come out as 0, 1, 3 because they are sorted as numbers, and "hel" precedes
  // "queen" because the map is sorted by fighter id.
  EXPECT_NE(text.find(R"("combos": {
      "hel": [
        2
      ],
      "queen": [
        0,
        1,
        3
      ]
    })"),
            std::string::npos)
      << text;
  // The two bytes of the non-ASCII letter stay as raw UTF-8, while the quote and the backslash
  // each gain a backslash. The line feed in the other initials becomes the two characters \n.
  EXPECT_NE(text.find("\"initials\": \"\xC3\x84\\\"\\\\\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"initials\": \"Q\\n\""), std::string::npos) << text;
  auto back = read(text);
  // The streamed part is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);

  // The version in memory does not reach the text: a default save with version 0 is still written
  // as version 1.
  s.version = 0;
  EXPECT_NE(write(s).find("\"version\": 1,"), std::string::npos);
}

// Each document reads, or fails with a message holding `fault`.
TEST_F(SaveTest, ReadingRules) {
  struct Case {
    std::string name;
    std::string text;
    std::string fault;  // empty: readable
  };
  // Structs may be given as arrays in field order. Settings has 16 fields, so an array of 3 leaves
  // the rest at their defaults and one of 17 is refused. A repeated struct field is an error, but
  // a repeated key in a free-form map such as tables or combos is not. Numbers must be written as
  // integers, so 1.0 and 1e0 fail although their value is whole. The 200 nested arrays plus the
  // outer object make 201 levels, under the limit of 256; 5000 go past it.
  const std::vector<Case> cases{
      {"only the version", R"({"version": 1})", ""},
      {"version 0", R"({"version": 0})", ""},
      {"unknown keys anywhere",
       R"({"x": [1, {"y": null}], "version": 1, "progress": {"z": 1.5}, "learned": {"w": -1},
           "settings": {"v": "?"}})",
       ""},
      {"top level as an array", R"([1, {"arcade_clears": ["hel"]}, [3], [5, 5]])", ""},
      {"short top-level array", "[1]", ""},
      {"settings as an array", R"({"version": 1, "settings": [3, 4, "Off"]})", ""},
      {"record as an array", R"({"version": 1, "progress": {"tables": {"T": [["AAA", "hel", 5, 1]]}}})", ""},
      {"repeated table keeps the later", R"({"version": 1, "progress": {"tables": {"T": [], "T": []}}})", ""},
      {"repeated fighter in combos", R"({"version": 1, "learned": {"combos": {"hel": [1], "hel": [2]}}})", ""},
      {"large lines and music", R"({"version": 1, "settings": {"lines": 500, "music": 50}})", ""},
      {"widest 32-bit value", R"({"version": 1, "settings": {"frames": 4294967295}})", ""},
      {"wide lesson count", R"({"version": 1, "learned": {"lessons": 18446744073709551615}})", ""},
      {"bad controls fall back", R"({"version": 1, "settings": {"controls": {"keys": 5}}})", ""},
      {"white space after", "{\"version\": 1}\n \t\r\n", ""},
      {"no version", R"({"settings": {}})", "missing field `version`"},
      {"empty array", "[]", "missing field `version`"},
      {"empty file", "", "line 1, column 1"},
      {"version twice", R"({"version": 1, "version": 1})", "duplicate field `version`"},
      {"settings key twice", R"({"version": 1, "settings": {"music": 1, "music": 2}})", "duplicate field `music`"},
      {"learned key twice", R"({"version": 1, "learned": {"lessons": 1, "lessons": 2}})", "duplicate field `lessons`"},
      {"fraction", R"({"version": 1.0})", "expected u32"},
      {"exponent", R"({"version": 1e0})", "expected u32"},
      {"negative", R"({"version": 1, "settings": {"seconds": -1}})", "expected u32"},
      {"too large for 32 bits", R"({"version": 1, "settings": {"music": 4294967296}})", "expected u32"},
      {"negative lesson count", R"({"version": 1, "learned": {"lessons": -3}})", "expected u64"},
      {"fractional combo index", R"({"version": 1, "learned": {"combos": {"hel": [0.5]}}})", "expected u64"},
      {"null setting", R"({"version": 1, "settings": {"calm": null}})", "invalid type: null"},
      {"string for a flag", R"({"version": 1, "settings": {"large": "yes"}})", "expected a boolean"},
      {"lower-case gore", R"({"version": 1, "settings": {"gore": "full"}})", "unknown variant `full`"},
      {"unknown quality", R"({"version": 1, "settings": {"quality": "Epic"}})", "unknown variant `Epic`"},
      {"unknown language", R"({"version": 1, "settings": {"language": "French"}})", "unknown variant `French`"},
      {"unknown level", R"({"version": 1, "settings": {"level": "Hell"}})", "unknown variant `Hell`"},
      {"number for initials", R"({"version": 1, "settings": {"initials": 7}})", "expected a string"},
      {"record without wins",
       R"({"version": 1, "progress": {"tables": {"T": [{"initials": "A", "fighter": "hel", "points": 1}]}}})",
       "missing field `wins`"},
      {"extra top-level value", R"([1, {}, {}, {}, 5])", "invalid length 5"},
      {"extra settings value",
       R"({"version": 1, "settings": [8, 8, "Full", "Penance", 99, "High", 0, 0, false, "English", false,
           false, false, true, {}, "AAA", 1]})",
       "invalid length 17"},
      {"top level a string", R"("save")", "expected struct Save"},
      {"settings a number", R"({"version": 1, "settings": 3})", "expected struct Settings"},
      {"trailing text", R"({"version": 1} x)", "line 1"},
      {"two documents", R"({"version": 1}{"version": 1})", "line 1"},
      {"text before", R"(x{"version": 1})", "line 1"},
      {"byte-order mark", "\xEF\xBB\xBF{\"version\": 1}", "line 1 column 1"},
      {"comment", "{\"version\": 1} // note", "line 1"},
      {"nesting within the limit", R"({"version": 1, "x": )" + std::string(200, '[') + std::string(200, ']') + "}", ""},
      {"deep nesting", R"({"version": 1, "x": )" + std::string(5000, '[') + std::string(5000, ']') + "}",
       "nested deeper than 256 levels at line 1 column"},
  };
  for (const auto& c : cases) {
    auto got = read(c.text);
    // A readable document is only checked for being accepted here; the values that come out are
    // compared in ReadValues.
    if (c.fault.empty()) {
      EXPECT_TRUE(got.has_value()) << c.name << ": " << (got ? "" : got.error());
    } else {
      // Has to be an ASSERT: the next line calls error(), which is undefined on a result holding a
      // value. The price is that the first document wrongly accepted ends the loop.
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_NE(got.error().find(c.fault), std::string::npos) << c.name << ": " << got.error();
    }
  }
}

TEST_F(SaveTest, ReadValues) {
  auto only = read(R"({"version": 1, "settings": {"music": 3}})");
  ASSERT_TRUE(only);
  // Starts from the defaults, so the comparison also proves that settings missing from the text
  // keep their default values.
  Save expected;
  expected.version = 1;
  expected.settings.music = 3;
  EXPECT_EQ(*only, expected);

  // By position this is version 1, then progress (clears, tables), learned (lessons, combos) and
  // settings (music, effects, gore). The doubled "hel" collapses to one entry and [4, 4, 1]
  // becomes {1, 4}. Settings stops after its third value, so seconds keeps its default of 99.
  auto arrays = read(R"([1, [["hel", "hel"], {"T": [["AAA", "hel", 5, 1]]}], [2, {"hel": [4, 4, 1]}],
                       [3, 4, "Off"]])");
  ASSERT_TRUE(arrays) << arrays.error();
  EXPECT_EQ(arrays->progress.arcade_clears, (std::set<std::string>{"hel"}));
  EXPECT_EQ(arrays->progress.tables.at("T").at(0).points, 5u);
  EXPECT_EQ(arrays->learned.lessons, 2u);
  EXPECT_EQ(arrays->learned.combos.at("hel"), (std::set<std::uint64_t>{1, 4}));
  EXPECT_EQ(arrays->settings.effects, 4u);
  EXPECT_EQ(arrays->settings.gore, cli::Gore::Off);
  EXPECT_EQ(arrays->settings.seconds, 99u);

  // The first list under "T" is empty and the second has one record, so a size of 1 shows that the
  // later one won.
  auto later = read(R"({"version": 1, "progress": {"tables": {"T": [], "T": [["B", "lord", 1, 0]]}}})");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->progress.tables.at("T").size(), 1u);

  // Unlike a wrong type in the other settings tried above, unusable controls do not fail the
  // document: they become the default controls and the music value after them is still read.
  auto controls = read(R"({"version": 1, "settings": {"controls": {"keys": 5}, "music": 2}})");
  ASSERT_TRUE(controls);
  EXPECT_EQ(controls->settings.controls, controls::Controls{});
  EXPECT_EQ(controls->settings.music, 2u);
}

TEST(SaveLanguage, DefaultFromTheEnvironment) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    words::Language expected;
  };
  using enum words::Language;
  // The first usable variable decides alone: "en_US" in LC_ALL gives English even though LANG is
  // German. Empty values and invalid UTF-8 are passed over, so \xFF\xFE in LC_ALL lets "de_AT" in
  // LANG decide. The prefix is case-sensitive, which is why "DE" and "German" give English.
  const std::vector<Case> cases{
      {nullptr, nullptr, "de_DE.UTF-8", German},
      {"en_US", nullptr, "de_DE", English},
      {"", "de", nullptr, German},
      {"DE", nullptr, nullptr, English},
      {"German", nullptr, nullptr, English},
      {nullptr, nullptr, nullptr, English},
      {"", "", "", English},
      {"\xFF\xFE", nullptr, "de_AT", German},
  };
  for (const auto& c : cases) {
    // All three variables are set in every round, with null standing for unset, so neither the
    // machine's locale nor the round before can influence the answer.
    Env all("LC_ALL", c.all);
    Env messages("LC_MESSAGES", c.messages);
    Env lang("LANG", c.lang);
    EXPECT_EQ(default_language(), c.expected)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    EXPECT_EQ(Settings::defaults().language, c.expected);
  }
  Env lang("LANG", "de_DE.UTF-8");
  Env all("LC_ALL", nullptr);
  Env messages("LC_MESSAGES", nullptr);
  // The text has no settings at all, so the language has to come from the environment at the
  // moment of reading.
  auto only = read(R"({"version": 1})");
  ASSERT_TRUE(only);
  EXPECT_EQ(only->settings.language, German);
}

TEST(SavePlace, NamesBesideTheSaveFile) {
  // The marker goes between stem and extension, so the files stay next to the save and keep the
  // .json ending. The crash report takes only the folder from the path.
  Place p{"/d/save.json"};
  EXPECT_EQ(p.backup(), std::filesystem::path("/d/save.backup.json"));
  EXPECT_EQ(p.fresh(), std::filesystem::path("/d/save.new.json"));
  EXPECT_EQ(p.damaged(12), std::filesystem::path("/d/save.damaged-12.json"));
  EXPECT_EQ(p.crash_report(), std::filesystem::path("/d/crash.txt"));
  // A path without a folder must give a bare relative name, not one starting at the root.
  EXPECT_EQ(Place{"save.json"}.crash_report(), std::filesystem::path("crash.txt"));
}

// A scratch data folder with a save path and what loading it printed.
class LoadTest : public SaveTest {
 protected:
  Scratch dir_;
  // Initialised from dir_, so dir_ has to stay declared before it.
  Place place_{dir_ / "save.json"};
  // Collects the output of every load() in a test, so a second call adds to what the first one
  // printed.
  std::ostringstream err_;

  Save load() { return Save::load(place_.path, err_); }
  // Tests give each file its own music value and tell from the loaded number which file was used.
  std::string good(std::uint32_t music) {
    Save s;
    s.settings.music = music;
    return write(s);
  }
  // Each unusable file that is moved aside costs one line, so the count of line feeds is the
  // number of files reported.
  std::size_t lines() const {
    std::string e = err_.str();
    return static_cast<std::size_t>(std::count(e.begin(), e.end(), '\n'));
  }
  // The complete expected message. The number n must be the one free at that moment: 1 in an empty
  // folder, 2 once damaged-1 is taken.
  std::string line(const std::filesystem::path& candidate, const std::string& reason, std::uint64_t n) const {
    return "kestrune: cannot use " + candidate.string() + ": " + reason + ". It is kept as " +
           place_.damaged(n).string() + "\n";
  }
};

TEST_F(LoadTest, NothingThereGivesTheDefaultsSilently) {
  Save s = load();
  EXPECT_EQ(s, blank());
  EXPECT_EQ(s.version, 0u);
  EXPECT_EQ(err_.str(), "");
  // Loading must not create a save or a backup; the first files appear with a store.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(LoadTest, GoodSaveFileIsUsedAndTheBackupNeverRead) {
  write_file(place_.path, good(4));
  write_file(place_.backup(), "garbage");
  EXPECT_EQ(load().settings.music, 4u);
  EXPECT_EQ(err_.str(), "");
  // Had the backup been examined, its text would have been reported and moved away, so finding it
  // in place with nothing printed shows it was left alone.
  EXPECT_EQ(read_file(place_.backup()), "garbage");
}

TEST_F(LoadTest, BackupAloneIsUsedSilently) {
  write_file(place_.backup(), good(5));
  Save s = load();
  EXPECT_EQ(s.settings.music, 5u);
  EXPECT_EQ(s.version, 1u);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(LoadTest, EmptySaveFileIsSetAsideAndTheBackupUsed) {
  // An empty file is not the same as a missing one: it counts as damaged, is reported and is moved
  // away.
  write_file(place_.path, "");
  write_file(place_.backup(), good(6));
  EXPECT_EQ(load().settings.music, 6u);
  EXPECT_EQ(lines(), 1u);
  // The reason in the middle is the reader's own wording, so only the fixed start and end of the
  // line are compared.
  EXPECT_TRUE(err_.str().starts_with("kestrune: cannot use " + place_.path.string() + ": ")) << err_.str();
  EXPECT_TRUE(err_.str().ends_with(". It is kept as " + place_.damaged(1).string() + "\n")) << err_.str();
  EXPECT_FALSE(std::filesystem::exists(place_.path));
  EXPECT_EQ(read_file(place_.damaged(1)), "");
}

TEST_F(LoadTest, NewerVersionIsSetAside) {
  // Well-formed text is not enough; a version above 1 is refused, and the file is kept under a
  // damaged name instead of being lost.
  write_file(place_.path, R"({"version": 2})");
  write_file(place_.backup(), good(7));
  EXPECT_EQ(load().settings.music, 7u);
  EXPECT_EQ(err_.str(), line(place_.path, "written by a newer version of the game", 1));
}

TEST_F(LoadTest, DamagedFilesTakeTheFirstFreeNumber) {
  write_file(place_.damaged(1), "old");
  write_file(place_.damaged(2), "older");
  write_file(place_.path, "{");
  load();
  // Numbers 1 and 2 are taken, so the file lands on 3 and the older damaged files keep their
  // contents.
  EXPECT_EQ(read_file(place_.damaged(3)), "{");
  EXPECT_EQ(read_file(place_.damaged(1)), "old");
}

TEST_F(LoadTest, DanglingLinkIsATakenName) {
  // A check that follows links would call this name free, as the target does not exist, and the
  // rename would then replace the link. The name itself has to be looked at, which sends the file
  // to number 2.
  std::filesystem::create_symlink(dir_ / "nowhere", place_.damaged(1));
  write_file(place_.path, "{");
  load();
  EXPECT_TRUE(std::filesystem::is_symlink(place_.damaged(1)));
  EXPECT_EQ(std::filesystem::read_symlink(place_.damaged(1)), dir_ / "nowhere");
  EXPECT_EQ(read_file(place_.damaged(2)), "{");
}

TEST_F(LoadTest, OnlyRegularFilesOfBoundedSizeAreRead) {
  struct Case {
    const char* what;
    // Returns void because ASSERT_EQ, used in one of the lambdas, can only leave a void function.
    void (*make)(const std::filesystem::path&);
    const char* reason;
  };
  const Case cases[] = {
      // Opening a pipe for reading waits for a writer; reading a device never ends.
      {"named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"link to an endless device",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }, "not a regular file"},
      {"huge file",
       [](const std::filesystem::path& p) {
         write_file(p, "{}");
         // 16u << 20 is 16777216 bytes, so this is exactly one byte over the limit.
         std::filesystem::resize_file(p, (16u << 20) + 1);
       },
       "larger than 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder per case keeps the expected number at damaged-1 and leaves nothing from the
    // case before.
    Scratch dir;
    Place place{dir / "save.json"};
    c.make(place.path);
    write_file(place.backup(), good(3));
    std::ostringstream err;
    EXPECT_EQ(Save::load(place.path, err).settings.music, 3u);
    EXPECT_EQ(err.str(), "kestrune: cannot use " + place.path.string() + ": " + c.reason + ". It is kept as " +
                             place.damaged(1).string() + "\n");
    // symlink_status does not follow links, so the link to the device must itself be gone;
    // /dev/zero still exists and would make a plain check fail.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(place.path)));
  }
}

TEST_F(LoadTest, BothUnusableGiveTwoLinesAndTheDefaults) {
  write_file(place_.path, "{\"version\": 1,");
  write_file(place_.backup(), R"({"version": 9})");
  Save s = load();
  EXPECT_EQ(s, blank());
  EXPECT_EQ(s.version, 0u);
  EXPECT_EQ(lines(), 2u);
  // The save file is handled before the backup and takes damaged-1, so the backup is moved to
  // damaged-2.
  EXPECT_NE(err_.str().find(line(place_.backup(), "written by a newer version of the game", 2)), std::string::npos)
      << err_.str();
  EXPECT_EQ(read_file(place_.damaged(1)), "{\"version\": 1,");
  EXPECT_EQ(read_file(place_.damaged(2)), R"({"version": 9})");
}

TEST_F(LoadTest, UnreadableAndInvalidTextAreReasons) {
  std::filesystem::create_directory(place_.path);  // reachable, but no file to read
  // The byte \xFF never occurs in UTF-8, so the text is refused although its JSON structure is
  // complete.
  write_file(place_.backup(), "{\"version\": 1, \"settings\": {\"initials\": \"\xFF\"}}");
  EXPECT_EQ(load(), blank());
  EXPECT_EQ(lines(), 2u);
  EXPECT_NE(err_.str().find(line(place_.path, "Is a directory", 1)), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("UTF-8"), std::string::npos) << err_.str();
}

TEST(SaveLoadFailedMove, IsReportedAndTheFileStays) {
  // Files of /proc can be read but never renamed.
  std::ostringstream err;
  Save s = Save::load("/proc/self/status", err);
  EXPECT_EQ(s.version, 0u);
  std::string e = err.str();
  EXPECT_TRUE(e.starts_with("kestrune: cannot use /proc/self/status: ")) << e;
  // The first line still names the intended place, and another line must follow for the move that
  // failed. Only its beginning is matched.
  auto second = e.find(". It is kept as /proc/self/status.damaged-1.json\nkestrune: ");
  EXPECT_NE(second, std::string::npos) << e;
  EXPECT_TRUE(e.ends_with("\n"));
  EXPECT_TRUE(std::filesystem::exists("/proc/self/status"));
}

TEST_F(LoadTest, StoreKeepsThePreviousSaveAsTheBackup) {
  // The folders a and b do not exist yet, so the first store has to create them.
  Place deep{dir_ / "a" / "b" / "save.json"};
  Save s;
  s.settings.music = 1;
  ASSERT_TRUE(Save::store(s, deep.path));
  // There was no earlier save to keep, and the file written first has already taken the save's
  // name, so neither extra file remains.
  EXPECT_FALSE(std::filesystem::exists(deep.backup()));
  EXPECT_FALSE(std::filesystem::exists(deep.fresh()));
  std::string first = write(s);
  EXPECT_EQ(read_file(deep.path), first);
  s.settings.music = 2;
  ASSERT_TRUE(Save::store(s, deep.path));
  EXPECT_EQ(read_file(deep.backup()), first);
  EXPECT_EQ(read_file(deep.path), write(s));
  std::ostringstream err;
  EXPECT_EQ(Save::load(deep.path, err).settings.music, 2u);
}

TEST_F(LoadTest, StoreAfterTheBackupWasLoadedLeavesTheBackupAlone) {
  write_file(place_.path, "garbage");
  write_file(place_.backup(), good(6));
  Save s = load();
  s.settings.music = 9;
  ASSERT_TRUE(Save::store(s, place_.path));
  // The load moved the garbage away, so the store finds no previous save to keep, and the good
  // backup is not replaced.
  EXPECT_EQ(read_file(place_.backup()), good(6));
  EXPECT_EQ(load().settings.music, 9u);
}

TEST_F(LoadTest, StoreNeverBacksUpADamagedSaveOverTheGoodBackup) {
  // As after a load whose move of the damaged file failed.
  write_file(place_.path, "garbage");
  write_file(place_.backup(), good(6));
  Save s;
  s.settings.music = 9;
  // The existing save has to be checked before it may become the backup; copying it blindly would
  // destroy the one good file.
  ASSERT_TRUE(Save::store(s, place_.path));
  EXPECT_EQ(read_file(place_.backup()), good(6));
  EXPECT_EQ(read_file(place_.path), write(s));
  EXPECT_EQ(read_file(place_.damaged(1)), "garbage");  // set aside, not lost
}

TEST_F(LoadTest, FailedStoreLeavesBothFilesAsTheyWere) {
  write_file(place_.path, good(1));
  write_file(place_.backup(), good(2));
  // A directory under the new file's name makes the very first write fail. Both old files stay
  // intact because neither is touched until the new one has been written.
  std::filesystem::create_directory(place_.fresh());  // the new file cannot be written
  auto stored = Save::store(blank(), place_.path);
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().find("save.new.json"), std::string::npos) << stored.error();
  EXPECT_EQ(read_file(place_.path), good(1));
  EXPECT_EQ(read_file(place_.backup()), good(2));

  Scratch other;
  write_file(other / "file", "x");
  // "file" is a regular file and cannot contain anything, so the store has to return an error when
  // it prepares the folder.
  auto blocked = Save::store(blank(), other / "file" / "save.json");  // its folder cannot be made
  EXPECT_FALSE(blocked);
}

TEST_F(LoadTest, UnknownKeysAreGoneAfterTheNextStore) {
  write_file(place_.path, R"({"version": 1, "mystery": {"deep": [1, 2]}, "settings": {"odd": true}})");
  Save s = load();
  // Unknown keys have no place in Save, so they are dropped at the read and the rewritten file no
  // longer has them.
  ASSERT_TRUE(Save::store(s, place_.path));
  auto text = read_file(place_.path);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("mystery"), std::string::npos);
  EXPECT_EQ(text->find("odd"), std::string::npos);
}

// --- The progress part ------------------------------------------------------

using sim::campaign::Level;
using sim::campaign::Progress;
using sim::campaign::Record;

TEST(ProgressJson, LevelsByName) {
  // Runs over LEVELS, so a level added there must also be readable by its name.
  for (auto level : sim::campaign::LEVELS) {
    EXPECT_EQ(read_level(nlohmann::json(sim::campaign::name(level))), level);
  }
}

TEST(ProgressJson, LevelRefusesOtherTexts) {
  auto unknown = read_level(nlohmann::json("mercy"));
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error(), HasSubstr("unknown variant `mercy`"));
  // A number is not taken as an index into the levels, and its message differs from the one for an
  // unknown name.
  auto number = read_level(nlohmann::json(2));
  ASSERT_FALSE(number);
  EXPECT_THAT(number.error(), HasSubstr("expected variant identifier"));
}

// --- JSON -------------------------------------------------------------------------------

Progress progress_sample() {
  Progress progress;
  progress.arcade_clears = {"lucifer", "hel", "queen"};
  progress.enter("Arcade: Torment", Record{"JOE", "lucifer", 12000, 7});
  progress.enter("Arcade: Torment", Record{"ÄÖÜ", "hel", 9000, 5});
  progress.enter("Survival", Record{"A\"B", "reaper", 300, 2});
  return progress;
}

TEST(ProgressJson, WritesKeysInOrderAndReadsBackTheSame) {
  Progress progress = progress_sample();
  std::string text = progress_json(progress).dump(2);
  // The 40 characters end just inside the second name, enough to show the indentation and that
  // "hel" sorts before "lucifer".
  EXPECT_EQ(text.substr(0, 40), "{\n  \"arcade_clears\": [\n    \"hel\",\n    \"l");
  EXPECT_LT(text.find("\"initials\""), text.find("\"fighter\""));
  EXPECT_LT(text.find("\"fighter\""), text.find("\"points\""));
  EXPECT_LT(text.find("\"points\""), text.find("\"wins\""));
  EXPECT_NE(text.find("ÄÖÜ"), std::string::npos) << "non-ASCII stays UTF-8";
  auto doc = json_read::parse(text);
  ASSERT_TRUE(doc) << doc.error();
  auto read = read_progress(*doc);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, progress);
  // Empty parts are still written, so both keys are present in the output.
  EXPECT_EQ(progress_json(Progress{}).dump(2), "{\n  \"arcade_clears\": [],\n  \"tables\": {}\n}");
}

TEST(ProgressJson, ReadsWhatThePartsMayLeaveOut) {
  struct Case {
    const char* text;
    std::size_t clears;
    std::size_t tables;
  };
  // Counts are taken after reading: "hel" given twice and "lord" once make 2 clears, and the array
  // [["hel"]] fills only the first field, the clears.
  const Case cases[] = {
      {"{}", 0, 0},
      {R"({"arcade_clears": ["hel", "hel", "lord"]})", 2, 0},
      {R"({"tables": {"Survival": []}, "later": {"x": [1, 2]}})", 0, 1},
      {R"([["hel"]])", 1, 0},
      {R"([])", 0, 0},
      {R"({"tables": {"T": [{"wins": 1, "points": 2, "fighter": "hel", "initials": "AB",
       "extra": null}]}})",
       0, 1},
      // A free-form map keeps the later of two lists under one name.
      {R"({"tables": {"T": [], "T": [["A", "hel", 5, 1]]}})", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = json_read::parse(c.text);
    ASSERT_TRUE(doc) << doc.error();
    auto read = read_progress(*doc);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->arcade_clears.size(), c.clears);
    EXPECT_EQ(read->tables.size(), c.tables);
  }
  auto later = read_progress(*json_read::parse(R"({"tables": {"T": [], "T": [["A", "hel", 5, 1]]}})"));
  ASSERT_TRUE(later);
  // operator[] would create an empty list for a missing table, which gives size 0 and still fails.
  EXPECT_EQ(later->tables["T"].size(), 1u);
}

TEST(ProgressJson, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // 4294967296 is one more than a u32 can hold, and 1e3 is refused for its notation although it
  // equals 1000. A record array needs all four values, so 3 is too short, while progress has two
  // fields, so 3 is too long. With both initials and fighter absent, the field first in order is
  // named.
  const Case cases[] = {
      {R"({"tables": {}, "arcade_clears": [], "tables": {}})", "duplicate field `tables`"},
      {R"({"arcade_clears": [], "arcade_clears": []})", "duplicate field `arcade_clears`"},
      {R"({"tables": {"T": [{"initials": "A", "initials": "B", "fighter": "hel",
       "points": 1, "wins": 1}]}})",
       "duplicate field `initials`"},
      {R"({"tables": {"T": [{"initials": "A", "fighter": "hel", "points": 1}]}})", "missing field `wins`"},
      {R"({"tables": {"T": [{"wins": 1, "points": 1}]}})", "missing field `initials`"},
      {R"({"tables": {"T": [{"initials": "A", "wins": 1, "points": 1}]}})", "missing field `fighter`"},
      {R"({"tables": {"T": [{"initials": "A", "fighter": "hel", "points": -1, "wins": 0}]}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"tables": {"T": [{"initials": "A", "fighter": "hel", "points": 1.5, "wins": 0}]}})", "expected u32"},
      {R"({"tables": {"T": [{"initials": "A", "fighter": "hel", "points": 4294967296,
       "wins": 0}]}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"tables": {"T": [{"initials": "A", "fighter": "hel", "points": 1e3, "wins": 0}]}})", "expected u32"},
      {R"({"tables": {"T": ["AAA"]}})", "expected struct Record"},
      {R"({"tables": {"T": [["A", "hel", 1]]}})", "invalid length 3"},
      {R"({"tables": []})", "expected a map"},
      {R"({"tables": null})", "expected a map"},
      {R"({"arcade_clears": [1]})", "expected a string"},
      {R"({"arcade_clears": "hel"})", "expected a sequence"},
      {R"("progress")", "expected struct Progress"},
      {R"([[], {}, 3])", "invalid length 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = json_read::parse(c.text);
    // Parsing must succeed even for repeated keys; the refusal is read_progress's task, so the
    // parsed document still has to let it notice the repeat.
    ASSERT_TRUE(doc) << doc.error();
    auto read = read_progress(*doc);
    ASSERT_FALSE(read);
    EXPECT_THAT(read.error(), HasSubstr(c.message));
  }
}

TEST(ProgressJson, RecordOfFullRangeSurvives) {
  // Both ends of the range: 4294967295 is the largest u32, and -0 counts as 0, so a minus sign
  // alone is no reason to refuse.
  auto read = read_record(*json_read::parse(R"({"initials": "ZZZ", "fighter": "devil",
                      "points": 4294967295, "wins": -0})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->points, 4294967295u);
  EXPECT_EQ(read->wins, 0u);
}

}  // namespace
}  // namespace kestrune::save
