/*
 * Checks the decoder, the Audio object and its plugin, first by the states they report and then by
 * the sound they produce. Most tests queue plays, stops and pauses, call flush() to hand them
 * over, and poll state(), since the audio thread acts on them later. The Lifecycle tests run once
 * with a device and once without. For the sound itself, WritesWhatWasPlayed starts this same
 * program again with OpenAL's wave backend, lets AudioWaveChild.Plays render four sounds into a
 * file, and measures that file. Timings in those two tests must therefore be changed together.
 */
#include "engine/audio.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace {

using engine::Audio;
using engine::AudioSettings;
using engine::Handle;
using engine::Instance;
using engine::Playback;
using engine::PlayOptions;
using engine::Sound;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path testdata = fs::path(KESTRUNE_SOURCE_DIR) / "engine/testdata";

// No test may reach real speakers: without a configuration of its own, OpenAL's null driver.
const bool quiet = [] {
  // Runs during static initialisation, so the variable is set before a test opens a device. The
  // final 0 keeps a driver choice already in the environment.
  if (!std::getenv("ALSOFT_CONF")) setenv("ALSOFT_DRIVERS", "null", 0);
  return true;
}();

// A file that cannot be opened gives an empty vector, so a missing fixture shows up later as a
// decoding error.
std::vector<std::uint8_t> read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes a mono tone; 0.4 s at 44100 Hz is 17640 samples. The peak of 12000 is about 0.37 of full
// scale, so even 12 dB down it stays far above the thresholds in bursts() and pitch().
Sound sine(double seconds, double hz = 440, std::uint32_t rate = 44100) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return Sound::from_samples(std::move(s), 1, rate);
}

// Polls until the condition holds; the audio thread works in its own time.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 3000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(2ms);
  }
  // One last look after the deadline, in case this thread slept past it while the condition came
  // true.
  return f();
}

TEST(SoundDecode, ShortIsDecodedLongIsStreamedBadIsReported) {
  auto tone = read(testdata / "tone.ogg");
  auto chord = read(testdata / "chord.ogg");

  // The last argument is the length in seconds that separates decoding from streaming: the 0.6 s
  // tone is under 10, while the 1.5 s chord below is over 1.
  auto whole = engine::decode_sound(tone, "tone.ogg", 10.0);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_FALSE(whole->streamed());
  EXPECT_EQ(whole->channels, 1u);
  EXPECT_EQ(whole->rate, 44100u);
  EXPECT_NEAR(whole->duration(), 0.6, 0.01);
  EXPECT_EQ(whole->samples->size(), whole->frames);

  auto streamed = engine::decode_sound(chord, "chord.ogg", 1.0);
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_TRUE(streamed->streamed());
  EXPECT_EQ(streamed->channels, 2u);
  EXPECT_NEAR(streamed->duration(), 1.5, 0.01);
  // A streamed sound keeps the whole compressed file, not samples, so its size is that of the
  // input.
  EXPECT_EQ(streamed->encoded->size(), chord.size());

  struct Bad {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // The start of a good file stands for a truncated one. The fixture must hold at least 200 bytes
  // for this range to be valid.
  std::vector<std::uint8_t> cut(tone.begin(), tone.begin() + 200);
  for (const auto& bad :
       {Bad{"empty.ogg", {}}, Bad{"broken.ogg", read(testdata / "broken.ogg")}, Bad{"cut.ogg", cut}}) {
    auto r = engine::decode_sound(bad.bytes, bad.name, 10.0);
    ASSERT_FALSE(r) << bad.name;
    EXPECT_TRUE(r.error().starts_with(std::string(bad.name) + ": ")) << r.error();
  }
}

// Gain is 10^(dB / 20), so -20 dB gives 0.1. At -100 dB the formula would give 0.00001, but the
// test demands an exact zero there.
TEST(Audio, DecibelsToGain) {
  EXPECT_FLOAT_EQ(engine::db_to_gain(0), 1.0f);
  EXPECT_NEAR(engine::db_to_gain(-20), 0.1f, 1e-6);
  EXPECT_NEAR(engine::db_to_gain(6), 1.995f, 1e-3);
  EXPECT_EQ(engine::db_to_gain(-100), 0.0f);
  EXPECT_EQ(engine::db_to_gain(-INFINITY), 0.0f);
}

// The instance life cycle is the same with and without a device.
class Lifecycle : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter chooses between a device and silent running. Members are destroyed in reverse
  // order, so the sound store goes before the Audio that was flushed with it.
  Audio audio{AudioSettings{.device = GetParam()}};
  engine::Assets<Sound> sounds;
};

