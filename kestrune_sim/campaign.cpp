#include "kestrune_sim/campaign.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "kestrune_sim/rng.hpp"

namespace sim::campaign {

namespace {

struct LevelInfo {
    std::string_view name;
    std::uint32_t skill;
    std::uint32_t percent;
};

constexpr std::array<LevelInfo, 5> LEVEL_INFO{{
    {"Mercy", 5, 100},
    {"Penance", 25, 150},
    {"Torment", 48, 200},
    {"Perdition", 70, 250},
    {"Oblivion", 90, 300},
}};

const LevelInfo& info(Level level) { return LEVEL_INFO.at(static_cast<std::size_t>(level)); }

}  // namespace

std::string_view name(Level level) { return info(level).name; }
std::uint32_t base_skill(Level level) { return info(level).skill; }
std::uint32_t percent(Level level) { return info(level).percent; }

// --- Ladder -----------------------------------------------------------------------------

Ladder::Ladder(std::string_view player, Level difficulty, std::uint64_t seed)
    : fighter(player), level(difficulty) {
    for (auto id : ROSTER) {
        if (id != "devil" && id != player) opponents.emplace_back(id);
    }
    auto rng = rng::Rng::seeded(seed);
    for (std::size_t d = opponents.size(); d >= 2; --d) {
        std::size_t j = rng.below(static_cast<std::uint32_t>(d));
        std::swap(opponents[d - 1], opponents[j]);
    }
    opponents.emplace_back("devil");
}

std::uint32_t Ladder::skill() const {
    std::uint32_t s = base_skill(level) + 2u * static_cast<std::uint32_t>(stage);
    return std::min<std::uint32_t>(100, s);
}

std::string_view Ladder::opponent() const {
    return opponents.at(std::min(stage, opponents.size() - 1));
}

// --- Progress ---------------------------------------------------------------------------

namespace {

std::size_t rank_in(const Progress& progress, std::string_view table, std::uint32_t points) {
    auto found = progress.tables.find(std::string(table));
    if (found == progress.tables.end()) return 0;
    return static_cast<std::size_t>(std::count_if(
        found->second.begin(), found->second.end(),
        [points](const Record& r) { return r.points >= points; }));
}

}  // namespace

std::pair<bool, std::size_t> Progress::place(std::string_view table,
                                             std::uint32_t points) const {
    std::size_t rank = rank_in(*this, table, points);
    return {rank < TABLE_SIZE && points != 0, rank};
}

std::pair<bool, std::size_t> Progress::enter(std::string_view table, Record record) {
    std::size_t rank = rank_in(*this, table, record.points);
    if (record.points == 0 || rank >= TABLE_SIZE) return {false, rank};
    auto& list = tables[std::string(table)];
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(rank), std::move(record));
    if (list.size() > TABLE_SIZE) list.resize(TABLE_SIZE);
    return {true, rank};
}

bool Progress::devil_free() const {
    return std::all_of(ROSTER.begin(), ROSTER.end(), [this](std::string_view id) {
        return id == "devil" || arcade_clears.contains(std::string(id));
    });
}

bool Progress::clear(std::string_view fighter) {
    bool before = devil_free();
    arcade_clears.emplace(fighter);
    return !before && devil_free();
}

// --- JSON reading -----------------------------------------------------------------------

namespace {

using nlohmann::json;

// A member name that no parsed document can hold: the parser only passes valid UTF-8,
// and a lone 0xFF byte never is. Its value lists the keys an object held twice.
const std::string REPEATS = "\xff";

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

Position position_of(std::string_view text, std::size_t offset) {
    Position at;
    offset = std::min(offset, text.size());
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++at.line;
            at.column = 0;
        } else {
            ++at.column;
        }
    }
    return at;
}

