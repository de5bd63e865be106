/*
 * Chooses and plays the game's sounds: effects, announcer lines and music. At start-up load asks
 * scan for sound handles and stores them in Sounds and Announcer; each frame a chain of systems
 * fetches its state from the world and passes it to plain functions that decide what to play. The
 * order in the chain matters: volume_system first sets the clock and level that play and announce
 * use, and music_system comes last because it lowers the music while the announcer speaks. Effects
 * go through play, which limits repeats and varies the sound. music also leaves the title track's
 * position in Beat, which follow_beat uses up after the chain.
 */
#include "kestrune_game/sound/audio.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>
#include <utility>

#include "engine/assets.hpp"
#include "engine/hierarchy.hpp"
#include "engine/log.hpp"
#include "engine/time.hpp"
#include "kestrune_game/core/eye.hpp"
#include "kestrune_game/core/read_file.hpp"
#include "kestrune_game/core/save.hpp"
#include "kestrune_game/core/units.hpp"
#include "kestrune_game/lifecycle/loading.hpp"
#include "kestrune_game/match/bridge.hpp"

namespace kestrune::audio {

namespace fs = std::filesystem;
using engine::Instance;
using engine::Playback;
using engine::PlayOptions;
using flow::View;

namespace {

// Every effect sits this far below the effects level, so the loudest trims and
// variations still leave headroom.
constexpr float EFFECT_BASE_DB = -7.0f;
// Two requests of one name closer than this are heard as one, seconds.
constexpr float REPEAT_GUARD = 0.035f;
// No effect is placed further to one side than this.
constexpr float PAN_WIDTH = 0.6f;
constexpr float SILENCE_DB = -100.0f;
constexpr float SETTING_STEP_DB = -2.6f;

// A status error counts as absent, so a folder that cannot be read behaves like an empty one.
bool present(const fs::path& p) {
  std::error_code ec;
  auto s = fs::status(p, ec);
  return !ec && fs::exists(s);
}

}  // namespace

// ---- the library ----

Library scan(const fs::path& folder, const Request& request) {
  Library lib;
  // Variants are counted from 0 up to the first gap: with files _0, _1 and _3 only two are loaded
  // and _3 is never requested.
  for (auto family : FAMILIES) {
    std::size_t n = 0;
    while (present(folder / fmt::format("{}_{}.ogg", family, n))) ++n;
    // A family without files still gets its variant 0, so every list has a handle.
    auto& list = lib.bank[std::string(family)];
    for (std::size_t k = 0; k < std::max<std::size_t>(n, 1); ++k)
      list.push_back(request(fmt::format("{}_{}", family, k)));
  }
  for (auto name : SINGLES) lib.bank[std::string(name)] = {request(std::string(name))};
  // Unlike the singles, a track enters the bank only if its file exists, because track() asks the
  // bank whether to fall back to another piece.
  for (auto name : TRACKS)
    if (present(folder / fmt::format("{}.ogg", name))) lib.bank[std::string(name)] = {request(std::string(name))};

  std::error_code ec;
  // The error_code forms keep a folder that cannot be opened from throwing; the bank built so far
  // is still returned, with no announcer lines.
  fs::directory_iterator it(folder, ec);
  if (ec) return lib;
  constexpr std::string_view ext = ".ogg", prefix = "say_";
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string file = it->path().filename().native();
    // Names that are not valid UTF-8 are left out: a line name is also a log text.
    if (!files::valid_utf8(file) || file.size() < ext.size() || !file.ends_with(ext)) continue;
    // Only the extension is cut off. The "say_" prefix stays in the key, because ask() returns
    // names that include it.
    std::string name = file.substr(0, file.size() - ext.size());
    if (name.size() < prefix.size() || !name.starts_with(prefix)) continue;
    lib.lines[name] = request(name);
  }
  return lib;
}

fs::path folder(const fs::path& assets) { return assets / "audio"; }

namespace {

// The envelope falls by a fifth a sample at most, like a meter's needle; falling by more than
// half from a loud sample, often, is noise that would make the emblem flicker. A few such
// falls are a hand-made or cut envelope, not noise.
bool envelope(const std::vector<std::uint8_t>& data) {
  // Counts the sharp falls: 200 to 90 is one, since 90 is below 100, while 200 to 100 is not, and
  // neither is 60 to 0, because 60 is not above 64.
  std::size_t plunges = 0;
  for (std::size_t i = 1; i < data.size(); ++i) plunges += data[i - 1] > 64 && data[i] < data[i - 1] / 2 ? 1 : 0;
  // Up to 8 falls pass at any length; beyond that at most one sample in 16 may be one. For 900
  // samples the limit is 56, as 56 * 16 = 896 fits and 57 * 16 = 912 does not.
  return plunges <= 8 || plunges * 16 <= data.size();
}

}  // namespace