TEST_P(Lifecycle, QueuedPlayingStopped) {
  auto h = sounds.add(sine(0.15));
  Instance i = audio.play(engine::main_channel, h, {.volume_db = -6});
  // The state is known as soon as play() returns, before any flush, but there is no position yet.
  EXPECT_EQ(audio.state(i).playback, Playback::Queued);
  EXPECT_FALSE(audio.state(i).position);
  audio.flush(&sounds, nullptr);
  ASSERT_TRUE(eventually([&] { return audio.state(i).playback == Playback::Playing; }));
  ASSERT_TRUE(eventually([&] { return audio.state(i).position.value_or(0) > 0.02; }));
  EXPECT_LE(*audio.state(i).position, 0.15);
  ASSERT_TRUE(eventually([&] { return audio.state(i).playback == Playback::Stopped; }));
  EXPECT_FALSE(audio.state(i).position);
  EXPECT_EQ(audio.active(), 0u);
  // An instance that was never played counts as stopped.
  EXPECT_EQ(audio.state(Instance{}).playback, Playback::Stopped);
}

TEST_P(Lifecycle, LoopingWrapsUntilStoppedWithFade) {
  auto h = sounds.add(sine(0.1));
  Instance i = audio.play(engine::main_channel, h, {.looping = true});
  audio.flush(&sounds, nullptr);
  // The position comes round again instead of the sound ending.
  double highest = 0;
  // The condition remembers the highest position seen between polls. With a 0.1 s loop, a high of
  // 0.09 followed by 0.02 passes, because 0.02 is below 0.09 - 0.04.
  ASSERT_TRUE(eventually([&] {
    auto p = audio.state(i).position.value_or(0);
    highest = std::max(highest, p);
    return highest > 0.05 && p < highest - 0.04;
  }));
  // A stopped sound has no position, which the poll above reads as 0 and could take for a wrap.
  // This check tells the two apart.
  EXPECT_EQ(audio.state(i).playback, Playback::Playing);
  audio.stop(i, 0.1);
  audio.flush(&sounds, nullptr);
  // 30 ms lies well inside the 0.1 s fade, so the sound must not have ended yet.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(audio.state(i).playback, Playback::Playing) << "a fade-out still plays";
  ASSERT_TRUE(eventually([&] { return audio.state(i).playback == Playback::Stopped; }));
}

TEST_P(Lifecycle, StopAndPauseReachOnlyTheirChannel) {
  auto music = audio.add_channel();
  auto voice = audio.add_channel();
  EXPECT_NE(music, voice);
  EXPECT_NE(music, engine::main_channel);
  auto h = sounds.add(sine(0.2));
  // Both sounds loop, so neither can end by itself while the test waits; a stop seen later comes
  // from a command.
  Instance a = audio.play(music, h, {.looping = true});
  Instance b = audio.play(voice, h, {.looping = true});
  audio.flush(&sounds, nullptr);
  ASSERT_TRUE(eventually([&] { return audio.state(b).playback == Playback::Playing; }));

  audio.pause(voice);
  audio.flush(&sounds, nullptr);
  ASSERT_TRUE(eventually([&] { return audio.state(b).playback == Playback::Paused; }));
  // A paused instance still has a position. Had it kept running, 40 ms would move it by 0.04, far
  // beyond the tolerance of 0.001.
  double held = *audio.state(b).position;
  std::this_thread::sleep_for(40ms);
  EXPECT_NEAR(*audio.state(b).position, held, 1e-3);
  EXPECT_EQ(audio.state(a).playback, Playback::Playing);

  audio.stop(music, 0);
  audio.resume(voice);
  audio.flush(&sounds, nullptr);
  ASSERT_TRUE(eventually([&] { return audio.state(a).playback == Playback::Stopped; }));
  ASSERT_TRUE(eventually([&] { return audio.state(b).playback == Playback::Playing; }));
  // A paused sound that is stopped with a fade still ends.
  audio.pause(voice);
  // Pause and stop go over in the same flush, so the fade has to finish although the sound is not
  // advancing.
  audio.stop(voice, 0.05);
  audio.flush(&sounds, nullptr);
  ASSERT_TRUE(eventually([&] { return audio.state(b).playback == Playback::Stopped; }));
}

