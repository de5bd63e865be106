/*
 * Plays sounds through OpenAL on a worker thread, steered by commands queued on the frame thread.
 * Audio's calls append to queued_; flush attaches the Sound to each play and hands the batch to
 * Mixer::send, and run() takes it from inbox_, applies it and updates the voices at least about
 * every 5 ms. States travel back through states_, which shares mutex_ with inbox_ and quit_;
 * voices, levels and AL buffers belong to the worker until it is joined. Commands reach the worker
 * in the order they were issued, even when a play has to wait for its asset.
 */
#include "engine/audio.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <AL/al.h>
#include <AL/alc.h>
#include <vorbis/vorbisfile.h>

#include "engine/log.hpp"

namespace engine {

namespace {

// The audio thread's pace: fades move in steps this long, and a streamed sound is topped up
// at least this often.
constexpr auto tick = std::chrono::milliseconds(5);
// Four buffers of a quarter second each keep a second of music ahead of the speakers, far
// more than a stall of the audio thread lasts.
constexpr int stream_buffers = 4;
constexpr double stream_chunk_seconds = 0.25;
// Sounds above 0 dB (effects with a positive trim) must not be clipped by the source limit.
constexpr float max_gain = 8.0f;

// ---- Ogg Vorbis from memory ----

struct Memory {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

// Follows fread: the result counts items, not bytes. The subtraction cannot wrap, because mem_seek
// refuses positions past the end and reads stop there.
std::size_t mem_read(void* out, std::size_t size, std::size_t count, void* src) {
  auto* m = static_cast<Memory*>(src);
  std::size_t want = size * count;
  std::size_t n = std::min(want, m->size - m->at);
  // An empty file has no bytes to copy from, not even none.
  if (n > 0) std::memcpy(out, m->data + m->at, n);
  m->at += n;
  return size ? n / size : 0;
}
// A refused seek leaves the position as it was. Seeking to exactly size is allowed, since
// vorbisfile goes to the end to find a stream's length.
int mem_seek(void* src, ogg_int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(src);
  ogg_int64_t base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->at)
                                          : static_cast<ogg_int64_t>(m->size);
  ogg_int64_t to = base + offset;
  if (to < 0 || to > static_cast<ogg_int64_t>(m->size)) return -1;
  m->at = static_cast<std::size_t>(to);
  return 0;
}
long mem_tell(void* src) { return static_cast<long>(static_cast<Memory*>(src)->at); }
// No close callback, as the bytes are not the decoder's to free. The seek and tell callbacks make
// the stream seekable, which frames() and rewind() depend on.
const ov_callbacks memory_callbacks{mem_read, mem_seek, nullptr, mem_tell};

// An open decoder over bytes that outlive it.
class Decoder {
 public:
  Decoder() = default;
  // file_ holds a pointer to mem_ and libvorbis allocations, so a copy would clear them twice.
  // Voices hold a Decoder by pointer and can therefore still be moved.
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    // Only an opened file is cleared here; ov_open_callbacks cleans up after itself when it fails.
    if (open_) ov_clear(&file_);
  }
  std::expected<void, std::string> open(std::span<const std::uint8_t> bytes) {
    // On the heap because file_ keeps this address for its whole life. The bytes themselves are
    // not copied.
    mem_ = std::make_unique<Memory>(Memory{bytes.data(), bytes.size()});
    int rc = ov_open_callbacks(mem_.get(), &file_, nullptr, 0, memory_callbacks);
    if (rc != 0) return std::unexpected(rc == OV_ENOTVORBIS ? "not an Ogg Vorbis file" : "damaged Ogg Vorbis stream");
    open_ = true;
    return {};
  }
  vorbis_info* info() { return ov_info(&file_, -1); }
  // With -1 vorbisfile gives the total over all links of the stream, or a negative code when it
  // cannot tell.
  std::int64_t frames() { return ov_pcm_total(&file_, -1); }
  // Fills up to out.size() samples; returns how many, 0 at the end, -1 on a damaged stream.
  long read(std::span<std::int16_t> out) {
    std::size_t done = 0;
    // ov_read usually returns far less than asked, so the loop goes on until the span is full or
    // the stream ends. It counts in bytes while done counts samples.
    while (done < out.size()) {
      int section = 0;
      long got = ov_read(&file_, reinterpret_cast<char*>(out.data() + done),
                         static_cast<int>((out.size() - done) * sizeof(std::int16_t)), 0, 2, 1, &section);
      // A hole is a gap in the data that decoding can go on after, so it does not end the read.
      if (got == OV_HOLE) continue;
      // Samples decoded before the error are handed out; -1 is returned only when this call has
      // none.
      if (got < 0) return done ? static_cast<long>(done) : -1;
      if (got == 0) break;
      done += static_cast<std::size_t>(got) / sizeof(std::int16_t);
    }
    return static_cast<long>(done);
  }
  bool rewind() { return ov_pcm_seek(&file_, 0) == 0; }

