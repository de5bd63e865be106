/*
 * Turns JSON text into an nlohmann document and offers readers that return either a value or a
 * ready error message. `parse` feeds the text through an iterator that advances a shared read
 * mark, and the SAX handler uses that mark to give a line and column for repeated keys and excess
 * nesting. Repeats are stored inside the object itself under a reserved member, which `duplicate`
 * looks up. Code that walks the members of a parsed object therefore has to skip the key that
 * `bookkeeping` recognises.
 */
#include "json/read.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace json_read {

namespace {

using nlohmann::json;

// A member name that no parsed document can hold: the parser only passes valid UTF-8,
// and a lone 0xFF byte never is. Its value lists the keys an object held twice.
const std::string REPEATS = "\xff";

// Lines count from 1. The column is the number of bytes read since the last newline, so it is 0
// right after one.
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

std::string deeper_than_allowed(std::string_view text, std::size_t offset) {
  const auto at = position_of(text, offset);
  return fmt::format("nested deeper than {} levels at line {} column {}", MAX_DEPTH, at.line, at.column);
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
  // `seen` may be null, as it is for the end iterator, which reports nothing.
  Tracked(const char* at, const char** seen) : at_(at), seen_(seen) {}
  reference operator*() const { return *at_; }
  Tracked& operator++() {
    ++at_;
    // The mark only moves forward, so a copy of the iterator that lags behind cannot pull it back.
    if (seen_ && *seen_ < at_) *seen_ = at_;
    return *this;
  }
  Tracked operator++(int) {
    Tracked old = *this;
    ++*this;
    return old;
  }
  // Compares positions alone, so the end iterator matches even though it has no mark.
  friend bool operator==(const Tracked& a, const Tracked& b) { return a.at_ == b.at_; }

 private:
  const char* at_ = nullptr;
  const char** seen_ = nullptr;
};

// Builds the document like nlohmann's own parser, but notes repeated keys.
class Builder : public nlohmann::json_sax<json> {
 public:
  // Keeps a view and a pointer, so the text and the mark must outlive the builder.
  Builder(std::string_view text, const char** seen) : text_(text), seen_(seen) {}

  // Complete only when the parse succeeded; after a failure it holds whatever was built so far.
  json root;
  std::string error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool value) override { return put(json(value)); }
  bool number_integer(number_integer_t value) override { return put(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(json(value)); }
  bool string(string_t& value) override { return put(json(std::move(value))); }
  // The SAX interface demands this handler, though JSON text has no binary values.
  bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }

  bool start_object(std::size_t) override {
    // Checked before anything is placed, so the refused container never enters the tree.
    if (too_deep()) return false;
    json* made = place(json::object());
    stack_.push_back(made);
    // `keys_` grows and shrinks with `stack_`, so its last entry belongs to the innermost open
    // container.
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& name) override {
    json& object = *stack_.back();
    // The value arrives after its key, so a key already present here is a repeat. In {"a":1,"a":2}
    // the mark stands just past the second closing quote, and the entry becomes ["a", 1, 10].
    if (object.contains(name)) {
      auto at = position_of(text_, static_cast<std::size_t>(*seen_ - text_.data()));
      json& repeats = object[REPEATS];
      // Indexing a missing member creates it as null, so the first repeat has to turn it into an
      // array.
      if (repeats.is_null()) repeats = json::array();
      repeats.push_back(json::array({name, at.line, at.column}));
    }
    // Moved only now, because the repeat entry above still needed the name.
    keys_.back() = std::move(name);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (too_deep()) return false;
    json* made = place(json::array());
    stack_.push_back(made);
    // An array never uses its key slot; it is pushed to keep both stacks the same height.
    keys_.emplace_back();
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
    error = failure.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " prefix.
    if (auto close = error.find("] "); close != std::string::npos && error[0] == '[') error.erase(0, close + 2);
    return false;
  }