// An empty result means no beat data, and follow_beat then leaves the level alone. A file that
// cannot be opened gives this silently; one that is too large or too noisy also logs a warning.
std::vector<std::uint8_t> read_beat(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // One byte more than the cap tells a file over it from one exactly at it.
  std::vector<std::uint8_t> data(MAX_BEAT_BYTES + 1);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A file shorter than the buffer sets the eof and fail bits, which is the normal case here. Only
  // the bad bit marks a real read error.
  if (in.bad()) return {};
  auto got = static_cast<std::size_t>(in.gcount());
  data.resize(got);
  if (got > MAX_BEAT_BYTES || !envelope(data)) {
    LOG_WARN("audio", "{}: not a beat file", path.string());
    return {};
  }
  return data;
}

// A run that takes a screenshot is silent even without the mute option.
bool sound_on(const cli::Options& options) { return !options.mute && !options.screenshot_at; }

// ---- the effect player ----

float level_db(std::uint32_t setting) {
  if (setting == 0) return SILENCE_DB;
  // Each step below 10 costs 2.6 dB: setting 7 gives 3 steps and -7.8 dB. Settings above 10 count
  // as 10, which also keeps the unsigned subtraction from wrapping.
  const std::uint32_t below = setting >= 10 ? 0 : 10 - setting;
  return static_cast<float>(below) * SETTING_STEP_DB;
}

// A correction for each sound name, added to the gain the caller passes to play. Names not in the
// table get 0 dB.
float trim(std::string_view name) {
  static constexpr std::pair<std::string_view, float> table[] = {
      {"round", 1.5f},   {"victory", 2.5f},   {"fight", 1.5f},     {"damnation", 2.5f}, {"soul", -0.5f},
      {"sever", 4.0f},   {"hit_light", 4.5f}, {"hit_heavy", 4.0f}, {"drip", 5.0f},      {"grave", 4.0f},
      {"crystal", 3.5f}, {"frost", 3.0f},     {"gale", 3.0f},      {"crash", 1.5f},
  };
  for (auto [n, db] : table)
    if (n == name) return db;
  return 0.0f;
}

void play(engine::Audio& audio, engine::Channel channel, Sounds& sounds, std::string_view name, float gain, float pan) {
  if (auto it = sounds.last.find(name); it != sounds.last.end()) {
    // The time is stamped even when the request is refused, so the guard counts from the last
    // request, not the last sound. Asked for at 0.00, 0.03 and 0.06 s, a name is heard once.
    const float then = std::exchange(it->second, sounds.now);
    if (sounds.now - then < REPEAT_GUARD) return;
  } else {
    sounds.last.emplace(std::string(name), sounds.now);
  }
  // One counter serves all names, and it advances for each request that passes the guard, even if
  // the bank has no such sound. It drives level, rate and variant below.
  const std::uint64_t n = ++sounds.count;
  auto entry = sounds.bank.find(name);
  if (entry == sounds.bank.end() || entry->second.empty()) return;
  const auto& variants = entry->second;
  // Six steps of level and rate, in orders that do not line up, so no two plays in a row
  // sound alike.
  const float vary = static_cast<float>((n * 5) % 6) * 0.6f - 1.5f;
  // `vary` runs from -1.5 to 1.5 dB and `rate` from 0.95 to 1.05. With n = 1, (5 % 6) * 0.6 - 1.5
  // = 1.5; for "frost" at gain -1 and level 0 that makes -7 + (-1 + 3) + 1.5 = -3.5 dB.
  const float db = (sounds.level + EFFECT_BASE_DB) + (gain + trim(name)) + vary;
  const double rate = static_cast<double>((n * 7) % 6) * 0.02 + 0.95;
  audio.play(channel, variants[n % variants.size()],
             PlayOptions{.volume_db = db, .pan = pan * PAN_WIDTH, .rate = rate});
}

// Stamps one time for the whole frame. Requests made until the next call share it, so one name
// asked for twice in a frame is heard once.
void volume(Sounds& sounds, std::uint32_t effects_setting, double real_elapsed) {
  sounds.now = static_cast<float>(real_elapsed);
  sounds.level = level_db(effects_setting);
}

