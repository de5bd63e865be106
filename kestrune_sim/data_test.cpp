/*
 * Runs fighter texts through FighterDef::from_ron and compares the definition or the refusal that
 * comes back. Many inputs start from FighterText, a text acceptable on its own, whose single
 * fields are replaced, added or removed with set; move and hit write the nested records, and the
 * local moves joins them into a list. Refusals have two shapes: reading faults carry a position,
 * broken game rules carry the fighter's id. The last tests turn to the look-ups on an accepted
 * definition and to the stage kill, where addresses are compared as well as values.
 */
#include "kestrune_sim/data.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kestrune_sim/fighter_text_test.hpp"

namespace {

using sim::data::FighterDef;
using sim::testing::FighterText;
using sim::testing::hit;
using sim::testing::move;
using sim::testing::OMIT;

// Each element is followed by a comma, the last one too, so two moves give "[a, b, ]"; the reader
// accepts a trailing comma. An empty list gives "[]".
std::string moves(std::initializer_list<std::string> list) {
  std::string out = "[";
  for (const auto& m : list) out += m + ", ";
  return out + "]";
}

// Folds both results into one string, so a table can expect a refusal or "(accepted)" with the
// same comparison. error() is read only when r holds no value, as std::expected requires.
std::string outcome(const FighterText& text) {
  auto r = FighterDef::from_ron(text.str());
  return r ? std::string("(accepted)") : r.error().text;
}

TEST(FighterFile, FixtureReads) {
  const auto f = FighterDef::from_ron(sim::testing::read_fixture("fighter.ron"));
  // ASSERT rather than EXPECT, because the lines after it dereference f. The error text is
  // streamed only when the read failed, so error() is not called on a value.
  ASSERT_TRUE(f) << f.error().text;
  EXPECT_EQ(f->id, "tester");
  EXPECT_EQ(f->dash_back, (sim::data::Dash{-100, 16}));
  EXPECT_EQ(f->stand.front(), (sim::collision::LocalBox{0, 0, 500, 1800}));
  EXPECT_EQ(f->style, (sim::data::Style{70, 20, 40, 30}));
  EXPECT_EQ(f->boss, (sim::data::BossDef{60, 120, 110, 5}));
  ASSERT_EQ(f->moves.size(), 9u);
  const auto& fireball = f->moves[*f->find("fireball")];
  EXPECT_EQ(fireball.kind, sim::data::Kind::Special);
  ASSERT_TRUE(fireball.trigger);
  EXPECT_EQ(fireball.trigger->motion, (std::vector{sim::data::Dir::Down, sim::data::Dir::Forward}));
  EXPECT_EQ(fireball.projectile->hit.push, -20);
  // The two numbers of Launch land in x and y in the order written; checking the tag alone would
  // miss a swapped pair.
  EXPECT_EQ(f->moves[*f->find("fireball_ex")].projectile->hit.reaction,
            (sim::data::Reaction{sim::data::Reaction::Tag::Launch, 30, 120}));
  EXPECT_EQ(f->moves[*f->find("grab")].throw_->launch, (std::pair{-60, 80}));
  EXPECT_EQ(f->moves[*f->find("rise")].motion[1], (sim::data::Motion{8, 14, 0, 40}));
  EXPECT_EQ(f->damnations[0].beats, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{60, 8}, {180, 12}}));
}

TEST(FighterFile, LeftOutFieldsTakeTheirDefaults) {
  // One move with only its required fields is put in, so that the defaults inside MoveDef can be
  // seen too.
  const auto f = FighterDef::from_ron(FighterText().set("moves", moves({move("m")})).str());
  ASSERT_TRUE(f) << f.error().text;
  EXPECT_EQ(f->air_jumps, 0);
  EXPECT_EQ(f->style, (sim::data::Style{50, 50, 50, 50}));
  EXPECT_FALSE(f->boss);
  EXPECT_TRUE(f->damnations.empty());
  ASSERT_EQ(f->finishers().size(), 1u);
  EXPECT_EQ(f->finishers()[0].get(), *sim::data::STAGE_KILL);

  const auto& m = f->moves[0];
  EXPECT_EQ(m.stance, sim::data::Stance::Stand);
  EXPECT_EQ(m.kind, sim::data::Kind::Normal);
  EXPECT_FALSE(m.trigger);
  EXPECT_TRUE(m.hits.empty());
  EXPECT_EQ(m.cost, 0);
  EXPECT_FALSE(m.startup());
}

