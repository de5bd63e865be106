/*
 * Draws the collision boxes of the current fight and logs the frame rate. `outlines` only reads
 * the simulation world and turns its integer positions into rectangles in metres, which `draw`
 * passes to the gizmos when `wanted` allows it. `ShowBoxes` is the state shared by `plugin`, which
 * seeds it, `toggle`, which flips it, and `wanted`, which reads it. Separately, `frame_rate` feeds
 * `FrameTimes`, which returns a line to log once enough time has gathered.
 */
#include "kestrune_game/lifecycle/debug.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/gizmos.hpp"
#include "engine/log.hpp"
#include "engine/window.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/units.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::debug {
namespace {

using sim::fighter::FighterState;

constexpr std::int64_t PUSH_STRIP_HEIGHT = 60;
// Heights above the floor in simulation units, 0.8 m and 1.2 m. They are not added to the
// fighter's own height, so the throw marker stays level when the fighter is in the air.
constexpr std::int64_t THROW_REACH_BOTTOM = 800;
constexpr std::int64_t THROW_REACH_TOP = 1200;
constexpr float REPORT_SECONDS = 2.0f;

const engine::Color HITTABLE = engine::Color::srgb(0.2f, 0.6f, 1.0f);
const engine::Color UNHITTABLE = engine::Color::srgb(0.5f, 0.5f, 0.5f);
const engine::Color PUSH = engine::Color::srgb(1.0f, 0.9f, 0.2f);
const engine::Color HIT = engine::Color::srgb(1.0f, 0.1f, 0.1f);
const engine::Color THROW_REACH = engine::Color::srgb(0.2f, 1.0f, 0.3f);
const engine::Color PROJECTILE = engine::Color::srgb(1.0f, 0.1f, 0.1f);

// Wide enough that no sum of a position and a box overflows.
Outline span(std::int64_t left, std::int64_t right, std::int64_t bottom, std::int64_t top, engine::Color c) {
  return {units::metres(left), units::metres(right), units::metres(bottom), units::metres(top), c};
}

// `b.x` is the offset of the box's centre, mirrored by `facing`, while `b.y` is its lower edge. A
// box (30, 1050, 440, 700) at x 1000 spans 810 to 1250 facing right, and 750 to 1190 facing left.
// The factors are widened to 64 bits before the arithmetic.
Outline placed(const sim::collision::LocalBox& b, std::int64_t px, std::int64_t py, std::int64_t facing,
               engine::Color c) {
  const std::int64_t cx = px + std::int64_t{b.x} * facing;
  const std::int64_t half = std::int64_t{b.w} / 2;
  return span(cx - half, cx + half, py + b.y, py + b.y + b.h, c);
}

// Both ends count: a window from 2 to 3 covers two frames.
bool inside(const sim::data::Window& w, std::uint16_t frame) { return w.first <= frame && frame <= w.last; }

// The order of the tests matters: being off the floor wins over any stance, so a crouching block
// at y 1 still uses the air boxes. States not named here fall through to the standing list. The
// result refers into `def`, which must outlive it.
const std::vector<sim::collision::LocalBox>& hurt_list(const sim::fighter::Fighter& f,
                                                       const sim::data::FighterDef& def) {
  if (f.y >= 1 || f.state.is<FighterState::Airborne>() || f.state.is<FighterState::Launched>()) return def.air;
  if (f.state.is<FighterState::Crouch>()) return def.crouch;
  if (const auto* b = f.state.as<FighterState::Block>()) return b->crouching ? def.crouch : def.stand;
  if (const auto* b = f.state.as<FighterState::BlockStun>()) return b->crouching ? def.crouch : def.stand;
  if (const auto* m = f.state.as<FighterState::Move>())
    return def.moves[m->move_index].stance == sim::data::Stance::Crouch ? def.crouch : def.stand;
  return def.stand;
}

// Decides only the colour of the hurt boxes; they are drawn either way. Some states rule out a hit
// for their whole length, a move only during its invincible window, if it has one.
bool hittable(const sim::fighter::Fighter& f, const sim::data::FighterDef& def) {
  if (f.state.is<FighterState::Throwing>() || f.state.is<FighterState::Thrown>() ||
      f.state.is<FighterState::ThrowBreak>() || f.state.is<FighterState::KnockedDown>() ||
      f.state.is<FighterState::GetUp>() || f.state.is<FighterState::Breaker>() || f.state.is<FighterState::Rage>() ||
      f.state.is<FighterState::KnockedOut>() || f.state.is<FighterState::Victory>() ||
      f.state.is<FighterState::Damning>() || f.state.is<FighterState::Damned>())
    return false;
  if (const auto* m = f.state.as<FighterState::Move>()) {
    const auto& invincible = def.moves[m->move_index].invincible;
    if (invincible && inside(*invincible, f.state_frame)) return false;
  }
  return true;
}

}  // namespace