TEST_P(Lifecycle, StreamedSoundLoopsFromItsBytes) {
  auto bytes = read(testdata / "chord.ogg");
  // The limit of 0.5 s is below the file's 1.5 s, which forces streaming.
  auto sound = engine::decode_sound(bytes, "chord.ogg", 0.5);
  ASSERT_TRUE(sound && sound->streamed());
  auto h = sounds.add(*sound);
  Instance once = audio.play(engine::main_channel, h, {.rate = 4.0});
  Instance loop = audio.play(engine::main_channel, h, {.rate = 4.0, .looping = true});
  audio.flush(&sounds, nullptr);
  // At four times the speed the 1.5 s file is over in under half a second.
  ASSERT_TRUE(eventually([&] { return audio.state(once).playback == Playback::Stopped; }));
  EXPECT_EQ(audio.state(loop).playback, Playback::Playing);
  double highest = 0;
  // Positions count seconds of the file, not of real time, so they run up to 1.5 even at four
  // times the speed. A high of 1.3 followed by 0.2 counts as a wrap.
  ASSERT_TRUE(eventually([&] {
    auto p = audio.state(loop).position.value_or(0);
    highest = std::max(highest, p);
    return highest > 1.0 && p < highest - 0.5;
  })) << "the looping stream comes round to its start";
}

TEST_P(Lifecycle, PlaysWaitForLoadingSoundsAndDropMissingOnes) {
  engine::AssetServer server(testdata);
  engine::World world;
  auto loading = server.load<Sound>(world, "tone.ogg");  // queued, not yet read
  Instance waits = audio.play(engine::main_channel, loading);
  // Nothing was stored or requested under this id, so the play must be dropped instead of waiting
  // for ever.
  Instance lost = audio.play(engine::main_channel, Handle<Sound>{999});
  audio.stop(engine::main_channel, 0);  // must not overtake the waiting play
  audio.flush(&sounds, &server);
  EXPECT_EQ(audio.state(lost).playback, Playback::Stopped);
  // Gives the audio thread time to act, so that a play started too early would be noticed.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(audio.state(waits).playback, Playback::Queued);
  // Stores a sound by hand under the id the server gave out, which ends the wait without the
  // server reading the file. The next flush finds it.
  sounds.set(Handle<Sound>{loading.id}, sine(0.3));
  audio.flush(&sounds, &server);
  // The stop queued after it is handed over after it, so the sound ends at once.
  ASSERT_TRUE(eventually([&] { return audio.state(waits).playback == Playback::Stopped; }));
}

// Each TEST_P above runs twice, with the suffix Silent for false and Null for true.
INSTANTIATE_TEST_SUITE_P(Device, Lifecycle, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Null" : "Silent"; });

TEST(Audio, WithoutADeviceRunsSilentAfterOneLogLine) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto before = spdlog::default_logger();
  // The logger is swapped before Audio is built and put back after the inner scope has destroyed
  // it, so messages from its whole life land in the ring buffer.
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
  {
    Audio audio{AudioSettings{.device = false}};
    EXPECT_TRUE(audio.silent());
    engine::Assets<Sound> sounds;
    audio.play(engine::main_channel, sounds.add(sine(0.05)));
    audio.flush(&sounds, nullptr);
    std::this_thread::sleep_for(20ms);
  }
  spdlog::set_default_logger(before);
  auto lines = sink->last_formatted();
  // Exactly one line: playing and flushing without a device must not log again.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("running silent"), std::string::npos) << lines[0];
}

TEST(Audio, RecordsCommandsForTests) {
  Audio audio{AudioSettings{.device = false, .record = true}};
  auto ch = audio.add_channel();
  audio.play(ch, Handle<Sound>{3}, {.volume_db = -5.2f, .pan = 0.3f, .rate = 0.97, .fade_in = 0.4, .looping = true});
  audio.set_volume(ch, -12, 0.25);
  // Recording happens at the call itself, as no flush follows, and the handle needs no sound
  // behind it. Adding the channel leaves no entry, hence three commands.
  audio.stop(ch, 0.8);
  const auto& r = audio.recorded();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, engine::AudioCommand::Kind::Play);
  EXPECT_EQ(r[0].sound.id, 3u);
  EXPECT_FLOAT_EQ(r[0].options.volume_db, -5.2f);
  EXPECT_DOUBLE_EQ(r[0].options.rate, 0.97);
  EXPECT_TRUE(r[0].options.looping);
  EXPECT_EQ(r[1].kind, engine::AudioCommand::Kind::SetVolume);
  EXPECT_FLOAT_EQ(r[1].db, -12);
  EXPECT_DOUBLE_EQ(r[1].seconds, 0.25);
  EXPECT_EQ(r[2].kind, engine::AudioCommand::Kind::StopChannel);
  EXPECT_DOUBLE_EQ(r[2].seconds, 0.8);
}

