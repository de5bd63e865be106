// The fighter material's numbers: sRGB tables, mip chains, dyes, and the hit flash, skin
// change and shine as the fight writes them.

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "engine/time.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/testing/testfighters.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace {

namespace model = kestrune::model;
namespace math = engine::math;
using kestrune::testing::fighting;
using kestrune::testing::shipped;
using State = sim::fighter::FighterState;

using Pixel = std::array<std::uint8_t, 4>;

// Fills a w x h picture with one RGBA value. The product is taken in size_t so that it can't wrap
// at 32 bits. `levels` is left at its default, which the tests rely on being 1: a picture that
// gets no chain is expected to report one level.
engine::Image picture(std::uint32_t w, std::uint32_t h, bool srgb = true, Pixel fill = {10, 20, 30, 255}) {
  engine::Image img;
  img.width = w;
  img.height = h;
  img.srgb = srgb;
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) img.rgba.insert(img.rgba.end(), fill.begin(), fill.end());
  return img;
}

// The sizes of the levels an image holds, worked out from its buffer.
std::vector<std::pair<std::uint32_t, std::uint32_t>> level_sizes(const engine::Image& img) {
  // Each side is halved on its own, rounded down and held at 1, so a long picture keeps going
  // after its short side has run out: 4x2, 2x1, 1x1. The count comes from `levels` and not from
  // reaching 1x1, so a chain that stops early or runs on shows up as a wrong list or byte count.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  std::uint32_t w = img.width, h = img.height;
  for (std::uint32_t i = 0; i < img.levels; ++i) {
    out.emplace_back(w, h);
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  return out;
}
// Four bytes a texel, summed in size_t. A 2x2 picture with its 1x1 level takes 16 + 4 = 20 bytes.
std::size_t bytes_of(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes) {
  return std::accumulate(sizes.begin(), sizes.end(), std::size_t{0},
                         [](std::size_t sum, const auto& s) { return sum + std::size_t{s.first} * s.second * 4; });
}

using kestrune::testing::LogLines;

TEST(Gamma, TableRowsAndTheRoundTrip) {
  const auto& g = *model::GAMMA;
  // Entries 10 and 11 lie on either side of the sRGB curve's switch from its straight part to its
  // power part. 10 / 255 / 12.92 * 65535 = 198.9 gives 199, while 11 is already on the power curve
  // at 219.
  const std::vector<std::pair<std::size_t, std::uint16_t>> linear{{0, 0}, {1, 20}, {10, 199}, {11, 219}, {255, 65535}};
  for (auto [i, v] : linear) EXPECT_EQ(g.to_linear[i], v) << i;
  // The way back rounds to the nearest byte: 9 comes to about 0.45 and gives 0, 10 to about 0.503
  // and gives 1. 32767, half of full light, gives 188 and not 127; the filter test below depends
  // on that entry.
  const std::vector<std::pair<std::size_t, std::uint8_t>> srgb{{0, 0},     {9, 0},       {10, 1},     {100, 5},
                                                               {1000, 33}, {32767, 188}, {65535, 255}};
  for (auto [v, i] : srgb) EXPECT_EQ(g.to_srgb[v], i) << v;
  // All 256 bytes must survive the trip to linear and back, or filtering and other passes through
  // the tables would shift flat colours.
  for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(g.to_srgb[g.to_linear[i]], i) << i;
  // Both uses must yield the same address: the table is shared, not built again at each use.
  EXPECT_EQ(&*model::GAMMA, &*model::GAMMA);
}

TEST(Mipmaps, WhichPicturesGetAChain) {
  struct Case {
    std::uint32_t w, h;
    bool glb;
    std::uint32_t levels;  // 1: not selected
  };
  // Without the model-file flag, 256x256 gets a chain while 255x255, 512x256 and 100x80 don't.
  // With it, 100x80 and 1024x512 do as well, but a side of 63 still rules a picture out. The count
  // follows the longer side: 100 halves to 50, 25, 12, 6, 3, 1, which makes 7 levels.
  const Case cases[] = {
      {256, 256, false, 9}, {256, 256, true, 9},   {255, 255, false, 1}, {512, 256, false, 1},
      {100, 80, true, 7},   {1024, 512, true, 11}, {63, 1024, true, 1},  {100, 80, false, 1},
  };
  for (const auto& c : cases) {
    auto img = picture(c.w, c.h);
    const bool chosen = model::wants_mipmaps(img, c.glb);
    EXPECT_EQ(chosen, c.levels > 1) << c.w << "x" << c.h << " glb " << c.glb;
    if (chosen) {
      ASSERT_TRUE(model::append_mipmaps(img));
    }
    EXPECT_EQ(img.levels, c.levels) << c.w << "x" << c.h;
    // This runs for the pictures that weren't chosen too: they must still hold exactly one
    // full-size level.
    EXPECT_EQ(img.rgba.size(), bytes_of(level_sizes(img)));
  }
  auto small = picture(100, 80);
  // append_mipmaps doesn't ask wants_mipmaps: this size is turned down above when it isn't from a
  // model file, yet a direct call builds the chain. The choice is the caller's job.
  ASSERT_TRUE(model::append_mipmaps(small));
  EXPECT_EQ(level_sizes(small), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                    {100, 80}, {50, 40}, {25, 20}, {12, 10}, {6, 5}, {3, 2}, {1, 1}}));
  auto wide = picture(1024, 512);
  ASSERT_TRUE(model::append_mipmaps(wide));
  const auto sizes = level_sizes(wide);
  // The short side reaches 1 a level before the long one and must stay there; at 0 the last level
  // would have no texels.
  EXPECT_EQ(sizes[sizes.size() - 2], std::pair(2u, 1u));

  // Cubes, render targets, half floats, chains of their own and empty pictures stay as they are.
  auto cube = picture(256, 256);
  cube.faces = 6;
  auto target = picture(256, 256);
  target.render_target = true;
  auto half = picture(256, 256);
  half.texels = engine::Image::Texels::Rgba16f;
  auto chained = picture(256, 256);
  chained.levels = 2;
  auto empty = picture(256, 256);
  empty.rgba.clear();
  // A plain 256x256 picture with the flag set is chosen above, so the one field changed in each of
  // these is what turns it down.
  for (const auto* img : {&cube, &target, &half, &chained, &empty}) EXPECT_FALSE(model::wants_mipmaps(*img, true));
}

