/*
 * Turns a Save into JSON text and back, and keeps it on disk so that an interrupted write does not
 * cost the player the last good save. The function read hands each member to its own reader, which
 * returns a value or an error message, and such an error refuses the whole save. Save::store
 * writes a new file beside the save, copies the previous good save to the backup and renames the
 * new file into place. Save::load tries the save and then the backup, moving aside what it cannot
 * use. Place derives the neighbouring file names from the save's path.
 */
#include "kestrune_game/core/save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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

#include "json/read.hpp"
#include "kestrune_game/core/read_file.hpp"

namespace kestrune::save {
namespace {

using nlohmann::json;
namespace campaign = sim::campaign;

using json_read::invalid_type;
using json_read::read_string;

// The members a record reader looks at, by name, after refusing repeats.
std::expected<void, std::string> no_repeats(const json& object, std::initializer_list<std::string_view> fields) {
  if (auto message = json_read::duplicate(object, fields)) return std::unexpected(std::move(*message));
  return {};
}

std::expected<std::set<std::string>, std::string> read_clears(const json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::set<std::string> clears;
  for (const auto& item : value) {
    auto id = read_string(item);
    if (!id) return std::unexpected(std::move(id.error()));
    // An id listed twice ends up once in the set and is no error.
    clears.insert(std::move(*id));
  }
  return clears;
}

std::expected<std::map<std::string, std::vector<campaign::Record>>, std::string> read_tables(const json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
  std::map<std::string, std::vector<campaign::Record>> tables;
  for (const auto& [table, list] : value.items()) {
    if (json_read::bookkeeping(table)) continue;
    if (!list.is_array()) return std::unexpected(invalid_type(list, "a sequence"));
    std::vector<campaign::Record> records;
    records.reserve(list.size());
    for (const auto& item : list) {
      auto record = read_record(item);
      if (!record) return std::unexpected(std::move(record.error()));
      records.push_back(std::move(*record));
    }
    tables[table] = std::move(records);
  }
  return tables;
}

// The known members of a record given as an object (repeats refused, unknown keys skipped) or
// as an array of its values in key order (missing trailing values allowed, extra ones not).
std::expected<std::vector<const json*>, std::string> fields(const json& v, std::string_view record,
                                                            std::initializer_list<std::string_view> keys) {
  // One slot for each key, in the order of `keys` whatever the order in the object; null means not
  // given. The pointers lead into `v`, so the document must outlive their use.
  std::vector<const json*> given(keys.size(), nullptr);
  if (v.is_object()) {
    if (auto repeated = json_read::duplicate(v, keys)) {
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
    // A shorter array is fine: for Save, `[1]` gives the version and leaves the other three slots
    // null.
    if (v.size() > keys.size()) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), record, keys.size()));
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
      given[i] = &v[i];
    }
    return given;
  }
  return std::unexpected(invalid_type(v, fmt::format("struct {}", record)));
}

std::expected<std::uint64_t, std::string> read_u64(const json& v) {
  // Unsigned is asked first because is_number_integer is true for unsigned numbers too. A signed
  // value such as -3 reaches the second test and is reported as a wrong value; 1.5 or a text is a
  // wrong type.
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

// A name's place in the array is the value of its enumerator, so `names` must follow the order of
// the enum, from 0 and without gaps. The match is exact: `Off` is found in GORES at 2, while `off`
// is refused.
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
    expected += fmt::format("{}`{}`", i == 0 ? "" : i + 1 == N ? " or " : ", ", names[i]);
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected {}", text, expected));
}

// These arrays serve both directions: read_variant turns a name into its index, and write turns
// the enum value back into the name. Renaming an entry makes saves with the old name unreadable.
constexpr std::array<std::string_view, 3> GORES{"Full", "Reduced", "Off"};
constexpr std::array<std::string_view, 4> QUALITIES{"Low", "Medium", "High", "Ultra"};
constexpr std::array<std::string_view, 2> LANGUAGES{"English", "German"};

