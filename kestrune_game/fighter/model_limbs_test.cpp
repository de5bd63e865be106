// Limb reach on small synthetic chains, and the body's own motion: eyes, wings, tail, parts,
// flying weapons and vanishing, each driven from a hand-set simulation state.

#include <cmath>
#include <memory>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace {

namespace model = kestrune::model;
namespace bridge = kestrune::bridge;
namespace math = engine::math;
using State = sim::fighter::FighterState;

const std::filesystem::path ASSETS = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets";

bool finite(math::quatf q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}
math::float3 at(engine::World& w, engine::Entity e) { return model::world(w, e)[3].xyz; }

// A fighter root with a three-joint limb hanging from it: the upper joint at `shoulder`, each
// bone given as the child's offset from its parent.
struct Chain {
  engine::World w;
  engine::Entity root;
  std::array<engine::Entity, 3> joints{};

  Chain(math::float3 shoulder, math::float3 upper_bone, math::float3 lower_bone) {
    root = w.spawn_with(model::Body{}, engine::Transform{});
    joints[0] = w.spawn_with(engine::Transform::at(shoulder));
    joints[1] = w.spawn_with(engine::Transform::at(upper_bone));
    joints[2] = w.spawn_with(engine::Transform::at(lower_bone));
    engine::set_parent(w, joints[0], root);
    engine::set_parent(w, joints[1], joints[0]);
    engine::set_parent(w, joints[2], joints[1]);
  }
  math::float3 end() { return at(w, joints[2]); }
  math::float3 elbow() { return at(w, joints[1]); }
  math::float3 shoulder() { return at(w, joints[0]); }
};

TEST(Bend, ReachesTargetsWithinTheLimbAndStretchesNoFurtherThanMostOfIt) {
  struct Case {
    math::float3 target;
    float weight;
    math::float3 end;  // where the end joint must come to
  };
  // A 0.601 m arm hanging from (0, 1.5, 0), bent a little forward at the elbow.
  const Case cases[] = {
      {{0.0f, 1.5f, 0.4f}, 1.0f, {0.0f, 1.5f, 0.4f}},      // within reach: met exactly
      {{0.0f, 1.5f, 5.0f}, 1.0f, {0.0f, 1.5f, 0.5983f}},   // beyond: 99.5 % of the arm toward it
      {{0.0f, 0.95f, 0.3f}, 0.5f, {0.0f, 0.925f, 0.15f}},  // half way from the clip's end
  };
  for (const auto& c : cases) {
    Chain chain({0.0f, 1.5f, 0.0f}, {0.0f, -0.3f, 0.02f}, {0.0f, -0.3f, -0.02f});
    model::bend(chain.w, chain.joints, c.target, c.weight);
    const auto end = chain.end();
    EXPECT_NEAR(end.x, c.end.x, 1e-3f) << c.target.z;
    EXPECT_NEAR(end.y, c.end.y, 1e-3f) << c.target.z;
    EXPECT_NEAR(end.z, c.end.z, 1e-3f) << c.target.z;
    // Bones keep their lengths.
    EXPECT_NEAR(distance(chain.elbow(), chain.shoulder()), std::sqrt(0.09f + 0.0004f), 1e-4f);
    EXPECT_NEAR(distance(chain.end(), chain.elbow()), std::sqrt(0.09f + 0.0004f), 1e-4f);
  }
}

TEST(Bend, KeepsTheSideTheClipBendsTo) {
  for (float bent : {0.05f, -0.05f}) {
    Chain chain({0.0f, 1.5f, 0.0f}, {0.0f, -0.3f, bent}, {0.0f, -0.3f, -bent});
    model::bend(chain.w, chain.joints, {0.0f, 1.2f, 0.0f}, 1.0f);
    // Reaching straight up along the arm's line folds the elbow further to its own side.
    EXPECT_GT(chain.elbow().z * bent, 0.0f) << bent;
    EXPECT_NEAR(chain.end().y, 1.2f, 1e-3f);
  }
  // An arm lying on the reach line bends to the line's perpendicular: away from the line.
  Chain straight({0.0f, 1.5f, 0.0f}, {0.0f, -0.3f, 0.0f}, {0.0f, -0.3f, 0.0f});
  model::bend(straight.w, straight.joints, {0.0f, 1.1f, 0.0f}, 1.0f);
  const auto elbow = straight.elbow();
  EXPECT_GT(std::hypot(elbow.x, elbow.z), 0.05f);
  EXPECT_NEAR(straight.end().y, 1.1f, 1e-3f);
}

