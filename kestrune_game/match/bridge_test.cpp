/*
 * Exercises the match driver against the real fighter data, from single functions up to a whole
 * app without a window. The lower tests build a match from command-line options or by hand and
 * feed it one input word per step, by next_inputs and then advance. They compare worlds by tick,
 * positions and state hash, so a step that depends on anything but its match shows up as a
 * difference. The later tests put a match into an app through Rig, where the plugin's systems run
 * by stage, and check what must hold between frames: preparing, beginning, pausing, running ahead,
 * recording and quitting.
 */
#include "kestrune_game/match/bridge.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/hierarchy.hpp"
#include "engine/window.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/lifecycle/quit.hpp"
#include "kestrune_game/match/replay_file.hpp"
#include "kestrune_game/testing/testutil.hpp"
#include "kestrune_sim/trials.hpp"

namespace {

namespace bridge = kestrune::bridge;
namespace cli = kestrune::cli;
namespace flow = kestrune::flow;
namespace in = sim::input;
using kestrune::testing::Scratch;
using kestrune::testing::write_file;
using sim::fighter::FighterState;
using sim::world::Event;
using sim::world::Phase;

// The tests read the game's own fighter definitions from the source tree, so the ids, move names
// and numbers expected below hold only as long as those files agree with them.
const std::filesystem::path ASSETS = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets";

// The message after << is evaluated only when the check fails, so error() is not asked of a
// definition that loaded.
std::shared_ptr<const sim::data::FighterDef> fighter(std::string_view id) {
  auto def = bridge::load(ASSETS, id);
  EXPECT_TRUE(def) << def.error();
  return *def;
}

bridge::Match described(const cli::Options& options, const std::filesystem::path& assets = ASSETS) {
  auto match = bridge::Match::described(options, assets);
  EXPECT_TRUE(match) << match.error();
  return std::move(*match);
}

// A match that was built gives "(built)", which begins like none of the expected messages, so a
// wrongly accepted case fails with a readable text instead of an empty one.
std::string refusal(const cli::Options& options, const std::filesystem::path& assets = ASSETS) {
  auto match = bridge::Match::described(options, assets);
  return match ? std::string("(built)") : match.error();
}

// The whole road of a recorded fight: mashed steps through the driver's own step, the
// replay written as text, read back as the command line would, and played to its end.
TEST(Replay, AMashedFightPlaysBackToItsRecordedHash) {
  Scratch scratch;
  cli::Options options;
  options.mash = 7;
  options.direct = true;
  auto match = described(options);
  // Each step asks the match for its word first and then advances with it. The masher draws random
  // numbers on each call, so an extra or left-out call would shift the rest of the fight.
  for (int i = 0; i < 3000; ++i) bridge::advance(match, match.next_inputs(0));
  const auto path = scratch / "fight.replay";
  ASSERT_TRUE(bridge::write_replay(match, path));
  // The text goes to a neighbour named ".new" and is then renamed, so after a success that name
  // must be gone.
  EXPECT_FALSE(std::filesystem::exists(scratch / "fight.replay.new"));
  const auto text = kestrune::testing::read_file(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find('\n'), std::string::npos);

  cli::Options again;
  again.replay = path;
  again.p1 = "hel";  // the replay's own fighters count, not these
  again.direct = true;
  auto played = described(again);
  EXPECT_EQ(played.world.def(0).id, "lucifer");
  auto& script = std::get<bridge::source::Script>(played.source);
  std::uint64_t steps = 0;
  // left(1) stops counting at one word, which is enough to know whether something remains. The
  // loop needs this test because next() gives 0 for ever after the end and never reports that the
  // script is used up.
  while (script.left(1) > 0) {
    bridge::advance(played, played.next_inputs(0));
    ++steps;
  }
  EXPECT_EQ(steps, 3000u);
  // The hash recorded with the first fight is compared with the world the playback reached. A
  // single step that came out differently on the way would be expected to show here.
  EXPECT_EQ(played.world.state_hash(), match.replay.final_hash);
}

TEST(Replay, AHugeCountCostsNoMemoryUpFront) {
  Scratch scratch;
  cli::Options options;
  options.mash = 1;
  auto match = described(options);
  auto replay = match.replay;
  // Two runs of 4000000000 steps, the first with RIGHT for side 0, the second with LEFT for side
  // 1. Unrolled into 32-bit words they would take 32 GB; kept as runs they are two entries. Their
  // sum, 8000000000, no longer fits 32 bits, which is why left() counts in 64.
  replay.inputs = {{4000000000u, in::RIGHT, 0}, {4000000000u, 0, in::LEFT}};
  write_file(scratch / "huge", replay.to_text());
  cli::Options again;
  again.replay = scratch / "huge";
  auto played = described(again);
  auto& script = std::get<bridge::source::Script>(played.source);
  EXPECT_EQ(script.runs.size(), 2u);
  EXPECT_EQ(script.left(), 8000000000u);
  // Side 0 sits in the low half of a word, so a step with RIGHT for side 0 and nothing for side 1
  // equals RIGHT itself.
  EXPECT_EQ(script.next(), in::RIGHT);
}

TEST(Replay, WrittenBesideAndRenamedSoAFailureKeepsTheOldFile) {
  Scratch scratch;
  cli::Options options;
  options.mash = 3;
  auto match = described(options);
  bridge::advance(match, 0);
  // A folder in the way of the rename: the write fails and nothing half-written stays.
  std::filesystem::create_directories(scratch / "taken" / "inside");
  auto failed = bridge::write_replay(match, scratch / "taken");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("taken"), std::string::npos) << failed.error();
  EXPECT_FALSE(std::filesystem::exists(scratch / "taken.new"));
  // Here the parent folder does not exist, so the failure comes from writing the new text and not
  // from the rename.
  EXPECT_FALSE(bridge::write_replay(match, scratch / "no such folder" / "a.replay"));