// Reads the value into `field` when it was given; keeps the default otherwise.
template <class T, class Reader>
std::optional<std::string> take(const json* given, T& field, Reader reader) {
  // A JSON null counts as given, so the reader gets it and decides. When the reader fails, `field`
  // keeps its value.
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

std::expected<Settings, std::string> read_settings(const json& v) {
  // A key's position here is its index into `g` below and its place in the array form. A key
  // inserted before the end shifts both, and saves in array form would then be read into the wrong
  // settings.
  auto given = fields(v, "Settings",
                      {"music", "effects", "gore", "level", "seconds", "quality", "lines", "frames", "fullscreen",
                       "language", "large", "markers", "calm", "rumble", "controls", "initials"});
  if (!given) {
    return std::unexpected(std::move(given.error()));
  }
  const auto& g = *given;
  // Starting from the defaults lets a save without some setting load; a missing language is taken
  // from the environment.
  Settings s = Settings::defaults();
  auto u32 = [](const json& x) { return json_read::read_u32(x); };
  // The list is built in full before the loop starts, so these readers all run, from left to
  // right, and the loop returns the first problem in that order. By then `s` may be partly filled,
  // but it is dropped with the error.
  for (auto problem : {
           take(g[0], s.music, u32),
           take(g[1], s.effects, u32),
           take(g[2], s.gore, [](const json& x) { return read_variant<cli::Gore>(x, GORES); }),
           take(g[3], s.level, [](const json& x) { return read_level(x); }),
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
  if (g[14] != nullptr) {
    // Unlike the other settings, the controls yield no error here, so a bad binding does not
    // refuse the save.
    s.controls = controls::Controls::lenient(*g[14]);
  }
  if (auto problem = take(g[15], s.initials, read_string)) {
    return std::unexpected(std::move(*problem));
  }
  return s;
}

// Both members are optional. Combos map a fighter id to a set of indexes, so `{"hel": [2, 0, 2]}`
// becomes 0 and 2 and is written back as `[0, 2]`. One wrong element refuses the whole save, not
// just that fighter's entry.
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
    for (const auto& [fighter, list] : combos->items()) {
      if (json_read::bookkeeping(fighter)) {
        continue;
      }
      if (!list.is_array()) {
        return std::unexpected(invalid_type(list, "a sequence"));
      }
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

// A save is a few kilobytes; this leaves room for tables far longer than the game writes.
constexpr std::size_t MAX_SAVE_BYTES = 16u << 20;

// Reads a save candidate; the bytes are checked as UTF-8 with the rest of the text, where
// a refusal names the stream.
std::expected<std::string, std::string> slurp(const std::filesystem::path& path) {
  return files::read_file(path, MAX_SAVE_BYTES, files::Content::bytes);
}

// The error number is an argument so that a caller can save errno before close, which may change
// it.
std::string os_error(const std::filesystem::path& path, int err) {
  return fmt::format("{}: {}", path.string(), std::strerror(err));
}

// Creates or truncates the file, writes the text and makes it durable before returning.
std::expected<void, std::string> put(const std::filesystem::path& path, std::string_view text) {
  // O_TRUNC clears what an unfinished earlier write left. The old content is gone from here on, so
  // callers pass a name beside the save and not the save itself.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return std::unexpected(os_error(path, errno));
  }
  std::size_t done = 0;
  while (done < text.size()) {
    // One call may take fewer bytes than asked, so the rest is tried again: with 4096 of 5000
    // bytes taken, the next call starts at 4096 with 904 left. A call interrupted by a signal
    // (EINTR) is repeated.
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
  // Must come before the caller's rename; otherwise a power cut could leave the new name in place
  // without its contents.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(os_error(path, err));
  }
  if (::close(fd) != 0) {
    return std::unexpected(os_error(path, errno));
  }
  return {};
}

// A rename changes the folder, which needs a flush of its own to outlast a power cut. Failures are
// not reported, as the new save is already in place when store calls this. A bare file name has an
// empty parent, which stands for the current folder.
void sync_folder(const std::filesystem::path& file) {
  auto folder = file.parent_path();
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Follows symbolic links, so a link to a missing file counts as absent here, while `taken` sees
// the link itself.
bool reachable(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && st.type() != std::filesystem::file_type::not_found;
}

// Whether a name is in use by any directory entry, a dangling link included: a rename onto
// it would destroy what is there.
bool taken(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(path, ec);
  return !ec && st.type() != std::filesystem::file_type::not_found;
}

// Writes a whole file beside the target and renames it into place, so that a kill at any
// moment leaves either the old file or the new one.
std::expected<void, std::string> replace(const std::filesystem::path& path, const std::filesystem::path& beside,
                                         std::string_view text) {
  // `beside` must be on the same file system as `path`, since rename cannot cross from one to
  // another. If writing fails, `path` is untouched.
  if (auto written = put(beside, text); !written) {
    return written;
  }
  std::error_code ec;
  std::filesystem::rename(beside, path, ec);
  if (ec) {
    return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
  }
  return {};
}

// Why a file's text cannot be used, if it cannot.
std::optional<std::string> unusable(const std::expected<std::string, std::string>& text, Save* into) {
  // Each check needs the one before: the file must be read, be UTF-8 and parse before there is a
  // version to look at.
  if (!text) {
    return text.error();
  }
  if (!files::valid_utf8(*text)) {
    return "stream did not contain valid UTF-8";
  }
  auto parsed = read(*text);
  if (!parsed) {
    return parsed.error();
  }
  // A version 2 save is refused even if it parses: unknown keys are skipped on reading, and write
  // would store the rest as version 1, losing them.
  if (parsed->version > 1) {
    return "written by a newer version of the game";
  }
  // Filled on success alone. Save::store passes null, as it needs just the verdict on the previous
  // save.
  if (into != nullptr) {
    *into = std::move(*parsed);
  }
  return std::nullopt;
}

std::filesystem::path with_extension(std::filesystem::path path, std::string_view ext) {
  // Replaces the last extension and adds the dot: `save.json` with `backup.json` gives
  // `save.backup.json`, and that with `new.json` gives `save.backup.new.json`.
  return path.replace_extension(ext);
}

}  // namespace

// The first variable that is set, not empty and valid UTF-8 decides, even when it names neither
// language: LC_ALL=C with LANG=de_DE.UTF-8 gives English.
words::Language default_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || !files::valid_utf8(value)) {
      continue;
    }
    return std::string_view(value).starts_with("de") ? words::Language::German : words::Language::English;
  }
  return words::Language::English;
}

