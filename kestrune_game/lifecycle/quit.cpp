#include "kestrune_game/lifecycle/quit.hpp"

#include "engine/render.hpp"
#include "engine/window.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::quit {

void plugin(engine::App& app) {
  Busy busy;
  app.add_message<Leave>();
  app.insert_resource(busy);
  app.init_resource(Leaving{});
  // A run that ends this frame saves its replay after the quit was decided.
  app.add_system(engine::Stage::Last, &leave).before(&bridge::save_recording);
  // The render side shares the main world here; without a renderer the counter stays 0.
  if (app.world().has_resource<engine::RenderStats>())
    app.add_system(engine::Stage::Render, &count).after("engine::render");
}

void leave(engine::World& w) {
  bool asked = false;
  // Read everything, so that no request is left over for the next frame.
  asked = !w.reader<Leave>().read().empty() || asked;
  if (w.messages<engine::WindowCloseRequested>())
    asked = !w.reader<engine::WindowCloseRequested>().read().empty() || asked;

  auto& state = w.res_mut<Leaving>();
  if (asked && !state.clock) {
    state.clock = 0.0f;
    for (auto [e, window] : w.query<engine::Window>()) window.visible = false;
    return;
  }
  if (!state.clock) return;
  *state.clock += static_cast<float>(w.res<engine::RealTime>().delta);
  for (auto [e, camera] : w.query<engine::Camera>())
    if (camera.active) camera.active = false;
  if (w.res<Busy>().counter->load(std::memory_order_relaxed) == 0)
    ++state.idle;
  else
    state.idle = 0;
  if (*state.clock > 4.0f || state.idle > 5) w.write(engine::AppExit::success());
}

void count(engine::World& w) {
  w.res<Busy>().counter->store(w.res<engine::RenderStats>().pending_pipelines, std::memory_order_relaxed);
}

}  // namespace kestrune::quit
