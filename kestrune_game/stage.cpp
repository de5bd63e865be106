#include "kestrune_game/stage.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/hierarchy.hpp"
#include "engine/render.hpp"
#include "engine/window.hpp"

namespace kestrune::stage {
namespace {

constexpr float FOV_Y_DEGREES = 40.0f;
constexpr float EYE_HEIGHT = 1.0f;  // metres: about a fighter's waist
// The narrowest window shape the framing is worked out for; wider windows show more.
constexpr float MIN_ASPECT = 4.0f / 3.0f;

}  // namespace

void plugin(engine::App& app) { app.add_system(engine::Stage::PreStartup, "stage::spawn_eye", &spawn_eye); }

void spawn_eye(engine::World& w) {
  float aspect = 16.0f / 9.0f;
  if (const auto* settings = w.try_res<engine::WindowSettings>(); settings && settings->primary &&
                                                                   settings->primary->height > 0)
    aspect = static_cast<float>(settings->primary->width) / static_cast<float>(settings->primary->height);
  aspect = std::max(aspect, MIN_ASPECT);
  const float half_fov_x = std::atan(std::tan(FOV_Y_DEGREES * std::numbers::pi_v<float> / 360.0f) * aspect);
  // A little more than the line itself, so boxes at its ends stay inside the picture.
  const float distance = FRAMED_HALF_WIDTH * 1.1f / std::tan(half_fov_x);
  engine::Camera camera;
  camera.fov_y_degrees = FOV_Y_DEGREES;
  // Lines alone need no picture effects, and without them the same match gives the same
  // picture in every run (no dithering noise). Under a loaded software renderer the effects'
  // passes have also been seen to stall the frame loop.
  camera.post_processing = false;
  camera.clear = engine::Color{0.02f, 0.02f, 0.03f, 1.0f};
  auto place = engine::Transform::at({0.0f, EYE_HEIGHT, distance});
  place.look_at({0.0f, EYE_HEIGHT, 0.0f});
  w.spawn_with(Eye{}, camera, place, engine::GlobalTransform{});
}

}  // namespace kestrune::stage