TEST(Bend, BonesWithoutLengthOrScaleLeaveNoNaN) {
  struct Case {
    const char* what;
    math::float3 upper, lower;
    math::float3 scale;
  };
  const Case cases[] = {
      {"no length", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
      {"shorter than the fold margin", {0, -0.001f, 0}, {0, -0.001f, 0.0001f}, {1, 1, 1}},
      {"one bone without length", {0, -0.3f, 0}, {0, 0, 0}, {1, 1, 1}},
      {"shoulder scaled to nothing", {0, -0.3f, 0.02f}, {0, -0.3f, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    Chain chain({0.0f, 1.5f, 0.0f}, c.upper, c.lower);
    chain.w.component<engine::Transform>(chain.joints[0]).scale = c.scale;
    model::bend(chain.w, chain.joints, {0.2f, 1.0f, 0.5f}, 1.0f);
    for (auto j : chain.joints) EXPECT_TRUE(finite(chain.w.component<engine::Transform>(j).rotation)) << c.what;
  }
}

// A match between the default fighters with every model system's inputs at hand.
struct Fight {
  engine::World w;
  Fight() {
    auto match = bridge::Match::described(kestrune::cli::Options{}, ASSETS);
    EXPECT_TRUE(match) << match.error();
    w.insert_resource(std::move(*match));
    model::Looks looks;
    for (auto& look : looks.looks) look.strikes["slash"] = model::Strike{.clip = "slash"};
    w.insert_resource(std::move(looks));
    w.insert_resource(engine::FixedTime{});
    w.res_mut<engine::FixedTime>().set_rate(60.0);
    tick(1.0 / 60.0);
    w.insert_resource(kestrune::cli::Options{});
  }
  void tick(double delta) {
    auto& clock = w.init_resource<engine::VirtualTime>();
    clock.delta = delta;
    clock.elapsed += delta;
  }
  bridge::Match& match() { return w.res_mut<bridge::Match>(); }
  model::Look& look(std::size_t side) { return w.res_mut<model::Looks>().looks[side]; }
  sim::fighter::Fighter& fighter(std::size_t side) { return match().world.fighters[side]; }
  // A changed copy of a side's definition.
  sim::data::FighterDef& def(std::size_t side) {
    auto copy = std::make_shared<sim::data::FighterDef>(match().world.def(side));
    owned[side] = copy;
    match().world.defs[side] = copy;
    return *copy;
  }
  // The index of the first move that hits.
  std::size_t hitting(std::size_t side) {
    const auto& moves = match().world.def(side).moves;
    for (std::size_t i = 0; i < moves.size(); ++i)
      if (!moves[i].hits.empty()) return i;
    ADD_FAILURE() << "no hitting move";
    return 0;
  }
  // The state for this step, entered fresh, so the interpolated frame is the step's own.
  void in(std::size_t side, State state, std::uint16_t frame) {
    fighter(side).state = state;
    fighter(side).state_frame = frame;
    match().previous.fighters[side].state = State::Idle{};
    if (state.is<State::Idle>()) match().previous.fighters[side].state = State::Walk{};
  }
  std::array<std::shared_ptr<sim::data::FighterDef>, 2> owned;
};

TEST(PlaceLimbs, AReachWeighsInBeforeTheHitAndLetsGoAfterIt) {
  struct Case {
    std::uint16_t frame;
    float weight;  // of the way from the clip's end toward the target
  };
  const Case cases[] = {{6, 0.0f},  {7, 0.0f},         {10, 0.6f}, {12, 1.0f},
                        {15, 1.0f}, {19, 3.0f / 7.0f}, {22, 0.0f}, {30, 0.0f}};
  for (const auto& c : cases) {
    Fight fight;
    const auto move = fight.hitting(0);
    fight.def(0).moves[move].hits[0].from = 12;
    fight.look(0).strikes["slash"].reach = std::tuple{model::Limb::RightArm, 0.35f, 1.3f};
    fight.in(0, State::Move{move}, c.frame);
    // The right arm of a body at the origin, turned to face +x, hangs at its side.
    auto& w = fight.w;
    const auto root = w.spawn_with(model::Body{{}, 0, 0.0f}, engine::Transform{});
    w.component<engine::Transform>(root).rotation =
        math::quatf::fromAxisAngle(math::float3{0, 1, 0}, std::numbers::pi_v<float> / 2);
    std::array<engine::Entity, 3> joints{};
    math::float3 offsets[] = {{-0.2f, 1.4f, 0.0f}, {0.0f, -0.28f, 0.03f}, {0.0f, -0.26f, 0.0f}};
    for (std::size_t j = 0; j < 3; ++j) {
      joints[j] = w.spawn_with(engine::Transform::at(offsets[j]));
      engine::set_parent(w, joints[j], j == 0 ? root : joints[j - 1]);
    }
    model::Animator animator;
    for (auto& limb : animator.limbs) limb = joints;
    w.insert(root, animator);
    const math::float3 before = at(w, joints[2]);
    model::place_limbs(w);
    const math::float3 target{0.35f, 1.3f, 0.0f};  // 0.35 m in front at 1.3 m, for a body facing +x
    const math::float3 wanted = before + std::min(c.weight, 1.0f) * (target - before);
    if (c.weight == 0.0f) {
      EXPECT_EQ(at(w, joints[2]), before) << c.frame;
    } else {
      EXPECT_NEAR(distance(at(w, joints[2]), wanted), 0.0f, 2e-3f) << c.frame;
    }
  }
}

// ---------------------------------------------------------------------------------------

TEST(Wings, FoldAtRestWithABreathAndSpreadInTheAir) {
  Fight fight;
  auto& w = fight.w;
  const auto left = w.spawn_with(model::Wing{{1, 0, 0, 0}, 0, 1.0f, 0.0f}, engine::Transform{});
  const auto right = w.spawn_with(model::Wing{{1, 0, 0, 0}, 0, -1.0f, 0.0f}, engine::Transform{});
  fight.in(0, State::Idle{}, 30);
  auto angle = [&](engine::Entity e) {
    const auto q = w.component<engine::Transform>(e).rotation;
    return 2.0f * std::atan2(q.y, q.w);
  };
  for (int i = 0; i < 5; ++i) {
    fight.tick(0.37);
    model::move_wings(w);
    const float t = static_cast<float>(w.res<engine::VirtualTime>().elapsed);
    EXPECT_NEAR(angle(left), 1.15f + 0.05f * std::sin(1.7f * t), 1e-4f);
    EXPECT_NEAR(angle(right), -(1.15f + 0.05f * std::sin(1.7f * t)), 1e-4f);
  }
  fight.in(0, State::Airborne{}, 0);
  fight.tick(1.0 / 9.0);
  model::move_wings(w);
  EXPECT_NEAR(w.component<model::Wing>(left).open, 1.0f - std::exp(-1.0f), 1e-4f);
}

TEST(Tail, GoesLimpWhenKnockedOutAndKeepsSwayingAfterHours) {
  Fight fight;
  auto& w = fight.w;
  std::array<engine::Entity, 3> bones{};
  for (std::uint8_t i = 0; i < 3; ++i) bones[i] = w.spawn_with(model::Tail{{1, 0, 0, 0}, 1, i}, engine::Transform{});
  fight.in(1, State::KnockedOut{}, 10);
  for (int i = 0; i < 600; ++i) {
    fight.tick(1.0 / 60.0);
    model::move_tail(w);
  }
  const auto first = w.component<engine::Transform>(bones[0]).rotation;
  EXPECT_NEAR(2.0f * std::atan2(first.z, first.w), 0.75f, 1e-3f);
  EXPECT_NEAR(first.x, 0.0f, 1e-3f);
  for (std::size_t i = 1; i < 3; ++i) EXPECT_NEAR(w.component<engine::Transform>(bones[i]).rotation.w, 1.0f, 1e-5f);

  // Calm for a week of game time: the sway still moves from one frame to the next.
  fight.in(1, State::Idle{}, 10);
  for (int i = 0; i < 600; ++i) {
    fight.tick(1000.0);
    model::move_tail(w);
  }
  fight.tick(1.0 / 60.0);
  model::move_tail(w);
  const auto before = w.component<engine::Transform>(bones[0]).rotation;
  fight.tick(1.0 / 60.0);
  model::move_tail(w);
  const auto after = w.component<engine::Transform>(bones[0]).rotation;
  EXPECT_TRUE(finite(after));
  EXPECT_GT(std::abs(after.x - before.x) + std::abs(after.z - before.z), 1e-4f);
}

// ---------------------------------------------------------------------------------------

// Two bound fighters with heads and necks placed as the last propagation left them.
struct Faces : Fight {
  engine::Handle<engine::Material> eyes;
  std::array<engine::Entity, 2> heads{}, necks{};
  Faces() {
    auto& paints = w.init_resource<engine::Assets<engine::Material>>();
    // An eyes material as binding makes it: looking ahead, eyes open.
    engine::Material material;
    material.params["gaze"] = math::float4{0.0f, 0.0f, 1.0f, 0.0f};
    material.params["lids"] = math::float4{0.0f};
    eyes = paints.add(material);
    for (std::size_t side = 0; side < 2; ++side) {
      heads[side] = w.spawn_with(engine::GlobalTransform{});
      necks[side] = w.spawn_with(engine::GlobalTransform{});
      model::Animator animator;
      animator.neck = necks[side];
      if (side == 0) animator.eyes = std::pair{eyes, heads[side]};
      w.spawn_with(model::Body{{}, side, 0.0f}, animator);
    }
  }
  void place(engine::Entity e, math::mat4f m) { w.component<engine::GlobalTransform>(e).matrix = m; }
  math::float4 gaze() {
    const auto& m = w.res<engine::Assets<engine::Material>>().at(eyes);
    auto it = m.params.find("gaze");
    return it == m.params.end() ? math::float4{0.0f} : std::get<math::float4>(it->second);
  }
  std::uint64_t version() { return w.res<engine::Assets<engine::Material>>().version(eyes); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) model::look(w);
  }
};

TEST(Look, FollowsTheOpponentWithinItsLimits) {
  struct Case {
    math::float3 neck;
    float x, y;
  };
  const Case cases[] = {
      {{0.0f, 0.0f, 3.0f}, 0.0f, 0.0f},    // straight ahead
      {{20.0f, 0.0f, 3.0f}, 0.18f, 0.0f},  // far to the side: held at the limit
      {{30.0f, 0.0f, 3.0f}, 0.0f, 0.0f},   // so far that it is no longer in front of the face
      {{0.0f, 9.0f, 3.0f}, 0.0f, -0.1f},   // far above
      {{1.0f, 0.0f, -3.0f}, 0.0f, 0.0f},   // behind the head
  };
  for (const auto& c : cases) {
    Faces faces;
    faces.fighter(0).health = 100;
    faces.place(faces.necks[1], math::mat4f::translation(c.neck));
    faces.frames(120);
    // The material lags the smoothed gaze by at most what is worth a write.
    EXPECT_NEAR(faces.gaze().x, c.x, 0.012f) << c.neck.x;
    EXPECT_NEAR(faces.gaze().y, c.y, 0.012f) << c.neck.y;
  }
}

TEST(Look, WritesOnlyChangesTheEyeWouldShow) {
  Faces faces;
  faces.fighter(0).health = 100;
  const auto fresh = faces.version();
  // The opponent a little to the side: one frame moves the gaze by less than 0.012.
  faces.place(faces.necks[1], math::mat4f::translation(math::float3{0.1f, 0.0f, 3.0f}));
  faces.frames(1);
  EXPECT_EQ(faces.version(), fresh);
  faces.frames(120);
  EXPECT_GT(faces.version(), fresh);
  EXPECT_GT(faces.gaze().x, 0.012f);
  const auto settled = faces.version();
  faces.frames(10);
  EXPECT_EQ(faces.version(), settled);

  // A head scaled to nothing is left alone.
  Faces flat;
  flat.fighter(0).health = 100;
  flat.place(flat.heads[0], math::mat4f::scaling(math::float3{0.0f}));
  flat.place(flat.necks[1], math::mat4f::translation(math::float3{20.0f, 0.0f, 3.0f}));
  const auto untouched = flat.version();
  flat.frames(5);
  EXPECT_EQ(flat.version(), untouched);
}

// ---------------------------------------------------------------------------------------

TEST(Vanish, HidesAWarpFromFourFramesBeforeItToTwoAfter) {
  struct Case {
    std::uint16_t at;
    std::uint16_t frame;
    bool hidden;
  };
  const Case cases[] = {{2, 0, true},  {2, 4, true},   {2, 5, false},  {10, 5, false},
                        {10, 6, true}, {10, 12, true}, {10, 13, false}};
  for (const auto& c : cases) {
    Fight fight;
    const auto move = fight.hitting(0);
    fight.def(0).moves[move].warp = sim::data::WarpDef{c.at, 500};
    fight.in(0, State::Move{move}, c.frame);
    const auto body = fight.w.spawn_with(model::Body{{}, 0, 0.0f}, engine::Visibility{});
    model::vanish(fight.w);
    EXPECT_EQ(!fight.w.component<engine::Visibility>(body).visible, c.hidden) << c.at << " " << c.frame;
  }
}

// The default fighters in a Damnation, side 0 performing it with the arena's scene.
struct Damnation : Fight {
  std::array<engine::Entity, 2> bodies{};
  Damnation(model::Scene scene, kestrune::cli::Gore gore, std::uint16_t frame) {
    w.res_mut<model::Looks>().kill = std::move(scene);
    w.res_mut<kestrune::cli::Options>().gore = gore;
    in(0, State::Damning{0}, frame);
    in(1, State::Damned{0}, frame);
    for (std::size_t side = 0; side < 2; ++side)
      bodies[side] = w.spawn_with(model::Body{{}, side, 0.0f}, engine::Visibility{});
  }
  bool shown(engine::Entity e) { return w.component<engine::Visibility>(e).visible; }
};

model::ActEntry act(std::uint16_t from, std::uint16_t to, model::Act::Kind kind) {
  return {from, to, model::Act{kind}};
}

TEST(Vanish, TheVictimGoesWithItsActsOrLateWithoutGore) {
  using Kind = model::Act::Kind;
  using kestrune::cli::Gore;
  struct Case {
    std::uint16_t strike;
    std::vector<model::ActEntry> acts;
    Gore gore;
    std::uint16_t frame;
    bool hidden;
  };
  const Case cases[] = {
      {200, {}, Gore::Off, 253, false},
      {200, {}, Gore::Off, 254, true},
      {65500, {}, Gore::Off, 0, false},  // a blow this late never comes, and never wraps round
      {65500, {}, Gore::Off, 200, false},
      {200, {act(100, 160, Kind::Dissolve)}, Gore::Full, 159, false},
      {200, {act(100, 160, Kind::Dissolve)}, Gore::Full, 160, true},
      {200, {act(90, 95, Kind::Burst)}, Gore::Reduced, 90, true},
      {200, {act(90, 95, Kind::Burst)}, Gore::Off, 120, false},
      {200, {act(90, 95, Kind::Vanish)}, Gore::Off, 90, true},
  };
  for (const auto& c : cases) {
    model::Scene scene;
    scene.strike = c.strike;
    scene.acts = c.acts;
    Damnation d(scene, c.gore, c.frame);
    model::vanish(d.w);
    EXPECT_EQ(!d.shown(d.bodies[1]), c.hidden) << c.strike << " " << c.frame;
    EXPECT_TRUE(d.shown(d.bodies[0]));
  }
}

TEST(ShowParts, TheVictimLosesItsHeadAtTheFirstSeverWithFullGoreOnly) {
  using Kind = model::Act::Kind;
  using kestrune::cli::Gore;
  struct Case {
    Gore gore;
    std::uint16_t frame;
    bool off;
  };
  const Case cases[] = {
      {Gore::Full, 29, false}, {Gore::Full, 30, true}, {Gore::Reduced, 40, false}, {Gore::Off, 40, false}};
  for (const auto& c : cases) {
    model::Scene scene;
    scene.acts = {act(30, 40, Kind::Sever), act(10, 20, Kind::Sever)};
    Damnation d(scene, c.gore, c.frame);
    d.w.insert_resource(kestrune::loading::Ready{true});
    std::array<std::array<engine::Entity, 3>, 2> parts{};
    for (std::size_t side = 0; side < 2; ++side)
      for (auto kind : {model::PartKind::HeadOn, model::PartKind::Stump, model::PartKind::HeadLoose})
        parts[side][static_cast<std::size_t>(kind) - 1] = d.w.spawn_with(model::Part{side, kind});
    model::show_parts(d.w);
    EXPECT_EQ(d.shown(parts[1][0]), !c.off) << c.frame;
    EXPECT_EQ(d.shown(parts[1][1]), c.off) << c.frame;
    EXPECT_FALSE(d.shown(parts[1][2]));
    EXPECT_TRUE(d.shown(parts[0][0]));
    EXPECT_FALSE(d.shown(parts[0][1]));
  }
  // Until the match is ready every part is drawn.
  Damnation loading(model::Scene{}, Gore::Full, 0);
  const auto loose = loading.w.spawn_with(model::Part{0, model::PartKind::HeadLoose});
  model::show_parts(loading.w);
  EXPECT_TRUE(loading.shown(loose));
}

// ---------------------------------------------------------------------------------------

TEST(ThrowWeapon, EachMeshOfTheWeaponFliesBehindItsProjectileAndTheHandIsEmpty) {
  Fight fight;
  auto& w = fight.w;
  w.insert_resource(kestrune::loading::Ready{true});
  const auto move = fight.hitting(1);
  auto& def = fight.def(1);
  sim::data::ProjectileDef projectile;
  projectile.spawn = 5;
  def.moves[move].projectile = projectile;
  fight.look(1).spells[std::string(model::look_name(def.moves[move]))] = model::Magic::Thrown;
  const auto weapon = w.spawn_with(model::Part{1, model::PartKind::Weapon}, engine::Visibility{});
  for (int i = 0; i < 3; ++i) {
    const auto piece =
        w.spawn_with(engine::MeshRenderer{engine::Handle<engine::Mesh>{static_cast<std::uint32_t>(i + 1)}, {}});
    engine::set_parent(w, piece, weapon);
  }
  auto& match = fight.match();
  match.world.projectiles = {sim::world::Projectile{1, move, 2000, 1200, 0, -1, 8}};
  match.previous.projectiles = {sim::world::Projectile{1, move, 2100, 1200, 0, -1, 7}};
  model::throw_weapon(w);
  model::show_parts(w);
  int copies = 0;
  for (auto [e, flying] : w.query<model::Flying>()) {
    ++copies;
    const auto& place = w.component<engine::Transform>(e);
    EXPECT_NEAR(place.translation.x, 2.9f, 1e-5f);
    EXPECT_NEAR(place.translation.y, 1.2f, 1e-5f);
    EXPECT_EQ(place.scale, math::float3{0.01f});
    // +Y along the flight (-x), spun by 8 steps of a quarter radian about it.
    const auto along = place.rotation * math::float3{0, 1, 0};
    EXPECT_NEAR(along.x, -1.0f, 1e-5f);
    const auto side = place.rotation * math::float3{0, 0, 1};
    EXPECT_NEAR(std::atan2(-side.y, side.z), -2.0f, 1e-4f);
    EXPECT_EQ(w.component<engine::MeshRenderer>(e).layers, model::FLYING_LAYERS);
  }
  EXPECT_EQ(copies, 3);
  EXPECT_FALSE(w.component<engine::Visibility>(weapon).visible);

  // The projectile is gone: so are the copies, and the hand holds the weapon again.
  match.world.projectiles.clear();
  model::throw_weapon(w);
  model::show_parts(w);
  EXPECT_EQ(w.query<model::Flying>().entities_list().size(), 0U);
  EXPECT_TRUE(w.component<engine::Visibility>(weapon).visible);
}

}  // namespace
