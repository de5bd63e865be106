/*
 * Exercises the sound and music functions on an audio engine that opens no device but records its
 * commands, so most expectations read a list of plays, stops and volume changes. The helper
 * libraries give each sound a handle id of its own, which turns a recorded play back into a name.
 * The state of a playing instance comes from a map behind StateOf, so a test decides when a track
 * or a line has ended. Time is set by hand as well, through Sounds::now or a manual step of 1/60
 * s. The later parts widen the scope to the plugin in an app, then the assembled game, then the
 * real program, whose output is measured in a wave file.
 */
#include "kestrune_game/sound/audio.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/testing/testfighters.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace kestrune::audio {
namespace {

namespace fs = std::filesystem;
using engine::AudioCommand;
using engine::Instance;
using engine::Playback;
using engine::PlaybackState;
using flow::View;
using Kind = engine::AudioCommand::Kind;
namespace ph = sim::world::phase;
using State = sim::fighter::FighterState;

// Without a device nothing is heard and no sound hardware is needed; with record on, the commands
// can be read back through recorded().
engine::Audio recorder() { return engine::Audio(engine::AudioSettings{.device = false, .record = true}); }

// Fills the file with one repeated byte, or leaves it empty for 0. The content is no real sound,
// which is enough for tests that go by names and sizes.
void touch(const fs::path& p, std::size_t bytes = 0) {
  std::ofstream out(p, std::ios::binary);
  out << std::string(bytes, '\x40');
}

// Keeps only the plays, so an index counts sounds and not stops or volume changes. Its size before
// a call is therefore the index of the first sound that call makes. The result is a copy and stays
// valid while more is recorded.
std::vector<AudioCommand> plays(const engine::Audio& audio) {
  std::vector<AudioCommand> out;
  for (const auto& c : audio.recorded())
    if (c.kind == Kind::Play) out.push_back(c);
  return out;
}

// A library whose every sound has a handle of its own, so a play names what it played.
struct Named {
  // The three fields move together: an id handed out in the bank has its name in the map, and next
  // is the id to give out after it. Ids start at 1, so 0 stands for no sound here.
  Sounds sounds;
  std::map<std::uint32_t, std::string> names;
  std::uint32_t next = 1;