// The two definitions of a pair are compared whole through the defaulted operator==, which takes
// in every field, so no list of expected values is needed.
TEST(FighterFile, EquivalentSpellingsReadAlike) {
  struct Case {
    const char* what;
    FighterText a;
    FighterText b;
  };
  const std::string boss = "(health: 50, damage: 100, speed: 100, meter: 3)";
  const std::string trig = "(motion: [Down], button: HP)";
  // The short form leaves out from and to as well: for a projectile's hit they default to 0 and
  // pass the checks, whereas a hit in the hits list must start at 1 or later.
  const std::string proj =
      "(spawn: 5, offset: (1, 2), speed: (3, 4), lifetime: 9, hit: (area: (0, 0, 1, 1), damage: 1, hit_stun: 1, "
      "block_stun: 1))";
  const std::string proj_spelled =
      "(spawn: 5, offset: (1, 2), speed: (3, 4), gravity: 0, lifetime: 9, hit: HitDef(from: 0, to: 0, area: "
      "LocalBox(0, 0, 1, 1), damage: 1, level: Mid, hit_stun: 1, block_stun: 1, hit_stop: 7, push: 50, reaction: "
      "Stagger, slow: 0, heal: 0))";
  const Case cases[] = {
      {"boss bare and in Some", FighterText().set("boss", boss), FighterText().set("boss", "Some(" + boss + ")")},
      {"boss None and left out", FighterText().set("boss", "None"), FighterText()},
      {"trigger bare and in Some", FighterText().set("moves", moves({move("m", "trigger: " + trig)})),
       FighterText().set("moves", moves({move("m", "trigger: Some(" + trig + ")")}))},
      {"follows and cancel left out, empty, None", FighterText().set("moves", moves({move("m")})),
       FighterText().set("moves", moves({move("m", "follows: [], cancel: None")}))},
      {"hit defaults left out and spelled out", FighterText().set("moves", moves({move("m", "projectile: " + proj)})),
       FighterText().set("moves", moves({move("m", "projectile: " + proj_spelled)}))},
      {"defaults spelled out", FighterText(),
       FighterText()
           .set("air_jumps", "0")
           .set("style", "Style(rush: 50, zone: 50, air: 50, grab: 50)")
           .set("damnations", "[]")},
  };
  for (const auto& c : cases) {
    const auto a = FighterDef::from_ron(c.a.str());
    const auto b = FighterDef::from_ron(c.b.str());
    // When this fails and a holds a value, b must be the refused one, so error() is asked of a
    // side that has it.
    ASSERT_TRUE(a && b) << c.what << ": " << (a ? b.error().text : a.error().text);
    EXPECT_EQ(*a, *b) << c.what;
  }
}

TEST(FighterFile, ValuesAsWritten) {
  // The default length of 20 frames that move writes leaves room for the hit 1..2 and the throw
  // window 1..2, so the text gets past the game rules as well as the reader.
  const auto f = FighterDef::from_ron(
      FighterText()
          .set("moves",
               moves({move("m",
                           "trigger: (button: LP), cost: -50, hits: [(from: 1, to: 2, area: (0, 0, 1, 1), "
                           "damage: 9, hit_stun: 3, block_stun: 2, push: -20, reaction: Launch(30, 120))], "
                           "throw: (active: (1, 2), range: 5, release: 1, total: 4, damage: 3, launch: (1, 2))")}))
          .str());
  ASSERT_TRUE(f) << f.error().text;
  const auto& m = f->moves[0];
  EXPECT_EQ(m.cost, -50);
  // A button alone is a complete trigger: the trigger itself is set, while its motion is empty and
  // its hold has no value.
  EXPECT_TRUE(m.trigger->motion.empty());
  EXPECT_FALSE(m.trigger->hold);
  EXPECT_EQ(m.hits[0].push, -20);
  EXPECT_EQ(m.hits[0].hit_stop, 7);
  EXPECT_EQ(m.hits[0].reaction, (sim::data::Reaction{sim::data::Reaction::Tag::Launch, 30, 120}));
  EXPECT_EQ(m.throw_->heal, 0);
  EXPECT_FALSE(m.throw_->air);
}

