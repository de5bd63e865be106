/*
 * Checks the look records in two ways: against the assets in the source tree, and against small
 * looks written by the tests. The ShippedLooks tests go through `fighter` and `shipped`, which
 * parse the real files once and cache them, and compare looks, move timings, arenas and the clip
 * list with one another. The LookFile and SceneRecord tests read text directly. LoadLooks writes
 * files into a scratch folder and compares the error messages, and the look-up tests run on
 * hand-made looks and worlds.
 */
#include "kestrune_game/core/model.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace kestrune::model {
namespace {

namespace fs = std::filesystem;
using sim::data::FighterDef;
using sim::fighter::FighterState;
using sim::world::World;
using testing::Scratch;
using testing::write_file;

// Points into the source tree, so the ShippedLooks tests hold the data files to their rules as
// well as the code: an edit to a .ron file alone can fail them.
const fs::path ASSETS = fs::path(KESTRUNE_SOURCE_DIR) / "assets";
// The ShippedLooks tests walk this list, so a new fighter is covered once its name is added here.
// The clip list test also compares its own size with this one.
const std::array<std::string, 8> FIGHTERS{"lucifer", "hel", "lord", "queen", "marquis", "harpy", "reaper", "devil"};

// Parses the whole roster on the first call. A definition that does not parse is reported and left
// out, so asking for it later makes at() throw, as does an id outside FIGHTERS. Sharing the
// definitions lets many worlds be built without reading the files again.
std::shared_ptr<const FighterDef> fighter(const std::string& id) {
  static const auto roster = [] {
    std::map<std::string, std::shared_ptr<const FighterDef>> all;
    for (const auto& name : FIGHTERS) {
      auto text = testing::read_file(ASSETS / "fighters" / (name + ".ron"));
      auto def = FighterDef::from_ron(text.value());
      if (!def) {
        ADD_FAILURE() << name << ": " << def.error().text;
        continue;
      }
      all[name] = std::make_shared<const FighterDef>(std::move(*def));
    }
    return all;
  }();
  return roster.at(id);
}

World match(const std::string& a, const std::string& b) { return World({fighter(a), fighter(b)}, {}); }

// References handed out stay valid while later looks are added, because a std::map does not move
// its elements. Tests hold several at a time, and one compares addresses inside a look. error() is
// streamed, and so evaluated, only when the expectation has failed.
const Look& shipped(const std::string& id) {
  static std::map<std::string, Look> looks;
  if (!looks.contains(id)) {
    auto text = testing::read_file(ASSETS / "looks" / (id + ".ron"));
    auto look = read_look(text.value());
    EXPECT_TRUE(look) << id << ": " << look.error();
    // An unreadable file leaves an empty look in the cache, so it is reported once and later
    // callers still get an object.
    looks[id] = look.value_or(Look{});
  }
  return looks.at(id);
}

// ---------------------------------------------------------------------------------------
// The shipped looks and arenas

TEST(ShippedLooks, EveryPairingLoadsWithEveryArena) {
  // Runs 8 × 8 = 64 pairings, mirror matches included, each in the home arena of side 1. Comparing
  // with `shipped` shows that the two sides are not swapped.
  for (const auto& a : FIGHTERS) {
    for (const auto& b : FIGHTERS) {
      const World world = match(a, b);
      auto looks = arena::load_looks(ASSETS, world, arena::home(b));
      ASSERT_TRUE(looks) << looks.error();
      EXPECT_EQ(looks->looks[0], shipped(a));
      EXPECT_EQ(looks->looks[1], shipped(b));
    }
  }
  // The arenas are walked with one fixed pair. A kill scene without shots would still parse, so
  // that is asked for here.
  for (const auto& entry : arena::ARENAS) {
    auto looks = arena::load_looks(ASSETS, match("lucifer", "devil"), entry.id);
    ASSERT_TRUE(looks) << looks.error();
    EXPECT_FALSE(looks->kill.shots.empty()) << entry.id;
  }
}

// Looks in the maps instead of calling strike and spell, because those fall back to "slash" and to
// the look's magic and so would hide a forgotten entry.
TEST(ShippedLooks, EveryMoveHasItsOwnStrikeAndEveryProjectileItsSpell) {
  for (const auto& id : FIGHTERS) {
    const Look& look = shipped(id);
    EXPECT_EQ(look.model, "models/" + id + ".glb");
    for (const auto& move : fighter(id)->moves) {
      const std::string name(look_name(move));
      EXPECT_TRUE(look.moves.contains(name)) << id << " acts out " << name << " with the fallback";
      if (move.projectile) {
        EXPECT_TRUE(look.spells.contains(name)) << id << " " << name;
      }
      if (move.throw_) {
        EXPECT_NO_FATAL_FAILURE((void)look.hold(name));
      }
    }
    // Clip times have to run from, hit, to, with equality allowed. The second hit must come
    // strictly after the first.
    for (const auto& [name, strike] : look.strikes) {
      if (!strike.more.empty()) {
        EXPECT_GT(strike.more.front(), strike.hit) << id << " " << name;
      }
      EXPECT_LE(strike.from, strike.hit) << id << " " << name;
      EXPECT_LE(strike.hit, strike.to) << id << " " << name;
    }
  }
}

// Keyed lists are searched by bisection, so each must be in ascending frame order, and
// every act, sound and window must lie inside the Damnation it belongs to.
void expect_well_timed(const Scene& scene, std::uint16_t total, const std::string& what) {
  // Equal neighbours pass, because the test is "less than or equal". std::get<0> serves pairs and
  // tuples alike; cues and shots are structs, so their frames are wrapped in one-element tuples to
  // go through the same lambda.
  const auto ascending = [&](const auto& list, const char* field) {
    for (std::size_t i = 1; i < list.size(); ++i) {
      EXPECT_LE(std::get<0>(list[i - 1]), std::get<0>(list[i])) << what << " " << field;
    }
  };
  const auto frames = [](const std::vector<Cue>& cues) {
    std::vector<std::tuple<std::uint16_t>> out;
    for (const auto& c : cues) out.emplace_back(c.frame);
    return out;
  };
  ascending(frames(scene.winner), "winner");
  ascending(frames(scene.loser), "loser");
  ascending(scene.winner_path, "winner_path");
  ascending(scene.loser_path, "loser_path");
  ascending(scene.tilt, "tilt");
  std::vector<std::tuple<std::uint16_t>> shots;
  for (const auto& s : scene.shots) shots.emplace_back(s.frame);
  ascending(shots, "shots");
  // The reader accepts winner: [] and loser: [], but a shipped scene needs at least one cue for
  // each body.
  EXPECT_FALSE(scene.winner.empty()) << what;
  EXPECT_FALSE(scene.loser.empty()) << what;
  EXPECT_LT(scene.strike, total) << what;
  // It is the start of an act that must lie inside the Damnation, from frame 1 to total - 1. Its
  // end has to be no earlier than its start but may run past total.
  for (const auto& [from, to, act] : scene.acts) {
    EXPECT_LE(from, to) << what;
    EXPECT_GT(from, 0) << what << ": an act from frame 0 never begins";
    EXPECT_LT(from, total) << what;
  }
  // The sound library's families and single sounds; any other name would play nothing.
  static const std::set<std::string> sounds{"hit_light", "hit_heavy", "swing",   "blade",    "block", "gale",  "fire",
                                            "crystal",   "frost",     "grave",   "bats",     "parry", "crash", "step",
                                            "grab",      "holy",      "soul",    "burst",    "choke", "sever", "drip",
                                            "round",     "fight",     "victory", "damnation"};
  for (const auto& [frame, sound, level] : scene.sounds) {
    EXPECT_GT(frame, 0) << what;
    EXPECT_LT(frame, total) << what;
    EXPECT_TRUE(sounds.contains(sound)) << what << " plays " << sound;
  }
  // Only the arena's swinging props follow a scene.
  for (const auto& prop : scene.props) {
    // rfind with position 0 can match at the very beginning alone, so this asks whether the name
    // starts with "swing_".
    EXPECT_EQ(prop.name.rfind("swing_", 0), 0U) << what << " moves " << prop.name;
  }
}

// The total comes from the fighter's definition and the frames from the look, so shortening a
// Damnation in one file without retiming its scene in the other fails here. Stage kills are
// measured against STAGE_KILL.
TEST(ShippedLooks, ScenesAreInFrameOrderAndInsideTheirDamnation) {
  for (const auto& id : FIGHTERS) {
    for (const auto& damnation : fighter(id)->damnations) {
      expect_well_timed(shipped(id).damnations.at(damnation.id), damnation.total, id + " " + damnation.id);
    }
  }
  for (const auto& entry : arena::ARENAS) {
    auto def = arena::ArenaDef::load(ASSETS, entry.id);
    ASSERT_TRUE(def) << def.error();
    expect_well_timed(def->kill, sim::data::STAGE_KILL->total, std::string(entry.id));
  }
}

// Every effect the finisher staging can play is worth nothing unless some scene asks for it:
// the fighters' Damnations and the stage kills together must use each act kind.
TEST(ShippedLooks, TogetherTheScenesUseEveryAct) {
  // Gathers the kinds in use first; the names are compared with them afterwards. The magic of an
  // act plays no part, so one Blast of whatever colour is enough for Blast.
  std::set<Act::Kind> used;
  const auto gather = [&](const Scene& scene) {
    for (const auto& entry : scene.acts) used.insert(std::get<2>(entry).kind);
  };
  for (const auto& id : FIGHTERS) {
    for (const auto& [key, scene] : shipped(id).damnations) gather(scene);
  }
  for (const auto& entry : arena::ARENAS) {
    auto def = arena::ArenaDef::load(ASSETS, entry.id);
    ASSERT_TRUE(def) << def.error();
    gather(def->kill);
  }
  // The names go through the scene reader, so the check never trusts its own idea of which
  // name is which kind.
  constexpr std::array<std::string_view, 23> NAMES{"Sever",  "Burst", "Shatter", "Vanish", "Dissolve", "Blast",
                                                   "Splash", "Cut",   "Impale",  "Thorns", "Burn",     "Freeze",
                                                   "Drain",  "Whirl", "Soul",    "Bats",   "Hands",    "Pit",
                                                   "Light",  "Trail", "Shard",   "Bolt",   "Feathers"};
  std::set<Act::Kind> named;
  for (const auto name : NAMES) {
    // Tries the bare name first. Blast, Light and Trail are refused in that form and read on the
    // second attempt with (Star); a misspelt name fails both and stops the test at the assertion
    // below.
    auto scene = read_scene(
        fmt::format(R"((winner: [], loser: [], strike: 1, acts: [(1, 2, {})], sounds: [], shots: []))", name));
    if (!scene) {
      scene = read_scene(
          fmt::format(R"((winner: [], loser: [], strike: 1, acts: [(1, 2, {}(Star))], sounds: [], shots: []))", name));
    }
    ASSERT_TRUE(scene && scene->acts.size() == 1) << name;
    const auto kind = std::get<2>(scene->acts.front()).kind;
    named.insert(kind);
    EXPECT_TRUE(used.contains(kind)) << "no fighter's Damnation and no stage kill uses the act " << name;
  }
  // Feathers is the last enumerator, with value 22, so the set must hold 23 kinds. A kind inserted
  // before it raises the expected count until NAMES grows too. This relies on Feathers staying
  // last: a kind appended after it would not change the sum.
  EXPECT_EQ(named.size(), static_cast<std::size_t>(Act::Kind::Feathers) + 1) << "the list of act names is incomplete";
}

// Each clip is made with its contact poses at fixed times, so every strike that reads a clip
// must meet those same times at its hit frames; and no clip may start so late that its
// wind-up plays faster than the move itself.
TEST(ShippedLooks, StrikesShareTheirClipsContactTimesAndWindUpAtGameSpeed) {
  // Seconds per simulation frame, used to turn frame numbers of a move into the seconds in which
  // clips are timed.
  constexpr float STEP = 1.0f / 60.0f;
  for (const auto& id : FIGHTERS) {
    const Look& look = shipped(id);
    std::map<std::string, std::vector<float>> contacts;
    // `lead` is the time in seconds that the move leaves before its first hit, or before the
    // release in the case of a hold. The map of contacts is made anew per fighter, so clips of the
    // same name are not compared across fighters.
    auto check = [&](const Strike& strike, float lead, const std::string& what) {
      std::vector<float> times{strike.hit};
      times.insert(times.end(), strike.more.begin(), strike.more.end());
      // The first strike to name a clip records its contact times, and try_emplace leaves them
      // alone for later strikes, which are compared with that record.
      const auto& keyed = contacts.try_emplace(strike.clip, times).first->second;
      // Strikes with different numbers of hits are compared over the hits they share: {0.3} agrees
      // with {0.3, 0.5}. The floats must match exactly, so two strikes on one clip have to give
      // the same number.
      for (std::size_t k = 0; k < std::min(times.size(), keyed.size()); ++k) {
        EXPECT_EQ(times[k], keyed[k]) << id << " " << what << " reads " << strike.clip << " hit " << k;
      }
      EXPECT_GE(strike.from, 0.0f) << id << " " << what;
      EXPECT_LE(strike.from, strike.hit) << id << " " << what;
      // The clip covers hit - from seconds while the move covers `lead`, so from may not lie
      // further back than that, give or take 0.006. With a hit at 0.3 and the first hit frame at
      // 12, lead is 0.2 and from must be at least 0.094.
      EXPECT_GE(strike.from, strike.hit - lead - 0.006f) << id << " " << what << " winds up too fast";
      EXPECT_TRUE(std::ranges::is_sorted(times) && times.back() <= strike.to) << id << " " << what;
    };
    for (const auto& move : fighter(id)->moves) {
      const auto hits = hit_frames(move);
      // Uses strike() and not the strikes map, so a strike shared by several moves is tested
      // against the timing of each of them, the fallback included.
      check(look.strike(look_name(move)), hits.front() * STEP, move.id);
      if (move.throw_) check(look.hold(look_name(move)), move.throw_->release * STEP, move.id + " hold");
    }
  }
}

// A strike that hits more than once plays its clip between the hits at the pace of its
// wind-up, so the later blows do not snap by faster than the first.
TEST(ShippedLooks, StrikesKeepTheirPaceBetweenHits) {
  constexpr float STEP = 1.0f / 60.0f;
  // The pace between two hits may differ from that of the wind-up by this factor in either
  // direction, that is from two thirds to one and a half times as fast.
  constexpr float MOST = 1.5f;
  for (const auto& id : FIGHTERS) {
    const Look& look = shipped(id);
    for (const auto& move : fighter(id)->moves) {
      const Strike& strike = look.strike(look_name(move));
      const auto hits = hit_frames(move);
      // Leaves out moves with nothing between hits to measure, and those that hit on frame 0,
      // where the pace below would divide by zero.
      if (strike.more.empty() || hits.size() < 2 || hits.front() <= 0.0f) continue;
      // Clip seconds per second of play. From 0.1 to a hit at 0.3, with the first hit on frame 12,
      // gives 0.2 / 0.2 = 1, the clip's natural speed.
      const float pace = (strike.hit - strike.from) / (hits.front() * STEP);
      float time = strike.hit;
      // Stops at the shorter of the two lists, since a strike may list fewer times than the move
      // has hits, or more.
      for (std::size_t k = 1; k < hits.size() && k <= strike.more.size(); ++k) {
        const float next = strike.more[k - 1];
        // Follows on from the example above: a second hit on frame 18 at clip time 0.4 gives 0.1 /
        // 0.1 = 1, and times from about 0.367 to 0.45 would pass. Two hits that begin on the same
        // frame divide by zero, and the result fails the bounds.
        const float between = (next - time) / ((hits[k] - hits[k - 1]) * STEP);
        EXPECT_LE(between, pace * MOST) << id << " " << move.id << " before hit " << k;
        EXPECT_GE(between, pace / MOST) << id << " " << move.id << " before hit " << k;
        time = next;
      }
    }
  }
}

// The clip list is what the model generator makes: a look that names a clip outside it
// would show nothing, and a clip that nothing names is wasted work.
TEST(ShippedLooks, ClipListNamesExactlyTheClipsTheLooksUse) {
  auto text = testing::read_file(ASSETS / "looks" / "clips.json");
  ASSERT_TRUE(text);
  const auto list = nlohmann::json::parse(*text);
  // Clips wanted of every fighter, whether or not a look or a scene names them. A clip that the
  // game starts using for all fighters has to be added here as well as to clips.json.
  const std::set<std::string> pose{"idle",      "advance", "retreat",  "crouch", "run",    "jump",  "block",
                                   "strangled", "hit",     "hit_body", "launch", "get_up", "taunt", "fall_front"};
  // Victims act out any performer's scene, and anyone may perform a stage kill.
  std::set<std::string> everyone = pose;
  for (const auto& id : FIGHTERS) {
    for (const auto& [key, scene] : shipped(id).damnations) {
      for (const auto& cue : scene.loser) everyone.insert(cue.clip);
    }
  }
  for (const auto& entry : arena::ARENAS) {
    auto def = arena::ArenaDef::load(ASSETS, entry.id);
    ASSERT_TRUE(def);
    // Both roles of a stage kill go to everyone, while the winner cues of a fighter's own
    // Damnation are added further down for that fighter alone.
    for (const auto& cue : def->kill.winner) everyone.insert(cue.clip);
    for (const auto& cue : def->kill.loser) everyone.insert(cue.clip);
  }
  // With equal sizes and at(id) succeeding for each fighter below, the list can hold no entry for
  // anyone else.
  ASSERT_EQ(list.size(), FIGHTERS.size());
  for (const auto& id : FIGHTERS) {
    const Look& look = shipped(id);
    std::set<std::string> wanted = everyone;
    wanted.insert(std::get<0>(look.intro));
    wanted.insert(std::get<0>(look.victory));
    if (look.idle) wanted.insert(std::get<0>(*look.idle));
    for (const auto& [name, strike] : look.strikes) wanted.insert(strike.clip);
    for (const auto& [key, scene] : look.damnations) {
      for (const auto& cue : scene.winner) wanted.insert(cue.clip);
    }
    // Read into a set, so order and repeats in the JSON do not matter. The comparison works both
    // ways: a missing clip fails, and so does one that nothing uses.
    const auto listed = list.at(id).get<std::set<std::string>>();
    EXPECT_EQ(listed, wanted) << id;
  }
}

// ---------------------------------------------------------------------------------------
// Reading a look file

constexpr std::string_view SCENE =
    R"(Scene(winner: [(0, "idle", 0, 1)], loser: [], strike: 10, acts: [], sounds: [], shots: []))";

std::string minimal_look(std::string_view extra = "", std::string_view damnations = "") {
  return fmt::format(R"(Look(
    model: "models/x.glb",
    weapon: ("Weapon", 1.0),
    second: Dye(hue: 10, lift: 0.5, tint: (1, 1, 1)),
    rim: (1, 0.5, 0.25),
    intro: ("intro", 0, 2),
    victory: ("victory", 0.5, 2.5),
    strikes: {{"slash": Strike(clip: "slash", from: 0, hit: 0.3, to: 0.8), "throwing": (clip: "throw", from: 0, hit: 1, to: 2)}},
    moves: {{}},{}
    {}
))",
                     extra, damnations);
}

