/*
 * Builds the main camera's list of full-screen passes from its focus and its haze block, and keeps
 * that list current on the camera. passes() gathers the inputs from the world, and
 * picture_passes() writes the materials and chains the passes by index: each names the scene or an
 * earlier pass as its input. Materials live in PassMaterials between frames, so their parameters
 * are rewritten rather than new materials added.
 */
#include "kestrune_game/camera/optics_passes.hpp"

#include <string>

#include "kestrune_game/camera/optics_dof.hpp"
#include "kestrune_game/core/eye.hpp"

namespace kestrune::optics {

namespace {

using engine::ScreenPass;

// The blur material's passes (see the material): the Gaussian along x and along y; the
// bokeh's vertical box, its vertical and rightward mix, and its last two boxes.
enum Blur : int { ALONG_X = 0, ALONG_Y = 1, BOX_DOWN = 2, BOX_MIX = 3, BOX_LAST = 4 };

engine::Handle<engine::Material> made(std::optional<engine::Handle<engine::Material>>& slot, const char* package,
                                      engine::Assets<engine::Material>& materials) {
  // The second test covers a handle whose material is no longer in `materials`: it gets a new one
  // instead of staying dead.
  if (!slot || !materials.get(*slot)) {
    engine::Material m;
    m.package = package;
    slot = materials.add(std::move(m));
  }
  return *slot;
}

void set(engine::Assets<engine::Material>& materials, engine::Handle<engine::Material> h, const std::string& name,
         engine::Material::Value value) {
  if (auto* m = materials.get_mut(h)) m->params[name] = value;
}

}  // namespace

// Amplitudes sit in w for hazes and rings but in z for the shock.
bool stirs(const air::Ripple& ripple) {
  for (const auto& h : ripple.hazes)
    if (h.w != 0.0f) return true;
  for (const auto& r : ripple.rings)
    if (r.w != 0.0f) return true;
  return ripple.shock.z != 0.0f;
}

engine::ScreenPasses picture_passes(const Focus* focus, const air::Ripple* ripple, const Sight& sight,
                                    PassMaterials& made_here, engine::Assets<engine::Material>& materials) {
  engine::ScreenPasses out;
  // Which picture the next pass reads: the lit one until a pass has drawn.
  int latest = ScreenPass::SCENE_COLOUR;
  if (focus) {
    const Lens l = lens(*focus, sight.fov_y_degrees);
    const engine::math::float4 shape{l.focal_distance, l.focal_length, l.coc_scale, l.largest_blur};
    // The depth buffer holds n (f - z) / (z (f - n)) for a point z metres away (near at 1,
    // far at 0), so 1 / z = a·depth + b.
    const float n = sight.near, f = sight.far;
    // With near 0.1 and far 500, a is 9.998 and b is 0.002: depth 1 gives 1 / z = 10, so 0.1 m,
    // and depth 0 gives 500 m.
    const engine::math::float4 range{l.largest_depth, (f - n) / (n * f), 1.0f / f, 0.0f};
    auto pass = [&](std::size_t slot, int which, std::map<std::string, int> inputs) {
      // Each pass needs a slot of its own, because a shared material would hold only the last
      // `pass` number written. Both modes use slots 0 and 1, which is harmless as all three
      // parameters are rewritten here.
      const auto h = made(made_here.blur[slot], "dof", materials);
      set(materials, h, "lens", shape);
      set(materials, h, "range", range);
      set(materials, h, "pass", static_cast<float>(which));
      inputs["depth"] = ScreenPass::SCENE_DEPTH;
      out.passes.push_back({h, std::move(inputs)});
      // The pass's place in the list is what later passes name as their input, so the order of the
      // calls below matters.
      return static_cast<int>(out.passes.size()) - 1;
    };
    if (focus->bokeh) {
      const int down = pass(0, BOX_DOWN, {{"colorA", latest}});
      const int mixed = pass(1, BOX_MIX, {{"colorA", latest}});
      latest = pass(2, BOX_LAST, {{"colorA", down}, {"colorB", mixed}});
    } else {
      const int across = pass(0, ALONG_X, {{"colorA", latest}});
      latest = pass(1, ALONG_Y, {{"colorA", across}});
    }
  }
  if (ripple && stirs(*ripple)) {
    // Drawn last, so that `latest` is the blurred picture if there is a focus and the scene if
    // there is none.
    const auto h = made(made_here.ripple, "ripple", materials);
    for (std::size_t i = 0; i < ripple->hazes.size(); ++i)
      set(materials, h, "haze" + std::to_string(i), ripple->hazes[i]);
    for (std::size_t i = 0; i < ripple->rings.size(); ++i)
      set(materials, h, "ring" + std::to_string(i), ripple->rings[i]);
    set(materials, h, "shock", ripple->shock);
    set(materials, h, "params", ripple->params);
    out.passes.push_back({h, {{"colour", latest}}});
  }
  return out;
}

void passes(engine::World& w) {
  auto one = w.query<stage::Eye, engine::Camera>().single();
  if (!one) return;
  auto [eye, mark, cam] = *one;
  auto* materials = w.try_res_mut<engine::Assets<engine::Material>>();
  if (!materials) return;
  auto& made_here = w.init_resource(PassMaterials{});
  const Sight sight{cam.fov_y_degrees, cam.near, cam.far};
  // A camera without a Focus or a Ripple gives a null pointer, which leaves out that part of the
  // chain.
  auto chain = picture_passes(w.get<Focus>(eye), w.get<air::Ripple>(eye), sight, made_here, *materials);
  auto cmd = w.commands();
  if (chain.passes.empty()) {
    // An empty chain takes the component off, so that the last frame's passes do not linger once
    // focus and haze are gone.
    if (w.has<engine::ScreenPasses>(eye)) cmd.remove<engine::ScreenPasses>(eye);
  } else if (auto* held = w.get<engine::ScreenPasses>(eye)) {
    *held = std::move(chain);
  } else {
    cmd.insert(eye, std::move(chain));
  }
}

}  // namespace kestrune::optics