TEST(AudioPlugin, LoadsSoundAssetsAndFlushesEachFrame) {
  // Serves only as a type to tell this channel's resource from others.
  struct Marker {};
  engine::App app;
  app.insert_resource(engine::AssetSettings{testdata});
  app.insert_resource(AudioSettings{.device = false});
  engine::asset_plugin(app);
  engine::audio_plugin(app);
  engine::add_audio_channel<Marker>(app);
  auto& w = app.world();
  EXPECT_NE(w.res<engine::AudioChannel<Marker>>().channel, engine::main_channel);
  auto h = w.res_mut<engine::AssetServer>().load<Sound>(w, "tone.ogg");
  auto bad = w.res_mut<engine::AssetServer>().load<Sound>(w, "broken.ogg");
  // The play is issued before the file is loaded. The single update below has to load the good
  // file, report the bad one and hand the play over.
  Instance i = w.res_mut<Audio>().play(w.res<engine::AudioChannel<Marker>>().channel, h);
  app.update();
  EXPECT_EQ(w.res<engine::AssetServer>().state(h), engine::LoadState::Loaded);
  EXPECT_EQ(w.res<engine::AssetServer>().state(bad), engine::LoadState::Failed);
  EXPECT_NE(w.res<engine::AssetServer>().error(bad).find("broken.ogg"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return w.res<Audio>().state(i).playback == Playback::Playing; }));
}

// ---- what reaches the speakers, through OpenAL's wave-file backend ----

// Runs in a child process, because OpenAL reads its configuration once per process.
TEST(AudioWaveChild, Plays) {
  // In an ordinary run this test skips itself; the parent test sets the variable.
  if (!std::getenv("KESTRUNE_AUDIO_WAVE_CHILD")) GTEST_SKIP() << "run by AudioWave.WritesWhatWasPlayed";
  Audio audio;
  // Running silent would leave nothing to measure, so the child fails here, and the parent sees
  // that in its exit status.
  ASSERT_FALSE(audio.silent());
  engine::Assets<Sound> sounds;
  auto tone = sounds.add(sine(0.4, 440));
  auto quiet_channel = audio.add_channel();
  audio.set_level(quiet_channel, -12);
  // 1: full left at full volume. 2: full right, 12 dB down by its channel, twice as fast.
  // 3: centred, fading in over 0.3 s.
  Instance a = audio.play(engine::main_channel, tone, {.pan = -1});
  audio.flush(&sounds, nullptr);
  ASSERT_TRUE(eventually([&] { return audio.state(a).playback == Playback::Stopped; }));
  // The pause leaves silence in the file, by which bursts() separates this sound from the next.
  std::this_thread::sleep_for(150ms);
  Instance b = audio.play(quiet_channel, tone, {.pan = 1, .rate = 2.0});
  audio.flush(&sounds, nullptr);
  ASSERT_TRUE(eventually([&] { return audio.state(b).playback == Playback::Stopped; }));
  std::this_thread::sleep_for(150ms);
  Instance c = audio.play(engine::main_channel, tone, {.fade_in = 0.3});
  audio.flush(&sounds, nullptr);
  ASSERT_TRUE(eventually([&] { return audio.state(c).playback == Playback::Stopped; }));
  std::this_thread::sleep_for(150ms);
  // 4: a loop turned down by 12 dB over 0.25 s after 0.3 s, then faded out.
  Instance d = audio.play(engine::main_channel, tone, {.looping = true});
  audio.flush(&sounds, nullptr);
  std::this_thread::sleep_for(300ms);
  // The main channel is turned down only now, after the sounds whose loudness is compared at full
  // level.
  audio.set_volume(engine::main_channel, -12, 0.25);
  audio.flush(&sounds, nullptr);
  std::this_thread::sleep_for(700ms);
  audio.stop(engine::main_channel, 0.1);
  audio.flush(&sounds, nullptr);
  ASSERT_TRUE(eventually([&] { return audio.state(d).playback == Playback::Stopped; }));
  std::this_thread::sleep_for(100ms);
}

