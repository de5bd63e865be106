/*
 * Checks the arena code in three layers: helpers that turn definitions, names and times into plain
 * values; the build that puts an arena on stage; and the systems that discover props and watch a
 * loading scene. The value tests compare against numbers worked out by hand and need no world. The
 * build tests share the Stage fixture, which applies queued commands after a build so that queries
 * see the result. The last two tests drive an App instead, where the order of inserting resources,
 * spawning and updating is part of what is checked.
 */
#include "kestrune_game/arena/arena_scene.hpp"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "engine/image.hpp"

namespace kestrune::arena {
namespace {

// Tolerance for values that went through float trigonometry or interpolation. Looser literals
// stand where a rounded constant such as 0.214 or a finite time step adds error of its own.
constexpr float EPS = 1e-4f;

// The angle about Z of a rotation that turns only about Z.
float angle_z(const math::quatf& q) { return 2.0f * std::atan2(q.z, q.w); }

// The rest pose is off the origin and scaled by 2, so a pose function that dropped the rest
// translation or scale would give a different answer. The rotation is written w first and is the
// identity, which lets angle_z read an added turn directly.
const engine::Transform NODE{{1.0f, 2.0f, -3.0f}, {1, 0, 0, 0}, {2.0f, 2.0f, 2.0f}};

TEST(ArenaSurroundings, CubeFaces) {
  EXPECT_EQ(linear(1.0f), 1.0f);
  // The power part of the sRGB curve: ((0.5 + 0.055) / 1.055) ^ 2.4 is about 0.214. Dark values
  // such as 0.04 lie on the straight part and are divided by 12.92 instead.
  EXPECT_NEAR(linear(0.5f), 0.214f, 1e-3f);
  // Negative input comes back unchanged; it is not sent through the divide by 12.92.
  EXPECT_EQ(linear(-0.25f), -0.25f);
  EXPECT_NEAR(linear(0.04f), 0.04f / 12.92f, 1e-7f);
  EXPECT_GT(linear(2.0f), 1.0f);  // not clamped

  // The arguments run from above, through the sides, to below. One distinct grey for each makes a
  // swapped face visible.
  const auto texels = surroundings_texels({1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0, 0, 0});
  ASSERT_EQ(texels.size(), 24u);  // six faces of one texel, four halves each: 48 bytes
  // Face f starts at half-float 4 * f, so +Y, which is face 2, covers elements 8 to 11.
  const auto face = [&](std::size_t f) {
    return std::vector<std::uint16_t>(texels.begin() + static_cast<long>(f * 4),
                                      texels.begin() + static_cast<long>(f * 4 + 4));
  };
  // 0x3c00 is 1.0 as a 16-bit half float. Black still carries it in its fourth element, because
  // alpha stays at one whatever the colour.
  const std::vector<std::uint16_t> white{0x3c00, 0x3c00, 0x3c00, 0x3c00};
  const std::vector<std::uint16_t> black{0, 0, 0, 0x3c00};
  EXPECT_EQ(face(2), white);  // +Y: above
  EXPECT_EQ(face(3), black);  // -Y: below
  // In cube-map order +X, -X, +Y, -Y, +Z, -Z these four are the sides. Their 0.5 input must arrive
  // as linear 0.214.
  for (std::size_t f : {0u, 1u, 4u, 5u}) {
    EXPECT_NEAR(engine::from_half(face(f)[0]), 0.214f, 1e-3f) << f;
    EXPECT_EQ(face(f)[3], 0x3c00);
  }
  // Equal colours light alike from every side.
  const auto even = surroundings_texels({0.3f, 0.2f, 0.1f}, {0.3f, 0.2f, 0.1f}, {0.3f, 0.2f, 0.1f});
  // i % 4 picks the same channel of face 0, so the other five faces are compared with the first
  // one bit for bit.
  for (std::size_t i = 4; i < 24; ++i) EXPECT_EQ(even[i], even[i % 4]);
}

// The block packs a colour with one scalar in the fourth component, for example night with stars
// in row 0 and cloud with cover in row 1. Changing the order of rows or components here has to go
// together with the shader that reads them.
TEST(ArenaSky, BlockLayout) {
  SkyDef sky;
  sky.night = {0.1f, 0.2f, 0.3f};
  sky.stars = 0.9f;
  sky.cloud = {0.4f, 0.5f, 0.6f};
  sky.cover = 0.35f;
  sky.horizon = {{0.7f, 0.8f, 0.9f}, -0.5f};
  sky.glow = {{1.0f, 0.5f, 0.25f}, 0.0f};
  sky.at = {0.35f, 0.42f};
  sky.size = 0.06f;
  sky.speed = 0.01f;
  // The shine travels to the shader as a float code in row 4, counted from 1. The loop changes
  // nothing else, so the other rows must stay the same for the three kinds.
  for (auto [shine, code] : {std::pair{SkyShine::Tear, 1.0f}, {SkyShine::Disc, 2.0f}, {SkyShine::Aurora, 3.0f}}) {
    sky.shine = shine;
    const auto b = sky_block(sky);
    EXPECT_EQ(b[4], (math::float4{0.35f, 0.42f, 0.06f, code}));
    EXPECT_EQ(b[0], (math::float4{0.1f, 0.2f, 0.3f, 0.9f}));
    EXPECT_EQ(b[1], (math::float4{0.4f, 0.5f, 0.6f, 0.35f}));
    EXPECT_EQ(b[2], (math::float4{0.7f, 0.8f, 0.9f, -0.5f}));  // passed through, negative too
    EXPECT_EQ(b[3], (math::float4{1.0f, 0.5f, 0.25f, 0.0f}));
    EXPECT_EQ(b[5], (math::float4{0.01f, 0.0f, 0.0f, 0.0f}));  // a new sky has no flash
  }
  static_assert(sizeof(std::array<math::float4, 6>) == 96, "the sky shader reads a 96-byte block");
  const auto m = sky_material(sky);
  EXPECT_EQ(m.package, "sky");
  EXPECT_EQ(m.params.size(), 6u);
}

// Two calls with the same definition give two separate images with equal texels, while inside one
// call the diffuse and specular handles name the same image. Code that releases or replaces one
// arena's cube can therefore leave the other's alone.
TEST(ArenaSurroundings, EachCallAddsItsOwnCube) {
  ArenaDef def;
  def.ambient = {520.0f, {0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.3f}, {0.1f, 0.1f, 0.1f}};
  engine::Assets<engine::Image> images;
  const auto a = surroundings(def, images);
  const auto b = surroundings(def, images);
  EXPECT_EQ(a.intensity, 520.0f);
  EXPECT_EQ(a.diffuse, a.specular);
  EXPECT_NE(a.diffuse, b.diffuse);
  const auto* first = images.get(a.diffuse);
  const auto* second = images.get(b.diffuse);
  // Both pointers are dereferenced below, so a failed lookup has to end the test here.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->rgba, second->rgba);
  EXPECT_EQ(first->faces, 6u);
}

TEST(ArenaBuild, BeamLights) {
  ArenaDef def;
  // The third beam stands straight above the aim point, (0, 9, 0) over (0, 1, 0). Its direction is
  // parallel to the Y axis, where a look-at built on a Y up vector finds no sideways axis, so this
  // case guards against a broken rotation.
  def.beams = {Beam{{1, 1, 1}, 9000, {-6, 14, 8}}, Beam{{0.5f, 0.5f, 1}, 1800, {8, 6, -6}},
               Beam{{1, 0, 0}, 500, {0, 9, 0}}};
  for (auto q : {save::Quality::Low, save::Quality::Medium, save::Quality::Ultra}) {
    const auto lights = beam_lights(def, q);
    ASSERT_EQ(lights.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(lights[i].flare.index, i);
      // The first beam in the definition is the key light, so the order of def.beams carries
      // meaning.
      EXPECT_EQ(lights[i].flare.key, i == 0);
      EXPECT_EQ(lights[i].flare.illuminance, def.beams[i].illuminance);
      EXPECT_EQ(lights[i].light.illuminance, def.beams[i].illuminance);
      // Only the key light casts shadows, and not at Low; its cascades are there either way.
      EXPECT_EQ(lights[i].light.shadows, i == 0 && q != save::Quality::Low);
      EXPECT_EQ(lights[i].shadows.cascades.has_value(), i == 0);
      // Each shines from its point towards (0, 1, 0), also straight down.
      const auto forward = lights[i].place.rotation * math::float3{0, 0, -1};
      // Both vectors have length one, so a dot product of 1 means the light's forward axis, -Z,
      // points at the aim point.
      const auto want = normalize(math::float3{0, 1, 0} - lights[i].place.translation);
      EXPECT_NEAR(dot(forward, want), 1.0f, 1e-4f);
    }
  }
  EXPECT_TRUE(beam_lights(ArenaDef{}, save::Quality::High).empty());
}

TEST(ArenaBuild, FogAndLampColours) {
  ArenaDef def;
  def.fog = {{1.0f, 0.5f, 0.0f}, 0.045f};
  def.fire = {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f}, 36000.0f};
  const auto f = fog(def);
  EXPECT_EQ(f.density, 0.045f);
  EXPECT_FLOAT_EQ(f.color.r, 1.0f);
  EXPECT_NEAR(f.color.g, 0.214f, 1e-3f);  // sRGB into linear light
  const auto lamp = lamp_light(def);
  EXPECT_NEAR(lamp.color.r, 0.214f, 1e-3f);
  // The starting intensity is fixed and does not follow the 36000 in def.fire. burn_fire
  // overwrites it with the fire's strength times its flicker.
  EXPECT_EQ(lamp.intensity, 1'000'000.0f);
  EXPECT_EQ(lamp.range, 9.0f);
  EXPECT_FALSE(lamp.shadows);
}

TEST(ArenaNames, NamePhaseIsTheByteSum) {
  // "ab" gives 0.37 * 195 = 72.15. The phase depends on the name alone, so the same prop starts at
  // the same point of its motion in each run.
  EXPECT_FLOAT_EQ(name_phase("ab"), 0.37f * (97 + 98));
  // Read as a signed char this byte would be -1 and give -0.37.
  EXPECT_FLOAT_EQ(name_phase("\xff"), 0.37f * 255);  // bytes count unsigned
}

// One row per name: which role it gets and the numbers that matter.
struct NameCase {
  std::string name;
  std::size_t kind;    // index into Role, or NONE
  // What a holds depends on the role: drift height, flight radius, wing side, waltz phase, spin
  // speed or swing amplitude. b is the wing's phase or the swing's speed.
  float a = 0, b = 0;  // the role's first numbers (see check below)
  // Candle for a fire, tick for a spin.
  bool flag = false;
};
// Lies outside the role indices 0 to 7 used in the table, so it cannot be mistaken for a real
// role.
constexpr std::size_t NONE = 99;

// Runs role over names that hit a rule, just miss one, or carry a bad number. A bad or missing
// number falls back to the role's default and does not reject the name; an unknown prefix gives no
// role.
TEST(ArenaNames, RuleTable) {
  // How the numbers are read: a flight's digits are tenths of a metre, so 35 gives 3.5 and 120
  // gives 12, with 4 as the default. A wing's number is multiplied by 1.9, so 20 gives phase 38
  // and 3 gives 5.7. A pass number is a third of a loop, so pass_2 gives 2/3. Names are case
  // sensitive, and "ground" has to match whole.
  const std::vector<NameCase> cases{
      {"fly_", 2, 4.0f},
      {"fly_raven_35", 2, 3.5f},
      {"fly_raven_120", 2, 12.0f},
      {"fly_raven", 2, 4.0f},
      {"fly_bat_", 2, 4.0f},
      // Only plain digits are a number: no infinity, no nan, no sign, no point, no huge run.
      {"fly_raven_inf", 2, 4.0f},
      {"fly_raven_nan", 2, 4.0f},
      {"fly_raven_-5", 2, 4.0f},
      {"fly_raven_1e9", 2, 4.0f},
      {"fly_raven_99999999999999999999", 2, 4.0f},
      {"float_rock", 1, 0.5f},
      {"float_stone", 1, 0.22f},
      {"float_spire", 1, 0.22f},
      {"halo_s1", 1, 0.5f},
      {"float_", 1, 0.5f},
      {"float", NONE},
      {"lamp_candle_left", 0, 0, 0, true},
      {"lamp_torch", 0, 0, 0, false},
      {"lamp_candl", 0, 0, 0, false},
      {"spin_wheel_2", 5, 0.35f},
      {"spin_wheel_0", 5, 0.35f},
      {"spin_wheel_1", 5, -0.52f},
      {"spin_hand_minute", 5, -0.1047f, 0, true},
      {"spin_hand_hour", 5, -0.0087f, 0, false},
      {"swing_chain_blade", 6, 0.42f, 1.35f},
      {"swing_bell", 6, 0.028f, 0.8f},
      {"swing", NONE},
      // Wings: side, phase, rate.
      {"wing_r20", 3, 1.0f, 38.0f},
      {"wing_r_20", 3, 1.0f, 38.0f},
      {"wing_r_25", 3, 1.0f, 47.5f},
      {"wing_l3", 3, -1.0f, 5.7f},
      {"wing_left", 3, -1.0f, 0.0f},
      {"wing_l.001", 3, -1.0f, 0.0f},
      // Names too short for the side letter or the number read nothing past their end.
      {"wing_", 3, -1.0f, 0.0f},
      {"wing_r", 3, 1.0f, 0.0f},
      {"wing_r_", 3, 1.0f, 0.0f},
      {"wing_rinf", 3, 1.0f, 0.0f},
      {"wing_r\xc3\xa9", 3, 1.0f, 0.0f},
      {"pass_1", 4, 1.0f / 3.0f},
      {"pass_2", 4, 2.0f / 3.0f},
      {"ground", 7},
      {"Ground", NONE},
      {"ground_1", NONE},
      {"fly", NONE},
      {"", NONE},
      {"tree_3", NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = role(c.name, NODE);
    if (c.kind == NONE) {
      EXPECT_FALSE(got);
      // There is no role to look into, and reading the empty optional below would be undefined.
      continue;
    }
    ASSERT_TRUE(got);
    // Fatal on purpose: with the wrong role the chain below would compare the row's numbers with
    // some other type's fields. Landmark, index 7, has no numbers, so this check is its whole
    // test.
    ASSERT_EQ(got->index(), c.kind);
    if (const auto* f = std::get_if<Fire>(&*got)) {
      EXPECT_EQ(f->candle, c.flag);
      EXPECT_FLOAT_EQ(f->phase, name_phase(c.name));
      // The ember debt starts at nothing; burn_fire adds to it with each frame's time.
      EXPECT_EQ(f->embers, 0.0f);
    } else if (const auto* d = std::get_if<Drift>(&*got)) {
      EXPECT_FLOAT_EQ(d->height, c.a);
      EXPECT_FLOAT_EQ(d->phase, name_phase(c.name));
      EXPECT_EQ(d->rest.translation, NODE.translation);
    } else if (const auto* fl = std::get_if<Flight>(&*got)) {
      EXPECT_FLOAT_EQ(fl->radius, c.a);
      EXPECT_EQ(fl->centre, NODE.translation);
    } else if (const auto* w = std::get_if<Wing>(&*got)) {
      EXPECT_EQ(w->side, c.a);
      EXPECT_NEAR(w->phase, c.b, EPS);
      // Expected from the row's own phase: the wings numbered 20 and 25 have phases 38 and 47.5
      // and beat at 13, while those numbered 3 or without a number beat at 6.5.
      EXPECT_EQ(w->rate, c.b >= 38.0f ? 13.0f : 6.5f);
    } else if (const auto* p = std::get_if<Waltz>(&*got)) {
      EXPECT_FLOAT_EQ(p->phase, c.a);
      EXPECT_EQ(p->home, NODE.translation);
    } else if (const auto* s = std::get_if<Spin>(&*got)) {
      EXPECT_FLOAT_EQ(s->speed, c.a);
      EXPECT_EQ(s->tick, c.flag);
    } else if (const auto* sw = std::get_if<Swing>(&*got)) {
      EXPECT_FLOAT_EQ(sw->amplitude, c.a);
      EXPECT_FLOAT_EQ(sw->speed, c.b);
      EXPECT_FLOAT_EQ(sw->phase, name_phase(c.name));
    }
  }
}

TEST(ArenaNames, SparedShadows) {
  // Two sorts of match: "wing_", "fly_" and "pass_" work as prefixes, underscore included, while
  // "ground_mesh" and "roof" have to be the entire name. The discovery test shows the effect: a
  // spared mesh has its shadow casting switched off.
  for (const char* name : {"wing_l.001", "fly_bat", "fly_", "pass_3", "wing_", "ground_mesh", "roof"})
    EXPECT_TRUE(spared(name)) << name;
  // Near misses: a prefix without its underscore, and a whole-name entry with something added.
  for (const char* name : {"lamp_torch", "fly", "flyx", "pass", "ground", "ground_mesh2", "roofs", "vault", ""})
    EXPECT_FALSE(spared(name)) << name;
}

TEST(ArenaMotion, TickingClock) {
  EXPECT_NEAR(tick_time(7.0f), 7.0f, EPS);
  // The hand springs to the next whole second and rings around it. At 0.12 s into second 7 the
  // ring is 0.5 * sin(40 * 0.12) * exp(-14 * 0.12), about -0.093, which gives the 7.907 checked
  // below.
  EXPECT_NEAR(tick_time(7.12f), 8.0f + 0.5f * std::sin(4.8f) * std::exp(-1.68f), 1e-3f);
  EXPECT_NEAR(tick_time(7.12f), 7.907f, 1e-3f);
  // Half a second in, the ring has decayed to at most 0.5 * exp(-7), about 0.0005, which is inside
  // the tolerance.
  for (float t = 7.5f; t < 8.0f; t += 0.01f) EXPECT_NEAR(tick_time(t), 8.0f, 1e-3f) << t;
  // The ossuary's minute hand jumps once a second, the hour hand turns smoothly.
  const Spin minute{{1, 0, 0, 0}, -0.1047f, true};
  const Spin hour{{1, 0, 0, 0}, -0.0087f, false};
  EXPECT_NEAR(angle_z(spin_pose(minute, 3.0f)), -0.1047f * 3.0f, EPS);
  // At 3.6 s the ticking hand already stands on second 4, so its angle is four steps and not 3.6.
  EXPECT_NEAR(angle_z(spin_pose(minute, 3.6f)), -0.1047f * 4.0f, 1e-3f);
  EXPECT_NEAR(angle_z(spin_pose(minute, 3.9f)), angle_z(spin_pose(minute, 3.6f)), 1e-3f);
  EXPECT_NEAR(angle_z(spin_pose(hour, 3.5f)), -0.0087f * 3.5f, EPS);
}

TEST(ArenaMotion, SpinKeepsItsRestTurn) {
  const auto rest = math::quatf::fromAxisAngle(math::float3{1, 0, 0}, 0.5f);
  const auto q = spin_pose(Spin{rest, 0.35f, false}, 2.0f);
  // The order matters: the rest turn stands on the left, so the prop spins about its own tilted Z
  // axis. The rest turn is about X, which makes the opposite order a different rotation. The angle
  // is 0.35 * 2 = 0.7.
  const auto want = rest * rot_z(0.7f);
  // The dot product of two unit quaternions is the cosine of half the angle between them, so EPS
  // lets through about 0.028 rad.
  EXPECT_NEAR(dot(q, want), 1.0f, EPS);
}

// A dancer crosses 18 metres along X, from 9 left of home to 9 right of it, then jumps back to the
// start. At 23 s, half the loop, it passes home; a phase of 1/3 adds 6 metres at the start.
TEST(ArenaMotion, MasqueradeWaltzLoopsIn46Seconds) {
  const Waltz w{{2.0f, 0.0f, -6.0f}, 0.0f};
  const engine::Transform now{{0, 0, 0}, {1, 0, 0, 0}, {3, 3, 3}};
  EXPECT_NEAR(waltz_pose(w, now, 0.0f).translation.x, 2.0f - 9.0f, EPS);
  EXPECT_NEAR(waltz_pose(w, now, 45.99f).translation.x, 2.0f + 9.0f, 0.01f);
  EXPECT_NEAR(waltz_pose(w, now, 46.0f).translation.x, 2.0f - 9.0f, EPS);
  EXPECT_NEAR(waltz_pose(w, now, 23.0f).translation.x, 2.0f, EPS);
  const auto t = waltz_pose(w, now, 10.0f);
  EXPECT_NEAR(t.translation.z, -6.0f, EPS);
  // The height may bob by 0.03 around home.
  EXPECT_NEAR(std::abs(t.translation.y), 0.0f, 0.03f + EPS);
  // Waltz stores a home point but no scale, so the scale has to come from the node's current
  // transform.
  EXPECT_EQ(t.scale, now.scale);
  // A third of a loop on.
  EXPECT_NEAR(waltz_pose(Waltz{{0, 0, 0}, 1.0f / 3.0f}, now, 0.0f).translation.x, 18.0f / 3.0f - 9.0f, EPS);
}

TEST(ArenaMotion, DriftBobsAroundItsRest) {
  const Drift d{NODE, 0.0f, 0.5f};
  const auto at0 = drift_pose(d, 0.0f);
  EXPECT_NEAR(at0.translation.y, 2.0f, EPS);
  // At phase 0 the sideways sway starts at its full 0.06 * height = 0.03, while the vertical bob
  // starts at zero.
  EXPECT_NEAR(at0.translation.x, 1.0f + 0.06f * 0.5f, EPS);
  EXPECT_EQ(at0.scale, NODE.scale);
  // A quarter turn at 0.35 rad/s, about 4.49 s, where the sine is 1 and the bob reaches its full
  // height of 0.5 above the rest Y of 2.
  const float t = std::numbers::pi_v<float> / 2.0f / 0.35f;
  EXPECT_NEAR(drift_pose(d, t).translation.y, 2.5f, EPS);
}

TEST(ArenaMotion, FlightLoops) {
  // Radius 1 circles at the 2-metre floor's 1.3 rad/s on a loop of radius about 1.
  const Flight small{{0, 3, 0}, 0.0f, 1.0f};
  for (float t : {0.0f, 1.0f, 2.5f}) {
    const auto p = flight_pose(small, t).translation;
    const float u = 1.3f * t;
    // The radius breathes three times a lap between 0.82 and 1.18, and Z is squashed to 0.6. At
    // time 0 that puts the flyer at x = 1.18, z = 0.
    const float k = 1.0f + 0.18f * std::cos(3.0f * u);
    EXPECT_NEAR(p.x, k * std::cos(u), 1e-3f);
    EXPECT_NEAR(p.z, 0.6f * k * std::sin(u), 1e-3f);
  }
  // Radius 0 stays at its centre, heads along +X and does not bank.
  const auto still = flight_pose(Flight{{1, 2, 3}, 0.0f, 0.0f}, 5.0f);
  // Exact equality holds because a radius of 0 leaves no offset from the centre.
  EXPECT_EQ(still.translation, (math::float3{1, 2, 3}));
  // Forward is -Z, the same convention the beam lights use. Standing still gives no travel to take
  // a heading from, so this case needs a fixed one.
  const auto forward = still.rotation * math::float3{0, 0, -1};
  EXPECT_NEAR(forward.x, 1.0f, EPS);
  EXPECT_NEAR((still.rotation * math::float3{0, 1, 0}).y, 1.0f, EPS);
  // The node's own scale is replaced by 1.
  EXPECT_EQ(flight_pose(Flight{{0, 0, 0}, 0.2f, 5.0f}, 1.0f).scale, math::float3{1.0f});
}

TEST(ArenaMotion, FlightFacesItsTravel) {
  for (float phase : {0.2f, 0.7f}) {
    SCOPED_TRACE(phase);
    const Flight f{{0, 0, 0}, phase, 5.0f};
    const auto a = flight_pose(f, 3.0f);
    // A step of 0.05 s is short enough for the chord between two positions to stand in for the
    // direction of travel.
    const auto b = flight_pose(f, 3.05f);
    const auto moved = normalize(b.translation - a.translation);
    // 0.95 is the cosine of about 18 degrees, which leaves room for the curve inside the step.
    // Banking turns the flyer about its forward axis and so does not affect this.
    EXPECT_GT(dot(a.rotation * math::float3{0, 0, -1}, moved), 0.95f);
  }
  // Opposite senses about the vertical.
  const auto sense = [](float phase) {
    const Flight f{{0, 0, 0}, phase, 5.0f};
    const auto a = flight_pose(f, 3.0f).translation, b = flight_pose(f, 3.05f).translation;
    // The vertical part of the cross product of two successive positions: its sign tells which way
    // round the centre the flyer goes.
    return a.x * b.z - a.z * b.x;
  };
  // A negative product means the two signs differ, so the phase decides the sense of the circle as
  // well as the starting point.
  EXPECT_LT(sense(0.2f) * sense(0.7f), 0.0f);
}

TEST(ArenaMotion, WingFlapIsMirrored) {
  const Wing right{1.0f, 0.0f, 6.5f}, left{-1.0f, 0.0f, 6.5f};
  // The two wings share phase and rate and differ in side, so at the same moment their angles must
  // be opposite.
  for (float t : {0.0f, 0.4f, 9.0f}) EXPECT_NEAR(angle_z(wing_pose(right, t)), -angle_z(wing_pose(left, t)), EPS);
  // At rest phase 0 and T 0 the wing sits at its 0.16 lift.
  EXPECT_NEAR(angle_z(wing_pose(right, 0.0f)), 0.16f, EPS);
}

TEST(ArenaMotion, KeySampling) {
  const std::vector<std::pair<std::uint16_t, float>> keys{{10, 0.0f}, {30, 2.0f}, {40, 4.0f}};
  EXPECT_EQ(sample(keys, 10.0f), 0.0f);
  EXPECT_NEAR(sample(keys, 20.0f), 1.0f, EPS);  // halfway, smoothstep's midpoint
  // A quarter of the way from frame 10 to 30: smoothstep gives 3 * 0.0625 - 2 * 0.015625 =
  // 0.15625, and times the value span of 2 that is 0.3125. Plain linear blending would give 0.5.
  EXPECT_NEAR(sample(keys, 15.0f), 0.3125f, EPS);
  EXPECT_EQ(sample(keys, 30.0f), 2.0f);
  // After the last key its value holds.
  EXPECT_EQ(sample(keys, 99.0f), 4.0f);
  EXPECT_EQ(sample(keys, 3.0f), 0.0f);  // before the first key: the first value, never a key before it
  // Two keys on one frame: no division by zero.
  const std::vector<std::pair<std::uint16_t, float>> same{{5, 1.0f}, {5, 3.0f}};
  // Where two keys share a frame the later one wins.
  EXPECT_EQ(sample(same, 5.0f), 3.0f);
}

TEST(ArenaMotion, SwingFollowsSceneKeys) {
  const Swing s{NODE, 0.0f, 0.42f, 1.35f};
  const std::vector<std::pair<std::uint16_t, std::array<float, 3>>> moves{{10, {0, 0, 0}}, {30, {2, 4, 6}}};
  const std::vector<std::pair<std::uint16_t, float>> turns{{10, 1.0f}};
  const float t = 1.0f;
  // The sway a swing shows on its own; a keyed angle replaces it and is not added to it.
  const float sway = 0.42f * std::sin(1.35f * t);

  // Without a scene: rest pose with the sway.
  const auto free = swing_pose(s, t);
  EXPECT_EQ(free.translation, NODE.translation);
  EXPECT_NEAR(angle_z(free.rotation), sway, EPS);

  const Keys both{moves, {}};
  // Before the first key the prop keeps its rest translation. sample alone would return the first
  // key's value there, so the pose has to check the first frame itself.
  EXPECT_EQ(swing_pose(s, t, std::pair{both, 5.0f}).translation, NODE.translation);
  EXPECT_NEAR(swing_pose(s, t, std::pair{both, 20.0f}).translation.y, 2.0f, EPS);
  // Keyed moves replace the rest translation: adding them to it would give (3, 6, 3).
  EXPECT_EQ(swing_pose(s, t, std::pair{both, 31.0f}).translation, (math::float3{2, 4, 6}));
  // Moves and turns are independent: without angle keys the sway goes on while the keys move the
  // prop.
  EXPECT_NEAR(angle_z(swing_pose(s, t, std::pair{both, 20.0f}).rotation), sway, EPS);

  // Only angle keys: rest translation, and the keyed angle from its first frame on.
  const Keys turning{{}, turns};
  EXPECT_EQ(swing_pose(s, t, std::pair{turning, 12.0f}).translation, NODE.translation);
  EXPECT_NEAR(angle_z(swing_pose(s, t, std::pair{turning, 12.0f}).rotation), 1.0f, EPS);
  EXPECT_NEAR(angle_z(swing_pose(s, t, std::pair{turning, 9.0f}).rotation), sway, EPS);
}

}  // namespace
}  // namespace kestrune::arena