// Faults of the notation: refused with a position and the reader's message.
TEST(FighterFile, ReadingRefusals) {
  // The error need only occur somewhere in the message, so a row can leave out the position; the
  // two rows that give one pin it as well.
  struct Case {
    std::string text;
    std::string error;  // what the message must contain
  };
  // The extra text follows the id, name and total that move writes, so a case can break one field
  // while the others stay readable. A total in it is therefore a second one.
  auto with_move = [](const std::string& rest) { return FighterText().set("moves", moves({move("m", rest)})).str(); };
  // Stops right after the variant name; each case adds its own arguments and closing brackets. In
  // "(30))]" the first parenthesis closes Launch, the second the hit, and the bracket the list.
  const std::string launch =
      "hits: [(from: 1, to: 2, area: (0, 0, 1, 1), damage: 1, hit_stun: 1, block_stun: 1, "
      "reaction: Launch";
  // A repeated field is refused before its value is judged: a second total of 70000 reports the
  // duplicate, so the range case writes out a whole move by hand. With id and moves both left out,
  // id is named, the earlier in declaration order. A missing field is placed at the closing
  // parenthesis: in 18:37 the style record starts at column 12 and is 26 characters long.
  const Case cases[] = {
      {FighterText().set("style", "(rush: 1, zone: 2, air: 3)"), "18:37: missing field `grab` of `Style`"},
      {FighterText().set("boss", "(health: 1, damage: 2, speed: 3)"), "missing field `meter` of `BossDef`"},
      {with_move("trigger: (motion: [Down])"), "missing field `button` of `Trigger`"},
      {with_move("cancel: (1)"), "expected `Window` with 2 values, found 1"},
      {with_move("cancel: (1, 2, 3)"), "expected `Window` with 2 values, found more"},
      {FighterText().set("stand", "[(0, 0, 1)]"), "expected `LocalBox` with 4 values, found 3"},
      {FighterText().set("air_jumps", "-1"), "integer `-1` is out of range for unsigned 8-bit (0 to 255)"},
      {FighterText().set("air_jumps", "256"), "integer `256` is out of range for unsigned 8-bit (0 to 255)"},
      {FighterText().set("dash_forward", "(speed: 1, frames: 70000)"), "out of range for unsigned 16-bit"},
      {FighterText().set("health", "2147483648"), "out of range for signed 32-bit"},
      {FighterText().set("speedy", "3"),
       "unknown field `speedy` of `FighterDef`, expected one of `id`, `name`, `title`, `health`, `walk_forward`, "
       "`walk_back`, `dash_forward`, `dash_back`, `jump_speed`, `jump_drift`, `air_jumps`, `gravity`, `push_half`, "
       "`stand`, `crouch`, `air`, `style`, `boss`, `moves`, `damnations`"},
      {with_move("bogus: 1"),
       "unknown field `bogus` of `MoveDef`, expected one of `id`, `name`, `trigger`, `stance`, `kind`, `total`, "
       "`hits`, `throw`, `projectile`, `motion`, `cancel`, `follows`, `enhanced`, `cost`, `invincible`, `armor`, "
       "`counter`, `warp`, `clip`"},
      {with_move("motion: [(from: 1, to: 2, z: 3)]"),
       "unknown field `z` of `Motion`, expected one of `from`, `to`, `x`, `y`"},
      {with_move("total: 5"), "field `total` of `MoveDef` is given twice"},
      {with_move("trigger: (hold: Left, button: LP)"),
       "unknown variant `Left` of `Dir`, expected one of `Up`, `Down`, `Forward`, `Back`"},
      {with_move("trigger: (button: lp)"),
       "unknown variant `lp` of `Button`, expected one of `LP`, `HP`, `LK`, `HK`, `Block`, `Throw`"},
      {with_move("stance: Standing"),
       "unknown variant `Standing` of `Stance`, expected one of `Stand`, `Crouch`, `Air`"},
      {with_move("kind: Ultra"), "unknown variant `Ultra` of `Kind`, expected one of `Normal`, `Special`, `Super`"},
      {with_move("hits: [(area: (0, 0, 1, 1), damage: 1, hit_stun: 1, block_stun: 1, level: Top)]"),
       "unknown variant `Top` of `Level`, expected one of `High`, `Mid`, `Low`, `Overhead`, `Unblockable`"},
      {with_move("hits: [(area: (0, 0, 1, 1), damage: 1, hit_stun: 1, block_stun: 1, reaction: Fly)]"),
       "unknown variant `Fly` of `Reaction`, expected one of `Stagger`, `Launch`, `Trip`"},
      {with_move(launch + "(30))]"), "expected tuple variant Reaction::Launch with 2 elements, found 1"},
      {with_move(launch + "(30, 1, 2))]"), "expected tuple variant Reaction::Launch with 2 elements, found more"},
      {with_move(launch + ")]"), "expected tuple variant Reaction::Launch with 2 elements, found `)`"},
      {with_move("hits: [(area: (0, 0, 1, 1), damage: 1, hit_stun: 1, block_stun: 1, hit_stop: 256)]"),
       "out of range for unsigned 8-bit"},
      {with_move("hits: [(damage: 1, hit_stun: 1, block_stun: 1)]"), "missing field `area` of `HitDef`"},
      {with_move("throw: (active: (1, 2), range: 1, release: 1, total: 2, damage: 1)"),
       "missing field `launch` of `ThrowDef`"},
      {with_move("throw: (active: (1, 2), range: 1, release: 1, total: 2, damage: 1, launch: (1, 2, 3))"),
       "expected a pair of 2 values, found more"},
      {with_move("projectile: (spawn: 1, offset: (0, 0), speed: (0, 0), lifetime: 1)"),
       "missing field `hit` of `ProjectileDef`"},
      {with_move("counter: (window: (1, 2))"), "missing field `into` of `CounterDef`"},
      {with_move("warp: (at: 1)"), "missing field `distance` of `WarpDef`"},
      {with_move("total: 70000"), "field `total` of `MoveDef` is given twice"},
      {FighterText().set("moves", "[(id: \"m\", name: \"m\", total: 70000)]"), "out of range for unsigned 16-bit"},
      {FighterText().set("moves", "[(id: \"m\", name: \"m\")]"), "missing field `total` of `MoveDef`"},
      {with_move("throw: (active: (1, 2), range: 1, release: 1, total: 2, damage: 1, launch: (1, 2), air: 1)"),
       "expected `true` or `false`"},
      {FighterText().set(
           "damnations",
           "[(id: \"d\", name: \"D\", trigger: (button: LP), range: (0, 1), gap: 0, approach: 1, total: 9)]"),
       "missing field `beats` of `DamnationDef`"},
      {FighterText().set("damnations",
                         "[(id: \"d\", name: \"D\", range: (0, 1), gap: 0, approach: 1, total: 9, beats: [])]"),
       "missing field `trigger` of `DamnationDef`"},
      {FighterText().set("dash_forward", "Style(speed: 100, frames: 10)"), "8:19-8:23: expected `Dash`, found `Style`"},
      {FighterText().set("dash_forward", "Dash"), "expected `Dash`, found `,`"},
      {FighterText().set("id", OMIT).set("moves", OMIT), "missing field `id` of `FighterDef`"},
      {FighterText().set("moves", "[] /* fine */ // fine\n] "), "expected `,` or `)`, found `]`"},
      {FighterText().str() + " // fine\n extra", "unexpected `extra` after the value"},
      {FighterText().str() + "FighterDef()", "unexpected `FighterDef` after the value"},
  };
  for (const auto& c : cases) {
    const auto r = FighterDef::from_ron(c.text);
    // An accepted text fails both expectations below: "(accepted)" holds no wanted message and
    // starts with a parenthesis instead of a digit. The loop still goes on to the next row.
    const std::string got = r ? std::string("(accepted)") : r.error().text;
    EXPECT_NE(got.find(c.error), std::string::npos) << c.text << "got: " << got << "\nwanted: " << c.error;
    // Every reading fault starts with its position.
    EXPECT_TRUE(!got.empty() && got[0] >= '1' && got[0] <= '9') << got;
  }
}