 private:
  std::unique_ptr<Memory> mem_;
  OggVorbis_File file_{};
  bool open_ = false;
};

// A value that moves linearly to a target over a time.
struct Tween {
  float value = 0;
  float target = 0;
  float speed = 0;  // units per second; 0 when it jumps
  // The time runs from the current value, so a new target in mid-transition causes no jump. Going
  // from 0 to -20 dB in 2 s gives a speed of 10 per second, or 0.05 dB in a 5 ms step.
  void to(float t, double seconds) {
    target = t;
    if (seconds <= 0) {
      value = t;
      speed = 0;
    } else {
      speed = static_cast<float>(std::abs(t - value) / seconds);
    }
  }
  void advance(double dt) {
    if (value == target) return;
    float step = speed * static_cast<float>(dt);
    // The last step lands exactly on the target, so the equality test above ends the movement and
    // the value never swings around it.
    if (speed == 0 || std::abs(target - value) <= step)
      value = target;
    else
      value += value < target ? step : -step;
  }
};

}  // namespace

// 0 dB gives 1 and -20 dB gives 0.1. The cut at -100 dB turns a gain of 0.00001 into a true zero.
float db_to_gain(float db) { return db <= -100.0f ? 0.0f : std::pow(10.0f, db / 20.0f); }

Sound Sound::from_samples(std::vector<std::int16_t> interleaved, std::uint32_t channels, std::uint32_t rate) {
  Sound s;
  s.channels = channels;
  s.rate = rate;
  // Counted before the move below empties the vector. A last incomplete frame is not counted: 5
  // stereo samples make 2 frames. Zero channels give zero frames instead of a division by zero.
  s.frames = channels ? interleaved.size() / channels : 0;
  s.samples = std::make_shared<const std::vector<std::int16_t>>(std::move(interleaved));
  return s;
}

std::expected<Sound, std::string> decode_sound(std::span<const std::uint8_t> bytes, const std::string& path,
                                               double stream_above) {
  Decoder dec;
  if (auto ok = dec.open(bytes); !ok) return std::unexpected(fmt::format("{}: {}", path, ok.error()));
  vorbis_info* vi = dec.info();
  if (!vi || vi->channels < 1 || vi->channels > 2)
    return std::unexpected(fmt::format("{}: only mono and stereo sounds are played", path));
  Sound s;
  s.rate = static_cast<std::uint32_t>(vi->rate);
  s.channels = static_cast<std::uint32_t>(vi->channels);
  std::int64_t total = dec.frames();
  if (total < 0) return std::unexpected(fmt::format("{}: the stream's length is unknown", path));
  s.frames = static_cast<std::uint64_t>(total);
  // Strictly longer: with a limit of 10 s, a sound of exactly 10 s is still decoded whole. The
  // bytes are copied because the span is only borrowed, while the streaming voice reads them
  // later.
  if (s.duration() > stream_above) {
    s.encoded = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    return s;
  }
  // Interleaved samples, so 3 s of stereo at 44100 Hz is 132300 frames and 264600 samples.
  std::vector<std::int16_t> pcm(s.frames * s.channels);
  long got = dec.read(pcm);
  if (got < 0) return std::unexpected(fmt::format("{}: damaged Ogg Vorbis stream", path));
  pcm.resize(static_cast<std::size_t>(got));
  // The decoder may deliver fewer samples than the total announced, so the length is taken again
  // from what is held.
  s.frames = pcm.size() / s.channels;
  s.samples = std::make_shared<const std::vector<std::int16_t>>(std::move(pcm));
  return s;
}

// ---- the audio thread ----

struct Audio::Mixer {
  // Carries the Sound itself, whose data is behind shared pointers, so the audio thread never
  // reads the Assets store and the samples live as long as a voice uses them.
  struct Order {
    AudioCommand command;
    std::optional<Sound> sound;  // for plays
  };