  write_file(scratch / "old", "old text");
  ASSERT_TRUE(bridge::write_replay(match, scratch / "old"));
  // The old text is replaced whole: what is read back parses as a replay and carries the hash of
  // the world as it stands after the one step.
  EXPECT_EQ(sim::replay::Replay::from_text(*kestrune::testing::read_file(scratch / "old"))->final_hash,
            match.world.state_hash());
}

TEST(Described, Refusals) {
  Scratch scratch;
  write_file(scratch / "not a replay", "(version: 4,");
  // A replay that would be accepted. The variants below are copies of it with something spoiled,
  // so the refusal can be traced to that change.
  const auto good = [] {
    cli::Options o;
    o.mash = 1;
    auto m = described(o);
    return m.replay;
  }();
  // The fighters are swapped along with the version, so the fighter hash no longer belongs to them
  // either. The expected message still speaks of the version, which must therefore be judged
  // before the hash.
  auto other_version = good;
  other_version.version = 3;
  other_version.fighters = {"hel", "lord"};
  write_file(scratch / "old version", other_version.to_text());
  auto sneaky = good;
  sneaky.fighters[1] = "../../x";
  write_file(scratch / "sneaky", sneaky.to_text());
  auto changed = good;
  // Flipping one bit gives a hash that is certain to differ from the right one, whatever its
  // value.
  changed.data_hash ^= 1;
  write_file(scratch / "changed", changed.to_text());

  struct Case {
    const char* name;
    cli::Options options;
    // Only the beginning of the message is compared. What follows "cannot read ...: " or the path
    // of a broken replay is the reason given by the system or the parser, which the test leaves
    // open.
    std::string starts;
  };
  auto with = [](auto f) {
    cli::Options o;
    o.direct = true;
    f(o);
    return o;
  };
  // "nobody" is a well-formed id and gets as far as reading its file, so it is refused with the
  // path. Ids with slashes, dots or capitals and the empty id are refused as unknown fighters
  // instead.
  const std::string missing = (ASSETS / "fighters" / "nobody.ron").string();
  const Case cases[] = {
      {"a path as side 0", with([](cli::Options& o) { o.p1 = "../../x"; }), "unknown fighter ../../x"},
      {"capitals", with([](cli::Options& o) { o.p2 = "Hel"; }), "unknown fighter Hel"},
      {"empty id", with([](cli::Options& o) { o.p1 = ""; }), "unknown fighter "},
      {"an absolute path", with([](cli::Options& o) { o.p1 = "/etc/passwd"; }), "unknown fighter /etc/passwd"},
      {"no such file", with([](cli::Options& o) { o.p1 = "nobody"; }), "cannot read " + missing + ": "},
      {"no such Damnation", with([](cli::Options& o) {
         o.judgment = true;
         o.finisher = "frozen_gate";
       }),
       "Lucifer has no Damnation frozen_gate"},
      {"no such move", with([](cli::Options& o) { o.show = "nothing"; }), "Lucifer has no move nothing"},
      {"replay missing", with([&](cli::Options& o) { o.replay = scratch / "none"; }),
       "cannot read " + (scratch / "none").string() + ": "},
      {"replay text broken", with([&](cli::Options& o) { o.replay = scratch / "not a replay"; }),
       (scratch / "not a replay").string() + ": "},
      {"replay of another version", with([&](cli::Options& o) { o.replay = scratch / "old version"; }),
       (scratch / "old version").string() + ": the replay comes from another game version"},
      {"replay naming a path", with([&](cli::Options& o) { o.replay = scratch / "sneaky"; }),
       "unknown fighter ../../x"},
      {"replay of changed fighters", with([&](cli::Options& o) { o.replay = scratch / "changed"; }),
       (scratch / "changed").string() + ": the fighters were changed since this replay was recorded"},
  };
  for (const auto& c : cases) {
    const auto got = refusal(c.options);
    // Searching backwards from position 0 can match only at the very start, so the result is 0
    // exactly when the message begins with the expected text.
    EXPECT_EQ(got.rfind(c.starts, 0), 0u) << c.name << ": " << got;
  }
}

// The options pile up from block to block and are not reset, so the test also fixes which one
// wins: a seed for the masher beats autoplay, and a move to show beats both.
TEST(Described, KindsOfMatch) {
  cli::Options options;
  options.direct = true;
  {
    auto m = described(options);
    const auto& sides = std::get<bridge::source::Sides>(m.source);
    // The default driver is a person: it passes the side's own buttons through.
    EXPECT_EQ(sides.drivers[0], bridge::Driver{});
    EXPECT_EQ(m.arena, "ossuary");  // reaper's home
    EXPECT_EQ(m.world.rules.round_seconds, 99u);
  }
  options.autoplay = true;
  {
    auto m = described(options);
    EXPECT_EQ(std::get<bridge::source::Sides>(m.source).drivers[0], bridge::Driver{bridge::Driver::Cpu{90}});
  }
  // A seed of 0 is a seed like others. The option counts as given because it holds a value, not
  // because the value differs from zero.
  options.mash = 0;
  {
    auto m = described(options);
    const auto& mash = std::get<bridge::source::Mash>(m.source);
    EXPECT_EQ(mash.rng[0], sim::rng::Rng::seeded(0));
    EXPECT_EQ(mash.rng[1], sim::rng::Rng::seeded(2));
    EXPECT_NE(mash.rng[0], mash.rng[1]) << "the two sides would mash alike";
  }
  options.show = "morningstar";
  {
    auto m = described(options);
    EXPECT_TRUE(m.world.phase.is<Phase::Fight>());
    // A thrown star needs room to fly.
    EXPECT_EQ(m.world.fighters[1].x - m.world.fighters[0].x, 2400);
    // Ten quiet steps, then the motion: the move starts within the script.
    std::vector<Event> all;
    // Forty steps are enough for the quiet lead-in, the motion and the start of the move. The
    // events of all of them are collected because the step in which the move begins is not fixed
    // here.
    for (int i = 0; i < 40; ++i)
      for (auto& e : bridge::advance(m, m.next_inputs(0))) all.push_back(e);
    const auto index = m.world.def(0).find("morningstar");
    EXPECT_NE(std::ranges::find(all, Event(Event::MoveStart{0, *index})), all.end());
  }
}

