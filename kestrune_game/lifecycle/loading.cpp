/*
 * Hides a new match behind a black curtain until everything it needs has loaded and been drawn.
 * `spawn` puts the curtain up when the fighters' looks change. Then, each frame, `rehearse` shows
 * tiny copies of later effects, `watch` counts consecutive calm frames and sets `Ready`, and
 * `lift` fades the curtain out. `count` runs after rendering and leaves the number of pending
 * pipelines in `Waiting`, where `watch` finds it on a later update. `Watch` carries the state
 * between `spawn`, `rehearse` and `watch`.
 */
#include "kestrune_game/lifecycle/loading.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/assets.hpp"
#include "engine/hierarchy.hpp"
#include "engine/log.hpp"
#include "engine/render.hpp"
#include "engine/time.hpp"
#include "engine/ui.hpp"
#include "kestrune_game/arena/arena_scene.hpp"
#include "kestrune_game/core/eye.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/effects/finisher.hpp"
#include "kestrune_game/effects/fx.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::loading {
namespace {

// The watcher's own record of the curtain now up.
struct Watch {
  // Consecutive frames with nothing to wait for; a single busy frame sets it back to zero.
  std::uint32_t calm = 0;
  double since = 0;    // real seconds at which the curtain went up
  bool told = false;   // the wait has been reported
  bool fresh = false;  // a curtain went up that the warm-up has not seen yet
};

// Where the warm-up meshes stand: straight ahead of the camera, small, always drawn.
constexpr float REHEARSAL_DISTANCE = 4.0f;
constexpr float REHEARSAL_SCALE = 0.05f;
// Each effect material serves this many consecutive piece meshes.
constexpr std::size_t PIECES_PER_MATERIAL = 3;

// Every mesh the fight may show later, with the material it is shown with.
std::vector<std::pair<engine::Handle<engine::Mesh>, engine::Handle<engine::Material>>> rehearsals(
    const engine::World& w) {
  std::vector<std::pair<engine::Handle<engine::Mesh>, engine::Handle<engine::Material>>> out;
  // Integer division pairs them: meshes 0 to 2 take material 0, meshes 3 to 5 material 1. Meshes
  // beyond the last material are left out.
  if (const auto* pieces = w.try_res<fx::Pieces>())
    for (std::size_t i = 0; i < pieces->meshes.size() && i / PIECES_PER_MATERIAL < pieces->materials.size(); ++i)
      out.emplace_back(pieces->meshes[i], pieces->materials[i / PIECES_PER_MATERIAL]);
  if (const auto* bones = w.try_res<fx::Bones>()) out.emplace_back(bones->mesh, bones->material);
  if (const auto* stock = w.try_res<finisher::Stock>()) {
    out.emplace_back(stock->bat, stock->dark);
    out.emplace_back(stock->pit, stock->glow);
  }
  return out;
}

double now(const engine::World& w) {
  // Without a clock the time stays 0.
  const auto* real = w.try_res<engine::RealTime>();
  return real ? real->elapsed : 0.0;
}

// What keeps the frame from being calm, in words for the log; empty when calm.
std::vector<std::string> waiting_for(engine::World& w) {
  std::vector<std::string> out;

  // Exactly two are required, so a third model, such as one not yet removed, also holds the
  // curtain.
  const std::size_t bound = w.query<model::Animator>().entities_list().size();
  if (bound != 2) out.push_back(fmt::format("the fighter models ({} of 2 bound)", bound));
  if (w.query<arena::Landmark>().entities_list().empty()) out.emplace_back("the arena scene");
  if (const auto* server = w.try_res<engine::AssetServer>()) {
    std::size_t loading = 0;
    for (auto [e, mark] : w.query<Rehearsal>())
      if (const auto* mesh = w.get<engine::MeshRenderer>(e);
          mesh && server->state(mesh->mesh) == engine::LoadState::Loading)
        ++loading;
    if (loading) out.push_back(fmt::format("{} warm-up meshes", loading));
  }
  if (const auto* waiting = w.try_res<Waiting>())
    if (const auto n = waiting->count->load(std::memory_order_relaxed))
      out.push_back(fmt::format("{} render pipelines", n));
  return out;
}

}  // namespace