  // An entry with 0 variants would add nothing at all, which keeps the bank's rule that no list is
  // empty.
  explicit Named(std::initializer_list<std::pair<std::string, std::size_t>> entries) {
    for (auto& [name, variants] : entries)
      for (std::size_t v = 0; v < variants; ++v) {
        // A single sound keeps its plain name and a family gets a number per variant. With
        // {"hit_light", 3} then {"step", 1}, ids 1 to 3 are hit_light_0 to hit_light_2 and id 4 is
        // step.
        names[next] = variants > 1 ? fmt::format("{}_{}", name, v) : name;
        // The increment belongs here, after the name was stored under the same id; moving it up
        // would shift names and handles against each other.
        sounds.bank[name].push_back(SoundHandle{next++});
      }
  }
  // The lookup uses at(), so a play with a handle from outside this library throws and fails the
  // test instead of passing as an empty name.
  std::vector<std::string> heard(const engine::Audio& audio) const {
    std::vector<std::string> out;
    for (auto& c : plays(audio)) out.push_back(names.at(c.sound.id));
    return out;
  }
};

// ---------------------------------------------------------------------------------------
// The library

struct Requests {
  // Every name asked for, in order and with repeats. The handle given out is the position in this
  // list counted from 1, because the name is added before the size is read.
  std::vector<std::string> names;
  Request fn() {
    // The closure holds a pointer to this object, so the Requests must outlive the function it
    // hands out and must not be moved meanwhile.
    return [this](const std::string& name) {
      names.push_back(name);
      return SoundHandle{static_cast<std::uint32_t>(names.size())};
    };
  }
};

// The near misses each differ from a line in one way: no underscore, a capital in the prefix, a
// capital suffix, or something after the suffix. "say_.ogg" is the shortest name that still
// counts.
TEST(Library, FamiliesEndAtAGapAndLinesNeedTheirExactPrefixAndSuffix) {
  testing::Scratch dir;
  for (auto f :
       {"hit_light_0.ogg", "hit_light_1.ogg", "hit_light_3.ogg", "hit_heavy_1.ogg", "swing_0.ogg", "music_helheim.ogg",
        "say_.ogg", "say_fight.ogg", "say.ogg", "Say_fight.ogg", "say_fight.OGG", "say_round_1.ogg.bak"})
    touch(dir / f);
  // A folder is named like a line on purpose: the expected set holds say_folder, so lines are
  // picked by name and not by the kind of entry.
  fs::create_directory(dir / "say_folder.ogg");
  Requests req;
  auto lib = scan(dir.path(), req.fn());

  // Variants 0 and 1 are there and 2 is missing, so variant 3 is not reached and the count stays
  // at 2.
  EXPECT_EQ(lib.bank.at("hit_light").size(), 2u);
  // Variant 0 missing ends the family at once: the missing file is still asked for.
  EXPECT_EQ(lib.bank.at("hit_heavy").size(), 1u);
  EXPECT_EQ(lib.bank.at("swing").size(), 1u);
  EXPECT_TRUE(lib.bank.contains("music_helheim"));
  // Optional tracks enter the bank only when their file exists, while the single sounds checked
  // next are there although none of them has a file. Code that asks for a track must therefore
  // look before it plays.
  EXPECT_FALSE(lib.bank.contains("music_title"));
  for (auto s : SINGLES) EXPECT_TRUE(lib.bank.contains(s)) << s;

  std::set<std::string> lines;
  for (auto& [name, handle] : lib.lines) lines.insert(name);
  EXPECT_EQ(lines, (std::set<std::string>{"say_", "say_fight", "say_folder"}));
  EXPECT_NE(std::find(req.names.begin(), req.names.end(), "hit_heavy_0"), req.names.end());
}

TEST(Library, WithoutTheFolderEveryFamilyAndSingleIsStillAskedFor) {
  testing::Scratch dir;
  Requests req;
  auto lib = scan(dir / "missing", req.fn());
  EXPECT_TRUE(lib.lines.empty());
  // The 5 families and 22 singles share no name, so the bank has 27 entries, and no optional track
  // is among them.
  EXPECT_EQ(lib.bank.size(), FAMILIES.size() + SINGLES.size());
  for (auto f : FAMILIES) EXPECT_EQ(lib.bank.at(std::string(f)).size(), 1u) << f;
}

TEST(Library, BeatFileIsReadWholeUpToItsCap) {
  testing::Scratch dir;
  testing::LogLines log;
  touch(dir / "three", 3);
  touch(dir / "empty", 0);
  // The cap itself, 1048576 bytes, is still accepted; one byte more is refused.
  touch(dir / "cap", MAX_BEAT_BYTES);
  touch(dir / "over", MAX_BEAT_BYTES + 1);
  // A swell that rises at once and falls by a fifth a sample, and noise of the same length.
  std::string swell, noise;
  // The seed is fixed, so the noise is the same in every run. Its unsigned arithmetic wraps at 32
  // bits, which is well defined.
  for (std::uint32_t i = 0, x = 9; i < 3000; ++i) {
    // At i = 0 the first branch is taken, so back() is not called on the empty string. The samples
    // then run 255, 204, 163, 130 and so on. The cast to an unsigned byte matters where char is
    // signed: 204 would read back as -52 and the swell would break.
    swell += static_cast<char>(i % 30 == 0 ? 255 : static_cast<std::uint8_t>(swell.back()) * 4 / 5);
    x = x * 1664525u + 1013904223u;
    // The top byte is used because the low bits of this kind of generator repeat after short
    // periods and would look less like noise.
    noise += static_cast<char>(x >> 24);
  }
  testing::write_file(dir / "swell", swell);
  testing::write_file(dir / "noise", noise);
  EXPECT_EQ(read_beat(dir / "three").size(), 3u);
  EXPECT_TRUE(read_beat(dir / "empty").empty());
  EXPECT_EQ(read_beat(dir / "cap").size(), MAX_BEAT_BYTES);
  EXPECT_TRUE(read_beat(dir / "over").empty());
  EXPECT_EQ(read_beat(dir / "swell").size(), swell.size());
  EXPECT_TRUE(read_beat(dir / "noise").empty());
  EXPECT_TRUE(read_beat(dir / "missing").empty());
  EXPECT_TRUE(read_beat(dir.path()).empty());  // a folder
  // What is there but no beat is said; what is not there is not.
  std::vector<std::string> warned;
  for (const auto& line : log.lines())
    if (line.find("not a beat file") != std::string::npos) warned.push_back(line);
  // Only the oversized file and the noise warn, in the order they were read. The empty file, the
  // missing one and the folder give no data and no such line.
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_NE(warned[0].find((dir / "over").string()), std::string::npos) << warned[0];
  EXPECT_NE(warned[1].find((dir / "noise").string()), std::string::npos) << warned[1];
}

TEST(Library, SoundIsOffWhenMutedOrTakingAScreenshot) {
  cli::Options o;
  EXPECT_TRUE(sound_on(o));
  o.mute = true;
  EXPECT_FALSE(sound_on(o));
  // Muting is taken back first, so the result below can only come from the screenshot.
  o.mute = false;
  // A value of 0 already counts as a screenshot wish, so the test must be whether a value is set
  // and not whether it is nonzero.
  o.screenshot_at = 0;
  EXPECT_FALSE(sound_on(o));
}

// ---------------------------------------------------------------------------------------
// The effect player

TEST(EffectPlayer, LevelRule) {
  // Setting 1 is nine steps below full, 9 * 2.6 = 23.4 dB down. Setting 0 leaves the line of
  // steps, which would give -26, and drops to -100.
  const float expected[] = {-100.0f, -23.4f, -20.8f, -18.2f, -15.6f, -13.0f, -10.4f, -7.8f, -5.2f, -2.6f, 0.0f};
  for (std::uint32_t v = 0; v <= 10; ++v) EXPECT_NEAR(level_db(v), expected[v], 1e-4) << v;
  // Settings above 10 hold at full. The clamp has to come before the subtraction, since 10 - 11 in
  // unsigned arithmetic wraps to 4294967295 steps.
  EXPECT_EQ(level_db(11), 0.0f);
  EXPECT_EQ(level_db(UINT32_MAX), 0.0f);
}

TEST(EffectPlayer, RepeatsOneToSixCycleVariantLevelAndRate) {
  auto audio = recorder();
  Named lib{{"hit_light", 3}};
  // Setting 10 is 0 dB, so the player's own level adds nothing to the sums below.
  volume(lib.sounds, 10, 0.0);
  struct Case {
    const char* variant;
    float vary;
    double rate;
  };
  // The first play has n = 1 in the cycle. Its variant is 1 % 3 = 1, and the level starts at +1.5
  // dB and falls 0.6 a play. The rates fit 0.95 + 0.02 * (n % 6), so the sixth play is back at
  // 0.95. The first volume is -7 + 2 + 4.5 + 1.5 = 1 dB.
  const Case cases[] = {{"hit_light_1", 1.5f, 0.97},  {"hit_light_2", 0.9f, 0.99},  {"hit_light_0", 0.3f, 1.01},
                        {"hit_light_1", -0.3f, 1.03}, {"hit_light_2", -0.9f, 1.05}, {"hit_light_0", -1.5f, 0.95}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Requests lie a whole second apart, far beyond the 35 ms guard, so all six are played.
    lib.sounds.now = static_cast<float>(i);
    play(audio, engine::main_channel, lib.sounds, "hit_light", 2.0f, 1.0f);
  }
  auto heard = lib.heard(audio);
  auto cmds = plays(audio);
  ASSERT_EQ(cmds.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(heard[i], cases[i].variant);
    // Base -7, gain 2, trim 4.5.
    EXPECT_NEAR(cmds[i].options.volume_db, -7.0f + 2.0f + 4.5f + cases[i].vary, 1e-4);
    EXPECT_NEAR(cmds[i].options.rate, cases[i].rate, 1e-9);
    // The player narrows the requested pan to 0.6 of its value, so a sound at the far edge is
    // still heard on both sides.
    EXPECT_NEAR(cmds[i].options.pan, 0.6f, 1e-6);
    EXPECT_EQ(cmds[i].channel, engine::main_channel);
  }
}

TEST(EffectPlayer, RepeatGuardOf35Milliseconds) {
  // Inside this test the name hides the library's Request type; here it is one call of play and
  // whether it should be heard.
  struct Request {
    const char* name;
    float at;
    bool heard;
  };
  struct Case {
    const char* what;
    std::vector<Request> requests;
  };
  // The 60 Hz case shows what the guard measures from. The fourth request comes 50 ms after the
  // first and is still dropped, because the dropped request at 33 ms renewed the time. A name
  // asked for in each frame thus sounds once, until it pauses for 35 ms. The time is kept per
  // name, so parry plays in the same frame as step.
  const Case cases[] = {
      {"same frame", {{"step", 1.0f, true}, {"step", 1.0f, false}, {"parry", 1.0f, true}}},
      {"exactly 35 ms plays", {{"step", 0.0f, true}, {"step", 0.035f, true}}},
      {"every frame at 60 Hz plays only the first",
       {{"step", 0.0f, true},
        {"step", 1 / 60.0f, false},
        {"step", 2 / 60.0f, false},
        {"step", 3 / 60.0f, false},
        {"step", 3 / 60.0f + 0.035f, true}}},
      {"unknown names advance the counter", {{"nothing", 0.0f, false}, {"step", 0.0f, true}}},
  };
  // Each case has its own recorder and library, so no request time or counter carries over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto audio = recorder();
    Named lib{{"step", 1}, {"parry", 1}};
    std::vector<std::string> expected;
    for (const auto& r : c.requests) {
      lib.sounds.now = r.at;
      play(audio, engine::main_channel, lib.sounds, r.name, 0, 0);
      if (r.heard) expected.emplace_back(r.name);
    }
    EXPECT_EQ(lib.heard(audio), expected);
  }
  // The unknown name took n = 1, so step's first play is the second of the cycle.
  auto audio = recorder();
  Named lib{{"step", 1}};
  play(audio, engine::main_channel, lib.sounds, "nothing", 0, 0);
  play(audio, engine::main_channel, lib.sounds, "step", 0, 0);
  // A rate of 0.99 is that of n = 2. A first play would have had 0.97.
  EXPECT_NEAR(plays(audio).at(0).options.rate, 0.99, 1e-9);
}

