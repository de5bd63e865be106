/*
 * Covers replays from the run-length list up to whole matches. The smaller tests build entries or
 * texts by hand and check encoding, parsing and the cursor without a world. The larger ones record
 * real worlds built from fixture fighters, play the recording again and compare state hashes. One
 * saved match on disk ties the text format, the fighter fingerprint and the simulation together,
 * so a change in any of them can show up there.
 */
#include "kestrune_sim/replay.hpp"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune_sim/ai.hpp"
#include "kestrune_sim/hash.hpp"

namespace {

using namespace sim;
using replay::Entry;
using replay::Replay;
using replay::ReplayError;
using ::testing::HasSubstr;

// A file that cannot be opened gives an empty text and no error here. KESTRUNE_SOURCE_DIR has to
// come from the build as a string literal.
std::string fixture_text(const std::string& id) {
  std::ifstream file(std::string(KESTRUNE_SOURCE_DIR) + "/kestrune_sim/testdata/" + id + ".ron");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A parse failure is recorded and a default fighter returned, so callers never get a null pointer.
// The shared pointer lets several worlds use one definition.
std::shared_ptr<const data::FighterDef> fixture(const std::string& id) {
  auto def = data::FighterDef::from_ron(fixture_text(id));
  if (!def) ADD_FAILURE() << id << ": " << def.error().text;
  return std::make_shared<const data::FighterDef>(def ? std::move(*def) : data::FighterDef{});
}

world::Rules rules(std::uint64_t seed = 1, bool boss = false) {
  world::Rules r;
  r.rounds_to_win = 2;
  r.round_seconds = 99;
  r.seed = seed;
  r.health = {100, 100};
  r.boss = boss;
  return r;
}

// Every word the cursor gives; only for lists short enough to hold.
std::vector<std::uint32_t> words_of(const Replay& r) {
  std::vector<std::uint32_t> words;
  auto cursor = r.cursor();
  while (auto word = cursor.next()) words.push_back(*word);
  // next() stops on the entry position and done() on the remaining count; this checks that the two
  // agree at the end.
  EXPECT_TRUE(cursor.done());
  return words;
}

// The low half of a word is side 0 and the high half side 1, so 0x0010'0020 is stored as side0
// 0x20 and side1 0x10. Each case is also expanded again through the cursor and must give back the
// words that were pushed.
TEST(ReplayPush, RunLengthEncodes) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> words;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"three and another", {0x0010'0020, 0x0010'0020, 0x0010'0020, 0x0001'0008}, {{3, 0x20, 0x10}, {1, 0x08, 0x01}}},
      {"side 1 alone differs", {0x0000'0010, 0x0004'0010}, {{1, 0x10, 0}, {1, 0x10, 4}}},
      {"back to an older pair", {0, 5, 0}, {{1, 0, 0}, {1, 5, 0}, {1, 0, 0}}},
  };
  for (const auto& c : cases) {
    Replay r;
    for (auto w : c.words) r.push(w);
    EXPECT_EQ(r.inputs, c.entries) << c.what;
    EXPECT_EQ(words_of(r), c.words) << c.what;
  }
}

// The data hash is the largest 64-bit value, which a reader going through a signed or floating
// type would spoil. The two health values differ so that a swap of sides would show.
Replay sample() {
  Replay r;
  r.fighters = {"bruiser", "caster"};
  r.data_hash = 18446744073709551615u;
  r.rules = rules(7);
  r.rules.health = {50, 150};
  r.inputs = {{90, 0, 0}, {3, 16, 4}};
  r.final_hash = 5;
  return r;
}

// The exact string is the saved format: changing a field name, the order or the spacing fails
// here.
TEST(ReplayText, OneLineWithoutSpacesOrNames) {
  EXPECT_EQ(sample().to_text(),
            "(version:4,fighters:(\"bruiser\",\"caster\"),data_hash:18446744073709551615,"
            "rules:(rounds_to_win:2,round_seconds:99,seed:7,health:(50,150),boss:false),"
            "inputs:[(90,0,0),(3,16,4)],final_hash:5)");
  Replay empty = sample();
  empty.inputs.clear();
  EXPECT_THAT(empty.to_text(), HasSubstr(",inputs:[],final_hash:5)"));
}

