// A look at a glTF model in the game's own renderer, for the people who make them:
//
//   view_model FILE.glb [--clip NAME] [--time T] [--views N] [--size WxH] --shot OUT.png
//
// Draws the model from N directions around it (a turntable, side by side in one picture),
// lit from the front and rimmed from behind, and prints what the file holds. Needs an X
// server: xvfb-run -a -s "-screen 0 1920x1080x24" build/tools/view_model ...

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/app.hpp"
#include "engine/hierarchy.hpp"
#include "engine/render.hpp"
#include "engine/scene.hpp"

namespace {

// Settings from the command line. parse insists on file and shot; an empty clip leaves the model
// unposed, and time is then not used.
struct Options {
  std::string file, shot, clip;
  float time = 0;
  int views = 4;
  std::uint32_t width = 400, height = 600;  // of one view
};

constexpr const char* usage =
    "usage: view_model FILE.glb [--clip NAME] [--time T] [--views N] [--size WxH] --shot OUT.png";

// Returns the options, or nothing with the reason left in error for main to print. A repeated
// option overwrites the earlier one, while a second model file is refused.
std::optional<Options> parse(int argc, char** argv, std::string& error) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i onto the next argument and returns it, so the loop's own ++i then steps past the
    // value. With nothing left it returns nothing and i stays put.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    try {
      if (a == "--shot") {
        auto v = value();
        // The comma operator stores the message first and then yields nullopt as the value
        // returned; the other error returns work the same way.
        if (!v) return error = "--shot needs a file name", std::nullopt;
        o.shot = *v;
      } else if (a == "--clip") {
        auto v = value();
        if (!v) return error = "--clip needs a clip name", std::nullopt;
        o.clip = *v;
      } else if (a == "--time") {
        auto v = value();
        if (!v) return error = "--time needs seconds", std::nullopt;
        o.time = std::stof(*v);
      } else if (a == "--views") {
        auto v = value();
        if (!v) return error = "--views needs a number", std::nullopt;
        o.views = std::stoi(*v);
        if (o.views < 1 || o.views > 16) return error = "--views must be 1 to 16", std::nullopt;
      } else if (a == "--size") {
        auto v = value();
        unsigned w = 0, h = 0;
        // Both numbers must be read, so "400x600" passes and "400" alone does not. They are
        // checked as locals before being stored in the options.
        if (!v || std::sscanf(v->c_str(), "%ux%u", &w, &h) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096)
          return error = "--size needs WxH, 16 to 4096 each", std::nullopt;
        o.width = w;
        o.height = h;
      } else if (!a.empty() && a[0] == '-') {
        return error = fmt::format("unknown option {}", a), std::nullopt;
      } else if (o.file.empty()) {
        o.file = a;
      } else {
        return error = fmt::format("more than one model file: {}", a), std::nullopt;
      }
    } catch (const std::exception&) {
      // std::stoi and std::stof throw when no number can be read or it is out of range. a still
      // holds the option's name, so "--views x" reports "--views: not a number".
      return error = fmt::format("{}: not a number", a), std::nullopt;
    }
  }
  if (o.file.empty() || o.shot.empty()) return error = usage, std::nullopt;
  return o;
}

