/*
 * Builds the emblem's material at start-up, then on each update works out how far the forging has
 * played and writes that into the material with the beat and the calm setting. load creates the
 * Logo resource that animate and dress use without testing for it, so it has to run before them.
 * animate gathers the page, loading and save state and hands them to advance, which alone moves
 * the clock. dress is not scheduled by plugin, so whoever adds the plugin has to add it too.
 */
#include "kestrune_game/camera/logo.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/time.hpp"
#include "engine/ui.hpp"
#include "kestrune_game/core/beat.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/interface/hud.hpp"
#include "kestrune_game/lifecycle/loading.hpp"

namespace kestrune::logo {

engine::Material forged(engine::Handle<engine::Image> thorn, engine::Handle<engine::Image> word,
                        engine::Handle<engine::Image> glow) {
  // One sampler setting for all three: the pictures are drawn at about their own size.
  auto picture = [](engine::Handle<engine::Image> image) {
    return engine::Texture{.image = image, .smooth = true, .repeat = false, .mipmaps = true};
  };
  engine::Material m;
  m.package = PACKAGE;
  m.params["state"] = filament::math::float4{0, 0, 0, 0};
  m.params["thorn"] = picture(thorn);
  m.params["word"] = picture(word);
  m.params["glow"] = picture(glow);
  return m;
}

std::optional<std::array<float, 4>> advance(Logo& logo, bool shown, flow::View page, bool ready, bool calm, float beat,
                                            double real_delta) {
  const auto index = static_cast<std::size_t>(page);
  const bool entered = index != logo.page;
  // Noted before the early return, so a title entered while no emblem is shown uses up its entry:
  // from 4.2 the clock then goes on to 4.22 instead of restarting.
  logo.page = index;
  if (!shown) return std::nullopt;
  // NaN would pass through clamp unchanged, hence the finite test first; -1 gives 0 and 0.5 gives
  // 0.05.
  const double step = std::isfinite(real_delta) ? std::clamp(real_delta, 0.0, static_cast<double>(MAX_STEP)) : 0.0;
  logo.time += static_cast<float>(step);
  // The step is already added and is corrected here, so entering the title returns 0 and not the
  // first step.
  if (page != flow::View::Title)
    logo.time = std::max(logo.time, SETTLED);
  else if (entered || !ready)
    logo.time = 0.0f;
  return std::array<float, 4>{logo.time, beat, calm ? 1.0f : 0.0f, 0.0f};
}

void plugin(engine::App& app) {
  app.add_system(engine::Stage::Startup, &load);
  app.add_system(engine::Stage::Update, &animate);
}

void load(engine::World& w) {
  std::array<engine::Handle<engine::Image>, 3> pictures{};
  if (auto* server = w.try_res_mut<engine::AssetServer>()) {
    const char* names[] = {"thorn", "word", "glow"};
    for (std::size_t i = 0; i < pictures.size(); ++i)
      pictures[i] = server->load<engine::Image>(w, fmt::format("ui/logo_{}.png", names[i]));
  }
  auto& materials = w.init_resource(engine::Assets<engine::Material>{});
  Logo logo;
  logo.material = materials.add(forged(pictures[0], pictures[1], pictures[2]));
  w.insert_resource(logo);
}

void animate(engine::World& w) {
  const auto* flow = w.try_res<flow::Flow>();
  const auto* save = w.try_res<save::Save>();
  const auto* beat = w.try_res<audio::Beat>();
  const auto* screen = w.try_res<hud::Screen>();
  const bool shown = !w.query<Emblem>().entities_list().empty() || (screen && !screen->emblems.empty());
  const auto* loaded = w.try_res<loading::Ready>();
  const bool ready = loaded && loaded->value;
  auto& logo = w.res_mut<Logo>();
  // A missing Flow counts as the title and a missing Ready as not loaded, which together hold the
  // clock at 0.
  auto state = advance(logo, shown, flow ? flow->page : flow::View::Title, ready, save && save->settings.calm,
                       beat ? beat->level : 0.0f, w.res<engine::RealTime>().delta);
  if (!state) return;
  auto* materials = w.try_res_mut<engine::Assets<engine::Material>>();
  if (auto* m = materials ? materials->get_mut(logo.material) : nullptr)
    m->params["state"] = filament::math::float4{(*state)[0], (*state)[1], (*state)[2], (*state)[3]};
}

void dress(engine::ui::Tree& tree, std::span<const engine::ui::NodeId> emblems,
           engine::Handle<engine::Material> material) {
  for (auto n : emblems) {
    auto& s = tree.style(n);
    // This lets dress run on every update: a node dressed earlier is passed over together with its
    // layers.
    if (s.material) continue;
    s.material = material.id;
    for (auto layer : tree.children(n)) tree.style(layer).visibility = engine::ui::Visibility::Hidden;
  }
}

void dress(engine::World& w) {
  const auto material = w.res<Logo>().material;
  if (auto* screen = w.try_res_mut<hud::Screen>()) dress(screen->page, screen->emblems, material);
  // Gathered first, so the query is not being walked while components are added.
  std::vector<engine::Entity> bare;
  for (auto e : w.query<Emblem>().entities_list())
    if (!w.has<engine::MaterialNode>(e)) bare.push_back(e);
  for (auto e : bare) w.insert(e, engine::MaterialNode{material});
}

}  // namespace kestrune::logo