void plugin(engine::App& app) {
  Waiting waiting;
  app.init_resource(Ready{});
  app.insert_resource(waiting);
  app.init_resource(Watch{});
  // Placed after `bridge::begin` in the same stage, so looks changed there are noticed in the same
  // frame.
  app.add_system(engine::Stage::PreUpdate, &spawn).after(&bridge::begin).run_if([](engine::World& w) {
    return w.has_resource<model::Looks>() && w.is_changed<model::Looks>();
  });
  // The order matters: the warm-up meshes must exist before `watch` looks for them, and `lift` can
  // start fading in the very frame that `Ready` turns true.
  app.add_chain(engine::Stage::Update, {&rehearse, &watch, &lift});
  app.add_system(engine::Stage::Render, &count).after("engine::render");
}

void spawn(engine::World& w) {
  // The old curtains are collected first so that the query is not being walked while entities are
  // removed. At most one curtain remains, even if looks change again before the last one has gone.
  std::vector<engine::Entity> old;
  for (auto [e, mark] : w.query<Curtain>()) old.push_back(e);
  for (auto e : old) w.despawn(e);
  engine::Node cover;
  cover.background = engine::Color{0, 0, 0, 1};
  cover.z_index = 100;
  w.spawn_with(Curtain{}, cover);
  auto& watch = w.init_resource(Watch{});
  watch.since = now(w);
  watch.told = false;
  // Asks `rehearse` for one warm-up round for this curtain.
  watch.fresh = true;
}

void rehearse(engine::World& w) {
  std::vector<engine::Entity> present;
  for (auto [e, mark] : w.query<Rehearsal>()) present.push_back(e);
  // Once the match is ready the copies have done their work and are removed, so they do not show
  // through the fading curtain.
  if (w.res<Ready>().value) {
    for (auto e : present) w.despawn(e);
    return;
  }
  auto& state = w.res_mut<Watch>();
  // The exchange comes first, so the flag is used up whatever follows: there is one attempt per
  // curtain, and copies still present are not doubled.
  if (!std::exchange(state.fresh, false) || !present.empty()) return;
  const auto eye = w.query<stage::Eye>().single();
  if (!eye) return;
  for (const auto& [mesh, material] : rehearsals(w)) {
    engine::MeshRenderer drawn{mesh, material};
    // Keeps the copy from being skipped as out of view, which would defeat the warm-up.
    drawn.culling = false;
    engine::Transform place = engine::Transform::at({0.0f, 0.0f, -REHEARSAL_DISTANCE});
    place.scale = engine::math::float3{REHEARSAL_SCALE};
    const auto e = w.spawn_with(Rehearsal{}, drawn, place, engine::GlobalTransform{});
    // As a child of the camera entity, the copy stays 4 units ahead however the camera moves.
    engine::set_parent(w, e, std::get<0>(*eye));
  }
}

void watch(engine::World& w) {
  auto& state = w.res_mut<Watch>();
  if (w.res<Ready>().value) {
    state.calm = 0;
    return;
  }
  const auto waiting = waiting_for(w);
  // A mesh or pipeline that appears late restarts the count, so `Ready` needs `CALM_FRAMES` calm
  // frames in a row.
  state.calm = waiting.empty() ? state.calm + 1 : 0;
  w.res_mut<Ready>().value = state.calm >= CALM_FRAMES;
  // `told` limits the warning to one per curtain; `spawn` clears it.
  if (w.res<Ready>().value || state.told || now(w) - state.since < PATIENCE_SECONDS) return;
  state.told = true;
  // Only said, never acted on: a slow machine may still get there, and the automated runs
  // give up on their own, later (`game::GIVE_UP_SECONDS`).
  LOG_WARN("loading", "the match is not ready after {:.0f} s: waiting for {}", PATIENCE_SECONDS,
           fmt::join(waiting.empty() ? std::vector<std::string>{"calm frames"} : waiting, ", "));
}

void lift(engine::World& w) {
  if (!w.res<Ready>().value) return;
  const float delta = static_cast<float>(w.res<engine::RealTime>().delta);
  std::vector<engine::Entity> gone;
  for (auto [e, mark, node] : w.query<Curtain, engine::Node>()) {
    // The fade follows real time: a frame lasting a tenth of `FADE_SECONDS` takes 0.1 off the
    // opacity, so about ten such frames clear the curtain.
    const float a = node.background.a - delta * (1.0f / FADE_SECONDS);
    if (a > 0.0f) {
      node.background = engine::Color{0, 0, 0, a};
    } else {
      gone.push_back(e);
    }
  }
  for (auto e : gone) w.despawn(e);
}

void count(engine::World& w) {
  const auto* stats = w.try_res<engine::RenderStats>();
  const auto* waiting = w.try_res<Waiting>();
  // If either resource is absent, the last stored number stays in place.
  if (stats && waiting) waiting->count->store(stats->pending_pipelines, std::memory_order_relaxed);
}

}  // namespace kestrune::loading
