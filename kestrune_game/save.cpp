/*
 * Turns a Save into JSON text and back, and keeps it on disk with one backup. Text goes through
 * campaign::parse, then fields splits each record into slots and take fills one member per slot,
 * stopping at the first problem, which travels up as a string. Save::load tries the main file and
 * then the backup, and renames a file it cannot use. Save::store writes a separate new file first,
 * refreshes the backup from the previous save and only then renames the new file into place. Both
 * judge an existing file with unusable, so they agree on what counts as a good save.
 */
#include "kestrune_game/save.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kestrune::save {
namespace {

using nlohmann::json;
namespace campaign = sim::campaign;

// Decodes each sequence to its code point, since the right bit patterns alone still admit
// forbidden values. For E2 82 AC the lead byte gives length 3 and cp 2, then (2 << 6) | 2 = 130
// and (130 << 6) | 0x2C = 0x20AC, which passes. An empty string is valid.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  // The bound is tested before the byte, so a sequence cut off by the end of the text is refused
  // rather than read past.
  auto cont = [&](std::size_t k) {
    return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
  };
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // A continuation byte with no lead before it, or a byte from 0xF8 up, ends here.
      return false;
    }
    for (std::size_t k = 1; k < len; ++k) {
      if (!cont(i + k)) {
        return false;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // An overlong form spells a small code point with too many bytes: C0 80 decodes to 0, which is
    // below 0x80 and so refused. The surrogate range D800 to DFFF has no place in UTF-8 either.
    bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

std::string invalid_type(const json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", campaign::describe(v), expected);
}

// The known members of a record given as an object (repeats refused, unknown keys skipped) or
// as an array of its values in key order (missing trailing values allowed, extra ones not).
std::expected<std::vector<const json*>, std::string> fields(const json& v, std::string_view record,
                                                            std::initializer_list<std::string_view> keys) {
  // One slot for each key, in key order, where nullptr means not given. The pointers lead into
  // `v`, so `v` has to outlive the result.
  std::vector<const json*> given(keys.size(), nullptr);
  if (v.is_object()) {
    if (auto repeated = campaign::duplicate(v, keys)) {
      return std::unexpected(std::move(*repeated));
    }
    std::size_t i = 0;
    for (std::string_view k : keys) {
      if (auto found = v.find(std::string(k)); found != v.end()) {
        given[i] = &*found;
      }
      ++i;
    }
    return given;
  }
  if (v.is_array()) {
    if (v.size() > keys.size()) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), record, keys.size()));
    }
    // A shorter array leaves the trailing slots at nullptr, which take treats like keys left out
    // of an object.
    for (std::size_t i = 0; i < v.size(); ++i) {
      given[i] = &v[i];
    }
    return given;
  }
  return std::unexpected(invalid_type(v, fmt::format("struct {}", record)));
}

// The JSON library stores non-negative integers as unsigned, so the second branch catches negative
// ones and can quote them: -3 gives "integer `-3`, expected u64". A number with a fraction part,
// even 1.0, is a float and falls through to the type error.
std::expected<std::uint64_t, std::string> read_u64(const json& v) {
  if (v.is_number_unsigned()) {
    return v.get<std::uint64_t>();
  }
  if (v.is_number_integer()) {
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", v.get<std::int64_t>()));
  }
  return std::unexpected(invalid_type(v, "u64"));
}

std::expected<bool, std::string> read_bool(const json& v) {
  if (!v.is_boolean()) {
    return std::unexpected(invalid_type(v, "a boolean"));
  }
  return v.get<bool>();
}

std::expected<std::string, std::string> read_string(const json& v) {
  if (!v.is_string()) {
    return std::unexpected(invalid_type(v, "a string"));
  }
  return v.get<std::string>();
}

// The position of the name becomes the enumerator, so `names` must list the names in enumerator
// order starting from 0. The comparison is exact, including case.
template <class E, std::size_t N>
std::expected<E, std::string> read_variant(const json& v, const std::array<std::string_view, N>& names) {
  if (!v.is_string()) {
    return std::unexpected(invalid_type(v, "variant identifier"));
  }
  const auto& text = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) {
      return static_cast<E>(i);
    }
  }
  std::string expected;
  for (std::size_t i = 0; i < N; ++i) {
    // Joins the names as a phrase; for GORES the result is "`Full`, `Reduced` or `Off`".
    expected += fmt::format("{}`{}`", i == 0 ? "" : i + 1 == N ? " or " : ", ", names[i]);
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected {}", text, expected));
}

