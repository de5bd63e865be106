/*
 * Each pre-update raises the Ready flag if it is down, after bridge::begin has had its turn.
 */
#include "kestrune_game/loading.hpp"

#include "kestrune_game/bridge.hpp"

namespace kestrune::loading {

void plugin(engine::App& app) {
  app.init_resource(Ready{});
  app.add_system(engine::Stage::PreUpdate, &watch).after(&bridge::begin);
}

void watch(engine::World& w) {
  if (!w.res<Ready>().value) w.res_mut<Ready>().value = true;
}

}  // namespace kestrune::loading