// The colour numbers are written as 10 and 1 in the text, so this also shows that whole numbers
// read into float fields.
TEST(LookFile, LeftOutFieldsTakeTheirDefaults) {
  auto look = read_look(minimal_look());
  ASSERT_TRUE(look) << look.error();
  EXPECT_FALSE(look->spectral);
  EXPECT_EQ(look->magic, Magic::Star);
  EXPECT_TRUE(look->spells.empty());
  EXPECT_TRUE(look->damnations.empty());
  EXPECT_FALSE(look->idle);
  EXPECT_FALSE(look->guard);
  const Strike& slash = look->strikes.at("slash");
  EXPECT_TRUE(slash.more.empty());
  EXPECT_FALSE(slash.weapon);
  EXPECT_FALSE(slash.grip);
  EXPECT_FALSE(slash.reach);
  EXPECT_FALSE(slash.point);
  EXPECT_EQ(look->second, (Dye{10.0f, 0.5f, {1.0f, 1.0f, 1.0f}}));
}

// Strips the names from the outer record and from two nested ones. "throwing" is already written
// without Strike, so both spellings stand side by side in the unedited text too.
TEST(LookFile, RecordNamesAreOptional) {
  auto named = read_look(minimal_look());
  std::string bare = minimal_look();
  bare.replace(bare.find("Look("), 5, "(");
  bare.replace(bare.find("Dye("), 4, "(");
  bare.replace(bare.find("Strike("), 7, "(");
  auto unnamed = read_look(bare);
  ASSERT_TRUE(named && unnamed) << unnamed.error();
  EXPECT_EQ(*named, *unnamed);
}

