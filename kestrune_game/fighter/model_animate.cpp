// Posing both fighters from the simulation: one clip and a time per fighter,
// sometimes with "crouch" blended under it, chosen afresh every frame. Only the
// players' weights carry over from one frame to the next, so a rewound or
// replaced match shows its own poses at once, behind a short cross-fade.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "kestrune_game/core/maths.hpp"
#include "kestrune_game/fighter/model_nodes.hpp"
#include "kestrune_game/match/bridge.hpp"
#include "kestrune_game/match/step_fraction.hpp"

namespace kestrune::model {
namespace {

using State = sim::fighter::FighterState;

// The pointer only lets the compiler deduce Ts and is never dereferenced, so a null one will do. A
// type that is not an alternative gives sizeof...(Ts), one past the last tag.
template <class T, class... Ts>
constexpr std::size_t tag_in(const std::variant<Ts...>*) {
  constexpr std::array<bool, sizeof...(Ts)> same{std::is_same_v<T, Ts>...};
  return static_cast<std::size_t>(std::ranges::find(same, true) - same.begin());
}
// The state's tag, for switching over the state table.
template <class T>
constexpr std::size_t TAG = tag_in<T>(static_cast<const State::variant*>(nullptr));
// Pins both ends of the state list, so an alternative added before Damned stops the build here.
// Otherwise a state with no case would slip into the default branch of choose_pose.
static_assert(TAG<State::Idle> == 0 && TAG<State::Damned> == 23);

// Seconds of game time a full cross-fade between two clips lasts.
constexpr float FADE = 0.08f;
// One fixed step's share of a cross-fade, for a step taken while the game clock
// stands.
constexpr float STEP_SHARE = (1.0f / 60.0f) / FADE;
// Seconds the two sides' idle motions are apart.
constexpr float IDLE_OFFSET = 0.7f;
// Simulation units of travel per cycle of the walking clips.
constexpr float ADVANCE_CYCLE = 1450.0f;
constexpr float RETREAT_CYCLE = 1370.0f;
constexpr float RUN_CYCLE = 2600.0f;
// Shares of the pose given to "crouch"; the main clip keeps the rest, so 0.6 here leaves 0.4 for
// "block".
constexpr float BLOCK_CROUCH = 0.6f;
constexpr float MOVE_CROUCH = 0.45f;
// Where "crouch" is held when it lies under another clip.
constexpr float CROUCH_HOLD = 1.4f;

using maths::clamp01;
// Holds a before s = 0 and b after s = 1, so callers can pass a raw progress ratio; b may be
// smaller than a.
float ramp(float a, float b, float s) { return a + (b - a) * clamp01(s); }

// A triangle wave of period 2: 0.5 gives 0.5, 1.5 gives 0.5 on the way back. fmod keeps the sign,
// so -0.5 is first lifted to 1.5.
float bounce(float u) {
  float p = std::fmod(u, 2.0f);
  if (p < 0.0f) p += 2.0f;
  return clamp01(p <= 1.0f ? p : 2.0f - p);
}

float fract(float s) {
  float f = std::fmod(s, 1.0f);
  if (f < 0.0f) f += 1.0f;
  return f;
}

// Back and forth over a stretch at `speed` clip-seconds per second; an empty
// stretch holds its start rather than dividing by nothing.
float swing(const Stretch& stretch, float seconds) {
  const auto& [clip, start, end] = stretch;
  const float span = end - start;
  if (span == 0.0f) return start;
  // From 1.0 to 1.5, 0.75 seconds is 1.5 spans, which bounces to 0.5 and gives 1.25.
  return start + span * bounce(seconds / span);
}

Pose stretch_at(const Stretch& stretch, float s) {
  return {std::get<0>(stretch), ramp(std::get<1>(stretch), std::get<2>(stretch), s), 0.0f};
}

// Frames between two keys, never less than one; keys are 16-bit but the
// difference is signed.
float span(std::int32_t from, std::int32_t to) { return static_cast<float>(std::max(to - from, 1)); }

// Maps a move's frame to clip time so that the clip shows its contact moments on the frames that
// hit. With from 0.0, hit 0.5 and a first hit on frame 10, frame 5 gives 0.25.
float strike_time(const Strike& strike, const sim::data::MoveDef& move, float t) {
  const auto hits = hit_frames(move);
  // Keys (frame, time): the start, the first hit, then one per further hit
  // while `more` lasts.
  float frame_a = 0.0f;
  float time_a = strike.from;
  // Hits beyond the times in `more` get no key; the closing ramp covers them. With no hits at all,
  // that ramp runs the whole move from `from` to `to`.
  const std::size_t keys = std::min(hits.size(), strike.more.size() + 1);
  for (std::size_t k = 0; k < keys; ++k) {
    const float frame_b = hits[k];
    const float time_b = k == 0 ? strike.hit : strike.more[k - 1];
    // Strictly later, so on the hit frame itself the next leg starts, at exactly time_b.
    if (frame_b > t) return ramp(time_a, time_b, (t - frame_a) / std::max(frame_b - frame_a, 1.0f));
    frame_a = frame_b;
    time_a = time_b;
  }
  return ramp(time_a, strike.to, (t - frame_a) / std::max(static_cast<float>(move.total) - frame_a, 1.0f));
}

// Two legs meeting at `hit` on the release frame; 15 and 30 stand in for a move without throw
// data.
float hold_time(const Strike& strike, const sim::data::MoveDef& move, float t) {
  std::int32_t release = 15;
  std::int32_t total = 30;
  if (move.throw_) {
    release = move.throw_->release;
    total = move.throw_->total;
  }
  if (t < static_cast<float>(release))
    return ramp(strike.from, strike.hit, t / static_cast<float>(std::max(release, 1)));
  return ramp(strike.hit, strike.to, (t - static_cast<float>(release)) / span(release, total));
}

// The pose while a Damnation runs; none when the fighter's role has no cues.
std::optional<Pose> cue_pose(const sim::world::World& world, const Looks& looks, std::size_t side, float t) {
  const auto running = current_scene(world, looks);
  if (!running) return std::nullopt;
  const bool performer = side == running->performer;
  const auto& cues = performer ? running->scene->winner : running->scene->loser;
  if (cues.empty()) return std::nullopt;
  const std::size_t victim = 1 - running->performer;
  const auto* damned = world.fighters[victim].state.as<State::Damned>();
  // The length comes from the performer's finisher, but which finisher is read from the victim's
  // state. Without a Damned victim it is 0, and span() keeps the last cue's divisor at 1 or more.
  const std::int32_t total = damned ? world.def(running->performer).finisher(damned->damnation).total : 0;
  // Counts the cues that have started by t, which needs them sorted by frame. Before the first
  // one, index 0 is used with a negative s, so ramp holds its start.
  const auto n = static_cast<std::size_t>(
      std::ranges::upper_bound(cues, t, {}, [](const Cue& c) { return static_cast<float>(c.frame); }) - cues.begin());
  const std::size_t i = n > 0 ? n - 1 : 0;
  const std::int32_t next = n < cues.size() ? cues[n].frame : total;
  const Cue& cue = cues[i];
  const float s = (t - static_cast<float>(cue.frame)) / span(cue.frame, next);
  return Pose{cue.clip, ramp(cue.start, cue.end, s), 0.0f};
}

// Spends the first 30% of the stun going from a to b and the rest easing to c. For 0.55, 1.1, 2.4,
// p = 0.65 is halfway through the second leg: 1.75.
float stun_time(float p, float a, float b, float c) {
  return p < 0.3f ? ramp(a, b, p / 0.3f) : ramp(b, c, (p - 0.3f) / 0.7f);
}

}  // namespace

// The most a clip weight may change this frame: 0.04 s gives 0.5. With the clock stopped, a
// simulation step still earns about 0.21, while no step gives 0 and freezes the fade.
float blend_rate(float delta, bool stepped) {
  if (delta == 0.0f && stepped) return STEP_SHARE;
  return delta / FADE;
}

// Keeps nothing between calls. The returned time is in cycles for "run", "advance" and "retreat"
// and in seconds for other clips, as apply_pose expects.
Pose choose_pose(const sim::world::World& world, const Looks& looks, std::size_t side, const bridge::Moment& m,
                 float elapsed) {
  const auto& f = world.fighters[side];
  const Look& look = looks.looks[side];
  const auto& def = world.def(side);
  const float t = m.frame;
  const float phase = m.phase_frame;
  // Position signed by facing. The walking clips are timed by it rather than by the clock, so the
  // feet keep pace with the ground covered.
  const float px = static_cast<float>(f.facing) * m.position[0];
  const float c = elapsed + IDLE_OFFSET * static_cast<float>(side);
  const auto idle = [&] {
    if (look.idle) return Pose{std::get<0>(*look.idle), swing(*look.idle, 0.45f * c), 0.0f};
    return Pose{"idle", c, 0.0f};
  };
  const auto move = [&](std::size_t index) -> const sim::data::MoveDef* {
    return index < def.moves.size() ? &def.moves[index] : nullptr;
  };
  // At least 1, because the airborne poses divide by it.
  const float jump_speed = static_cast<float>(std::max(def.jump_speed, 1));
  const auto& state = f.state;

  switch (state.tag()) {
    case TAG<State::Idle>:
      if (world.phase.is<sim::world::Phase::Intro>() && world.round == 1) return stretch_at(look.intro, phase / 84.0f);
      return idle();
    case TAG<State::Walk>:
      if (state.as<State::Walk>()->direction > 0) return {"advance", px / ADVANCE_CYCLE, 0.0f};
      // px falls while backing away, so the negative divisor makes the clip run forward: -1370
      // gives one full cycle.
      return {"retreat", px / -RETREAT_CYCLE, 0.0f};
    case TAG<State::Crouch>: return {"crouch", ramp(1.0f, 2.2f, bounce(0.4f * c / 1.2f)), 0.0f};
    case TAG<State::Dash>:
      if (state.as<State::Dash>()->direction > 0) return {"run", px / RUN_CYCLE, 0.0f};
      return {"jump", ramp(0.62f, 1.2f, t / 20.0f), 0.0f};
    case TAG<State::Takeoff>: return {"jump", ramp(0.2f, 0.5f, t / 4.0f), 0.0f};
    case TAG<State::Airborne>:
      // Both halves meet at 0.88 when the speed is zero, so the apex has no jump in time. f.vy
      // picks the half; if m.vy has the other sign, ramp holds 0.88.
      if (f.vy > 0) return {"jump", ramp(0.88f, 0.56f, m.vy / jump_speed), 0.0f};
      return {"jump", ramp(0.88f, 1.2f, -m.vy / jump_speed), 0.0f};
    case TAG<State::Landing>: return {"jump", 1.35f, 0.0f};
    case TAG<State::Block>: return {"block", 0.2f, state.as<State::Block>()->crouching ? BLOCK_CROUCH : 0.0f};
    case TAG<State::Move>: {
      const auto* def_move = move(state.as<State::Move>()->move_index);
      if (!def_move) return idle();
      const Strike& strike = look.strike(look_name(*def_move));
      return {strike.clip, strike_time(strike, *def_move, t),
              def_move->stance == sim::data::Stance::Crouch ? MOVE_CROUCH : 0.0f};
    }
    case TAG<State::Throwing>: {
      const auto* def_move = move(state.as<State::Throwing>()->move_index);
      if (!def_move) return idle();
      const Strike& strike = look.hold(look_name(*def_move));
      return {strike.clip, hold_time(strike, *def_move, t), 0.0f};
    }
    case TAG<State::Thrown>: return {"strangled", ramp(1.6f, 2.4f, t / 40.0f), 0.0f};
    case TAG<State::ThrowBreak>: return {"hit", ramp(0.8f, 2.4f, t / 20.0f), 0.0f};
    case TAG<State::HitStun>: {
      const float p = t / static_cast<float>(std::max<int>(state.as<State::HitStun>()->frames, 1));
      // Odd and even combo counts use different clips, so successive hits in a combo look
      // different and cross-fade instead of restarting one clip.
      if (f.combo_hits % 2 == 1) return {"hit", stun_time(p, 0.55f, 1.1f, 2.4f), 0.0f};
      return {"hit_body", stun_time(p, 0.3f, 0.75f, 1.55f), 0.0f};
    }
    case TAG<State::BlockStun>: {
      const auto* stun = state.as<State::BlockStun>();
      return {"block", ramp(1.2f, 2.2f, t / static_cast<float>(std::max<int>(stun->frames, 1))),
              stun->crouching ? BLOCK_CROUCH : 0.0f};
    }
    case TAG<State::Launched>:
      if (f.vy > 0) return {"launch", ramp(0.0f, 0.36f, t / 10.0f), 0.0f};
      // Falling is timed by height, not frames: 0.36 at 700 units or more, reaching 0.6 at height
      // 0, whatever the length of the fall.
      return {"launch", ramp(0.6f, 0.36f, m.position[1] / 700.0f), 0.0f};
    case TAG<State::KnockedDown>: return {"launch", ramp(0.65f, 1.5f, t / 24.0f), 0.0f};
    case TAG<State::GetUp>: return {"get_up", ramp(4.5f, 6.0f, t / 22.0f), 0.0f};
    case TAG<State::Breaker>: return {"taunt", ramp(2.2f, 3.0f, t / 24.0f), 0.0f};
    case TAG<State::Rage>: return stretch_at(look.intro, t / 110.0f);
    case TAG<State::Dazed>: return {"hit", 1.3f + 0.35f * std::sin(2.2f * c), 0.0f};
    case TAG<State::KnockedOut>:
      // The forward fall is only for a state at most one frame older than the match-over phase; an
      // earlier knockout keeps the "launch" ending.
      if (world.phase.is<sim::world::Phase::MatchOver>() && t <= phase + 1.0f)
        return {"fall_front", ramp(0.9f, 2.95f, t / 110.0f), 0.0f};
      return {"launch", ramp(0.65f, 1.5f, t / 24.0f), 0.0f};
    case TAG<State::Victory>:
      // Holds the first pose of the stretch for 0.3 s, 18 phase frames, before swinging.
      return {std::get<0>(look.victory), swing(look.victory, std::max(phase / 60.0f - 0.3f, 0.0f)), 0.0f};
    default:  // Damning and Damned
      if (auto cue = cue_pose(world, looks, side, t)) return *cue;
      return {"idle", c, 0.0f};
  }
}

// Moves every active clip's weight toward its target by at most `rate`. Clips that are not part of
// the pose head for 0 without a seek, so they fade out without being retimed here.
void apply_pose(const Animator& animator, engine::AnimationPlayer& player, const Pose& pose, float rate) {
  // These clips take pose.time as a count of cycles, so only its fraction matters: 2.25 seeks to a
  // quarter of the duration.
  const bool cycle = pose.clip == "run" || pose.clip == "advance" || pose.clip == "retreat";
  for (const auto& [name, entry] : animator.clips) {
    const auto& [index, duration] = entry;
    if (index >= player.clips.size() || !player.clips[index].active) continue;
    float target = 0.0f;
    std::optional<float> seek;
    if (name == pose.clip) {
      target = 1.0f - pose.crouch;
      // A clip without length has no time to seek to.
      if (duration > 0.0f) {
        if (cycle) {
          seek = duration * fract(pose.time);
        } else if (name == "idle") {
          float at = std::fmod(pose.time, duration);
          if (at < 0.0f) at += duration;
          seek = at;
        } else {
          // Other clips play once, so a time past the end holds the last frame instead of
          // wrapping.
          seek = std::clamp(pose.time, 0.0f, duration);
        }
      }
    } else if (name == "crouch" && pose.crouch > 0.0f) {
      target = pose.crouch;
      if (duration > 0.0f) seek = std::min(CROUCH_HOLD, duration);
    }
    auto& clip = player.clips[index];
    // The clamp lands exactly on the target without overshooting; a rate of 1 or more switches at
    // once. The rate must not be negative, or the clamp bounds would cross.
    clip.weight += std::clamp(target - clip.weight, -rate, rate);
    if (seek) player.seek(index, *seek);
  }
}

void animate(engine::World& w) {
  const auto* match = w.try_res<bridge::Match>();
  const auto* looks = w.try_res<Looks>();
  auto& memory = w.init_resource<AnimateMemory>();
  if (!match || !looks) return;
  const float alpha = bridge::step_fraction(w);
  const auto& clock = w.res<engine::VirtualTime>();
  const float delta = static_cast<float>(clock.delta);
  const float elapsed = static_cast<float>(clock.elapsed);
  // Must compare before the tick is stored below, or no step would ever be seen. Using != also
  // counts a rewind to an earlier tick as a step.
  const float rate = blend_rate(delta, match->world.tick != memory.tick);
  memory.tick = match->world.tick;

  for (auto [e, body, animator] : w.query<Body, Animator>()) {
    // The side indexes the two fighters and their looks, so other bodies are skipped.
    if (body.side > 1) continue;
    auto* player = w.get<engine::AnimationPlayer>(animator.player);
    if (!player) continue;
    const auto m = match->moment(body.side, alpha);
    apply_pose(animator, *player, choose_pose(match->world, *looks, body.side, m, elapsed), rate);
  }
}

}  // namespace kestrune::model