// With a picture asked for, the match is not handed over at its beginning: building it already
// plays the walk and the command, so side 0 is inside its Damnation when the match is returned.
TEST(Described, JudgmentWalksToTheDamnationAndStartsItForAPicture) {
  cli::Options options;
  options.direct = true;
  options.judgment = true;
  options.screenshot_at = 100;
  auto m = described(options);
  EXPECT_TRUE(m.world.phase.is<Phase::Judgment>());
  EXPECT_TRUE(m.world.fighters[0].state.is<FighterState::Damning>());
  // The steps played while building do not count: start_tick is set to the tick reached. The
  // screenshot tick is measured from there, as the Step tests below show.
  EXPECT_EQ(m.start_tick, m.world.tick);

  // Swapped, side 0 stands on the right and has to walk and type its command to the left. It must
  // reach the same state, so the inputs have to follow the side it stands on.
  options.swap = true;
  auto swapped = described(options);
  EXPECT_GT(swapped.world.fighters[0].x, swapped.world.fighters[1].x);
  EXPECT_TRUE(swapped.world.fighters[0].state.is<FighterState::Damning>());
}

TEST(Described, AFighterThatCannotWalkStillGetsItsJudgment) {
  Scratch scratch;
  std::filesystem::create_directories(scratch / "fighters");
  // Both fighters are copied into the scratch folder, which then serves as the whole asset folder,
  // so one of them can be edited without touching the real files.
  for (const char* id : {"lucifer", "reaper"}) {
    std::filesystem::copy_file(ASSETS / "fighters" / (std::string(id) + ".ron"),
                               scratch / "fighters" / (std::string(id) + ".ron"));
  }
  auto text = *kestrune::testing::read_file(scratch / "fighters" / "lucifer.ron");
  const auto at = text.find("walk_forward: 42");
  // If the definition no longer holds this text, the test stops here with a clear failure. Going
  // on would call replace with npos, which throws.
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 16, "walk_forward: 0");
  write_file(scratch / "fighters" / "lucifer.ron", text);
  cli::Options options;
  options.direct = true;
  options.judgment = true;
  auto built = bridge::Match::described(options, scratch.path());
  ASSERT_TRUE(built) << built.error();
  // Lead-in and command only: no walking frames.
  const auto& script = std::get<bridge::source::Script>(built->source);
  const auto command = sim::trials::command(built->world.def(0).damnations.front().trigger, 0);
  // The script is 60 frames of lead-in and then the command. A speed of 0 never covers any
  // distance, so no count of walking frames may be derived from it.
  EXPECT_EQ(script.left(), 60 + command.size());
}

TEST(MoveInputs, ShapesAndLoops) {
  // A copy of the definition, not the shared one, because the cases below rewrite moves to build
  // loops the real data does not have.
  auto def = *fighter("lucifer");
  auto frames = [&](std::string_view id) { return bridge::move_inputs(def, id); };
  const auto crouching = frames("crouch_lp");
  ASSERT_TRUE(crouching);
  for (auto f : *crouching) EXPECT_TRUE(f & in::DOWN);
  auto air = *frames("jump_hp");
  EXPECT_EQ(air.front(), in::UP);
  // The jump is one frame of UP, and the 14 frames after it, indexes 1 to 14, must be empty: the
  // attack button may not come while the fighter is still leaving the ground.
  EXPECT_EQ(std::count(air.begin() + 1, air.begin() + 15, 0), 14);
  auto ex = *frames("morningstar_ex");
  EXPECT_EQ(ex.back(), in::BLOCK);
  // A follow-up is reached by performing the move it follows first, so each link of the chain lp,
  // lp2, lp3 adds frames to those of the one before.
  EXPECT_GT(frames("lp3")->size(), frames("lp2")->size());
  EXPECT_FALSE(frames("nothing"));

  // A follow-up of itself, and two enhanced forms of each other: no endless recursion.
  auto looped = def;
  // lp2 now waits for itself, so no first move exists. lp3 is reached through lp2 and has to be
  // refused too, although its own entry is untouched.
  looped.moves[*looped.find("lp2")].follows = {"lp2"};
  EXPECT_FALSE(bridge::move_inputs(looped, "lp2"));
  EXPECT_FALSE(bridge::move_inputs(looped, "lp3"));
  auto cycle = def;
  auto& a = cycle.moves[*cycle.find("morningstar")];
  auto& b = cycle.moves[*cycle.find("morningstar_ex")];
  // Each of the two moves names the other as its enhanced form. Looking for the plain form of one
  // leads to the other and back, and the search has to end with no answer from either end and
  // through either function.
  a.enhanced = "morningstar_ex";
  b.enhanced = "morningstar";
  EXPECT_FALSE(bridge::move_inputs(cycle, "morningstar"));
  EXPECT_FALSE(bridge::show_inputs(cycle, "morningstar_ex"));
  // A parent without a cancel window has no follow-up.
  auto stiff = def;
  stiff.moves[*stiff.find("lp")].cancel.reset();
  EXPECT_FALSE(bridge::move_inputs(stiff, "lp2"));
}