TEST(Jingles, PlayInOrderAtMinusSixAndAreDroppedWhileSoundIsOff) {
  auto audio = recorder();
  Named lib{{"step", 1}, {"parry", 1}};
  volume(lib.sounds, 10, 5.0);
  Jingles open;
  open.push("parry");
  open.push("step");
  jingles(audio, lib.sounds, open);
  EXPECT_EQ(lib.heard(audio), (std::vector<std::string>{"parry", "step"}));
  // The sum is -11.5 dB: base -7, jingle gain -6 and +1.5 for the first of the cycle, which leaves
  // a trim of 0 for parry.
  EXPECT_NEAR(plays(audio)[0].options.volume_db, -7.0f - 6.0f + 1.5f, 1e-4);
  EXPECT_TRUE(open.pending().empty());

  Jingles closed(false);
  for (int i = 0; i < 1000; ++i) closed.push("step");
  EXPECT_TRUE(closed.pending().empty());
}

// ---------------------------------------------------------------------------------------
// Fight sounds

struct Fight : ::testing::Test {
  // The member order matters: the looks are loaded from the world above them, so the world must be
  // built first. A failed load throws from value() and fails the test there.
  sim::world::World world = testing::fighting(testing::shipped("lucifer"), testing::shipped("reaper"));
  model::Looks looks = arena::load_looks(testing::assets(), world, "firmament").value();
  engine::Audio audio = recorder();
  Named lib{{"hit_light", 3}, {"hit_heavy", 3}, {"swing", 3}, {"blade", 3},   {"block", 3}, {"step", 1},
            {"damnation", 1}, {"victory", 1},   {"fire", 1},  {"bats", 1},    {"burst", 1}, {"holy", 1},
            {"soul", 1},      {"frost", 1},     {"grave", 1}, {"crystal", 1}, {"gale", 1},  {"round", 1},
            {"fight", 1},     {"crash", 1},     {"parry", 1}, {"grab", 1},    {"sever", 1}, {"drip", 1}};
  // The clock in whole seconds that next() advances. It is a member so that time keeps growing
  // within a test; a request at an unchanged time would be dropped as a repeat.
  float frame = 0;

  // One render frame later, so the repeat guard lets every sound through.
  void next() { lib.sounds.now = (frame += 1.0f); }
  // Strips the variant number, since which variant sounds depends on how many requests came
  // before. hit_heavy_2 becomes hit_heavy, while a name without a final digit stays as it is. The
  // start index counts plays, as plays(audio).size() does.
  std::vector<std::string> families(std::size_t from = 0) const {
    std::vector<std::string> out;
    auto heard = lib.heard(audio);
    for (std::size_t i = from; i < heard.size(); ++i) {
      auto n = heard[i];
      if (auto u = n.rfind('_'); u != std::string::npos && std::isdigit(static_cast<unsigned char>(n.back())))
        n = n.substr(0, u);
      out.push_back(n);
    }
    return out;
  }
};

TEST_F(Fight, EventsSoundWithTheirPans) {
  using E = sim::world::Event;
  // The expected pans fit x / 4000 held within -1 and 1, seen from a camera at 0. Here 2000 gives
  // 0.5 and the player's narrowing makes it 0.3; a hit at 5000 is held at 1 and ends as 0.6. The
  // warp case carries x = -9000 but is heard at the fighter's own place.
  world.fighters[0].x = 2000;
  struct Case {
    E event;
    std::vector<std::string> sounds;
    float pan;  // of the first sound, after the player's narrowing
  };
  const Case cases[] = {
      {E::Hit{.heavy = true, .x = 3000}, {"hit_heavy"}, 0.75f * 0.6f},
      {E::Hit{.heavy = true, .x = 5000}, {"hit_heavy"}, 0.6f},
      {E::Hit{.heavy = false, .x = -5000}, {"hit_light"}, -0.6f},
      {E::Block{.side = 0, .x = 0}, {"block"}, 0.0f},
      {E::Jump{.side = 0}, {"step"}, 0.5f * 0.6f},
      {E::Warp{.side = 0, .x = -9000}, {"bats"}, 0.5f * 0.6f},
      {E::ThrowBreak{}, {"block"}, 0.5f * 0.6f},
      {E::Rage{.side = 1}, {"damnation", "fire"}, 0.0f},
      {E::MatchOver{.winner = 0}, {"victory"}, 0.0f},
      {E::MatchOver{.winner = std::nullopt}, {}, 0.0f},
      {E::DamnationStart{}, {}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event.tag());
    next();
    const auto before = plays(audio).size();
    effect(audio, lib.sounds, c.event, world, looks, 0.0f);
    EXPECT_EQ(families(before), c.sounds);
    // Silent events have no play to look at, and at(before) would throw.
    if (!c.sounds.empty()) {
      EXPECT_NEAR(plays(audio).at(before).options.pan, c.pan, 1e-5);
    }
  }
  next();
  // With the loser in the Damned state the same event changes its sound from victory to damnation,
  // so the world must already hold that state when the event is handled.
  world.fighters[1].state = State::Damned{};
  const auto before = plays(audio).size();
  effect(audio, lib.sounds, E::MatchOver{.winner = 0}, world, looks, 0.0f);
  EXPECT_EQ(families(before), std::vector<std::string>{"damnation"});
  // Rage: "fire" four decibels over "damnation", less their trims and the cycle.
  next();
  // Restarting the counter makes the two plays n = 1 and n = 2, whose +1.5 and +0.9 dB are known.
  // The sums are then -3 dB for damnation, with its trim of 2.5, and -2.1 dB for fire.
  lib.sounds.count = 0;
  const auto rage = plays(audio).size();
  effect(audio, lib.sounds, E::Rage{.side = 1}, world, looks, 0.0f);
  auto cmds = plays(audio);
  EXPECT_NEAR(cmds.at(rage).options.volume_db, -7.0f + 0.0f + 2.5f + 1.5f, 1e-4);
  EXPECT_NEAR(cmds.at(rage + 1).options.volume_db, -7.0f + 4.0f + 0.0f + 0.9f, 1e-4);
}

