#pragma once
// The main camera: made before everything else, moved every frame by the fight, the
// scenes and the menus, shaken by fight events; the virtual clock's slow motion, the frame
// cap, the render size and the shadow quality. The arithmetic lives in stage_rig.hpp.

#include "engine/app.hpp"
#include "engine/render.hpp"
#include "kestrune_game/camera/stage_rig.hpp"
#include "kestrune_game/core/eye.hpp"
#include "kestrune_game/match/aspect.hpp"

namespace kestrune::stage {

// The colour behind everything, sRGB.
inline constexpr float CLEAR[3] = {0.043f, 0.039f, 0.047f};

void plugin(engine::App& app);
// Pre-start-up: the main camera, before every other start-up system.
void spawn_camera(engine::World& w);
// Pre-update: the render size of the main camera.
void limit_resolution(engine::World& w);
// Update, in this order: shadow quality, fight events, slow motion, the camera's place.
void react(engine::World& w);
void slow_down(engine::World& w);
void follow(engine::World& w);

}  // namespace kestrune::stage