TEST(Sources, ScriptsAndMashers) {
  // Three words become two runs, 5 twice and 9 once. The five calls below give 5, 5, 9 and then 0
  // twice, as the list is used up after the third.
  auto script = bridge::Source::words({5, 5, 9});
  auto& s = std::get<bridge::source::Script>(script);
  EXPECT_EQ(s.runs.size(), 2u);
  std::vector<std::uint32_t> got;
  for (int i = 0; i < 5; ++i) got.push_back(s.next());
  EXPECT_EQ(got, (std::vector<std::uint32_t>{5, 5, 9, 0, 0}));
  auto frames = bridge::Source::script({in::LP});
  EXPECT_EQ(std::get<bridge::source::Script>(frames).next(), std::uint32_t{in::LP});

  cli::Options options;
  options.mash = 42;
  // Two matches from one seed are stepped side by side. Neither world is advanced, so equal words
  // show that the masher depends on its generators and held frames alone.
  auto a = described(options), b = described(options);
  for (int i = 0; i < 500; ++i) {
    const auto wa = a.next_inputs(0);
    EXPECT_EQ(wa, b.next_inputs(0));
    // One direction bit per side, and at most one button.
    for (std::size_t side = 0; side < 2; ++side) {
      const auto f = in::side_frame(wa, side);
      EXPECT_LE(std::popcount(static_cast<unsigned>(f & 0xF)), 1);
      // The mask 0x3F0 covers six button bits above the four direction bits. A count of at most 1
      // also allows a frame without any button.
      EXPECT_LE(std::popcount(static_cast<unsigned>(f & 0x3F0)), 1);
    }
  }
}

TEST(Sources, SidesTakeButtonsComputersAndTheDummy) {
  const sim::world::Defs defs{fighter("lucifer"), fighter("reaper")};
  sim::world::Rules rules;
  auto people = bridge::Match(sim::trials::ring(defs, rules, 1100),
                              bridge::Source::sides({bridge::Driver{}, bridge::Driver{}}, 1));
  const auto& sides = std::get<bridge::source::Sides>(people.source);
  // No side is a computer here, yet both opponents exist. The second values, 3 and 4, come from
  // the seed 1 and differ, so the two would not run on the same random numbers.
  EXPECT_EQ((*sides.ais)[0], sim::ai::Ai(60, 3));
  EXPECT_EQ((*sides.ais)[1], sim::ai::Ai(60, 4));
  // The low half, 0x0010, is side 0's frame and the high half, 0x0020, side 1's. With people on
  // both sides the word comes out unchanged.
  EXPECT_EQ(people.next_inputs(0x00200010), 0x00200010u);

  auto dummy = bridge::Match(sim::trials::ring(defs, rules, 1100),
                             bridge::source::Dummy{std::get<bridge::source::Sides>(bridge::Source::sides(
                                 {bridge::Driver{}, bridge::Driver{bridge::Driver::Dummy{}}}, 1))});
  // Refers to the state inside the match, so what is set through it below is what the next call of
  // next_inputs reads.
  auto& lent = std::get<bridge::source::Dummy>(dummy.source);
  auto& t = lent.training;
  struct Case {
    std::uint8_t code;
    std::uint16_t side1;
  };
  for (const Case& c : {Case{0, 0}, Case{1, in::DOWN}, Case{2, in::UP}, Case{3, in::BLOCK}}) {
    lent.behaviour = c.code;
    // The high half arrives with all 16 bits set and leaves as the behaviour's frame alone: player
    // two's buttons do not reach a training dummy.
    EXPECT_EQ(dummy.next_inputs(0xFFFF0010), in::step_input(in::LP, c.side1)) << int(c.code);
  }
  // Blocks after a hit: guards while two or more steps of the count were left.
  lent.behaviour = 4;
  // Traced from 3: the first call guards and leaves 2, the second guards and leaves 1, the third
  // does not guard and leaves 0.
  t.after_hit = 3;
  EXPECT_EQ(in::side_frame(dummy.next_inputs(0), 1), in::BLOCK);
  EXPECT_EQ(in::side_frame(dummy.next_inputs(0), 1), in::BLOCK);
  EXPECT_EQ(in::side_frame(dummy.next_inputs(0), 1), 0);
  EXPECT_EQ(t.after_hit, 0u);

  // Recording: the player drives the dummy, frames kept relative to its facing (-1 here).
  lent.behaviour = 0;
  t.state = kestrune::training::RECORDING;
  EXPECT_TRUE(dummy.records_dummy());
  // While recording, the player's frame moves over to side 1 and side 0 stands still.
  EXPECT_EQ(dummy.next_inputs(in::LEFT), in::step_input(0, in::LEFT));
  // The dummy faces left, so LEFT is forward for it and is kept as RIGHT, which is forward for a
  // fighter facing right. Played back later, the frame is turned again to fit the facing of that
  // moment.
  EXPECT_EQ(t.recording, (std::vector<in::InputFrame>{in::RIGHT}));
  // The recording holds at most 600 frames. Brought to 599, it takes one more and then ends by
  // itself.
  t.recording.resize(599);
  dummy.next_inputs(0);
  EXPECT_EQ(t.state, kestrune::training::OFF);
  EXPECT_FALSE(dummy.records_dummy());
  // Playback loops; an empty recording plays nothing and stays at 0.
  t.state = kestrune::training::PLAYING;
  t.recording = {in::RIGHT, in::LP};
  t.position = 0;
  // RIGHT comes out as LEFT because of the dummy's facing, while LP has no direction to turn. The
  // third call is back at the first frame.
  EXPECT_EQ(in::side_frame(dummy.next_inputs(0), 1), in::LEFT);
  EXPECT_EQ(in::side_frame(dummy.next_inputs(0), 1), in::LP);
  EXPECT_EQ(in::side_frame(dummy.next_inputs(0), 1), in::LEFT);
  t.recording.clear();
  t.position = 0;
  EXPECT_EQ(in::side_frame(dummy.next_inputs(0), 1), 0);
  EXPECT_EQ(t.position, 0u);
}