// The extra fields come after moves although the table lists them earlier, which shows that named
// fields may be given in any order.
TEST(LookFile, EveryFieldReads) {
  auto look = read_look(minimal_look(R"(
    spectral: true, magic: Frost, spells: {"fireball": Hellfire},
    idle: Some(("idle", 0.2, 1.8)), guard: Some((0.5, -0.5)),)",
                                     fmt::format(R"(damnations: {{"bow": {}}},)", SCENE)));
  ASSERT_TRUE(look) << look.error();
  EXPECT_TRUE(look->spectral);
  EXPECT_EQ(look->magic, Magic::Frost);
  EXPECT_EQ(look->spells.at("fireball"), Magic::Hellfire);
  EXPECT_EQ(look->idle, (Stretch{"idle", 0.2f, 1.8f}));
  EXPECT_EQ(look->guard, (std::pair{0.5f, -0.5f}));
  EXPECT_EQ(look->damnations.at("bow").strike, 10);
}

TEST(LookFile, LaterOfTwoEqualKeysWins) {
  std::string text = minimal_look();
  // The 29 characters replaced end just after the first clip name. The rest of the old entry, its
  // from, hit and to, stays in place and completes the second "slash".
  text.replace(text.find(R"("slash": Strike(clip: "slash")"), 29,
               R"("slash": Strike(clip: "chop", from: 0, hit: 0.1, to: 0.2), "slash": Strike(clip: "lunge")");
  auto look = read_look(text);
  ASSERT_TRUE(look) << look.error();
  EXPECT_EQ(look->strikes.at("slash").clip, "lunge");
}