// The second text means the same replay but has record names, another field order, a comment,
// trailing commas and two unknown fields, "extra" and "comment".
TEST(ReplayText, ReadsTolerantly) {
  const char* texts[] = {
      "(version:4,fighters:(\"bruiser\",\"caster\"),data_hash:18446744073709551615,"
      "rules:(rounds_to_win:2,round_seconds:99,seed:7,health:(50,150),boss:false),"
      "inputs:[(90,0,0),(3,16,4)],final_hash:5)",
      "Replay(\n  final_hash: 5, // saved last\n  inputs: [(90, 0, 0), (3, 16, 4),],\n"
      "  rules: Rules(boss: false, health: (50, 150), seed: 7, round_seconds: 99,\n"
      "               rounds_to_win: 2, extra: [1, 2]),\n"
      "  comment: \"skipped\", version: 4, data_hash: 18446744073709551615,\n"
      "  fighters: (\"bruiser\", \"caster\"),\n)\n",
  };
  for (const char* text : texts) {
    auto read = Replay::from_text(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, sample());
  }
}

// The first two texts lack one required field each, and the error must name it. In the third,
// 65536 is one more than a 16-bit frame can hold. An empty expected message matches any error, so
// those cases check only that the text is refused.
TEST(ReplayText, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"(version:4,fighters:(\"a\",\"b\"),data_hash:1,rules:(rounds_to_win:2,round_seconds:99,"
       "seed:1,health:(100,100),boss:false),inputs:[])",
       "final_hash"},
      {"(version:4,fighters:(\"a\",\"b\"),data_hash:1,rules:(rounds_to_win:2,round_seconds:99,"
       "seed:1,health:(100,100)),inputs:[],final_hash:0)",
       "boss"},
      {"(version:4,fighters:(\"a\",\"b\"),data_hash:1,rules:(rounds_to_win:2,round_seconds:99,"
       "seed:1,health:(100,100),boss:false),inputs:[(1,65536,0)],final_hash:0)",
       ""},
      {"", ""},
      {"(version:4) trailing", ""},
  };
  for (const auto& c : cases) {
    auto read = Replay::from_text(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_THAT(read.error(), HasSubstr(c.message));
  }
}

// Empty entries are kept in the text but play nothing: of these three, only the middle one gives
// words, two zeros.
TEST(ReplayText, CountZeroIsNoStep) {
  Replay r = sample();
  r.inputs = {{0, 16, 0}, {2, 0, 0}, {0, 32, 32}};
  auto read = Replay::from_text(r.to_text());
  ASSERT_TRUE(read);
  EXPECT_EQ(words_of(*read), (std::vector<std::uint32_t>{0, 0}));
}

