/*
 * Turns text into tokens and tokens into values guided by field tables, and writes values back as
 * text. The lexer cuts one token at a time on demand; a two-token buffer sits between it and the
 * parsing helpers, which look ahead through that buffer and never touch the text themselves. A
 * record reader matches field names against its table and calls the stored function for that
 * field, which may recurse. Faults travel up as an error with a span, and neither nesting depth
 * nor half-filled output is rolled back on the way. On the output side, a stack with one entry per
 * open bracket decides commas and indentation.
 */
#include "notation/notation.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace notation {

namespace {

// Compares plain ASCII ranges, so the result does not depend on the locale and a byte of a
// multi-byte character never counts as part of a name.
bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// Gives -1 both for a character that is no digit and for a digit too large for the base: '9' is 9
// in base 16 but -1 in base 8. Callers treat -1 as the end of a run of digits.
int digit_value(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  }
  return v < base ? v : -1;
}

// Expects a code point that lex_escape has already checked, since nothing here refuses surrogates
// or values above 10FFFF. For E4 the second branch applies: E4 >> 6 is 3, giving C3, and the low
// six bits are 24, giving A4.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (b < 0x80) return 1;
  // C0 and C1 are left out because they could only begin an overlong form of an ASCII character.
  // 80 to BF are continuation bytes, and F5 upwards would lie beyond 10FFFF.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07u;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the following bytes without a bounds check of its own.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  // Indexed by sequence length: the smallest code point that needs that many bytes. E0 80 AF
  // decodes to 2F, below 800, so it is refused as overlong; ED A0 80 decodes to D800 and is
  // refused as a surrogate.
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string describe_token(const Token& t) {
  switch (t.kind) {
    case TokenKind::End: return "the end of the text";
    case TokenKind::Punct: return std::string("`") + t.punct + "`";
    case TokenKind::Ident: return "`" + std::string(t.raw) + "`";
    case TokenKind::Int: return "the integer `" + std::string(t.raw) + "`";
    case TokenKind::Float: return "the number `" + std::string(t.raw) + "`";
    case TokenKind::Text: return "a text";
  }
  return "something else";
}

bool is_punct(const Token& t, char c) { return t.kind == TokenKind::Punct && t.punct == c; }

std::string name_list(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::string Error::where() const {
  std::string out = std::to_string(span.start.line) + ":" + std::to_string(span.start.col);
  if (span.end != span.start) {
    out += "-" + std::to_string(span.end.line) + ":" + std::to_string(span.end.col);
  }
  return out;
}

std::string Error::text() const { return where() + ": " + message; }

// ---------------------------------------------------------------------------------------

Reader::Reader(std::string_view text, Options options) : src_(text), options_(options) {}

Error Reader::fail(const Span& at, std::string message) { return Error{at, std::move(message)}; }

// Takes one byte and needs at_ to be inside the text. The column moves on the first byte of a
// character only, so the continuation bytes of a multi-byte character leave pos_ and last_ alone.
// last_ then names the character just taken, which is what the inclusive end of a span needs.
void Reader::advance() {
  const char c = src_[at_];
  ++at_;
  if (c == '\n') {
    last_ = pos_;
    ++pos_.line;
    pos_.col = 1;
  } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
    last_ = pos_;
    ++pos_.col;
  }
}

// Checks the whole sequence before taking any of it, so a bad byte is reported at its own
// position. Needs at_ to be inside the text.
Status Reader::skip_char(std::string* into) {
  const std::size_t n = utf8_length(src_, at_);
  if (n == 0) {
    return std::unexpected(fail({pos_, pos_}, "the text is not valid UTF-8"));
  }
  if (into != nullptr) into->append(src_.substr(at_, n));
  for (std::size_t k = 0; k < n; ++k) advance();
  return {};
}