  // One sound being played, owned by the audio thread. A source of 0 marks a voice without a
  // device, which runs on clock instead of AL. Sound is declared before decoder, so the encoded
  // bytes outlast the decoder reading them when a voice is destroyed.
  struct Voice {
    std::uint64_t id = 0;
    std::uint32_t channel = 0;
    Sound sound;
    PlayOptions options;
    ALuint source = 0;
    Tween volume;          // dB
    float fade = 0;        // 0..1 amplitude envelope of fade-in and fade-out
    float fade_speed = 0;  // per second, negative while fading out
    bool stopping = false;
    bool paused = false;
    bool done = false;
    double clock = 0;  // seconds of the sound played, without a device
    // Real gains are never negative, so -1 makes the first set_gain always reach the source.
    float gain_set = -1;
    // streaming
    std::unique_ptr<Decoder> decoder;
    std::vector<ALuint> buffers;
    std::uint64_t frames_played = 0;  // frames of buffers already unqueued
    // Kept in step with the AL queue: the front entry is the length of the buffer that is unqueued
    // next.
    std::vector<std::uint64_t> queued_frames;
    bool ended = false;  // decoder has no more to give
    std::vector<std::int16_t> scratch;
  };

  // The worker starts last, once the device is settled and all members exist. The context made
  // current here holds for the whole process, so the worker can use it.
  explicit Mixer(const AudioSettings& settings) {
    if (settings.device) open_device();
    if (!device_) LOG_WARN("audio", "no sound device{}; running silent", reason_.empty() ? "" : ": " + reason_);
    worker_ = std::thread([this] { run(); });
  }