TEST_F(Fight, StepsCrossStridesAndSwingsLeadTheirHits) {
  std::array<Stride, 2> seen{};
  // Sets both sides, advances the clock and runs one frame. Side 1 stands idle so that each step
  // heard belongs to side 0.
  auto pose = [&](std::int32_t x) {
    world.fighters[0].state = State::Walk{.direction = 1};
    world.fighters[0].x = x;
    world.fighters[1].state = State::Idle{};
    next();
    movement(audio, lib.sounds, world, looks, seen);
  };
  // This first pose only sets what later frames are compared with; the count begins after it. 700
  // and 730 share stride 0, and 740 is in stride 1. A jump over several strides makes one step.
  // Strides round down, so -10 is in stride -1; rounding toward zero would join it with 10 and
  // lose the last step.
  pose(700);
  const auto start = plays(audio).size();
  pose(730);
  pose(740);
  pose(-10);  // strides 1 to -1
  pose(10);   // -1 to 0
  EXPECT_EQ(families(start), (std::vector<std::string>{"step", "step", "step"}));

  // A move whose one hit begins at `from` swings at max(from - 6, 1).
  for (auto [from, swing] : {std::pair<std::uint16_t, std::uint16_t>{3, 1}, {10, 4}}) {
    SCOPED_TRACE(from);
    // The definition is copied before it is edited, and so is the world below, so the fixture's
    // fighters stay as shipped for the second pass.
    auto def = std::make_shared<sim::data::FighterDef>(world.def(0));
    ASSERT_FALSE(def->moves.empty());
    auto& move = def->moves[0];
    // Leaves exactly one hit, adding an empty one if the move had none, so a single start frame
    // decides the swing.
    move.hits.resize(1);
    move.hits[0].from = from;
    auto posed = world;
    posed.defs[0] = def;
    posed.fighters[0].state = State::Move{.move_index = 0};
    posed.fighters[1].state = State::Idle{};
    std::vector<std::uint16_t> swung;
    // Goes past both expected frames and notes each frame that makes a sound, so a swing that is
    // late, doubled or repeated fails the comparison. For a hit at 3 the plain difference is -3
    // and the floor of 1 applies; for 10 it is 4.
    for (std::uint16_t f = 0; f < 12; ++f) {
      posed.fighters[0].state_frame = f;
      next();
      const auto before = plays(audio).size();
      movement(audio, lib.sounds, posed, looks, seen);
      if (plays(audio).size() > before) swung.push_back(f);
    }
    EXPECT_EQ(swung, std::vector<std::uint16_t>{swing});
  }
}

TEST_F(Fight, SceneCuesSoundOnceAndGentlerWithoutFullGore) {
  model::Scene scene;
  // Each cue is a scene frame, a name and a gain. The one at frame 0 is not heard, because a cue
  // sounds when the scene moves past the last frame seen, and that starts at 0. With reduced gore
  // sever becomes burst and drip is left out, while grave stays.
  scene.sounds = {{0, "holy", 0.0f}, {1, "sever", 3.0f}, {5, "drip", 0.0f}, {5, "grave", 0.0f}};
  looks.looks[0].damnations.clear();
  // Run the Damnation scene of side 0 against side 1.
  ASSERT_FALSE(world.def(0).damnations.empty());
  // The scene is stored under the id of side 0's first damnation. The loser's state refers to it
  // by index instead, so both must mean the same entry of the winner's list.
  looks.looks[0].damnations[world.def(0).damnations[0].id] = scene;
  world.fighters[0].state = State::Damning{};
  world.fighters[1].state = State::Damned{.damnation = 0};
  for (auto gore : {cli::Gore::Full, cli::Gore::Reduced}) {
    SCOPED_TRACE(static_cast<int>(gore));
    // Starts anew for each gore setting; a value of 8 left from the first pass would hide the cues
    // of the second.
    std::uint16_t seen = 0;
    const auto before = plays(audio).size();
    // Frame 0 comes twice to show that a held frame repeats nothing. The jump from 2 to 7 skips
    // frame 5, yet both of its cues sound, so cues are matched by range and not by equality.
    for (std::uint16_t f : {0, 0, 1, 2, 7, 8}) {
      world.fighters[1].state_frame = f;
      next();
      rites(audio, lib.sounds, world, looks, gore, seen);
    }
    EXPECT_EQ(families(before), gore == cli::Gore::Full ? (std::vector<std::string>{"sever", "drip", "grave"})
                                                        : (std::vector<std::string>{"burst", "grave"}));
  }
}

// ---------------------------------------------------------------------------------------
// Music

struct Tracks : ::testing::Test {
  engine::Audio audio = recorder();
  // Holds the title, fight, judgment and victory music and one arena track. The default arena,
  // helheim, is left out so that its fallback can be seen.
  Named lib{{"music_title", 1}, {"music_fight", 1}, {"music_judgment", 1}, {"music_victory", 1}, {"music_throne", 1}};
  engine::Channel channel{5};
  Playing playing;
  Beat beat;
  std::map<std::uint64_t, PlaybackState> states;
  // An instance that is not in the map counts as playing at 0 s, so a test only enters those that
  // have ended or moved on.
  StateOf state_of = [this](Instance i) {
    auto it = states.find(i.id);
    return it == states.end() ? PlaybackState{Playback::Playing, 0.0} : it->second;
  };
  Moment m = [] {
    Moment fight;
    fight.ready = true;
    fight.page = View::InFight;
    fight.mode = flow::Mode::Versus;
    fight.arena = "helheim";
    return fight;
  }();

  void frame(bool speaking = false) { music(audio, channel, playing, lib.sounds, speaking, beat, m, state_of); }
  // Copies the commands of all kinds recorded from index n on; take the size of recorded() before
  // the step under test.
  std::vector<AudioCommand> since(std::size_t n) const {
    return {audio.recorded().begin() + static_cast<std::ptrdiff_t>(n), audio.recorded().end()};
  }
};

TEST_F(Tracks, MissingArenaTrackFallsBackAndEachChangeIsLogged) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto before = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>("test", sink);
  logger->set_level(spdlog::level::debug);
  spdlog::set_default_logger(logger);
  frame();
  // The same moment twice: the second frame must neither restart the track nor log it again.
  frame();
  m.arena = "throne";
  frame();
  m.decided = true;
  frame();
  m.page = View::Title;
  frame();
  // The default logger belongs to the whole process, so it is put back before the checks and later
  // tests do not write into this sink.
  spdlog::set_default_logger(before);
  EXPECT_EQ(lib.heard(audio),
            (std::vector<std::string>{"music_fight", "music_throne", "music_judgment", "music_title"}));
  std::vector<std::string> logged;
  // Cuts each line from the marker to the line end, so neither the time stamp nor the platform's
  // line ending takes part in the comparison.
  for (auto& line : sink->last_formatted())
    if (auto at = line.find("music: "); at != std::string::npos)
      logged.push_back(line.substr(at, line.find_first_of("\r\n") - at));
  EXPECT_EQ(logged, (std::vector<std::string>{"music: music_fight", "music: music_throne", "music: music_judgment",
                                              "music: music_title"}));
  // Each change fades the old track out and the new one in, looping.
  auto cmds = plays(audio);
  EXPECT_TRUE(cmds[0].options.looping);
  EXPECT_NEAR(cmds[0].options.fade_in, 0.4, 1e-9);
  // Four stops for four tracks: the channel is stopped before the first one too, although nothing
  // was playing.
  EXPECT_EQ(std::count_if(audio.recorded().begin(), audio.recorded().end(),
                          [](auto& c) { return c.kind == Kind::StopChannel && c.seconds == 0.8; }),
            4);
}

