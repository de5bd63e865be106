/*
 * Drives glTF reading, scene spawning, clip sampling and skinning through a real App and checks
 * the components that come out. Most tests build a Scene, spawn Model entities, call app.update()
 * and look the resulting nodes up by name; nothing can be looked up before that update, since it
 * is what creates the node entities and the player. The clock given to Scene adds no time, so clip
 * times stay where a test puts them unless it inserts another clock. Reader tests call read_model
 * on bytes directly, while the release and label tests go through the AssetServer with files on
 * disk.
 */
#include "engine/scene.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/testdata/skinned_fixture.hpp"
#include "engine/time.hpp"

namespace {

using engine::App;
using engine::Entity;
using engine::Stage;
using engine::World;
namespace math = engine::math;

// Degrees in one radian, so pi / 2 times this gives 90.
constexpr float degrees = 180.0f / std::numbers::pi_v<float>;

// An app with the scene layer and no renderer, holding the skinned fixture.
struct Scene {
  App app;
  engine::Handle<engine::ModelFile> file;

  // The model is parsed here and added straight to Assets, so no test built on Scene waits for a
  // load. Propagation is registered by hand under the very name that the pose systems and the test
  // systems order themselves against. A parse error is thrown because ASSERT macros return from
  // the function and cannot be used in a constructor.
  Scene() {
    engine::asset_plugin(app);
    engine::scene_plugin(app);
    app.add_system(Stage::PostUpdate, "engine::propagate_transforms", engine::propagate_transforms);
    app.insert_resource(engine::TimeUpdate::manual(0));
    auto model = engine::read_model(fixture::bytes(fixture::skinned_document()), "fixture.gltf");
    if (!model) throw std::runtime_error(model.error());
    file = w().res_mut<engine::Assets<engine::ModelFile>>().add(std::move(*model));
  }
  World& w() { return app.world(); }
  // Makes only the root entity; its node entities and player exist after the next app.update().
  Entity spawn(math::float3 at = {0, 0, 0}) { return w().spawn_with(engine::Transform::at(at), engine::Model{file}); }
  // Matches the root as well as the name, since every copy of the file has nodes of the same
  // names. Gives a default Entity when nothing matches.
  Entity node(Entity root, const std::string& name) {
    for (auto [e, n, mn] : w().query<engine::Name, engine::ModelNode>())
      if (n.text == name && mn.root == root) return e;
    return {};
  }
  // Takes two steps, because the player sits on the scene child and not on the Model entity. Needs
  // an update after spawn(), as ModelSpawned is read without asking whether it is there.
  engine::AnimationPlayer& player(Entity root) {
    return w().component<engine::AnimationPlayer>(w().component<engine::ModelSpawned>(root).scene);
  }
  // The name must be one of the fixture's clips: the optional is dereferenced without a check.
  std::size_t clip(const std::string& name) {
    return *w().res<engine::Assets<engine::ModelFile>>().at(file).clip(name);
  }
};

// The angle of a turn about +Z, in degrees.
float z_angle(math::quatf q) { return 2.0f * std::atan2(q.z, q.w) * degrees; }

TEST(Scene, EveryNodeBecomesAnEntityWithItsNameParentTransformAndMesh) {
  Scene s;
  auto root = s.spawn({2, 0, 0});
  // One update is enough for both halves of the test: entities are spawned in pre-update and their
  // GlobalTransform is worked out in post-update of the same frame.
  s.app.update();
  auto& w = s.w();
  ASSERT_TRUE(w.has<engine::ModelSpawned>(root));
  auto scene = w.component<engine::ModelSpawned>(root).scene;
  EXPECT_EQ(w.component<engine::Parent>(scene).entity, root);
  auto body = s.node(root, "Body"), joint = s.node(root, "Root"), upper = s.node(root, "Upper"),
       tip = s.node(root, "Tip");
  ASSERT_TRUE(body.valid() && joint.valid() && upper.valid() && tip.valid());
  EXPECT_EQ(w.component<engine::Parent>(body).entity, scene);
  EXPECT_EQ(w.component<engine::Parent>(joint).entity, scene);
  EXPECT_EQ(w.component<engine::Parent>(upper).entity, joint);
  EXPECT_EQ(w.component<engine::Parent>(tip).entity, upper);
  EXPECT_EQ(w.component<engine::Transform>(upper).translation, (math::float3{0, 1, 0}));
  // Placed under the root: the tip two metres up from where the model stands.
  auto tip_at = w.component<engine::GlobalTransform>(tip).translation();
  EXPECT_NEAR(tip_at.x, 2, 1e-5);
  // Upper's own translation gives one metre of this height and Tip's, added through the parent
  // chain, the other.
  EXPECT_NEAR(tip_at.y, 2, 1e-5);
  for (auto e : {body, joint, upper, tip}) EXPECT_TRUE(w.has<engine::Visibility>(e));
  EXPECT_TRUE(w.has<engine::MeshRenderer>(body));
  EXPECT_TRUE(w.has<engine::MeshRenderer>(tip));
  EXPECT_FALSE(w.has<engine::MeshRenderer>(joint));
  ASSERT_TRUE(w.has<engine::Skin>(body));
  // The order matters, not just the set: vertices name their joints by position in this list, so 0
  // is Root and 1 is Upper.
  EXPECT_EQ(w.component<engine::Skin>(body).joints, (std::vector<Entity>{joint, upper}));
  // Tip has a mesh but no skin; it follows the joints as an ordinary child of Upper.
  EXPECT_FALSE(w.has<engine::Skin>(tip));
  EXPECT_EQ(s.player(root).clips.size(), 3u);
  // Targets are indexed by node number in the file, and Upper is node 2. Clip channels name their
  // nodes by the same numbers.
  EXPECT_EQ(s.player(root).targets[2], upper);
  const auto& mesh = w.res<engine::Assets<engine::Mesh>>().at(w.component<engine::MeshRenderer>(body).mesh);
  // Vertex attributes run in parallel, one entry per vertex, so all three counts must agree.
  EXPECT_EQ(mesh.positions.size(), 12u);
  EXPECT_EQ(mesh.colors.size(), 12u);
  EXPECT_EQ(mesh.joints.size(), 12u);
  // Spawned once: the next frame leaves it alone.
  auto count = w.entity_count();
  s.app.update();
  // A second instance under the same root would show up here as extra entities.
  EXPECT_EQ(w.entity_count(), count);
}

TEST(Scene, MaterialsAreFoundByTheirGltfName) {
  Scene s;
  auto root = s.spawn();
  s.app.update();
  auto& w = s.w();
  Entity eyes;
  // The query covers the whole world, which is unambiguous only because a single copy is spawned.
  for (auto [e, m] : w.query<engine::GltfMaterial>())
    if (m.name == "Eyes") eyes = e;
  // The material name is on the node itself because Tip's mesh has a single primitive; with
  // several it would be on child entities. Fatal on failure, since the components of `eyes` are
  // read next.
  ASSERT_EQ(eyes, s.node(root, "Tip"));
  EXPECT_EQ(w.component<engine::GltfMaterial>(s.node(root, "Body")).name, "Skin");
  const auto& mat = w.res<engine::Assets<engine::Material>>().at(w.component<engine::MeshRenderer>(eyes).material);
  EXPECT_EQ(mat.package, "lit");
  // std::get throws if the parameter holds another type, so this also pins the base colour as four
  // floats, and the line below pins the emissive colour as three.
  auto base = std::get<math::float4>(mat.params.at("baseColor"));
  EXPECT_NEAR(base.x, 0.9f, 1e-6);
  EXPECT_NEAR(std::get<math::float3>(mat.params.at("emissive")).x, 0.5f, 1e-6);
  EXPECT_FALSE(mat.double_sided);
  EXPECT_TRUE(w.res<engine::Assets<engine::Material>>()
                  .at(w.component<engine::MeshRenderer>(s.node(root, "Body")).material)
                  .double_sided);
  // Swapping the material of one node is an ordinary component write.
  auto other = w.res_mut<engine::Assets<engine::Material>>().add(engine::Material::standard(engine::Color{}));
  w.component<engine::MeshRenderer>(eyes).material = other;
  // Runs the scene systems once more after the write, to show that they do not put the file's
  // material back.
  s.app.update();
  EXPECT_EQ(w.component<engine::MeshRenderer>(eyes).material, other);
}

TEST(Scene, CopiesOfAModelShareMeshesAndMaterials) {
  Scene s;
  auto a = s.spawn();
  s.app.update();
  // Counted after the first copy has made the shared assets; from here on another copy must add
  // none.
  auto meshes = s.w().res<engine::Assets<engine::Mesh>>().size();
  auto materials = s.w().res<engine::Assets<engine::Material>>().size();
  auto b = s.spawn({1, 0, 0});
  s.app.update();
  auto& w = s.w();
  EXPECT_EQ(w.res<engine::Assets<engine::Mesh>>().size(), meshes);
  EXPECT_EQ(w.res<engine::Assets<engine::Material>>().size(), materials);
  for (const char* name : {"Body", "Tip"}) {
    const auto& ma = w.component<engine::MeshRenderer>(s.node(a, name));
    const auto& mb = w.component<engine::MeshRenderer>(s.node(b, name));
    EXPECT_EQ(ma.mesh, mb.mesh) << name;
    EXPECT_EQ(ma.material, mb.material) << name;
  }
  // Assets are shared but entities are not, so each copy can be posed on its own.
  EXPECT_NE(s.node(a, "Upper"), s.node(b, "Upper"));
  // These are shared pointers, so equality means the very same matrix array and not merely equal
  // values.
  EXPECT_EQ(w.component<engine::Skin>(s.node(a, "Body")).inverse_bind,
            w.component<engine::Skin>(s.node(b, "Body")).inverse_bind);
}

// A file no copy shows any more goes with the meshes and materials made for its copies,
// and its path reads anew; while a copy stands nothing of it goes.
TEST(Scene, AFileNoLongerShownIsReleasedAndReadsAgain) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto dir = fs::temp_directory_path() / ("kestrune-release-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // The enclosing block closes the stream, and so flushes the file, before the server loads it.
    std::ofstream out(dir / "fixture.gltf", std::ios::binary);
    const auto bytes = fixture::bytes(fixture::skinned_document());
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  App app;
  app.insert_resource(engine::AssetSettings{dir});
  engine::asset_plugin(app);
  engine::scene_plugin(app);
  auto& w = app.world();
  const auto file = w.res_mut<engine::AssetServer>().load<engine::ModelFile>(w, "fixture.gltf");
  const auto a = w.spawn_with(engine::Transform{}, engine::Model{file});
  const auto b = w.spawn_with(engine::Transform{}, engine::Model{file});
  app.update();
  app.update();
  // Gives a copy of the renderer component, so the handles in `drawn` can still be compared after
  // entity `a` is despawned and the file released.
  const auto body = [&](Entity root) {
    for (auto [e, n, mn] : w.query<engine::Name, engine::ModelNode>())
      if (n.text == "Body" && mn.root == root) return w.component<engine::MeshRenderer>(e);
    return engine::MeshRenderer{};
  };
  const auto drawn = body(a);
  ASSERT_TRUE(w.res<engine::Assets<engine::Mesh>>().contains(drawn.mesh));

  EXPECT_FALSE(engine::release_model(w, file));
  engine::despawn_recursive(w, a);
  EXPECT_FALSE(engine::release_model(w, file)) << "the second copy still shows it";
  // Two refused releases must have changed nothing for the copy that remains.
  EXPECT_TRUE(w.res<engine::Assets<engine::Material>>().contains(body(b).material));
  // The whole tree has to go: the AnimationPlayer on the scene child holds the file too and would
  // keep it in use after the Model entity alone was removed.
  engine::despawn_recursive(w, b);
  EXPECT_TRUE(engine::release_model(w, file));
  EXPECT_FALSE(w.res<engine::Assets<engine::ModelFile>>().contains(file));
  // `drawn` was taken from the first copy, but its handles stand for both, as copies share their
  // assets.
  EXPECT_FALSE(w.res<engine::Assets<engine::Mesh>>().contains(drawn.mesh));
  EXPECT_FALSE(w.res<engine::Assets<engine::Material>>().contains(drawn.material));
  EXPECT_EQ(w.res<engine::AssetServer>().state(file), engine::LoadState::NotLoaded);

  const auto again = w.res_mut<engine::AssetServer>().load<engine::ModelFile>(w, "fixture.gltf");
  // A new handle, so one kept from before the release does not come to mean the freshly read file.
  EXPECT_NE(again, file);
  const auto c = w.spawn_with(engine::Transform{}, engine::Model{again});
  app.update();
  EXPECT_EQ(w.res<engine::AssetServer>().state(again), engine::LoadState::Loaded);
  EXPECT_TRUE(w.has<engine::ModelSpawned>(c));
  EXPECT_TRUE(w.res<engine::Assets<engine::Mesh>>().contains(body(c).mesh));
  fs::remove_all(dir);
}

// Clips set by weight and seek time, all on one player at once.
TEST(Scene, ClipsAreSampledAndBlendedByWeight) {
  // One clip to set going before sampling. `time` goes through seek() and may lie past the end of
  // the clip, which is where `loop` makes a difference.
  struct Play {
    const char* clip;
    float time, weight;
    bool loop = false;
  };
  struct Case {
    const char* what;
    std::vector<Play> plays;
    float upper_degrees;  // Upper's turn about +Z
    float root_y;         // Root's height
  };
  // "bend" turns Upper from 0 to 90 degrees in one second, so a looping time of 1.25 wraps to 0.25
  // and gives 90 x 0.25 = 22.5. Weights are totalled for each node apart: with "bend" and "lift"
  // at 0.5 each, Upper gets half of 90 and Root half of 1, the rest pose filling the other half of
  // both. At weight 2 "lift" is scaled to 1, so Root stands at 1 and not at 2.
  const Case cases[] = {
      {"rest pose without weights", {{"bend", 1, 0}}, 0, 0},
      {"bend at its end", {{"bend", 1, 1}}, 90, 0},
      // Spherical interpolation: a straight blend of the two keys would give 21.6 degrees.
      {"bend a quarter through", {{"bend", 0.25f, 1}}, 22.5f, 0},
      {"past the end holds the last pose", {{"bend", 1.25f, 1}}, 90, 0},
      {"a looping clip wraps round", {{"bend", 1.25f, 1, true}}, 22.5f, 0},
      {"step keys hold until the next", {{"lift", 0.49f, 1}}, 0, 0},
      {"step keys jump at theirs", {{"lift", 0.51f, 1}}, 0, 1},
      {"half a clip over the rest pose", {{"bend", 1, 0.5f}}, 45, 0},
      {"two clips on different nodes", {{"bend", 1, 0.5f}, {"lift", 0.6f, 0.5f}}, 45, 0.5f},
      {"two clips on one node cancel", {{"bend", 1, 0.5f}, {"twist", 0, 0.5f}}, 0, 0},
      // Quaternions blend as 1 x (cos 45, sin 45) + 3 x (cos 45, -sin 45): 2 atan(-1/2).
      {"turns blend by weight", {{"bend", 1, 1}, {"twist", 0, 3}}, -53.13f, 0},
      {"weights above one are scaled down", {{"lift", 0.6f, 2}}, 0, 1},
  };
  for (const auto& c : cases) {
    // A new app for each case, so no clip state is carried over from the one before.
    Scene s;
    auto root = s.spawn();
    // This update creates the player; the one after the clips are set samples them.
    s.app.update();
    auto& p = s.player(root);
    for (const auto& play : c.plays) {
      auto i = s.clip(play.clip);
      // Play comes first, and weight, time and loop are set on top of the state it leaves.
      p.play(i);
      p.pause(i);
      p.set_weight(i, play.weight);
      p.seek(i, play.time);
      p.clips[i].loop = play.loop;
    }
    s.app.update();
    auto& upper = s.w().component<engine::Transform>(s.node(root, "Upper"));
    // The tolerance is in degrees and wide enough for the rounded -53.13 in the table.
    EXPECT_NEAR(z_angle(upper.rotation), c.upper_degrees, 0.05f) << c.what;
    EXPECT_NEAR(upper.translation.y, 1.0f, 1e-5) << c.what;  // not animated: kept from the file
    EXPECT_NEAR(s.w().component<engine::Transform>(s.node(root, "Root")).translation.y, c.root_y, 1e-5) << c.what;
  }
}

TEST(Scene, PlayingClipsFollowTheVirtualClockAndPausedOnesStand) {
  Scene s;
  // Takes the place of the standing clock from Scene: each update now moves time on by 0.1
  // seconds.
  s.app.insert_resource(engine::TimeUpdate::manual(0.1));
  auto root = s.spawn();
  // Time passes in this update too, but no clip is active yet, so both still stand at 0 when they
  // are started below.
  s.app.update();
  auto& p = s.player(root);
  auto bend = s.clip("bend"), lift = s.clip("lift");
  p.play(bend);
  p.clips[bend].speed = 2;
  p.play(lift);
  p.pause(lift);
  p.seek(lift, 0.3f);
  s.app.update();
  // One step of 0.1 seconds at speed 2. The player is fetched again after the update instead of
  // using `p`.
  EXPECT_NEAR(s.player(root).clips[bend].time, 0.2f, 1e-6);
  EXPECT_NEAR(s.player(root).clips[lift].time, 0.3f, 1e-6);
  // seek() keeps the time it left, here 0, before it writes 0.3.
  EXPECT_NEAR(s.player(root).clips[lift].seeked_from, 0.0f, 1e-6);
}

// A system that rewrites a joint after the clips and before propagation moves the skin in
// the same frame: the bone matrices handed to the renderer carry the new pose.
TEST(Scene, JointRewrittenInPostUpdateMovesTheSkinInTheSameFrame) {
  Scene s;
  auto root = s.spawn();
  // Captured by reference, so the system registered once can stay idle for the rest pose and be
  // switched on later.
  bool bend = false;
  // Both constraints count. Before the clips, the turn could be overwritten by an active one;
  // after propagation, it would miss this frame's world matrices and the skin would lag a frame
  // behind.
  s.app
      .add_system(Stage::PostUpdate, "test::bend_upper",
                  [&](World& w) {
                    if (!bend) return;
                    for (auto [e, n, t] : w.query<engine::Name, engine::Transform>())
                      if (n.text == "Upper")
                        t.rotation = math::quatf::fromAxisAngle(math::float3{0, 0, 1}, std::numbers::pi_v<float> / 2);
                  })
      .after("engine::animate_models")
      .before("engine::propagate_transforms");
  s.app.update();
  auto& w = s.w();
  auto body = s.node(root, "Body");
  auto bones = [&] { return w.component<engine::SkinPose>(body).bones; };
  // Takes a point in the mesh's own space. The fourth component of 1 lets the matrix's translation
  // act, and bones() is read anew on each call, so the result follows the latest update.
  auto moved = [&](std::size_t bone, math::float3 p) { return (bones()[bone] * math::float4{p, 1}).xyz; };
  // At rest every bone is the identity: the mesh stands as modelled.
  ASSERT_EQ(bones().size(), 2u);
  // At rest each joint's transform and its inverse bind matrix cancel out, leaving the point at
  // height 2.
  EXPECT_NEAR(moved(1, {0, 2, 0}).y, 2, 1e-5);
  bend = true;
  s.app.update();
  // The top of the column turns a quarter about Upper (one metre up): to x = -1, y = 1.
  auto top = moved(1, {0, 2, 0});
  // The point lies (0, 1, 0) from Upper; a quarter turn about +Z makes that (-1, 0, 0), and
  // Upper's own (0, 1, 0) added back gives (-1, 1, 0).
  EXPECT_NEAR(top.x, -1, 1e-5);
  EXPECT_NEAR(top.y, 1, 1e-5);
  // Bone 0 is Root, the parent of the turned joint, so the foot of the column stays put.
  auto bottom = moved(0, {0, 0, 0});
  EXPECT_NEAR(bottom.x, 0, 1e-5);
  EXPECT_NEAR(bottom.y, 0, 1e-5);
  // Moving the whole model does not move the skin in its own space: the renderer places
  // the mesh by its node.
  w.component<engine::Transform>(root).translation = {5, 0, 0};
  s.app.update();
  // Bones in world space would give -1 + 5 = 4 here, and the shift would count a second time once
  // the mesh is placed by its node.
  EXPECT_NEAR(moved(1, {0, 2, 0}).x, -1, 1e-5);
  // Turned round, the model bends the other way in the world.
  w.component<engine::Transform>(root).rotation =
      math::quatf::fromAxisAngle(math::float3{0, 1, 0}, std::numbers::pi_v<float>);
  s.app.update();
  auto world = (w.component<engine::GlobalTransform>(body).matrix * math::float4{moved(1, {0, 2, 0}), 1}).xyz;
  // Half a turn about Y takes x = -1 to 1, and the root's 5 is added; the height is untouched by
  // that turn.
  EXPECT_NEAR(world.x, 6, 1e-5);
  EXPECT_NEAR(world.y, 1, 1e-5);
}

// Files that the reader must refuse, each with a message that says why.
TEST(Scene, BrokenFilesAreRefusedWithAReason) {
  using J = nlohmann::json;
  // `spoil` changes one thing in a valid document, and `message` is text that must occur somewhere
  // in the error.
  struct Case {
    const char* what;
    std::function<void(J&)> spoil;
    const char* message;
  };
  // Each row breaks a single rule, so the refusal can be laid to that change. The two accessor
  // counts differ in kind: 500 is simply too many, while 4000000000 fits in 32 bits but its size
  // in bytes does not once an element takes two bytes or more, so the bounds check must not wrap
  // round.
  const Case cases[] = {
      {"a child that is not there", [](J& d) { d["nodes"][3]["children"] = {9}; }, "child 9"},
      {"a node with two parents", [](J& d) { d["nodes"][0]["children"] = {3}; }, "more than one parent"},
      {"an index past the vertices",
       [](J& d) {
         // Points the index accessor at another view's bytes, which read as indices include
         // numbers above 11, the last of the 12 vertices.
         d["accessors"][5]["count"] = 36;
         d["accessors"][5]["bufferView"] = 0;
       },
       "past the 12 vertices"},
      {"an accessor past its buffer", [](J& d) { d["accessors"][0]["count"] = 500; }, "reads past its buffer"},
      {"a count far past its buffer", [](J& d) { d["accessors"][0]["count"] = 4000000000u; }, "reads past its buffer"},
      {"a skin joint that is not there",
       [](J& d) {
         // Joint 1 is a real node, so only the 7 can be the cause.
         d["skins"][0]["joints"] = {1, 7};
       },
       "names no node 7"},
      {"a vertex bound to a joint past its skin", [](J& d) { d["skins"][0]["joints"] = {1}; },
       "names joint 1 of a skin of 1"},
      {"a buffer outside the model's folder", [](J& d) { d["buffers"][0]["uri"] = "../secret.bin"; }, ""},
      {"a buffer at an absolute path", [](J& d) { d["buffers"][0]["uri"] = "/etc/hostname"; }, ""},
      // The inverse bind matrices begin 1, 0: read as key times they run backwards.
      {"key times that go backwards", [](J& d) { d["accessors"][10]["bufferView"] = 9; }, "go backwards"},
      // Drawn in the default white, a broken surface would pass for a design.
      {"a material that is not there", [](J& d) { d["meshes"][0]["primitives"][0]["material"] = 5; },
       "material 5 is not there"},
      {"nesting deep enough to overflow the reader",
       [](J& d) {
         J deep = J::array();
         // Each pass wraps the array once more, giving 301 levels, well past the limit of 256.
         // J::array spells the wrap out, because plain braces around one json value may be taken
         // as a copy. glTF leaves "extras" free in form, so only the depth can be objected to.
         for (int i = 0; i < 300; ++i) deep = J::array({deep});
         d["extras"] = deep;
       },
       "nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, since spoil() edits it in place.
    auto doc = fixture::skinned_document();
    c.spoil(doc);
    auto r = engine::read_model(fixture::bytes(doc), "models/fixture.gltf");
    ASSERT_FALSE(r.has_value()) << c.what;
    // rfind with position 0 tests for a prefix: every message must begin with the path as it was
    // passed in.
    EXPECT_EQ(r.error().rfind("models/fixture.gltf: ", 0), 0u) << c.what << ": " << r.error();
    EXPECT_NE(r.error().find(c.message), std::string::npos) << c.what << ": " << r.error();
  }
  // Neither the "glTF" signature of a binary file nor valid JSON, so both ways of reading must
  // fail; the .glb ending does not excuse it from a proper message.
  auto text = engine::read_model({'n', 'o', 'p', 'e'}, "nope.glb");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().rfind("nope.glb: ", 0), 0u) << text.error();
}

TEST(Scene, BinaryAndTextFilesReadAlike) {
  const auto dir = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "engine/testdata";
  for (const char* name : {"quad.glb", "quad.gltf"}) {
    std::ifstream in(dir / name, std::ios::binary);
    // The empty braces stand for the end-of-stream iterator, so the whole file is read.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // The full path is passed along with the bytes, because buffers outside a .gltf are looked up
    // beside it.
    auto m = engine::read_model(bytes, dir / name);
    ASSERT_TRUE(m.has_value()) << name << ": " << m.error();
    ASSERT_EQ(m->clips.size(), 1u) << name;
    EXPECT_EQ(m->clips[0].name, "spin");
    ASSERT_EQ(m->materials.size(), 1u);
    EXPECT_EQ(m->materials[0].name, "skin");
  }
}

// A part of a file by its label, through the asset server as "file#label".
TEST(Scene, PartsOfAFileByLabel) {
  App app;
  app.insert_resource(engine::AssetSettings{std::filesystem::path(KESTRUNE_SOURCE_DIR) / "engine/testdata"});
  engine::asset_plugin(app);
  engine::scene_plugin(app);
  auto& server = app.world().res_mut<engine::AssetServer>();
  // `mesh` picks the asset type to load the label as, mesh or material.
  struct Case {
    const char* path;
    bool mesh;
    bool loads;
  };
  // Only the first mesh row and the first material row load. The others name a part the file
  // lacks, stop short of a primitive, carry a stray character after the number (which must not
  // pass as 0), ask for an unknown kind of material, or name a file that is not there.
  const Case cases[] = {
      {"quad.glb#Mesh0/Primitive0", true, true},     {"quad.glb#Mesh0/Primitive1", true, false},
      {"quad.glb#Mesh9/Primitive0", true, false},    {"quad.glb#Mesh0", true, false},
      {"quad.glb#Mesh0/Primitive0x", true, false},   {"quad.glb#Material0/std", false, true},
      {"quad.glb#Material1/std", false, false},      {"quad.glb#Material0/raw", false, false},
      {"missing.glb#Mesh0/Primitive0", true, false},
  };
  std::vector<engine::Handle<engine::Mesh>> meshes;
  std::vector<engine::Handle<engine::Material>> materials;
  for (const auto& c : cases) {
    // Handles are typed, so the results go into two lists, each in the order of its own rows.
    if (c.mesh)
      meshes.push_back(server.load<engine::Mesh>(app.world(), c.path));
    else
      materials.push_back(server.load<engine::Material>(app.world(), c.path));
  }
  // Called directly instead of through an update; the states are read straight after it.
  server.process(app.world());
  std::size_t m = 0, t = 0;
  for (const auto& c : cases) {
    // The two counters walk the lists in the order they were filled, which pairs each handle with
    // its row again.
    const auto state = c.mesh ? server.state(meshes[m++]) : server.state(materials[t++]);
    EXPECT_EQ(state == engine::LoadState::Loaded, c.loads) << c.path;
  }
  // Relies on the table's order: the first mesh row and the first material row must be ones that
  // load, and the second mesh row, used for the error below, one that fails.
  const auto* quad = app.world().res<engine::Assets<engine::Mesh>>().get(meshes[0]);
  ASSERT_NE(quad, nullptr);
  EXPECT_FALSE(quad->positions.empty());
  const auto* material = app.world().res<engine::Assets<engine::Material>>().get(materials[0]);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->package, "lit");
  EXPECT_NE(server.error(meshes[1]).find("quad.glb#Mesh0/Primitive1"), std::string::npos) << server.error(meshes[1]);
}