  // The order matters: the worker is joined before its data is touched, and sources go before
  // buffers, because AL refuses to delete a buffer still attached to one. Orders left in inbox_
  // are dropped. Without a device there are no sources or buffers, so no AL call is made.
  ~Mixer() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
    for (auto& v : voices_) release(v);
    voices_.clear();
    for (auto& [p, b] : buffers_) alDeleteBuffers(1, &b);
    if (context_) {
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context_);
    }
    if (device_) alcCloseDevice(device_);
  }

  // Ends with both device_ and context_ set or both null, so testing device_ alone is enough
  // elsewhere.
  void open_device() {
    device_ = alcOpenDevice(nullptr);
    if (!device_) {
      reason_ = "the default device cannot be opened";
      return;
    }
    context_ = alcCreateContext(device_, nullptr);
    if (!context_ || !alcMakeContextCurrent(context_)) {
      reason_ = "no context on the device";
      if (context_) alcDestroyContext(context_);
      alcCloseDevice(device_);
      context_ = nullptr;
      device_ = nullptr;
      return;
    }
    // Without distance attenuation a source's position only sets its direction.
    alDistanceModel(AL_NONE);
  }

  void send(std::vector<Order> orders) {
    {
      std::lock_guard lock(mutex_);
      for (auto& o : orders) {
        // Queued is written under the same lock that fills the inbox, so the worker cannot publish
        // Playing first and have it overwritten. It must also come before the move of o.
        if (o.command.kind == AudioCommand::Kind::Play) states_[o.command.instance.id] = {Playback::Queued, {}};
        inbox_.push_back(std::move(o));
      }
    }
    wake_.notify_all();
  }

  PlaybackState state(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(id);
    // An unknown id reads as Stopped, so erasing an entry is how an instance is reported as ended.
    return it == states_.end() ? PlaybackState{} : it->second;
  }
  std::size_t active() const {
    std::lock_guard lock(mutex_);
    return states_.size();
  }

  void run() {
    auto last = std::chrono::steady_clock::now();
    for (;;) {
      std::vector<Order> orders;
      {
        std::unique_lock lock(mutex_);
        // Returns early when orders arrive and otherwise after one tick. The predicate covers
        // spurious wakeups and orders that came while the thread was busy.
        wake_.wait_for(lock, tick, [this] { return quit_ || !inbox_.empty(); });
        if (quit_) return;
        // Swapping keeps the lock short: the frame thread never waits while orders are applied.
        orders.swap(inbox_);
      }
      auto now = std::chrono::steady_clock::now();
      double dt = std::chrono::duration<double>(now - last).count();
      last = now;
      for (auto& o : orders) apply(o);
      // Levels move before the voices, because set_gain reads them during each voice's update.
      for (auto& [id, level] : levels_) level.advance(dt);
      for (auto& v : voices_) update(v, dt);
      publish();
    }
  }

  void apply(Order& o) {
    auto& c = o.command;
    switch (c.kind) {
      // Dereferenced without a test: flush attaches a sound to every play it sends.
      case AudioCommand::Kind::Play: start(c, std::move(*o.sound)); break;
      case AudioCommand::Kind::StopChannel:
        for (auto& v : voices_)
          if (v.channel == c.channel.id) fade_out(v, c.seconds);
        break;
      case AudioCommand::Kind::StopInstance:
        for (auto& v : voices_)
          if (v.id == c.instance.id) fade_out(v, c.seconds);
        break;
      case AudioCommand::Kind::SetVolume:
        for (auto& v : voices_)
          if (v.channel == c.channel.id) v.volume.to(c.db, c.seconds);
        break;
      // A channel without an entry gets a Tween at 0 dB, so its first transition starts from
      // there. The entry stays, and voices started later pick it up; SetVolume above touches only
      // the voices present now.
      case AudioCommand::Kind::SetLevel: levels_[c.channel.id].to(c.db, c.seconds); break;
      case AudioCommand::Kind::Pause:
      case AudioCommand::Kind::Resume: {
        bool pause = c.kind == AudioCommand::Kind::Pause;
        for (auto& v : voices_) {
          // Voices already in the wanted state are skipped, because alSourcePlay on a playing
          // source would start it again from the beginning.
          if (v.channel != c.channel.id || v.paused == pause) continue;
          v.paused = pause;
          if (v.source) pause ? alSourcePause(v.source) : alSourcePlay(v.source);
        }
        break;
      }
    }
  }

  // The speed is set for a full fade from 1 to 0, so a voice at 0.5 told to fade over 2 s is
  // silent after 1 s. With no time given, the huge speed is clamped to 0 in the next update.
  static void fade_out(Voice& v, double seconds) {
    v.stopping = true;
    v.fade_speed = seconds > 0 ? -static_cast<float>(1.0 / seconds) : -1e9f;
  }

  // Voices playing the same samples share one AL buffer, found by the address of the sample
  // vector. It stays until the mixer is destroyed.
  ALuint buffer_for(const Sound& s) {
    auto key = s.samples.get();
    if (auto it = buffers_.find(key); it != buffers_.end()) return it->second;
    ALuint b = 0;
    alGenBuffers(1, &b);
    alBufferData(b, s.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, s.samples->data(),
                 static_cast<ALsizei>(s.samples->size() * sizeof(std::int16_t)), static_cast<ALsizei>(s.rate));
    buffers_.emplace(key, b);
    kept_.push_back(s.samples);  // the buffer was made from these samples; keep the key unique
    return b;
  }

  void start(const AudioCommand& c, Sound sound) {
    Voice v;
    v.id = c.instance.id;
    v.channel = c.channel.id;
    v.sound = std::move(sound);
    v.options = c.options;
    v.volume.to(c.options.volume_db, 0);
    v.fade = c.options.fade_in > 0 ? 0.0f : 1.0f;
    v.fade_speed = c.options.fade_in > 0 ? static_cast<float>(1.0 / c.options.fade_in) : 0.0f;
    // Nothing to hear, or every source busy: the instance has ended already.
    if (v.sound.frames == 0 || (device_ && !begin_source(v))) {
      // publish() erases the Queued entry that send() made for this id; without that the instance
      // would read as Queued forever.
      started_without_voice_.push_back(v.id);
      return;
    }
    voices_.push_back(std::move(v));
  }

  bool begin_source(Voice& v) {
    // Clears any older error, so the check below sees only the outcome of alGenSources.
    alGetError();
    alGenSources(1, &v.source);
    if (alGetError() != AL_NO_ERROR) {
      v.source = 0;
      return false;  // every source is busy: this sound is not heard
    }
    // The clamp also keeps the square root below real. A pan of 0.6 puts the source at (0.6, 0,
    // -0.8), a distance of 1.
    float pan = std::clamp(v.options.pan, -1.0f, 1.0f);
    alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
    // On the unit circle in front of the listener, so the pan changes direction, not loudness.
    alSource3f(v.source, AL_POSITION, pan, 0.0f, -std::sqrt(1.0f - pan * pan));
    alSourcef(v.source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcef(v.source, AL_MAX_GAIN, max_gain);
    alSourcef(v.source, AL_PITCH, static_cast<float>(std::clamp(v.options.rate, 0.05, 8.0)));
    alSourcef(v.source, AL_GAIN, 0.0f);
    if (v.sound.streamed()) {
      v.decoder = std::make_unique<Decoder>();
      if (!v.decoder->open(*v.sound.encoded)) {
        // Gives the source back; no buffers have been made yet at this point.
        release(v);
        return false;
      }
      v.buffers.resize(stream_buffers);
      alGenBuffers(stream_buffers, v.buffers.data());
      // Cut to whole frames before multiplying by the channels, so a chunk never splits a frame:
      // stereo at 11025 Hz gives 2756 frames, 5512 samples.
      v.scratch.resize(static_cast<std::size_t>(stream_chunk_seconds * v.sound.rate) * v.sound.channels);
      // The queue is filled before playing starts. If the sound ends early, the unused buffers
      // stay in v.buffers and release() deletes them with the rest.
      for (ALuint b : v.buffers)
        if (!refill(v, b)) break;
    } else {
      alSourcei(v.source, AL_BUFFER, static_cast<ALint>(buffer_for(v.sound)));
      // AL repeats a whole buffer by itself; a streamed sound is looped in refill() by rewinding
      // the decoder.
      alSourcei(v.source, AL_LOOPING, v.options.looping ? AL_TRUE : AL_FALSE);
    }
    // Set before alSourcePlay, so the first samples are heard at the right gain, or from silence
    // when there is a fade-in.
    set_gain(v);
    alSourcePlay(v.source);
    return true;
  }

  // Decodes the next chunk into b and queues it; false once there is nothing more.
  bool refill(Voice& v, ALuint b) {
    if (v.ended) return false;
    long got = v.decoder->read(v.scratch);
    // Rewinds once only, so a stream that gives nothing even from its start ends here instead of
    // looping without end.
    if (got == 0 && v.options.looping && v.decoder->rewind()) got = v.decoder->read(v.scratch);
    if (got <= 0) {
      v.ended = true;
      return false;
    }
    alBufferData(b, v.sound.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, v.scratch.data(),
                 static_cast<ALsizei>(got * static_cast<long>(sizeof(std::int16_t))),
                 static_cast<ALsizei>(v.sound.rate));
    alSourceQueueBuffers(v.source, 1, &b);
    // The decoder counts samples and the position counts frames: 24000 stereo samples are 12000
    // frames.
    v.queued_frames.push_back(static_cast<std::uint64_t>(got) / v.sound.channels);
    return true;
  }

  // Volume and level add in decibels and so multiply as gains, while the fade scales the result:
  // -6 and -14 dB make -20 dB, a gain of 0.1, and a fade of 0.5 makes that 0.05. An unchanged gain
  // is not sent to AL again.
  void set_gain(Voice& v) {
    auto level = levels_.find(v.channel);
    float db = v.volume.value + (level == levels_.end() ? 0.0f : level->second.value);
    float gain = std::min(db_to_gain(db) * v.fade, max_gain);
    if (gain == v.gain_set) return;
    v.gain_set = gain;
    if (v.source) alSourcef(v.source, AL_GAIN, gain);
  }

  void update(Voice& v, double dt) {
    if (v.done) return;
    v.volume.advance(dt);
    // A pause freezes a fade-in, but a voice being stopped fades on even while paused, so that it
    // does end.
    if ((!v.paused || v.stopping) && v.fade_speed != 0) {
      v.fade = std::clamp(v.fade + v.fade_speed * static_cast<float>(dt), 0.0f, 1.0f);
      if (v.fade >= 1.0f && !v.stopping) v.fade_speed = 0;
    }
    if (v.stopping && v.fade <= 0.0f) {
      // Only marked here; publish() frees the source and removes the voice once the loop over
      // voices_ is over.
      v.done = true;
      return;
    }
    set_gain(v);
    if (!v.source) {
      // Stands in for AL's own progress: a 3 s sound at rate 2 is done after 1.5 s.
      if (!v.paused) v.clock += dt * v.options.rate;
      if (!v.options.looping && v.clock >= v.sound.duration()) v.done = true;
      return;
    }
    if (v.decoder) {
      ALint processed = 0;
      alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
      // Each buffer played out is taken off the queue, added to frames_played and filled again at
      // once. When the decoder has ended, refill() leaves it off the queue, which then drains.
      while (processed-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(v.source, 1, &b);
        if (!v.queued_frames.empty()) {
          v.frames_played += v.queued_frames.front();
          v.queued_frames.erase(v.queued_frames.begin());
        }
        refill(v, b);
      }
    }
    ALint st = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &st);
    // A paused source reports AL_PAUSED, so a pause is not mistaken for the end.
    if (st == AL_STOPPED) {
      // A streamed sound that ran dry after a stall of this thread goes on where it was.
      if (v.decoder && !v.queued_frames.empty())
        alSourcePlay(v.source);
      else
        v.done = true;
    }
  }

  std::optional<double> position(const Voice& v) const {
    double frames = 0;
    if (!v.source) {
      frames = v.clock * v.sound.rate;
    } else {
      ALint offset = 0;
      alGetSourcei(v.source, AL_SAMPLE_OFFSET, &offset);
      // AL counts the offset from the head of the current queue, so buffers already unqueued are
      // added: five of 12000 frames plus an offset of 6000 is 66000 frames, or 1.375 s at 48000
      // Hz.
      frames = static_cast<double>(v.frames_played) + offset;
    }
    // A looping voice counts on past the end, so the count is folded back: 130000 frames into a
    // sound of 100000 is frame 30000.
    if (v.sound.frames && v.options.looping) frames = std::fmod(frames, static_cast<double>(v.sound.frames));
    return std::min(frames, static_cast<double>(v.sound.frames)) / v.sound.rate;
  }

  // The source is stopped, detached and deleted first, as AL will not delete buffers still in use.
  // v.buffers holds streaming buffers only, so those shared through buffer_for() are untouched.
  // Zeroing source makes a second call do nothing.
  void release(Voice& v) {
    if (!v.source) return;
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, 0);
    alDeleteSources(1, &v.source);
    if (!v.buffers.empty()) alDeleteBuffers(static_cast<ALsizei>(v.buffers.size()), v.buffers.data());
    v.source = 0;
  }

  // The AL queries and releases run before the lock is taken, so the frame thread waits at most
  // for the map updates. Live voices overwrite their Queued entry; finished ones lose theirs.
  void publish() {
    std::vector<std::pair<std::uint64_t, PlaybackState>> now;
    now.reserve(voices_.size());
    for (auto& v : voices_) {
      if (v.done) continue;
      now.emplace_back(v.id, PlaybackState{v.paused ? Playback::Paused : Playback::Playing, position(v)});
    }
    std::vector<std::uint64_t> gone;
    for (auto& v : voices_)
      if (v.done) {
        release(v);
        gone.push_back(v.id);
      }
    std::erase_if(voices_, [](const Voice& v) { return v.done; });
    std::lock_guard lock(mutex_);
    for (auto id : gone) states_.erase(id);
    for (auto& [id, st] : now) states_[id] = st;
    for (auto& id : started_without_voice_) states_.erase(id);
    started_without_voice_.clear();
  }

  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  std::string reason_;
  std::thread worker_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::vector<Order> inbox_;
  std::unordered_map<std::uint64_t, PlaybackState> states_;
  // audio thread only
  std::vector<Voice> voices_;
  std::map<std::uint32_t, Tween> levels_;
  std::unordered_map<const void*, ALuint> buffers_;
  std::vector<std::shared_ptr<const std::vector<std::int16_t>>> kept_;
  std::vector<std::uint64_t> started_without_voice_;
};

