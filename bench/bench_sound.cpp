// The per-frame sound systems of a busy fight frame: the effect inputs, two menu sounds, a
// frame's worth of fight events, the Damnation cues, footsteps and swings, the announcer,
// the music and the beat, then the hand-over to the audio thread. Goal: at most 0.2 ms a
// frame.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "kestrune_game/core/arena.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_game/sound/audio.hpp"
#include "kestrune_sim/data.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kestrune;

// Reads a fighter's definition from the source tree's RON file and parses it. Both steps unwrap
// with value(), so a missing or malformed file ends the run here instead of timing a half-built
// world.
std::shared_ptr<const sim::data::FighterDef> fighter(const char* id) {
  auto text = cli::read_text(fs::path(KESTRUNE_SOURCE_DIR) / "assets/fighters" / (std::string(id) + ".ron")).value();
  return std::make_shared<const sim::data::FighterDef>(sim::data::FighterDef::from_ron(text).value());
}

void BM_SoundFrame(benchmark::State& state) {
  // The final 0 keeps a driver already chosen in the environment; otherwise OpenAL Soft gets its
  // null backend. It has to be set before the audio object below is built.
  setenv("ALSOFT_DRIVERS", "null", 0);
  engine::Audio audio{engine::AudioSettings{.device = state.range(0) != 0}};
  engine::Assets<engine::Sound> store;
  // A tenth of a second of mono sound (4410 samples at 44100 Hz), shared by every bank entry and
  // announcer line below.
  auto blip = store.add(engine::Sound::from_samples(std::vector<std::int16_t>(4410, 1000), 1, 44100));
  const auto music_channel = audio.add_channel(), voice = audio.add_channel();

  audio::Sounds sounds;
  for (auto f : audio::FAMILIES) sounds.bank[std::string(f)] = {blip, blip, blip};
  for (auto s : audio::SINGLES) sounds.bank[std::string(s)] = {blip};
  for (auto t : audio::TRACKS) sounds.bank[std::string(t)] = {blip};
  audio::Announcer announcer;
  for (auto l : {"say_round_1", "say_fight", "say_wins_lucifer", "say_untouched"}) announcer.lines[l] = blip;
  audio::Beat beat;
  beat.data.assign(30 * 180, 128);
  audio::Jingles jingles;
  audio::Playing playing;
  // Strides and scene live outside the loop, so each frame carries on from what the last one left
  // in them.
  std::array<audio::Stride, 2> strides{};
  std::uint16_t scene = 0;

  sim::world::World world({fighter("lucifer"), fighter("reaper")}, sim::world::Rules{});
  world.phase = sim::world::Phase::Fight{};
  world.fighters[0].x = -900;
  world.fighters[1].x = 900;
  world.fighters[0].state = sim::fighter::FighterState::Walk{.direction = 1};
  world.fighters[1].state = sim::fighter::FighterState::Move{.move_index = 0};
  auto looks = arena::load_looks(fs::path(KESTRUNE_SOURCE_DIR) / "assets", world, "firmament").value();
  using E = sim::world::Event;
  // The world is never stepped: these same four events are replayed every frame, and the loop
  // moves the few fields it needs by hand.
  const std::vector<E> events{E::Hit{.heavy = true, .x = 300}, E::Block{.side = 1, .x = -200}, E::Land{.side = 0},
                              E::ProjectileSpawn{.side = 0, .move_index = 0, .x = 100}};
  audio::StateOf state_of = [&](engine::Instance i) { return audio.state(i); };
  audio::Moment moment;
  moment.ready = true;
  moment.page = flow::View::InFight;
  moment.arena = "helheim";

  double now = 0;
  for (auto _ : state) {
    // Simulated time, a sixtieth of a second per iteration however long the iteration really
    // takes.
    now += 1.0 / 60.0;
    audio::volume(sounds, 8, now);
    jingles.push("step");
    jingles.push("parry");
    audio::jingles(audio, sounds, jingles);
    for (const auto& e : events) audio::effect(audio, sounds, e, world, looks, 0.0f);
    audio::rites(audio, sounds, world, looks, cli::Gore::Full, scene);
    world.fighters[0].x += 13;
    // Wraps from 29 to 0, so the second fighter's move starts over every 30 frames.
    world.fighters[1].state_frame = static_cast<std::uint16_t>((world.fighters[1].state_frame + 1) % 30);
    audio::movement(audio, sounds, world, looks, strides);
    world.phase_frame = (world.phase_frame + 1) % 120;
    // Runs before the music, which reads whether the announcer is speaking in this same frame.
    audio::announce(audio, voice, announcer, sounds.level, true, flow::View::InFight, world, state_of);
    // The pause flips every 30 frames of the 120-frame cycle: frame 45 gives 1, paused; frame 75
    // gives 2, playing.
    moment.paused = (world.phase_frame / 30) % 2 == 1;
    audio::music(audio, music_channel, playing, sounds, announcer.speaking.has_value(), beat, moment, state_of);
    audio::follow_beat(beat, now);
    audio.flush(&store, nullptr);
  }
}
// One row without a device and one with; in microseconds, the 0.2 ms goal reads as 200.
BENCHMARK(BM_SoundFrame)->Arg(0)->Arg(1)->ArgNames({"device"})->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