TEST(Scene, CapsuleAndSphereBuilders) {
  const auto capsule = engine::Mesh::capsule(0.5f, 1.0f, 8, 4);
  // Starting values beyond any vertex, so the first one replaces them.
  float lo = 1e9f, hi = -1e9f, widest = 0;
  for (const auto& p : capsule.positions) {
    lo = std::min(lo, p.y);
    hi = std::max(hi, p.y);
    // Distance from the Y axis, the capsule's long axis.
    widest = std::max(widest, std::hypot(p.x, p.z));
  }
  // 1.5 is 1.0 + 0.5: the second argument is half the length of the straight part, and a cap of
  // the radius is added at each end.
  EXPECT_NEAR(lo, -1.5f, 1e-5f);
  EXPECT_NEAR(hi, 1.5f, 1e-5f);
  EXPECT_NEAR(widest, 0.5f, 1e-5f);
  const auto sphere = engine::Mesh::uv_sphere(2.0f, 8, 6);
  // Eight segments by six rings need one more column and row of vertices than of quads: 9 x 7 = 63
  // vertices, and 8 x 6 quads of two triangles, 288 indices.
  EXPECT_EQ(sphere.positions.size(), 9u * 7u);
  EXPECT_EQ(sphere.indices.size(), 8u * 6u * 6u);
  // A copy, because merge() changes the mesh in place and the capsule's own vertex count is needed
  // below.
  engine::Mesh both = capsule;
  both.merge(sphere, math::mat4f::translation(math::float3{0, 10, 0}));
  EXPECT_EQ(both.positions.size(), capsule.positions.size() + sphere.positions.size());
  // Appended indices must be shifted by the vertices already there, else the sphere's triangles
  // would be drawn from the capsule's points.
  EXPECT_EQ(both.indices.back(), sphere.indices.back() + capsule.positions.size());
  EXPECT_NEAR(both.positions.back().y, 10.0f + sphere.positions.back().y, 1e-5f);
}

}  // namespace
