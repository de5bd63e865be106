// Spawning and binding fighter models from small glTF files written by the tests.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets.hpp"
#include "engine/image.hpp"
#include "engine/scene.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/testing/testmodels.hpp"
#include "kestrune_game/testing/testutil.hpp"

namespace {

using kestrune::testing::fighter_model;
using kestrune::testing::LogLines;
using kestrune::testing::required_nodes;
using kestrune::testing::Scratch;
using kestrune::testing::write_file;
namespace math = engine::math;
namespace model = kestrune::model;

// An app with the asset server, the scene layer and the model schedule over a folder of
// two model files, one per side.
struct Rig {
  // Declared before the app, so the folder is destroyed after the app that loads from it.
  Scratch assets;
  engine::App app;

  Rig(const std::string& side0, const std::string& side1, const std::string& weapon = "Blade") {
    std::filesystem::create_directories(assets / "models");
    write_file(assets / "models" / "a.glb", side0);
    write_file(assets / "models" / "b.glb", side1);
    // Each update advances the clock by exactly 1/60 s, so results don't depend on how fast the
    // test machine runs.
    app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
    app.insert_resource(engine::AssetSettings{assets.path()});
    engine::asset_plugin(app);
    engine::scene_plugin(app);
    app.add_plugin(&model::plugin);
    model::Looks looks;
    looks.looks[0].model = "models/a.glb";
    looks.looks[1].model = "models/b.glb";
    looks.looks[0].weapon = looks.looks[1].weapon = {weapon, 1.0f};
    // Pure red leaves the green channel at 0, which is how the Spawn test tells side 0's rim light
    // from the key light.
    looks.looks[0].rim = {1.0f, 0.0f, 0.0f};
    app.insert_resource(std::move(looks));
  }
  engine::World& w() { return app.world(); }
  std::vector<engine::Entity> bound() { return w().query<model::Animator>().entities_list(); }
  // Both sides can hold nodes of the same name, so a match counts only if the Body on the node's
  // model root is on the wanted side. Entities without a ModelNode are skipped, and a default
  // Entity comes back when nothing fits.
  engine::Entity named(std::string_view name, std::size_t side) {
    for (auto [e, n] : w().query<engine::Name>())
      if (n.text == name) {
        const auto* node = w().get<engine::ModelNode>(e);
        if (node && w().component<model::Body>(node->root).side == side) return e;
      }
    return {};
  }
};

TEST(Spawn, EachSideGetsARootAndTwoLightsInTheLooksColours) {
  Rig rig(fighter_model(), fighter_model());
  rig.app.update();
  std::map<std::size_t, int> roots;
  for (auto [e, body] : rig.w().query<model::Body>()) ++roots[body.side];
  EXPECT_EQ(roots, (std::map<std::size_t, int>{{0, 1}, {1, 1}}));
  std::vector<std::tuple<std::size_t, float, float, float>> lights;
  for (auto [e, o, l] : rig.w().query<model::Outline, engine::PointLight>()) {
    EXPECT_TRUE(rig.w().has<kestrune::bridge::Fleeting>(e));
    lights.emplace_back(o.side, o.offset[2], l.intensity, l.color.g);
  }
  // Tuples sort by side and then by depth offset, which makes the order fixed whatever order the
  // query returns. The rim light at -1.4 comes before the key light, so indices 0 and 1 are side
  // 0's rim and key, and 2 and 3 are side 1's.
  std::ranges::sort(lights);
  ASSERT_EQ(lights.size(), 4u);
  // Side 0's rim is pure red; the key light is the same warm white for both.
  EXPECT_EQ(lights[0], std::tuple(0u, -1.4f, model::RIM_LUMENS, 0.0f));
  EXPECT_EQ(std::get<2>(lights[1]), model::KEY_LUMENS);
  EXPECT_EQ(std::get<2>(lights[3]), model::KEY_LUMENS);

  // Unchanged looks spawn nothing more.
  rig.app.update();
  EXPECT_EQ(rig.w().query<model::Outline>().entities_list().size(), 4u);
}

TEST(Bind, BothRootsBindWithTheirBonesAndClips) {
  Rig rig(fighter_model(), fighter_model());
  // Binding takes more than one update, because the file has to be loaded and its nodes spawned
  // before the bones can be found.
  for (int i = 0; i < 3; ++i) rig.app.update();
  const auto bound = rig.bound();
  ASSERT_EQ(bound.size(), 2u);
  for (auto root : bound) {
    const auto& a = rig.w().component<model::Animator>(root);
    const auto side = rig.w().component<model::Body>(root).side;
    EXPECT_EQ(a.hips, rig.named("Hips", side));
    EXPECT_EQ(a.neck, rig.named("neck", side));
    EXPECT_EQ(a.limbs[static_cast<int>(model::Limb::LeftArm)][1], rig.named("LeftForeArm", side));
    EXPECT_EQ(a.limbs[static_cast<int>(model::Limb::RightLeg)][2], rig.named("RightFoot", side));
    EXPECT_FALSE(a.weapon);
    EXPECT_EQ(a.clips.size(), 3u);
    ASSERT_TRUE(a.clips.contains("bend"));
    EXPECT_FLOAT_EQ(a.clips.find("bend")->second.second, 1.0f);
    // Every clip is active, paused and without weight until animation takes over.
    const auto& player = rig.w().component<engine::AnimationPlayer>(a.player);
    for (const auto& clip : player.clips) {
      EXPECT_TRUE(clip.active);
      EXPECT_TRUE(clip.paused);
      EXPECT_EQ(clip.weight, 0.0f);
    }
  }
  EXPECT_EQ(rig.app.exit_code(), std::nullopt);
}

// The extra nodes are on side 0 alone, so whatever the queries find comes from this list.
// Multisets are compared so that duplicates count: both "Stump" nodes must become parts. Names
// that merely resemble a pattern, such as "WingLeft", "Tail-1" or "Tail256", must get no
// component.
TEST(Bind, TailsWingsAndPartsByName) {
  auto nodes = required_nodes();
  for (const char* extra : {"Tail0", "Tail+3", "Tail007", "Tail256", "Tail-1", "Tail", "Tail+", "TailA", "WingL",
                            "WingR", "WingLeft", "Stump", "Stump", "Head_on", "Head_loose", "Blade"})
    nodes.emplace_back(extra);
  Rig rig(fighter_model(nodes), fighter_model());
  for (int i = 0; i < 3; ++i) rig.app.update();
  ASSERT_EQ(rig.bound().size(), 2u);

  std::multiset<std::pair<std::string, int>> tails;
  for (auto [e, tail] : rig.w().query<model::Tail>())
    tails.emplace(rig.w().component<engine::Name>(e).text, tail.index);
  EXPECT_EQ(tails, (std::multiset<std::pair<std::string, int>>{{"Tail0", 0}, {"Tail+3", 3}, {"Tail007", 7}}));

  std::multiset<std::pair<std::string, float>> wings;
  for (auto [e, wing] : rig.w().query<model::Wing>()) wings.emplace(rig.w().component<engine::Name>(e).text, wing.sign);
  EXPECT_EQ(wings, (std::multiset<std::pair<std::string, float>>{{"WingL", 1.0f}, {"WingR", -1.0f}}));

  std::multiset<std::pair<std::string, model::PartKind>> parts;
  for (auto [e, part] : rig.w().query<model::Part>()) parts.emplace(rig.w().component<engine::Name>(e).text, part.kind);
  EXPECT_EQ(parts, (std::multiset<std::pair<std::string, model::PartKind>>{{"Stump", model::PartKind::Stump},
                                                                           {"Stump", model::PartKind::Stump},
                                                                           {"Head_on", model::PartKind::HeadOn},
                                                                           {"Head_loose", model::PartKind::HeadLoose},
                                                                           {"Blade", model::PartKind::Weapon}}));
  for (auto root : rig.bound()) {
    if (rig.w().component<model::Body>(root).side == 0) {
      EXPECT_EQ(rig.w().component<model::Animator>(root).weapon, rig.named("Blade", 0));
    }
  }
}

// The limits on both sides are covered: 255 is the largest index that fits and 256 is refused.
// Leading zeros are accepted, the prefix is case-sensitive, and the last name has too many digits
// even for the parser's wider integer.
TEST(TailIndex, NumbersUpTo255WithAnOptionalPlus) {
  const std::vector<std::pair<const char*, std::optional<std::uint8_t>>> cases{{"Tail0", 0},
                                                                               {"Tail7", 7},
                                                                               {"Tail+3", 3},
                                                                               {"Tail007", 7},
                                                                               {"Tail255", 255},
                                                                               {"Tail256", std::nullopt},
                                                                               {"Tail-1", std::nullopt},
                                                                               {"Tail", std::nullopt},
                                                                               {"Tail+", std::nullopt},
                                                                               {"TailA", std::nullopt},
                                                                               {"Tail1x", std::nullopt},
                                                                               {"tail1", std::nullopt},
                                                                               {"Tail99999999999", std::nullopt}};
  for (const auto& [name, index] : cases) EXPECT_EQ(model::tail_index(name), index) << name;
}

// Side 1 is the broken one in both cases: its file lacks a bone, or is deleted before the first
// update. Side 0 must still end up bound. Five updates are run, more than binding needs, so that a
// message repeated each frame would show up as a second log line.
TEST(Bind, AModelWithoutARequiredNodeOrFileIsReportedOnceAndTheMatchCannotBegin) {
  struct Case {
    const char* what;
    bool write_file;
    const char* message;
  };
  const Case cases[] = {
      {"no LeftForeArm", true, "[model] models/b.glb: no node LeftForeArm"},
      {"no file", false, "[model] cannot read"},
  };
  for (const auto& c : cases) {
    LogLines log;
    Rig rig(fighter_model(), fighter_model(required_nodes(), "LeftForeArm"));
    if (!c.write_file) std::filesystem::remove(rig.assets / "models" / "b.glb");
    for (int i = 0; i < 5; ++i) rig.app.update();
    // A direct match that cannot begin ends the program with 1.
    EXPECT_EQ(rig.app.exit_code(), std::optional<std::uint8_t>(1)) << c.what;
    ASSERT_EQ(rig.bound().size(), 1u) << c.what;
    EXPECT_EQ(rig.w().component<model::Body>(rig.bound()[0]).side, 0u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("models/b.glb"), std::string::npos) << lines[0];
  }
}

// A 4x4 picture of one colour as a data address.
std::string picture(std::array<std::uint8_t, 4> px) {
  // The picture goes through a real PNG file and back, and is returned as base64 text so that a
  // model can carry its images inside its own JSON. The scratch folder is a local, so the bytes
  // must be read before the function returns.
  engine::Image img;
  img.width = img.height = 4;
  for (int i = 0; i < 16; ++i) img.rgba.insert(img.rgba.end(), px.begin(), px.end());
  Scratch folder;
  const auto file = folder / "p.png";
  EXPECT_TRUE(engine::save_image(img, file));
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return "data:image/png;base64," + fixture::base64(bytes);
}

// A model with pictures: "Skin" (colour, occlusion, glow) on the column, "Eyes" (colour and
// occlusion) on two cubes, "Cloth" (colour only) on a coat and on the weapon "Blade".
std::string dressed_model() {
  auto nodes = required_nodes();
  nodes.emplace_back("Head_loose");
  auto doc = nlohmann::json::parse(fighter_model(nodes));
  doc["images"] = {{{"uri", picture({200, 100, 100, 255})}},
                   {{"uri", picture({90, 90, 90, 255})}},
                   {{"uri", picture({200, 100, 100, 255})}}};
  doc["textures"] = {{{"source", 0}}, {{"source", 1}}, {{"source", 2}}};
  // References into the document are used here, so the edits land in `doc` itself. Index 0 is
  // "Skin" and 1 is "Eyes"; "Cloth" is appended afterwards as index 2, the number the coat's
  // primitive refers to.
  auto& skin = doc["materials"][0];
  skin["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
  skin["occlusionTexture"] = {{"index", 1}};
  skin["emissiveTexture"] = {{"index", 2}};
  auto& eyes = doc["materials"][1];
  eyes["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
  eyes["occlusionTexture"] = {{"index", 1}};
  doc["materials"].push_back({{"name", "Cloth"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
  // A copy of mesh 1 with another material, appended as mesh 2. The nodes "Coat" and "Blade" both
  // use it, so they share one material until a spectral weapon gets its own.
  auto coat = doc["meshes"][1];
  coat["name"] = "coat";
  coat["primitives"][0]["material"] = 2;
  doc["meshes"].push_back(coat);
  for (auto [name, mesh] : {std::pair{"Tip2", 1}, std::pair{"Coat", 2}, std::pair{"Blade", 2}}) {
    // The size before the push is the index that the new node is about to get, so the child link
    // has to be written first. After the push it would point one past the node.
    doc["nodes"][1]["children"].push_back(doc["nodes"].size());
    doc["nodes"].push_back({{"name", name}, {"mesh", mesh}});
  }
  return doc.dump();
}

// What one side's meshes wear, by node name.
struct Worn {
  std::map<std::string, engine::Handle<engine::Material>> by_node;
  const engine::Material& get(Rig& rig, const std::string& node) {
    return rig.w().res<engine::Assets<engine::Material>>().at(by_node.at(node));
  }
};
// The listed nodes must exist on that side and carry a mesh, so this works for `dressed_model`
// once it has been spawned, not for a plain `fighter_model`.
Worn worn(Rig& rig, std::size_t side) {
  Worn out;
  for (const char* node : {"Body", "Tip", "Tip2", "Coat", "Blade"})
    out.by_node[node] = rig.w().component<engine::MeshRenderer>(rig.named(node, side)).material;
  return out;
}
// Reads the first byte of the RGBA data. The pictures hold a single colour, so one pixel speaks
// for the whole image.
std::uint8_t first_red(Rig& rig, const engine::Material& m, const char* slot) {
  const auto& t = std::get<engine::Texture>(m.params.at(slot));
  return rig.w().res<engine::Assets<engine::Image>>().at(t.image).rgba.at(0);
}

// Occlusion and glow pictures move from their usual slots into the fighter material's own `mask`
// and `glow`, and the plain emissive colour drops to black. The third lane of `surface` is 2 *
// side, so 0 for side 0 and 2 for side 1. Skin alone gets a transmission value, and the eyes are
// marked by 1 in the third lane of `gaze`, the one that `bind` tests before it sets up looking
// about.
TEST(Swap, EveryMaterialBecomesAFighterMaterialWithItsLanes) {
  Rig rig(dressed_model(), dressed_model());
  for (int i = 0; i < 3; ++i) rig.app.update();
  ASSERT_EQ(rig.bound().size(), 2u);
  for (auto root : rig.bound()) {
    const auto side = rig.w().component<model::Body>(root).side;
    auto dress = worn(rig, side);
    const float offset = 2.0f * static_cast<float>(side);
    for (const auto& [node, h] : dress.by_node) EXPECT_EQ(dress.get(rig, node).package, "fighter") << node;
    const auto& skin = dress.get(rig, "Body");
    const auto fabric = model::Fabric::of(skin);
    EXPECT_EQ(fabric.surface, (math::float4{0.0f, 1.0f, offset, 1.0f})) << side;
    EXPECT_EQ(fabric.gaze, math::float4(0.0f));
    EXPECT_TRUE(fabric.mask && fabric.glow);
    EXPECT_FALSE(skin.params.contains("occlusionMap") || skin.params.contains("emissiveMap"));
    EXPECT_EQ(std::get<math::float4>(skin.params.at("emissive")), (math::float4{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(std::get<float>(skin.params.at("transmission")), 0.01f);

    // The eyes: marked for the shader, no skin mask, one material for both meshes.
    EXPECT_EQ(dress.by_node.at("Tip"), dress.by_node.at("Tip2"));
    const auto eyes = model::Fabric::of(dress.get(rig, "Tip"));
    EXPECT_EQ(eyes.surface, (math::float4{0.0f, 0.0f, offset, 0.0f}));
    EXPECT_EQ(eyes.gaze, (math::float4{0.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_FALSE(dress.get(rig, "Tip").params.contains("transmission"));

    // Without an occlusion picture: no mask, no glow, not skin.
    const auto cloth = model::Fabric::of(dress.get(rig, "Coat"));
    EXPECT_EQ(cloth.surface, (math::float4{0.0f, 0.0f, offset, 0.0f}));
    EXPECT_FALSE(cloth.mask || cloth.glow);

    const auto& animator = rig.w().component<model::Animator>(root);
    // Three entries for five meshes: a source material worn by several nodes is swapped once per
    // side and listed once.
    EXPECT_EQ(animator.materials.size(), 3u);
    ASSERT_TRUE(animator.eyes);
    EXPECT_EQ(animator.eyes->first, dress.by_node.at("Tip"));
    EXPECT_EQ(animator.materials[0].roughness, 0.6f);
  }
  // The same source on both sides gives each side its own.
  EXPECT_NE(worn(rig, 0).by_node.at("Body"), worn(rig, 1).by_node.at("Body"));
}

// A mirror match is recognised by equal model paths, not by equal content. The two files are
// identical in both runs, but with "a.glb" against "b.glb" nothing is dyed and the red stays at
// the picture's 200. With one path for both, side 1's skin and its glow change to 159.
TEST(Swap, OnlySideOneOfAMirrorMatchIsDyedAndOnlyOnSkin) {
  for (bool mirror : {true, false}) {
    Rig rig(dressed_model(), dressed_model());
    // The looks are changed before the first update, so the fighters are spawned and bound with
    // these settings from the start.
    auto& looks = rig.w().res_mut<model::Looks>();
    if (mirror) looks.looks[1].model = looks.looks[0].model;
    looks.looks[1].second = model::Dye{0.0f, 1.0f, {1.0f, 1.0f, 1.0f}};
    for (int i = 0; i < 3; ++i) rig.app.update();
    ASSERT_EQ(rig.bound().size(), 2u);
    auto zero = worn(rig, 0);
    auto one = worn(rig, 1);
    const std::uint8_t dyed = mirror ? 159 : 200;
    EXPECT_EQ(first_red(rig, one.get(rig, "Body"), "baseColorMap"), dyed) << mirror;
    EXPECT_EQ(first_red(rig, one.get(rig, "Body"), "glow"), dyed) << mirror;
    // The mask is never dyed, nor the eyes and the cloth, nor side 0.
    EXPECT_EQ(first_red(rig, one.get(rig, "Body"), "mask"), 90);
    for (const char* node : {"Tip", "Coat"}) EXPECT_EQ(first_red(rig, one.get(rig, node), "baseColorMap"), 200) << node;
    for (const char* node : {"Body", "Tip", "Coat"})
      EXPECT_EQ(first_red(rig, zero.get(rig, node), "baseColorMap"), 200);
    EXPECT_EQ(first_red(rig, zero.get(rig, "Body"), "glow"), 200);
  }
}

// Coat and blade share "Cloth" in the file, so a glow set on that shared material would light the
// coat as well. The blade therefore wears a copy, with its colour picture doubling as the emissive
// map. Side 1, which isn't spectral, keeps the shared one.
TEST(Swap, ASpectralWeaponGlowsWithItsOwnCopy) {
  Rig rig(dressed_model(), dressed_model());
  rig.w().res_mut<model::Looks>().looks[0].spectral = true;
  for (int i = 0; i < 3; ++i) rig.app.update();
  ASSERT_EQ(rig.bound().size(), 2u);
  auto zero = worn(rig, 0);
  const auto& blade = zero.get(rig, "Blade");
  EXPECT_NE(zero.by_node.at("Blade"), zero.by_node.at("Coat"));
  EXPECT_EQ(std::get<math::float4>(blade.params.at("emissive")), (math::float4{0.1f, 1.5f, 1.05f, 1.0f}));
  EXPECT_EQ(std::get<engine::Texture>(blade.params.at("emissiveMap")).image,
            std::get<engine::Texture>(blade.params.at("baseColorMap")).image);
  // The body's own materials are listed, the copy is not; side 1 has no spectral weapon.
  for (auto root : rig.bound()) {
    const auto side = rig.w().component<model::Body>(root).side;
    const auto& list = rig.w().component<model::Animator>(root).materials;
    EXPECT_EQ(list.size(), 3u);
    const auto w = worn(rig, side);
    // Counts how often the blade's material is in the list: 0 on side 0, where it is the copy, and
    // 1 on side 1, where it is the shared cloth.
    EXPECT_EQ(std::ranges::count(list, w.by_node.at("Blade"), &model::Animator::Paint::material), side == 0 ? 0 : 1);
  }
  EXPECT_EQ(worn(rig, 1).by_node.at("Blade"), worn(rig, 1).by_node.at("Coat"));
}

}  // namespace

namespace {

// The model files and fighter materials of the bodies on stage.
std::pair<std::set<std::uint32_t>, std::set<std::uint32_t>> in_use(Rig& rig) {
  // Sets drop duplicates, so two fighters from one file count as one file. Bodies without an
  // Animator don't match the query and are left out.
  std::pair<std::set<std::uint32_t>, std::set<std::uint32_t>> out;
  for (auto [e, body, animator] : rig.w().query<model::Body, model::Animator>()) {
    out.first.insert(body.gltf.id);
    for (const auto& paint : animator.materials) out.second.insert(paint.material.id);
  }
  return out;
}

// The match driver's part: the old fighters go and the next match's looks arrive.
void next_match(Rig& rig, const std::string& model) {
  // The entities are listed before the first one is despawned, so the loop doesn't walk a query
  // that it is changing. Writing the looks afterwards is what makes the next updates spawn new
  // fighters and let go of the old assets.
  for (auto e : rig.w().query<model::Body>().entities_list()) engine::despawn_recursive(rig.w(), e);
  auto& looks = rig.w().res_mut<model::Looks>();
  looks.looks[0].model = looks.looks[1].model = model;
}

}  // namespace

// Follows two changes of match by asset id. What the first match used must survive until new looks
// arrive and be gone after that. The second change then shows that materials made during binding,
// which happens after the looks arrive, are remembered for release as well.
TEST(Release, FilesAndMaterialsGoWhenTheNextMatchsLooksArrive) {
  Rig rig(fighter_model(), fighter_model());
  write_file(rig.assets / "models" / "c.glb", fighter_model());
  for (int i = 0; i < 3; ++i) rig.app.update();
  const auto first = in_use(rig);
  ASSERT_EQ(first.first.size(), 2u);
  ASSERT_FALSE(first.second.empty());
  auto kept = [&](const std::pair<std::set<std::uint32_t>, std::set<std::uint32_t>>& used) {
    std::pair<int, int> out;
    for (auto id : used.first)
      out.first += rig.w().res<engine::Assets<engine::ModelFile>>().contains(engine::Handle<engine::ModelFile>{id});
    for (auto id : used.second)
      out.second += rig.w().res<engine::Assets<engine::Material>>().contains(engine::Handle<engine::Material>{id});
    return out;
  };
  const std::pair<int, int> all{static_cast<int>(first.first.size()), static_cast<int>(first.second.size())};
  EXPECT_EQ(kept(first), all);

  // Frames without new looks let go of nothing, even with a body gone.
  engine::despawn_recursive(rig.w(), rig.w().query<model::Body>().entities_list().front());
  rig.app.update();
  EXPECT_EQ(kept(first), all);

  next_match(rig, "models/c.glb");
  for (int i = 0; i < 3; ++i) rig.app.update();
  EXPECT_EQ(kept(first), std::pair(0, 0));
  const auto second = in_use(rig);
  // Both sides now use "c.glb", so the set of files holds a single id.
  ASSERT_EQ(second.first.size(), 1u);
  ASSERT_FALSE(second.second.empty());

  // What was bound after the looks arrived goes with the match after it.
  next_match(rig, "models/a.glb");
  for (int i = 0; i < 3; ++i) rig.app.update();
  EXPECT_EQ(kept(second), std::pair(0, 0));
  // "a.glb" was let go at the first change, so this also shows that a released model can be loaded
  // and bound again.
  EXPECT_EQ(in_use(rig).first.size(), 1u);
}