TEST(LookFile, StrikeReadsItsReachAndPoint) {
  std::string text = minimal_look();
  // The first "to: 0.8)" belongs to "slash". The replacement closes the record again, since the
  // parenthesis is among the 8 characters taken out.
  text.replace(
      text.find("to: 0.8)"), 8,
      "more: [0.4, 0.5], to: 0.8, weapon: true, reach: Some((LeftLeg, 0.9, 0.2)), point: Some((1, 0)), grip: true)");
  auto look = read_look(text);
  ASSERT_TRUE(look) << look.error();
  const Strike& s = look->strikes.at("slash");
  EXPECT_EQ(s.more, (std::vector<float>{0.4f, 0.5f}));
  EXPECT_TRUE(s.weapon && s.grip);
  EXPECT_EQ(s.reach, (std::tuple{Limb::LeftLeg, 0.9f, 0.2f}));
  EXPECT_EQ(s.point, (std::pair{1.0f, 0.0f}));
}

// ---------------------------------------------------------------------------------------
// Loading looks for a match: messages carry the file's path and the position

class LoadLooks : public ::testing::Test {
 protected:
  // Builds an asset folder with two good looks, so a test needs to spoil just the file it is
  // about. The scene keys "bow" and "frozen_gate" are the Damnations that check asks of lucifer
  // and hel. One arena is copied, which leaves any other id without a file.
  LoadLooks() {
    fs::create_directories(assets_.path() / "looks");
    fs::create_directories(assets_.path() / "arenas");
    fs::copy_file(ASSETS / "arenas" / "firmament.ron", assets_.path() / "arenas" / "firmament.ron");
    write("lucifer", minimal_look("", fmt::format(R"(damnations: {{"bow": {}}},)", SCENE)));
    write("hel", minimal_look("", fmt::format(R"(damnations: {{"frozen_gate": {}}},)", SCENE)));
  }