void jingles(engine::Audio& audio, Sounds& sounds, Jingles& queue) {
  constexpr float JINGLE_GAIN = -6.0f;
  // Jingles take the same path as effects, so the repeat guard and the variation apply to them as
  // well.
  for (auto name : queue.take()) play(audio, engine::main_channel, sounds, name, JINGLE_GAIN, 0.0f);
}

// ---- fight sounds ----

float pan_at(std::int32_t x, float camera_x) {
  // Four metres to one side is all the way to that side.
  constexpr float PER_METRE = 0.25f;
  // A sound 2 m to the right of the camera gets 0.5, which play then scales by PAN_WIDTH to 0.3.
  // Beyond 4 m the value stays at the limit.
  return std::clamp((units::metres(x) - camera_x) * PER_METRE, -1.0f, 1.0f);
}

namespace {

std::string_view spell_sound(model::Magic magic) {
  using model::Magic;
  switch (magic) {
    case Magic::Star: return "holy";
    case Magic::Soul: return "soul";
    case Magic::Frost: return "frost";
    case Magic::Grave: return "grave";
    case Magic::Blood: return "burst";
    case Magic::Ruby: return "crystal";
    case Magic::Crystal: return "crystal";
    case Magic::Rose: return "burst";
    case Magic::Gale: return "gale";
    case Magic::Hellfire: return "fire";
    case Magic::Thrown: return "fire";
  }
  // Reached only by a value outside the kinds above, since each case returns.
  return "burst";
}

// Joins several lambdas into one object whose call operators overload each other, so std::visit
// picks the one that matches the event type. In effect, the final generic lambda takes the event
// types with no handler of their own; a new event type is therefore silent until it gets one.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

void effect(engine::Audio& audio, Sounds& sounds, const sim::world::Event& event, const sim::world::World& world,
            const model::Looks& looks, float camera_x) {
  namespace ev = sim::world::event;
  auto out = [&](std::string_view name, float gain, float pan) {
    play(audio, engine::main_channel, sounds, name, gain, pan);
  };
  // `at` places a sound where the event happened, `by` where the fighter stands when the event is
  // handled. Both are relative to the camera.
  auto at = [&](std::int32_t x) { return pan_at(x, camera_x); };
  auto by = [&](std::size_t side) { return pan_at(world.fighters[side].x, camera_x); };
  std::visit(Overload{
                 [&](const ev::RoundStart&) { out("round", -7, 0); },
                 [&](const ev::Fight&) { out("fight", -9, 0); },
                 [&](const ev::RoundOver&) { out("burst", 2, 0); },
                 [&](const ev::MatchOver& e) {
                   // A draw makes no sound here; the announcer has its own line for it.
                   if (!e.winner) return;
                   // The loser is the other side, hence 1 - winner, and the loser's state decides
                   // between the two sounds.
                   const bool damned = world.fighters[1 - *e.winner].state.is<sim::fighter::FighterState::Damned>();
                   out(damned ? "damnation" : "victory", -2, 0);
                 },
                 [&](const ev::Enhanced& e) { out("burst", -1, by(e.side)); },
                 [&](const ev::Jump& e) { out("step", 0, by(e.side)); },
                 [&](const ev::Land& e) { out("step", 0, by(e.side)); },
                 [&](const ev::Knockdown& e) { out("crash", 1, by(e.side)); },
                 [&](const ev::Hit& e) {
                   if (e.heavy)
                     out("hit_heavy", 3, at(e.x));
                   else
                     out("hit_light", 0, at(e.x));
                 },
                 [&](const ev::Block& e) { out("block", -3, at(e.x)); },
                 [&](const ev::Armor& e) { out("block", -3, at(e.x)); },
                 [&](const ev::Counter& e) { out("parry", 2, by(e.side)); },
                 // Where the fighter stands now, not where the warp began.
                 [&](const ev::Warp& e) { out("bats", 0, by(e.side)); },
                 [&](const ev::Throw& e) { out("grab", 0, by(e.side)); },
                 [&](const ev::ThrowBreak&) { out("block", -4, by(0)); },
                 [&](const ev::Rage&) {
                   out("damnation", 0, 0);
                   out("fire", 4, 0);
                 },
                 [&](const ev::Breaker& e) { out("burst", -1, by(e.side)); },
                 [&](const ev::ProjectileSpawn& e) {
                   // The sound depends on both the move and the fighter's look, so the event's
                   // side and move index are first resolved to the move's definition.
                   const auto& move = world.def(e.side).moves[e.move_index];
                   out(spell_sound(looks.looks[e.side].spell(move)), -1, at(e.x));
                 },
                 [&](const ev::ProjectileClash& e) { out("burst", 0, at(e.x)); },
                 [](const auto&) {},
             },
             static_cast<const sim::world::EventVariant&>(event));
}

void rites(engine::Audio& audio, Sounds& sounds, const sim::world::World& world, const model::Looks& looks,
           cli::Gore gore, std::uint16_t& seen) {
  auto running = model::current_scene(world, looks);
  if (!running || !running->scene) {
    // Back to 0 between scenes, so that the next scene starts with its earliest cues instead of
    // from the last frame of this one.
    seen = 0;
    return;
  }
  const std::uint16_t from = seen, to = running->frame;
  seen = to;
  for (const auto& [cue, name, gain] : running->scene->sounds) {
    // Plays the cues after the last seen frame up to and including this one, so skipped frames
    // lose nothing and none plays twice: going from 10 to 12 plays cues 11 and 12. A cue at frame
    // 0 never satisfies this, so the first usable frame is 1.
    if (!(from < cue && cue <= to)) continue;
    std::string_view played = name;
    // With reduced gore or none, the drip is left out and the sever is replaced by a burst; the
    // other cues stay.
    if (gore != cli::Gore::Full) {
      if (name == "drip") continue;
      if (name == "sever") played = "burst";
    }
    play(audio, engine::main_channel, sounds, played, gain, 0.0f);
  }
}

void movement(engine::Audio& audio, Sounds& sounds, const sim::world::World& world, const model::Looks& looks,
              std::array<Stride, 2>& seen) {
  using State = sim::fighter::FighterState;
  // A stride is 0.72 m, in simulation units.
  constexpr std::int32_t STRIDE = 720;
  // Swings start this many frames before the hit lands, so the whoosh leads the impact.
  constexpr std::uint16_t SWING_LEAD = 6;
  for (std::size_t side = 0; side < 2; ++side) {
    const auto& f = world.fighters[side];
    const std::uint16_t frame = f.state_frame;
    const std::int32_t x = f.x;
    // Division rounds toward zero, so negative positions with a remainder need one less: x = -1
    // gives stride -1, and x = -720 also gives -1. Without this, -719 to 719 would count as one
    // stride and the step at the centre would be lost.
    const std::int32_t stride = x / STRIDE - ((x % STRIDE != 0 && x < 0) ? 1 : 0);
    // Stored for both fighters in each frame, whatever their state, and before the `continue`
    // below. A fighter who starts to walk is therefore compared with the previous frame, not with
    // an old position.
    const Stride before = std::exchange(seen[side], Stride{frame, stride});
    if ((f.state.is<State::Walk>() || f.state.is<State::Dash>()) && stride != before.stride)
      play(audio, engine::main_channel, sounds, "step", -9, 0);
    const auto* move_state = f.state.as<State::Move>();
    if (!move_state) continue;
    const auto& move = world.def(side).moves[move_state->move_index];
    const auto& look = looks.looks[side];
    for (const auto& hit : move.hits) {
      // A hit from frame 10 starts its swing at frame 4. A hit within the first 6 frames would
      // give 0, which is raised to 1.
      const std::uint16_t from = hit.from > SWING_LEAD ? static_cast<std::uint16_t>(hit.from - SWING_LEAD) : 0;
      const std::uint16_t t = std::max<std::uint16_t>(from, 1);
      // True on the one frame where `t` is reached or passed. A previous frame number above the
      // current one means the state has restarted, so the swing may sound again. With t = 4, going
      // from 3 to 4 plays and from 4 to 5 does not.
      if (!(frame >= t && (before.frame > frame || before.frame < t))) continue;
      // The strike is looked up by the move's clip if it names one, otherwise by the move's id.
      const auto& strike = look.strike(move.clip ? std::string_view(*move.clip) : std::string_view(move.id));
      // The first match decides: a weapon always sounds as a blade, then a spectral look gives a
      // swing, and only for other looks does strike.swings() choose the blade.
      std::string_view sound = strike.weapon ? "blade" : look.spectral ? "swing" : strike.swings() ? "blade" : "swing";
      play(audio, engine::main_channel, sounds, sound, -6, 0);
    }
  }
}

// ---- music ----

namespace {

// In Versus a win by either side counts; in the other modes only side 0 does. An empty winner
// compares unequal to 0, so a draw is not a win.
bool won(const Moment& m) { return m.mode == flow::Mode::Versus ? m.winner.has_value() : m.winner == 0u; }

// Pages not listed fall to false and get the music of the fight or of its result, so a new menu
// page must be added here to keep the title track.
bool title_page(View page) {
  switch (page) {
    case View::Title:
    case View::MainMenu:
    case View::Difficulty:
    case View::TrainingMenu:
    case View::ComboList:
    case View::FighterSelect:
    case View::ArenaSelect:
    case View::Initials:
    case View::HighScores:
    case View::OptionsMenu:
    case View::Picture:
    case View::Reading:
    case View::ControlsMenu:
    case View::Credits: return true;
    default: return false;
  }
}

}  // namespace

std::string track(const Moment& m, bool victory_heard, const Sounds& sounds) {
  const std::string arena = fmt::format("music_{}", m.arena);
  std::string name;
  // The page is tested before the state of the match, so a menu keeps its own music even after the
  // match is decided. Once the victory piece has been heard, the result page falls through to the
  // last branch.
  if (title_page(m.page))
    name = "music_title";
  else if (m.page == View::Ending || m.page == View::DevilFreed)
    name = "music_ending";
  else if (m.page == View::Result && won(m) && !victory_heard)
    name = "music_victory";
  else
    name = m.decided ? "music_judgment" : arena;
  // Without a file for the chosen piece, an arena track becomes "music_fight" and anything else
  // "music_judgment". The substitute is not checked here; music() stays silent if the bank lacks
  // that one too.
  if (!sounds.bank.contains(name)) name = name == arena ? "music_fight" : "music_judgment";
  return name;
}

float music_level(const Moment& m, bool speaking) {
  // Ducks, dB: the pause menu, a Damnation scene, the announcer.
  constexpr float PAUSED = -12.0f, SCENE = -5.0f, SPEAKING = -4.0f;
  // Only the first matching duck applies; they do not add up, so a paused scene is lowered by 12
  // dB, not 17. With music at setting 8 and the announcer speaking, the level is -5.2 - 4 = -9.2
  // dB.
  float duck = 0.0f;
  if (m.page != View::Versus && m.paused)
    duck = PAUSED;
  else if (m.scene)
    duck = SCENE;
  else if (speaking)
    duck = SPEAKING;
  return duck + level_db(m.music_setting);
}

void music(engine::Audio& audio, engine::Channel channel, Playing& playing, const Sounds& sounds, bool speaking,
           Beat& beat, const Moment& m, const StateOf& state_of) {
  constexpr double FADE_OUT = 0.8, FADE_IN = 0.4, LEVEL_TRANSITION = 0.25;
  if (!m.ready) return;
  const bool playing_any = !playing.track.empty();
  if (m.page == View::Result && won(m)) {
    // Once set, the flag holds until the page or the result changes. If it were worked out anew
    // each frame, the next track would clear it and the victory piece would start again.
    if (playing_any && !playing.victory_heard)
      playing.victory_heard =
          playing.track == "music_victory" && state_of(playing.instance).playback == Playback::Stopped;
  } else {
    playing.victory_heard = false;
  }
  const std::string chosen = track(m, playing.victory_heard, sounds);
  const float level = music_level(m, speaking);
  if (!playing_any || playing.track != chosen) {
    LOG_DEBUG("audio", "music: {}", chosen);
    audio.stop(channel, FADE_OUT);
    playing.instance = {};
    // The victory piece is the one track that does not loop, because its Stopped state is what
    // sets victory_heard above.
    if (auto it = sounds.bank.find(chosen); it != sounds.bank.end() && !it->second.empty())
      playing.instance =
          audio.play(channel, it->second.front(),
                     PlayOptions{.volume_db = level, .fade_in = FADE_IN, .looping = chosen != "music_victory"});
    // Recorded even when nothing could be played, so a piece without a sound is not tried again
    // every frame.
    playing.track = chosen;
  }
  // Only the title track has beat data, so during other music the position stays empty and
  // follow_beat uses the clock.
  if (playing.track == "music_title") beat.position = state_of(playing.instance).position;
  // The channel volume is sent only when it changes; repeating it each frame would keep restarting
  // the transition. The empty optional makes the first frame send it.
  if (!playing.level || *playing.level != level) {
    playing.level = level;
    audio.set_volume(channel, level, LEVEL_TRANSITION);
  }
}

// Converting a double outside the target's range to an integer is undefined in C++, so both ends
// and NaN are caught before the cast.
std::uint64_t beat_sample(double samples) {
  // 2^64: the first double past the largest unsigned 64-bit number.
  constexpr double LIMIT = 18446744073709551616.0;
  if (!(samples > 0.0)) return 0;  // negative and NaN
  if (samples >= LIMIT) return UINT64_MAX;
  return static_cast<std::uint64_t>(samples);
}

float beat_level(const std::vector<std::uint8_t>& data, double seconds) {
  constexpr double SAMPLES_PER_SECOND = 30.0;
  if (data.empty()) return 0.0f;
  // At 1.25 s this is 37.5: sample 37 and its successor are mixed half and half, so 100 and 200
  // give 150 / 255, about 0.59. The index wraps at the end of the data, so the curve repeats along
  // with the looping track.
  const double l = seconds * SAMPLES_PER_SECOND;
  const std::uint64_t i = beat_sample(l);
  const std::uint64_t n = data.size();
  const float a = data[i % n], b = data[(i + 1) % n];
  // Past either end of the convertible range there is no place between two samples.
  const float r = (l >= 0.0 && std::isfinite(l)) ? static_cast<float>(l - std::trunc(l)) : 0.0f;
  return (1.0f - r) * a / 255.0f + r * b / 255.0f;
}

void follow_beat(Beat& beat, double real_elapsed) {
  // Taking the position out means an old one is not used again: in a frame where music() sets
  // none, the level follows the elapsed real time.
  auto position = std::exchange(beat.position, std::nullopt);
  if (beat.data.empty()) return;
  beat.level = beat_level(beat.data, position.value_or(real_elapsed));
}

// ---- the announcer ----

std::vector<std::string> ask(View page, const sim::world::World& world) {
  using State = sim::fighter::FighterState;
  namespace ph = sim::world::phase;
  // The round call waits a few frames, so it does not collide with the round's own sound.
  constexpr std::uint32_t CALL_AFTER = 4;
  // "Fight" is asked for this long; a boss's revival in it is called only after it.
  constexpr std::uint32_t FIGHT_CALL = 42;
  // Returns the lines that the present moment calls for, in speaking order. announce compares the
  // list with the previous one, so it must stay the same from frame to frame while nothing new is
  // to be said.
  if (page != View::InFight) return {};
  auto wins = [&](std::size_t side) { return fmt::format("say_wins_{}", world.def(side).id); };
  const auto& phase = world.phase;
  if (phase.is<ph::Intro>()) {
    if (world.phase_frame < CALL_AFTER) return {};
    // With two wins needed, `last` is 1, so a score of 1 to 1 in round 3 calls the last round.
    // When one win is enough, `last` is 0 and the scores already match in round 1; the round test
    // then keeps the normal call.
    const int last = static_cast<int>(world.rules.rounds_to_win) - 1;
    if (world.wins[0] == last && world.wins[1] == last && world.round > 1) return {"say_round_last"};
    return {fmt::format("say_round_{}", world.round)};
  }
  if (phase.is<ph::Fight>()) {
    if (world.phase_frame < FIGHT_CALL) return {"say_fight"};
    // Only side 1 is checked, so a rage of side 0 gets no line.
    if (world.fighters[1].state.is<State::Rage>()) return {"say_rise"};
    return {};
  }
  if (const auto* over = phase.as<ph::RoundOver>()) {
    if (!over->winner) return {"say_draw"};
    std::vector<std::string> lines{wins(*over->winner)};
    if (!world.fighters[*over->winner].was_hit) lines.emplace_back("say_untouched");
    return lines;
  }
  if (phase.is<ph::Judgment>()) return {"say_judgment"};
  if (const auto* over = phase.as<ph::MatchOver>()) {
    if (!over->winner) return {"say_draw"};
    const std::size_t w = *over->winner;
    // An index within the winner's own damnations gets "say_damnation"; one at or beyond that
    // count gets "say_stage".
    if (const auto* damned = world.fighters[1 - w].state.as<State::Damned>())
      return {damned->damnation < world.def(w).damnations.size() ? "say_damnation" : "say_stage"};
    return {wins(w)};
  }
  return {};
}

void announce(engine::Audio& audio, engine::Channel voice, Announcer& announcer, float effects_level, bool ready,
              View page, const sim::world::World& world, const StateOf& state_of) {
  constexpr double CUT = 0.12;
  constexpr float VOICE_DB = -3.0f;
  // These pages hold the fight: the announcer waits with them.
  if (!ready || page == View::Versus || page == View::PauseMenu || page == View::MoveList ||
      page == View::TrainingSettings)
    return;
  auto asked = ask(page, world);
  if (asked != announcer.asked) {
    // An empty request during the fight leaves the current line and the queue to finish. Off the
    // fight page it cuts them short.
    if (!asked.empty() || page != View::InFight) {
      audio.stop(voice, CUT);
      announcer.speaking.reset();
      // Stored in reverse, because lines are taken from the back: a win line followed by
      // "say_untouched" still comes out in that order.
      announcer.queue.assign(asked.rbegin(), asked.rend());
    }
    announcer.asked = std::move(asked);
  }
  if (announcer.speaking) {
    const auto state = state_of(*announcer.speaking);
    const bool over = state.playback == Playback::Stopped;
    // A line that has reached MAKE_WAY gives way only if another is waiting; otherwise it plays
    // out. Resetting merely forgets the instance, and no stop is sent here.
    const bool make_way = state.position && *state.position >= MAKE_WAY && !announcer.queue.empty();
    if (over || make_way) announcer.speaking.reset();
  }
  // Names without a recorded line are dropped in the same frame, so a gap in the recordings does
  // not hold up the ones behind it. The loop ends with the first line that starts.
  while (!announcer.speaking && !announcer.queue.empty()) {
    std::string name = std::move(announcer.queue.back());
    announcer.queue.pop_back();
    auto line = announcer.lines.find(name);
    if (line == announcer.lines.end()) continue;
    LOG_DEBUG("audio", "announcer: {}", name);
    announcer.speaking = audio.play(voice, line->second, PlayOptions{.volume_db = effects_level + VOICE_DB});
  }
}

// ---- set-up ----

namespace {

// Without options in the world, sound is on. The same test opens the jingle queue at set-up and
// gates the chain each frame.
bool sound_on_now(engine::World& w) {
  const auto* options = w.try_res<cli::Options>();
  return !options || sound_on(*options);
}

constexpr const char* CHAIN = "audio::chain";

fs::path assets_of(engine::World& w) {
  if (const auto* server = w.try_res<engine::AssetServer>()) return server->root();
  return cli::asset_root();
}

}  // namespace

void plugin(engine::App& app) {
  app.add_plugin(&engine::audio_plugin);
  engine::add_audio_channel<Music>(app);
  engine::add_audio_channel<Voice>(app);
  auto& w = app.world();
  // The queue has to know whether sound is on, because jingles_system, which takes from it, does
  // not run when the chain is off.
  w.init_resource(Jingles{}).set_open(sound_on_now(w));
  Beat beat;
  beat.data = read_beat(folder(assets_of(w)) / "music_title.beat");
  app.insert_resource(std::move(beat));
  app.add_system(engine::Stage::Startup, &load);
  // One condition for the whole chain, asked once a frame.
  app.init_resource(Memory{});
  for (auto& config :
       app.add_chain(engine::Stage::Update, {&volume_system, &jingles_system, &effects_system, &rites_system,
                                             &movement_system, &announcer_system, &music_system}))
    config.in_set(CHAIN);
  app.configure_set(engine::Stage::Update, CHAIN).run_if(&sound_on_now);
  // Outside the chain's condition, so the beat level still moves, by the clock, when sound is off.
  // Running after the chain gives it the position music() found in the same frame.
  app.add_system(engine::Stage::Update, &follow_beat_system).after(CHAIN);
}

void load(engine::World& w) {
  const fs::path assets = assets_of(w);
  const fs::path where = folder(assets);
  const bool own = where == assets / "audio";
  auto* server = w.try_res_mut<engine::AssetServer>();
  // Without an asset server each request yields an empty handle, but the names are still entered.
  // The lambda captures locals by reference, which is sound because scan uses it only during this
  // call.
  Request request = [&](const std::string& name) -> SoundHandle {
    if (!server) return {};
    // An absolute path replaces the asset folder when the server joins the two.
    return server->load<engine::Sound>(w, own ? fmt::format("audio/{}.ogg", name) : (where / (name + ".ogg")).string());
  };
  auto lib = scan(where, request);
  Announcer announcer;
  announcer.lines = std::move(lib.lines);
  Sounds sounds;
  sounds.bank = std::move(lib.bank);
  w.insert_resource(std::move(announcer));
  w.insert_resource(std::move(sounds));
}

// Without a save in the world the level comes from the default settings, so effects are audible
// from the start.
void volume_system(engine::World& w) {
  const auto* save = w.try_res<save::Save>();
  volume(w.res_mut<Sounds>(), save ? save->settings.effects : save::Settings{}.effects,
         w.res<engine::RealTime>().elapsed);
}

void jingles_system(engine::World& w) {
  jingles(w.res_mut<engine::Audio>(), w.res_mut<Sounds>(), w.res_mut<Jingles>());
}

// ---- the systems of the fight, the announcer and the music ----

namespace {

bool match_ready(engine::World& w) {
  const auto* ready = w.try_res<loading::Ready>();
  return ready && ready->value && w.has_resource<bridge::Match>();
}

// The returned function refers to `audio`, so it is used within the frame and not stored.
StateOf states_of(const engine::Audio& audio) {
  return [&audio](Instance i) { return audio.state(i); };
}

}  // namespace

void effects_system(engine::World& w) {
  std::size_t eyes = 0;
  float camera_x = 0;
  for (auto [e, eye, place] : w.query<stage::Eye, engine::Transform>()) {
    ++eyes;
    camera_x = place.translation.x;
  }
  // Panning needs one clear camera position; with no eye or several, the function returns before
  // it reads the events.
  if (eyes != 1 || !w.has_resource<bridge::Match>() || !w.has_resource<model::Looks>()) return;
  auto events = w.reader<bridge::FightEvent>().read();
  const auto& world = w.res<bridge::Match>().world;
  const auto& looks = w.res<model::Looks>();
  auto& audio = w.res_mut<engine::Audio>();
  auto& sounds = w.res_mut<Sounds>();
  for (const auto& e : events) effect(audio, sounds, e.event, world, looks, camera_x);
}

void rites_system(engine::World& w) {
  if (!w.has_resource<bridge::Match>() || !w.has_resource<model::Looks>()) return;
  const auto* options = w.try_res<cli::Options>();
  // Without options the scene plays at full gore. The last seen frame lives in Memory, so it lasts
  // from one frame to the next.
  rites(w.res_mut<engine::Audio>(), w.res_mut<Sounds>(), w.res<bridge::Match>().world, w.res<model::Looks>(),
        options ? options->gore : cli::Gore::Full, w.res_mut<Memory>().scene);
}

void movement_system(engine::World& w) {
  if (!w.has_resource<bridge::Match>() || !w.has_resource<model::Looks>()) return;
  movement(w.res_mut<engine::Audio>(), w.res_mut<Sounds>(), w.res<bridge::Match>().world, w.res<model::Looks>(),
           w.res_mut<Memory>().strides);
}

void announcer_system(engine::World& w) {
  if (!w.has_resource<bridge::Match>() || !w.has_resource<flow::Flow>()) return;
  const auto& flow = w.res<flow::Flow>();
  auto& audio = w.res_mut<engine::Audio>();
  announce(audio, w.res<engine::AudioChannel<Voice>>().channel, w.res_mut<Announcer>(), w.res<Sounds>().level,
           match_ready(w), flow.page, w.res<bridge::Match>().world, states_of(audio));
}

void music_system(engine::World& w) {
  if (!w.has_resource<bridge::Match>() || !w.has_resource<flow::Flow>()) return;
  const auto& flow = w.res<flow::Flow>();
  const auto& match = w.res<bridge::Match>();
  // Gathers what track() and music_level() need into plain values, so those functions do not
  // depend on the world.
  Moment m;
  m.ready = match_ready(w);
  m.page = flow.page;
  m.mode = flow.mode;
  m.winner = flow.winner;
  m.arena = match.arena;
  namespace ph = sim::world::phase;
  // Both the judgment and the end of the match count as decided, which moves the music off the
  // arena track.
  m.decided = match.world.phase.is<ph::Judgment>() || match.world.phase.is<ph::MatchOver>();
  m.paused = w.try_res<bridge::Pause>() && w.res<bridge::Pause>().value;
  const auto* looks = w.try_res<model::Looks>();
  m.scene = looks && model::current_scene(match.world, *looks).has_value();
  const auto* save = w.try_res<save::Save>();
  m.music_setting = save ? save->settings.music : save::Settings{}.music;
  auto& audio = w.res_mut<engine::Audio>();
  // announcer_system has already run in this frame, so the music is lowered in the same frame in
  // which a line starts.
  music(audio, w.res<engine::AudioChannel<Music>>().channel, w.res_mut<Memory>().playing, w.res<Sounds>(),
        w.res<Announcer>().speaking.has_value(), w.res_mut<Beat>(), m, states_of(audio));
}

void follow_beat_system(engine::World& w) { follow_beat(w.res_mut<Beat>(), w.res<engine::RealTime>().elapsed); }

}  // namespace kestrune::audio