// Stops at the first character that is neither blank nor part of a comment, or at the end of the
// text. A lone `/` is left in place for lex() to refuse. Comment contents go through skip_char, so
// they too must be valid UTF-8.
Status Reader::skip_blank() {
  for (;;) {
    if (at_ >= src_.size()) return {};
    const char c = src_[at_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      advance();
      continue;
    }
    if (c == '/' && at_ + 1 < src_.size() && src_[at_ + 1] == '/') {
      // Leaves the newline itself for the next round of the outer loop, which takes it as white
      // space.
      while (at_ < src_.size() && src_[at_] != '\n') {
        NOTATION_TRY(skip_char());
      }
      continue;
    }
    if (c == '/' && at_ + 1 < src_.size() && src_[at_ + 1] == '*') {
      const Pos start = pos_;
      advance();
      advance();
      std::size_t nested = 1;
      while (nested > 0) {
        if (at_ >= src_.size()) {
          return std::unexpected(fail({start, Pos{start.line, start.col + 1}}, "block comment is never closed"));
        }
        if (src_[at_] == '*' && at_ + 1 < src_.size() && src_[at_ + 1] == '/') {
          advance();
          advance();
          --nested;
        } else if (src_[at_] == '/' && at_ + 1 < src_.size() && src_[at_ + 1] == '*') {
          advance();
          advance();
          ++nested;
        } else {
          NOTATION_TRY(skip_char());
        }
      }
      continue;
    }
    return {};
  }
}

// Returns a code point rather than bytes; lex_text encodes it. Errors run from the backslash to
// the last character taken, so the whole faulty escape is marked.
Result<std::uint32_t> Reader::lex_escape() {
  // At the backslash.
  const Pos start = pos_;
  advance();
  if (at_ >= src_.size()) {
    return std::unexpected(fail({start, start}, "text is never closed"));
  }
  const char c = src_[at_];
  advance();
  switch (c) {
    case '\\': return static_cast<std::uint32_t>('\\');
    case '"': return static_cast<std::uint32_t>('"');
    case '\'': return static_cast<std::uint32_t>('\'');
    case '/': return static_cast<std::uint32_t>('/');
    case 'n': return static_cast<std::uint32_t>('\n');
    case 'r': return static_cast<std::uint32_t>('\r');
    case 't': return static_cast<std::uint32_t>('\t');
    case 'b': return static_cast<std::uint32_t>('\b');
    case 'f': return static_cast<std::uint32_t>('\f');
    case '0': return 0u;
    case 'x': {
      std::uint32_t v = 0;
      for (int k = 0; k < 2; ++k) {
        const int d = at_ < src_.size() ? digit_value(src_[at_], 16) : -1;
        if (d < 0) {
          return std::unexpected(fail({start, last_}, "`\\x` needs two hex digits"));
        }
        v = v * 16 + static_cast<std::uint32_t>(d);
        advance();
      }
      if (v > 0x7F) {
        return std::unexpected(fail({start, last_}, "`\\x` escapes go up to 7F"));
      }
      return v;
    }
    case 'u': {
      if (at_ >= src_.size() || src_[at_] != '{') {
        return std::unexpected(fail({start, last_}, "expected `\\u{...}`"));
      }
      advance();
      std::uint32_t v = 0;
      std::size_t digits = 0;
      while (at_ < src_.size() && src_[at_] != '}') {
        const int d = digit_value(src_[at_], 16);
        if (d < 0 || digits == 6) {
          return std::unexpected(fail({start, pos_}, "expected one to six hex digits in `\\u{...}`"));
        }
        v = v * 16 + static_cast<std::uint32_t>(d);
        ++digits;
        advance();
      }
      // Reached with the closing brace missing because the text ended, or with empty braces.
      if (at_ >= src_.size() || digits == 0) {
        return std::unexpected(fail({start, last_}, "expected one to six hex digits in `\\u{...}`"));
      }
      advance();
      // append_utf8 relies on this check: without it a surrogate would be encoded into bytes that
      // are not valid UTF-8.
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        return std::unexpected(fail({start, last_}, "`\\u{...}` is not a character"));
      }
      return v;
    }
    default: return std::unexpected(fail({start, last_}, "unknown escape"));
  }
}

// Builds the decoded value in t.text piece by piece, while t.raw keeps the source form with quotes
// and escapes. A line break inside the quotes is an ordinary character here.
Result<Token> Reader::lex_text() {
  Token t;
  t.kind = TokenKind::Text;
  t.span.start = pos_;
  const std::size_t begin = at_;
  advance();  // opening quote
  for (;;) {
    if (at_ >= src_.size()) {
      return std::unexpected(fail({t.span.start, t.span.start}, "text is never closed"));
    }
    const char c = src_[at_];
    if (c == '"') {
      advance();
      break;
    }
    if (c == '\\') {
      auto cp = lex_escape();
      if (!cp) return std::unexpected(cp.error());
      append_utf8(t.text, *cp);
      continue;
    }
    NOTATION_TRY(skip_char(&t.text));
  }
  t.span.end = last_;
  t.raw = src_.substr(begin, at_ - begin);
  return t;
}