// Lessons and combo trials feed their sides from the state they carry, so a step needs nothing
// but its match; the restart they ask for is carried out on the match itself.
TEST(Sources, LessonsAndTrialsFeedTheirSidesAndRestartTheMatch) {
  const sim::world::Defs defs{fighter("lucifer"), fighter("reaper")};
  const sim::world::Rules rules;
  auto sides = [] {
    return std::get<bridge::source::Sides>(
        bridge::Source::sides({bridge::Driver{}, bridge::Driver{bridge::Driver::Dummy{}}}, 1));
  };
  // "Block": the opponent walks up to the pupil, player two's buttons count for nothing, and
  // the opponent stands once the lesson is passed.
  bridge::Match lesson(sim::trials::ring(defs, rules, 1800), bridge::source::Lesson{sides(), {}, 4});
  // The direction towards the pupil is taken from the opponent's facing and not assumed, as the
  // command must be right from either side.
  const in::InputFrame toward = lesson.world.fighters[1].facing > 0 ? in::RIGHT : in::LEFT;
  EXPECT_EQ(lesson.next_inputs(in::step_input(in::LP, in::HP)), in::step_input(in::LP, toward));
  // A passed lesson silences its opponent, so with no buttons from the player the whole word is 0.
  std::get<bridge::source::Lesson>(lesson.source).school.done = 1;
  EXPECT_EQ(lesson.next_inputs(0), 0u);

  kestrune::school::School school;
  // The trial asks for the fighters to start 1500 apart and for a single lp. Trials are filed
  // under the id of the fighter that performs them.
  school.trials["lucifer"] = {sim::trials::Trial{1500, {{0, "lp"}}}};
  school.performer = sim::trials::Performer{};
  bridge::Match trial(sim::trials::ring(defs, rules, 1800), bridge::source::Trial{sides(), school, 0});
  // The school was copied into the source when the match was built. The checks must look at this
  // copy, as the local one no longer changes.
  auto& lent = std::get<bridge::source::Trial>(trial.source).school;
  // Steering does not stop the demonstration; a button does, and is used in the same step.
  trial.next_inputs(in::RIGHT);
  EXPECT_TRUE(lent.performer);
  // LP ends the demonstration and already counts as the player's input in this step, so no press
  // is lost. The HP of side 1 is dropped, since that side does nothing in a trial.
  EXPECT_EQ(trial.next_inputs(in::step_input(in::LP, in::HP)), std::uint32_t{in::LP});
  EXPECT_FALSE(lent.performer);
  // After an exchange and a calm, the attempt starts over at the trial's gap.
  lent.struck = true;
  lent.calm = kestrune::school::CALM_STEPS;
  // Moves side 0 far off its place, so that the distance of 1500 below can come only from the
  // restart.
  trial.world.fighters[0].x = -3000;
  trial.after_step({}, 0);
  EXPECT_EQ(trial.world.fighters[1].x - trial.world.fighters[0].x, 1500);
  EXPECT_EQ(lent.calm, 0u);
}

TEST(Specials, TypedCommands) {
  const sim::world::Defs defs{fighter("lucifer"), fighter("lucifer")};
  auto m = bridge::Match(sim::trials::ring(defs, {}, 1100), bridge::Source::words({}));
  const auto& def = *defs[0];
  // The expected first frame of a move's command. Commands are written for a fighter facing right,
  // so for one facing left the frame is mirrored.
  auto first = [&](std::string_view id, bool mirrored) {
    auto cmd = sim::trials::command(*def.moves[*def.find(id)].trigger, 0);
    return mirrored ? in::mirror(cmd.front()) : cmd.front();
  };
  struct Case {
    const char* name;
    std::int32_t meter;
    std::int32_t facing;
    std::uint16_t held;
    const char* move;
  };
  const Case cases[] = {
      {"down with a full meter: the super", 300, 1, in::DOWN, "wrath"},
      {"one short of it: the first special", 299, 1, in::DOWN, "morningstar"},
      {"forward: the second special", 0, 1, in::RIGHT, "ascension"},
      {"back: the third", 0, 1, in::LEFT, "fallen_arc"},
      {"facing left, the left arrow is forward", 0, -1, in::LEFT, "ascension"},
  };
  for (const auto& c : cases) {
    // A command left over from the case before would still be playing and would swallow the new
    // press.
    m.typed = {};
    m.world.fighters[0].meter = c.meter;
    m.world.fighters[0].facing = c.facing;
    // The word returned already holds the first frame of the command in place of the held
    // direction. Bit 0 of the second argument is side 0's press.
    const auto word = m.type_specials(c.held, 0x01);
    EXPECT_EQ(in::side_frame(word, 0), first(c.move, c.facing < 0)) << c.name;
  }
  // While a command plays, the player's buttons and new presses are ignored.
  m.typed = {};
  m.world.fighters[0].facing = 1;
  m.type_specials(0, 0x01);
  // Taken after one frame has been used. The second call uses one more and must neither start the
  // command over nor add another, hence one less.
  const auto left = m.typed[0].size();
  m.type_specials(in::HK, 0x01);
  EXPECT_EQ(m.typed[0].size(), left - 1);
  // Side 1 untouched throughout.
  EXPECT_EQ(in::side_frame(m.type_specials(in::step_input(0, in::LK), 0), 1), in::LK);
}

TEST(Moment, BlendsOnlyWithinOneState) {
  const sim::world::Defs defs{fighter("lucifer"), fighter("reaper")};
  auto m = bridge::Match(sim::trials::ring(defs, {}, 1100), bridge::Source::words({}));
  auto& f = m.world.fighters[0];
  auto& before = m.previous;
  f.state = FighterState::Walk{1};
  f.state_frame = 10;
  f.x = 100;
  // The step before had frame 8 and position 0, the current one has 10 and 100. So alpha 0.5 gives
  // frame 9, and alpha 0.25 gives position 25.
  before.fighters[0] = {FighterState::Walk{1}, 8, 0};
  before.positions[0] = {0, 0};
  EXPECT_FLOAT_EQ(m.moment(0, 0.0f).frame, 8.0f);
  EXPECT_FLOAT_EQ(m.moment(0, 0.5f).frame, 9.0f);
  EXPECT_FLOAT_EQ(m.moment(0, 1.0f).frame, 10.0f);
  EXPECT_FLOAT_EQ(m.moment(0, 0.25f).position[0], 25.0f);
  before.fighters[0].state = FighterState::Walk{-1};  // same variant, other payload
  EXPECT_FLOAT_EQ(m.moment(0, 0.5f).frame, 10.0f);
  // The count fell from 12 to 10 within the same state, which means the state was entered anew.
  // Blending would show 11, a frame of neither run, so the current 10 is used as it is.
  before.fighters[0] = {FighterState::Walk{1}, 12, 0};  // began again
  EXPECT_FLOAT_EQ(m.moment(0, 0.5f).frame, 10.0f);
  EXPECT_FLOAT_EQ(m.moment(0, 0.5f).position[0], 50.0f);  // position always blends
  m.previous.phase = Phase::Intro{};
  m.world.phase_frame = 7;
  EXPECT_FLOAT_EQ(m.moment(0, 0.5f).phase_frame, 7.0f);
}