TEST_F(Tracks, PauseDucksTwelveDecibelsWithinAQuarterSecond) {
  m.music_setting = 10;
  frame();
  auto n = audio.recorded().size();
  m.paused = true;
  frame();
  auto cmds = since(n);
  // Exactly one command, a volume change: the running track is turned down and not stopped or
  // started again.
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].kind, Kind::SetVolume);
  EXPECT_EQ(cmds[0].channel, channel);
  EXPECT_FLOAT_EQ(cmds[0].db, -12.0f);
  EXPECT_LE(cmds[0].seconds, 0.25);
  frame();
  EXPECT_EQ(audio.recorded().size(), n + 1);  // no repeat while nothing changes

  // Scene over announcer, pause over both; the versus intro is never ducked for the pause.
  struct Case {
    View page;
    bool paused, scene, speaking;
    float db;
  };
  // The reductions replace one another and do not add up. A scene with the announcer speaking
  // gives -5 and not -9, and a pause over both gives -12 and not -21.
  for (auto c : {Case{View::InFight, false, false, true, -4}, Case{View::InFight, false, true, true, -5},
                 Case{View::PauseMenu, true, true, true, -12}, Case{View::Versus, true, false, false, 0}}) {
    m.page = c.page;
    m.paused = c.paused;
    m.scene = c.scene;
    EXPECT_FLOAT_EQ(music_level(m, c.speaking), c.db);
  }
  m.music_setting = 0;
  m.paused = m.scene = false;
  EXPECT_FLOAT_EQ(music_level(m, false), -100.0f);
}

TEST_F(Tracks, AWonMatchPlaysVictoryOnceThenJudgment) {
  m.arena = "throne";
  frame();
  m.decided = true;
  m.page = View::Result;
  m.winner = 1;  // either side wins a Versus match
  frame();
  // Kept because the state map is keyed by instance id, and playing.instance changes as soon as
  // the next track starts.
  auto victory = playing.instance;
  EXPECT_EQ(playing.track, "music_victory");
  EXPECT_FALSE(plays(audio).back().options.looping);
  frame();
  EXPECT_EQ(playing.track, "music_victory");
  // The end of the victory track is what moves the music on. The first frame after it starts the
  // judgment, the second shows that the victory does not come back.
  states[victory.id] = {Playback::Stopped, std::nullopt};
  frame();
  frame();
  EXPECT_EQ(lib.heard(audio), (std::vector<std::string>{"music_throne", "music_victory", "music_judgment"}));
  // Leaving the page forgets the victory: the next won match has its own.
  m.page = View::InFight;
  m.decided = false;
  frame();
  m.page = View::Result;
  m.decided = true;
  frame();
  EXPECT_EQ(playing.track, "music_victory");
  // Outside Versus only side 0's win counts.
  m.mode = flow::Mode::Arcade;
  Playing fresh;
  // Side 1 is still the winner here, which counts in Versus but not in Arcade. Calling track
  // directly with victory_heard false leaves the player's state out of it.
  EXPECT_EQ(track(m, false, lib.sounds), "music_judgment");
  m.winner = 0;
  EXPECT_EQ(track(m, false, lib.sounds), "music_victory");
}

TEST_F(Tracks, NothingChangesUntilTheMatchIsReadyAndTheTitleHandsOverItsPosition) {
  m.ready = false;
  // Nothing at all is recorded, not even a stop or a volume, so whatever ran before a load goes on
  // through it.
  frame();
  EXPECT_TRUE(audio.recorded().empty());
  m.ready = true;
  m.page = View::Title;
  frame();
  states[playing.instance.id] = {Playback::Playing, 12.5};
  // This frame copies the track's position into the beat. follow_beat then takes it, so a position
  // serves one frame and has to be handed over again in the next.
  frame();
  EXPECT_EQ(beat.position, 12.5);
  follow_beat(beat, 99.0);
  EXPECT_FALSE(beat.position);
  // Without the title track the menus play the judgment and the beat keeps the real clock.
  lib.sounds.bank.erase("music_title");
  frame();
  EXPECT_EQ(playing.track, "music_judgment");
  EXPECT_FALSE(beat.position);
}

// ---------------------------------------------------------------------------------------
// The title beat