// Copies characters without looking at backslashes. The number of `#` before the opening quote
// fixes how many must follow the closing one.
Result<Token> Reader::lex_raw_text() {
  Token t;
  t.kind = TokenKind::Text;
  t.span.start = pos_;
  const std::size_t begin = at_;
  advance();  // r
  std::size_t hashes = 0;
  while (at_ < src_.size() && src_[at_] == '#') {
    ++hashes;
    advance();
  }
  if (at_ >= src_.size() || src_[at_] != '"') {
    return std::unexpected(fail({t.span.start, last_}, "expected `\"` to start a raw text"));
  }
  advance();
  for (;;) {
    if (at_ >= src_.size()) {
      return std::unexpected(fail({t.span.start, t.span.start}, "raw text is never closed"));
    }
    // In r#"say "hi""# the quote before `hi` and the first one after it have no `#` behind them,
    // so k stays 0 and they are content. The last quote gives k = 1, which matches and ends the
    // text.
    if (src_[at_] == '"') {
      std::size_t k = 0;
      while (k < hashes && at_ + 1 + k < src_.size() && src_[at_ + 1 + k] == '#') ++k;
      if (k == hashes) {
        // Takes the quote and its hashes together, hence one step more than there are hashes.
        for (std::size_t i = 0; i <= hashes; ++i) advance();
        break;
      }
    }
    NOTATION_TRY(skip_char(&t.text));
  }
  t.span.end = last_;
  t.raw = src_.substr(begin, at_ - begin);
  return t;
}