TEST(Mipmaps, GlbPathsByTheFilesExtension) {
  // Only the file part before '#' counts, so a label ending in .glb doesn't help. The match is
  // case-sensitive, a folder named models.glb isn't enough, and a file called just .glb has no
  // stem and so no extension.
  const std::vector<std::pair<const char*, bool>> cases{
      {"models/hel.glb#Image0", true},
      {"models/hel.glb", true},
      {"hel.glb", true},
      {"models/hel.GLB#Image0", false},
      {"models/hel.gltf#Image0", false},
      {"models/.glb", false},
      {"models.glb/hel#Image0", false},
      {"ui/logo.png", false},
      {"models/hel.png#x.glb", false},
  };
  for (auto [path, yes] : cases) EXPECT_EQ(model::from_glb(path), yes) << path;
}

TEST(Mipmaps, TheFilterAveragesInLinearLightForSrgb) {
  // Two black and two white texels; alpha 0, 255, 255, 255.
  for (bool srgb : {true, false}) {
    engine::Image img;
    img.width = img.height = 2;
    img.srgb = srgb;
    img.rgba = {0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    ASSERT_TRUE(model::append_mipmaps(img));
    ASSERT_EQ(img.rgba.size(), 20u);
    // In sRGB the bytes are averaged as light: (0 + 65535 + 65535 + 0) / 4 = 32767, which the
    // table turns into 188. Otherwise the bytes are averaged directly: 510 / 4 = 127.5, cut to
    // 127. Alpha is never decoded, so it is 765 / 4 = 191 both times. The transparent texel counts
    // as much as the others; weighting by alpha would give a brighter result.
    const std::uint8_t want = srgb ? 188 : 127;
    EXPECT_EQ(std::vector<std::uint8_t>(img.rgba.begin() + 16, img.rgba.end()),
              (std::vector<std::uint8_t>{want, want, want, 191}))
        << srgb;
  }
  // Every 2x2 block of one value filters to that value: 512 x 2 holds 256 such blocks.
  engine::Image blocks;
  blocks.width = 512;
  blocks.height = 2;
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 512; ++x) {
      // Columns 2v and 2v + 1 of both rows hold the value v, so block v is flat and x / 2 runs
      // through all of 0 to 255.
      const auto v = static_cast<std::uint8_t>(x / 2);
      blocks.rgba.insert(blocks.rgba.end(), {v, v, v, 255});
    }
  ASSERT_TRUE(model::append_mipmaps(blocks));
  // Level 1 is 256x1 and starts right after the 512 * 2 * 4 = 4096 bytes of the base, so the texel
  // for v lies at 4096 + 4v.
  for (std::size_t v = 0; v < 256; ++v) EXPECT_EQ(blocks.rgba[512 * 2 * 4 + v * 4], v) << v;

  // An odd side leaves its last column unsampled; a one-texel column is used twice.
  engine::Image odd;
  odd.width = 3;
  odd.height = 1;
  odd.srgb = false;
  // The expected 150 is (100 + 200 + 100 + 200) / 4, the single row being read twice. The 7s are
  // there to pull the result down if the third column were sampled.
  odd.rgba = {100, 100, 100, 100, 200, 200, 200, 200, 7, 7, 7, 7};
  ASSERT_TRUE(model::append_mipmaps(odd));
  EXPECT_EQ(std::vector<std::uint8_t>(odd.rgba.begin() + 12, odd.rgba.end()),
            (std::vector<std::uint8_t>{150, 150, 150, 150}));
}