// These three tables work in both directions: read_variant casts the position to the enum, and
// write indexes the table with the enum. Reordering one changes what stored names mean in the
// game, a renamed entry makes saves with the old name unreadable, and a new enumerator needs its
// entry here or write would index past the end.
constexpr std::array<std::string_view, 3> GORES{"Full", "Reduced", "Off"};
constexpr std::array<std::string_view, 4> QUALITIES{"Low", "Medium", "High", "Ultra"};
constexpr std::array<std::string_view, 2> LANGUAGES{"English", "German"};

// Reads the value into `field` when it was given; keeps the default otherwise.
template <class T, class Reader>
std::optional<std::string> take(const json* given, T& field, Reader reader) {
  // Only an absent member keeps the default. An explicit JSON null is a given value and goes to
  // the reader.
  if (given == nullptr) {
    return std::nullopt;
  }
  auto value = reader(*given);
  if (!value) {
    return std::move(value.error());
  }
  field = static_cast<T>(*value);
  return std::nullopt;
}

// The key list fixes the meaning of every g[n] below and also the order of the array form. A key
// inserted in the middle shifts both, so a new one belongs at the end.
std::expected<Settings, std::string> read_settings(const json& v) {
  auto given = fields(v, "Settings",
                      {"music", "effects", "gore", "level", "seconds", "quality", "lines", "frames", "fullscreen",
                       "language", "large", "markers", "calm", "rumble", "controls", "initials"});
  if (!given) {
    return std::unexpected(std::move(given.error()));
  }
  const auto& g = *given;
  // Starting from the defaults lets a save without some settings still load; those members keep
  // what defaults() gave them, including the language taken from the environment.
  Settings s = Settings::defaults();
  auto u32 = [](const json& x) { return campaign::read_u32(x); };
  // The braced list runs all fourteen reads, left to right, before the loop looks at the first
  // result. The problem reported is therefore the first in key order, and a partly filled `s` is
  // dropped with it.
  for (auto problem : {
           take(g[0], s.music, u32),
           take(g[1], s.effects, u32),
           take(g[2], s.gore, [](const json& x) { return read_variant<cli::Gore>(x, GORES); }),
           take(g[3], s.level, [](const json& x) { return campaign::read_level(x); }),
           take(g[4], s.seconds, u32),
           take(g[5], s.quality, [](const json& x) { return read_variant<Quality>(x, QUALITIES); }),
           take(g[6], s.lines, u32),
           take(g[7], s.frames, u32),
           take(g[8], s.fullscreen, read_bool),
           take(g[9], s.language, [](const json& x) { return read_variant<words::Language>(x, LANGUAGES); }),
           take(g[10], s.large, read_bool),
           take(g[11], s.markers, read_bool),
           take(g[12], s.calm, read_bool),
           take(g[13], s.rumble, read_bool),
       }) {
    if (problem) {
      return std::unexpected(std::move(*problem));
    }
  }
  // The lenient reader hands back a Controls value with no error to check, unlike the takes around
  // it.
  if (g[14] != nullptr) {
    s.controls = controls::Controls::lenient(*g[14]);
  }
  if (auto problem = take(g[15], s.initials, read_string)) {
    return std::unexpected(std::move(*problem));
  }
  return s;
}

std::expected<Learned, std::string> read_learned(const json& v) {
  auto given = fields(v, "Learned", {"lessons", "combos"});
  if (!given) {
    return std::unexpected(std::move(given.error()));
  }
  Learned learned;
  if (auto problem = take((*given)[0], learned.lessons, read_u64)) {
    return std::unexpected(std::move(*problem));
  }
  if (const json* combos = (*given)[1]) {
    if (!combos->is_object()) {
      return std::unexpected(invalid_type(*combos, "a map"));
    }
    // Each entry maps a fighter to the list of indices passed. Keys that campaign::bookkeeping
    // picks out are skipped before their value is looked at, so they need not hold a list.
    for (const auto& [fighter, list] : combos->items()) {
      if (campaign::bookkeeping(fighter)) {
        continue;
      }
      if (!list.is_array()) {
        return std::unexpected(invalid_type(list, "a sequence"));
      }
      // The set drops repeats and sorts: [2, 2, 0] becomes {0, 2}.
      std::set<std::uint64_t> passed;
      for (const auto& index : list) {
        auto n = read_u64(index);
        if (!n) {
          return std::unexpected(std::move(n.error()));
        }
        passed.insert(*n);
      }
      learned.combos[fighter] = std::move(passed);
    }
  }
  return learned;
}