// Collects the value in two forms at once: an Integer for whole numbers and a cleaned string for
// floats. Which one counts is known only after a fraction or exponent has been looked for.
Result<Token> Reader::lex_number() {
  Token t;
  t.span.start = pos_;
  const std::size_t begin = at_;
  bool negative = false;
  if (src_[at_] == '+' || src_[at_] == '-') {
    negative = src_[at_] == '-';
    advance();
  }
  // Refuses a number that runs straight into a letter, digit, underscore or dot, and takes the
  // whole run so that the error covers it. `12abc`, `1.` and `0b12` all end here as one malformed
  // number instead of splitting into two tokens.
  auto finish_token = [&]() -> Result<Token> {
    if (at_ < src_.size() && (ident_char(src_[at_]) || src_[at_] == '.')) {
      while (at_ < src_.size() && (ident_char(src_[at_]) || src_[at_] == '.')) advance();
      t.span.end = last_;
      return std::unexpected(fail(t.span, "malformed number"));
    }
    t.span.end = last_;
    t.raw = src_.substr(begin, at_ - begin);
    return t;
  };
  // Only the signed forms `+inf` and `-inf` arrive here, because lex() handles the bare word. The
  // look at the fourth character keeps `+info` from being read as infinity.
  if (src_.substr(at_, 3) == "inf" && (at_ + 3 >= src_.size() || !ident_char(src_[at_ + 3]))) {
    for (int k = 0; k < 3; ++k) advance();
    t.kind = TokenKind::Float;
    t.number = negative ? -HUGE_VAL : HUGE_VAL;
    return finish_token();
  }
  int base = 10;
  if (at_ + 1 < src_.size() && src_[at_] == '0' &&
      (src_[at_ + 1] == 'x' || src_[at_ + 1] == 'b' || src_[at_ + 1] == 'o')) {
    base = src_[at_ + 1] == 'x' ? 16 : src_[at_ + 1] == 'b' ? 2 : 8;
    advance();
    advance();
  }
  Integer v;
  v.negative = negative;
  std::size_t digits = 0;
  // A leading `+` is dropped because std::from_chars accepts only a minus sign in front of a
  // number.
  std::string plain;  // the digits without separators, for floats
  if (negative) plain += '-';
  while (at_ < src_.size()) {
    const char c = src_[at_];
    // A separator needs a digit before it, so `0x_1` has no digits at this point and fails as
    // malformed.
    if (c == '_' && digits > 0) {
      advance();
      continue;
    }
    const int d = digit_value(c, base);
    if (d < 0) break;
    // Tests before multiplying, so the magnitude never wraps. With base 10 and magnitude
    // 1844674407370955161, a next digit 5 still fits and gives 2^64 - 1; a 6 sets the flag. From
    // then on the magnitude means nothing, but `plain` goes on collecting, so a float with a long
    // whole part is unaffected.
    if (v.magnitude > (UINT64_MAX - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) {
      v.overflow = true;
    } else {
      v.magnitude = v.magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    plain += c;
    ++digits;
    advance();
  }
  if (digits == 0) {
    t.span.end = last_;
    return std::unexpected(fail(t.span, "malformed number"));
  }
  bool is_float = false;
  // The dot belongs to the number only when a digit follows; otherwise it stays and finish_token
  // refuses it.
  if (base == 10 && at_ + 1 < src_.size() && src_[at_] == '.' && digit_value(src_[at_ + 1], 10) >= 0) {
    is_float = true;
    plain += '.';
    advance();
    while (at_ < src_.size() && (digit_value(src_[at_], 10) >= 0 || src_[at_] == '_')) {
      if (src_[at_] != '_') plain += src_[at_];
      advance();
    }
  }
  if (base == 10 && at_ < src_.size() && (src_[at_] == 'e' || src_[at_] == 'E')) {
    // Looks past the `e` and an optional sign before taking anything. `1e` and `1e+` therefore
    // stay integers with a letter behind them, which finish_token refuses.
    std::size_t k = at_ + 1;
    if (k < src_.size() && (src_[k] == '+' || src_[k] == '-')) ++k;
    if (k < src_.size() && digit_value(src_[k], 10) >= 0) {
      is_float = true;
      plain += 'e';
      advance();
      if (src_[at_] == '+' || src_[at_] == '-') {
        plain += src_[at_];
        advance();
      }
      while (at_ < src_.size() && digit_value(src_[at_], 10) >= 0) {
        plain += src_[at_];
        advance();
      }
    }
  }
  if (is_float) {
    t.kind = TokenKind::Float;
    const char* first = plain.data();
    const char* last = plain.data() + plain.size();
    // from_chars ignores the locale and reads just the characters given, so the separators had to
    // be removed first.
    auto [ptr, ec] = std::from_chars(first, last, t.number);
    if (ec == std::errc::result_out_of_range) {
      // Beyond the range of a double: infinite, or zero for tiny values.
      const bool tiny = plain.find("e-") != std::string::npos;
      t.number = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    } else if (ec != std::errc{} || ptr != last) {
      t.span.end = last_;
      return std::unexpected(fail(t.span, "malformed number"));
    }
  } else {
    t.kind = TokenKind::Int;
    t.integer = v;
  }
  return finish_token();
}

// Chooses the kind of token from its first character, with one more character of lookahead for raw
// texts. At the end of the text it yields an End token instead of an error.
Result<Token> Reader::lex() {
  NOTATION_TRY(skip_blank());
  Token t;
  if (at_ >= src_.size()) {
    t.kind = TokenKind::End;
    t.span = {pos_, pos_};
    return t;
  }
  const char c = src_[at_];
  switch (c) {
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case ',':
    case ':':
      t.kind = TokenKind::Punct;
      t.punct = c;
      t.span = {pos_, pos_};
      t.raw = src_.substr(at_, 1);
      advance();
      return t;
    case '"': return lex_text();
    default: break;
  }
  // Has to come before the identifier test, since `r` also begins ordinary names: `r"x"` is a raw
  // text, `run` a name.
  if (c == 'r' && at_ + 1 < src_.size() && (src_[at_ + 1] == '"' || src_[at_ + 1] == '#')) {
    return lex_raw_text();
  }
  if (ident_start(c)) {
    t.kind = TokenKind::Ident;
    t.span.start = pos_;
    const std::size_t begin = at_;
    while (at_ < src_.size() && ident_char(src_[at_])) advance();
    t.span.end = last_;
    t.raw = src_.substr(begin, at_ - begin);
    // These two words become floats here, so no later reader meets them as identifiers. `true`,
    // `false`, `None` and `Some` stay identifiers and are interpreted by whoever reads the value.
    if (t.raw == "NaN") {
      t.kind = TokenKind::Float;
      t.number = std::nan("");
    } else if (t.raw == "inf") {
      t.kind = TokenKind::Float;
      t.number = HUGE_VAL;
    }
    return t;
  }
  if ((c >= '0' && c <= '9') || c == '+' || c == '-') {
    return lex_number();
  }
  // Measures the whole character so that the message quotes it entire and not just its first byte.
  const std::size_t n = utf8_length(src_, at_);
  if (n == 0) {
    return std::unexpected(fail({pos_, pos_}, "the text is not valid UTF-8"));
  }
  return std::unexpected(fail({pos_, pos_}, "unexpected character `" + std::string(src_.substr(at_, n)) + "`"));
}

// Fills the two-slot buffer as far as needed, so `ahead` may be 0 or 1 only. The pointer refers to
// a buffer slot: a later next() moves that token away, so take what is needed from it first. The
// views in a token point into the source text, which must outlive them.
Result<const Token*> Reader::peek(std::size_t ahead) {
  while (buffered_ <= ahead) {
    // Nothing is lexed beyond the end; looking one further returns the same End token.
    if (buffered_ > 0 && ahead_[buffered_ - 1].kind == TokenKind::End) {
      return &ahead_[buffered_ - 1];
    }
    // Checked only when a new token is needed. If the second token is faulty, the first one is
    // still delivered and the fault appears when reading gets there.
    if (broken_) return std::unexpected(*broken_);
    auto t = lex();
    if (!t) {
      broken_ = t.error();
      return std::unexpected(t.error());
    }
    ahead_[buffered_] = std::move(*t);
    ++buffered_;
  }
  return &ahead_[ahead];
}

Result<Token> Reader::next() {
  auto p = peek();
  if (!p) return std::unexpected(p.error());
  Token t = std::move(ahead_[0]);
  if (t.kind == TokenKind::End) {
    // Moving the token out emptied the slot, so it is put back and buffered_ stays as it is. Any
    // number of calls at the end gives End again.
    ahead_[0] = t;  // the end stays the end
    return t;
  }
  if (buffered_ == 2) {
    ahead_[0] = std::move(ahead_[1]);
  }
  --buffered_;
  return t;
}

// A different token is not an error and stays in place; only a lexing fault is passed on.
Result<bool> Reader::accept(char punct) {
  auto p = peek();
  if (!p) return std::unexpected(p.error());
  if (!is_punct(**p, punct)) return false;
  NOTATION_TRY(next());
  return true;
}

// `what` is a phrase for the message, as in "expected a list `[...]`, found the integer `3`". A
// token that does not match is not taken.
Result<Token> Reader::expect(char punct, std::string_view what) {
  auto p = peek();
  if (!p) return std::unexpected(p.error());
  if (!is_punct(**p, punct)) {
    return std::unexpected(fail((*p)->span, "expected " + std::string(what) + ", found " + describe_token(**p)));
  }
  return next();
}

Result<bool> Reader::at_ident(std::string_view name) {
  auto p = peek();
  if (!p) return std::unexpected(p.error());
  return (*p)->kind == TokenKind::Ident && (*p)->raw == name;
}

// Called before the contents of a bracket are read, so recursion through nested values is bounded
// too. With max_depth 2, `[[1]]` passes and `[[[1]]]` is refused at the third bracket.
Status Reader::open(const Span& at) {
  if (depth_ >= options_.max_depth) {
    return std::unexpected(fail(at, "nested deeper than " + std::to_string(options_.max_depth) + " levels"));
  }
  ++depth_;
  return {};
}

// Follows the brackets without any type information, recursing for each contained value. It checks
// form only, so a skipped value must still be well formed, but names and number ranges inside it
// do not matter.
Status Reader::skip_value() {
  auto t = next();
  if (!t) return std::unexpected(t.error());
  char closing = 0;
  switch (t->kind) {
    case TokenKind::Int:
    case TokenKind::Float:
    case TokenKind::Text: return {};
    case TokenKind::Ident: {
      // A name alone is a complete value, such as `true` or `None`. With a `(` behind it, it heads
      // a record, and t is replaced by the bracket so that a nesting error points there.
      auto p = peek();
      if (!p) return std::unexpected(p.error());
      if (!is_punct(**p, '(')) return {};
      t = next();
      if (!t) return std::unexpected(t.error());
      closing = ')';
      break;
    }
    case TokenKind::Punct:
      if (t->punct == '(') {
        closing = ')';
      } else if (t->punct == '[') {
        closing = ']';
      } else if (t->punct == '{') {
        closing = '}';
      }
      break;
    case TokenKind::End: break;
  }
  // Catches the end of the text, a closing bracket, a comma or a colon where a value should begin.
  if (closing == 0) {
    return std::unexpected(fail(t->span, "expected a value, found " + describe_token(*t)));
  }
  NOTATION_TRY(open(t->span));
  for (;;) {
    auto done = accept(closing);
    if (!done) return std::unexpected(done.error());
    if (*done) break;
    if (closing == ')') {
      // A record's field name, or a tuple's value.
      auto a = peek();
      if (!a) return std::unexpected(a.error());
      // Needs two tokens of lookahead: in `(a: 1)` the name is followed by a colon and both are
      // taken, while in `(Up, 2)` the name is itself the value and must stay for skip_value.
      if ((*a)->kind == TokenKind::Ident) {
        auto b = peek(1);
        if (!b) return std::unexpected(b.error());
        if (is_punct(**b, ':')) {
          NOTATION_TRY(next());
          NOTATION_TRY(next());
        }
      }
    }
    NOTATION_TRY(skip_value());
    if (closing == '}') {
      NOTATION_TRY(expect(':', "`:` after a map key"));
      NOTATION_TRY(skip_value());
    }
    auto comma = accept(',');
    if (!comma) return std::unexpected(comma.error());
    // After a comma the loop starts again by testing for the closing bracket, which is what lets a
    // trailing comma through.
    if (!*comma) {
      NOTATION_TRY(expect(closing, std::string("`,` or `") + closing + "`"));
      break;
    }
  }
  close();
  return {};
}

Status Reader::finish() {
  auto p = peek();
  if (!p) return std::unexpected(p.error());
  if ((*p)->kind != TokenKind::End) {
    return std::unexpected(fail((*p)->span, "unexpected " + describe_token(**p) + " after the value"));
  }
  return {};
}

// ---------------------------------------------------------------------------------------

void Writer::integer(std::int64_t v) { out_ += std::to_string(v); }

void Writer::unsigned_integer(std::uint64_t v) { out_ += std::to_string(v); }

// std::to_chars without a precision gives the shortest digits that read back as the same double,
// well within the 64 characters of the buffer.
void Writer::number(double v) {
  if (std::isnan(v)) {
    out_ += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out_ += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, static_cast<std::size_t>(ptr - buf));
  out_ += s;
  // 3.0 comes out as `3` and gets `.0` added; 1e+20 already has an `e` and is left alone.
  if (s.find_first_of(".e") == std::string_view::npos) {
    out_ += ".0";  // stays a float when read back
  }
}

void Writer::text(std::string_view s) {
  out_ += '"';
  for (const char c : s) {
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          static constexpr char hex[] = "0123456789abcdef";
          out_ += "\\u{";
          const auto b = static_cast<unsigned char>(c);
          if (b >= 16) out_ += hex[b >> 4];
          out_ += hex[b & 15];
          out_ += '}';
        } else {
          out_ += c;
        }
    }
  }
  out_ += '"';
}