TEST(Mipmaps, AShortBufferIsSkippedWithOneLine) {
  LogLines log;
  auto img = picture(256, 256);
  // One byte under 256 * 256 * 4 is enough to refuse the picture. The refusal must come before any
  // change: the level count and the bytes are compared with their old values below.
  img.rgba.resize(img.rgba.size() - 1);
  const auto before = img.rgba;
  EXPECT_FALSE(model::append_mipmaps(img));
  EXPECT_EQ(img.levels, 1u);
  EXPECT_EQ(img.rgba, before);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("256x256"), std::string::npos) << lines[0];

  // A longer one is cut to its size before the chain is appended.
  auto longer = picture(256, 256);
  // Left in place, the three extra bytes would shift every later level, since a level's position
  // is worked out from the sizes of those before it.
  longer.rgba.resize(longer.rgba.size() + 3, 99);
  ASSERT_TRUE(model::append_mipmaps(longer));
  EXPECT_EQ(longer.rgba.size(), bytes_of(level_sizes(longer)));
}

// The system over the store: pictures of model files and square ones, by quality.
struct Pictures {
  // An app with just enough in it to run add_mipmaps: the store queues events, "forward" turns
  // them into messages, and the system picks those up. Nothing happens to an added picture until
  // `app.update()`.
  engine::App app;
  Pictures(kestrune::save::Quality quality) {
    engine::asset_plugin(app);
    app.init_resource(engine::Assets<engine::Image>{});
    app.add_message<engine::AssetEvent<engine::Image>>();
    app.add_system(engine::Stage::PreUpdate, "forward", [](engine::World& w) {
      for (auto& e : w.res_mut<engine::Assets<engine::Image>>().take_events()) w.write(e);
    });
    // The order matters: run before "forward", the system would find no message for a picture in
    // the update that should handle it, and the tests that update once would see it unchanged.
    app.add_system(engine::Stage::PreUpdate, "mipmaps", &model::add_mipmaps).after("forward");
    kestrune::save::Save save;
    save.settings.quality = quality;
    app.insert_resource(std::move(save));
  }
  // The path is set after the add but before the next update, so it is known by the time the
  // arrival is handled. Without a path the picture counts as made by code.
  engine::Handle<engine::Image> add(engine::Image img, const char* path = nullptr) {
    auto h = app.world().res_mut<engine::Assets<engine::Image>>().add(std::move(img));
    if (path) app.world().res_mut<engine::AssetServer>().name(h, path);
    return h;
  }
  const engine::Image& get(engine::Handle<engine::Image> h) {
    return app.world().res<engine::Assets<engine::Image>>().at(h);
  }
};

TEST(AddMipmaps, LargePicturesLoseTheirTopLevelBelowHighQuality) {
  using kestrune::save::Quality;
  struct Case {
    Quality quality;
    std::uint32_t side, kept, levels;
  };
  // 4096 halves down to 1 in 13 levels. Low and Medium drop the first, leaving 2048 and 12 levels.
  // A 2048 picture already has 12 and keeps them all, even at Low.
  const Case cases[] = {{Quality::High, 4096, 4096, 13},
                        {Quality::Ultra, 4096, 4096, 13},
                        {Quality::Low, 4096, 2048, 12},
                        {Quality::Medium, 4096, 2048, 12},
                        {Quality::Low, 2048, 2048, 12}};
  for (const auto& c : cases) {
    Pictures rig(c.quality);
    auto h = rig.add(picture(c.side, c.side));
    rig.app.update();
    const auto& img = rig.get(h);
    EXPECT_EQ(img.width, c.kept) << c.side;
    EXPECT_EQ(img.height, c.kept) << c.side;
    EXPECT_EQ(img.levels, c.levels) << c.side;
    // Checks that the top level's bytes are gone as well, not just the width and level count.
    EXPECT_EQ(img.rgba.size(), bytes_of(level_sizes(img)));
  }
}

