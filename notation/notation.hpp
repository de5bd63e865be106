#pragma once

// Reader and writer of the structured text notation of the game's ".ron" data files.
//
// The notation:
//   record     Name(field: value, other: value)   the name is optional: (field: value)
//   tuple      Name(1, 2)  or  (1, 2)              a tuple record, a pair, a tuple
//   list       [a, b, c]
//   map        {"key": value, "other": value}
//   text       "with \"escapes\" \\ \n \t \u{e4}"  or raw: r"C:\path", r#"say "hi""#
//   integer    42  -7  1_000  0x1F  0b101  0o17
//   float      1.5  -0.25  3e-2  inf  NaN
//   boolean    true  false
//   variant    Forward   Launch(30, 120)
//   optional   None   Some(value)   or the value itself (implicit Some, on by default)
//   comments   // to the end of the line   /* block, may nest */
// Trailing commas are allowed everywhere. Nesting is limited (128 by default).
//
// Each record type is described once, as a table of its fields; reading, checking and
// writing all come from that table, so every record refuses alike:
//
//   struct Dash { std::int32_t speed = 0; std::uint16_t frames = 10; };
//
//   // In the namespace of Dash (found by argument-dependent lookup):
//   const notation::Record<Dash>& describe(notation::Tag<Dash>) {
//       static const notation::Record<Dash> record{"Dash", {
//           notation::req<&Dash::speed>("speed"),
//           notation::opt<&Dash::frames>("frames"),  // left out: keeps Dash{}.frames
//       }};
//       return record;
//   }
//
//   enum class Dir : std::uint8_t { Up, Down };
//   const notation::Enum<Dir>& describe(notation::Tag<Dir>) {
//       static const notation::Enum<Dir> e{"Dir", {{"Up", Dir::Up}, {"Down", Dir::Down}}};
//       return e;
//   }
//
//   auto dash = notation::from_text<Dash>("Dash(speed: 90)");   // std::expected<Dash, Error>
//   if (!dash) fmt::print("{}\n", dash.error().text());         // "1:1-1:4: ..." etc.
//   std::string line = notation::to_text(*dash);                 // "(speed:90,frames:10)"
//
// Tuple records are described with notation::Shape::Tuple: the fields are then the values
// in order, all required: Record<Window>{"Window", Shape::Tuple, {req<&Window::a>("a"), ...}}.
//
// Variants with values are a std::variant of described records, chosen by record name:
//   struct Calm {};  struct Gust { std::int32_t force = 0; };
//   Record<Calm>{"Calm", Shape::Unit, {}};  Record<Gust>{"Gust", Shape::Tuple, {req<&Gust::force>("force")}};
//   std::variant<Calm, Gust> reads `Calm` or `Gust(3)`.
//
// Built in: every integer type (checked against its width and signedness), float, double,
// bool, std::string, std::vector, std::optional, std::pair, std::tuple, std::array,
// std::map, std::unordered_map and std::variant. A type the tables cannot express (a tagged
// record whose payload lives in plain fields, say) gets a specialisation of notation::Codec<T>:
//   static std::expected<void, Error> read(Reader&, T&);
//   static void write(Writer&, const T&);
// built from the Reader and Writer primitives below (see Codec<std::pair> for the pattern).
//
// Modes: Mode::Strict refuses unknown fields; Mode::Tolerant skips them with their values.
// Both refuse a repeated field, a missing required field, a record name that is not the
// record's own, and anything but white space and comments after the top-level value.
// Texts must be valid UTF-8. A map given a key twice keeps the last value.
//
// Errors: Error::text() is "line:col: message" for a fault at one character and
// "line:col-line:col: message" for a stretch such as a name or a number; a missing field is
// reported at the record's closing parenthesis. Reading stops at the first fault.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace notation {

// 1-based line and column; columns count characters (UTF-8 code points).
struct Pos {
  std::uint32_t line = 1;
  std::uint32_t col = 1;

  friend bool operator==(const Pos&, const Pos&) = default;
};

// A stretch of text from the first to the last character, both inclusive.
struct Span {
  Pos start;
  Pos end;

  friend bool operator==(const Span&, const Span&) = default;
};

struct Error {
  Span span;
  std::string message;