TEST(TitleBeat, EnvelopeInterpolatesAndWraps) {
  // Samples are 1/30 s apart. 1/60 s lies halfway between 0 and 255 and gives 0.5, and 1/30 s hits
  // the peak. 0.1 s is sample 3, which wraps to sample 0; rounding slightly below it would read
  // near sample 2, which is 0 as well.
  const std::vector<std::uint8_t> data{0, 255, 0};
  EXPECT_NEAR(beat_level(data, 1.0 / 60.0), 0.5f, 1e-5);
  EXPECT_NEAR(beat_level(data, 1.0 / 30.0), 1.0f, 1e-5);
  EXPECT_NEAR(beat_level(data, 0.1), 0.0f, 1e-5);
  // Positions no whole number can hold read the first or the last sample, never garbage.
  for (double t : {std::nan(""), -1.0, -1e300, 1e300, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    float l = beat_level(data, t);
    EXPECT_TRUE(l >= 0.0f && l <= 1.0f) << t << " gave " << l;
  }
}

TEST(TitleBeat, SampleIndexSaturates) {
  // Converting a double outside the target's range to an integer is undefined in C++, so the
  // bounds must be tested first. 18446744073709551616 is 2^64, one above the largest value.
  // UINT64_MAX as a double rounds up to that same number, so a check with plain "greater than"
  // would let it through.
  const struct {
    double in;
    std::uint64_t out;
  } cases[] = {{std::nan(""), 0},
               {-0.5, 0},
               {-1e30, 0},
               {0.0, 0},
               {2.9, 2},
               {1e30, UINT64_MAX},
               {18446744073709551616.0, UINT64_MAX},
               {std::numeric_limits<double>::infinity(), UINT64_MAX}};
  for (auto c : cases) EXPECT_EQ(beat_sample(c.in), c.out) << c.in;
}

TEST(TitleBeat, FollowsTheTrackOrTheClockAndStaysWithoutData) {
  Beat beat;
  beat.data = {0, 255, 0};
  beat.position = 1.0 / 30.0;
  // The position wins over the clock: 1/30 s reads the peak, where the clock's 1/60 s would give
  // 0.5.
  follow_beat(beat, 1.0 / 60.0);
  EXPECT_NEAR(beat.level, 1.0f, 1e-5);
  follow_beat(beat, 1.0 / 60.0);  // no position: the real clock
  EXPECT_NEAR(beat.level, 0.5f, 1e-5);
  Beat empty;
  empty.position = 1.0;
  // Without data the level stays at 0, but the position is still used up, so no old value is left
  // for a later frame.
  follow_beat(empty, 1.0);
  EXPECT_EQ(empty.level, 0.0f);
  EXPECT_FALSE(empty.position);
}

// ---------------------------------------------------------------------------------------
// The announcer

struct Speaker : ::testing::Test {
  sim::world::World world = testing::fighting(testing::shipped("lucifer"), testing::shipped("reaper"));
  engine::Audio audio = recorder();
  engine::Channel voice{7};
  Announcer announcer;
  std::map<std::string, std::uint32_t> ids;
  std::map<std::uint64_t, PlaybackState> states;
  StateOf state_of = [this](Instance i) {
    auto it = states.find(i.id);
    return it == states.end() ? PlaybackState{Playback::Playing, 0.0} : it->second;
  };

  Speaker() {
    for (auto line : {"say_round_1", "say_round_last", "say_fight", "say_wins_lucifer", "say_untouched", "say_draw",
                      "say_judgment", "say_damnation", "say_stage", "say_rise"}) {
      // The right side of an assignment is evaluated first since C++17, so the size is read before
      // the new key is inserted and the ids start at 1.
      ids[line] = static_cast<std::uint32_t>(ids.size() + 1);
      announcer.lines[line] = SoundHandle{ids[line]};
    }
  }
  // One frame of the announcer at an effects level of -5 dB. Lines are expected 3 dB below it, at
  // -8.
  void frame(View page = View::InFight, bool ready = true) {
    announce(audio, voice, announcer, -5.0f, ready, page, world, state_of);
  }
  std::vector<std::string> spoken() const {
    std::vector<std::string> out;
    for (auto& c : plays(audio))
      for (auto& [name, id] : ids)
        if (id == c.sound.id) out.push_back(name);
    return out;
  }
  // Says how far the current line has played. It throws when nothing is speaking, so call it only
  // after a frame that started a line.
  void at(double seconds) { states[announcer.speaking.value().id] = {Playback::Playing, seconds}; }
};

TEST_F(Speaker, AskedLinesFollowThePhase) {
  using P = sim::world::Phase;
  auto asked = [&](P phase, std::uint32_t frame) {
    world.phase = phase;
    world.phase_frame = frame;
    return ask(View::InFight, world);
  };
  using L = std::vector<std::string>;
  // The round call begins at frame 4 of the intro; frame 3 is still silent.
  EXPECT_EQ(asked(ph::Intro{}, 3), L{});
  EXPECT_EQ(asked(ph::Intro{}, 4), L{"say_round_1"});
  world.round = 3;
  world.wins = {1, 1};
  EXPECT_EQ(asked(ph::Intro{}, 4), L{"say_round_last"});
  // With one win needed, round 1 already decides the match, but it is still called as round 1 and
  // not as the last.
  world.rules.rounds_to_win = 1;
  world.wins = {0, 0};
  world.round = 1;
  EXPECT_EQ(asked(ph::Intro{}, 4), L{"say_round_1"});
  // The start of the fight is asked for up to frame 41. From 42 on nothing is asked unless a
  // fighter is in Rage.
  EXPECT_EQ(asked(ph::Fight{}, 41), L{"say_fight"});
  world.fighters[1].state = State::Rage{};
  EXPECT_EQ(asked(ph::Fight{}, 42), L{"say_rise"});
  world.fighters[1].state = State::Idle{};
  EXPECT_EQ(asked(ph::Fight{}, 42), L{});
  EXPECT_EQ(asked(ph::RoundOver{.winner = std::nullopt}, 0), L{"say_draw"});
  // A winner who was hit loses the second line of the sequence, so only the name is called.
  world.fighters[0].was_hit = true;
  EXPECT_EQ(asked(ph::RoundOver{.winner = 0}, 0), L{"say_wins_lucifer"});
  EXPECT_EQ(asked(ph::Judgment{.winner = 0}, 0), L{"say_judgment"});
  EXPECT_EQ(asked(ph::MatchOver{.winner = 0}, 0), L{"say_wins_lucifer"});
  world.fighters[1].state = State::Damned{.damnation = 0};
  EXPECT_EQ(asked(ph::MatchOver{.winner = 0}, 0), L{"say_damnation"});
  // An index equal to the number of damnations is one past the last and selects the stage line.
  // Any code that uses this index to look up a damnation has to test for that value first.
  world.fighters[1].state = State::Damned{.damnation = world.def(0).damnations.size()};
  EXPECT_EQ(asked(ph::MatchOver{.winner = 0}, 0), L{"say_stage"});
  EXPECT_EQ(ask(View::Result, world), L{});
}

TEST_F(Speaker, AnUntouchedRoundCallsTheWinnerThenUntouchedWithin1point8Seconds) {
  world.phase = ph::RoundOver{.winner = 0};
  world.fighters[0].was_hit = false;
  frame();
  EXPECT_EQ(spoken(), std::vector<std::string>{"say_wins_lucifer"});
  EXPECT_NEAR(plays(audio)[0].options.volume_db, -8.0f, 1e-5);
  EXPECT_EQ(plays(audio)[0].channel, voice);
  // The limit is inclusive: at 1.79 s the queued line still waits, at 1.8 s it starts although the
  // first has not ended.
  at(1.79);
  frame();
  EXPECT_EQ(spoken().size(), 1u);
  at(1.8);
  frame();
  EXPECT_EQ(spoken(), (std::vector<std::string>{"say_wins_lucifer", "say_untouched"}));
  // The same sequence asked again is not spoken again.
  states[announcer.speaking->id] = {Playback::Stopped, std::nullopt};
  frame();
  frame();
  EXPECT_EQ(spoken().size(), 2u);
}

TEST_F(Speaker, AFirstLineThatEndsEarlyLetsTheSecondStartAtOnce) {
  world.phase = ph::RoundOver{.winner = 0};
  frame();
  // An ended line does not hold its place until 1.8 s; the next frame goes straight on to the
  // queued one.
  states[announcer.speaking->id] = {Playback::Stopped, std::nullopt};
  frame();
  EXPECT_EQ(spoken(), (std::vector<std::string>{"say_wins_lucifer", "say_untouched"}));
}

TEST_F(Speaker, TheFightsStartCutsTheRoundCall) {
  world.phase = ph::Intro{};
  world.phase_frame = 4;
  frame();
  const auto n = audio.recorded().size();
  world.phase = ph::Fight{};
  world.phase_frame = 0;
  frame();
  auto cmds =
      std::vector<AudioCommand>(audio.recorded().begin() + static_cast<std::ptrdiff_t>(n), audio.recorded().end());
  // Stop first, then play. In the other order the stop would cut the new line, as both use the
  // voice channel.
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].kind, Kind::StopChannel);
  EXPECT_EQ(cmds[0].channel, voice);
  EXPECT_NEAR(cmds[0].seconds, 0.12, 1e-9);
  EXPECT_EQ(spoken(), (std::vector<std::string>{"say_round_1", "say_fight"}));
  // After frame 42 nothing is asked, and what was queued is not cut.
  world.phase_frame = 42;
  frame();
  EXPECT_EQ(audio.recorded().size(), n + 2);
}