Audio::Audio(const AudioSettings& settings) : settings_(settings), mixer_(std::make_unique<Mixer>(settings)) {}
// The moves and the destructor are defaulted here, where Mixer is a complete type, as the
// unique_ptr needs that to delete it.
Audio::Audio(Audio&&) noexcept = default;
Audio& Audio::operator=(Audio&&) noexcept = default;
Audio::~Audio() = default;

// Numbers start at 1, because 0 is main_channel.
Channel Audio::add_channel() { return Channel{next_channel_++}; }

Instance Audio::play(Channel channel, Handle<Sound> sound, const PlayOptions& options) {
  AudioCommand c;
  c.kind = AudioCommand::Kind::Play;
  c.channel = channel;
  // Counted up from 1 and not handed out again, so an old Instance never comes to mean a newer
  // sound, and 0 stays free for "none".
  c.instance = Instance{next_instance_++};
  c.sound = sound;
  c.options = options;
  issue(c);
  return c.instance;
}

void Audio::stop(Channel channel, double fade_out) {
  AudioCommand c;
  c.kind = AudioCommand::Kind::StopChannel;
  c.channel = channel;
  c.seconds = fade_out;
  issue(c);
}

void Audio::stop(Instance instance, double fade_out) {
  AudioCommand c;
  c.kind = AudioCommand::Kind::StopInstance;
  c.instance = instance;
  c.seconds = fade_out;
  issue(c);
}