  // "3:7" for one character, "3:7-3:12" for a stretch.
  std::string where() const;
  // where() + ": " + message.
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;
};

enum class Mode : std::uint8_t { Strict, Tolerant };

struct Options {
  Mode mode = Mode::Strict;
  bool implicit_some = true;
  std::size_t max_depth = 128;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Propagates a failed Status or Result out of a function returning Status.
#define NOTATION_TRY(expr)                             \
  do {                                                 \
    if (auto notation_try_ = (expr); !notation_try_) { \
      return std::unexpected(notation_try_.error());   \
    }                                                  \
  } while (false)

// ---------------------------------------------------------------------------------------
// Tokens and the reader

enum class TokenKind : std::uint8_t { End, Ident, Int, Float, Text, Punct };

// An integer as written: magnitude and sign; `overflow` when it exceeds 64 bits.
struct Integer {
  std::uint64_t magnitude = 0;
  bool negative = false;
  bool overflow = false;
};

struct Token {
  TokenKind kind = TokenKind::End;
  Span span;
  std::string_view raw;  // the token as it stands in the text
  char punct = 0;        // ( ) [ ] { } , :
  Integer integer;
  double number = 0.0;
  std::string text;  // a text token's decoded value
};

// Reads values from one text. Pulls tokens lazily, so a fault is reported where reading
// stops, and a refusal early in the text is not masked by a fault further on.
class Reader {
 public:
  explicit Reader(std::string_view text, Options options = {});

  const Options& options() const { return options_; }

  // The next token (ahead = 0) or the one after it (ahead = 1), without taking it.
  Result<const Token*> peek(std::size_t ahead = 0);
  // Takes the next token.
  Result<Token> next();

  // Takes the next token if it is this punctuation; tells whether it did.
  Result<bool> accept(char punct);
  // Takes the next token, which must be this punctuation.
  Result<Token> expect(char punct, std::string_view what);
  // True when the next token is the identifier `name` (not taken).
  Result<bool> at_ident(std::string_view name);

  // Brackets count towards the nesting limit: open after taking an opening bracket,
  // close after taking its closing one.
  Status open(const Span& at);
  void close() { --depth_; }

  // Skips one value of any shape (used for unknown fields in tolerant mode).
  Status skip_value();

  // After the top-level value: only white space and comments may follow.
  Status finish();

  // Builds an error at a span.
  static Error fail(const Span& at, std::string message);

 private:
  Result<Token> lex();
  Status skip_blank();
  Status skip_char(std::string* into = nullptr);  // one UTF-8 character, kept in `into` if given
  Result<Token> lex_number();
  Result<Token> lex_text();
  Result<Token> lex_raw_text();
  Result<std::uint32_t> lex_escape();
  void advance();
  Pos here() const { return pos_; }

  std::string_view src_;
  std::size_t at_ = 0;
  Pos pos_;
  Pos last_;  // position of the last character taken
  Options options_;
  std::size_t depth_ = 0;
  std::array<Token, 2> ahead_{};
  std::size_t buffered_ = 0;
  // A token that failed to lex may have been partly consumed; every later look at the
  // text must meet the same fault rather than lex on from the middle of it.
  std::optional<Error> broken_;
};

// ---------------------------------------------------------------------------------------
// The writer

struct WriteOptions {
  // Compact: one line, no spaces, no record names. Pretty: one field per line,
  // indented by four, record names written.
  bool pretty = false;
};

class Writer {
 public:
  explicit Writer(WriteOptions options = {}) : options_(options) {}

  const WriteOptions& options() const { return options_; }
  bool pretty() const { return options_.pretty; }

  void raw(std::string_view s) { out_ += s; }
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void number(double v);
  void boolean(bool v) { out_ += v ? "true" : "false"; }
  void text(std::string_view s);  // quoted, escaped

  // Records, lists and maps: open the bracket, call element() before each element,
  // close it. Pretty output puts each element on its own line.
  void open(char bracket);
  void element();
  void close(char bracket);
  void key(std::string_view name);  // "name:" (pretty "name: ")
  void colon();                     // between a map key and its value

  // Tuples, pairs and payloads stay on one line: call inline_separator() between values.
  void inline_separator() { out_ += options_.pretty ? ", " : ","; }

