#pragma once
// The main camera's own full-screen passes over its lit picture: the depth of field (two
// Gaussian passes at High, the three-pass bokeh hexagon at Ultra) and then the heat haze,
// both before the renderer's bloom and tone mapping. A picture that needs neither gets no
// pass at all here (the renderer still draws it through one where it asks for occlusion or
// contact shadows).

#include <array>
#include <optional>

#include "engine/assets.hpp"
#include "engine/render.hpp"
#include "kestrune_game/arena/air_haze.hpp"
#include "kestrune_game/camera/optics.hpp"

namespace kestrune::optics {

// The pass materials, made when first needed and then rewritten in place every frame.
struct PassMaterials {
  std::array<std::optional<engine::Handle<engine::Material>>, 3> blur;
  std::optional<engine::Handle<engine::Material>> ripple;
};

// What the main camera sees through: its vertical view and its depth range.
struct Sight {
  float fov_y_degrees = 45.0f;
  float near = 0.1f, far = 500.0f;
};

// Whether the haze block moves anything: an entry of zero amplitude leaves the picture as it is.
bool stirs(const air::Ripple& ripple);

// The passes for this frame's focus and haze, in the order they are drawn; their materials
// are made in `materials` or updated there.
engine::ScreenPasses picture_passes(const Focus* focus, const air::Ripple* ripple, const Sight& sight,
                                    PassMaterials& made, engine::Assets<engine::Material>& materials);

// Post-update, after the haze block is gathered: puts the passes on the main camera, or
// takes them off.
void passes(engine::World& w);

}  // namespace kestrune::optics