void Audio::set_volume(Channel channel, float db, double transition) {
  AudioCommand c;
  c.kind = AudioCommand::Kind::SetVolume;
  c.channel = channel;
  c.db = db;
  c.seconds = transition;
  issue(c);
}

void Audio::set_level(Channel channel, float db, double transition) {
  AudioCommand c;
  c.kind = AudioCommand::Kind::SetLevel;
  c.channel = channel;
  c.db = db;
  c.seconds = transition;
  issue(c);
}

void Audio::pause(Channel channel) {
  AudioCommand c;
  c.kind = AudioCommand::Kind::Pause;
  c.channel = channel;
  issue(c);
}

void Audio::resume(Channel channel) {
  AudioCommand c;
  c.kind = AudioCommand::Kind::Resume;
  c.channel = channel;
  issue(c);
}

// The record is made when a command is issued, so it also holds plays that flush later drops.
void Audio::issue(const AudioCommand& c) {
  queued_.push_back(c);
  if (settings_.record) recorded_.push_back(c);
}

// The mixer learns of a play only at the flush, so the local queue is searched first; otherwise an
// instance just played would read as Stopped.
PlaybackState Audio::state(Instance instance) const {
  if (!instance.valid()) return {};
  for (auto& c : queued_)
    if (c.kind == AudioCommand::Kind::Play && c.instance == instance) return {Playback::Queued, {}};
  return mixer_->state(instance.id);
}