// Reads a whole file; the error is the operating system's reason.
std::expected<std::string, std::string> slurp(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  std::string text;
  std::array<char, 65536> chunk{};
  // A read may deliver less than was asked for, so only a result of 0 means the end of the file. A
  // read interrupted by a signal is simply tried again.
  for (;;) {
    ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      // The reason is taken before close, which may overwrite errno.
      std::string reason = std::strerror(errno);
      ::close(fd);
      return std::unexpected(std::move(reason));
    }
    if (got == 0) {
      break;
    }
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// Takes the error number as a value, so that a caller can save errno, close its descriptor and
// still report the first failure.
std::string os_error(const std::filesystem::path& path, int err) {
  return fmt::format("{}: {}", path.string(), std::strerror(err));
}

// Creates or truncates the file, writes the text and makes it durable before returning.
std::expected<void, std::string> put(const std::filesystem::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return std::unexpected(os_error(path, errno));
  }
  std::size_t done = 0;
  // A write may accept only part of the text, and `done` marks where the next one continues. Empty
  // text skips the loop and leaves an empty file.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int err = errno;
      ::close(fd);
      return std::unexpected(os_error(path, err));
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before store renames the file; otherwise a power cut could leave
  // the new name on incomplete contents.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(os_error(path, err));
  }
  // Some file systems report a delayed write error only at close, so this result counts too.
  if (::close(fd) != 0) {
    return std::unexpected(os_error(path, errno));
  }
  return {};
}

// A rename is recorded in the folder, not in the file, so the folder needs its own fsync to make
// the new name durable. This is a best effort: failures are ignored, because the save itself is
// already in place. A path without a folder part means the working directory.
void sync_folder(const std::filesystem::path& file) {
  auto folder = file.parent_path();
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A status query that fails counts as not there, so callers skip the file instead of trying to
// open it.
bool reachable(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && st.type() != std::filesystem::file_type::not_found;
}

// Why a file's text cannot be used, if it cannot.
std::optional<std::string> unusable(const std::expected<std::string, std::string>& text, Save* into) {
  if (!text) {
    return text.error();
  }
  if (!valid_utf8(*text)) {
    return "stream did not contain valid UTF-8";
  }
  auto parsed = read(*text);
  if (!parsed) {
    return parsed.error();
  }
  // The version is compared after the whole text has been read, so a newer file with a changed
  // shape is reported for its shape instead.
  if (parsed->version > 1) {
    return "written by a newer version of the game";
  }
  if (into != nullptr) {
    *into = std::move(*parsed);
  }
  return std::nullopt;
}

std::filesystem::path with_extension(std::filesystem::path path, std::string_view ext) {
  return path.replace_extension(ext);
}

}  // namespace

// The first variable that is set, not empty and valid UTF-8 decides, even when it is not German:
// LC_ALL=C gives English although LANG says de_DE.UTF-8.
words::Language default_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || !valid_utf8(value)) {
      continue;
    }
    return std::string_view(value).starts_with("de") ? words::Language::German : words::Language::English;
  }
  return words::Language::English;
}

Settings Settings::defaults() {
  Settings s;
  s.language = default_language();
  return s;
}

std::expected<Save, std::string> read(std::string_view text) {
  auto doc = campaign::parse(text);
  if (!doc) {
    return std::unexpected(std::move(doc.error()));
  }
  auto given = fields(*doc, "Save", {"version", "progress", "learned", "settings"});
  if (!given) {
    return std::unexpected(std::move(given.error()));
  }
  const auto& g = *given;
  Save save;
  if (auto problem = take(g[0], save.version, [](const json& x) { return campaign::read_u32(x); })) {
    return std::unexpected(std::move(*problem));
  }
  if (auto problem = take(g[1], save.progress, [](const json& x) { return campaign::read_progress(x); })) {
    return std::unexpected(std::move(*problem));
  }
  if (auto problem = take(g[2], save.learned, read_learned)) {
    return std::unexpected(std::move(*problem));
  }
  if (auto problem = take(g[3], save.settings, read_settings)) {
    return std::unexpected(std::move(*problem));
  }
  // Tested last, so a bad value in any other member is reported before an absent version. An empty
  // object gets through every take and fails here.
  if (g[0] == nullptr) {
    return std::unexpected(std::string("missing field `version`"));
  }
  return save;
}