std::vector<std::uint8_t> read_all(const std::string& path) {
  // Opened at the end so that tellg gives the size, which is why the position goes back to 0
  // before reading. An unopened file and an empty one both return no bytes, and main reports
  // either as unreadable.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void describe(const engine::ModelFile& m) {
  std::size_t triangles = 0;
  // Three indices make a triangle. Meshes are counted as stored, so one used by several nodes
  // counts once.
  for (const auto& mesh : m.meshes)
    for (const auto& p : mesh.primitives) triangles += p.mesh->indices.size() / 3;
  fmt::print("{}: {} nodes, {} meshes ({} triangles), {} skins, {} pictures\n", m.path.string(), m.nodes.size(),
             m.meshes.size(), triangles, m.skins.size(), m.images.size());
  std::string materials;
  for (const auto& mat : m.materials) materials += (materials.empty() ? "" : ", ") + mat.name;
  fmt::print("materials: {}\n", materials);
  std::string clips;
  for (const auto& c : m.clips) clips += fmt::format("{}{} ({:.2f} s)", clips.empty() ? "" : ", ", c.name, c.seconds);
  fmt::print("clips: {}\n", clips.empty() ? "none" : clips);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = parse(argc, argv, error);
  if (!options) {
    fmt::print(stderr, "view_model: {}\n", error);
    return 2;
  }
  const Options& o = *options;
  auto bytes = read_all(o.file);
  if (bytes.empty()) {
    fmt::print(stderr, "view_model: cannot read {}\n", o.file);
    return 1;
  }
  auto model = engine::read_model(bytes, o.file);
  if (!model) {
    fmt::print(stderr, "view_model: {}: {}\n", o.file, model.error());
    return 1;
  }
  describe(*model);
  std::optional<std::size_t> clip;
  if (!o.clip.empty()) {
    // Looked up before the renderer starts, so a mistyped name ends the run early, just after
    // describe has listed the clips there are.
    clip = model->clip(o.clip);
    if (!clip) {
      fmt::print(stderr, "view_model: {} has no clip {}\n", o.file, o.clip);
      return 1;
    }
  }

  engine::App app;
  app.insert_resource(engine::RenderSettings{true, o.width, o.height, {}});
  app.insert_resource(engine::TimeUpdate::manual(0));
  try {
    engine::default_plugins(app);
  } catch (const std::exception& e) {
    fmt::print(stderr, "view_model: {}\n", e.what());
    return 1;
  }
  auto& w = app.world();
  // The model is moved from here, so describe and the clip lookup have to come earlier.
  auto file = w.res_mut<engine::Assets<engine::ModelFile>>().add(std::move(*model));
  engine::Entity root = w.spawn_with(engine::Transform{}, engine::Model{file});
  // The model's scene has to be spawned by this update before the clip code can read ModelSpawned
  // from root.
  app.update();
  if (clip) {
    auto scene = w.component<engine::ModelSpawned>(root).scene;
    auto& player = w.component<engine::AnimationPlayer>(scene);
    player.play(*clip);
    // Paused and then set to the asked time, so that all views show the same pose.
    player.pause(*clip);
    player.seek(*clip, o.time);
  }
  app.update();

  // Frame the model's bounds: the vertices placed by their nodes (bind pose for skins).
  engine::math::float3 lo{1e30f}, hi{-1e30f};
  const auto& meshes = w.res<engine::Assets<engine::Mesh>>();
  for (auto [e, mr, gt] : w.query<engine::MeshRenderer, engine::GlobalTransform>()) {
    const auto* mesh = meshes.get(mr.mesh);
    if (!mesh) continue;
    const auto m = w.has<engine::Skin>(e) ? engine::math::mat4f{1.0f} : gt.matrix;
    for (auto p : mesh->positions) {
      auto q = (m * engine::math::float4{p, 1}).xyz;
      lo = min(lo, q);
      hi = max(hi, q);
    }
  }
  // lo starts above hi, so if they are still crossed no vertex was measured, and a box of no size
  // at the origin is used.
  if (lo.x > hi.x) lo = hi = engine::math::float3{0};
  const auto centre = (lo + hi) * 0.5f;
  const auto extent = hi - lo;
  constexpr float fov = 30.0f;
  const float aspect = static_cast<float>(o.width) / static_cast<float>(o.height);
  const float half = std::tan(fov * 0.5f * std::numbers::pi_v<float> / 180.0f);
  // The distance at which the height or the wider of width and depth fills the view; depth counts
  // because the turntable swings it across. At 400x600, a model 1 wide, 2 tall and 0.5 deep needs
  // 3.73 for its height and 2.80 for its width, so reach is 3.73.
  const float reach = std::max(extent.y * 0.5f / half, std::max(extent.x, extent.z) * 0.5f / (half * aspect));
  // Adds a 15% margin, then half the wider horizontal extent, because the near side stands in
  // front of the centre. The same model gives 4.29 + 0.5 = 4.79.
  const float distance = reach * 1.15f + std::max(extent.x, extent.z) * 0.5f;

  engine::Camera cam;
  cam.fov_y_degrees = fov;
  // Both clip planes scale with the distance, so tiny and huge models fit alike; the floor keeps
  // the near plane above zero.
  cam.near = std::max(distance * 0.01f, 0.01f);
  cam.far = distance * 10 + 10;
  cam.clear = engine::Color::srgb(0.16f, 0.17f, 0.2f);
  auto eye = engine::Transform::at(centre + engine::math::float3{0, extent.y * 0.08f, distance});
  eye.look_at(centre);
  w.spawn_with(eye, cam);
  // from is an offset from the model's centre. The lights and camera stay still while the model
  // turns, so each view is lit from the same directions.
  auto light = [&](engine::math::float3 from, float lux, engine::Color color, bool shadows) {
    auto t = engine::Transform::at(centre + from);
    t.look_at(centre);
    w.spawn_with(t, engine::DirectionalLight{color, lux, shadows});
  };
  light({1.5f, 2.5f, 3.0f}, 60000.0f, engine::Color::srgb(1.0f, 0.96f, 0.9f), true);     // key
  light({-2.5f, 1.0f, -2.0f}, 90000.0f, engine::Color::srgb(0.6f, 0.8f, 1.0f), false);   // rim, left
  light({2.5f, 1.5f, -2.0f}, 90000.0f, engine::Color::srgb(1.0f, 0.75f, 0.55f), false);  // rim, right
  w.insert_resource(engine::AmbientLight{engine::Color{}, 15000.0f});

  // The first frames compile the materials' shaders.
  for (int i = 0; i < 30; ++i) {
    app.update();
    // At least three updates run before the pending count is believed; after thirty the program
    // goes on regardless.
    if (i >= 2 && w.res<engine::RenderStats>().pending_pipelines == 0) break;
  }

  engine::Image sheet;
  sheet.width = o.width * static_cast<std::uint32_t>(o.views);
  sheet.height = o.height;
  sheet.rgba.assign(std::size_t{sheet.width} * sheet.height * 4, 0);
  std::optional<engine::Image> captured;
  w.observe<engine::ScreenshotCaptured>(
      [&](engine::World&, const engine::ScreenshotCaptured& c) { captured = *c.image; });
  for (int v = 0; v < o.views; ++v) {
    // Four views give 0, 90, 180 and 270 degrees.
    const float yaw = 2.0f * std::numbers::pi_v<float> * static_cast<float>(v) / static_cast<float>(o.views);
    auto& t = w.component<engine::Transform>(root);
    // Turned about the model's centre, so it stays in the middle of the view.
    t.rotation = engine::Transform::euler_yxz(yaw, 0, 0);
    // Rotation moves the centre to R*c, and adding c - R*c brings it back. With c = (0, 1, 1)
    // turned by 180 degrees, R*c is (0, 1, -1) and the translation (0, 0, 2).
    t.translation = centre - t.rotation * centre;
    // Cleared so that the previous view's picture cannot end the wait below.
    captured.reset();
    engine::request_screenshot(w, {});
    // Shaders compile on first use; a few frames later every surface is drawn.
    for (int i = 0; i < 8 && !captured; ++i) app.update();
    // The row copy below reads exactly width by height pixels, so a picture of another size must
    // stop here.
    if (!captured || captured->width != o.width || captured->height != o.height) {
      fmt::print(stderr, "view_model: the renderer gave no picture\n");
      return 1;
    }
    // Copied row by row because a sheet row spans all views. With four views 400 wide, row 2 of
    // view 1 starts at byte (2 * 1600 + 400) * 4 = 14400.
    for (std::uint32_t y = 0; y < o.height; ++y)
      std::copy_n(captured->rgba.data() + std::size_t{y} * o.width * 4, std::size_t{o.width} * 4,
                  sheet.rgba.data() +
                      (std::size_t{y} * sheet.width + std::size_t{o.width} * static_cast<std::uint32_t>(v)) * 4);
  }
  auto saved = engine::save_image(sheet, o.shot);
  if (!saved) {
    fmt::print(stderr, "view_model: cannot write {}: {}\n", o.shot, saved.error());
    return 1;
  }
  fmt::print("wrote {}\n", o.shot);
  return 0;
}
