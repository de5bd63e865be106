#pragma once
// Floor reflections: a second camera sees the scene mirrored in the floor plane and renders
// it into an image, which the arena's wet floor material lays over the floor.

#include <array>
#include <cstdint>
#include <utility>

#include "engine/app.hpp"
#include "engine/hierarchy.hpp"
#include "engine/image.hpp"
#include "engine/render.hpp"
#include "kestrune_game/core/save.hpp"

namespace kestrune::mirror {

namespace math = engine::math;

// On the reflection camera, the only one: the image it renders into.
struct Mirror {
  engine::Handle<engine::Image> image;
};

// On a wet floor mesh: its own wet material and the four numbers the floor shader reads
// (shown, water, floor, rain).
struct Wet {
  engine::Handle<engine::Material> material;
  std::array<float, 4> params{};
};

// Render layers as bit masks: the main picture and the reflection.
inline constexpr std::uint8_t MAIN_LAYER = 0b001;
inline constexpr std::uint8_t REFLECTION_LAYER = 0b100;
// The reflection's near plane lies this far above the floor.
inline constexpr float FLOOR_CLEARANCE = 0.005f;

// The main camera's placement mirrored in the floor plane y = 0 (x scale negative for any
// ordinary camera), and that camera's near plane on the floor in its own view space.
// Zero-length axes give back the placement mirrored with unit scale.
std::pair<engine::Transform, math::float4> reflect(const engine::Transform& eye);

// The reflection image's size for the main camera's picture size at a quality: 0.33 of it at
// High, 0.6 at Ultra, any side under 17 pixels becoming 16.
std::pair<std::uint32_t, std::uint32_t> reflection_size(std::uint32_t width, std::uint32_t height,
                                                        save::Quality quality);

// The wet material of a floor: the floor's own with the reflection image and the numbers.
engine::Material wet_material(const engine::Material& floor, engine::Handle<engine::Image> reflection,
                              const std::array<float, 4>& params);

void plugin(engine::App& app);

// Start-up: the reflection camera and its image.
void spawn(engine::World& w);
// Update, in this order: wet floors for a new arena scene, the camera switched and sized,
// layers for new meshes.
void lay(engine::World& w);
void light(engine::World& w);
void measure(engine::World& w);
void share(engine::World& w);
// Post-update, before transforms: the reflection camera follows the main camera.
void reflect(engine::World& w);

}  // namespace kestrune::mirror