  void write(const std::string& id, const std::string& text) { write_file(path(id), text); }
  std::string path(const std::string& id) const { return (assets_.path() / "looks" / (id + ".ron")).string(); }
  std::expected<Looks, std::string> load(std::string_view arena = "firmament") const {
    // Only looks and arena come from the scratch folder. The fighters are the shipped definitions,
    // so renaming a Damnation there breaks these tests.
    return arena::load_looks(assets_.path(), match("lucifer", "hel"), arena);
  }

  Scratch assets_;
};

TEST_F(LoadLooks, GoodLooksAndTheArenasKillScene) {
  auto looks = load();
  ASSERT_TRUE(looks) << looks.error();
  auto def = arena::ArenaDef::load(assets_.path(), "firmament");
  ASSERT_TRUE(def);
  EXPECT_EQ(looks->kill, def->kill);
  EXPECT_EQ(looks->looks[0].damnations.size(), 1U);
}

// One spoilt look and the exact message it must give. The path differs from run to run, so the
// loop puts it in front.
struct Refusal {
  const char* what;
  std::string text;     // side 0's look file
  std::string message;  // after "{path}: "
};

TEST_F(LoadLooks, RefusalsNameTheFileAndThePosition) {
  const std::string bow = fmt::format(R"(damnations: {{"bow": {}}},)", SCENE);
  const auto with_scene = [&](std::string_view scene) {
    return minimal_look("", fmt::format(R"(damnations: {{"bow": {}}},)", scene));
  };
  // If `from` is not in the text, find gives npos and replace throws out_of_range, so a case that
  // no longer fits minimal_look cannot pass as an unedited file.
  const auto edit = [&](std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::vector<Refusal> cases{
      {"misspelt field", minimal_look("rims: (1, 1, 1),", bow),
       "9:15-9:18: unknown field `rims` of `Look`, expected one of `model`, `weapon`, `spectral`, `magic`, `spells`, "
       "`idle`, "
       "`guard`, `second`, `rim`, `intro`, `victory`, `strikes`, `moves`, `damnations`"},
      {"field twice", minimal_look("rim: (1, 1, 1),", bow), "9:15-9:17: field `rim` of `Look` is given twice"},
      {"dye without tint", edit(minimal_look("", bow), ", tint: (1, 1, 1)", ""), "4:35: missing field `tint` of `Dye`"},
      {"missing required field", edit(minimal_look("", bow), "moves: {},", ""),
       "11:1: missing field `moves` of `Look`"},
      {"rim of two numbers", edit(minimal_look("", bow), "rim: (1, 0.5, 0.25)", "rim: (1, 0.5)"),
       "5:17: expected a tuple of 3 values, found 2"},
      {"unknown limb", edit(minimal_look("", bow), "to: 0.8)", "to: 0.8, reach: Some((Tail, 1, 1)))"),
       "8:87-8:90: unknown variant `Tail` of `Limb`, expected one of `LeftArm`, `RightArm`, `LeftLeg`, `RightLeg`"},
      {"unknown magic", minimal_look("magic: Fire,", bow),
       "9:22-9:25: unknown variant `Fire` of `Magic`, expected one of `Star`, `Soul`, `Frost`, `Grave`, `Blood`, "
       "`Ruby`, "
       "`Crystal`, `Rose`, `Gale`, `Hellfire`, `Thrown`"},
      {"optional value without Some", minimal_look(R"(guard: (1, 0),)", bow), "9:22: expected `None` or `Some(...)`"},
      {"text after the look", minimal_look("", bow) + "Look()", "11:2-11:5: unexpected `Look` after the value"},
      {"scene without strike", with_scene(R"((winner: [], loser: [], acts: [], sounds: [], shots: []))"),
       "10:80: missing field `strike` of `Scene`"},
      {"scene without shots", with_scene(R"((winner: [], loser: [], strike: 1, acts: [], sounds: []))"),
       "10:80: missing field `shots` of `Scene`"},
      {"scene field misspelt", with_scene(R"((winner: [], loser: [], strike: 1, acts: [], sounds: [], shot: []))"),
       "10:82-10:85: unknown field `shot` of `Scene`, expected one of `name`, `winner`, `loser`, `winner_path`, "
       "`loser_path`, "
       "`tilt`, `grip`, `weapon`, `aim`, `absent`, `strike`, `skin`, `acts`, `sounds`, `props`, `shots`, `grounds`"},
      {"scene field twice",
       with_scene(R"((winner: [], loser: [], strike: 1, strike: 2, acts: [], sounds: [], shots: []))"),
       "10:60-10:65: field `strike` of `Scene` is given twice"},
      {"frame past 65535", with_scene(R"((winner: [], loser: [], strike: 65536, acts: [], sounds: [], shots: []))"),
       "10:57-10:61: integer `65536` is out of range for unsigned 16-bit (0 to 65535)"},
      {"blast without its magic",
       with_scene(R"((winner: [], loser: [], strike: 1, acts: [(1, 2, Blast)], sounds: [], shots: []))"),
       "10:79: expected `Blast` with its magic, found `)`"},
      {"cut with a magic",
       with_scene(R"((winner: [], loser: [], strike: 1, acts: [(1, 2, Cut(Star))], sounds: [], shots: []))"),
       "10:77: expected `,` or `)`"},
      {"unknown act",
       with_scene(R"((winner: [], loser: [], strike: 1, acts: [(1, 2, Explode)], sounds: [], shots: []))"),
       "10:74-10:80: unknown variant `Explode` of `Act`, expected one of `Sever`, `Burst`, `Shatter`, `Vanish`, "
       "`Dissolve`, "
       "`Blast`, `Splash`, `Cut`, `Impale`, `Thorns`, `Burn`, `Freeze`, `Drain`, `Whirl`, `Soul`, `Bats`, `Hands`, "
       "`Pit`, `Light`, `Trail`, `Shard`, `Bolt`, `Feathers`"},
      {"spot without its kind",
       with_scene(
           R"((winner: [], loser: [], winner_path: [(0, (1, 0, 0))], strike: 1, acts: [], sounds: [], shots: []))"),
       "10:67: expected one of `By`, `At`, found `(`"},
      {"cue of three values",
       with_scene(R"((winner: [Cue(0, "idle", 1)], loser: [], strike: 1, acts: [], sounds: [], shots: []))"),
       "10:51: expected `Cue` with 4 values, found 3"},
  };
  // hel's file stays good throughout, so the error can come from lucifer's look alone.
  for (const auto& c : cases) {
    write("lucifer", c.text);
    auto looks = load();
    ASSERT_FALSE(looks) << c.what;
    EXPECT_EQ(looks.error(), path("lucifer") + ": " + c.message) << c.what;
  }
}

TEST_F(LoadLooks, ChecksAgainstTheFighters) {
  const std::string bow = fmt::format(R"(damnations: {{"bow": {}}},)", SCENE);
  const auto edit = [&](std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // These texts parse, so the messages come from check and carry no line or column. models/x.glb
  // does not exist in the scratch folder, which shows that the check works on the path's text.
  // With empty moves and no strikes, "slash" is reported because it is the first of the two
  // required names.
  const std::vector<Refusal> cases{
      {"a move's strike is missing", edit(minimal_look("", bow), "moves: {}", R"(moves: {"lp": "jab"})"),
       "unknown strike jab"},
      {"no throwing", edit(minimal_look("", bow), R"(, "throwing": (clip: "throw", from: 0, hit: 1, to: 2))", ""),
       "unknown strike throwing"},
      {"no strikes at all",
       edit(
           minimal_look("", bow),
           R"(strikes: {"slash": Strike(clip: "slash", from: 0, hit: 0.3, to: 0.8), "throwing": (clip: "throw", from: 0, hit: 1, to: 2)})",
           "strikes: {}"),
       "unknown strike slash"},
      {"no scene for a Damnation", minimal_look("", R"(damnations: {"stage": )" + std::string(SCENE) + "},"),
       "no choreography for bow"},
      {"model climbs out", edit(minimal_look("", bow), "models/x.glb", "models/../../x.glb"),
       "model models/../../x.glb is outside the asset folder"},
      {"model absolute", edit(minimal_look("", bow), "models/x.glb", "/etc/passwd"),
       "model /etc/passwd is outside the asset folder"},
      {"model empty", edit(minimal_look("", bow), "models/x.glb", ""), "no model"},
  };
  for (const auto& c : cases) {
    write("lucifer", c.text);
    auto looks = load();
    ASSERT_FALSE(looks) << c.what;
    EXPECT_EQ(looks.error(), path("lucifer") + ": " + c.message) << c.what;
  }
}

TEST_F(LoadLooks, ExtraScenesAndModelsInsideTheFolderAreFine) {
  // {0} repeats the one scene under three keys. Lucifer's definition asks for "bow"; the other two
  // are carried along unused by check.
  write("lucifer", minimal_look("", fmt::format(R"(damnations: {{"bow": {0}, "stage": {0}, "spare": {0}}},)", SCENE)));
  std::string text = minimal_look("", fmt::format(R"(damnations: {{"frozen_gate": {}}},)", SCENE));
  // Normalises to models/hel.glb, so a ".." that stays inside the folder is accepted.
  text.replace(text.find("models/x.glb"), 12, "models/../models/./hel.glb");
  write("hel", text);
  auto looks = load();
  ASSERT_TRUE(looks) << looks.error();
  EXPECT_EQ(looks->looks[0].damnations.size(), 3U);
}

// Repairs one fault at a time: with both looks broken side 0 is named, then side 1, and with both
// looks good the arena without a file comes to light.
TEST_F(LoadLooks, FirstSideWinsAndTheArenaComesLast) {
  write("lucifer", "(");
  write("hel", "(");
  auto both = load();
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().rfind(path("lucifer") + ": ", 0), 0U) << both.error();

  write("lucifer", minimal_look("", fmt::format(R"(damnations: {{"bow": {}}},)", SCENE)));
  auto second = load();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().rfind(path("hel") + ": ", 0), 0U) << second.error();

  write("hel", minimal_look("", fmt::format(R"(damnations: {{"frozen_gate": {}}},)", SCENE)));
  auto arena = load("helheim");
  ASSERT_FALSE(arena);
  EXPECT_EQ(arena.error(),
            "cannot read " + (assets_.path() / "arenas" / "helheim.ron").string() + ": No such file or directory");
}