  std::string take() { return std::move(out_); }
  const std::string& str() const { return out_; }

 private:
  void newline();

  WriteOptions options_;
  std::string out_;
  std::vector<bool> filled_;  // per open bracket: has it got an element yet
};

// ---------------------------------------------------------------------------------------
// Describing records and enumerations

template <class T>
struct Tag {};

template <class T>
struct Codec;

// One field of a record, type-erased so that the reading loop and its messages exist once.
struct Field {
  std::string_view name;
  bool required = true;
  Status (*read)(Reader&, void*) = nullptr;
  void (*write)(Writer&, const void*) = nullptr;
};

// Fields: Name(a: 1, b: 2). Tuple: Name(1, 2). Unit: the bare name, no fields (for the
// value-less alternatives of a std::variant).
enum class Shape : std::uint8_t { Fields, Tuple, Unit };

struct RecordInfo {
  std::string_view name;
  Shape shape = Shape::Fields;
  std::vector<Field> fields;
  std::string quoted;  // "`Name`", or "`Name` with N values" for a tuple record; for refusals

  RecordInfo(std::string_view name_, Shape shape_, std::initializer_list<Field> fields_)
      : name(name_), shape(shape_), fields(fields_) {
    // Appended piece by piece: GCC 12 at -O3 misreads `"`" + std::string(...)` as an
    // overlapping copy and fails the build with -Werror=restrict.
    quoted.append("`").append(name_).append("`");
    if (shape == Shape::Tuple) {
      quoted.append(" with ").append(std::to_string(fields.size()));
      quoted.append(fields.size() == 1 ? " value" : " values");
    }
  }
};

template <class T>
struct Record {
  RecordInfo info;

  Record(std::string_view name, std::initializer_list<Field> fields) : info(name, Shape::Fields, fields) {}
  Record(std::string_view name, Shape shape, std::initializer_list<Field> fields) : info(name, shape, fields) {}
};

struct EnumInfo {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::uint64_t>> variants;  // in index order
};

template <class E>
struct Enum {
  EnumInfo info;

  Enum(std::string_view name, std::initializer_list<std::pair<std::string_view, E>> variants) : info{name, {}} {
    for (const auto& [n, v] : variants) {
      info.variants.emplace_back(n, static_cast<std::uint64_t>(v));
    }
  }
};

namespace detail {

template <class M>
struct member;
template <class C, class T>
struct member<T C::*> {
  using owner = C;
  using type = T;
};

template <auto Member>
Field make_field(std::string_view name, bool required) {
  using Owner = typename member<decltype(Member)>::owner;
  using Type = typename member<decltype(Member)>::type;
  return Field{name, required,
               [](Reader& r, void* obj) -> Status { return Codec<Type>::read(r, static_cast<Owner*>(obj)->*Member); },
               [](Writer& w, const void* obj) { Codec<Type>::write(w, static_cast<const Owner*>(obj)->*Member); }};
}

// The non-template cores.
Status read_record(Reader& r, const RecordInfo& info, void* obj);
// `named` writes the record's name even in the compact form (variants need it).
void write_record(Writer& w, const RecordInfo& info, const void* obj, bool named = false);
Status unknown_alternative(const Token& t, const std::vector<std::string_view>& names);
Result<std::uint64_t> read_variant(Reader& r, const EnumInfo& info);
void write_variant(Writer& w, const EnumInfo& info, std::uint64_t value);
Status read_integer(Reader& r, std::int64_t lo, std::uint64_t hi, std::string_view type, Integer& out);
Status read_text(Reader& r, std::string& out);
Result<bool> read_bool(Reader& r);
Result<double> read_number(Reader& r);
// A tuple of `n` values: the opening bracket, then `one(i)` for each, then the closing one.
// `what` names the tuple in the refusal of a wrong count.
template <class F>
Status read_tuple(Reader& r, std::size_t n, std::string_view what, F&& one);
Status tuple_count_error(const Span& at, std::string_view what, std::optional<std::size_t> found);

template <class F>
Status read_tuple(Reader& r, std::size_t n, std::string_view what, F&& one) {
  auto open = r.expect('(', what);
  NOTATION_TRY(open);
  NOTATION_TRY(r.open(open->span));
  for (std::size_t i = 0; i < n; ++i) {
    auto t = r.peek();
    NOTATION_TRY(t);
    if ((*t)->kind == TokenKind::Punct && (*t)->punct == ')') {
      return tuple_count_error((*t)->span, what, i);
    }
    NOTATION_TRY(one(i));
    auto t2 = r.peek();
    NOTATION_TRY(t2);
    if ((*t2)->kind == TokenKind::Punct && (*t2)->punct == ',') {
      NOTATION_TRY(r.next());
    } else if (!((*t2)->kind == TokenKind::Punct && (*t2)->punct == ')')) {
      return std::unexpected(Reader::fail((*t2)->span, "expected `,` or `)`"));
    }
  }
  auto t = r.peek();
  NOTATION_TRY(t);
  if (!((*t)->kind == TokenKind::Punct && (*t)->punct == ')')) {
    return tuple_count_error((*t)->span, what, std::nullopt);
  }
  NOTATION_TRY(r.next());
  r.close();
  return {};
}

template <class T>
concept Described = requires {
  describe(Tag<T>{});
};

template <class T>
struct is_record : std::false_type {};
template <class T>
struct is_record<Record<T>> : std::true_type {};

}  // namespace detail

// A required field: refused when left out.
template <auto Member>
Field req(std::string_view name) {
  return detail::make_field<Member>(name, true);
}

// A field that may be left out: it then keeps the value of a default-constructed record.
template <auto Member>
Field opt(std::string_view name) {
  return detail::make_field<Member>(name, false);
}

// ---------------------------------------------------------------------------------------
// Codecs

// Records and enumerations described with describe(Tag<T>).
template <class T>
struct Codec {
  static_assert(detail::Described<T>, "no describe(notation::Tag<T>) and no notation::Codec<T>");