// Both sides have the same length, with samples scaled to about -1 to 1. A mono file fills both
// with the same values.
struct Wave {
  std::uint32_t rate = 0;
  std::vector<float> left, right;
};

// The backend's file: RIFF with 16-bit or float samples, possibly in an extensible header.
Wave read_wave(const fs::path& p) {
  auto b = read(p);
  Wave w;
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8)); };
  auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
  std::uint32_t format = 0, channels = 0, bits = 0;
  // Chunks start after the 12 bytes of the RIFF header. Each has a four-letter id and a
  // little-endian size, then its data.
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    std::size_t size = u32(at + 4);
    if (id == "fmt ") {
      format = u16(at + 8);
      channels = u16(at + 10);
      w.rate = u32(at + 12);
      bits = u16(at + 22);
      // An extensible header holds the real format code at the start of its subformat field, 24
      // bytes into the chunk's data.
      if (format == 0xFFFE) format = u16(at + 32);
    } else if (id == "data") {
      // A data size of zero is taken to mean the rest of the file, and the end is clamped to the
      // bytes really there.
      std::size_t end = std::min(b.size(), at + 8 + (size ? size : b.size()));
      std::size_t frame = channels * bits / 8;
      // One frame of 16-bit stereo is 4 bytes. The test for a nonzero frame prevents an endless
      // loop if no format chunk came first.
      for (std::size_t f = at + 8; frame && f + frame <= end; f += frame) {
        auto sample = [&](std::size_t k) -> float {
          std::size_t s = f + k * bits / 8;
          if (format == 3) {
            std::uint32_t v = u32(s);
            float x;
            std::memcpy(&x, &v, 4);
            return x;
          }
          // The cast to a signed type restores negative samples: 0xFFFF becomes -1, not 65535.
          return static_cast<float>(static_cast<std::int16_t>(u16(s))) / 32768.0f;
        };
        w.left.push_back(sample(0));
        w.right.push_back(sample(channels > 1 ? 1 : 0));
      }
    }
    // Chunks are padded to an even length, so one of 5 bytes moves on by 8 + 5 + 1.
    at += 8 + size + (size & 1);
  }
  return w;
}

// A half-open range of sample indices, aligned to whole blocks.
struct Burst {
  std::size_t begin, end;
};

// Stretches where either side is louder than a whisper, in 10 ms blocks.
std::vector<Burst> bursts(const Wave& w) {
  std::vector<Burst> out;
  // 441 samples at 44100 Hz, over four periods of a 440 Hz tone, so its zero crossings cannot
  // split a burst. The rate must be at least 100, or the loop would not advance.
  std::size_t block = w.rate / 100;
  bool on = false;
  for (std::size_t i = 0; i + block <= w.left.size(); i += block) {
    float peak = 0;
    for (std::size_t k = i; k < i + block; ++k) peak = std::max({peak, std::abs(w.left[k]), std::abs(w.right[k])});
    // A loud block after a quiet one opens a burst, and further loud blocks move its end. One
    // quiet block is enough to close it.
    if (peak > 0.005f && !on) out.push_back({i, i + block});
    if (peak > 0.005f) out.back().end = i + block;
    on = peak > 0.005f;
  }
  return out;
}

double rms(const std::vector<float>& x, std::size_t a, std::size_t b) {
  double s = 0;
  for (std::size_t i = a; i < b; ++i) s += static_cast<double>(x[i]) * x[i];
  // An empty range gives 0 instead of a division by zero.
  return std::sqrt(s / static_cast<double>(std::max<std::size_t>(1, b - a)));
}

double pitch(const std::vector<float>& x, std::size_t a, std::size_t b, std::uint32_t rate) {
  // With hysteresis, so that the dither in the silent edges counts for nothing.
  int crossings = 0;
  int side = 0;
  for (std::size_t i = a; i < b; ++i) {
    // Values within 0.02 of zero keep the previous side. Side 0 means none reached yet, so the
    // first swing is not counted as a crossing.
    int now = x[i] > 0.02f ? 1 : x[i] < -0.02f ? -1 : side;
    crossings += side != 0 && now != side;
    side = now;
  }
  // A cycle crosses zero twice: 176 crossings in 0.2 s are 88 cycles, or 440 Hz.
  return crossings / 2.0 / (static_cast<double>(b - a) / rate);
}