// Walks the text like a pointer and tells the parser's owner how far it has read.
class Tracked {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Tracked() = default;
    Tracked(const char* at, const char** seen) : at_(at), seen_(seen) {}
    reference operator*() const { return *at_; }
    Tracked& operator++() {
        ++at_;
        if (seen_ && *seen_ < at_) *seen_ = at_;
        return *this;
    }
    Tracked operator++(int) {
        Tracked old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const Tracked& a, const Tracked& b) { return a.at_ == b.at_; }

private:
    const char* at_ = nullptr;
    const char** seen_ = nullptr;
};

// Builds the document like nlohmann's own parser, but notes repeated keys.
class Builder : public nlohmann::json_sax<json> {
public:
    Builder(std::string_view text, const char** seen) : text_(text), seen_(seen) {}

    json root;
    std::string error;

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool value) override { return put(json(value)); }
    bool number_integer(number_integer_t value) override { return put(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }
    bool number_float(number_float_t value, const string_t&) override {
        return put(json(value));
    }
    bool string(string_t& value) override { return put(json(std::move(value))); }
    bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }

    bool start_object(std::size_t) override {
        json* made = place(json::object());
        stack_.push_back(made);
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& name) override {
        json& object = *stack_.back();
        if (object.contains(name)) {
            auto at = position_of(text_, static_cast<std::size_t>(*seen_ - text_.data()));
            json& repeats = object[REPEATS];
            if (repeats.is_null()) repeats = json::array();
            repeats.push_back(json::array({name, at.line, at.column}));
        }
        keys_.back() = std::move(name);
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        json* made = place(json::array());
        stack_.push_back(made);
        keys_.emplace_back();
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        keys_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& failure) override {
        error = failure.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " prefix.
        if (auto close = error.find("] "); close != std::string::npos && error[0] == '[')
            error.erase(0, close + 2);
        return false;
    }

private:
    bool put(json value) {
        place(std::move(value));
        return true;
    }
    json* place(json value) {
        if (stack_.empty()) {
            root = std::move(value);
            return &root;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[keys_.back()];
        slot = std::move(value);
        return &slot;
    }

    std::string_view text_;
    const char** seen_;
    std::vector<json*> stack_;
    std::vector<std::string> keys_;
};

std::string expected_type(const json& value, std::string_view what) {
    return fmt::format("invalid type: {}, expected {}", describe(value), what);
}

// The members a record reader looks at, by name, after refusing repeats.
std::expected<void, std::string> no_repeats(const json& object,
                                            std::initializer_list<std::string_view> fields) {
    if (auto message = duplicate(object, fields)) return std::unexpected(std::move(*message));
    return {};
}

std::expected<std::string, std::string> read_string(const json& value) {
    if (!value.is_string()) return std::unexpected(expected_type(value, "a string"));
    return value.get<std::string>();
}

std::expected<std::set<std::string>, std::string> read_clears(const json& value) {
    if (!value.is_array()) return std::unexpected(expected_type(value, "a sequence"));
    std::set<std::string> clears;
    for (const auto& item : value) {
        auto id = read_string(item);
        if (!id) return std::unexpected(std::move(id.error()));
        clears.insert(std::move(*id));
    }
    return clears;
}