void Writer::newline() {
  out_ += '\n';
  out_.append(filled_.size() * 4, ' ');
}

void Writer::open(char bracket) {
  out_ += bracket;
  filled_.push_back(false);
}

// Puts the comma before every element but the first, so the compact form ends without one. Does
// nothing when no bracket is open.
void Writer::element() {
  if (filled_.empty()) return;
  if (filled_.back()) out_ += ',';
  filled_.back() = true;
  if (options_.pretty) newline();
}

// The entry is popped before newline() so that the bracket lines up with the outer level. An empty
// bracket pair stays on one line, as `[]`, even in pretty output.
void Writer::close(char bracket) {
  const bool filled = !filled_.empty() && filled_.back();
  if (!filled_.empty()) filled_.pop_back();
  if (options_.pretty && filled) {
    out_ += ',';
    newline();
  }
  out_ += bracket;
}

// The name goes out without quotes or escapes, so it must be an identifier for read_record to find
// it again.
void Writer::key(std::string_view name) {
  out_ += name;
  out_ += options_.pretty ? ": " : ":";
}

void Writer::colon() { out_ += options_.pretty ? ": " : ":"; }

// ---------------------------------------------------------------------------------------

namespace detail {

// `found` is the number of values read when the bracket closed early. Without it the tuple went on
// past its length, and the surplus is not counted.
Status tuple_count_error(const Span& at, std::string_view what, std::optional<std::size_t> found) {
  std::string m = "expected " + std::string(what);
  m += found ? ", found " + std::to_string(*found) : std::string(", found more");
  return std::unexpected(Reader::fail(at, std::move(m)));
}

// obj must point to the type that the table's functions were made for, as they cast it back.
// Values are stored as they are read, so after a failure the object may be partly filled; fields
// that are left out keep what obj already held.
Status read_record(Reader& r, const RecordInfo& info, void* obj) {
  auto t = r.peek();
  NOTATION_TRY(t);
  if (info.shape == Shape::Unit) {
    // Nothing but the name.
    auto name = r.next();
    NOTATION_TRY(name);
    if (name->kind != TokenKind::Ident || name->raw != info.name) {
      return std::unexpected(Reader::fail(name->span, "expected " + info.quoted + ", found " + describe_token(*name)));
    }
    return {};
  }
  // The name may be left out, but one that is given must match. Anything else falls through to the
  // expected opening bracket.
  if ((*t)->kind == TokenKind::Ident) {
    if ((*t)->raw != info.name) {
      return std::unexpected(
          Reader::fail((*t)->span, "expected `" + std::string(info.name) + "`, found " + describe_token(**t)));
    }
    NOTATION_TRY(r.next());
  }
  const std::string& what = info.quoted;
  if (info.shape == Shape::Tuple) {
    // Position i reads field i. The field names and their `required` flags play no part for a
    // tuple, where each value must be present.
    return read_tuple(r, info.fields.size(), what, [&](std::size_t i) { return info.fields[i].read(r, obj); });
  }
  auto open = r.expect('(', what);
  NOTATION_TRY(open);
  NOTATION_TRY(r.open(open->span));
  // Which fields were given: a word for the usual handful, a vector beyond 64.
  std::uint64_t seen_bits = 0;
  // Sized to the full number of fields rather than the excess over 64, so seen and mark can use
  // the field index directly.
  std::vector<bool> seen_more(info.fields.size() > 64 ? info.fields.size() : 0, false);
  auto seen = [&](std::size_t i) { return i < 64 ? ((seen_bits >> i) & 1u) != 0 : bool(seen_more[i]); };
  auto mark = [&](std::size_t i) {
    if (i < 64) {
      seen_bits |= std::uint64_t{1} << i;
    } else {
      seen_more[i] = true;
    }
  };
  Span closing{};
  for (;;) {
    auto end = r.peek();
    NOTATION_TRY(end);
    if (is_punct(**end, ')')) {
      closing = (*end)->span;
      NOTATION_TRY(r.next());
      break;
    }
    auto name = r.next();
    NOTATION_TRY(name);
    if (name->kind != TokenKind::Ident) {
      return std::unexpected(
          Reader::fail(name->span, "expected a field of " + what + ", found " + describe_token(*name)));
    }
    // An index equal to the number of fields stands for an unknown name. Such names are not
    // marked, so in tolerant mode a repeated unknown field is simply skipped again.
    std::size_t index = info.fields.size();
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
      if (info.fields[i].name == name->raw) {
        index = i;
        break;
      }
    }
    if (index == info.fields.size() && r.options().mode == Mode::Strict) {
      std::vector<std::string_view> names;
      for (const auto& f : info.fields) names.push_back(f.name);
      return std::unexpected(Reader::fail(name->span, "unknown field `" + std::string(name->raw) + "` of " + what +
                                                          ", expected one of " + name_list(names)));
    }
    if (index < info.fields.size() && seen(index)) {
      return std::unexpected(
          Reader::fail(name->span, "field `" + std::string(name->raw) + "` of " + what + " is given twice"));
    }
    NOTATION_TRY(r.expect(':', "`:` after the field name"));
    if (index == info.fields.size()) {
      NOTATION_TRY(r.skip_value());
    } else {
      mark(index);
      NOTATION_TRY(info.fields[index].read(r, obj));
    }
    auto after = r.peek();
    NOTATION_TRY(after);
    if (is_punct(**after, ',')) {
      NOTATION_TRY(r.next());
    } else if (!is_punct(**after, ')')) {
      return std::unexpected(Reader::fail((*after)->span, "expected `,` or `)`, found " + describe_token(**after)));
    }
  }
  // Runs only once the bracket has closed, because fields may come in any order. The first missing
  // one in table order is reported.
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    if (info.fields[i].required && !seen(i)) {
      return std::unexpected(
          Reader::fail(closing, "missing field `" + std::string(info.fields[i].name) + "` of " + what));
    }
  }
  r.close();
  return {};
}

