// The frame thread's share of sound: a busy fight frame's commands, state questions and the
// hand-over to the audio thread. Goal: well under 0.2 ms a frame.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/audio.hpp"

namespace {

engine::Sound blip() { return engine::Sound::from_samples(std::vector<std::int16_t>(4410, 1000), 1, 44100); }

// A busy frame: four effects, a music level change, two state questions, then the flush.
void BM_AudioFrame(benchmark::State& state) {
  setenv("ALSOFT_DRIVERS", "null", 0);
  engine::Audio audio{engine::AudioSettings{.device = state.range(0) != 0}};
  engine::Assets<engine::Sound> sounds;
  auto fx = sounds.add(blip());
  auto music = audio.add_channel();
  auto track = audio.play(music, fx, {.looping = true});
  audio.flush(&sounds, nullptr);
  float level = 0;
  for (auto _ : state) {
    for (int k = 0; k < 4; ++k) audio.play(engine::main_channel, fx, {.volume_db = -7, .pan = 0.3f, .rate = 1.01});
    level = level == 0 ? -4 : 0;
    audio.set_volume(music, level, 0.25);
    benchmark::DoNotOptimize(audio.state(track));
    benchmark::DoNotOptimize(audio.state(engine::Instance{1000000}));
    audio.flush(&sounds, nullptr);
  }
}
BENCHMARK(BM_AudioFrame)->Arg(0)->Arg(1)->ArgNames({"device"})->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