std::expected<std::map<std::string, std::vector<Record>>, std::string> read_tables(
    const json& value) {
    if (!value.is_object()) return std::unexpected(expected_type(value, "a map"));
    std::map<std::string, std::vector<Record>> tables;
    for (const auto& [table, list] : value.items()) {
        if (bookkeeping(table)) continue;
        if (!list.is_array()) return std::unexpected(expected_type(list, "a sequence"));
        std::vector<Record> records;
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

}  // namespace

std::expected<json, std::string> parse(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(std::string("expected value at line 1 column 1"));
    const char* seen = text.data();
    Builder builder(text, &seen);
    Tracked first(text.data(), &seen);
    Tracked last(text.data() + text.size(), nullptr);
    bool ok = json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
    if (!ok) return std::unexpected(builder.error.empty() ? "invalid JSON" : builder.error);
    return std::move(builder.root);
}

bool bookkeeping(std::string_view key) { return key == REPEATS; }

std::optional<std::string> duplicate(const json& object,
                                     std::initializer_list<std::string_view> fields) {
    if (!object.is_object()) return std::nullopt;
    auto repeats = object.find(REPEATS);
    if (repeats == object.end()) return std::nullopt;
    for (const auto& entry : *repeats) {
        const auto& key = entry.at(0).get_ref<const std::string&>();
        if (std::find(fields.begin(), fields.end(), key) != fields.end()) {
            return fmt::format("duplicate field `{}` at line {} column {}", key,
                               entry.at(1).get<std::size_t>(), entry.at(2).get<std::size_t>());
        }
    }
    return std::nullopt;
}

std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case json::value_t::number_float:
            return fmt::format("floating point `{}`", value.get<double>());
        case json::value_t::string: return fmt::format("string {}", value.dump());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

std::expected<std::uint32_t, std::string> read_u32(const json& value) {
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > 0xFFFFFFFFu)
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
        return static_cast<std::uint32_t>(n);
    }
    if (value.is_number_integer()) {
        // "-0" is read as a signed zero, which is still a fine unsigned value.
        auto n = value.get<std::int64_t>();
        if (n == 0) return 0u;
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
    }
    return std::unexpected(expected_type(value, "u32"));
}

std::expected<Level, std::string> read_level(const json& value) {
    if (!value.is_string()) return std::unexpected(expected_type(value, "variant identifier"));
    const auto& text = value.get_ref<const std::string&>();
    for (auto level : LEVELS) {
        if (name(level) == text) return level;
    }
    return std::unexpected(fmt::format(
        "unknown variant `{}`, expected one of `Mercy`, `Penance`, `Torment`, `Perdition`, "
        "`Oblivion`",
        text));
}

std::expected<Record, std::string> read_record(const json& value) {
    static constexpr std::array<std::string_view, 4> FIELDS{"initials", "fighter", "points",
                                                            "wins"};
    std::array<const json*, 4> given{};
    if (value.is_object()) {
        if (auto ok = no_repeats(value, {"initials", "fighter", "points", "wins"}); !ok)
            return std::unexpected(std::move(ok.error()));
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            if (auto found = value.find(std::string(FIELDS[i])); found != value.end())
                given[i] = &*found;
        }
    } else if (value.is_array()) {
        if (value.size() != FIELDS.size())
            return std::unexpected(fmt::format(
                "invalid length {}, expected struct Record with 4 elements", value.size()));
        for (std::size_t i = 0; i < FIELDS.size(); ++i) given[i] = &value[i];
    } else {
        return std::unexpected(expected_type(value, "struct Record"));
    }
    // Values of the wrong kind are refused before missing keys, as a reader going through
    // the object would meet them.
    Record record;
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
        auto points = read_u32(*given[2]);
        if (!points) return std::unexpected(std::move(points.error()));
        record.points = *points;
    }
    if (given[3]) {
        auto wins = read_u32(*given[3]);
        if (!wins) return std::unexpected(std::move(wins.error()));
        record.wins = *wins;
    }
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        if (!given[i]) return std::unexpected(fmt::format("missing field `{}`", FIELDS[i]));
    }
    return record;
}

std::expected<Progress, std::string> read_progress(const json& value) {
    const json* clears = nullptr;
    const json* tables = nullptr;
    if (value.is_object()) {
        if (auto ok = no_repeats(value, {"arcade_clears", "tables"}); !ok)
            return std::unexpected(std::move(ok.error()));
        if (auto found = value.find("arcade_clears"); found != value.end()) clears = &*found;
        if (auto found = value.find("tables"); found != value.end()) tables = &*found;
    } else if (value.is_array()) {
        if (value.size() > 2)
            return std::unexpected(fmt::format(
                "invalid length {}, expected struct Progress with 2 elements", value.size()));
        if (value.size() > 0) clears = &value[0];
        if (value.size() > 1) tables = &value[1];
    } else {
        return std::unexpected(expected_type(value, "struct Progress"));
    }
    Progress progress;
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

std::string write(const Progress& progress) {
    nlohmann::ordered_json out;
    to_json(out, progress);
    return out.dump(2);
}

}  // namespace sim::campaign