// The counts add up to 3, with empty entries at the start, in the middle and at the end. After the
// third word the cursor must already be past the last empty entry, and asking again must neither
// give a word nor take the remaining count below 0.
TEST(ReplayCursor, SkipsEmptyEntriesAndCountsWhatIsLeft) {
  Replay r;
  r.inputs = {{0, 1, 1}, {2, 5, 6}, {0, 7, 7}, {0, 7, 8}, {1, 8, 9}, {0, 1, 1}};
  auto cursor = r.cursor();
  EXPECT_EQ(cursor.remaining(), 3u);
  EXPECT_EQ(cursor.next(), 0x0006'0005u);
  EXPECT_EQ(cursor.next(), 0x0006'0005u);
  EXPECT_EQ(cursor.remaining(), 1u);
  EXPECT_EQ(cursor.next(), 0x0009'0008u);
  EXPECT_TRUE(cursor.done());
  EXPECT_EQ(cursor.next(), std::nullopt);
  EXPECT_EQ(cursor.remaining(), 0u);

  Replay nothing;
  // Entries exist but hold no step, so the cursor is done before the first call.
  nothing.inputs = {{0, 3, 3}};
  EXPECT_TRUE(nothing.cursor().done());
  EXPECT_EQ(nothing.cursor().next(), std::nullopt);
  EXPECT_TRUE(Replay{}.cursor().done());
}

TEST(ReplayCursor, HugeCountsFromATinyFilePlayLazily) {
  // A few dozen bytes that stand for more than two years of steps; expanding them first
  // would ask for tens of gigabytes.
  Replay r = sample();
  r.inputs = {{4294967295u, 1, 2}, {4294967295u, 3, 4}};
  auto read = Replay::from_text(r.to_text());
  ASSERT_TRUE(read) << read.error();
  // Widened before multiplying, as the product 8589934590 does not fit in 32 bits.
  constexpr std::uint64_t STEPS = std::uint64_t{4294967295u} * 2;
  EXPECT_EQ(read->steps(), STEPS);
  auto cursor = read->cursor();
  EXPECT_EQ(cursor.remaining(), STEPS);
  // Takes just three steps; walking the whole list would never finish in a test.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cursor.next(), 0x0002'0001u);
  EXPECT_EQ(cursor.remaining(), STEPS - 3);
}

TEST(ReplayWorld, RefusesOtherVersionsAndChangedFighters) {
  auto bruiser = fixture("bruiser");
  auto caster = fixture("caster");
  world::World start({bruiser, caster}, rules(3));
  Replay r(start);
  // A literal rather than VERSION, so raising the version has to be repeated here.
  EXPECT_EQ(r.version, 4u);
  EXPECT_EQ(r.fighters, (std::array<std::string, 2>{"bruiser", "caster"}));
  EXPECT_EQ(r.rules, start.rules);
  EXPECT_EQ(r.final_hash, 0u);
  EXPECT_EQ(r.data_hash, hash::fingerprint(*bruiser, *caster));
  EXPECT_NE(r.data_hash, hash::fingerprint(*caster, *bruiser));

  // Edits a copy, because the original is shared with the starting world and must keep matching
  // the recorded fingerprint. The fixture's first move needs at least one hit.
  auto edited = std::make_shared<data::FighterDef>(*caster);
  edited->moves[0].hits[0].damage += 1;

  auto ok = r.world({bruiser, caster});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->state_hash(), start.state_hash());

  auto changed = r.world({bruiser, edited});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), ReplayError::FightersChanged);
  EXPECT_EQ(replay::message(changed.error()), "the fighters were changed since this replay was recorded");

  // Both the version and the fighters are wrong here, which shows that the version is judged
  // first.
  Replay old = r;
  old.version = 3;
  auto refused = old.world({bruiser, edited});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ReplayError::OtherVersion);
  EXPECT_EQ(replay::message(refused.error()), "the replay comes from another game version");
}

TEST(ReplayPlay, RefusesAResultItDoesNotReproduce) {
  auto d = world::Defs{fixture("bruiser"), fixture("caster")};
  world::World w(d, rules(5));
  Replay r(w);
  // A new recording has final hash 0, which is not the hash of this starting state, so it is
  // refused until the hash is set.
  EXPECT_FALSE(r.check(w)) << "no final hash yet";
  r.final_hash = w.state_hash();
  EXPECT_TRUE(r.check(w)) << "saved before the first step";
  EXPECT_THAT(r.to_text(), HasSubstr(",inputs:[],"));
  for (std::uint32_t i = 0; i < 400; ++i) {
    // Side 0 holds RIGHT for the first 20 of each 40 steps, then presses LP except on steps
    // divisible by 3. Side 1 stays idle because the high half is 0. The changes give the recording
    // many short entries as well as long ones.
    std::uint32_t word = i % 40 < 20 ? input::RIGHT : (i % 3 ? input::LP : 0);
    r.push(word);
    w.step(word);
  }
  r.final_hash = w.state_hash();
  auto played = replay::play(r, d);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->state_hash(), r.final_hash);

  Replay wrong = r;
  // The last step is number 399, in the second half of its 40 and divisible by 3, so its word is 0
  // and forms an entry of its own. Flipping LK there alters one input of side 1 on one step, and
  // the end state must already differ.
  wrong.inputs.back().side1 ^= input::LK;
  auto refused = replay::play(wrong, d);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ReplayError::NotReproduced);
  EXPECT_EQ(replay::message(refused.error()), "the replay does not reproduce the recorded result");
}