TEST(Tally, EventsScoreForSideZero) {
  const sim::world::Defs defs{fighter("lucifer"), fighter("reaper")};
  sim::world::World world(defs, {});
  // Half a second is added on purpose. The 42 full seconds score 50 points each, 2100 in all, and
  // the remaining 30 steps score nothing.
  world.round_timer = 42 * 60 + 30;
  struct Case {
    const char* name;
    std::vector<Event> events;
    sim::score::Tally expected;
  };
  auto tally = [](auto f) {
    sim::score::Tally t;
    f(t);
    return t;
  };
  const Case cases[] = {
      {"untouched round won with 42 s left", {Event::RoundOver{true, false, 0}}, tally([](auto& t) {
         t.time = 2100;
         t.untouched = 5000;
       })},
      {"round lost", {Event::RoundOver{false, false, 1}}, {}},
      {"draw", {Event::RoundOver{false, true, std::nullopt}, Event::MatchOver{std::nullopt}}, {}},
      {"match and Damnation", {Event::MatchOver{0}, Event::DamnationStart{0, 0}}, tally([](auto& t) {
         t.victory = 2000;
         t.damnation = 5000;
       })},
      {"first blood, then a combo",
       {Event::Hit{false, 1, 30, 0, 0, 0, 0}, Event::Hit{false, 3, -20, 0, 0, 0, 0}},
       tally([](auto& t) {
         // The hits carry 30 and -20 and score 300 and 200: ten points per unit, with the sign
         // left aside.
         t.damage = 500;
         t.first_blood = 500;
         t.combos = 180;
         t.blooded = true;
       })},
      {"the other side struck first",
       {Event::Hit{false, 1, 30, 1, 0, 0, 0}, Event::Hit{false, 1, 30, 0, 0, 0, 0}},
       tally([](auto& t) {
         // Side 1 struck first, so the round's first blood is spent without points for side 0. Its
         // own hit of 30 scores only the 300 of damage.
         t.damage = 300;
         t.blooded = true;
       })},
      {"a new round clears the blood",
       {Event::Hit{false, 1, 10, 1, 0, 0, 0}, Event::RoundStart{2}, Event::Hit{false, 1, 10, 0, 0, 0, 0}},
       tally([](auto& t) {
         t.damage = 100;
         // The start of a round makes first blood available again, so side 0 gets the 500 although
         // side 1 had struck before it.
         t.first_blood = 500;
         t.blooded = true;
       })},
  };
  for (const auto& c : cases) {
    sim::score::Tally t;
    bridge::tally_up(t, world, c.events);
    EXPECT_EQ(t, c.expected) << c.name;
  }
}

TEST(Backdrop, TwoFightersStandApartForEver) {
  auto m = bridge::Match::backdrop(ASSETS);
  ASSERT_TRUE(m) << m.error();
  EXPECT_TRUE(m->world.phase.is<Phase::Fight>());
  EXPECT_EQ(m->world.fighters[0].x, -1150);
  EXPECT_EQ(m->world.fighters[1].x, 1150);
  EXPECT_EQ(m->world.fighters[1].meter, 300);
  EXPECT_EQ(m->arena, "ninth");
  // At 60 steps a second this is more than five minutes, while a round of 99 seconds ends after
  // 5940 steps. Still being in the fight phase shows that the clock does not end this one.
  for (int i = 0; i < 20000; ++i) bridge::advance(*m, m->next_inputs(0));
  EXPECT_TRUE(m->world.phase.is<Phase::Fight>());

  Scratch empty;
  auto missing = bridge::Match::backdrop(empty.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("cannot read " + (empty / "fighters" / "lucifer.ron").string(), 0), 0u);
}

TEST(SetUp, RestartsInPlace) {
  cli::Options options;
  options.mash = 5;
  auto m = described(options);
  for (int i = 0; i < 500; ++i) bridge::advance(m, m.next_inputs(0));
  // Stands for a typed command cut short by the restart. If it survived, its frames would go into
  // the first steps of the new fight.
  m.typed[0].push_back(1);
  m.set_up(false, 1800);
  EXPECT_EQ(m.start_tick, 0u);
  EXPECT_EQ(m.world.fighters[1].x - m.world.fighters[0].x, 1800);
  EXPECT_TRUE(m.replay.inputs.empty());
  EXPECT_TRUE(m.typed[0].empty());
  // The restart replaces the world but keeps the source, so the same masher goes on feeding it.
  EXPECT_TRUE(std::holds_alternative<bridge::source::Mash>(m.source));
  m.set_up(true, 0);
  EXPECT_TRUE(m.world.phase.is<Phase::Judgment>());
  // A judgment practice begins where a won match stands: side 1 is left with 1 health and side 0
  // already has the wins it needs.
  EXPECT_EQ(m.world.fighters[1].health, 1);
  EXPECT_EQ(m.world.wins[0], m.world.rules.rounds_to_win);
}

// The fixed step and the last-stage systems in an app without window or renderer.
struct Rig {
  engine::App app;
  Scratch scratch;