void write_record(Writer& w, const RecordInfo& info, const void* obj, bool named) {
  // A unit record has nothing but its name, so the name is written even in compact output;
  // otherwise the value would leave no trace.
  if (named || w.pretty() || info.shape == Shape::Unit) w.raw(info.name);
  if (info.shape == Shape::Unit) return;
  if (info.shape == Shape::Tuple) {
    w.raw("(");
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
      if (i > 0) w.inline_separator();
      info.fields[i].write(w, obj);
    }
    w.raw(")");
    return;
  }
  w.open('(');
  for (const auto& f : info.fields) {
    w.element();
    w.key(f.name);
    f.write(w, obj);
  }
  w.close(')');
}

// Compares names exactly, including case, and returns the stored number, which the caller casts
// back to the enumeration.
Result<std::uint64_t> read_variant(Reader& r, const EnumInfo& info) {
  auto t = r.next();
  NOTATION_TRY(t);
  if (t->kind != TokenKind::Ident) {
    return std::unexpected(
        Reader::fail(t->span, "expected a variant of `" + std::string(info.name) + "`, found " + describe_token(*t)));
  }
  for (const auto& [name, value] : info.variants) {
    if (name == t->raw) return value;
  }
  std::vector<std::string_view> names;
  for (const auto& v : info.variants) names.push_back(v.first);
  return std::unexpected(Reader::fail(t->span, "unknown variant `" + std::string(t->raw) + "` of `" +
                                                   std::string(info.name) + "`, expected one of " + name_list(names)));
}

