// Poses from the simulation state: the state table, strike timing, walking by
// distance, cross-fades and the clock that stands still in pause.

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace {

namespace model = kestrune::model;
namespace bridge = kestrune::bridge;
using State = sim::fighter::FighterState;

const std::filesystem::path ASSETS = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets";

sim::data::HitDef hit_from(std::uint16_t from) {
  sim::data::HitDef hit;
  hit.from = from;
  hit.to = static_cast<std::uint16_t>(from + 2);
  return hit;
}

sim::data::MoveDef move_named(std::string id, std::uint16_t total, std::vector<std::uint16_t> hits) {
  sim::data::MoveDef move;
  move.id = std::move(id);
  move.total = total;
  for (auto h : hits) move.hits.push_back(hit_from(h));
  return move;
}

void expect_pose(const model::Pose& got, const model::Pose& want, std::string_view what = "") {
  EXPECT_EQ(got.clip, want.clip) << what;
  EXPECT_NEAR(got.time, want.time, 1e-5) << want.clip << " " << what;
  EXPECT_EQ(got.crouch, want.crouch) << want.clip << " " << what;
}

// A match whose side 0 knows the extra moves and a look that acts them out with
// "swing".
struct Table {
  sim::world::World world;
  model::Looks looks;

  // Side 0's definition is copied before moves are added, and the copy goes into that one slot, so
  // side 1 keeps the definition it was described with. New moves go on the end, which leaves the
  // indices of the existing ones unchanged.
  explicit Table(std::vector<sim::data::MoveDef> moves = {}) : world(described()) {
    auto def = std::make_shared<sim::data::FighterDef>(world.def(0));
    for (auto& m : moves) def->moves.push_back(std::move(m));
    world.defs[0] = def;
    for (auto& look : looks.looks) {
      look.intro = {"intro", 0.5f, 2.5f};
      look.victory = {"victory", 1.0f, 3.0f};
      look.strikes["slash"] = model::Strike{.clip = "slash", .from = 0.0f, .hit = 0.3f, .to = 0.8f};
      look.strikes["throwing"] = model::Strike{.clip = "hold", .from = 0.1f, .hit = 1.0f, .to = 1.8f};
    }
  }
  static sim::world::World described() {
    auto match = bridge::Match::described(kestrune::cli::Options{}, ASSETS);
    EXPECT_TRUE(match) << match.error();
    return match->world;
  }
  // Fills both halves of the lookup: `moves` leads from a move id to a strike name, and `strikes`
  // holds the timing under that name. One string serves as both, and side 1's look isn't touched.
  void strike(std::string move, model::Strike strike) {
    looks.looks[0].strikes[move] = std::move(strike);
    looks.looks[0].moves[move] = move;
  }
  // States refer to a move by its index in the definition, not by its id. The id must be one the
  // definition holds, since the result of `find` is dereferenced.
  std::size_t index(std::string_view id) const { return *world.def(0).find(id); }
  void set(std::size_t side, State state) { world.fighters[side].state = std::move(state); }
  // Builds the Moment by hand, taking position and vertical speed from the fighter, so a test sets
  // those on the world and passes the times here. `frame` counts frames in the state, `phase`
  // frames in the match phase, and `elapsed` is in seconds.
  model::Pose pose(std::size_t side, float frame, float elapsed = 0.0f, float phase = 0.0f) const {
    bridge::Moment m;
    m.frame = frame;
    m.phase_frame = phase;
    m.position = {static_cast<float>(world.fighters[side].x), static_cast<float>(world.fighters[side].y)};
    m.vy = static_cast<float>(world.fighters[side].vy);
    return model::choose_pose(world, looks, side, m, elapsed);
  }
};

// Hits give one frame apiece. Without them the earlier of the throw's first active frame and the
// projectile's spawn counts: with the throw active from 5, a spawn at 3 gives 3 and a spawn at 9
// gives 5. With none of these it is the middle of the move, kept as a fraction: 25 / 2 = 12.5.
TEST(HitFrames, FromHitsThrowProjectileOrTheMiddle) {
  auto hits = move_named("a", 30, {6, 12, 20});
  auto throw_only = move_named("b", 30, {});
  throw_only.throw_ = sim::data::ThrowDef{};
  throw_only.throw_->active = {5, 7};
  auto throw_and_shot = throw_only;
  throw_and_shot.projectile = sim::data::ProjectileDef{};
  throw_and_shot.projectile->spawn = 3;
  auto late_shot = throw_and_shot;
  late_shot.projectile->spawn = 9;
  auto shot = move_named("c", 30, {});
  shot.projectile = sim::data::ProjectileDef{};
  shot.projectile->spawn = 11;
  const auto nothing = move_named("d", 25, {});
  const std::pair<sim::data::MoveDef, std::vector<float>> cases[] = {
      {hits, {6, 12, 20}}, {throw_only, {5}}, {throw_and_shot, {3}}, {late_shot, {5}}, {shot, {11}}, {nothing, {12.5f}},
  };
  for (const auto& [move, want] : cases) EXPECT_EQ(model::hit_frames(move), want) << move.id;
}

// Clip time runs in straight lines between anchors: `from` at frame 0, `hit` at the first hit
// frame, `more` at the hits after it and `to` at the move's total. For "one", frame 3 is halfway
// to the hit at 6, so 0.2 + 0.3 * 0.5 = 0.35, and frame 13 is halfway from 6 to 20, so 0.5 + 0.4 *
// 0.5 = 0.7. Frame 25 is past the total and stays at 0.9.
TEST(StrikeTiming, MeetsEachHitFrameAndEndsAtTo) {
  Table table({move_named("one", 20, {6}), move_named("two", 20, {4, 10, 16}), move_named("none", 20, {}),
               move_named("short", 5, {8})});
  table.strike("one", {.clip = "swing", .from = 0.2f, .hit = 0.5f, .to = 0.9f});
  // The third hit finds no `more` time and is passed over.
  table.strike("two", {.clip = "swing", .from = 0.0f, .hit = 0.3f, .more = {0.7f}, .to = 1.2f});
  table.strike("none", {.clip = "swing", .from = 0.0f, .hit = 0.4f, .to = 1.0f});
  // The hit at frame 8 lies after the move's total of 5, so no frames are left between hit and
  // end: frame 8 reads the hit's 0.4, and frame 9 is already at `to`.
  table.strike("short", {.clip = "swing", .from = 0.0f, .hit = 0.4f, .to = 1.0f});
  struct Case {
    std::string_view move;
    float t, time;
  };
  const Case cases[] = {
      {"one", 0, 0.2f},   {"one", 3, 0.35f},  {"one", 6, 0.5f},  {"one", 13, 0.7f},  {"one", 20, 0.9f},
      {"one", 25, 0.9f},  {"two", 2, 0.15f},  {"two", 4, 0.3f},  {"two", 7, 0.5f},   {"two", 10, 0.7f},
      {"two", 15, 0.95f}, {"two", 20, 1.2f},  {"none", 5, 0.2f}, {"none", 10, 0.4f}, {"none", 15, 0.7f},
      {"short", 8, 0.4f}, {"short", 9, 1.0f},
  };
  for (const auto& c : cases) {
    table.set(0, State::Move{table.index(c.move)});
    const auto pose = table.pose(0, c.t);
    EXPECT_EQ(pose.clip, "swing");
    EXPECT_NEAR(pose.time, c.time, 1e-6) << c.move << " at " << c.t;
    EXPECT_EQ(pose.crouch, 0.0f);
  }
}

// In the air the time follows vertical speed, not frames: full jump speed upward gives 0.56, no
// speed 0.88 and full speed downward 1.2, evenly spaced. The rows whose stun length is 0 check
// that a stun without frames still gives an ordinary time.
TEST(StateTable, ClipAndTimeByState) {
  Table table;
  auto& f = table.world.fighters[0];
  const auto jump = static_cast<float>(table.world.def(0).jump_speed);
  struct Case {
    State state;
    std::int32_t vy;
    std::uint16_t combo;
    float t;
    std::string_view clip;
    float time, crouch;
  };
  const Case cases[] = {
      {State::Crouch{}, 0, 0, 0, "crouch", 1.0f, 0},
      {State::Dash{-1}, 0, 0, 10, "jump", 0.91f, 0},
      {State::Takeoff{1}, 0, 0, 2, "jump", 0.35f, 0},
      {State::Airborne{}, static_cast<std::int32_t>(jump), 0, 0, "jump", 0.56f, 0},
      {State::Airborne{}, 0, 0, 0, "jump", 0.88f, 0},
      {State::Airborne{}, -static_cast<std::int32_t>(jump), 0, 0, "jump", 1.2f, 0},
      {State::Landing{4}, 0, 0, 1, "jump", 1.35f, 0},
      {State::Block{false}, 0, 0, 3, "block", 0.2f, 0},
      {State::Block{true}, 0, 0, 3, "block", 0.2f, 0.6f},
      {State::BlockStun{10, true}, 0, 0, 5, "block", 1.7f, 0.6f},
      {State::BlockStun{0, false}, 0, 0, 0, "block", 1.2f, 0},
      {State::Thrown{}, 0, 0, 20, "strangled", 2.0f, 0},
      {State::ThrowBreak{}, 0, 0, 10, "hit", 1.6f, 0},
      // A combo's odd hits snap the head, its even ones fold the body.
      {State::HitStun{10}, 0, 1, 0, "hit", 0.55f, 0},
      {State::HitStun{10}, 0, 1, 3, "hit", 1.1f, 0},
      {State::HitStun{10}, 0, 1, 10, "hit", 2.4f, 0},
      {State::HitStun{10}, 0, 2, 3, "hit_body", 0.75f, 0},
      {State::HitStun{10}, 0, 2, 10, "hit_body", 1.55f, 0},
      {State::HitStun{0}, 0, 2, 0, "hit_body", 0.3f, 0},
      {State::Launched{}, 5, 0, 5, "launch", 0.18f, 0},
      {State::KnockedDown{}, 0, 0, 24, "launch", 1.5f, 0},
      {State::GetUp{}, 0, 0, 11, "get_up", 5.25f, 0},
      {State::Breaker{}, 0, 0, 12, "taunt", 2.6f, 0},
      {State::Rage{}, 0, 0, 55, "intro", 1.5f, 0},
      {State::Dazed{}, 0, 0, 0, "hit", 1.3f, 0},
  };
  for (const auto& c : cases) {
    table.set(0, c.state);
    // Speed and combo count live on the fighter, outside its state, so each row writes them anew;
    // a value from an earlier row would otherwise carry over.
    f.vy = c.vy;
    f.combo_hits = c.combo;
    const auto pose = table.pose(0, c.t);
    EXPECT_EQ(pose.clip, c.clip) << c.state.tag();
    EXPECT_NEAR(pose.time, c.time, 1e-5) << c.state.tag() << " at " << c.t;
    EXPECT_EQ(pose.crouch, c.crouch) << c.state.tag();
  }
}

// The time is counted in clip cycles and comes from position times facing. One advance cycle
// covers 1450 units, one retreat 1370 and one run 2600, so x = 725 facing 1 gives 725 / 1450 =
// 0.5. A retreat counts the other way: x = 685 facing -1 gives 685 / 1370 = 0.5. A walk with
// direction 0 is read as a retreat.
TEST(StateTable, WalkingClipsCoverTheirDistancePerCycle) {
  Table table;
  auto& f = table.world.fighters[0];
  struct Case {
    State state;
    std::int32_t x, facing;
    std::string_view clip;
    float time;
  };
  const Case cases[] = {
      {State::Walk{1}, 1450, 1, "advance", 1.0f},   {State::Walk{1}, 725, 1, "advance", 0.5f},
      {State::Walk{1}, -1450, -1, "advance", 1.0f}, {State::Walk{-1}, -1370, 1, "retreat", 1.0f},
      {State::Walk{0}, 685, -1, "retreat", 0.5f},   {State::Dash{1}, 2600, 1, "run", 1.0f},
  };
  for (const auto& c : cases) {
    table.set(0, c.state);
    f.x = c.x;
    f.facing = c.facing;
    const auto pose = table.pose(0, 0);
    EXPECT_EQ(pose.clip, c.clip);
    EXPECT_NEAR(pose.time, c.time, 1e-6) << c.x;
  }
}

TEST(StateTable, IdleIntroAndVictory) {
  Table table;
  table.set(0, State::Idle{});
  table.set(1, State::Idle{});
  table.world.phase = sim::world::Phase::Fight{};
  // Side by side, 0.7 s apart.
  expect_pose(table.pose(0, 0, 2.0f), {"idle", 2.0f, 0});
  EXPECT_NEAR(table.pose(1, 0, 2.0f).time, 2.7f, 1e-6);
  // A look's own idle stretch swings back and forth at 0.45 clip-seconds a
  // second.
  table.looks.looks[0].idle = model::Stretch{"rest", 1.0f, 2.0f};
  EXPECT_EQ(table.pose(0, 0, 1.0f).clip, "rest");
  EXPECT_NEAR(table.pose(0, 0, 1.0f).time, 1.45f, 1e-6);
  // After 3 s the swing has covered 3 * 0.45 = 1.35 of a stretch 1.0 long, so it is 0.35 on the
  // way back from 2.0.
  EXPECT_NEAR(table.pose(0, 0, 3.0f).time, 1.65f, 1e-5);

  table.world.phase = sim::world::Phase::Intro{};
  expect_pose(table.pose(0, 0, 0, 42.0f), {"intro", 1.5f, 0});
  expect_pose(table.pose(0, 0, 0, 89.0f), {"intro", 2.5f, 0});
  table.world.round = 2;
  EXPECT_EQ(table.pose(0, 0, 0, 42.0f).clip, "rest");

  // Victory 1..3: held for 0.3 s, at the end after 2.3 s, back at the start
  // after 4.3 s.
  table.set(0, State::Victory{});
  // The phase runs at 60 frames a second: 18 is the end of the hold, 78 is one second and one
  // clip-second further on, 138 reaches 3.0, and 258 is back at 1.0 two seconds later.
  const std::pair<float, float> victory[] = {{0, 1.0f}, {18, 1.0f}, {78, 2.0f}, {138, 3.0f}, {258, 1.0f}};
  for (auto [phase, time] : victory) {
    const auto pose = table.pose(0, 0, 0, phase);
    EXPECT_EQ(pose.clip, "victory");
    EXPECT_NEAR(pose.time, time, 1e-4) << phase;
  }
}

// The fall plays when knockout and match end began together, here 55 frames in the state against
// 54 in the phase. With 60 against 20 the fighter was down well before the phase began and stays
// in the launch clip, as it also does when just the round is over.
TEST(StateTable, KnockedOutFallsOnlyAtTheMatchsEnd) {
  Table table;
  table.set(0, State::KnockedOut{});
  table.world.phase = sim::world::Phase::MatchOver{};
  expect_pose(table.pose(0, 55, 0, 54), {"fall_front", 0.9f + 2.05f * 0.5f, 0});
  EXPECT_EQ(table.pose(0, 60, 0, 20).clip, "launch");
  table.world.phase = sim::world::Phase::RoundOver{};
  expect_pose(table.pose(0, 24, 0, 24), {"launch", 1.5f, 0});
}

// A crouching stance puts 0.45 of crouch under the strike. In a throw the release frame meets the
// strike's `hit` and the throw's total its `to`: with release 10 and total 30, frame 5 gives 0.1 +
// 0.9 * 0.5 = 0.55 and frame 20 gives 1.0 + 0.8 * 0.5 = 1.4.
TEST(StateTable, CrouchingMovesAndHoldsOfThrows) {
  auto low = move_named("test_low", 20, {6});
  low.stance = sim::data::Stance::Crouch;
  auto grab = move_named("test_grab", 40, {});
  grab.throw_ = sim::data::ThrowDef{};
  grab.throw_->release = 10;
  grab.throw_->total = 30;
  auto plain = move_named("test_plain_grab", 40, {});
  Table table({low, grab, plain});
  table.strike("test_low", {.clip = "swing", .from = 0.0f, .hit = 0.5f, .to = 1.0f});
  table.set(0, State::Move{table.index("test_low")});
  expect_pose(table.pose(0, 6), {"swing", 0.5f, 0.45f});

  table.set(0, State::Throwing{table.index("test_grab")});
  expect_pose(table.pose(0, 5), {"hold", 0.55f, 0});
  expect_pose(table.pose(0, 20), {"hold", 1.4f, 0});
  // Without a throw record the hold releases at 15 of 30.
  table.set(0, State::Throwing{table.index("test_plain_grab")});
  expect_pose(table.pose(0, 15), {"hold", 1.0f, 0});
}

// A stretch that starts and ends at the same time has length 0, so a division or remainder by that
// length would give NaN. The pose has to stand at the start whatever the elapsed time.
TEST(StateTable, EmptyStretchesHoldTheirStart) {
  Table table;
  table.world.phase = sim::world::Phase::Fight{};
  table.looks.looks[0].idle = model::Stretch{"rest", 1.5f, 1.5f};
  table.looks.looks[0].victory = model::Stretch{"cheer", 2.0f, 2.0f};
  for (float elapsed : {0.0f, 1.0f, 7.5f}) {
    table.set(0, State::Idle{});
    expect_pose(table.pose(0, 0, elapsed), {"rest", 1.5f, 0});
    table.set(0, State::Victory{});
    expect_pose(table.pose(0, 0, 0, elapsed * 60.0f), {"cheer", 2.0f, 0});
  }
}

// Side 0 performs the stage kill on side 1 with the arena's scene.
struct Damnation : Table {
  std::uint16_t total = sim::data::STAGE_KILL->total;
  Damnation() {
    // An index beyond the fighter's own damnations selects the stage kill. Both sides carry the
    // same index, so killer and victim play the same scene.
    const auto past_own = world.def(0).damnations.size() + 1;
    set(0, State::Damning{past_own});
    set(1, State::Damned{past_own});
  }
};

// A cue is a start frame, a clip and a stretch of that clip, and it runs until the next cue or the
// scene's end. Frame 20 is halfway from 10 to 30, so "lift" stands at 0.5. Before the first cue
// its opening pose is held.
TEST(SceneCues, TheRoleCuesInFrameOrder) {
  Damnation d;
  d.looks.kill.winner = {{10, "lift", 0.0f, 1.0f}, {30, "drop", 2.0f, 3.0f}};
  d.looks.kill.loser = {{0, "hang", 0.5f, 1.5f}};
  struct Case {
    std::size_t side;
    float t;
    model::Pose pose;
  };
  const Case cases[] = {
      {0, 0, {"lift", 0.0f, 0}},
      {0, 10, {"lift", 0.0f, 0}},
      {0, 20, {"lift", 0.5f, 0}},
      {0, 30, {"drop", 2.0f, 0}},
      {0, 30.0f + (d.total - 30) / 2.0f, {"drop", 2.5f, 0}},
      {1, 0, {"hang", 0.5f, 0}},
      {1, d.total / 2.0f, {"hang", 1.0f, 0}},
  };
  for (const auto& c : cases) {
    const auto pose = d.pose(c.side, c.t);
    EXPECT_EQ(pose.clip, c.pose.clip) << c.side << " at " << c.t;
    EXPECT_NEAR(pose.time, c.pose.time, 1e-5) << c.side << " at " << c.t;
  }
}

TEST(SceneCues, FaultsInTheCueListsStillGiveAPose) {
  Damnation d;
  // No cues for the victim: it stands in the idle motion.
  d.looks.kill.winner = {{0, "lift", 0.0f, 1.0f}};
  d.looks.kill.loser = {};
  expect_pose(d.pose(1, 50, 3.0f), {"idle", 3.7f, 0});
  // A last cue after the scene's end reaches its end pose at once instead of
  // wrapping the frame span round to nearly 65536 frames.
  const auto late = static_cast<std::uint16_t>(d.total + 100);
  d.looks.kill.winner = {{0, "lift", 0.0f, 1.0f}, {late, "drop", 1.0f, 2.0f}};
  // The span here is total - late = -100. Read as 65436 unsigned frames, it would leave the clip
  // within 0.001 of 1.0 after 50 frames instead of at 2.0.
  expect_pose(d.pose(0, late + 50.0f), {"drop", 2.0f, 0});
}

// ---------------------------------------------------------------------------------------
// Weights and seeks in the players

struct Rig {
  model::Animator animator;
  engine::AnimationPlayer player;
  Rig() {
    const std::pair<const char*, float> clips[] = {
        {"swing", 1.2f}, {"crouch", 2.4f}, {"idle", 3.0f}, {"advance", 1.1f}, {"flat", 0.0f}};
    // The index in the animator's map must equal the slot in the player, so one loop fills both.
    // Tests use the slots directly: "swing" is 0, "crouch" 1 and "idle" 2.
    for (std::uint32_t i = 0; i < std::size(clips); ++i) {
      animator.clips.try_emplace(clips[i].first, i, clips[i].second);
      player.clips.push_back(engine::ClipState{.active = true, .paused = true});
    }
    player.clips.push_back(engine::ClipState{});  // a clip the file names without a pose
    animator.clips.try_emplace("unused", 5U, 1.0f);
  }
  const engine::ClipState& clip(std::string_view name) const {
    return player.clips[animator.clips.find(name)->second.first];
  }
};

TEST(ApplyPose, SeeksByHowEachClipIsRead) {
  struct Case {
    model::Pose pose;
    float seek;
  };
  const Case cases[] = {
      {{"advance", 2.25f, 0}, 1.1f * 0.25f},
      {{"advance", -0.25f, 0}, 1.1f * 0.75f},
      {{"idle", 7.5f, 0}, 1.5f},
      {{"idle", -1.0f, 0}, 2.0f},
      {{"swing", 5.0f, 0}, 1.2f},
      {{"swing", -1.0f, 0}, 0.0f},
  };
  for (const auto& c : cases) {
    Rig rig;
    model::apply_pose(rig.animator, rig.player, c.pose, 1.0f);
    EXPECT_NEAR(rig.clip(c.pose.clip).time, c.seek, 1e-5) << c.pose.clip << " " << c.pose.time;
    EXPECT_EQ(rig.clip(c.pose.clip).weight, 1.0f);
  }
}

TEST(ApplyPose, CrossFadesAtTheRateAndBlendsCrouchUnderMoves) {
  Rig rig;
  rig.player.clips[2].weight = 1.0f;  // from the idle pose
  const model::Pose low{"swing", 0.5f, 0.45f};
  const float rate = model::blend_rate(1.0f / 60.0f, false);
  model::apply_pose(rig.animator, rig.player, low, rate);
  // One frame of 1/60 s in a fade of 0.08 s is a step of 0.20833. Weights move by that fixed step
  // and not by a share of the distance: swing's target is 1 - 0.45 = 0.55, yet it stands at
  // 0.20833 after one call.
  EXPECT_NEAR(rig.clip("swing").weight, 0.20833334f, 1e-6);
  EXPECT_NEAR(rig.clip("idle").weight, 1.0f - 0.20833334f, 1e-6);
  EXPECT_NEAR(rig.clip("crouch").time, 1.4f, 1e-6);
  // Five frames of 1/60 s pass the 0.08 s fade.
  for (int i = 0; i < 4; ++i) model::apply_pose(rig.animator, rig.player, low, rate);
  EXPECT_FLOAT_EQ(rig.clip("swing").weight, 0.55f);
  EXPECT_FLOAT_EQ(rig.clip("crouch").weight, 0.45f);
  EXPECT_EQ(rig.clip("idle").weight, 0.0f);
  EXPECT_EQ(rig.clip("unused").weight, 0.0f);
}

TEST(ApplyPose, MissingAndEmptyClipsStayQuiet) {
  Rig rig;
  rig.player.clips[0].weight = 1.0f;
  // A clip the model lacks: everything fades out, "crouch" still comes in under
  // it.
  model::apply_pose(rig.animator, rig.player, {"nowhere", 1.0f, 0.6f}, 1.0f);
  EXPECT_EQ(rig.clip("swing").weight, 0.0f);
  EXPECT_EQ(rig.clip("crouch").weight, 0.6f);
  // A clip of no length takes its weight and keeps its time rather than a NaN.
  rig.animator.clips.find("idle")->second.second = 0.0f;
  for (const model::Pose& pose : {model::Pose{"flat", 0.7f, 0}, model::Pose{"idle", 0.7f, 0}}) {
    // A marker: neither wrapping nor clamping 0.7 would leave 0.25 behind, so finding it
    // afterwards shows that no seek was made.
    rig.player.clips[rig.animator.clips.find(pose.clip)->second.first].time = 0.25f;
    model::apply_pose(rig.animator, rig.player, pose, 1.0f);
    EXPECT_EQ(rig.clip(pose.clip).weight, 1.0f) << pose.clip;
    EXPECT_EQ(rig.clip(pose.clip).time, 0.25f) << pose.clip;
  }
}

// The system itself on a world: both fighters bound to a player.
struct Posed {
  engine::World w;
  engine::Entity players[2];

  // For each side the player is spawned first, because its animator has to hold that entity. The
  // fixed rate of 60 gives the length of one step, which counts when a step is taken while the
  // game clock stands.
  Posed() {
    auto match = bridge::Match::described(kestrune::cli::Options{}, ASSETS);
    EXPECT_TRUE(match) << match.error();
    w.insert_resource(std::move(*match));
    w.insert_resource(model::Looks{});
    w.insert_resource(engine::FixedTime{});
    w.res_mut<engine::FixedTime>().set_rate(60.0);
    engine::VirtualTime clock;
    clock.delta = 1.0 / 60.0;
    w.insert_resource(clock);
    for (std::size_t side = 0; side < 2; ++side) {
      Rig rig;
      players[side] = w.spawn_with(std::move(rig.player));
      rig.animator.player = players[side];
      w.spawn_with(model::Body{{}, side, 0.0f}, std::move(rig.animator));
    }
    // One fighter crouches, the other stands idle.
    w.res_mut<bridge::Match>().world.phase = sim::world::Phase::Fight{};
    w.res_mut<bridge::Match>().world.fighters[0].state = State::Crouch{};
    w.res_mut<bridge::Match>().previous.fighters[0].state = State::Crouch{};
  }
  float weight(std::size_t side, std::uint32_t clip) {
    return w.component<engine::AnimationPlayer>(players[side]).clips[clip].weight;
  }
  // Stands in for one turn of the main loop: set the clock's delta, count the tick if a step was
  // taken, then animate. No simulation runs, so the fighters' states stay as they were set up.
  void frame(double delta, bool step) {
    w.res_mut<engine::VirtualTime>().delta = delta;
    if (step) ++w.res_mut<bridge::Match>().world.tick;
    model::animate(w);
  }
};

TEST(Animate, PauseHoldsThePoseAndASingleStepMovesOneStepsShare) {
  Posed posed;
  posed.frame(1.0 / 60.0, true);
  EXPECT_NEAR(posed.weight(0, 1), 0.20833334f, 1e-6);
  EXPECT_NEAR(posed.weight(1, 2), 0.20833334f, 1e-6);
  // Paused: the game clock stands and no step is taken.
  for (int i = 0; i < 10; ++i) posed.frame(0.0, false);
  EXPECT_NEAR(posed.weight(0, 1), 0.20833334f, 1e-6);
  // Single-stepping in pause: one step's share, no more.
  posed.frame(0.0, true);
  EXPECT_NEAR(posed.weight(0, 1), 2 * 0.20833334f, 1e-6);
  EXPECT_NEAR(posed.weight(1, 2), 2 * 0.20833334f, 1e-6);
  posed.frame(0.0, false);
  EXPECT_NEAR(posed.weight(0, 1), 2 * 0.20833334f, 1e-6);
  // A long frame finishes the fade but overshoots nothing.
  posed.frame(0.25, true);
  EXPECT_EQ(posed.weight(0, 1), 1.0f);
  EXPECT_EQ(posed.weight(0, 2), 0.0f);
}

// Side 1's animator still names an entity that is gone; `animate` has to pass over that model and
// go on posing side 0.
TEST(Animate, LeavesModelsWithoutAPlayerAlone) {
  Posed posed;
  posed.w.despawn(posed.players[1]);
  posed.frame(1.0 / 60.0, true);
  EXPECT_GT(posed.weight(0, 1), 0.0f);
}

}  // namespace