  static Status read(Reader& r, T& out) {
    const auto& d = describe(Tag<T>{});
    if constexpr (detail::is_record<std::decay_t<decltype(d)>>::value) {
      return detail::read_record(r, d.info, &out);
    } else {
      auto v = detail::read_variant(r, d.info);
      NOTATION_TRY(v);
      out = static_cast<T>(*v);
      return {};
    }
  }

  static void write(Writer& w, const T& v) {
    const auto& d = describe(Tag<T>{});
    if constexpr (detail::is_record<std::decay_t<decltype(d)>>::value) {
      detail::write_record(w, d.info, &v);
    } else {
      detail::write_variant(w, d.info, static_cast<std::uint64_t>(v));
    }
  }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Codec<T> {
  static std::string_view type_name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
      case 1: return s ? "signed 8-bit" : "unsigned 8-bit";
      case 2: return s ? "signed 16-bit" : "unsigned 16-bit";
      case 4: return s ? "signed 32-bit" : "unsigned 32-bit";
      default: return s ? "signed 64-bit" : "unsigned 64-bit";
    }
  }

  static Status read(Reader& r, T& out) {
    Integer v;
    NOTATION_TRY(detail::read_integer(r, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                                      static_cast<std::uint64_t>(std::numeric_limits<T>::max()), type_name(), v));
    if (v.negative) {
      // In range, so the magnitude is at most 2^63 and the negation cannot overflow.
      out = static_cast<T>(-static_cast<std::int64_t>(v.magnitude - 1) - 1);
    } else {
      out = static_cast<T>(v.magnitude);
    }
    return {};
  }

  static void write(Writer& w, const T& v) {
    if constexpr (std::is_signed_v<T>) {
      w.integer(static_cast<std::int64_t>(v));
    } else {
      w.unsigned_integer(static_cast<std::uint64_t>(v));
    }
  }
};

template <>
struct Codec<bool> {
  static Status read(Reader& r, bool& out) {
    auto v = detail::read_bool(r);
    NOTATION_TRY(v);
    out = *v;
    return {};
  }
  static void write(Writer& w, const bool& v) { w.boolean(v); }
};

template <class T>
requires std::is_floating_point_v<T>
struct Codec<T> {
  static Status read(Reader& r, T& out) {
    auto v = detail::read_number(r);
    NOTATION_TRY(v);
    out = static_cast<T>(*v);
    return {};
  }
  static void write(Writer& w, const T& v) { w.number(static_cast<double>(v)); }
};