TEST(AddMipmaps, ModelPicturesSamplersAndOnlyOnArrival) {
  Pictures rig(kestrune::save::Quality::High);
  auto own = picture(100, 80);
  // Only a picture that brings its own sampler has it adjusted, here to linear mipmaps and
  // anisotropy 8. `square` gets a chain but must not be given a sampler.
  own.sampler = engine::Image::Sampler{};
  auto from_model = rig.add(own, "models/a.glb#Image0");
  auto from_code = rig.add(picture(100, 80));
  auto square = rig.add(picture(256, 256));
  rig.app.update();
  EXPECT_EQ(rig.get(from_model).levels, 7u);
  ASSERT_TRUE(rig.get(from_model).sampler);
  EXPECT_TRUE(rig.get(from_model).sampler->linear_mipmaps);
  EXPECT_EQ(rig.get(from_model).sampler->anisotropy, 8);
  EXPECT_EQ(rig.get(from_code).levels, 1u);
  EXPECT_EQ(rig.get(square).levels, 9u);
  EXPECT_FALSE(rig.get(square).sampler);

  // A picture put back under its handle (a reload) is not taken up again.
  rig.app.world().res_mut<engine::Assets<engine::Image>>().set(square, picture(256, 256));
  rig.app.update();
  rig.app.update();
  EXPECT_EQ(rig.get(square).levels, 1u);
}

TEST(Dye, TheRowsOfTheRecolouring) {
  using Tint = std::array<float, 3>;
  struct Case {
    model::Dye dye;
    Pixel in;
    Pixel out;
  };
  const model::Dye plain{0.0f, 1.0f, Tint{1, 1, 1}};
  // The plain dye isn't a no-op: pure red passes unchanged, but 200,100,100 becomes 159,120,120.
  // The tint multiplies the stored bytes and the result is cut, not rounded: 255 * 0.5 = 127.5
  // gives 127. Black stays black under strong dyes, and alpha is passed through in every row.
  const Case exact[] = {
      {plain, {255, 0, 0, 9}, {255, 0, 0, 9}},
      {plain, {200, 100, 100, 255}, {159, 120, 120, 255}},
      {model::Dye{0.0f, 1.0f, Tint{1, 0.5f, 0.5f}}, {255, 255, 255, 77}, {255, 127, 127, 77}},
      {model::Dye{140.0f, 0.6f, Tint{0.7f, 0.9f, 1.2f}}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {model::Dye{-75.0f, 1.4f, Tint{1.3f, 0.2f, 0.9f}}, {0, 0, 0, 200}, {0, 0, 0, 200}},
  };
  for (const auto& c : exact) {
    std::vector<std::uint8_t> px(c.in.begin(), c.in.end());
    c.dye.dye(px);
    EXPECT_EQ(Pixel({px[0], px[1], px[2], px[3]}), c.out) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
  }
  // Greys under the plain dye, and a bright warm colour under any dye, come back equal or
  // one lower in every channel.
  const std::vector<std::pair<model::Dye, Pixel>> near{
      {plain, {128, 128, 128, 255}},
      {plain, {37, 37, 37, 255}},
      {plain, {250, 250, 250, 255}},
      {plain, {230, 180, 150, 255}},
      {model::Dye{140.0f, 0.6f, Tint{0.7f, 0.9f, 1.2f}}, {230, 180, 150, 255}},
      {model::Dye{-75.0f, 1.4f, Tint{1.3f, 0.2f, 0.9f}}, {230, 180, 150, 255}}};
  for (const auto& [dye, in] : near) {
    std::vector<std::uint8_t> px(in.begin(), in.end());
    dye.dye(px);
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_LE(px[c], in[c]) << int(in[0]) << " hue " << dye.hue;
      // `px[c] + 1` is computed as int, so it can't wrap at 255.
      EXPECT_GE(px[c] + 1, in[c]) << int(in[0]) << " hue " << dye.hue;
    }
    EXPECT_EQ(px[3], in[3]);
  }
}