  explicit Rig(cli::Options options) {
    // Each update counts as exactly one sixtieth of a second, however long it really took, so the
    // number of fixed steps does not depend on the machine.
    app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
    auto match = bridge::Match::described(options, ASSETS);
    EXPECT_TRUE(match) << match.error();
    // The options are moved away only here, after the match has been described from them.
    app.insert_resource(std::move(options));
    app.insert_resource(std::move(*match));
    flow::Flow f;
    f.page = flow::View::InFight;
    f.mode = flow::Mode::Direct;
    app.insert_resource(f);
    app.insert_resource(bridge::AssetFolder{ASSETS});
    app.add_plugin(&bridge::plugin);
    app.add_plugin(&kestrune::quit::plugin);
    // No models here to wait for: every begun match counts as ready at once.
    app.init_resource(kestrune::loading::Ready{});
    // Ordered after begin in the same stage, so the flag is true for the later stages even in a
    // frame in which a new match takes over.
    app.add_system(engine::Stage::PreUpdate, "ready",
                   [](engine::World& w) { w.res_mut<kestrune::loading::Ready>().value = true; })
        .after(&bridge::begin);
  }
  // Fetched anew on each call and not kept, because begin can put another match in its place.
  const bridge::Match& match() { return app.world().res<bridge::Match>(); }
};

TEST(Step, SixtyStepsASecondAndOneEventMessagePerEvent) {
  cli::Options options;
  options.mash = 2;
  Rig rig(options);
  std::size_t events = 0;
  rig.app.add_system(engine::Stage::Update, "count",
                     [&](engine::World& w) { events += w.reader<bridge::FightEvent>().read().size(); });
  for (int i = 0; i < 60; ++i) rig.app.update();
  // The first frame only marks the match ready.
  EXPECT_GE(rig.match().world.tick, 58u);
  EXPECT_LE(rig.match().world.tick, 60u);
  EXPECT_GE(events, 1u);  // the round's start at least
  rig.app.world().res_mut<bridge::Pause>().value = true;
  const auto tick = rig.match().world.tick;
  rig.app.update();
  EXPECT_EQ(rig.match().world.tick, tick);
}

TEST(Step, AFarScreenshotTickKeepsEveryFrameShort) {
  cli::Options options;
  options.mash = 2;
  options.screenshot_at = 4000000000u;
  Rig rig(options);
  for (int i = 0; i < 3; ++i) rig.app.update();
  const auto ticks = rig.match().world.tick;
  // More than one batch has been run, so the way to a far tick is spread over several steps. The
  // upper bound allows three frames two fixed steps each, 18000 steps.
  EXPECT_GT(ticks, bridge::MAX_AHEAD_PER_STEP);
  EXPECT_LE(ticks, 3 * 2 * bridge::MAX_AHEAD_PER_STEP);
  // Still on its way: the quit is still heard.
  rig.app.world().write(kestrune::quit::Leave{});
  for (int i = 0; i < 20 && !rig.app.exit_code(); ++i) rig.app.update();
  EXPECT_EQ(rig.app.exit_code(), std::optional<std::uint8_t>(0));
}

TEST(Step, RunsAheadToSixtyStepsBeforeTheScreenshot) {
  cli::Options options;
  options.mash = 2;
  options.screenshot_at = 600;
  Rig rig(options);
  rig.app.update();  // ready
  rig.app.update();  // the first step jumps ahead
  // The screenshot tick 600 less SHOWN_BEFORE_SHOT leaves 540 steps to run at once. The steps at
  // the normal rate that follow in the same frame make up the rest of the range.
  EXPECT_GE(rig.match().world.tick, 541u);
  EXPECT_LE(rig.match().world.tick, 543u);
}

TEST(Step, HoldsAtTheScreenshotTickWhenAFrameOwesSeveralSteps) {
  cli::Options options;
  options.mash = 2;
  options.screenshot_at = 600;
  Rig rig(options);
  rig.app.update();  // ready
  // A slow frame: the fixed clock owes far more steps than are left before the picture.
  for (int i = 0; i < 200; ++i) bridge::step(rig.app.world());
  EXPECT_EQ(rig.match().world.tick - rig.match().start_tick, 600u);
}

TEST(SaveRecording, AtExitTheReplayIsWrittenAndAFailureIsNoSuccess) {
  struct Case {
    const char* name;
    bool writable;
    std::uint8_t code;
  };
  for (const Case& c : {Case{"written", true, 0}, Case{"cannot be written", false, 1}}) {
    Scratch scratch;
    cli::Options options;
    options.mash = 9;
    // The folder "missing" is never created, so the recording has nowhere to go and the exit code
    // turns from 0 into 1.
    options.record = c.writable ? scratch / "a.replay" : scratch / "missing" / "a.replay";
    Rig rig(options);
    for (int i = 0; i < 30; ++i) rig.app.update();
    rig.app.world().write(kestrune::quit::Leave{});
    for (int i = 0; i < 30 && !rig.app.exit_code(); ++i) rig.app.update();
    EXPECT_EQ(rig.app.exit_code(), std::optional<std::uint8_t>(c.code)) << c.name;
    EXPECT_EQ(std::filesystem::exists(*options.record), c.writable) << c.name;
    if (c.writable) {
      auto replay = sim::replay::Replay::from_text(*kestrune::testing::read_file(*options.record));
      ASSERT_TRUE(replay);
      // The recording ends with the state the world was left in, so no step may run between saving
      // it and the exit.
      EXPECT_EQ(replay->final_hash, rig.match().world.state_hash());
    }
  }
}