 private:
  bool too_deep() {
    if (stack_.size() < MAX_DEPTH) return false;
    // The message must be set here, since a handler returning false ends the parse without a call
    // to `parse_error`.
    error = deeper_than_allowed(text_, static_cast<std::size_t>(*seen_ - text_.data()));
    return true;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  // Stores a value as the root, as the next array element or under the pending key, and returns
  // its address inside the tree so that a container can be pushed on the stack.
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
    // For a repeated key this finds the earlier value, which is then overwritten: the later one
    // wins.
    json& slot = parent[keys_.back()];
    slot = std::move(value);
    return &slot;
  }

  std::string_view text_;
  const char** seen_;
  // The open containers, outermost first. The pointers stay valid because only the innermost one
  // grows, and its earlier children are closed and popped by then.
  std::vector<json*> stack_;
  std::vector<std::string> keys_;
};

}  // namespace

std::expected<json, std::string> parse(std::string_view text) {
  // nlohmann would silently skip a UTF-8 byte-order mark, so it has to be refused before parsing.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("expected value at line 1 column 1"));
  const char* seen = text.data();
  Builder builder(text, &seen);
  Tracked first(text.data(), &seen);
  Tracked last(text.data() + text.size(), nullptr);
  // The last argument makes the parser insist on the end of the input; without it, text after the
  // first value would pass.
  bool ok = json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
  if (!ok) return std::unexpected(builder.error.empty() ? "invalid JSON" : builder.error);
  return std::move(builder.root);
}

// One flat scan that builds nothing. Brackets are counted but not matched by kind, so "[}" returns
// to depth zero.
std::optional<std::string> too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Steps over the escaped character, so that \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[' || c == '{') {
      // The 257th open bracket fails, as in `parse`. The offset includes the bracket itself, so
      // both report the same column.
      if (++depth > MAX_DEPTH) return deeper_than_allowed(text, i + 1);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// True for the reserved member, meaning the caller should skip it.
bool bookkeeping(std::string_view key) { return key == REPEATS; }

// Reports the earliest repeat in the text, whatever the order of `fields`, and passes over
// repeated keys not listed there. A value that is not an object yields nothing, so this can be
// called before the type is checked.
std::optional<std::string> duplicate(const json& object, std::initializer_list<std::string_view> fields) {
  if (!object.is_object()) return std::nullopt;
  auto repeats = object.find(REPEATS);
  if (repeats == object.end()) return std::nullopt;
  for (const auto& entry : *repeats) {
    // Each entry is [name, line, column], as written by the builder.
    const auto& key = entry.at(0).get_ref<const std::string&>();
    if (std::find(fields.begin(), fields.end(), key) != fields.end()) {
      return fmt::format("duplicate field `{}` at line {} column {}", key, entry.at(1).get<std::size_t>(),
                         entry.at(2).get<std::size_t>());
    }
  }
  return std::nullopt;
}

std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    // `dump` adds the quotes and escapes. It throws on invalid UTF-8, which parsed strings cannot
    // contain.
    case json::value_t::string: return fmt::format("string {}", value.dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& value, std::string_view what) {
  return fmt::format("invalid type: {}, expected {}", describe(value), what);
}

std::expected<std::string, std::string> read_string(const json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::uint32_t, std::string> read_u32(const json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    // Checked before the cast, which would turn 4294967296 into 0 without a word.
    if (n > 0xFFFFFFFFu) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
    return static_cast<std::uint32_t>(n);
  }
  // This test is true for unsigned numbers as well, so it must come second. What is left is
  // signed: -5 is an invalid value, while 1.0 is a float and falls through to the type error.
  if (value.is_number_integer()) {
    // "-0" is read as a signed zero, which is still a fine unsigned value.
    auto n = value.get<std::int64_t>();
    if (n == 0) return 0u;
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
  }
  return std::unexpected(invalid_type(value, "u32"));
}

}  // namespace json_read