bool Audio::silent() const { return mixer_->device_ == nullptr; }

std::size_t Audio::active() const { return mixer_->active(); }

// Once one play has to wait, all that follows it waits too, apart from plays that are dropped.
// With play A still loading, then a stop, then play B ready, all three stay queued for the next
// flush in that order.
void Audio::flush(const Assets<Sound>* sounds, const AssetServer* server) {
  if (queued_.empty()) return;
  std::vector<Mixer::Order> orders;
  std::vector<AudioCommand> waiting;
  for (auto& c : queued_) {
    if (c.kind != AudioCommand::Kind::Play) {
      // Later commands must not overtake a play still waiting for its sound.
      if (!waiting.empty())
        waiting.push_back(c);
      else
        orders.push_back({c, std::nullopt});
      continue;
    }
    const Sound* s = sounds ? sounds->get(c.sound) : nullptr;
    if (s && waiting.empty()) {
      orders.push_back({c, *s});
    } else if (s || (server && server->state(c.sound) == LoadState::Loading)) {
      waiting.push_back(c);
    }
    // A sound that failed or was never asked for is not heard; its instance reads as stopped.
  }
  queued_ = std::move(waiting);
  if (!orders.empty()) mixer_->send(std::move(orders));
}

void audio_plugin(App& app) {
  auto& w = app.world();
  auto settings = w.init_resource(AudioSettings{});
  w.insert_resource(Audio(settings));
  add_asset<Sound>(app);
  if (w.has_resource<AssetServer>()) {
    // Copied into a local so the loader holds the number itself and no reference to settings,
    // which ends with this function.
    double stream_above = settings.stream_above;
    w.res_mut<AssetServer>().register_loader<Sound>(
        [stream_above](const std::vector<std::uint8_t>& bytes, const std::string& path) {
          return decode_sound(bytes, path, stream_above);
        });
  }
  app.add_system(Stage::Last, "engine::audio", [](World& world) {
    // Looked up each frame, since either resource may be absent; flush takes null for both and
    // then drops the plays.
    const auto* server = world.has_resource<AssetServer>() ? &world.res<AssetServer>() : nullptr;
    const auto* sounds = world.has_resource<Assets<Sound>>() ? &world.res<Assets<Sound>>() : nullptr;
    world.res_mut<Audio>().flush(sounds, server);
  });
}

}  // namespace engine