TEST(FighterFile, ReadingFaultStartsWithThePositionAndNothingElse) {
  // Compared exactly, where the table above only searches. Lines and columns count from 1 and the
  // end column is inclusive: the three digits of 256 cover columns 16 to 18.
  EXPECT_EQ(outcome(FighterText().set("air_jumps", "256")),
            "18:16-18:18: integer `256` is out of range for unsigned 8-bit (0 to 255)");
  EXPECT_EQ(FighterDef::from_ron("").error().text, "1:1: expected `FighterDef`, found the end of the text");
}

// Values that read but break the game's rules: refused with the fighter's id and the
// first broken rule, without a position.
TEST(FighterChecks, FirstFaultIsReported) {
  struct Case {
    const char* what;
    FighterText text;
    std::string error;  // exact text, or "(accepted)"
  };
  auto with_moves = [](std::initializer_list<std::string> list) { return FighterText().set("moves", moves(list)); };
  // Wraps one Damnation as a list. Damnation ids share one space with the move ids and with the
  // stage kill's "stage", so a clash with either is refused, and so is a move named "stage".
  auto with_damnation = [](const std::string& d) { return FighterText().set("damnations", "[" + d + "]"); };
  // The gap is fixed at -5, so each accepted case also shows that a negative gap is allowed. With
  // total 9, an approach of 0 or 9 is refused and 1 passes; a beat at 9 is refused and one at 8
  // passes. The range may be negative but must not run backwards.
  auto damnation = [](const std::string& id, const std::string& range, int approach, int total,
                      const std::string& beats) {
    return "(id: \"" + id + "\", name: \"D\", trigger: (button: HP), range: " + range +
           ", gap: -5, approach: " + std::to_string(approach) + ", total: " + std::to_string(total) +
           ", beats: " + beats + ")";
  };
  // Eight hits are the most a move may have, and they may share one window. There is no trailing
  // comma, so the nine-hit case can append its own.
  const std::string eight = hit(1, 1) + "," + hit(1, 1) + "," + hit(1, 1) + "," + hit(1, 1) + "," + hit(1, 1) + "," +
                            hit(1, 1) + "," + hit(1, 1) + "," + hit(1, 1);
  const std::string positive = "t: health, gravity, jump_speed and push_half must be positive";
  const std::string throw_fault = "t: move m: throw timing is inconsistent";
  // The release and total given here belong to the hold, not to the move: release must be below
  // the hold's total, so 5 of 5 is refused, while a hold of 90 frames is accepted in a move of 20.
  // The last argument goes inside the throw's parentheses and therefore begins with a comma.
  auto throw_move = [](const std::string& active, int release, int total, const std::string& more = "") {
    return move("m", "throw: (active: " + active + ", range: 5, release: " + std::to_string(release) +
                         ", total: " + std::to_string(total) + ", damage: 1, launch: (0, 0)" + more + ")");
  };
  // Some rows break two rules to pin the order of the checks: boxes come before moves, a duplicate
  // id before a length of 0, then follows, enhanced and counter in turn. Frames count from 0, so a
  // move of total 2 ends at frame 1: hit 1..1 passes and 1..2 does not. With total 20 a projectile
  // may spawn at 19 but not at 0 or 20; its own hit window is free to start at 0.
  const Case cases[] = {
      {"gravity 0", FighterText().set("gravity", "0"), positive},
      {"health negative", FighterText().set("health", "-1"), positive},
      {"jump speed 0", FighterText().set("jump_speed", "0"), positive},
      {"push half 0", FighterText().set("push_half", "0"), positive},
      {"boxes before moves", FighterText().set("crouch", "[]").set("moves", moves({move("a"), move("a")})),
       "t: every stance needs a vulnerable box"},
      {"empty air", FighterText().set("air", "[]"), "t: every stance needs a vulnerable box"},
      {"duplicate id names the second", with_moves({move("a"), move("b"), move("a", "", 0)}),
       "t: move a: duplicate ID"},
      {"ids differ by case", with_moves({move("a"), move("A")}), "(accepted)"},
      {"eight hits", with_moves({move("m", "hits: [" + eight + "]")}), "(accepted)"},
      {"nine hits", with_moves({move("m", "hits: [" + eight + "," + hit(1, 1) + "]")}),
       "t: move m: needs a length and at most 8 hits"},
      {"total 0", with_moves({move("m", "", 0)}), "t: move m: needs a length and at most 8 hits"},
      {"hit 1..1 in 2", with_moves({move("m", "hits: [" + hit(1, 1) + "]", 2)}), "(accepted)"},
      {"hit 1..2 in 2", with_moves({move("m", "hits: [" + hit(1, 2) + "]", 2)}),
       "t: move m: hit window must lie inside the move and not start at 0"},
      {"hit from 0", with_moves({move("m", "hits: [" + hit(0, 1) + "]", 2)}),
       "t: move m: hit window must lie inside the move and not start at 0"},
      {"hit from after to", with_moves({move("m", "hits: [" + hit(5, 4) + "]")}),
       "t: move m: hit window must lie inside the move and not start at 0"},
      {"throw grab at 0", with_moves({throw_move("(0, 3)", 1, 5)}), throw_fault},
      {"throw grab past the move", with_moves({throw_move("(1, 20)", 1, 5)}), throw_fault},
      {"throw release at its end", with_moves({throw_move("(1, 3)", 5, 5)}), throw_fault},
      {"throw window backwards, longer than its move", with_moves({throw_move("(9, 3)", 1, 90)}), "(accepted)"},
      {"air throw standing", with_moves({throw_move("(1, 3)", 1, 5, ", air: true")}),
       "t: move m: air throws need the air stance"},
      {"air throw in the air",
       with_moves({move("m",
                        "stance: Air, throw: (active: (1, 3), range: 5, release: 1, total: 5, "
                        "damage: 1, launch: (0, 0), air: true)")}),
       "(accepted)"},
      {"projectile at 0",
       with_moves(
           {move("m", "projectile: (spawn: 0, offset: (0, 0), speed: (0, 0), lifetime: 1, hit: " + hit(0, 0) + ")")}),
       "t: move m: projectile spawns outside the move"},
      {"projectile at the end",
       with_moves(
           {move("m", "projectile: (spawn: 20, offset: (0, 0), speed: (0, 0), lifetime: 1, hit: " + hit(0, 0) + ")")}),
       "t: move m: projectile spawns outside the move"},
      {"projectile hit from 0 is fine",
       with_moves({move("m",
                        "projectile: (spawn: 19, offset: (0, 0), speed: (0, 0), "
                        "lifetime: 1, hit: " +
                            hit(0, 0) + ")")}),
       "(accepted)"},
      {"warp at 0", with_moves({move("m", "warp: (at: 0, distance: 5)")}), "t: move m: warps outside the move"},
      {"warp at the end", with_moves({move("m", "warp: (at: 20, distance: 5)")}), "t: move m: warps outside the move"},
      {"follows itself", with_moves({move("m", "follows: [\"m\"]")}), "(accepted)"},
      {"enhanced names a later move", with_moves({move("a", "enhanced: \"b\""), move("b")}), "(accepted)"},
      {"follows names nothing", with_moves({move("m", "follows: [\"m\", \"gone\"]")}), "t: move m: unknown move gone"},
      {"follows before enhanced", with_moves({move("m", "follows: [\"x\"], enhanced: \"y\"")}),
       "t: move m: unknown move x"},
      {"enhanced before counter", with_moves({move("m", "enhanced: \"y\", counter: (window: (1, 2), into: \"z\")")}),
       "t: move m: unknown move y"},
      {"counter names nothing", with_moves({move("m", "counter: (window: (1, 2), into: \"nowhere\")")}),
       "t: move m: unknown move nowhere"},
      {"no moves at all", FighterText(), "(accepted)"},
      {"a move named stage", with_moves({move("stage")}), "t: damnation stage: inconsistent"},
      {"a damnation named stage", with_damnation(damnation("stage", "(0, 1)", 1, 9, "[]")),
       "t: damnation stage: inconsistent"},
      {"damnation sharing a move id",
       with_damnation(damnation("m", "(0, 1)", 1, 9, "[]")).set("moves", moves({move("m")})),
       "t: damnation m: inconsistent"},
      {"two damnations alike",
       FighterText().set("damnations",
                         "[" + damnation("d", "(0, 1)", 1, 9, "[]") + "," + damnation("d", "(0, 1)", 1, 9, "[]") + "]"),
       "t: damnation d: inconsistent"},
      {"approach 0", with_damnation(damnation("d", "(0, 1)", 0, 9, "[]")), "t: damnation d: inconsistent"},
      {"approach equals total", with_damnation(damnation("d", "(0, 1)", 9, 9, "[]")), "t: damnation d: inconsistent"},
      {"range backwards", with_damnation(damnation("d", "(2, 1)", 1, 9, "[]")), "t: damnation d: inconsistent"},
      {"negative range ends", with_damnation(damnation("d", "(-2, -1)", 1, 9, "[]")), "(accepted)"},
      {"beat at the end", with_damnation(damnation("d", "(0, 1)", 1, 9, "[(3, 1), (9, 2)]")),
       "t: damnation d: inconsistent"},
      {"beats inside, negative gap", with_damnation(damnation("d", "(0, 1)", 1, 9, "[(8, 255)]")), "(accepted)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.text), c.error) << c.what;
  }
}

TEST(FighterLookups, FindFinisherAndStartup) {
  auto f = FighterDef::from_ron(sim::testing::read_fixture("fighter.ron"));
  ASSERT_TRUE(f);
  // The optional is compared directly with an index, so an empty result fails the check instead of
  // being dereferenced.
  EXPECT_EQ(f->find("jab"), 0u);
  EXPECT_EQ(f->find("dive"), 8u);
  EXPECT_FALSE(f->find("Jab"));
  EXPECT_FALSE(f->find(""));

  EXPECT_EQ(f->finisher(0).id, "judgment");
  // Addresses are compared to show that the shared instance is handed out and not an equal copy.
  // The fixture has one Damnation, so 1 is the first index past the end, and 99 is answered the
  // same way.
  EXPECT_EQ(&f->finisher(1), &*sim::data::STAGE_KILL);
  EXPECT_EQ(&f->finisher(99), &*sim::data::STAGE_KILL);
  // The wrappers refer into f, so the list must not be used after f is destroyed or its damnations
  // vector is changed.
  const auto all = f->finishers();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(&all[0].get(), &f->damnations[0]);
  EXPECT_EQ(&all[1].get(), &*sim::data::STAGE_KILL);

  // With no Damnations at all, index 0 is already past them.
  FighterDef none;
  EXPECT_EQ(&none.finisher(0), &*sim::data::STAGE_KILL);

  struct Case {
    const char* what;
    std::string rest;
    std::optional<std::uint16_t> startup;
  };
  // The earliest frame wins, whatever its source or place in the list: hits from 7 and 5 and a
  // grab from 3 give 3. A projectile counts from its spawn frame, so spawn 12 with a hit window
  // from 0 gives 12.
  const Case cases[] = {
      {"hits from 7 and 5, throw from 3",
       "hits: [" + hit(7, 8) + "," + hit(5, 6) +
           "], throw: (active: (3, 4), range: 1, release: 1, total: 2, damage: 1, "
           "launch: (0, 0))",
       3},
      {"only a projectile at 12",
       "projectile: (spawn: 12, offset: (0, 0), speed: (0, 0), lifetime: 1, hit: " + hit(0, 0) + ")", 12},
      {"projectile earlier than the hits",
       "hits: [" + hit(7, 8) +
           "], projectile: (spawn: 2, offset: (0, 0), speed: (0, 0), lifetime: 1, hit: " + hit(0, 0) + ")",
       2},
      {"nothing that touches", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto one = FighterDef::from_ron(FighterText().set("moves", moves({move("m", c.rest)})).str());
    ASSERT_TRUE(one) << c.what << ": " << one.error().text;
    EXPECT_EQ(one->moves[0].startup(), c.startup) << c.what;
  }
}

TEST(StageKill, ValuesAndOneSharedInstance) {
  // The conversion operator returns a reference, so kill binds to the shared instance itself and
  // no temporary is made. The address check at the end relies on this.
  const sim::data::DamnationDef& kill = sim::data::STAGE_KILL;
  EXPECT_EQ(kill.id, "stage");
  EXPECT_EQ(kill.name, "Stage kill");
  EXPECT_EQ(kill.trigger,
            (sim::data::Trigger{{sim::data::Dir::Down, sim::data::Dir::Down}, std::nullopt, sim::input::Button::LK}));
  EXPECT_EQ(kill.range, (std::pair{0, 1500}));
  EXPECT_EQ(kill.gap, 820);
  EXPECT_EQ(kill.approach, 24);
  EXPECT_EQ(kill.total, 420);
  EXPECT_EQ(kill.beats, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{40, 6}, {112, 6}, {200, 14}}));
  EXPECT_EQ(sim::data::STAGE_KILL->id, "stage");

  // Sized before the threads start and not resized after, so the element references they capture
  // stay valid. Each thread writes an element of its own, so no lock is needed.
  std::vector<const sim::data::DamnationDef*> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = &*sim::data::STAGE_KILL; });
  // Joining makes the writes visible to the loop below; a std::thread still joinable at its
  // destruction would end the program.
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, &kill);
}

}  // namespace
