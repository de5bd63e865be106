#pragma once
// Sound and music: the library of effects, tracks and announcer lines found in the sound
// folder, the one effect player with its level rules, the fight's sounds, the menu jingles,
// the music chosen by page, arena and phase, the announcer, and the title music's loudness
// envelope that the title emblem pulses with.
//
// The decisions are plain functions over plain inputs and an engine::Audio, so that a
// recording Audio shows in a test what would have reached the speakers.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/audio.hpp"
#include "kestrune_game/core/beat.hpp"
#include "kestrune_game/core/cli.hpp"
#include "kestrune_game/core/flow.hpp"
#include "kestrune_game/core/model.hpp"
#include "kestrune_sim/world.hpp"

namespace kestrune::audio {

using SoundHandle = engine::Handle<engine::Sound>;

// Channel markers: music tracks, and the announcer's voice.
struct Music {};
struct Voice {};

// The effect and music library and the effect player's state.
struct Sounds {
  std::map<std::string, std::vector<SoundHandle>, std::less<>> bank;  // never an empty list
  std::map<std::string, float, std::less<>> last;                     // real seconds of each name's last request
  std::uint64_t count = 0;                                            // requests that passed the repeat test
  float level = 0;                                                    // effects level, dB
  float now = 0;                                                      // real seconds of this frame
};

struct Announcer {
  std::vector<std::string> asked;  // the sequence wanted in the previous frame
  std::vector<std::string> queue;  // still to be spoken; the last element is next
  std::optional<engine::Instance> speaking;
  std::map<std::string, SoundHandle, std::less<>> lines;
};

// Menu sounds asked for by the menus, played once a frame. While sound is off nothing
// would ever take them out, so they are dropped at once instead of piling up for the run.
class Jingles {
 public:
  explicit Jingles(bool open = true) : open_(open) {}
  void set_open(bool open) {
    open_ = open;
    if (!open_) names_.clear();
  }
  void push(std::string_view name) {
    if (open_) names_.push_back(name);
  }
  std::vector<std::string_view> take() { return std::exchange(names_, {}); }
  [[nodiscard]] const std::vector<std::string_view>& pending() const { return names_; }