void write_variant(Writer& w, const EnumInfo& info, std::uint64_t value) {
  // The first entry with this value wins. If two names share a value, both can be read but only
  // the earlier one is written.
  for (const auto& [name, v] : info.variants) {
    if (v == value) {
      w.raw(name);
      return;
    }
  }
  w.unsigned_integer(value);  // not a described variant: written so that reading refuses it
}

Status read_integer(Reader& r, std::int64_t lo, std::uint64_t hi, std::string_view type, Integer& out) {
  auto t = r.next();
  NOTATION_TRY(t);
  if (t->kind != TokenKind::Int) {
    return std::unexpected(
        Reader::fail(t->span, "expected an integer (" + std::string(type) + "), found " + describe_token(*t)));
  }
  const Integer v = t->integer;
  // The largest magnitude a negative value may have: -lo, computed without overflow.
  const std::uint64_t neg_limit = lo < 0 ? static_cast<std::uint64_t>(-(lo + 1)) + 1 : 0;
  // The sign picks the limit. For a signed 8-bit type lo is -128, so neg_limit is 128: -128 fits
  // and -129 does not. For unsigned types neg_limit is 0, which still lets `-0` through.
  const bool fits = !v.overflow && (v.negative ? v.magnitude <= neg_limit : v.magnitude <= hi);
  if (!fits) {
    const std::string range = std::to_string(lo) + " to " + std::to_string(hi);
    return std::unexpected(Reader::fail(t->span, "integer `" + std::string(t->raw) + "` is out of range for " +
                                                     std::string(type) + " (" + range + ")"));
  }
  out = v;
  return {};
}

