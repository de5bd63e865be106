/*
 * Checks Cast::load and the lookups of Cast, first on the shipped assets and then on scratch
 * folders, most of them broken in one chosen way. The Stories fixture copies the shipped fighter
 * files, so a test supplies just the story files, mostly with text from stories(). Failures are
 * told apart by the start of the error message, which names the file at fault.
 */
#include "kestrune_game/core/roster.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrune_game/testing/testfighters.hpp"
#include "kestrune_sim/campaign.hpp"

namespace kestrune::pages {
namespace {

using testing::Scratch;
using testing::write_file;

TEST(Cast, ShippedStoriesLoadForTheWholeRosterInBothLanguages) {
  auto cast = Cast::load(testing::assets());
  ASSERT_TRUE(cast) << cast.error();
  for (std::string_view id : sim::campaign::ROSTER) {
    SCOPED_TRACE(std::string(id));
    ASSERT_NE(cast->try_def(id), nullptr);
    ASSERT_TRUE(cast->german.contains(id));
    for (bool german : {false, true}) {
      const Story& story = cast->story(id, german);
      EXPECT_FALSE(story.wish.empty());
      EXPECT_FALSE(story.taunt.empty());
      EXPECT_GE(story.ending.size(), 1u);
      EXPECT_LE(story.ending.size(), 3u) << "the ending page has three screens";
    }
    // Finds a German entry that is still a copy of the English one, which the contains check above
    // would let pass.
    EXPECT_NE(cast->story(id, true).wish, cast->story(id, false).wish);
  }
}

// An asset folder with the shipped fighters and the given story files.
class Stories : public ::testing::Test {
 protected:
  Scratch folder;

  void SetUp() override {
    std::filesystem::create_directories(folder / "fighters");
    std::filesystem::create_directories(folder / "words");
    for (std::string_view id : sim::campaign::ROSTER) {
      const std::string name = std::string(id) + ".ron";
      // Uses the shipped fighter files, so that a failing load is about the stories unless the
      // test replaces a fighter file itself.
      std::filesystem::copy_file(testing::assets() / "fighters" / name, folder / "fighters" / name);
    }
  }

  // The eight stories, `extra` appended inside the map.
  static std::string stories(std::string_view extra = "", std::string_view skip = "") {
    // The entry for hel reads `"hel": (wish: "w hel", taunt: "t", ending: ["e"]),`. The wish
    // carries the id, so a test can tell whose story came back.
    std::string text = "{\n";
    for (std::string_view id : sim::campaign::ROSTER) {
      if (id != skip) {
        // Appended piece by piece: GCC 12 at -O3 misreads `"\"" + std::string(...)` as an
        // overlapping copy.
        text.append("\"").append(id).append("\": (wish: \"w ").append(id);
        text.append("\", taunt: \"t\", ending: [\"e\"]),\n");
      }
    }
    // Each entry already ends in a comma, so `extra` follows without a separator. With `extra`
    // empty the map ends in a trailing comma, which the reader accepts.
    return text + std::string(extra) + "}\n";
  }