TEST(Dye, EveryChunkAlikeAndATrailingPartPixelKept) {
  // Three chunks and a bit, and two bytes that make no pixel.
  std::vector<std::uint8_t> px;
  // 3 MiB of pixels plus five more, 786437 in all, so the work doesn't end on a chunk boundary.
  // The two bytes added next leave a length that isn't a multiple of 4.
  for (std::size_t i = 0; i < (3u << 20) / 4 + 5; ++i) px.insert(px.end(), {200, 100, 100, 42});
  px.insert(px.end(), {200, 100});
  const model::Dye plain{0.0f, 1.0f, {1, 1, 1}};
  plain.dye(px);
  // The bound `i + 4 <= size` stops before the two spare bytes. The first wrong pixel ends the
  // loop, since one bad chunk would otherwise print hundreds of thousands of failures.
  for (std::size_t i = 0; i + 4 <= px.size(); i += 4) {
    if (px[i] != 159 || px[i + 1] != 120 || px[i + 2] != 120 || px[i + 3] != 42) {
      ADD_FAILURE() << "pixel at byte " << i;
      break;
    }
  }
  EXPECT_EQ(px[px.size() - 2], 200);
  EXPECT_EQ(px[px.size() - 1], 100);
}

TEST(DyeCopy, ANewPictureInTheSlotAndTheOldOneKept) {
  engine::Assets<engine::Image> images;
  auto source = images.add(picture(4, 4, true, {200, 100, 100, 255}));
  std::optional<engine::Texture> slot = engine::Texture{source};
  // The slot is changed in place to point at a new handle. The source's pixels must stay as they
  // were, because other materials can share that picture.
  model::dye_copy(images, model::Dye{0.0f, 1.0f, {1, 1, 1}}, slot);
  ASSERT_TRUE(slot);
  EXPECT_NE(slot->image, source);
  EXPECT_EQ(images.at(slot->image).rgba[0], 159);
  EXPECT_EQ(images.at(source).rgba[0], 200);

  // An empty slot, a picture gone or one without pixels stay as they were.
  std::optional<engine::Texture> none;
  model::dye_copy(images, model::Dye{}, none);
  EXPECT_FALSE(none);
  std::optional<engine::Texture> gone = engine::Texture{engine::Handle<engine::Image>{999}};
  model::dye_copy(images, model::Dye{}, gone);
  EXPECT_EQ(gone->image.id, 999u);
  auto blank = images.add(engine::Image{});
  std::optional<engine::Texture> empty = engine::Texture{blank};
  // The count shows that a picture without pixels isn't copied at all; checking the slot alone
  // would miss a stray copy left in the store.
  const auto count = images.size();
  model::dye_copy(images, model::Dye{}, empty);
  EXPECT_EQ(empty->image, blank);
  EXPECT_EQ(images.size(), count);
}

// A second mirror match takes the first one's copies instead of adding a picture more.
TEST(DyeCopy, EachPictureIsDyedOncePerDye) {
  engine::Assets<engine::Image> images;
  auto source = images.add(picture(4, 4, true, {200, 100, 100, 255}));
  model::DyedPictures dyed;
  const model::Dye red{0.0f, 1.0f, {1, 1, 1}}, blue{180.0f, 0.0f, {1, 1, 1}};
  // Each slot starts from the undyed source because `dye` replaces the handle in it. Passing
  // `first` again would ask for a dye of the dyed copy, which is a different picture.
  std::optional<engine::Texture> first = engine::Texture{source}, again = engine::Texture{source},
                                 other = engine::Texture{source};
  dyed.dye(images, red, first);
  const auto count = images.size();
  dyed.dye(images, red, again);
  EXPECT_EQ(again->image, first->image);
  EXPECT_EQ(images.size(), count);
  dyed.dye(images, blue, other);
  EXPECT_NE(other->image, first->image);
  // Of the three calls only two add a picture: the copies are kept by source and dye together, so
  // the same source under another dye needs its own.
  EXPECT_EQ(images.size(), count + 1);
}

// Two bound bodies with one fighter material each, in a match of two shipped fighters.
struct Effects {
  // There is no app or schedule here: each test calls a system on `w` directly, and one call
  // stands for one frame.
  engine::World w;
  std::array<engine::Entity, 2> bodies{};
  std::array<engine::Handle<engine::Material>, 2> paints{};