template <>
struct Codec<std::string> {
  static Status read(Reader& r, std::string& out) { return detail::read_text(r, out); }
  static void write(Writer& w, const std::string& v) { w.text(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static Status read(Reader& r, std::optional<T>& out) {
    auto t = r.peek();
    NOTATION_TRY(t);
    auto after = r.peek(1);
    const bool call = after && (*after)->kind == TokenKind::Punct && (*after)->punct == '(';
    if ((*t)->kind == TokenKind::Ident && (*t)->raw == "None" && !call) {
      NOTATION_TRY(r.next());
      out.reset();
      return {};
    }
    if ((*t)->kind == TokenKind::Ident && (*t)->raw == "Some" && call) {
      NOTATION_TRY(r.next());
      auto open = r.next();
      NOTATION_TRY(open);
      NOTATION_TRY(r.open(open->span));
      T value{};
      NOTATION_TRY(Codec<T>::read(r, value));
      NOTATION_TRY(r.accept(','));
      NOTATION_TRY(r.expect(')', "`)` after the value of `Some`"));
      r.close();
      out = std::move(value);
      return {};
    }
    if (!r.options().implicit_some) {
      return std::unexpected(Reader::fail((*t)->span, "expected `None` or `Some(...)`"));
    }
    T value{};
    NOTATION_TRY(Codec<T>::read(r, value));
    out = std::move(value);
    return {};
  }

  static void write(Writer& w, const std::optional<T>& v) {
    if (!v) {
      w.raw("None");
      return;
    }
    w.raw("Some(");
    Codec<T>::write(w, *v);
    w.raw(")");
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static Status read(Reader& r, std::vector<T>& out) {
    out.clear();
    auto open = r.expect('[', "a list `[...]`");
    NOTATION_TRY(open);
    NOTATION_TRY(r.open(open->span));
    for (;;) {
      auto closed = r.accept(']');
      NOTATION_TRY(closed);
      if (*closed) break;
      T value{};
      NOTATION_TRY(Codec<T>::read(r, value));
      out.push_back(std::move(value));
      auto comma = r.accept(',');
      NOTATION_TRY(comma);
      if (!*comma) {
        NOTATION_TRY(r.expect(']', "`,` or `]`"));
        break;
      }
    }
    r.close();
    return {};
  }

  static void write(Writer& w, const std::vector<T>& v) {
    w.open('[');
    for (const auto& e : v) {
      w.element();
      Codec<T>::write(w, e);
    }
    w.close(']');
  }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static Status read(Reader& r, std::array<T, N>& out) {
    static const std::string what = "a tuple of " + std::to_string(N) + " values";
    return detail::read_tuple(r, N, what, [&](std::size_t i) { return Codec<T>::read(r, out[i]); });
  }
  static void write(Writer& w, const std::array<T, N>& v) {
    w.raw("(");
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0) w.inline_separator();
      Codec<T>::write(w, v[i]);
    }
    w.raw(")");
  }
};

template <class... Ts>
struct Codec<std::tuple<Ts...>> {
  static Status read(Reader& r, std::tuple<Ts...>& out) {
    static const std::string what = "a tuple of " + std::to_string(sizeof...(Ts)) + " values";
    return detail::read_tuple(r, sizeof...(Ts), what,
                              [&](std::size_t i) { return read_at(r, out, i, std::index_sequence_for<Ts...>{}); });
  }
  static void write(Writer& w, const std::tuple<Ts...>& v) {
    w.raw("(");
    std::size_t i = 0;
    std::apply(
        [&](const auto&... e) {
          ((i++ > 0 ? w.inline_separator() : void(), Codec<std::decay_t<decltype(e)>>::write(w, e)), ...);
        },
        v);
    w.raw(")");
  }

