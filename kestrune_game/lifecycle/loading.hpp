#pragma once
// The loading curtain: a black cover over each new match until both fighter models are
// bound and the renderer has compiled what the fight shows, then a short fade.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/app.hpp"
#include "kestrune_game/core/ready.hpp"

namespace kestrune::loading {

// Render pipelines still compiling, written by the render side and read by the watcher.
struct Waiting {
  std::shared_ptr<std::atomic<std::size_t>> count = std::make_shared<std::atomic<std::size_t>>(0);
};

// Marks the cover's interface node.
struct Curtain {};
// Marks a warm-up mesh drawn behind the curtain so its pipeline compiles early.
struct Rehearsal {};

// Calm frames in a row before the match counts as ready.
inline constexpr std::uint32_t CALM_FRAMES = 12;
// Real seconds the curtain fades over.
inline constexpr float FADE_SECONDS = 0.4f;
// Real seconds after which a match still not ready is reported.
inline constexpr double PATIENCE_SECONDS = 10.0;

void plugin(engine::App& app);
// Pre-update, when new looks arrive: a fresh opaque curtain in place of any old one.
void spawn(engine::World& w);
// Update: warm-up meshes behind a new curtain; removed once the match is ready.
void rehearse(engine::World& w);
// Update: sets Ready after twelve calm frames in a row; reports a match that stays unready.
void watch(engine::World& w);
// Update: fades the curtain out in real time once the match is ready.
void lift(engine::World& w);
// Render: the renderer's pipelines still waiting, for the watcher.
void count(engine::World& w);

}  // namespace kestrune::loading
