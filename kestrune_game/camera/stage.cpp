/*
 * Puts the main camera into the app and carries world state to and from the camera arithmetic.
 * Start-up spawns an entity marked Eye; later stages set its render size, raise the shake from
 * fight events, pick the virtual clock's speed and write a new transform. The systems work
 * together through resources: react raises Shake, which follow reads and fades, and slow_down sets
 * the clock whose delta paces follow. Without a match, looks or flow, slow_down and follow return
 * early and leave clock and camera as they were.
 */
#include "kestrune_game/camera/stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/hierarchy.hpp"
#include "engine/render.hpp"
#include "engine/window.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/core/units.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/match/step_fraction.hpp"

namespace kestrune::stage {
namespace {

// A photographed run is paced by frames, not by the wall clock: the same run then gives the
// same picture, props and camera included.
constexpr double PHOTO_FRAME = 1.0 / 60.0;

// An empty result is an ordinary case: the callers skip their work for that frame.
std::optional<engine::Entity> the_eye(engine::World& w) {
  auto one = w.query<Eye>().single();
  if (!one) return std::nullopt;
  return std::get<0>(*one);
}

bool ending(const sim::world::World& world) {
  return world.phase.is<sim::world::Phase::RoundOver>() || world.phase.is<sim::world::Phase::Judgment>();
}

}  // namespace

void plugin(engine::App& app) {
  auto& w = app.world();
  // react and follow fetch these with res_mut and no null check, so they must exist before the
  // systems run.
  w.init_resource(Shake{});
  w.init_resource(Aim{});
  w.init_resource(Follow{});
  if (const auto* options = w.try_res<cli::Options>(); options && options->screenshot_at)
    w.insert_resource(engine::TimeUpdate::manual(PHOTO_FRAME));
  app.add_system(engine::Stage::PreStartup, &spawn_camera);
  app.add_system(engine::Stage::PreUpdate, &limit_resolution);
  // The order matters: react has to raise the shake before follow uses it, or a hit would reach
  // the picture a frame late.
  app.add_chain(engine::Stage::Update, {&apply_quality, &react, &slow_down, &follow});
  app.add_system(engine::Stage::Last, &limit_frames);
}

void spawn_camera(engine::World& w) {
  engine::Camera camera;
  camera.fov_y_degrees = FOV_Y_DEGREES;
  camera.near = NEAR;
  camera.far = FAR;
  camera.exposure_ev100 = EXPOSURE_EV100;
  camera.clear = engine::Color::srgb(CLEAR[0], CLEAR[1], CLEAR[2]);
  w.spawn_with(Eye{}, camera, eye_effects(), engine::Transform::at({0.0f, 1.4f, 8.0f}), engine::GlobalTransform{});
}

void limit_resolution(engine::World& w) {
  if (auto eye = the_eye(w)) limit_resolution(w, *eye);
}

void react(engine::World& w) {
  if (!w.messages<bridge::FightEvent>()) return;
  auto events = w.reader<bridge::FightEvent>().read();
  const auto* save = w.try_res<save::Save>();
  // Calm: the events are read and let go, now and for good.
  if (!save || save->settings.calm || events.empty()) return;
  std::vector<sim::world::Event> list;
  list.reserve(events.size());
  for (auto& e : events) list.push_back(e.event);
  auto& shake = w.res_mut<Shake>();
  // The whole batch folds into one amount, which never ends up lower than the shake still running.
  shake.amount = react(shake.amount, list);
  // The one hit glows warm for a moment.
  for (const auto& e : list)
    if (const auto r = reaction(e); r && r->attacker)
      for (auto [body_entity, body] : w.query<model::Body>())
        if (body.side == 1 - *r->attacker) body.flash = 1.0f;
}

void slow_down(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<model::Looks>();
  const auto* options = w.try_res<cli::Options>();
  auto* clock = w.try_res<engine::VirtualTime>();
  if (!match || !looks || !options || !clock) return;
  std::optional<Strike> strike;
  // Without a running scene the strike stays empty, and speed chooses between the ending's slow
  // motion and normal speed.
  if (const auto running = model::current_scene(match->world, *looks))
    strike = Strike{running->frame, running->scene->strike};
  const float want = speed(strike, ending(match->world), match->world.phase_frame, options->judgment);
  // The stored speed is narrowed to float before the compare, so rounding can't make an unchanged
  // speed look new.
  if (static_cast<float>(clock->relative_speed) != want) w.res_mut<engine::VirtualTime>().relative_speed = want;
}

void follow(engine::World& w) {
  const auto eye = the_eye(w);
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<model::Looks>();
  const auto* flow = w.try_res<flow::Flow>();
  if (!eye || !match || !looks || !flow) return;
  const auto& clock = w.res<engine::VirtualTime>();
  // One fraction serves both fighters and the scene, so everything in the view belongs to the same
  // instant.
  const auto alpha = bridge::step_fraction(w);
  View view;
  view.dt = static_cast<float>(clock.delta);
  view.t = static_cast<float>(clock.elapsed);
  view.aspect = aspect(w, w.component<engine::Camera>(*eye));
  view.fight_page = flow::fight_page(flow->page);
  for (std::size_t side = 0; side < 2; ++side) {
    const auto m = match->moment(side, alpha);
    view.positions[side] = {m.position[0] / units::PER_METRE, m.position[1] / units::PER_METRE};
  }
  if (const auto running = model::current_scene(match->world, *looks)) {
    // Scene time comes from the victim's frame, place and facing from the performer. With two
    // sides, 1 - performer is the other one: performer 0 gives victim 1.
    const std::size_t victim = 1 - running->performer;
    view.scene = View::Scene{running->scene, running->performer,
                             static_cast<float>(match->world.fighters[running->performer].facing),
                             match->moment(victim, alpha).frame};
  }
  // Besides returning a place, this call fades the shake and updates the aim distance and the
  // eased framing. An empty result leaves the camera at its last transform.
  auto placed = follow(view, w.res_mut<Shake>(), w.res_mut<Aim>(), w.res_mut<Follow>());
  if (placed) w.component<engine::Transform>(*eye) = *placed;
}

}  // namespace kestrune::stage