// The ordered JSON type keeps members in the order they are assigned, so the statements below set
// the layout of the file.
std::string write(const Save& save) {
  using ojson = nlohmann::ordered_json;
  const Settings& s = save.settings;
  ojson doc = ojson::object();
  // The version is a constant and save.version is not carried over. It goes together with the
  // limit in unusable: writing 2 here without raising that limit would make the game refuse its
  // own saves.
  doc["version"] = 1;
  campaign::to_json(doc["progress"], save.progress);
  ojson learned = ojson::object();
  learned["lessons"] = save.learned.lessons;
  ojson combos = ojson::object();
  for (const auto& [fighter, passed] : save.learned.combos) {
    ojson list = ojson::array();
    for (auto index : passed) {
      list.push_back(index);
    }
    combos[fighter] = std::move(list);
  }
  learned["combos"] = std::move(combos);
  doc["learned"] = std::move(learned);
  ojson settings = ojson::object();
  settings["music"] = s.music;
  settings["effects"] = s.effects;
  settings["gore"] = GORES[static_cast<std::size_t>(s.gore)];
  settings["level"] = campaign::name(s.level);
  settings["seconds"] = s.seconds;
  settings["quality"] = QUALITIES[static_cast<std::size_t>(s.quality)];
  settings["lines"] = s.lines;
  settings["frames"] = s.frames;
  settings["fullscreen"] = s.fullscreen;
  settings["language"] = LANGUAGES[static_cast<std::size_t>(s.language)];
  settings["large"] = s.large;
  settings["markers"] = s.markers;
  settings["calm"] = s.calm;
  settings["rumble"] = s.rumble;
  settings["controls"] = s.controls.to_json();
  settings["initials"] = s.initials;
  doc["settings"] = std::move(settings);
  // Text typed in or read back is valid UTF-8; anything else is replaced rather than thrown on.
  return doc.dump(2, ' ', false, ojson::error_handler_t::replace);
}

// The backup is tried only when the main file is absent or unusable. With neither usable the
// caller gets a default Save, and problems show up only on `err`.
Save Save::load(const std::filesystem::path& path, std::ostream& err) {
  const Place place{path};
  for (const auto& candidate : {place.path, place.backup()}) {
    if (!reachable(candidate)) {
      continue;
    }
    Save save;
    auto problem = unusable(slurp(candidate), &save);
    if (!problem) {
      return save;
    }
    // The name is chosen before the message so the message can quote it. A failed rename is
    // reported but does not end the loop; a main file left in place this way is dealt with by
    // store.
    auto aside = place.free_damaged();
    err << fmt::format("kestrune: cannot use {}: {}. It is kept as {}\n", candidate.string(), *problem,
                       aside.string());
    err.flush();
    std::error_code ec;
    std::filesystem::rename(candidate, aside, ec);
    if (ec) {
      err << fmt::format("kestrune: {}\n", ec.message());
      err.flush();
    }
  }
  return Save{};
}

std::expected<void, std::string> Save::store(const Save& save, const std::filesystem::path& path) {
  const Place place{path};
  if (auto folder = path.parent_path(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
    }
  }
  // Written and synced under its own name first, so a failure such as a full disk leaves both the
  // current save and the backup as they were.
  if (auto written = put(place.fresh(), write(save)); !written) {
    return written;
  }
  if (reachable(place.path)) {
    // Only a save that could be loaded becomes the backup: one that was found damaged and
    // could not be set aside must not replace the good backup it was loaded from.
    auto previous = slurp(place.path);
    if (!previous) {
      return std::unexpected(fmt::format("{}: {}", place.path.string(), previous.error()));
    }
    if (!unusable(previous, nullptr)) {
      // The backup gets the bytes read from the old save, not a re-encoded copy. While put is
      // truncating and rewriting it, the main file still holds the same text.
      if (auto kept = put(place.backup(), *previous); !kept) {
        return kept;
      }
    } else {
      // A damaged save that could not be set aside at start-up: the good backup stays, and the
      // damaged file is set aside now rather than lost under the new save.
      std::error_code ec;
      auto aside = place.free_damaged();
      std::filesystem::rename(place.path, aside, ec);
      if (ec) {
        return std::unexpected(fmt::format("{}: {}", aside.string(), ec.message()));
      }
    }
  }
  std::error_code ec;
  // The new file lies in the same folder, so the rename replaces the old save in one step: a
  // reader finds either the old text or the new one, never a mixture.
  std::filesystem::rename(place.fresh(), place.path, ec);
  if (ec) {
    return std::unexpected(fmt::format("{}: {}", place.path.string(), ec.message()));
  }
  sync_folder(place.path);
  return {};
}

// Only the last extension is replaced, so the companions stay beside the save: "save.json" gives
// "save.backup.json", "save.new.json" and "save.damaged-1.json".
std::filesystem::path Place::backup() const { return with_extension(path, "backup.json"); }
std::filesystem::path Place::fresh() const { return with_extension(path, "new.json"); }
std::filesystem::path Place::damaged(std::uint64_t n) const {
  return with_extension(path, fmt::format("damaged-{}.json", n));
}
// Takes the lowest free number from 1, so earlier damaged files are not overwritten: with 1 and 2
// present the result is number 3.
std::filesystem::path Place::free_damaged() const {
  std::uint64_t n = 1;
  while (reachable(damaged(n))) {
    ++n;
  }
  return damaged(n);
}
std::filesystem::path Place::crash_report() const {
  auto report = path;
  return report.replace_filename("crash.txt");
}

}  // namespace kestrune::save