  Effects() {
    w.insert_resource(
        kestrune::bridge::Match(fighting(shipped("hel"), shipped("reaper")), kestrune::bridge::Source::words({})));
    w.insert_resource(model::Looks{});
    w.insert_resource(engine::VirtualTime{});
    w.insert_resource(model::SkinShown{});
    auto& store = w.init_resource(engine::Assets<engine::Material>{});
    for (std::size_t side = 0; side < 2; ++side) {
      model::Fabric fabric;
      // The third lane differs by side, 0 or 2, so that a system that rewrites the whole vector
      // instead of its own lane is noticed.
      fabric.surface = {0.0f, 1.0f, 2.0f * static_cast<float>(side), 0.0f};
      auto base = engine::Material::standard({0.5f, 0.4f, 0.3f, 1.0f}, 0.0f, 0.6f);
      paints[side] = store.add(fabric.wear(base));
      model::Animator animator;
      // The same colour and roughness as the base material above. These are the resting values
      // change_skin must come back to, so the two places have to be kept equal.
      animator.materials.push_back({paints[side], engine::Color{0.5f, 0.4f, 0.3f, 1.0f}, 0.6f});
      bodies[side] = w.spawn_with(model::Body{{}, side, 0.0f}, std::move(animator));
    }
  }
  sim::world::World& world() { return w.res_mut<kestrune::bridge::Match>().world; }
  const engine::Material& paint(std::size_t side) { return w.res<engine::Assets<engine::Material>>().at(paints[side]); }
  // The version rises when a material is opened for writing. Comparing it before and after a call
  // shows whether a system wrote, even if it wrote the same value.
  std::uint64_t version(std::size_t side) { return w.res<engine::Assets<engine::Material>>().version(paints[side]); }
  // Throws if the parameter is missing or isn't a float4, so a renamed parameter fails the test
  // instead of reading as zero.
  math::float4 param(std::size_t side, const char* name) { return std::get<math::float4>(paint(side).params.at(name)); }
};

TEST(Flash, AHitGlowsWarmAndFadesInNineFrames) {
  Effects fx;
  fx.w.res_mut<engine::VirtualTime>().delta = 1.0 / 60.0;
  fx.w.component<model::Body>(fx.bodies[1]).flash = 1.0f;
  model::flash(fx.w);
  // The flash falls by 7 a second: 1 - 7 / 60 = 0.88333. The glow uses the value after the fall,
  // 0.13 * 0.88333 = 0.11483 in red, with green and blue as fixed shares of it.
  EXPECT_NEAR(fx.w.component<model::Body>(fx.bodies[1]).flash, 0.8833333f, 1e-6f);
  const auto first = fx.param(1, "emissive");
  EXPECT_NEAR(first.x, 0.11483333f, 1e-6f);
  EXPECT_NEAR(first.y, 0.25f * first.x, 1e-7f);
  EXPECT_NEAR(first.z, 0.08f * first.x, 1e-7f);
  EXPECT_NEAR(first.w, first.x, 1e-7f);
  // The side that was not hit is left alone.
  const auto other = fx.version(0);
  // After eight frames 1 - 56 / 60 = 0.067 is left; the ninth would go below zero and is held at
  // 0. That frame must still write the black glow, and only after it may the writes stop.
  for (int frame = 2; frame <= 9; ++frame) model::flash(fx.w);
  EXPECT_EQ(fx.param(1, "emissive"), math::float4(0.0f));
  EXPECT_EQ(fx.version(0), other);
  const auto settled = fx.version(1);
  model::flash(fx.w);
  EXPECT_EQ(fx.version(1), settled);

  // A stopped clock holds the flash and writes the same glow every frame.
  fx.w.res_mut<engine::VirtualTime>().delta = 0.0;
  fx.w.component<model::Body>(fx.bodies[0]).flash = 0.5f;
  for (int frame = 0; frame < 3; ++frame) {
    const auto before = fx.version(0);
    model::flash(fx.w);
    EXPECT_GT(fx.version(0), before);
    EXPECT_FLOAT_EQ(fx.param(0, "emissive").x, 0.13f * 0.5f);
  }
}