TEST_F(Speaker, FrozenOnThePausePagesSilencedElsewhere) {
  world.phase = ph::RoundOver{.winner = 0};
  frame();
  // At 5 s the first line is long past the limit, so the queued one would start in any frame that
  // is not held. That makes the silence on the pages below meaningful.
  at(5.0);
  for (auto page : {View::PauseMenu, View::MoveList, View::TrainingSettings, View::Versus}) frame(page);
  frame(View::InFight, false);
  EXPECT_EQ(spoken().size(), 1u);
  // The queue and the remembered sequence survived the hold: the second line follows at once and
  // the first is not repeated.
  frame();
  EXPECT_EQ(spoken().size(), 2u);
  const auto n = audio.recorded().size();
  // Unlike the held pages, leaving for the result ends the voice: one stop, and both the queue and
  // the speaking instance are forgotten.
  frame(View::Result);
  ASSERT_EQ(audio.recorded().size(), n + 1);
  EXPECT_EQ(audio.recorded().back().kind, Kind::StopChannel);
  EXPECT_TRUE(announcer.queue.empty());
  EXPECT_FALSE(announcer.speaking);
}

TEST_F(Speaker, MissingLinesAreSkippedInTheSameFrame) {
  announcer.lines.erase("say_wins_lucifer");
  world.phase = ph::RoundOver{.winner = 0};
  frame();
  EXPECT_EQ(spoken(), std::vector<std::string>{"say_untouched"});
}

}  // namespace
}  // namespace kestrune::audio

namespace kestrune::audio {
namespace {

// ---------------------------------------------------------------------------------------
// The plugin

struct Rig {
  // Members are destroyed in reverse, so the app is gone before the environment entry and the
  // folder whose path it uses.
  testing::Scratch dir;
  testing::Env assets_env{"KESTRUNE_ASSETS", dir.path().c_str()};
  engine::App app;

  explicit Rig(bool mute) {
    fs::create_directories(dir / "audio");
    // The length must be given, since the data begins with a zero byte and a plain literal would
    // end there as an empty string.
    std::ofstream(dir / "audio" / "music_title.beat", std::ios::binary) << std::string("\x00\xff\x00", 3);
    // One announcer line and one optional track are present and the title track is missing, so
    // that both outcomes can be checked.
    for (auto f : {"say_fight.ogg", "music_ninth.ogg"}) touch(dir / "audio" / f);
    app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
    app.insert_resource(engine::AudioSettings{.device = false, .record = true});
    app.insert_resource(engine::AssetSettings{dir.path()});
    app.add_plugin(&engine::asset_plugin);
    cli::Options options;
    options.mute = mute;
    app.insert_resource(options);
    app.add_plugin(&plugin);
  }
  engine::World& w() { return app.world(); }
};

TEST(AudioPlugin, BuildsTheLibraryAndFollowsTheBeatWithSoundOnOrOff) {
  for (bool mute : {false, true}) {
    SCOPED_TRACE(mute);
    Rig run(mute);
    // Pushed before the first update: with sound on it must be played, with sound off it must not
    // remain in the queue.
    run.w().res_mut<Jingles>().push("step");
    run.app.update();
    run.app.update();
    auto& sounds = run.w().res<Sounds>();
    EXPECT_TRUE(sounds.bank.contains("music_ninth"));
    EXPECT_FALSE(sounds.bank.contains("music_title"));
    EXPECT_TRUE(run.w().res<Announcer>().lines.contains("say_fight"));
    EXPECT_TRUE(run.w().has_resource<engine::AudioChannel<Music>>());
    EXPECT_NE(run.w().res<engine::AudioChannel<Music>>().channel, run.w().res<engine::AudioChannel<Voice>>().channel);
    // The beat follows the real clock either way.
    const double t = run.w().res<engine::RealTime>().elapsed;
    EXPECT_NEAR(run.w().res<Beat>().level, beat_level({0, 255, 0}, t), 1e-5);
    EXPECT_GT(run.w().res<Beat>().level, 0.0f);
    if (mute) {
      // Zero means that the player's inputs were never written, so the sound systems did not run
      // although the beat did.
      EXPECT_EQ(sounds.level, 0.0f);
      EXPECT_EQ(sounds.now, 0.0f);
      EXPECT_TRUE(run.w().res<engine::Audio>().recorded().empty());
    } else {
      // A setting of 8 is two steps below full, 2 * 2.6 = 5.2 dB.
      EXPECT_NEAR(sounds.level, -5.2f, 1e-5);
      // One play for one pushed jingle over two updates: taking the queue also empties it.
      EXPECT_EQ(plays(run.w().res<engine::Audio>()).size(), 1u);
    }
    EXPECT_TRUE(run.w().res<Jingles>().pending().empty());
  }
}

TEST(AudioPlugin, TheChainRunsInItsOrderAndTheBeatAfterIt) {
  Rig run(false);
  const auto order = run.app.order(engine::Stage::Update);
  std::vector<std::size_t> at;
  for (auto f : {&volume_system, &jingles_system, &effects_system, &rites_system, &movement_system, &announcer_system,
                 &music_system, &follow_beat_system}) {
    auto it = std::ranges::find(order, engine::Label(f).name);
    // Stops the test here when a system was not registered; the end iterator would otherwise
    // become a position past the list.
    ASSERT_NE(it, order.end());
    at.push_back(static_cast<std::size_t>(it - order.begin()));
  }
  // Only the relative order counts, so other systems may stand between these.
  EXPECT_TRUE(std::ranges::is_sorted(at));
}

}  // namespace
}  // namespace kestrune::audio

#include "engine/scene.hpp"
#include "kestrune_game/app/game.hpp"
#include "kestrune_game/testing/testmodels.hpp"

