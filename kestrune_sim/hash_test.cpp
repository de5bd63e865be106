/*
 * Pins the hash that identifies fighter data, from single values up to the fingerprint of a pair.
 * Low-level cases compare typed feeds with raw bytes, while the fingerprint cases parse fighter
 * text and hash the result. Fixed constants catch a change in the byte stream, and comparisons
 * between fighters check that equal data hashes alike and different data does not. A saved replay
 * stores this fingerprint and is refused on a mismatch, so a constant that has to change here also
 * means that older replays stop playing.
 */
#include "kestrune_sim/hash.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrune_sim/fighter_text_test.hpp"

namespace {

using sim::data::FighterDef;
using sim::hash::Fnv;
using sim::testing::FighterText;

// A text that fails to parse is reported with the parser's message but does not stop the test,
// which goes on with a default fighter. Later mismatches after such a failure are only its
// consequence.
FighterDef read(const std::string& text) {
  auto f = FighterDef::from_ron(text);
  EXPECT_TRUE(f) << f.error().text;
  return f ? *f : FighterDef{};
}

// Hashes one fighter from a fresh state, so a test can compare single fighters without the second
// side that fingerprint takes.
std::uint64_t alone(const FighterDef& f) {
  Fnv h;
  sim::hash::feed(h, f);
  return h.value();
}

// An untouched hasher already holds the FNV offset basis. The same three letters give two values
// because text() adds an end byte of 0xFF after them and bytes() adds nothing.
TEST(Fnv, KnownValues) {
  EXPECT_EQ(Fnv().value(), 0xcbf29ce484222325ULL);
  Fnv text;
  text.text("abc");
  EXPECT_EQ(text.value(), 0xfc182483ee0806dcULL);
  Fnv bytes;
  // Length 3 leaves out the literal's closing zero, which would change the value.
  bytes.bytes(reinterpret_cast<const std::uint8_t*>("abc"), 3);
  EXPECT_EQ(bytes.value(), 0xe71fa2190541574bULL);
}

// Feeds a value through its typed method and the listed bytes through bytes(), then compares the
// two hashes. So u16(0x0102) must equal the bytes 02 01 whatever the byte order of the machine,
// and negative numbers must arrive in two's complement.
TEST(Fnv, ValuesBecomeLittleEndianBytesOfTheirWidth) {
  struct Case {
    const char* what;
    std::function<void(Fnv&)> feed;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"u8", [](Fnv& h) { h.u8(0xAB); }, {0xAB}},
      {"i8", [](Fnv& h) { h.i8(-2); }, {0xFE}},
      {"u16", [](Fnv& h) { h.u16(0x0102); }, {0x02, 0x01}},
      {"i16", [](Fnv& h) { h.i16(-1); }, {0xFF, 0xFF}},
      {"u32", [](Fnv& h) { h.u32(0x01020304); }, {0x04, 0x03, 0x02, 0x01}},
      {"i32", [](Fnv& h) { h.i32(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"u64", [](Fnv& h) { h.u64(0x0102030405060708ULL); }, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"i64", [](Fnv& h) { h.i64(-1); }, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"count", [](Fnv& h) { h.count(3); }, {3, 0, 0, 0, 0, 0, 0, 0}},
      {"true", [](Fnv& h) { h.flag(true); }, {1}},
      {"false", [](Fnv& h) { h.flag(false); }, {0}},
      {"absent", [](Fnv& h) { h.present(false); }, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"empty text", [](Fnv& h) { h.text(""); }, {0xFF}},
      {"box",
       [](Fnv& h) {
         // The box goes in as four 32-bit fields, 16 bytes in all with no padding or length; its
         // -1 becomes four bytes of 0xFF.
         sim::hash::feed(h, sim::collision::LocalBox{1, -1, 2, 3});
       },
       {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 3, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Fnv fed;
    c.feed(fed);
    Fnv expected;
    expected.bytes(c.bytes);
    EXPECT_EQ(fed.value(), expected.value()) << c.what;
  }
}

// The traversal, checked against a value worked out byte by byte for this fighter.
TEST(Fingerprint, WorkedExample) {
  // Fills the optional and nested parts too: a motion with a hold, a reaction with two numbers, a
  // cancel pair, a move that follows itself and a negative gap. Feeding any of these in another
  // order or width moves the value below.
  const auto f = read(FighterText()
                          .set("boss", "(health: 60, damage: 120, speed: 110, meter: 5)")
                          .set("moves",
                               "[(id: \"m\", name: \"M\", total: 20, trigger: (motion: [Down, Forward], hold: "
                               "Back, button: HP), hits: [(from: 1, to: 2, area: (0, 0, 10, 10), damage: "
                               "10, hit_stun: 5, block_stun: 3, reaction: Launch(3, 4))], cancel: (1, 5), "
                               "follows: [\"m\"], clip: \"c\")]")
                          .set("damnations",
                               "[(id: \"d\", name: \"D\", trigger: (button: LP), range: (0, 1500), gap: "
                               "-5, approach: 24, total: 420, beats: [(40, 6), (112, 255)])]"));
  EXPECT_EQ(alone(f), 0xfa8fc02427942cc7ULL);
}

// The same fighter stands on both sides. The constant depends on the fixture file as well as on
// the traversal, so editing fighter.ron changes it too.
TEST(Fingerprint, GoldenValueOfTheFixture) {
  const auto f = read(sim::testing::read_fixture("fighter.ron"));
  EXPECT_EQ(sim::hash::fingerprint(f, f), 0xbb619adfd409aba5ULL);
}

TEST(Fingerprint, SpellingDoesNotMatterValuesDo) {
  const FighterText base = FighterText()
                               .set("boss", "(health: 60, damage: 120, speed: 110, meter: 5)")
                               .set("moves", "[(id: \"m\", name: \"M\", total: 20, trigger: (button: HP), hits: [" +
                                                 sim::testing::hit(1, 2) + "])]");
  // The hash that the respelled texts must reach and the changed ones must miss.
  const std::uint64_t reference = alone(read(base));

  // Field order, white space, comments, Some or bare, defaults spelled out.
  FighterText reordered = base;
  // Works on a copy, so base keeps its own field order for the variants below.
  std::reverse(reordered.fields.begin(), reordered.fields.end());
  const std::string spaced = std::string("/* lead */\n") + base.str() + "\n// tail\n";
  // Writes out record names, Some and the default values that base leaves out. If a default
  // changes in the parser, this text and base stop meaning the same fighter and the loop below
  // fails.
  const FighterText spelled =
      FighterText(base)
          .set("boss", "Some(BossDef(meter: 5, speed: 110, damage: 120, health: 60))")
          .set("air_jumps", "0")
          .set("style", "(rush: 50, zone: 50, air: 50, grab: 50)")
          .set("damnations", "[]")
          .set("moves",
               "[MoveDef(total: 20, name: \"M\", id: \"m\", stance: Stand, kind: Normal, trigger: "
               "Some(Trigger(motion: [], hold: None, button: HP)), hits: [(block_stun: 3, hit_stun: 5, "
               "damage: 10, area: LocalBox(0, 0, 10, 10), to: 2, from: 1, level: Mid, hit_stop: 7, push: "
               "50, reaction: Stagger, slow: 0, heal: 0)], throw: None, follows: [], cost: 0)]");
  for (const std::string& same : {reordered.str(), spaced, spelled.str()}) {
    EXPECT_EQ(alone(read(same)), reference) << same;
  }

  // One changed value anywhere changes it, and no two changes collide.
  const std::vector<FighterText> changed = {
      FighterText(base).set("health", "1001"),
      FighterText(base).set("title", "\"Tu\""),
      FighterText(base).set("dash_back", "(speed: -80, frames: 13)"),
      FighterText(base).set("air_jumps", "1"),
      FighterText(base).set("stand", "[(0, 0, 500, 1801)]"),
      FighterText(base).set("air", "[(0, 100, 400, 1200), (0, 0, 1, 1)]"),
      FighterText(base).set("style", "(rush: 50, zone: 50, air: 50, grab: 51)"),
      FighterText(base).set("boss", "(health: 60, damage: 120, speed: 110, meter: 6)"),
      FighterText(base).set("boss", sim::testing::OMIT),
      FighterText(base).set("moves", "[(id: \"m\", name: \"M\", total: 21, trigger: (button: HP), hits: [" +
                                         sim::testing::hit(1, 2) + "])]"),
      FighterText(base).set("moves", "[(id: \"m\", name: \"M\", total: 20, trigger: (button: LP), hits: [" +
                                         sim::testing::hit(1, 2) + "])]"),
      FighterText(base).set("moves", "[(id: \"m\", name: \"M\", total: 20, hits: [" + sim::testing::hit(1, 2) + "])]"),
      FighterText(base).set("moves", "[(id: \"m\", name: \"M\", total: 20, trigger: (button: HP), hits: [" +
                                         sim::testing::hit(1, 3) + "])]"),
      FighterText(base).set("moves",
                            "[(id: \"m\", name: \"M\", total: 20, trigger: (button: HP), clip: \"m\", hits: [" +
                                sim::testing::hit(1, 2) + "])]"),
      FighterText(base).set("damnations",
                            "[(id: \"d\", name: \"D\", trigger: (button: LP), range: (0, 1), gap: 0, "
                            "approach: 1, total: 9, beats: [])]"),
  };
  // Starting with the reference makes each variant differ from the base as well as from the
  // variants before it.
  std::vector<std::uint64_t> seen{reference};
  for (const auto& c : changed) {
    const std::uint64_t v = alone(read(c));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), v), 0) << c.str();
    seen.push_back(v);
  }
}

// A boss with all fields at 0 must still hash apart from no boss at all, since the two are
// different fighters.
TEST(Fingerprint, AbsentIsNotZero) {
  const auto without = read(FighterText());
  const auto zeros = read(FighterText().set("boss", "(health: 0, damage: 0, speed: 0, meter: 0)"));
  EXPECT_NE(alone(without), alone(zeros));
}

// Joined without end marks, both pairs would read "abcde". The 0xFF after a text keeps them apart,
// and that byte cannot occur inside valid UTF-8.
TEST(Fingerprint, TextsEndWhereTheyEnd) {
  const auto a = read(FighterText().set("name", "\"ab\"").set("title", "\"cde\""));
  const auto b = read(FighterText().set("name", "\"abc\"").set("title", "\"de\""));
  EXPECT_NE(alone(a), alone(b));
}

// Swapping the sides must change the fingerprint. The last check fixes how it is built: both
// fighters go into one hasher, side 0 first, with nothing between them.
TEST(Fingerprint, SidesInOrder) {
  const auto a = read(FighterText());
  const auto b = read(FighterText().set("id", "\"u\""));
  EXPECT_NE(sim::hash::fingerprint(a, b), sim::hash::fingerprint(b, a));
  EXPECT_EQ(sim::hash::fingerprint(a, a), sim::hash::fingerprint(a, a));
  Fnv by_hand;
  sim::hash::feed(by_hand, a);
  sim::hash::feed(by_hand, b);
  EXPECT_EQ(sim::hash::fingerprint(a, b), by_hand.value());
}

}  // namespace