 private:
  bool open_;
  std::vector<std::string_view> names_;  // views of string literals
};

// ---- the library ----

inline constexpr std::array<std::string_view, 5> FAMILIES{"hit_light", "hit_heavy", "swing", "blade", "block"};
inline constexpr std::array<std::string_view, 22> SINGLES{
    "gale",  "fire",  "crystal", "frost",     "grave",       "bats",          "parry", "crash",
    "step",  "grab",  "holy",    "soul",      "burst",       "choke",         "sever", "drip",
    "round", "fight", "victory", "damnation", "music_fight", "music_judgment"};
inline constexpr std::array<std::string_view, 11> TRACKS{
    "music_title", "music_firmament", "music_helheim", "music_cathedral", "music_throne", "music_masquerade",
    "music_aerie", "music_ossuary",   "music_ninth",   "music_victory",   "music_ending"};

// The beat file is one byte per 1/30 s of a track a few minutes long; anything past this
// size is not a beat file, and reading it whole would only cost memory.
inline constexpr std::uintmax_t MAX_BEAT_BYTES = 1u << 20;

struct Library {
  std::map<std::string, std::vector<SoundHandle>, std::less<>> bank;
  std::map<std::string, SoundHandle, std::less<>> lines;
};

// Asks for one sound by its name; returns its handle at once.
using Request = std::function<SoundHandle(const std::string& name)>;

// The sound folder's families, single sounds, optional tracks and announcer lines.
Library scan(const std::filesystem::path& folder, const Request& request);

// The folder the sounds are read from: the asset folder's "audio". The build writes the
// generated sounds to its own asset output, so while that is not one folder with the
// source assets, a run from the build tree reads them from there.
std::filesystem::path folder(const std::filesystem::path& assets);

// The beat file's bytes; empty when it is missing, unreadable, larger than the cap or no
// loudness envelope (the last two with a warning).
std::vector<std::uint8_t> read_beat(const std::filesystem::path& path);

// True unless the run is muted or makes a screenshot.
bool sound_on(const cli::Options& options);

// ---- the effect player ----

// A volume setting 0 to 10 in decibels: -100 for 0, then 2.6 dB a step below full.
float level_db(std::uint32_t setting);
// The fixed correction of a sound's level, dB.
float trim(std::string_view name);

// Plays an effect on the main channel: repeats of a name within 35 ms are dropped,
// variants rotate, and level and rate vary in a cycle of six.
void play(engine::Audio& audio, engine::Channel channel, Sounds& sounds, std::string_view name, float gain, float pan);

// The player's inputs of this frame.
void volume(Sounds& sounds, std::uint32_t effects_setting, double real_elapsed);

// The menu sounds asked for since the last frame.
void jingles(engine::Audio& audio, Sounds& sounds, Jingles& queue);

// ---- fight sounds ----

// A sound at x (simulation units) seen from a camera at camera_x (metres).
float pan_at(std::int32_t x, float camera_x);

// The sounds of one fight event; `world` is the world after the steps that made it.
void effect(engine::Audio& audio, Sounds& sounds, const sim::world::Event& event, const sim::world::World& world,
            const model::Looks& looks, float camera_x);

// The sound cues of the running Damnation scene; `seen` is the scene frame of the last frame.
void rites(engine::Audio& audio, Sounds& sounds, const sim::world::World& world, const model::Looks& looks,
           cli::Gore gore, std::uint16_t& seen);

// What each side's footsteps and swings were measured against in the last frame.
struct Stride {
  std::uint16_t frame = 0;
  std::int32_t stride = 0;
};
void movement(engine::Audio& audio, Sounds& sounds, const sim::world::World& world, const model::Looks& looks,
              std::array<Stride, 2>& seen);

// The playback state of an instance, as the audio engine reports it.
using StateOf = std::function<engine::PlaybackState(engine::Instance)>;

// ---- music ----

struct Moment {
  bool ready = false;  // the match behind the page is loaded
  flow::View page = flow::View::Title;
  flow::Mode mode = flow::Mode::Demo;
  std::optional<std::size_t> winner;
  std::string_view arena;
  bool decided = false;  // the match's phase is Judgment or later
  bool paused = false;   // the fixed step is held
  bool scene = false;    // a Damnation scene runs
  std::uint32_t music_setting = 8;
};

// What audio::music remembers between frames.
struct Playing {
  std::string track;
  engine::Instance instance;
  bool victory_heard = false;
  std::optional<float> level;
};

// The track a moment calls for, after the fallbacks for tracks the library lacks.
std::string track(const Moment& moment, bool victory_heard, const Sounds& sounds);
// The music level: the setting, lowered by the pause, a scene or the announcer.
float music_level(const Moment& moment, bool speaking);

void music(engine::Audio& audio, engine::Channel channel, Playing& playing, const Sounds& sounds, bool speaking,
           Beat& beat, const Moment& moment, const StateOf& state_of);

// The envelope at a position (seconds), and the beat's reading for this frame.
std::uint64_t beat_sample(double samples);
float beat_level(const std::vector<std::uint8_t>& data, double seconds);
void follow_beat(Beat& beat, double real_elapsed);

// ---- the announcer ----

// The lines the moment of the fight asks for; empty away from the fight page.
std::vector<std::string> ask(flow::View page, const sim::world::World& world);

// A line that has played this long makes way for the next queued one, seconds.
inline constexpr double MAKE_WAY = 1.8;

void announce(engine::Audio& audio, engine::Channel voice, Announcer& announcer, float effects_level, bool ready,
              flow::View page, const sim::world::World& world, const StateOf& state_of);

// ---- set-up ----

void plugin(engine::App& app);
// Start-up: the library and the announcer's lines.
void load(engine::World& w);
// What the fight, music and Damnation systems remember between frames.
struct Memory {
  std::uint16_t scene = 0;
  std::array<Stride, 2> strides{};
  Playing playing;
};

// Update, in this order while sound is on: the effect player's inputs, the menu sounds,
// the fight's events, the Damnation cues, footsteps and swings, the announcer, the music.
void volume_system(engine::World& w);
void jingles_system(engine::World& w);
void effects_system(engine::World& w);
void rites_system(engine::World& w);
void movement_system(engine::World& w);
void announcer_system(engine::World& w);
void music_system(engine::World& w);
// Update, after the music, also with sound off.
void follow_beat_system(engine::World& w);

}  // namespace kestrune::audio