// A match saved by an earlier build: the text format, the fingerprint of the fixture
// fighters and the whole simulation must still bring it to the same end.
TEST(ReplayFile, SavedMatchStillReproduces) {
  std::ifstream file(std::string(KESTRUNE_SOURCE_DIR) + "/kestrune_sim/testdata/bruiser_caster.replay");
  std::stringstream content;
  content << file.rdbuf();
  auto read = Replay::from_text(content.str());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->fighters, (std::array<std::string, 2>{"bruiser", "caster"}));
  EXPECT_TRUE(read->rules.boss);
  // Compares with the raw file, so the file has to be in exactly the written form, without even a
  // newline at its end.
  EXPECT_EQ(read->to_text(), content.str());
  auto played = replay::play(*read, {fixture("bruiser"), fixture("caster")});
  ASSERT_TRUE(played) << replay::message(played.error());
  EXPECT_TRUE(played->phase.is<world::Phase::MatchOver>());
}

// Many matches of computer against computer are recorded, written as text, read back
// and played again: each must end in its recorded state, and a copy of the world stepped
// alongside the original must agree at every step.
TEST(ReplaySync, ComputerMatchesReproduce) {
  auto bruiser = fixture("bruiser");
  auto caster = fixture("caster");
  struct Case {
    world::Defs defs;
    std::uint32_t skills[2];
    bool boss;
  };
  const Case cases[] = {
      {{bruiser, caster}, {100, 100}, false}, {{caster, bruiser}, {0, 100}, false},
      {{bruiser, bruiser}, {50, 70}, false},  {{caster, caster}, {90, 30}, false},
      {{bruiser, caster}, {100, 60}, true},   {{caster, bruiser}, {20, 20}, false},
  };
  int matches = 0;
  for (const auto& c : cases) {
    for (std::uint64_t seed : {1u, 8u, 77u}) {
      SCOPED_TRACE(testing::Message() << c.defs[0]->id << " vs " << c.defs[1]->id << " seed " << seed);
      world::Rules r = rules(seed, c.boss);
      world::World w(c.defs, r);
      // Copied before the first step. Any state that a copy misses or shares with the original
      // would drive the two hashes apart later.
      world::World twin = w;
      Replay recording(w);
      // The two sides get different seeds, for example 3 and 6 for seed 1.
      ai::Ai left(c.skills[0], seed * 3), right(c.skills[1], seed * 5 + 1);
      // The cap keeps a match that never ends from hanging the test. Such a match is still saved
      // and replayed from wherever it stopped.
      for (int step = 0; step < 40000 && !w.phase.is<world::Phase::MatchOver>(); ++step) {
        // Both sides choose from the same state, before the world takes the step.
        std::uint32_t word = input::step_input(left.next(w, 0), right.next(w, 1));
        recording.push(word);
        auto events = w.step(word);
        auto twin_events = twin.step(word);
        ASSERT_EQ(w.state_hash(), twin.state_hash()) << "step " << step;
        ASSERT_EQ(events, twin_events) << "step " << step;
      }
      recording.final_hash = w.state_hash();

      auto read = Replay::from_text(recording.to_text());
      ASSERT_TRUE(read) << read.error();
      // Compares the whole recording before playing it, so a fault in the text shows up apart from
      // one in the simulation.
      ASSERT_EQ(*read, recording);
      auto played = replay::play(*read, c.defs);
      ASSERT_TRUE(played) << replay::message(played.error());
      EXPECT_EQ(played->state_hash(), recording.final_hash);
      ++matches;
    }
  }
  // Six pairings with three seeds each make 18; a shortened table or a skipped match fails here.
  EXPECT_EQ(matches, 18);
}

}  // namespace