// The names come from campaign::name, as in write, so both directions agree. The list in the error
// message is written by hand and must follow a change to the levels.
std::expected<campaign::Level, std::string> read_level(const json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "variant identifier"));
  const auto& text = value.get_ref<const std::string&>();
  for (auto level : campaign::LEVELS) {
    if (campaign::name(level) == text) return level;
  }
  return std::unexpected(
      fmt::format("unknown variant `{}`, expected one of `Mercy`, `Penance`, `Torment`, `Perdition`, "
                  "`Oblivion`",
                  text));
}

// All four fields are required, so the array form needs exactly four values, where the shared
// `fields` helper would accept fewer.
std::expected<campaign::Record, std::string> read_record(const json& value) {
  static constexpr std::array<std::string_view, 4> FIELDS{"initials", "fighter", "points", "wins"};
  std::array<const json*, 4> given{};
  if (value.is_object()) {
    if (auto ok = no_repeats(value, {"initials", "fighter", "points", "wins"}); !ok)
      return std::unexpected(std::move(ok.error()));
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
      if (auto found = value.find(std::string(FIELDS[i])); found != value.end()) given[i] = &*found;
    }
  } else if (value.is_array()) {
    if (value.size() != FIELDS.size())
      return std::unexpected(fmt::format("invalid length {}, expected struct Record with 4 elements", value.size()));
    for (std::size_t i = 0; i < FIELDS.size(); ++i) given[i] = &value[i];
  } else {
    return std::unexpected(invalid_type(value, "struct Record"));
  }
  // Values of the wrong kind are refused before missing keys, as a reader going through
  // the object would meet them.
  campaign::Record record;
  if (given[0]) {
    auto initials = read_string(*given[0]);
    if (!initials) return std::unexpected(std::move(initials.error()));
    record.initials = std::move(*initials);
  }
  if (given[1]) {
    auto fighter = read_string(*given[1]);
    if (!fighter) return std::unexpected(std::move(fighter.error()));
    record.fighter = std::move(*fighter);
  }
  if (given[2]) {
    auto points = json_read::read_u32(*given[2]);
    if (!points) return std::unexpected(std::move(points.error()));
    record.points = *points;
  }
  if (given[3]) {
    auto wins = json_read::read_u32(*given[3]);
    if (!wins) return std::unexpected(std::move(wins.error()));
    record.wins = *wins;
  }
  // Names the first absent field in the order of FIELDS: with just initials and wins given, the
  // message is about `fighter`.
  for (std::size_t i = 0; i < FIELDS.size(); ++i) {
    if (!given[i]) return std::unexpected(fmt::format("missing field `{}`", FIELDS[i]));
  }
  return record;
}