TEST_F(LoadLooks, UnreadableFiles) {
  fs::remove(path("lucifer"));
  auto missing = load();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot read " + path("lucifer") + ": No such file or directory");

  // The byte 0xFF cannot occur in UTF-8, so the file is refused as text before the notation reader
  // sees it; the message therefore has no position.
  write("lucifer", "Look(model: \"\xff\")");
  auto bad = load();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "cannot read " + path("lucifer") + ": not UTF-8 text");

  fs::remove(path("lucifer"));
  fs::create_directory(path("lucifer"));
  auto folder = load();
  ASSERT_FALSE(folder);
  // Compares the beginning alone, leaving open how the reason for refusing a folder is worded.
  EXPECT_EQ(folder.error().rfind("cannot read " + path("lucifer") + ": ", 0), 0U) << folder.error();
}

TEST(PlainIds, OnlyLowerCaseLettersDigitsAndUnderscores) {
  for (const char* good : {"lucifer", "a_1", "9"}) EXPECT_TRUE(plain_id(good)) << good;
  // Each entry breaks the rule in its own way: empty, a path, a capital, a space, either slash, a
  // dot, and the two UTF-8 bytes of a letter with an umlaut.
  for (const char* bad : {"", "../x", "Hel", "a b", "a/b", "a.ron", "a\\b", "\xc3\xa4"})
    EXPECT_FALSE(plain_id(bad)) << bad;
}

