/*
 * Turns JSON text into a tree of nodes that remember where they were read. `parse` hands the
 * library's event parser a pair of `Cursor`s, which advance a shared `Tracker` with each character
 * consumed, and a `Builder`, which copies the tracker's position into each node as its event
 * arrives. The builder keeps a stack of open containers, so a new value goes to the innermost one,
 * or becomes the root when none is open. A handler that returns false stops the parse, and its
 * message comes back as the error.
 */
#include "kestrune_game/json.hpp"

#include <iterator>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kestrune::json {
namespace {

// The parser pulls characters one at a time through this iterator, so the tracker always knows
// how far it has read.
struct Tracker {
  Position pos;
};

class Cursor {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  Cursor() = default;
  Cursor(const char* p, Tracker* t) : p_(p), t_(t) {}
  reference operator*() const { return *p_; }
  // The tracker moves only here, so a position is that of the last character consumed: in
  // `{"a":1}` the key gets column 4, its closing quote. A newline sets column 0, so the first
  // character of the next line is column 1.
  Cursor& operator++() {
    if (*p_ == '\n') {
      ++t_->pos.line;
      t_->pos.column = 0;
    } else {
      ++t_->pos.column;
    }
    ++p_;
    return *this;
  }
  // The returned copy shares the tracker, so advancing it as well would count the same character
  // twice.
  Cursor operator++(int) {
    Cursor old = *this;
    ++*this;
    return old;
  }
  // Only the text pointers are compared, so empty input ends at once without a read.
  bool operator==(const Cursor& o) const { return p_ == o.p_; }

 private:
  const char* p_ = nullptr;
  Tracker* t_ = nullptr;
};

class Builder {
 public:
  using number_integer_t = std::int64_t;
  using number_unsigned_t = std::uint64_t;
  using number_float_t = double;
  using string_t = std::string;
  using binary_t = nlohmann::json::binary_t;

  explicit Builder(const Tracker& t) : t_(t) {}

  bool null() { return put(Node{}); }
  bool boolean(bool b) {
    Node n;
    n.kind = Kind::Bool;
    n.boolean = b;
    return put(std::move(n));
  }
  bool number_integer(std::int64_t v) {
    Node n;
    if (v >= 0) {  // "-0" arrives here
      n.kind = Kind::Unsigned;
      n.number = static_cast<std::uint64_t>(v);
    } else {
      // A `Negative` node therefore holds a value below zero, and zero has just one form,
      // `Unsigned`.
      n.kind = Kind::Negative;
      n.negative = v;
    }
    return put(std::move(n));
  }
  bool number_unsigned(std::uint64_t v) {
    Node n;
    n.kind = Kind::Unsigned;
    n.number = v;
    return put(std::move(n));
  }
  // Integers too large for 64 bits also arrive here, such as 18446744073709551616, and become
  // `Float`.
  bool number_float(double v, const std::string&) {
    Node n;
    n.kind = Kind::Float;
    n.fraction = v;
    return put(std::move(n));
  }
  bool string(std::string& s) {
    Node n;
    n.kind = Kind::String;
    n.text = std::move(s);
    return put(std::move(n));
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Kind::Object); }
  // The key's value arrives as the next event and lands in `items` of the same node, which keeps
  // `keys`, `key_at` and `items` in step. A repeated key is simply appended again.
  bool key(std::string& k) {
    Node& top = *stack_.back();
    top.keys.push_back(std::move(k));
    top.key_at.push_back(t_.pos);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drops the library's tag, so `[json.exception.parse_error.101] parse error at ...` starts at
    // `parse error`.
    if (auto bracket = what.find("] "); what.starts_with("[json.exception.") && bracket != what.npos) {
      what.remove_prefix(bracket + 2);
    }
    error_ = std::string(what);
    return false;
  }

  Node root;
  std::string error_;

 private:
  bool put(Node n) {
    n.at = t_.pos;
    if (stack_.empty()) {
      root = std::move(n);
    } else {
      stack_.back()->items.push_back(std::move(n));
    }
    return true;
  }
  bool open(Kind kind) {
    // The check precedes the push: 128 nested containers are accepted and the 129th is refused.
    if (stack_.size() >= MAX_DEPTH) {
      error_ = fmt::format("recursion limit exceeded at line {} column {}", t_.pos.line, t_.pos.column);
      return false;
    }
    Node n;
    n.kind = kind;
    // Stamped on opening, so a container's position is its opening bracket and `close` leaves it
    // alone.
    n.at = t_.pos;
    if (stack_.empty()) {
      root = std::move(n);
      stack_.push_back(&root);
    } else {
      auto& items = stack_.back()->items;
      items.push_back(std::move(n));
      stack_.push_back(&items.back());
    }
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  const Tracker& t_;
  std::vector<Node*> stack_;  // pointers stay valid: only the innermost open node's list grows
};

}  // namespace

std::string Node::where() const { return fmt::format("line {} column {}", at.line, at.column); }

std::string fault(const Node& n, std::string_view problem) { return fmt::format("{} at {}", problem, n.where()); }

std::string describe(const Node& n) {
  switch (n.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return fmt::format("boolean `{}`", n.boolean);
    case Kind::Unsigned:
      return fmt::format("integer `{}`", n.number);
    case Kind::Negative:
      return fmt::format("integer `{}`", n.negative);
    case Kind::Float:
      return fmt::format("floating point `{}`", n.fraction);
    case Kind::String:
      return fmt::format("string \"{}\"", n.text);
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  // Reached only if `kind` holds a value outside the enumeration.
  return "value";
}

std::expected<Node, std::string> parse(std::string_view text) {
  // The parser would step over a byte-order mark silently; the save file must not start with one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(std::string("expected value at line 1 column 1"));
  }
  // Declared first because the builder and both cursors keep pointing at it.
  Tracker tracker;
  Builder builder(tracker);
  Cursor first(text.data(), &tracker);
  Cursor last(text.data() + text.size(), &tracker);
  // The `true` refuses anything but white space after the value, and the `false` makes comments an
  // error.
  bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false);
  if (!ok) {
    // A handler can return false without leaving a message, as `binary` does, so the tracker's
    // position supplies one.
    if (builder.error_.empty()) {
      builder.error_ = fmt::format("unreadable document at line {} column {}", tracker.pos.line, tracker.pos.column);
    }
    return std::unexpected(std::move(builder.error_));
  }
  return std::move(builder.root);
}

}  // namespace kestrune::json
