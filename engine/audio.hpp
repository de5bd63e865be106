#pragma once
// Sound over OpenAL Soft and Ogg Vorbis.
//
// The frame thread never waits on sound. Play, stop and volume calls only queue commands,
// and the system labelled "engine::audio" hands a frame's commands to the audio thread in
// the last stage. That thread owns the device: it starts the sources, runs fades and
// transitions every few milliseconds, decodes streamed music ahead of the speakers and
// publishes each instance's state for the frame thread to ask.
//
// Short sounds are decoded whole when their asset loads, so starting one reads no file and
// decodes nothing; long ones (music) keep their encoded bytes and are decoded as they play.
//
// Without a sound device the module runs silent after one log line. Instances then still
// move through time and end when they would have ended aloud, so game logic that waits for
// a sound to finish behaves the same.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/assets.hpp"

namespace engine {

struct Sound {
  std::shared_ptr<const std::vector<std::uint8_t>> encoded;  // the Ogg Vorbis file, for streaming
  std::shared_ptr<const std::vector<std::int16_t>> samples;  // interleaved, when decoded whole
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint64_t frames = 0;  // samples per channel

  [[nodiscard]] bool streamed() const { return samples == nullptr; }
  [[nodiscard]] double duration() const { return rate ? static_cast<double>(frames) / rate : 0.0; }
  static Sound from_samples(std::vector<std::int16_t> interleaved, std::uint32_t channels, std::uint32_t rate);
};

// Reads an Ogg Vorbis file. One longer than stream_above seconds is kept encoded and
// decoded while it plays; a shorter one is decoded now.
std::expected<Sound, std::string> decode_sound(std::span<const std::uint8_t> bytes, const std::string& path,
                                               double stream_above);

// A group of sounds with a level of its own. The main channel always exists.
struct Channel {
  std::uint32_t id = 0;
  friend bool operator==(Channel, Channel) = default;
};
inline constexpr Channel main_channel{0};

// A channel named by a marker type, as a resource: res<AudioChannel<Music>>().channel.
template <class Marker>
struct AudioChannel {
  Channel channel;
};

// One playing (or queued, or finished) sound.
struct Instance {
  std::uint64_t id = 0;  // 0: none
  [[nodiscard]] bool valid() const { return id != 0; }
  friend bool operator==(Instance, Instance) = default;
};

enum class Playback : std::uint8_t { Queued, Playing, Paused, Stopped };

struct PlaybackState {
  Playback playback = Playback::Stopped;
  std::optional<double> position;  // seconds into the sound, while playing or paused
};

struct PlayOptions {
  float volume_db = 0;
  float pan = 0;       // -1 full left, 0 centre, +1 full right; only mono sounds are placed
  double rate = 1.0;   // playback speed; the pitch follows it
  double fade_in = 0;  // seconds from silence to the volume
  bool looping = false;
};

struct AudioSettings {
  bool device = true;          // false: run silent without asking for a device
  bool record = false;         // keep every command issued, for tests to read
  double stream_above = 10.0;  // seconds; longer files are streamed
};

struct AudioCommand {
  enum class Kind : std::uint8_t { Play, StopChannel, StopInstance, SetVolume, SetLevel, Pause, Resume };
  Kind kind = Kind::Play;
  Channel channel;
  Instance instance;
  Handle<Sound> sound;
  PlayOptions options;
  float db = 0;
  double seconds = 0;  // fade-out or transition length
};

class Audio {
 public:
  explicit Audio(const AudioSettings& settings = {});
  Audio(Audio&&) noexcept;
  Audio& operator=(Audio&&) noexcept;
  ~Audio();

  Channel add_channel();

  // Queues a new instance; it is Queued until the audio thread has started it.
  Instance play(Channel channel, Handle<Sound> sound, const PlayOptions& options = {});
  // Fades out and ends everything on the channel, or one instance.
  void stop(Channel channel, double fade_out = 0);
  void stop(Instance instance, double fade_out = 0);
  // Moves every sound now on the channel to this volume (each sound's own, replacing the
  // one it was started with) over the transition.
  void set_volume(Channel channel, float db, double transition = 0);
  // The channel's own level, added to the volume of each of its sounds, now and later.
  void set_level(Channel channel, float db, double transition = 0);
  void pause(Channel channel);
  void resume(Channel channel);

  [[nodiscard]] PlaybackState state(Instance instance) const;
  [[nodiscard]] bool silent() const;
  // Instances alive on the audio thread.
  [[nodiscard]] std::size_t active() const;
  [[nodiscard]] const std::vector<AudioCommand>& recorded() const { return recorded_; }
  [[nodiscard]] const AudioSettings& settings() const { return settings_; }

  // Hands the queued commands to the audio thread. A play whose sound is still loading
  // waits for a later flush; one whose sound failed or was never asked for is dropped.
  void flush(const Assets<Sound>* sounds, const AssetServer* server);

 private:
  struct Mixer;
  void issue(const AudioCommand& c);
  AudioSettings settings_;
  std::unique_ptr<Mixer> mixer_;
  std::vector<AudioCommand> queued_;
  std::vector<AudioCommand> recorded_;
  std::uint64_t next_instance_ = 1;
  std::uint32_t next_channel_ = 1;
};

// Opens the device (from the AudioSettings resource, if any), registers the Sound asset
// and the flush in the last stage. Needs the asset plugin first.
void audio_plugin(App& app);

template <class Marker>
void add_audio_channel(App& app) {
  auto& audio = app.world().res_mut<Audio>();
  app.insert_resource(AudioChannel<Marker>{audio.add_channel()});
}

// Decibels to a linear gain; -100 dB and below is silence.
[[nodiscard]] float db_to_gain(float db);

}  // namespace engine