// Either member may be missing and then stays empty. In the array form the clears come first, so
// `[["hel"]]` is one clear and no tables.
std::expected<campaign::Progress, std::string> read_progress(const json& value) {
  const json* clears = nullptr;
  const json* tables = nullptr;
  if (value.is_object()) {
    if (auto ok = no_repeats(value, {"arcade_clears", "tables"}); !ok) return std::unexpected(std::move(ok.error()));
    if (auto found = value.find("arcade_clears"); found != value.end()) clears = &*found;
    if (auto found = value.find("tables"); found != value.end()) tables = &*found;
  } else if (value.is_array()) {
    if (value.size() > 2)
      return std::unexpected(fmt::format("invalid length {}, expected struct Progress with 2 elements", value.size()));
    if (value.size() > 0) clears = &value[0];
    if (value.size() > 1) tables = &value[1];
  } else {
    return std::unexpected(invalid_type(value, "struct Progress"));
  }
  campaign::Progress progress;
  if (clears) {
    auto read = read_clears(*clears);
    if (!read) return std::unexpected(std::move(read.error()));
    progress.arcade_clears = std::move(*read);
  }
  if (tables) {
    auto read = read_tables(*tables);
    if (!read) return std::unexpected(std::move(read.error()));
    progress.tables = std::move(*read);
  }
  return progress;
}

// ordered_json keeps keys in the order they are added, so the layout of the file is fixed here.
// The records of a table keep their order, which read_tables restores.
nlohmann::ordered_json progress_json(const campaign::Progress& progress) {
  using ojson = nlohmann::ordered_json;
  ojson out = ojson::object();
  ojson clears = ojson::array();
  for (const auto& id : progress.arcade_clears) clears.push_back(id);
  out["arcade_clears"] = std::move(clears);
  ojson tables = ojson::object();
  for (const auto& [table, records] : progress.tables) {
    ojson list = ojson::array();
    for (const auto& record : records) {
      ojson one = ojson::object();
      one["initials"] = record.initials;
      one["fighter"] = record.fighter;
      one["points"] = record.points;
      one["wins"] = record.wins;
      list.push_back(std::move(one));
    }
    tables[table] = std::move(list);
  }
  out["tables"] = std::move(tables);
  return out;
}

Settings Settings::defaults() {
  Settings s;
  s.language = default_language();
  return s;
}

// Members not given keep the defaults of Save, but `version` is required. A newer version is not
// refused here; `unusable` does that, so a direct caller must look at the version itself.
std::expected<Save, std::string> read(std::string_view text) {
  auto doc = json_read::parse(text);
  if (!doc) {
    return std::unexpected(std::move(doc.error()));
  }
  auto given = fields(*doc, "Save", {"version", "progress", "learned", "settings"});
  if (!given) {
    return std::unexpected(std::move(given.error()));
  }
  const auto& g = *given;
  Save save;
  if (auto problem = take(g[0], save.version, [](const json& x) { return json_read::read_u32(x); })) {
    return std::unexpected(std::move(*problem));
  }
  if (auto problem = take(g[1], save.progress, [](const json& x) { return read_progress(x); })) {
    return std::unexpected(std::move(*problem));
  }
  if (auto problem = take(g[2], save.learned, read_learned)) {
    return std::unexpected(std::move(*problem));
  }
  if (auto problem = take(g[3], save.settings, read_settings)) {
    return std::unexpected(std::move(*problem));
  }
  // Asked last, so a member of the wrong kind is reported before a missing version.
  if (g[0] == nullptr) {
    return std::unexpected(std::string("missing field `version`"));
  }
  return save;
}

