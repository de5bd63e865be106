#pragma once
// The title emblem: one material of three pictures (thorns, word mark, glow) shared by every
// interface node that shows the emblem. On the title page it plays its forging from the
// start each time the page is entered; everywhere else it shows its settled state, and on
// every page its glow follows the title music's loudness.

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/image.hpp"
#include "engine/layout.hpp"
#include "engine/render.hpp"
#include "kestrune_game/core/flow.hpp"

namespace kestrune::logo {

// The material package, compiled by the build.
inline constexpr const char* PACKAGE = "logo";
// Emblem seconds at which the forging has settled; pages other than the title start here.
inline constexpr float SETTLED = 4.2f;
// The longest step one frame moves the forging, so a stall does not skip it.
inline constexpr float MAX_STEP = 0.05f;

struct Logo {
  engine::Handle<engine::Material> material;
  std::size_t page = std::numeric_limits<std::size_t>::max();  // no page seen yet
  float time = 0.0f;                                           // emblem seconds
};

// Marks an interface node that shows the emblem.
struct Emblem {};

// Gives a tree's emblem nodes the emblem's material in place of their stand-in pictures.
void dress(engine::ui::Tree& tree, std::span<const engine::ui::NodeId> emblems,
           engine::Handle<engine::Material> material);

// The emblem's material: time, beat, calm and a spare lane in "state", and the pictures.
engine::Material forged(engine::Handle<engine::Image> thorn, engine::Handle<engine::Image> word,
                        engine::Handle<engine::Image> glow);

// One frame of the emblem: the values of its "state", or none when no emblem is shown.
std::optional<std::array<float, 4>> advance(Logo& logo, bool shown, flow::View page, bool ready, bool calm, float beat,
                                            double real_delta);

void plugin(engine::App& app);
// Start-up: asks for the pictures and makes the one material.
void load(engine::World& w);
// Update: writes the emblem's time, beat and calm into the material.
void animate(engine::World& w);
// Update, right after a page is drawn: gives every emblem node without a material this one,
// the page's emblem nodes and the interface nodes marked Emblem.
void dress(engine::World& w);

}  // namespace kestrune::logo