std::vector<Outline> outlines(const sim::world::World& world) {
  std::vector<Outline> out;
  for (std::size_t side = 0; side < 2; ++side) {
    const auto& f = world.fighters[side];
    const auto& def = world.def(side);
    const std::int64_t px = f.x, py = f.y, facing = f.facing;
    const engine::Color hurt = hittable(f, def) ? HITTABLE : UNHITTABLE;
    for (const auto& b : hurt_list(f, def)) out.push_back(placed(b, px, py, facing, hurt));
    // The strip starts at the fighter's own height, so it rises with a jump. A `push_half` of 280
    // gives a strip 0.56 m wide.
    out.push_back(span(px - def.push_half, px + def.push_half, py, py + PUSH_STRIP_HEIGHT, PUSH));
    const auto* m = f.state.as<FighterState::Move>();
    // Hit areas and throw reach exist only during a move; the other side and the projectiles are
    // still handled.
    if (!m) continue;
    const auto& move = def.moves[m->move_index];
    for (std::size_t i = 0; i < move.hits.size(); ++i) {
      const auto& hit = move.hits[i];
      // Each hit has its own bit, so in a move with two hits the second area still shows after the
      // first has connected.
      const bool landed = (f.hits_landed >> (i % 8)) & 1u;
      if (hit.from <= f.state_frame && f.state_frame <= hit.to && !landed)
        out.push_back(placed(hit.area, px, py, facing, HIT));
    }
    if (move.throw_ && inside(move.throw_->active, f.state_frame)) {
      const std::int64_t reach = px + facing * move.throw_->range;
      // Facing left puts `reach` below `px`, so the two are sorted: x 1000 with range 700 gives
      // 300 to 1000.
      out.push_back(span(std::min(px, reach), std::max(px, reach), THROW_REACH_BOTTOM, THROW_REACH_TOP, THROW_REACH));
    }
  }
  for (const auto& p : world.projectiles) {
    // The move index belongs to the fighter on the projectile's side, so it must be looked up in
    // that side's definition.
    const auto& move = world.def(p.side).moves[p.move_index];
    if (move.projectile) out.push_back(placed(move.projectile->hit.area, p.x, p.y, p.facing, PROJECTILE));
  }
  return out;
}

std::optional<std::string> FrameTimes::add(float seconds, std::uint32_t width, std::uint32_t height) {
  // A frame that took no time, or a clock that went wrong, says nothing about the rate.
  if (std::isfinite(seconds) && seconds > 0.0f) {
    times.push_back(seconds);
    sum += seconds;
  }
  // Past this line the list cannot be empty, because `sum` grows only together with it. The
  // division and the index below rely on that.
  if (!(sum >= REPORT_SECONDS) && times.size() < MAX_FRAMES) return std::nullopt;
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  // With 150 frames the index is 148, the second slowest; with fewer than 101 it is the slowest.
  // It is always below `n`.
  const float slow = times[n * 99 / 100];
  auto line = fmt::format("{:.0f} fps, 99% of frames under {:.1f} ms, {}x{}", static_cast<float>(n) / sum,
                          slow * 1000.0f, width, height);
  times.clear();
  sum = 0.0f;
  return line;
}

void plugin(engine::App& app) {
  // The box option is read once, here, so the options must be in the world before this plugin is
  // added. The frame-rate condition looks them up again each time it is evaluated.
  const auto* options = app.world().try_res<cli::Options>();
  app.insert_resource(ShowBoxes{options && options->boxes});
  app.init_resource(FrameTimes{});
  app.add_system(engine::Stage::Startup, &always_in_front);
  app.add_system(engine::Stage::Update, &frame_rate).run_if([](engine::World& w) {
    const auto* o = w.try_res<cli::Options>();
    return o && o->fps;
  });
  app.add_system(engine::Stage::Update, &draw).run_if(&wanted);
  // Runs without a condition, so F1 also counts on pages where the overlay is not drawn.
  app.add_system(engine::Stage::Update, &toggle);
}

void always_in_front(engine::World& w) {
  if (auto* gizmos = w.try_res_mut<engine::Gizmos>()) {
    auto& group = gizmos->group("default");
    group.depth_bias = -1.0f;
    group.line_width = 3.0f;
  }
}

void toggle(engine::World& w) {
  const auto* keys = w.try_res<engine::Keys>();
  if (keys && keys->just_pressed(engine::keys::F1)) w.res_mut<ShowBoxes>().value = !w.res<ShowBoxes>().value;
}

bool wanted(engine::World& w) {
  const auto* flow = w.try_res<flow::Flow>();
  // This compares enumerator order: a page inserted between `Versus` and `TrainingSettings` would
  // show the overlay too.
  if (!flow || flow->page < flow::View::Versus || flow->page > flow::View::TrainingSettings) return false;
  return w.res<ShowBoxes>().value || (flow->mode == flow::Mode::FreeTraining && flow->hit_boxes);
}

void draw(engine::World& w) {
  auto* gizmos = w.try_res_mut<engine::Gizmos>();
  if (!gizmos) return;
  // The renderer draws one-pixel lines, which vanish against a busy arena: each outline is
  // a band of nested rectangles inside its true edge, ringed by a dark line just outside it.
  constexpr float STEP = 0.004f;
  const engine::Color ring{0, 0, 0, 1};
  for (const Outline& o : outlines(w.res<bridge::Match>().world)) {
    const engine::math::float3 centre{(o.left + o.right) / 2, (o.bottom + o.top) / 2, 0.0f};
    const engine::math::float2 half{(o.right - o.left) / 2, (o.top - o.bottom) / 2};
    gizmos->rect(centre, {half.x + STEP, half.y + STEP}, ring);
    // The guard skips a rectangle that would turn inside out. A box 10 mm high has half 0.005, so
    // insets 0 and 0.004 are drawn and 0.008 is not. A box without width or height shows only its
    // ring.
    for (float inset : {0.0f, STEP, 2 * STEP})
      if (inset < std::min(half.x, half.y)) gizmos->rect(centre, {half.x - inset, half.y - inset}, o.color);
  }
}

void frame_rate(engine::World& w) {
  // Without a window the report says 0x0; with several, the last one visited supplies the size.
  std::uint32_t width = 0, height = 0;
  for (auto [e, native] : w.query<engine::NativeWindow>()) {
    width = native.width;
    height = native.height;
  }
  auto line = w.res_mut<FrameTimes>().add(static_cast<float>(w.res<engine::RealTime>().delta), width, height);
  if (line) LOG_INFO("debug", "{}", *line);
}

}  // namespace kestrune::debug