namespace kestrune::arena {
namespace {

// A world with what the arena build uses, over the shipped asset folder.
struct Stage {
  engine::World w;
  // The camera entity that put_on_stage gives the fog and the environment light.
  engine::Entity eye;
  std::filesystem::path assets = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "assets";
  // The asset stores and the server go in first, since the build looks for them in the world.
  Stage() {
    w.insert_resource(engine::Assets<engine::Image>{});
    w.insert_resource(engine::Assets<engine::Mesh>{});
    w.insert_resource(engine::Assets<engine::Material>{});
    w.insert_resource(engine::AssetServer(assets));
    eye = w.spawn_with(engine::Camera{}, engine::Transform{});
  }
  // Returns true when an arena was built, false when the one asked for already stands, or the
  // error text. The queued commands are applied before returning, so a caller can count entities
  // straight away.
  std::expected<bool, std::string> put(std::string_view id, save::Quality q = save::Quality::High) {
    auto r = put_on_stage(w, eye, id, assets, q);
    w.apply_commands();
    return r;
  }
  std::size_t scenery() { return w.query<Scenery>().entities_list().size(); }
};

TEST(ArenaBuild, PutOnStageAndChange) {
  Stage s;
  auto first = s.put("ossuary");
  // error() may be read here because the streamed part runs on failure alone; on a result that
  // holds a value the call would be undefined.
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(*first);
  ASSERT_TRUE(s.w.has_resource<Venue>());
  EXPECT_EQ(s.w.res<Venue>().id, "ossuary");
  const auto beams = s.w.res<Venue>().def.beams.size();
  EXPECT_EQ(s.scenery(), 2 + beams);  // scene, dome, one light a beam
  EXPECT_EQ(s.w.query<Flare>().entities_list().size(), beams);
  EXPECT_TRUE(s.w.has<engine::DistanceFog>(s.eye));
  EXPECT_TRUE(s.w.has<engine::EnvironmentLight>(s.eye));
  // Kept as entity handles, so the checks below can tell the same scenery from an equal rebuild,
  // and can ask later whether it is still alive.
  const auto kept = s.w.query<Scenery>().entities_list();

  // A rematch in the same arena keeps everything.
  auto again = s.put("ossuary");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(s.w.query<Scenery>().entities_list(), kept);

  // Another arena leaves none of the old one.
  ASSERT_TRUE(s.put("aerie"));
  EXPECT_EQ(s.w.res<Venue>().id, "aerie");
  for (auto e : kept) EXPECT_FALSE(s.w.alive(e));
  EXPECT_EQ(s.scenery(), 2 + s.w.res<Venue>().def.beams.size());
}

TEST(ArenaBuild, UnreadableArenaFileIsTheMessage) {
  Stage s;
  ASSERT_TRUE(s.put("helheim"));
  const auto before = s.w.query<Scenery>().entities_list();
  // The old scenery is cleared before the failure comes back, so an error does not mean the stage
  // is as it was.
  auto failed = s.put("ghost");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("ghost"), std::string::npos) << failed.error();
  // The old scenery is gone, the old venue stays, nothing new was made.
  for (auto e : before) EXPECT_FALSE(s.w.alive(e));
  EXPECT_EQ(s.scenery(), 0u);
  EXPECT_EQ(s.w.res<Venue>().id, "helheim");
}

TEST(ArenaBuild, EveryShippedArenaLoads) {
  for (const auto& entry : ARENAS) {
    // A fresh world for each arena, so that no scenery or venue carries over from the one before.
    Stage s;
    auto built = s.put(entry.id, save::Quality::Low);
    ASSERT_TRUE(built) << built.error();
    for (auto [e, light] : s.w.query<engine::DirectionalLight>()) EXPECT_FALSE(light.shadows) << entry.id;
  }
}

}  // namespace
}  // namespace kestrune::arena

