/*
 * Runs the optics plugin in small worlds without a window and checks what it leaves on the camera,
 * the lights and the materials. Two tests call the plain functions for probe halves and focal
 * distance directly; the others build a Picture, which sets up resources, camera, lights and
 * arena, then update the app and read the components back. Changes of quality, probe files and
 * extra entities must be in place before the update that is to see them. Several tests update more
 * than once, to show that a warning is not repeated or that a setting also goes back down.
 */
#include "kestrune_game/camera/optics.hpp"

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/image.hpp"
#include "engine/render.hpp"
#include "engine/scene.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/eye.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace kestrune::optics {
namespace {

using save::Quality;
using testing::LogLines;
using testing::Scratch;

// Puts a half together low byte first: the bytes 00 3C give 0x3C00. `i` counts halves, not bytes.
std::uint16_t half_at(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  return static_cast<std::uint16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
}

TEST(ProbeFace, HalvesAreKeptWithinWhatTheLightCanUse) {
  struct Case {
    std::uint16_t in, out;
  };
  // The sign bit alone does not decide: 0xFE00 is a NaN and goes to the ceiling, while minus
  // infinity, 0xFC00, goes to 0.
  const Case cases[] = {
      {0x0000, 0x0000},  // 0
      {0x3C00, 0x3C00},  // 1
      {0x5000, 0x5000},  // 32, the ceiling
      {0x5001, 0x5000},  // just above it
      {0x7BFF, 0x5000},  // the largest half
      {0x7C00, 0x5000},  // infinity
      {0x7E00, 0x5000},  // NaN
      {0xFE00, 0x5000},  // NaN with the sign bit
      {0xFC00, 0x0000},  // minus infinity
      {0xBC00, 0x0000},  // -1
      {0x8000, 0x0000},  // -0
  };
  std::vector<std::uint8_t> bytes;
  for (const auto& c : cases) {
    bytes.push_back(static_cast<std::uint8_t>(c.in & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c.in >> 8));
  }
  // Eleven cases make 22 bytes and this is the 23rd; the result must be 22 bytes long again.
  bytes.push_back(0x7F);  // an odd last byte
  const auto out = clamp_face(bytes);
  ASSERT_EQ(out.size(), std::size(cases) * 2);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(half_at(out, i), cases[i].out) << std::hex << cases[i].in;
}

TEST(Focus, NearerFighterAlongTheView) {
  struct Case {
    std::array<std::array<float, 3>, 2> fighters;
    float want;
  };
  // The camera stands at z = 6 looking towards smaller z, so a fighter's depth is 6 - z. In the
  // second case the straight line to the raised fighter is about 6.7 m, yet the depth stays 6. In
  // the last one the depths are -3 and -2, and the floor of one metre holds.
  const Case cases[] = {
      {{{{-1.2f, 1.0f, 0.0f}, {1.5f, 1.0f, 0.0f}}}, 6.0f},
      {{{{-1.2f, 4.0f, 0.0f}, {1.5f, 1.0f, 0.0f}}}, 6.0f},  // depth is along the view, not a straight line
      {{{{0.0f, 1.0f, 5.5f}, {0.0f, 1.0f, 0.0f}}}, 1.0f},   // nearer than a metre
      {{{{0.0f, 1.0f, 9.0f}, {0.0f, 1.0f, 8.0f}}}, 1.0f},   // both behind the camera
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(focal_distance({0.0f, 1.25f, 6.0f}, {0.0f, 0.0f, 1.0f}, c.fighters), c.want);
}

// A world with the main camera, the key lights and an arena, ready for the optics chain.
struct Picture {
  // Order matters: `w` refers into `app`, so it must be declared after it, and the folder,
  // declared first, outlives the app that reads from it.
  Scratch folder;
  engine::App app;
  engine::World& w = app.world();
  engine::Entity eye;
  engine::Entity key, second;

  // `shaft_beam` is the number of the light that carries the shafts: 0 is the key, 1 the second,
  // and any other matches neither. `probe` sets the world up for a capture; `with_optics` false
  // leaves the arena without picture settings of its own.
  explicit Picture(Quality quality, bool with_optics = true, std::uint64_t shaft_beam = 0, bool probe = false) {
    w.insert_resource(engine::Assets<engine::Image>{});
    w.insert_resource(engine::Assets<engine::Material>{});
    save::Save s;
    s.settings.quality = quality;
    w.insert_resource(s);
    cli::Options o;
    if (probe) {
      o.probe = folder.path() / "out.probe";
      o.empty = true;
    }
    w.insert_resource(o);
    w.insert_resource(bridge::AssetFolder{folder.path()});
    // Made here because write_probe's stream does not create missing folders.
    std::filesystem::create_directories(folder.path() / "arenas");
    app.add_plugin(&plugin);
    eye = w.spawn_with(stage::Eye{}, engine::Camera{}, engine::PostEffects{}, engine::Transform::at({0, 1.25f, 6.0f}));
    key = w.spawn_with(arena::Flare{0, 9000, true}, engine::DirectionalLight{}, engine::ShadowSettings{});
    second =
        w.spawn_with(arena::Flare{1, 1800, false}, engine::DirectionalLight{{}, 1800, false}, engine::ShadowSettings{});
    arena::ArenaDef def;
    def.ambient = {500.0f, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};
    if (with_optics) {
      Optics optics;
      optics.reflections = 900.0f;
      optics.aperture = 2.8f;
      optics.grade = {1.06f, 1.05f};
      optics.floor = {"Ice", 0.8f};
      optics.shafts = std::tuple{shaft_beam, std::array{0.5f, 0.6f, 0.7f}, 0.05f};
      def.optics = optics;
    }
    // The arena's name decides which probe file is looked for: "hall" leads to arenas/hall.probe.
    w.insert_resource(arena::Venue{def, "hall"});
  }
  std::filesystem::path probe_file() const { return folder.path() / "arenas" / "hall.probe"; }
  // Writes zeros only, so it suits tests in which just the file's size counts. A full probe is 256
  // * 256 * 8 * 6 = 3,145,728 bytes.
  void write_probe(std::size_t bytes) const {
    std::ofstream out(probe_file(), std::ios::binary);
    const std::vector<char> zeros(bytes, 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  const engine::PostEffects& fx() { return w.component<engine::PostEffects>(eye); }
  // The size of the environment light's specular cube: 256 for a probe, 1 for the gradient.
  std::uint32_t light_size() {
    // 0 means no environment light, or one whose image is not among the assets; neither can be
    // mistaken for the gradient's 1.
    const auto* env = w.get<engine::EnvironmentLight>(eye);
    if (!env) return 0;
    const auto* img = w.res<engine::Assets<engine::Image>>().get(env->specular);
    return img ? img->width : 0;
  }
  // Changes the saved setting only; the camera follows at the next update.
  void quality(Quality q) { w.res_mut<save::Save>().settings.quality = q; }
};

TEST(Tuning, SettingsByQuality) {
  struct Case {
    Quality q;
    bool grade;
    bool contact;
    std::uint8_t steps;
    bool ssao;
    std::uint8_t ssao_quality;
    bool shafts;
    engine::Smaa smaa;
  };
  using engine::Smaa;
  const Case cases[] = {
      {Quality::Low, false, false, 8, false, 0, false, Smaa::Medium},
      {Quality::Medium, true, true, 8, false, 0, false, Smaa::High},
      {Quality::High, true, true, 8, true, 1, true, Smaa::High},
      {Quality::Ultra, true, true, 16, true, 2, true, Smaa::Ultra},
  };
  for (const auto& c : cases) {
    // A new world for each quality, so no setting can be left over from the case before.
    Picture p(c.q);
    p.app.update();
    const auto& fx = p.fx();
    const auto label = static_cast<int>(c.q);
    EXPECT_EQ(fx.grade.has_value(), c.grade) << label;
    if (c.grade) {
      EXPECT_FLOAT_EQ(fx.grade->contrast, 1.06f);
      EXPECT_FLOAT_EQ(fx.grade->saturation, 1.05f);
    }
    EXPECT_EQ(fx.contact_shadows, c.contact) << label;
    if (c.contact) {
      EXPECT_EQ(fx.contact_steps, c.steps) << label;
    }
    // Contact shadows belong to the key light alone; the second light must stay without them at
    // every quality.
    EXPECT_EQ(p.w.component<engine::ShadowSettings>(p.key).contact_shadows, c.contact) << label;
    EXPECT_FALSE(p.w.component<engine::ShadowSettings>(p.second).contact_shadows) << label;
    EXPECT_EQ(fx.ssao, c.ssao) << label;
    EXPECT_EQ(fx.ssao_quality, c.ssao_quality) << label;
    EXPECT_EQ(p.w.res<engine::PointShadowMap>().size, c.q == Quality::Ultra ? 1024U : 512U) << label;
    EXPECT_EQ(fx.shafts, c.shafts) << label;
    EXPECT_EQ(fx.smaa, c.smaa) << label;
    EXPECT_FALSE(fx.fxaa) << label;
    // The haze box exists only while there are shafts to be seen in it.
    EXPECT_EQ(p.w.query<Haze>().entities_list().size(), c.shafts ? 1U : 0U) << label;
    if (c.shafts) {
      // Shafts and contact shadows share the column of steps: 8 at High, 16 at Ultra.
      EXPECT_EQ(fx.shafts_steps, c.steps) << label;
      const auto& haze = p.w.component<engine::FogVolume>(p.w.query<Haze>().entities_list().front());
      const auto colour = engine::Color::srgb(0.5f, 0.6f, 0.7f);
      EXPECT_EQ(std::tuple(haze.color.r, haze.color.g, haze.color.b), std::tuple(colour.r, colour.g, colour.b));
      EXPECT_EQ(std::tuple(haze.density, haze.absorption, haze.scattering, haze.asymmetry, haze.light),
                std::tuple(0.05f, 0.0f, 0.3f, 0.6f, 0.55f));
      // Beam 0 carries the shafts here, so the key light must have cascades. The assertion comes
      // first because the next line reads through the optional.
      ASSERT_TRUE(p.w.component<engine::ShadowSettings>(p.key).cascades);
      EXPECT_EQ(p.w.component<engine::ShadowSettings>(p.key).cascades->count, 2);
    }
  }
}

TEST(Tuning, UltraToHighLowersEveryStep) {
  // Starting at the top shows that tuning also writes lower values; code that only switched things
  // on would pass SettingsByQuality and fail here.
  Picture p(Quality::Ultra);
  p.app.update();
  EXPECT_EQ(p.fx().ssao_quality, 2);
  p.quality(Quality::High);
  p.app.update();
  EXPECT_EQ(p.fx().ssao_quality, 1);
  EXPECT_EQ(p.fx().contact_steps, 8);
  EXPECT_EQ(p.fx().shafts_steps, 8);
  EXPECT_TRUE(p.fx().shafts);
  // Still one: the change of quality must not add a second haze box to the first.
  EXPECT_EQ(p.w.query<Haze>().entities_list().size(), 1U);
  EXPECT_TRUE(p.w.component<engine::DirectionalLight>(p.key).shadows);
  EXPECT_TRUE(p.w.component<engine::ShadowSettings>(p.key).cascades);
}

TEST(Tuning, ShaftsOfAMissingBeamLightNothing) {
  // Only beams 0 and 1 exist, so beam 2 matches no light. The camera's shafts and the haze still
  // appear, but the second light must gain neither cascades nor shadows.
  Picture p(Quality::High, true, 2);
  p.app.update();
  EXPECT_TRUE(p.fx().shafts);
  EXPECT_EQ(p.w.query<Haze>().entities_list().size(), 1U);
  EXPECT_FALSE(p.w.component<engine::ShadowSettings>(p.second).cascades);
  EXPECT_FALSE(p.w.component<engine::DirectionalLight>(p.second).shadows);
}

TEST(Tuning, ArenaWithoutOpticsKeepsItsLight) {
  Picture p(Quality::Ultra, false);
  // The intensity of 123 marks this light: finding it again after the update shows that nothing
  // replaced it.
  const engine::EnvironmentLight gradient{{}, {}, 123.0f};
  p.w.insert(p.eye, gradient);
  p.app.update();
  EXPECT_FALSE(p.fx().grade);
  EXPECT_FALSE(p.fx().ssao);
  EXPECT_FALSE(p.fx().contact_shadows);
  EXPECT_EQ(p.fx().smaa, engine::Smaa::Ultra) << "smoothing by quality all the same";
  EXPECT_FLOAT_EQ(p.w.component<engine::EnvironmentLight>(p.eye).intensity, 123.0f);
}

TEST(Tuning, ProbeLightByQualityAndSize) {
  Picture p(Quality::Medium);
  p.write_probe(PROBE_BYTES);
  p.app.update();
  EXPECT_EQ(p.light_size(), PROBE_SIZE);
  // 900 is the arena's own `reflections` value, passed on as the light's intensity.
  EXPECT_FLOAT_EQ(p.w.component<engine::EnvironmentLight>(p.eye).intensity, 900.0f);
  // Low takes the gradient even with a valid probe; back up, the file is read again.
  p.quality(Quality::Low);
  p.app.update();
  EXPECT_EQ(p.light_size(), 1U);
  p.quality(Quality::High);
  p.app.update();
  EXPECT_EQ(p.light_size(), PROBE_SIZE);
}

TEST(Tuning, WrongSizedProbeWarnsOnceAndChangesNothing) {
  // One byte too few and one too many: the size has to match exactly.
  for (std::size_t size : {PROBE_BYTES - 1, PROBE_BYTES + 1}) {
    LogLines log;
    Picture p(Quality::High);
    p.write_probe(size);
    p.w.insert(p.eye, engine::EnvironmentLight{{}, {}, 55.0f});
    // Three frames, because a file that was tried again in every frame would warn three times.
    for (int i = 0; i < 3; ++i) p.app.update();
    int warnings = 0;
    for (const auto& line : log.lines())
      if (line.find(fmt::format("{}: not a probe", p.probe_file().string())) != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1) << size;
    // The 55 set above is still there, so the refused file left the old light in place.
    EXPECT_FLOAT_EQ(p.w.component<engine::EnvironmentLight>(p.eye).intensity, 55.0f);
  }
}

// A file of the right size is read as a capture would have written it: a few values no
// capture writes are clamped; a file made mostly of them is no probe at all.
TEST(Tuning, ProbeValuesAreClampedOnLoad) {
  // Fills a probe with 1.0 and puts a wild value at every `wild_every`-th half; a step of 1 makes
  // all of it pseudo-random instead. With 97 that is about one half in a hundred. As 97 leaves a
  // rest of 1 when divided by 4, the wild values move on through the four channels: half 0 is in
  // the first, 97 in the second, 194 in the third.
  const auto halves = [](std::uint32_t seed, std::size_t wild_every) {
    std::vector<std::uint16_t> out(PROBE_BYTES / 2, 0x3C00);                // 1.0
    const std::uint16_t wild[] = {0x7E00, 0xFE00, 0x7C00, 0xBC00, 0x7BFF};  // NaNs, +inf, -1, 65504
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Unsigned arithmetic wraps, so the sequence is the same on every run. The upper 16 bits are
      // used because the low bits of such a generator repeat after short periods.
      x = x * 1664525u + 1013904223u;
      if (wild_every == 1)
        out[i] = static_cast<std::uint16_t>(x >> 16);
      else if (i % wild_every == 0)
        out[i] = wild[(i / wild_every) % std::size(wild)];
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::uint16_t> content;
    bool light;
  };
  const Case cases[] = {
      {"a few wild values", halves(1, 97), true},
      {"random bytes", halves(7, 1), false},
  };
  for (const auto& c : cases) {
    LogLines log;
    Picture p(Quality::High);
    {
      // The inner block closes the stream, so the whole file is on disk before the first update
      // reads it.
      std::ofstream out(p.probe_file(), std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.content.data()), static_cast<std::streamsize>(PROBE_BYTES));
    }
    p.w.insert(p.eye, engine::EnvironmentLight{{}, {}, 55.0f});
    for (int i = 0; i < 3; ++i) p.app.update();
    int warnings = 0;
    for (const auto& line : log.lines())
      if (line.find(fmt::format("{}: not a probe", p.probe_file().string())) != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, c.light ? 0 : 1) << c.what;
    const auto& env = p.w.component<engine::EnvironmentLight>(p.eye);
    if (!c.light) {
      EXPECT_FLOAT_EQ(env.intensity, 55.0f) << c.what;
      // A refused file leaves only the marker light, which has no images to look into.
      continue;
    }
    ASSERT_EQ(p.light_size(), PROBE_SIZE) << c.what;
    // Unsigned, a negative or a NaN reads above the ceiling too.
    const auto highest = [&](engine::Handle<engine::Image> handle) {
      const auto& rgba = p.w.res<engine::Assets<engine::Image>>().at(handle).rgba;
      std::uint16_t most = 0;
      for (std::size_t i = 0; i + 1 < rgba.size(); i += 2)
        most = std::max<std::uint16_t>(most, static_cast<std::uint16_t>(rgba[i] | rgba[i + 1] << 8));
      return most;
    };
    // The specular image must reach the ceiling exactly: the NaNs, the infinity and 65504 are in
    // the file and are clamped to it. The diffuse one only has to stay within it.
    EXPECT_EQ(highest(env.specular), PROBE_CEILING) << c.what;
    EXPECT_LE(highest(env.diffuse), PROBE_CEILING) << c.what;
  }
}

TEST(Tuning, NoProbeFileIsPassedOverQuietly) {
  LogLines log;
  Picture p(Quality::High);
  p.app.update();
  // An arena without a captured probe is an ordinary case, so the warning is kept for files that
  // exist but do not fit.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("not a probe"), std::string::npos) << line;
}

TEST(Tuning, CaptureGetsTheGradientAndNothingElse) {
  Picture p(Quality::Ultra, true, 0, true);
  // A valid probe lies ready and the quality is Ultra, so only the capture itself can explain the
  // gradient. Light from an earlier probe would otherwise find its way into the new one.
  p.write_probe(PROBE_BYTES);
  p.app.update();
  EXPECT_EQ(p.light_size(), 1U);
  EXPECT_FALSE(p.fx().grade);
  EXPECT_FALSE(p.fx().contact_shadows);
  EXPECT_FALSE(p.fx().ssao);
  EXPECT_FALSE(p.fx().shafts);
  EXPECT_FALSE(p.fx().depth_of_field);
}

TEST(DepthOfField, ApertureByPageAndQuality) {
  struct Case {
    Quality q;
    flow::View page;
    bool on;
    float aperture;
    bool bokeh;
  };
  const Case cases[] = {
      {Quality::High, flow::View::Title, true, 1.54f, false},
      {Quality::High, flow::View::InFight, true, 2.8f, false},
      {Quality::Ultra, flow::View::InFight, true, 2.8f, true},
      {Quality::Medium, flow::View::InFight, false, 0, false},
  };
  for (const auto& c : cases) {
    Picture p(c.q);
    flow::Flow flow;
    flow.page = c.page;
    p.w.insert_resource(flow);
    // The first frame tunes and clears; the focus comes back on the next.
    p.app.update();
    p.app.update();
    const auto* focus = p.w.get<Focus>(p.eye);
    ASSERT_EQ(focus != nullptr, c.on) << static_cast<int>(c.q);
    // The game's own passes draw the blur, never the renderer's.
    EXPECT_FALSE(p.fx().depth_of_field);
    const auto* passes = p.w.get<engine::ScreenPasses>(p.eye);
    // Bokeh takes three passes and the Gaussian two. A missing component counts as none, which is
    // what Medium expects.
    EXPECT_EQ(passes ? passes->passes.size() : 0U, c.on ? (c.bokeh ? 3U : 2U) : 0U) << static_cast<int>(c.q);
    // Without depth of field `focus` is null, so the checks below must not run.
    if (!c.on) continue;
    EXPECT_NEAR(focus->aperture, c.aperture, 1e-5f);
    EXPECT_EQ(focus->bokeh, c.bokeh);
    EXPECT_FLOAT_EQ(focus->largest_blur, 24.0f);
    EXPECT_FLOAT_EQ(focus->largest_depth, 40.0f);
  }
}

TEST(FireLights, ShadowsForTheFourLampsAtHighAndUltra) {
  // The four lights expected to cast shadows come first, so that `i < 4` picks them out below; the
  // other three must stay without at every quality.
  const char* names[] = {"lamp_0", "lamp_1", "lamp_candle_0", "lamp_candle_1", "lamp_2", "lamp_candle_2", "torch"};
  for (auto q : {Quality::Low, Quality::Medium, Quality::High, Quality::Ultra}) {
    Picture p(q);
    std::vector<engine::Entity> lights;
    for (const char* n : names) lights.push_back(p.w.spawn_with(arena::Fire{}, engine::PointLight{}, engine::Name{n}));
    p.app.update();
    for (std::size_t i = 0; i < lights.size(); ++i)
      EXPECT_EQ(p.w.component<engine::PointLight>(lights[i]).shadows, q >= Quality::High && i < 4)
          << names[i] << static_cast<int>(q);
  }
}

TEST(Polish, NamedMaterialsStopCastingShadows) {
  struct Case {
    const char* name;
    bool casts;
  };
  // The pairs pin down how names are matched: "GlassDome" counts as glass but "glass" does not,
  // "Coal" must match in full since "Coals" still casts, and "OldIce" is taken while plain "Ice"
  // is not.
  const Case cases[] = {{"Glass", false}, {"GlassDome", false}, {"glass", true},   {"Coal", false},
                        {"Coals", true},  {"Moon", false},      {"OldIce", false}, {"Ice", true}};
  Picture p(Quality::High);
  const auto ground = p.w.spawn_with(arena::Landmark{}, engine::Transform{});
  std::vector<engine::Entity> meshes;
  for (const auto& c : cases) {
    auto e = p.w.spawn_with(engine::GltfMaterial{c.name}, engine::MeshRenderer{}, engine::Transform{});
    // The meshes hang under the landmark, as the parts of a loaded arena would, and must do so
    // before the update that looks for them.
    engine::set_parent(p.w, e, ground);
    meshes.push_back(e);
  }
  p.app.update();
  for (std::size_t i = 0; i < meshes.size(); ++i)
    EXPECT_EQ(p.w.component<engine::MeshRenderer>(meshes[i]).cast_shadows, cases[i].casts) << cases[i].name;
}

}  // namespace
}  // namespace kestrune::optics