// ---------------------------------------------------------------------------------------
// Look-ups

Look lookup_fixture() {
  // Two moves share "jab" and "hp" has no entry, so both the mapping and the fallback can be seen.
  // "throwing_suplex" is an own hold; its clip differs from that of "throwing", which tells the
  // two apart.
  Look look;
  look.magic = Magic::Soul;
  look.spells = {{"fireball", Magic::Hellfire}};
  look.strikes = {{"slash", Strike{.clip = "slash"}},
                  {"jab", Strike{.clip = "jab"}},
                  {"throwing", Strike{.clip = "throw"}},
                  {"throwing_suplex", Strike{.clip = "suplex"}}};
  look.moves = {{"lp", "jab"}, {"shared", "jab"}};
  return look;
}

TEST(LookUps, StrikeHoldAndSpellByLookName) {
  const Look look = lookup_fixture();
  EXPECT_EQ(look.strike("lp").clip, "jab");
  EXPECT_EQ(look.strike("hp").clip, "slash");
  EXPECT_EQ(look.hold("suplex").clip, "suplex");
  // There is no "throwing_throw", so the general hold answers, whose clip happens to be called
  // "throw".
  EXPECT_EQ(look.hold("throw").clip, "throw");

  sim::data::MoveDef move;
  move.id = "fireball";
  EXPECT_EQ(look.spell(move), Magic::Hellfire);
  move.id = "other";
  EXPECT_EQ(look.spell(move), Magic::Soul);
  // A move with a clip is known to the looks by the clip, for strikes and spells alike.
  move.id = "lp_ex";
  // Now the id "lp_ex" is ignored: the clip name "fireball" finds the spell, and "shared" finds
  // the strike.
  move.clip = "fireball";
  EXPECT_EQ(look.spell(move), Magic::Hellfire);
  move.clip = "shared";
  EXPECT_EQ(look.strike(look_name(move)).clip, "jab");

  Look empty = look;
  empty.moves.clear();
  EXPECT_EQ(empty.strike("lp").clip, "slash");
}

TEST(LookUps, SwingsNeedsTheWholeNameInTheSameCase) {
  for (const char* yes : {"chop", "cast", "lunge", "slash", "hammer", "fan_cast", "uppercut", "claw_spin", "claw_combo",
                          "left_slash", "raise_cast", "jump_attack", "spin_attack", "double_combo", "upward_slash",
                          "triple_combo", "shoulder_push", "leaping_combo", "reaping_swing"}) {
    EXPECT_TRUE(Strike{.clip = yes}.swings()) << yes;
  }
  // Near misses: another case, a longer and a shorter name, the empty string and a stray
  // underscore at the end.
  for (const char* no : {"Slash", "slashes", "swing", "", "cas", "reaping_swing_"}) {
    EXPECT_FALSE(Strike{.clip = no}.swings()) << no;
  }
}

class Scenes : public ::testing::Test {
 protected:
  // The scenes hold nothing but a name, which is enough to tell which one current_scene chose.
  // Neither look has a "stage" scene to begin with, so the stage kill falls to looks_.kill.
  Scenes() : world_(match("lucifer", "devil")) {
    looks_.kill.name = "kill";
    looks_.looks[0].damnations["bow"].name = "bow";
    looks_.looks[1].damnations["frozen_lake"].name = "lake";
    looks_.looks[1].damnations["devoured"].name = "devoured";
  }

  World world_;
  Looks looks_;
};

// A performer in Damning is not enough on its own; the scene starts with a victim in Damned.
TEST_F(Scenes, NoneUnlessSomeoneIsDamned) {
  EXPECT_FALSE(current_scene(world_, looks_));
  world_.fighters[0].state = FighterState::Damning{0};
  EXPECT_FALSE(current_scene(world_, looks_));
}

// The performer's index is 1 and the victim's is 0, and "bow" is expected, so it is the index on
// the victim's side that counts. The same goes for the frame, 77.
TEST_F(Scenes, TheVictimsFrameAndThePerformersScene) {
  world_.fighters[0].state = FighterState::Damning{1};
  world_.fighters[1].state = FighterState::Damned{0};
  world_.fighters[1].state_frame = 77;
  auto own = current_scene(world_, looks_);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->scene->name, "bow");
  EXPECT_EQ(own->performer, 0U);
  EXPECT_EQ(own->frame, 77);

  // Lucifer has one Damnation: index 1 is the stage kill, and his look has no "stage" scene.
  world_.fighters[1].state = FighterState::Damned{1};
  EXPECT_EQ(current_scene(world_, looks_)->scene->name, "kill");
  looks_.looks[0].damnations["stage"].name = "own stage";
  EXPECT_EQ(current_scene(world_, looks_)->scene->name, "own stage");
}

