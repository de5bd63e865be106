// libFuzzer target for the notation reader: any text must be read or refused with a
// positioned error, never crash, hang or read outside the text; whatever is read must
// survive a trip through the writer unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "notation/notation.hpp"

namespace probe {

enum class Mark : std::uint8_t { Plain, Marked, Crossed };

struct Spot {
  std::int32_t x = 0;
  std::uint16_t y = 0;
  friend bool operator==(const Spot&, const Spot&) = default;
};

struct Item {
  std::string label;
  std::optional<std::uint8_t> weight;
  friend bool operator==(const Item&, const Item&) = default;
};

// The three alternatives of Weather differ in form on purpose: one without fields, one with a
// positional field, one with named fields of which one may be absent.
struct Calm {};
struct Gust {
  std::int32_t force = 0;
};
struct Storm {
  std::uint8_t power = 0;
  std::optional<std::string> name;
};
using Weather = std::variant<Calm, Gust, Storm>;

// The unused tag parameter only selects the overload. Sharing a namespace with Calm lets
// argument-dependent lookup find it from a call that passes a Tag<Calm>. The table is a
// function-local static because a reference to it is returned; it is built once and reused for
// later inputs.
const notation::Record<Calm>& describe(notation::Tag<Calm>) {
  static const notation::Record<Calm> r{"Calm", notation::Shape::Unit, {}};
  return r;
}
const notation::Record<Gust>& describe(notation::Tag<Gust>) {
  static const notation::Record<Gust> r{"Gust", notation::Shape::Tuple, {notation::req<&Gust::force>("force")}};
  return r;
}
const notation::Record<Storm>& describe(notation::Tag<Storm>) {
  static const notation::Record<Storm> r{"Storm",
                                         {notation::req<&Storm::power>("power"), notation::opt<&Storm::name>("name")}};
  return r;
}

struct Shape {
  std::string name;
  std::int64_t big = 0;
  std::uint64_t huge = 0;
  std::int8_t tiny = 0;
  double real = 0.0;
  bool flag = false;
  Mark mark = Mark::Plain;
  Spot spot;
  std::vector<Item> items;
  std::optional<Item> extra;
  std::pair<std::uint32_t, std::string> pair{0, ""};
  // An ordered map iterates in key order, so equal tables are written in the same order and
  // probe_type can compare their texts.
  std::map<std::string, std::vector<std::int32_t>> table;
  std::vector<Weather> weather;
};

const notation::Enum<Mark>& describe(notation::Tag<Mark>) {
  static const notation::Enum<Mark> e{"Mark",
                                      {{"Plain", Mark::Plain}, {"Marked", Mark::Marked}, {"Crossed", Mark::Crossed}}};
  return e;
}

const notation::Record<Spot>& describe(notation::Tag<Spot>) {
  static const notation::Record<Spot> r{
      "Spot", notation::Shape::Tuple, {notation::req<&Spot::x>("x"), notation::req<&Spot::y>("y")}};
  return r;
}

const notation::Record<Item>& describe(notation::Tag<Item>) {
  static const notation::Record<Item> r{"Item",
                                        {notation::req<&Item::label>("label"), notation::opt<&Item::weight>("weight")}};
  return r;
}

const notation::Record<Shape>& describe(notation::Tag<Shape>) {
  using notation::opt;
  using notation::req;
  // Only name is registered with req; the other fields use opt. Inside this namespace a bare Shape
  // means the struct above, so the library's own Shape has to be qualified.
  static const notation::Record<Shape> r{
      "Shape",
      {req<&Shape::name>("name"), opt<&Shape::big>("big"), opt<&Shape::huge>("huge"), opt<&Shape::tiny>("tiny"),
       opt<&Shape::real>("real"), opt<&Shape::flag>("flag"), opt<&Shape::mark>("mark"), opt<&Shape::spot>("spot"),
       opt<&Shape::items>("items"), opt<&Shape::extra>("extra"), opt<&Shape::pair>("pair"), opt<&Shape::table>("table"),
       opt<&Shape::weather>("weather")}};
  return r;
}

}  // namespace probe

namespace {

void check_error(const notation::Error& e) {
  const auto& s = e.span;
  // Columns matter only within one line: 3:9 to 4:1 is ordered although the column drops, 3:9 to
  // 3:9 is an allowed empty span, and 3:9 to 3:8 is not ordered.
  const bool ordered = s.start.line < s.end.line || (s.start.line == s.end.line && s.start.col <= s.end.col);
  // Lines and columns count from 1, so a zero means the position was never set. Unlike assert,
  // abort still fires in builds with NDEBUG, and libFuzzer reports it as a crash.
  if (s.start.line < 1 || s.start.col < 1 || !ordered || e.message.empty()) std::abort();
}

template <class T>
void probe_type(std::string_view text, notation::Options options) {
  auto read = notation::from_text<T>(text, options);
  // Refusal is a normal result for arbitrary text; only the quality of the error is checked.
  if (!read) {
    check_error(read.error());
    return;
  }
  for (const bool pretty : {false, true}) {
    const std::string written = notation::to_text(*read, {.pretty = pretty});
    // The options that admitted the input are used again, so the writer's output has to be
    // readable in each mode probed, compact and pretty alike.
    auto again = notation::from_text<T>(written, options);
    if (!again) std::abort();
    // This must be if constexpr: the discarded branch is not instantiated, and probe::Shape has no
    // operator== for it to use.
    if constexpr (std::is_same_v<T, std::unordered_map<std::string, std::string>>) {
      // No fixed order to compare texts by.
      if (*again != *read) std::abort();
    } else if (notation::to_text(*again, {.pretty = pretty}) != written) {
      // Texts, not values: a NaN equals nothing, but writes the same.
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view neither copies nor terminates the bytes, so a read past size leaves the fuzzer's
  // buffer, where a sanitizer can notice it.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  notation::Options strict;
  notation::Options tolerant;
  tolerant.mode = notation::Mode::Tolerant;
  notation::Options no_implicit;
  no_implicit.implicit_some = false;

  probe_type<probe::Shape>(text, strict);
  probe_type<probe::Shape>(text, tolerant);
  probe_type<probe::Shape>(text, no_implicit);
  probe_type<std::unordered_map<std::string, std::string>>(text, strict);
  probe_type<std::map<std::string, std::vector<std::pair<std::uint16_t, std::string>>>>(text, strict);

  // Skipping needs no target type, so this also walks values that the typed probes refuse early.
  // finish runs only after a successful skip, and an error from either step gets the same position
  // check.
  notation::Reader any(text, strict);
  if (auto skipped = any.skip_value(); !skipped) {
    check_error(skipped.error());
  } else if (auto done = any.finish(); !done) {
    check_error(done.error());
  }
  return 0;
}