 private:
  template <std::size_t... I>
  static Status read_at(Reader& r, std::tuple<Ts...>& out, std::size_t i, std::index_sequence<I...>) {
    Status s{};
    ((i == I ? (s = Codec<std::tuple_element_t<I, std::tuple<Ts...>>>::read(r, std::get<I>(out)), 0) : 0), ...);
    return s;
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static Status read(Reader& r, std::pair<A, B>& out) {
    return detail::read_tuple(r, 2, "a pair of 2 values", [&](std::size_t i) {
      return i == 0 ? Codec<A>::read(r, out.first) : Codec<B>::read(r, out.second);
    });
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.raw("(");
    Codec<A>::write(w, v.first);
    w.inline_separator();
    Codec<B>::write(w, v.second);
    w.raw(")");
  }
};

// A variant carrying values: each alternative is a described record and is chosen by the
// record's name, which is therefore always written: Stagger, Launch(30, 120), Spell(kind: 2).
template <class... Ts>
struct Codec<std::variant<Ts...>> {
  static_assert((detail::Described<Ts> && ...), "every alternative needs describe(notation::Tag<T>)");

  static Status read(Reader& r, std::variant<Ts...>& out) {
    auto t = r.peek();
    NOTATION_TRY(t);
    const std::string_view name = (*t)->kind == TokenKind::Ident ? (*t)->raw : std::string_view{};
    Status s = std::unexpected(Error{});
    bool found = false;
    (void)((try_one<Ts>(r, name, out, s, found) || ...));
    if (!found) return detail::unknown_alternative(**t, names());
    return s;
  }

  static void write(Writer& w, const std::variant<Ts...>& v) {
    std::visit(
        [&](const auto& alt) {
          using A = std::decay_t<decltype(alt)>;
          detail::write_record(w, describe(Tag<A>{}).info, &alt, true);
        },
        v);
  }

 private:
  template <class A>
  static bool try_one(Reader& r, std::string_view name, std::variant<Ts...>& out, Status& s, bool& found) {
    if (name.empty() || describe(Tag<A>{}).info.name != name) return false;
    found = true;
    A alt{};
    s = Codec<A>::read(r, alt);
    if (s) out = std::move(alt);
    return true;
  }

  static const std::vector<std::string_view>& names() {
    static const std::vector<std::string_view> all{describe(Tag<Ts>{}).info.name...};
    return all;
  }
};

namespace detail {

// Maps keep the last value of a key given twice.
template <class M>
struct MapCodec {
  using K = typename M::key_type;
  using V = typename M::mapped_type;

  static Status read(Reader& r, M& out) {
    out.clear();
    auto open = r.expect('{', "a map `{...}`");
    NOTATION_TRY(open);
    NOTATION_TRY(r.open(open->span));
    for (;;) {
      auto closed = r.accept('}');
      NOTATION_TRY(closed);
      if (*closed) break;
      K key{};
      NOTATION_TRY(Codec<K>::read(r, key));
      NOTATION_TRY(r.expect(':', "`:` after a map key"));
      V value{};
      NOTATION_TRY(Codec<V>::read(r, value));
      out.insert_or_assign(std::move(key), std::move(value));
      auto comma = r.accept(',');
      NOTATION_TRY(comma);
      if (!*comma) {
        NOTATION_TRY(r.expect('}', "`,` or `}`"));
        break;
      }
    }
    r.close();
    return {};
  }

  static void write(Writer& w, const M& m) {
    w.open('{');
    for (const auto& [k, v] : m) {
      w.element();
      Codec<K>::write(w, k);
      w.colon();
      Codec<V>::write(w, v);
    }
    w.close('}');
  }
};

}  // namespace detail

template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> : detail::MapCodec<std::map<K, V, C, A>> {};

template <class K, class V, class H, class E, class A>
struct Codec<std::unordered_map<K, V, H, E, A>> : detail::MapCodec<std::unordered_map<K, V, H, E, A>> {};

// ---------------------------------------------------------------------------------------
// Entry points

// Reads exactly one value of T from the whole text.
template <class T>
Result<T> from_text(std::string_view text, Options options = {}) {
  Reader r(text, options);
  T value{};
  if (auto s = Codec<T>::read(r, value); !s) {
    return std::unexpected(s.error());
  }
  if (auto s = r.finish(); !s) {
    return std::unexpected(s.error());
  }
  return value;
}

// Writes one value; the compact form has no white space and no record names.
template <class T>
std::string to_text(const T& value, WriteOptions options = {}) {
  Writer w(options);
  Codec<T>::write(w, value);
  return w.take();
}

}  // namespace notation