// Side 0 holds index 1, and this is looked up in the devil's finishers on side 1, where it is
// "devoured". Reading it from side 1's own state would have given index 0.
TEST_F(Scenes, SideZeroIsTheVictimWhenBothAreDamned) {
  world_.fighters[0].state = FighterState::Damned{1};
  world_.fighters[1].state = FighterState::Damned{0};
  auto running = current_scene(world_, looks_);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->performer, 1U);
  EXPECT_EQ(running->scene->name, "devoured");
}

TEST(CurrentStrike, MovesAndThrowsOnly) {
  World world = match("lucifer", "hel");
  const auto& shipped_look = shipped("lucifer");
  const auto& moves = world.def(0).moves;
  const auto index = [&](std::string_view id) { return *world.def(0).find(id); };

  world.fighters[0].state = FighterState::Move{index("overhead")};
  ASSERT_NE(current_strike(world, 0, shipped_look), nullptr);
  EXPECT_EQ(current_strike(world, 0, shipped_look)->clip, "hammer");

  world.fighters[0].state = FighterState::Throwing{index("throw")};
  // Compares addresses: the result must be the hold inside the look itself and not a copy of it.
  EXPECT_EQ(current_strike(world, 0, shipped_look), &shipped_look.hold(look_name(moves[index("throw")])));

  // States that belong to no move or throw give a null pointer, which callers have to expect.
  for (FighterState other : {FighterState(FighterState::Block{}), FighterState(FighterState::Walk{1}),
                             FighterState(FighterState::HitStun{4}), FighterState(FighterState::Idle{})}) {
    world.fighters[0].state = other;
    EXPECT_EQ(current_strike(world, 0, shipped_look), nullptr);
  }
}

// ---------------------------------------------------------------------------------------
// The scene record on its own

TEST(SceneRecord, LeftOutFieldsTakeTheirDefaults) {
  // grounds is the one field here whose default is not empty or zero: 65535, the largest frame
  // number, so the shots follow the performer throughout.
  auto scene = read_scene(SCENE);
  ASSERT_TRUE(scene) << scene.error();
  EXPECT_EQ(scene->name, "");
  EXPECT_TRUE(scene->winner_path.empty() && scene->loser_path.empty() && scene->tilt.empty() && scene->props.empty());
  EXPECT_FALSE(scene->aim);
  EXPECT_FALSE(scene->skin);
  EXPECT_EQ(scene->grip, (Window{0, 0}));
  EXPECT_EQ(scene->weapon, (Window{0, 0}));
  EXPECT_EQ(scene->absent, (Window{0, 0}));
  EXPECT_EQ(scene->grounds, 65535);
  EXPECT_TRUE(scene->shots.empty());
}

TEST(SceneRecord, EveryFieldAndElementReads) {
  // Mixes the spellings on purpose: cues, props and shots with and without their record name,
  // whole numbers for floats, trailing commas, and both kinds of spot. A By and an At with the
  // same numbers stay distinct, since the variant remembers which was written.
  auto scene = read_scene(R"(Scene(
    name: "Test", winner: [Cue(0, "a", 0, 1), (5, "b", 1, 2)], loser: [],
    winner_path: [(0, By(0.5, 0, 0))], loser_path: [(10, At(0.5, 0, 0))], tilt: [(3, 0.2, -0.1)],
    grip: (1, 2), weapon: (3, 4), aim: Some((5, 6, (0.5, 1))), absent: (30, 60), strike: 40,
    skin: Some((Ash, [(40, 0), (100, 1)])),
    acts: [(1, 2, Blast(Frost)), (0, 9, Burn), (3, 4, Light(Rose),), (5, 6, Trail(Gale))],
    sounds: [(7, "sever", -3)],
    props: [Prop("swing_blade", [(1, (0, 1, 2))], [(2, 0.5)]), ("other", [], [])],
    shots: [Shot(0, (0, 1.4, 6), (1, 1.4, 6), (0, 1.2, 0)), (90, (0, 0, 0), (0, 0, 0), (0, 0, 0))],
    grounds: 120,
  ))");
  ASSERT_TRUE(scene) << scene.error();
  EXPECT_EQ(scene->winner[1], (Cue{5, "b", 1.0f, 2.0f}));
  EXPECT_EQ(std::get<By>(scene->winner_path[0].second), (By{0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(std::get<At>(scene->loser_path[0].second), (At{0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(scene->aim, (Aim{5, 6, {0.5f, 1.0f}}));
  EXPECT_EQ(scene->skin, (SkinTrack{Skin::Ash, {{40, 0.0f}, {100, 1.0f}}}));
  EXPECT_EQ(std::get<2>(scene->acts[0]), (Act{Act::Kind::Blast, Magic::Frost}));
  // Burn is written without a magic and comes out with Star, the value that the reader puts there
  // itself.
  EXPECT_EQ(std::get<2>(scene->acts[1]), (Act{Act::Kind::Burn, Magic::Star}));
  EXPECT_EQ(std::get<2>(scene->acts[2]), (Act{Act::Kind::Light, Magic::Rose}));
  EXPECT_EQ(scene->props[0], (Prop{"swing_blade", {{1, {0.0f, 1.0f, 2.0f}}}, {{2, 0.5f}}}));
  EXPECT_EQ(scene->props[1].name, "other");
  EXPECT_EQ(scene->shots[1].frame, 90);
  EXPECT_EQ(scene->grounds, 120);
}

}  // namespace
}  // namespace kestrune::model