#include "engine/scene.hpp"

namespace kestrune::arena {
namespace {

TEST(ArenaDiscovery, NamesArrivingBeforeAndAfterTheVenue) {
  engine::App app;
  app.add_plugin(&plugin);
  auto& w = app.world();
  const auto early = w.spawn_with(engine::Name{"float_rock"}, engine::Transform{});
  // Discovery takes up newly added names during an update. This one runs without a Venue, so the
  // name is used up with no effect.
  app.update();
  EXPECT_FALSE(w.has<Drift>(early));  // no arena yet: ignored for good

  ArenaDef def;
  def.fire = {{1, 1, 1, 1}, {1.0f, 0.5f, 0.2f}, 36000.0f};
  // The venue is inserted by hand, which lets discovery run without the files or the build.
  w.insert_resource(Venue{def, "test"});
  engine::MeshRenderer mesh;
  const auto lamp = w.spawn_with(engine::Name{"lamp_candle_left"}, engine::Transform{});
  const auto ground = w.spawn_with(engine::Name{"ground"}, engine::Transform{});
  const auto raven = w.spawn_with(engine::Name{"fly_raven_35"}, engine::Transform::at({1, 5, -2}));
  const auto body = w.spawn_with(engine::Name{"fly_raven_35_mesh"}, engine::Transform{}, mesh);
  const auto torch = w.spawn_with(engine::Name{"lamp_torch_mesh"}, engine::Transform{}, mesh);
  const auto wing = w.spawn_with(engine::Name{"wing_l.001"}, engine::Transform{}, mesh);
  // The early rock still gets no Drift, although the venue now exists: a name is looked at once,
  // when it arrives.
  app.update();
  EXPECT_FALSE(w.has<Drift>(early));
  ASSERT_TRUE(w.has<Fire>(lamp));
  EXPECT_TRUE(w.component<Fire>(lamp).candle);
  ASSERT_TRUE(w.has<engine::PointLight>(lamp));
  EXPECT_NEAR(w.component<engine::PointLight>(lamp).color.g, 0.214f, 1e-3f);
  EXPECT_TRUE(w.has<Landmark>(ground));
  ASSERT_TRUE(w.has<Flight>(raven));
  EXPECT_FLOAT_EQ(w.component<Flight>(raven).radius, 3.5f);
  // A node with a mesh of its own is geometry, not a prop.
  EXPECT_FALSE(w.has<Flight>(body));
  EXPECT_FALSE(w.component<engine::MeshRenderer>(body).cast_shadows);
  EXPECT_FALSE(w.component<engine::MeshRenderer>(wing).cast_shadows);
  EXPECT_TRUE(w.component<engine::MeshRenderer>(torch).cast_shadows);
}

}  // namespace
}  // namespace kestrune::arena

