#pragma once
// The three clocks. The real clock follows the wall clock; the virtual clock follows the real
// one, scaled and pausable, with a cap on one frame's step; the fixed clock accumulates the
// virtual clock's time and the app runs one fixed-rate step for every whole timestep owed.

#include <chrono>
#include <cmath>
#include <cstdint>

namespace engine {

struct RealTime {
  double delta = 0;    // seconds since the previous frame
  double elapsed = 0;  // seconds since the first frame
  std::uint64_t frame = 0;
};

struct VirtualTime {
  double delta = 0;
  double elapsed = 0;
  double relative_speed = 1.0;
  double max_delta = 0.25;  // a frame longer than this (a stall, a breakpoint) counts as this
  bool paused = false;
  void pause() { paused = true; }
  void unpause() { paused = false; }
};

// Kept in whole nanoseconds so that a frame of exactly one timestep owes exactly one step.
struct FixedTime {
  std::int64_t timestep_ns = 15'625'000;  // 64 steps a second until a plugin says otherwise
  std::int64_t overstep_ns = 0;           // virtual time owed but not yet stepped
  std::int64_t elapsed_ns = 0;            // sum of the steps run
  std::uint64_t steps = 0;
  std::uint32_t steps_this_frame = 0;
  void set_rate(double hz) { timestep_ns = std::llround(1e9 / hz); }
  void set_timestep(double seconds) { timestep_ns = std::llround(seconds * 1e9); }
  [[nodiscard]] double timestep() const { return static_cast<double>(timestep_ns) * 1e-9; }
  [[nodiscard]] double overstep() const { return static_cast<double>(overstep_ns) * 1e-9; }
  [[nodiscard]] double elapsed() const { return static_cast<double>(elapsed_ns) * 1e-9; }
  // How far the frame is into the next step, 0 to 1: the weight for interpolating
  // between the last two steps.
  [[nodiscard]] double overstep_fraction() const {
    return static_cast<double>(overstep_ns) / static_cast<double>(timestep_ns);
  }
};

// How the real clock advances: from the wall clock, or by a fixed amount per frame (tests,
// benchmarks and recorded runs that must not depend on the machine's speed).
struct TimeUpdate {
  enum class Mode { Automatic, Manual } mode = Mode::Automatic;
  double manual_delta = 0;
  static TimeUpdate manual(double seconds) { return {Mode::Manual, seconds}; }
};

namespace detail {
struct Clock {
  std::chrono::steady_clock::time_point last{};
  bool started = false;
};
}  // namespace detail

}  // namespace engine