namespace kestrune::audio {
namespace {

// The whole game without window or renderer, on a recording audio engine: a mashed direct
// fight sounds its music, its hits and its announcer on their own channels.
std::vector<std::string> assembled_run(cli::Options options, int frames, std::vector<engine::Channel>* channels) {
  // The run gets an empty data folder of its own, so no save or setting of the machine's user
  // takes part.
  testing::Scratch data;
  // The assembled asset folder holds the generated sounds; small stand-in fighters keep the
  // run quick.
  testing::StandIns stand_ins;
  // Both variables have to be set before prepare and stay set for the whole run, which is why they
  // are locals of this function.
  testing::Env assets("KESTRUNE_ASSETS", stand_ins.path().c_str());
  testing::Env folder("KESTRUNE_DATA", data.path().c_str());
  std::ostringstream err;
  auto start = game::prepare(std::move(options), err);
  EXPECT_TRUE(start) << start.error();
  // EXPECT does not leave the function, and reading *start after a failure would be undefined.
  if (!start) return {};
  engine::App app;
  app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
  app.insert_resource(engine::AudioSettings{.device = false, .record = true});
  app.insert_resource(engine::AssetSettings{stand_ins.path()});
  app.add_plugin(&engine::asset_plugin);
  app.add_plugin(&engine::scene_plugin);
  app.add_message<engine::WindowCloseRequested>();
  game::assemble(app, std::move(*start));
  for (int i = 0; i < frames; ++i) app.update();
  auto& w = app.world();
  std::map<std::uint32_t, std::string> names;
  // All variants of a family map to the family's name, so a hit is reported as hit_light whichever
  // variant was played.
  for (auto& [name, list] : w.res<Sounds>().bank)
    for (auto h : list) names[h.id] = name;
  for (auto& [name, h] : w.res<Announcer>().lines) names[h.id] = name;
  std::vector<std::string> heard;
  for (auto& c : plays(w.res<engine::Audio>())) {
    heard.push_back(names.contains(c.sound.id) ? names[c.sound.id] : "?");
    if (channels) channels->push_back(c.channel);
  }
  // The music and voice channels are added after those of the plays, in this order. The list is
  // therefore two longer than the names, and the caller reads these two from its end.
  if (channels) {
    channels->push_back(w.res<engine::AudioChannel<Music>>().channel);
    channels->push_back(w.res<engine::AudioChannel<Voice>>().channel);
  }
  return heard;
}

TEST(AudioGame, AMashedFightSoundsMusicHitsAndTheAnnouncer) {
  cli::Options options;
  options.mash = 5;
  options.direct = true;
  std::vector<engine::Channel> channels;
  // 900 frames of 1/60 s are 15 s of play. The options are passed by value, so they can be changed
  // and used again below.
  auto heard = assembled_run(options, 900, &channels);
  const auto voice = channels.back(), music = channels[channels.size() - 2];
  auto has = [&](std::string_view name) { return std::ranges::find(heard, name) != heard.end(); };
  // The direct fight is held in side 1's home arena.
  EXPECT_TRUE(has("music_ossuary"));
  EXPECT_TRUE(has("say_round_1"));
  EXPECT_TRUE(has("say_fight"));
  EXPECT_TRUE(has("round"));
  EXPECT_TRUE(std::ranges::any_of(heard, [](auto& n) { return n.starts_with("hit_") || n == "block"; }));
  // Bounded by the names and not by the channels, which keeps the two extra entries at the end out
  // of the check.
  for (std::size_t i = 0; i < heard.size(); ++i) {
    const auto expected = heard[i].starts_with("music_") ? music
                          : heard[i].starts_with("say_") ? voice
                                                         : engine::main_channel;
    EXPECT_EQ(channels[i], expected) << heard[i];
  }

  options.mute = true;
  EXPECT_TRUE(assembled_run(options, 200, nullptr).empty());
  options.mute = false;
  // The screenshot lies far beyond the 200 frames of the run, so the request alone must keep it
  // silent from the first frame.
  options.screenshot_at = 100000;
  EXPECT_TRUE(assembled_run(options, 200, nullptr).empty());
}

}  // namespace
}  // namespace kestrune::audio

namespace kestrune::audio {
namespace {

// ---------------------------------------------------------------------------------------
// What the program sends to the speakers, through OpenAL's wave-file backend

// The loudness (RMS of int16 samples) of the backend's file; 0 when there is none.
double wave_loudness(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reads four bytes with the lowest first. The last one is widened to unsigned before the shift,
  // because as an int a byte of 128 or more would be shifted into the sign bit.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                      static_cast<std::uint32_t>(b[at + 3]) << 24);
  };
  // A wave file starts with a 12-byte RIFF header and its chunks follow. A missing file reads as
  // empty and ends here with 0.
  if (b.size() < 12) return 0;
  std::size_t at = 12;
  // Each chunk has 8 bytes of id and size; a shorter rest cannot hold one, and the test keeps u32
  // inside the data.
  while (at + 8 <= b.size()) {
    const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
    std::size_t size = u32(at + 4);
    at += 8;
    if (id == "data") {
      // A file whose writer did not close it has no size yet: take the rest.
      if (size == 0 || at + size > b.size()) size = b.size() - at;
      double sum = 0;
      std::size_t n = 0;
      // Takes whole 16-bit samples only, so an odd last byte is left out. The samples of both
      // stereo channels go into one sum.
      for (std::size_t i = at; i + 1 < at + size; i += 2, ++n) {
        // The cast restores the sign: the bytes 255 and 255 join to 65535, which becomes -1.
        const auto s = static_cast<std::int16_t>(b[i] | b[i + 1] << 8);
        sum += static_cast<double>(s) * s;
      }
      return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
    }
    // RIFF chunks are padded to an even length and the padding is not part of the size, so a chunk
    // of 5 bytes is skipped with 6.
    at += size + (size & 1);
  }
  return 0;
}

// Runs the program with the wave backend for up to `seconds` and returns the loudness of
// what it played. A small window keeps the software renderer from slowing the fight's
// start. `save` is the save file to start from, if any.
double program_loudness(const std::string& args, const std::string& save = {}, int seconds = 8) {
  testing::Scratch dir;
  const auto wav = dir / "out.wav", conf = dir / "alsoft.conf";
  std::ofstream(conf) << "[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\nsample-type=int16\n"
                         "[wave]\nfile="
                      << wav.string() << "\n";
  // Has to exist before the program starts. Without a save text no file is written and the run
  // uses its default settings.
  if (!save.empty()) std::ofstream(dir / "save.json") << save;
  // Ended as the desktop would end it, so the backend closes its file.
  const auto cmd = fmt::format(
      "cd '{0}' && env -u ALSOFT_DRIVERS ALSOFT_CONF='{1}' KESTRUNE_DATA='{0}' "
      "MESA_EXTENSION_OVERRIDE='-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent' "
      "timeout -s TERM -k 20 {4} '{2}' {3} --size 320x180 >out.txt 2>err.txt",
      dir.path().string(), conf.string(), KESTRUNE_PROGRAM, args, seconds);
  // The exit status is no verdict, because timeout reports a nonzero one when it ends a run at its
  // time limit. The wave file is what counts.
  [[maybe_unused]] const int status = std::system(cmd.c_str());
  return wave_loudness(wav);
}

// From the title through the menus into an arcade fight, and some seconds of it.
constexpr const char* TO_A_FIGHT = "--script ok,ok,ok,ok,fight,wait:5";

TEST(AudioProgram, AScriptedRunIsHeardMusicAndEffectsEachOnTheirOwnAndMutedRunsAreSilent) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  // Only a cap: a run ends by itself once its script is done.
  constexpr int limit = 300;
  const double all = program_loudness(TO_A_FIGHT, {}, limit);
  // Music alone (effects and announcer at -100 dB), then effects and announcer alone.
  const double music = program_loudness(TO_A_FIGHT, R"({"version": 1, "settings": {"effects": 0}})", limit);
  // 100 dB down is a factor of 100000, so a full-scale music sample of 32767 would come out near
  // 0.3. What is measured here comes from the effects and the announcer.
  const double effects = program_loudness(TO_A_FIGHT, R"({"version": 1, "settings": {"music": 0}})", limit);
  // About 2000 RMS with everything and with the music alone (the announcer ducks the music,
  // so all together is not always louder than the music alone), and well above silence with
  // the effects and the announcer alone.
  EXPECT_GT(all, 500.0);
  EXPECT_GT(music, 300.0);
  EXPECT_GT(effects, 100.0);
  EXPECT_LT(program_loudness(std::string(TO_A_FIGHT) + " --mute", {}, limit), 1.0);
  // This run has no script to finish it, so it gets the default limit of 8 seconds.
  EXPECT_LT(program_loudness("--mash 5 --screenshot-at 200 --screenshot shot.png"), 1.0);
}

}  // namespace
}  // namespace kestrune::audio