TEST(Shine, FollowsTheMeterInStepsAndDimsWhenDown) {
  Effects fx;
  auto& world = fx.world();
  world.fighters[0].meter = 150;
  model::shine(fx.w);
  // The level is 2.6 + 5 * meter / 300: 2.6 + 2.5 = 5.1 at 150, and 2.6 for the other side's empty
  // meter.
  EXPECT_FLOAT_EQ(fx.param(0, "surface").x, 5.1f);
  EXPECT_FLOAT_EQ(fx.param(1, "surface").x, 2.6f);
  // The other lanes stay as made.
  EXPECT_EQ(fx.param(1, "surface").z, 2.0f);
  EXPECT_EQ(fx.param(0, "surface").y, 1.0f);

  struct Step {
    std::int32_t meter;
    bool written;
  };
  // 155 gives about 5.183, a change of 0.083 that is too small to write; 157 gives about 5.217,
  // and that change of 0.117 is written.
  for (auto [meter, written] : {Step{155, false}, Step{157, true}}) {
    fx.world().fighters[0].meter = 150;
    model::shine(fx.w);
    // Sets the stored level to exactly 5.1, as shine may have skipped a small change. Opening the
    // material raises its version, so `before` has to be read after this.
    fx.w.res_mut<engine::Assets<engine::Material>>().get_mut(fx.paints[0])->params["surface"] =
        math::float4{5.1f, 1.0f, 0.0f, 0.0f};
    const auto before = fx.version(0);
    fx.world().fighters[0].meter = meter;
    model::shine(fx.w);
    EXPECT_EQ(fx.version(0) != before, written) << meter;
  }
  // shine_level itself isn't stepped: it gives the exact level for 157, and the skipping of small
  // changes belongs to shine.
  EXPECT_FLOAT_EQ(model::shine_level(world.fighters[0]), 2.6f + 5.0f * 157.0f / 300.0f);

  world.fighters[0].meter = 300;
  EXPECT_FLOAT_EQ(model::shine_level(world.fighters[0]), 7.6f);
  world.fighters[0].health = 0;
  // With no health left the level drops to 0.25, though the meter is still full. Being damned does
  // the same below for a fighter whose health wasn't touched.
  EXPECT_FLOAT_EQ(model::shine_level(world.fighters[0]), 0.25f);
  world.fighters[1].state = State::Damned{0};
  model::shine(fx.w);
  EXPECT_FLOAT_EQ(fx.param(0, "surface").x, 0.25f);
  EXPECT_FLOAT_EQ(fx.param(1, "surface").x, 0.25f);
}