TEST(CannotBegin, BackToTheMenusOnlyFromAMenuFight) {
  struct Case {
    flow::View page;
    flow::Mode mode;
    // True only where a fight page is shown and the match came from the menus. Then the page
    // changes and the program goes on; otherwise it ends.
    bool leaves;
  };
  const Case cases[] = {
      {flow::View::Versus, flow::Mode::Versus, true},   {flow::View::Continue, flow::Mode::Arcade, true},
      {flow::View::InFight, flow::Mode::Direct, false}, {flow::View::MainMenu, flow::Mode::Versus, false},
      {flow::View::Ending, flow::Mode::Arcade, false},
  };
  for (const auto& c : cases) {
    engine::App app;
    flow::Flow f;
    f.page = c.page;
    f.mode = c.mode;
    app.insert_resource(f);
    app.add_system(engine::Stage::Update, "fail", [](engine::World& w) { bridge::cannot_begin(w, "test", "no"); });
    app.update();
    const auto& after = app.world().res<flow::Flow>();
    EXPECT_EQ(app.exit_code().has_value(), !c.leaves) << int(c.page);
    // Going back takes both the new page and one order put into the flow; in the cases that end
    // the program, this pair must not appear.
    EXPECT_EQ(after.page == flow::View::MainMenu && after.orders.size() == 1, c.leaves) << int(c.page);
  }
}

}  // namespace

namespace {

TEST(Begin, APreparedMatchReplacesTheRunningOneWhole) {
  cli::Options options;
  options.mash = 4;
  Rig rig(options);
  auto& w = rig.app.world();
  for (int i = 0; i < 5; ++i) rig.app.update();
  w.insert_resource(kestrune::model::Looks{});
  const auto body = w.spawn_with(kestrune::model::Body{});
  // Has no mark of its own and must go because its parent goes.
  const auto child = w.spawn();
  engine::set_parent(w, child, body);
  const auto light = w.spawn_with(bridge::Fleeting{});
  // Carries both marks, so it is found by either search, and its removal must work although it
  // matches twice.
  const auto both = w.spawn_with(bridge::Fleeting{}, kestrune::model::Body{});
  const auto keep = w.spawn();
  auto& training = w.res_mut<kestrune::training::Training>();
  // The recorded frames belong to the match being replaced and must not be played in the next one.
  training.recording = {1, 2, 3};
  // A frame with nothing prepared changes nothing.
  bridge::begin(w);
  EXPECT_TRUE(w.alive(body));

  cli::Options next;
  next.show = "hp";
  auto upcoming = bridge::Match::described(next, ASSETS);
  ASSERT_TRUE(upcoming);
  w.res_mut<bridge::Upcoming>().match = std::move(*upcoming);
  rig.app.update();
  EXPECT_FALSE(w.res<bridge::Upcoming>().match);
  for (auto e : {body, child, light, both}) EXPECT_FALSE(w.alive(e));
  EXPECT_TRUE(w.alive(keep));
  EXPECT_TRUE(w.res<kestrune::training::Training>().recording.empty());
  EXPECT_TRUE(std::holds_alternative<bridge::source::Script>(rig.match().source));
  EXPECT_LE(rig.match().world.tick - rig.match().start_tick, 1u);
  EXPECT_EQ(w.res<kestrune::model::Looks>().looks[0].model.empty(), false);
}

TEST(Begin, LooksThatCannotLoadLeaveTheRunningMatchAlone) {
  Scratch assets;
  // Only the fighter definitions are copied, not the models. So the match can be described, and
  // the trouble comes later, when it is about to begin.
  std::filesystem::copy(ASSETS / "fighters", assets / "fighters");
  cli::Options options;
  options.mash = 4;
  Rig rig(options);
  auto& w = rig.app.world();
  // The first match was built with the full folder; the change affects what begin loads from now
  // on.
  w.res_mut<bridge::AssetFolder>().path = assets.path();
  for (int i = 0; i < 3; ++i) rig.app.update();
  const auto body = w.spawn_with(kestrune::model::Body{});
  auto upcoming = bridge::Match::described(cli::Options{}, assets.path());
  ASSERT_TRUE(upcoming);
  w.res_mut<bridge::Upcoming>().match = std::move(*upcoming);
  rig.app.update();
  // A match from the command line: the program ends with 1, the old match stays.
  EXPECT_EQ(rig.app.exit_code(), std::optional<std::uint8_t>(1));
  EXPECT_TRUE(w.alive(body));
  EXPECT_TRUE(std::holds_alternative<bridge::source::Mash>(rig.match().source));
  // The refused match is dropped. Left in place, it would be tried again in the next frame.
  EXPECT_FALSE(w.res<bridge::Upcoming>().match);
}

}  // namespace

namespace {

TEST(SingleStep, F3StepsAPausedMatchOnlyWhereThatIsOffered) {
  struct Case {
    flow::View page;
    flow::Mode mode;
    bool paused;
    std::uint32_t steps;
  };
  const Case cases[] = {
      {flow::View::InFight, flow::Mode::Direct, true, 1},   {flow::View::PauseMenu, flow::Mode::FreeTraining, true, 1},
      {flow::View::InFight, flow::Mode::Direct, false, 0},  {flow::View::Versus, flow::Mode::Direct, true, 0},
      {flow::View::PauseMenu, flow::Mode::Arcade, true, 0},
  };
  for (const auto& c : cases) {
    cli::Options options;
    options.mash = 8;
    Rig rig(options);
    auto& w = rig.app.world();
    w.res_mut<flow::Flow>().page = c.page;
    w.res_mut<flow::Flow>().mode = c.mode;
    w.res_mut<bridge::Pause>().value = c.paused;
    const auto before = rig.match().world.tick;
    engine::Keys keys;
    keys.press(engine::keys::F3);
    w.insert_resource(keys);
    // Called directly, without an update, so the fixed step cannot add a tick of its own and the
    // difference is the work of F3 alone.
    bridge::single_step(w);
    EXPECT_EQ(rig.match().world.tick - before, c.steps) << int(c.page) << " " << int(c.mode);
    // A single step is recorded like others. One step makes one entry, and where F3 is not offered
    // the recording stays empty.
    EXPECT_EQ(rig.match().replay.inputs.size(), c.steps) << int(c.page);
  }
}

}  // namespace