// The version written is 1 whatever save.version holds. The enum settings index the name arrays,
// so each must hold a declared enumerator.
std::string write(const Save& save) {
  using ojson = nlohmann::ordered_json;
  const Settings& s = save.settings;
  ojson doc = ojson::object();
  doc["version"] = 1;
  doc["progress"] = progress_json(save.progress);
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

// The first usable candidate wins. A missing file is passed over silently, so a first start gets a
// default Save without a message. A file that an interrupted store left under the `fresh` name is
// not looked at, as it may be incomplete.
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
    // Chosen anew for each candidate: with both files damaged and no older ones kept, the save
    // becomes damaged-1 and the backup damaged-2.
    auto aside = place.free_damaged();
    err << fmt::format("kestrune: cannot use {}: {}. It is kept as {}\n", candidate.string(), *problem, aside.string());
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

// The order of steps matters. The new text is durable under its own name before the save or its
// backup changes, then the previous save is copied to the backup, and the last rename switches
// over. An error up to and including the backup step leaves the old save as it was.
std::expected<void, std::string> Save::store(const Save& save, const std::filesystem::path& path) {
  const Place place{path};
  if (auto folder = path.parent_path(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Whether the library reports an error for a folder path taken by a file differs between
    // its versions, so the path itself is asked.
    if (std::error_code probe;
        std::filesystem::exists(folder, probe) && !std::filesystem::is_directory(folder, probe)) {
      return std::unexpected(fmt::format("{}: the data folder is a file, not a folder", folder.string()));
    }
    if (ec) {
      return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
    }
  }
  if (auto written = put(place.fresh(), write(save)); !written) {
    return written;
  }
  if (reachable(place.path)) {
    // Only a save that could be loaded becomes the backup: one that was found damaged and
    // could not be set aside must not replace the good backup it was loaded from.
    auto previous = slurp(place.path);
    // Something is there that cannot be read, such as a file over the size bound. Stopping here
    // keeps it from being replaced unseen; the new text stays under the `fresh` name.
    if (!previous) {
      return std::unexpected(fmt::format("{}: {}", place.path.string(), previous.error()));
    }
    if (!unusable(previous, nullptr)) {
      // A written copy and not a rename, so the save keeps its name until the new one replaces it.
      // The copy has its own temporary file because `fresh` already holds the new save.
      if (auto kept = replace(place.backup(), with_extension(place.backup(), "new.json"), *previous); !kept) {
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
  // On POSIX systems this replaces the old save in one step, so there is no moment without a save
  // under that name.
  std::filesystem::rename(place.fresh(), place.path, ec);
  if (ec) {
    return std::unexpected(fmt::format("{}: {}", place.path.string(), ec.message()));
  }
  sync_folder(place.path);
  return {};
}

std::filesystem::path Place::backup() const { return with_extension(path, "backup.json"); }
std::filesystem::path Place::fresh() const { return with_extension(path, "new.json"); }
std::filesystem::path Place::damaged(std::uint64_t n) const {
  return with_extension(path, fmt::format("damaged-{}.json", n));
}
std::filesystem::path Place::free_damaged() const {
  // Counts up to the first unused name, so files set aside earlier are kept: with damaged-1 and
  // damaged-3 there, the answer is damaged-2. The name is not reserved, so callers rename onto it
  // at once.
  std::uint64_t n = 1;
  while (taken(damaged(n))) {
    ++n;
  }
  return damaged(n);
}
std::filesystem::path Place::crash_report() const {
  // A copy, because replace_filename changes the path in place. The report lands beside the save:
  // `data/save.json` gives `data/crash.txt`.
  auto report = path;
  return report.replace_filename("crash.txt");
}

}  // namespace kestrune::save