TEST(ChangeSkin, KeysBlendSmoothly) {
  const std::vector<model::SkinKey> two{{0, 0.0f}, {60, 1.0f}};
  const std::vector<model::SkinKey> one{{40, 0.7f}};
  struct Case {
    const std::vector<model::SkinKey>* keys;
    float frame, value;
  };
  const std::vector<model::SkinKey> none;
  // Between keys the blend is eased: at frame 15 of 60, t = 0.25 and t * t * (3 - 2t) = 0.15625,
  // where a straight line would give 0.25. Past the last key its value holds, a single key holds
  // at every frame, and no keys give 0.
  const Case cases[] = {{&two, 30, 0.5f}, {&two, 0, 0.0f},  {&two, 90, 1.0f}, {&two, 15, 0.15625f},
                        {&one, 0, 0.7f},  {&one, 40, 0.7f}, {&one, 99, 0.7f}, {&none, 5, 0.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(model::skin_value(*c.keys, c.frame), c.value) << c.frame;
}

TEST(ChangeSkin, TheVictimTurnsToAshAndBothAreRestoredAfter) {
  Effects fx;
  auto& looks = fx.w.res_mut<model::Looks>();
  // Hel (side 0) damns the Reaper with her first Damnation.
  auto& scene = looks.looks[0].damnations[fx.world().def(0).finisher(0).id];
  // The last key goes beyond 1 on purpose for the test: it separates the part of the look that is
  // capped from the part that isn't.
  scene.skin = model::SkinTrack{model::Skin::Ash, {{0, 0.0f}, {10, 1.0f}, {20, 1.5f}}};
  fx.world().fighters[1].state = State::Damned{0};

  const struct {
    std::uint16_t frame;
    float k;
  } frames[] = {{10, 1.0f}, {20, 1.5f}};
  for (auto [frame, k] : frames) {
    // The track is read at the victim's own state frame, though the scene is stored with the
    // performer's looks.
    fx.world().fighters[1].state_frame = frame;
    model::change_skin(fx.w);
    const auto base = fx.param(1, "baseColor");
    // The resting colour is multiplied by the ash tint, 0.5 * 0.06 = 0.03 in red, at both frames.
    // Blending on to k = 1.5 uncapped would give a factor of 1 - 1.5 * 0.94 = -0.41, a negative
    // colour.
    EXPECT_NEAR(base.x, 0.5f * 0.06f, 1e-6f);
    EXPECT_NEAR(base.y, 0.4f * 0.05f, 1e-6f);
    EXPECT_NEAR(base.z, 0.3f * 0.05f, 1e-6f);
    EXPECT_FLOAT_EQ(std::get<float>(fx.paint(1).params.at("roughness")), 0.95f);
    // The glow goes past the full look with the key; the colour does not.
    EXPECT_FLOAT_EQ(fx.param(1, "emissive").x, 0.05f * k);
    EXPECT_FLOAT_EQ(fx.param(1, "emissive").w, k);
    // The performer is held at its own colours.
    EXPECT_EQ(fx.param(0, "baseColor"), (math::float4{0.5f, 0.4f, 0.3f, 1.0f}));
    EXPECT_EQ(fx.param(0, "emissive"), math::float4(0.0f));
  }

  // The scene ends: one run restores, the next writes nothing.
  fx.world().fighters[1].state = State::Idle{};
  // The state alone ends the look; nothing else tells the system that the scene is over. It has to
  // remember that the skin was changed, so that it restores once and then leaves the material
  // alone.
  model::change_skin(fx.w);
  EXPECT_EQ(fx.param(1, "baseColor"), (math::float4{0.5f, 0.4f, 0.3f, 1.0f}));
  EXPECT_FLOAT_EQ(std::get<float>(fx.paint(1).params.at("roughness")), 0.6f);
  EXPECT_EQ(fx.param(1, "emissive"), math::float4(0.0f));
  const auto rested = fx.version(1);
  model::change_skin(fx.w);
  EXPECT_EQ(fx.version(1), rested);
}

// Between matches: what the last match's bodies and arena showed goes, what stays on stage
// or was never shown stays.
TEST(Release, WhatLeftTheStageGoesAndWhatStaysIsKept) {
  engine::World w;
  w.init_resource(engine::Assets<engine::ModelFile>{});
  w.init_resource(engine::Assets<engine::Material>{});
  w.init_resource(engine::Assets<engine::Image>{});
  w.init_resource(engine::Assets<engine::Mesh>{});
  auto& files = w.res_mut<engine::Assets<engine::ModelFile>>();
  auto& materials = w.res_mut<engine::Assets<engine::Material>>();
  auto& images = w.res_mut<engine::Assets<engine::Image>>();
  const auto leaving = files.add(engine::ModelFile{});
  const auto staying = files.add(engine::ModelFile{});
  const auto unshown = files.add(engine::ModelFile{});
  const auto paint = materials.add(engine::Material{});
  const auto kept_paint = materials.add(engine::Material{});
  const auto source = images.add(engine::Image{});
  const auto dyed = images.add(engine::Image{});
  const auto kept_source = images.add(engine::Image{});
  const auto kept_dyed = images.add(engine::Image{});
  // Each entry ties a source picture to its dyed copy. One pair will lose its source below, the
  // other keeps it.
  w.insert_resource(model::DyedPictures{{{source, {}, dyed}, {kept_source, {}, kept_dyed}}});
  model::Animator animator;
  animator.materials = {{paint, {}, 0.5f}};
  const auto body = w.spawn_with(model::Body{leaving, 0, 0.0f}, engine::Model{leaving}, animator);
  animator.materials = {{kept_paint, {}, 0.5f}};
  w.spawn_with(model::Body{staying, 1, 0.0f}, engine::Model{staying}, animator);

  // With both bodies on stage nothing may go. That `leaving` was shown has to be remembered beyond
  // its body, because the despawn comes before the next call, and that memory is all that sets it
  // apart from `unshown`.
  model::release(w);
  for (auto h : {leaving, staying, unshown}) EXPECT_TRUE(w.res<engine::Assets<engine::ModelFile>>().contains(h));

  w.despawn(body);
  w.res_mut<engine::Assets<engine::Image>>().remove(source);  // as its model's release does
  model::release(w);
  const auto& after = w.res<engine::Assets<engine::ModelFile>>();
  EXPECT_FALSE(after.contains(leaving));
  EXPECT_TRUE(after.contains(staying));
  EXPECT_TRUE(after.contains(unshown)) << "loaded but never shown";
  EXPECT_FALSE(w.res<engine::Assets<engine::Material>>().contains(paint));
  EXPECT_TRUE(w.res<engine::Assets<engine::Material>>().contains(kept_paint));
  // A dyed copy goes once its source has left the store, and its entry goes with it. An entry left
  // behind would hand a later match a handle to a removed picture.
  EXPECT_FALSE(w.res<engine::Assets<engine::Image>>().contains(dyed));
  EXPECT_TRUE(w.res<engine::Assets<engine::Image>>().contains(kept_dyed));
  ASSERT_EQ(w.res<model::DyedPictures>().copies.size(), 1u);
  EXPECT_EQ(w.res<model::DyedPictures>().copies[0].dyed, kept_dyed);
}

}  // namespace