  std::expected<Cast, std::string> load(const std::string& english, const std::string& german) {
    write_file(folder / "stories.ron", english);
    write_file(folder / "words" / "stories_de.ron", german);
    return Cast::load(folder.path());
  }
};

TEST_F(Stories, LoadWithExtrasRecordNamesAndMissingGerman) {
  // An id outside the roster parses, even with empty texts, but must not reach cast->fighters.
  const std::string english = stories(R"("stranger": (wish: "", taunt: "", ending: []),)");
  // The record name before the parenthesis is optional: the English text leaves it out and this
  // one writes it.
  const std::string german = R"({"hel": Story(wish: "Wunsch", taunt: "Spott", ending: ["Ende", "Mehr"])})";
  auto cast = load(english, german);
  ASSERT_TRUE(cast) << cast.error();
  EXPECT_FALSE(cast->fighters.contains("stranger"));
  EXPECT_EQ(cast->story("hel", true), (Story{"Wunsch", "Spott", {"Ende", "Mehr"}}));
  EXPECT_EQ(cast->story("hel", false).wish, "w hel");
  EXPECT_EQ(cast->story("queen", true).wish, "w queen") << "a fighter missing in German tells it in English";
}

TEST_F(Stories, RefuseBrokenFilesNamingThem) {
  struct Case {
    std::string name;
    std::string english;
    std::string german;
    std::string starts;
  };
  const std::string good = stories();
  // The broken entries belong to "x", an id outside the roster, so the parsing of the whole file
  // must refuse them and not the lookup of each fighter's story.
  const std::string no_ending = stories(R"("x": (wish: "", taunt: ""),)");
  const std::string one_ending = stories(R"("x": (wish: "", taunt: "", ending: "alone"),)");
  const std::string unknown = stories(R"("x": (wish: "", taunt: "", ending: [], moral: ""),)");
  const std::string twice = stories(R"("x": (wish: "", wish: "", taunt: "", ending: []),)");
  for (const Case& c : std::vector<Case>{
           {"no ending", no_ending, "{}", "stories.ron: "},
           {"a single text for the ending", one_ending, "{}", "stories.ron: "},
           {"an unknown field", unknown, "{}", "stories.ron: "},
           {"a field twice", twice, "{}", "stories.ron: "},
           {"a roster fighter without a story", stories("", "harpy"), "{}", "stories.ron: harpy has no story"},
           {"broken German", good, "{\"hel\": (wish: \"\")}", "words/stories_de.ron: "},
           {"not notation at all", "[1, 2", "{}", "stories.ron: "},
       }) {
    auto cast = load(c.english, c.german);
    ASSERT_FALSE(cast) << c.name;
    EXPECT_TRUE(cast.error().starts_with(c.starts)) << c.name << ": " << cast.error();
  }
}

// The file named in the error shows how far Cast::load got, so the folder is changed between the
// loads to move the failure to another file.
TEST_F(Stories, MissingFilesStopTheLoad) {
  write_file(folder / "stories.ron", stories());
  auto cast = Cast::load(folder.path());
  ASSERT_FALSE(cast);
  EXPECT_TRUE(cast.error().starts_with("words/stories_de.ron: ")) << cast.error();

  // Now both story files are missing, and the one read first is named.
  std::filesystem::remove(folder / "stories.ron");
  cast = Cast::load(folder.path());
  ASSERT_FALSE(cast);
  EXPECT_TRUE(cast.error().starts_with("stories.ron: ")) << cast.error();

  // With both story files in place, a fighter file that holds nothing but an id must be refused.
  write_file(folder / "stories.ron", stories());
  write_file(folder / "words" / "stories_de.ron", "{}");
  write_file(folder / "fighters" / "lord.ron", "(id: \"lord\")");
  cast = Cast::load(folder.path());
  ASSERT_FALSE(cast);
  EXPECT_TRUE(cast.error().starts_with("fighters/lord.ron: ")) << cast.error();
}

TEST_F(Stories, AnIdOutsideTheRosterFallsBackInsteadOfFailing) {
  auto cast = load(stories(), "{}");
  ASSERT_TRUE(cast) << cast.error();
  sim::data::FighterDef running;
  running.id = "lucifer";
  running.name = "From the command line";
  // Comparing addresses shows that the fallback object itself comes back and not a copy. The next
  // check passes the same fallback with a roster id, where the roster's own definition must win.
  EXPECT_EQ(&cast->def("lucifer2", running), &running);
  EXPECT_EQ(cast->def("lucifer", running).name, cast->try_def("lucifer")->name);
  EXPECT_EQ(cast->try_def("lucifer2"), nullptr);
  EXPECT_EQ(cast->story("lucifer2", true), Story{});
}

}  // namespace
}  // namespace kestrune::pages