Status read_text(Reader& r, std::string& out) {
  auto t = r.next();
  NOTATION_TRY(t);
  if (t->kind != TokenKind::Text) {
    return std::unexpected(Reader::fail(t->span, "expected a text in double quotes, found " + describe_token(*t)));
  }
  out = std::move(t->text);
  return {};
}

Result<bool> read_bool(Reader& r) {
  auto t = r.next();
  NOTATION_TRY(t);
  if (t->kind == TokenKind::Ident && (t->raw == "true" || t->raw == "false")) {
    return t->raw == "true";
  }
  return std::unexpected(Reader::fail(t->span, "expected `true` or `false`, found " + describe_token(*t)));
}

// Accepts a whole number where a float is wanted, so `90` reads as 90.0. Beyond 2^53 the
// conversion may round. An overflowed integer is refused because its magnitude no longer holds the
// written value.
Result<double> read_number(Reader& r) {
  auto t = r.next();
  NOTATION_TRY(t);
  if (t->kind == TokenKind::Float) return t->number;
  if (t->kind == TokenKind::Int) {
    if (t->integer.overflow) {
      return std::unexpected(Reader::fail(t->span, "the number `" + std::string(t->raw) + "` is too large"));
    }
    const auto m = static_cast<double>(t->integer.magnitude);
    return t->integer.negative ? -m : m;
  }
  return std::unexpected(Reader::fail(t->span, "expected a number, found " + describe_token(*t)));
}

// Separates two faults: a token that cannot name an alternative at all, such as a number, and a
// name that is not on the list.
Status unknown_alternative(const Token& t, const std::vector<std::string_view>& names) {
  if (t.kind != TokenKind::Ident) {
    return std::unexpected(
        Reader::fail(t.span, "expected one of " + name_list(names) + ", found " + describe_token(t)));
  }
  return std::unexpected(
      Reader::fail(t.span, "unknown variant `" + std::string(t.raw) + "`, expected one of " + name_list(names)));
}

}  // namespace detail

}  // namespace notation
