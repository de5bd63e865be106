#pragma once
// The orderly quit: the first quit request or window close request hides the windows,
// turns the cameras off, and ends the frame loop with success once the renderer has had
// no pipeline work pending for six frames in a row, or after four seconds at most.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/app.hpp"
#include "kestrune_game/core/leave.hpp"

namespace kestrune::quit {

// The number of render pipelines still being compiled, as last stored by the render side;
// the same counter is held by the main world and the render side.
struct Busy {
  std::shared_ptr<std::atomic<std::size_t>> counter = std::make_shared<std::atomic<std::size_t>>(0);
};

// What leave keeps from frame to frame.
struct Leaving {
  std::optional<float> clock;  // seconds since the quit began; absent until then
  std::uint32_t idle = 0;      // frames in a row with nothing pending
};

void plugin(engine::App& app);
// Last stage: turns quit and close requests into the exit.
void leave(engine::World& w);
// Render side: stores the renderer's pending pipeline count into the counter.
void count(engine::World& w);

}  // namespace kestrune::quit