TEST(AudioWave, WritesWhatWasPlayed) {
  // The process id keeps test runs at the same time out of each other's files.
  auto dir = fs::temp_directory_path() / fs::path("kestrune-audio-" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto wav = dir / "out.wav";
  auto conf = dir / "alsoft.conf";
  // The temporary stream closes at the end of this statement, so the configuration is complete
  // before the child reads it. HRTF is off because it would mix the sides that the panning checks
  // compare.
  std::ofstream(conf) << "[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\nsample-type=int16\n"
                         "hrtf=false\nstereo-mode=speakers\n[wave]\nfile="
                      << wav.string() << "\n";
  // ALSOFT_DRIVERS is removed because the child would otherwise inherit the null driver set above,
  // which takes precedence over the configuration file.
  auto cmd = fmt::format(
      "env -u ALSOFT_DRIVERS ALSOFT_CONF='{}' KESTRUNE_AUDIO_WAVE_CHILD=1 KESTRUNE_DATA='{}' '{}' "
      "--gtest_filter=AudioWaveChild.Plays > '{}' 2>&1",
      conf.string(), dir.string(), fs::read_symlink("/proc/self/exe").string(), (dir / "child.log").string());
  ASSERT_EQ(std::system(cmd.c_str()), 0) << std::ifstream(dir / "child.log").rdbuf();

  Wave w = read_wave(wav);
  ASSERT_EQ(w.rate, 44100u);
  auto found = bursts(w);
  ASSERT_EQ(found.size(), 4u) << "four sounds with silence between them";
  auto [a0, a1] = found[0];
  auto [b0, b1] = found[1];
  auto [c0, c1] = found[2];
  // Panned: nearly everything on its own side.
  EXPECT_GT(rms(w.left, a0, a1), 10 * rms(w.right, a0, a1));
  EXPECT_GT(rms(w.right, b0, b1), 10 * rms(w.left, b0, b1));
  // Channel level: 12 dB is a quarter of the amplitude.
  EXPECT_NEAR(rms(w.right, b0, b1) / rms(w.left, a0, a1), 0.25, 0.05);
  // Rate: twice as fast is half as long and an octave up.
  EXPECT_NEAR(static_cast<double>(a1 - a0) / w.rate, 0.4, 0.03);
  EXPECT_NEAR(static_cast<double>(b1 - b0) / w.rate, 0.2, 0.03);
  // Keeps the middle half, 4410 to 13230 of a burst of 17640 samples, so silence at the
  // block-aligned edges does not lower the pitch.
  auto inner = [](std::size_t from, std::size_t to) { return std::pair{from + (to - from) / 4, to - (to - from) / 4}; };
  auto [ai, aj] = inner(a0, a1);
  auto [bi, bj] = inner(b0, b1);
  EXPECT_NEAR(pitch(w.left, ai, aj, w.rate), 440, 15);
  EXPECT_NEAR(pitch(w.right, bi, bj, w.rate), 880, 30);
  // Fade-in: the first tenth of a second is much quieter than the last.
  std::size_t tenth = w.rate / 10;
  EXPECT_LT(rms(w.left, c0, c0 + tenth), 0.5 * rms(w.left, c1 - tenth, c1));
  // Volume transition: down by a quarter in amplitude, reached within its 0.25 s, passing
  // through the levels between.
  auto [d0, d1] = found[3];
  // Times are in seconds from the start of the fourth burst.
  auto at = [&](double from, double to) {
    return rms(w.left, d0 + static_cast<std::size_t>(from * w.rate), d0 + static_cast<std::size_t>(to * w.rate));
  };
  // Ends before the volume change that the child makes at about 0.3 s.
  double loud = at(0.05, 0.25);
  // The change is over at about 0.55 s and the fade-out begins at about 1 s, so this window is
  // steady.
  EXPECT_NEAR(at(0.8, 0.9) / loud, 0.25, 0.04);
  // Lies inside the transition. A sudden jump would give about 1 or 0.25 here, and the bounds
  // exclude both.
  double middle = at(0.40, 0.46) / loud;
  EXPECT_GT(middle, 0.32);
  EXPECT_LT(middle, 0.9);
  EXPECT_NEAR(static_cast<double>(d1 - d0) / w.rate, 1.1, 0.15) << "1 s and a 0.1 s fade-out";
  fs::remove_all(dir);
}

}  // namespace
