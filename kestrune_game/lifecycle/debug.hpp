#pragma once
// Aids for tuning fighters and measuring speed: the collision boxes of the latest step
// drawn over the picture, and a frame-rate line in the log every two seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/render.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::debug {

// The player asked for the box overlay (--boxes, then F1).
struct ShowBoxes {
  bool value = false;
};

// One rectangle of the overlay in the fight's plane, in metres.
struct Outline {
  float left = 0, right = 0, bottom = 0, top = 0;
  engine::Color color;
};

// Every box of the world's latest step: per side hurt boxes, push strip, live hit areas
// and throw reach; then the projectiles.
std::vector<Outline> outlines(const sim::world::World& world);

// The frame times since the last report.
struct FrameTimes {
  // Enough for two seconds at any rate a display reaches; a clock that reports no time
  // passing must not make the list grow for ever.
  static constexpr std::size_t MAX_FRAMES = 1u << 16;
  std::vector<float> times;
  float sum = 0.0f;  // of `times`, added in order

  // Adds one frame's time in seconds; returns the report line once two seconds are
  // gathered (or the list is full), and starts over.
  std::optional<std::string> add(float seconds, std::uint32_t width, std::uint32_t height);
};

void plugin(engine::App& app);
void always_in_front(engine::World& w);
void toggle(engine::World& w);
bool wanted(engine::World& w);
void draw(engine::World& w);
void frame_rate(engine::World& w);

}  // namespace kestrune::debug