#include <fstream>

#include "kestrune_game/testing/testutil.hpp"

namespace kestrune::arena {
namespace {

// A scene file that is missing, damaged or without its floor ends the run with its message,
// told once.
TEST(ArenaBuild, BrokenSceneIsOneErrorAndExitCodeOne) {
  struct Case {
    const char* what;
    std::string bytes;  // empty: no file at all
    // Null means the scene is expected to load without ending the run.
    const char* message;
  };
  // The smallest glTF: one scene with one node, named as given.
  const auto gltf = [](const char* node) {
    // Doubled braces are literal ones to fmt; the single pair takes the node's name.
    return fmt::format(
        R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"name":"{}"}}]}})", node);
  };
  const std::vector<Case> cases{
      {"missing", "", "cannot read"},
      {"damaged", "glTF\x02\x00\x00\x00garbage", "x.glb"},
      {"no floor", gltf("tree"), "x.glb: no node named ground"},
      {"with its floor", gltf("ground"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Scratch folder;
    std::filesystem::create_directories(folder.path() / "arenas");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the load below.
    if (!c.bytes.empty()) std::ofstream(folder.path() / "arenas" / "x.glb", std::ios::binary) << c.bytes;
    engine::App app;
    app.insert_resource(engine::AssetSettings{folder.path()});
    engine::asset_plugin(app);
    engine::scene_plugin(app);
    auto& w = app.world();
    // As the arena plugin leaves it: the build tells a scene that fails, the loader does not.
    w.res_mut<engine::AssetServer>().quiet_failures<engine::ModelFile>();
    testing::LogLines log;
    auto scene = w.res_mut<engine::AssetServer>().load<engine::ModelFile>(w, "arenas/x.glb");
    w.insert_resource(Staged{scene, false, folder.path() / "arenas" / "x.glb"});
    // Brings the load to its end, good or bad, before watch looks at the staged scene once.
    w.res_mut<engine::AssetServer>().process(w);
    watch(w);
    const auto exits = w.reader<engine::AppExit>().read();
    if (!c.message) {
      EXPECT_TRUE(exits.empty());
      continue;
    }
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].code, 1);
    EXPECT_TRUE(w.res<Staged>().settled);
    const auto lines = log.lines();
    // Counts lines from the loader and from watch together, so a failure told by both would show
    // up as two.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
  }
}

}  // namespace
}  // namespace kestrune::arena
