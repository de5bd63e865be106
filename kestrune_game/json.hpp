#pragma once
// A JSON document read into a tree that keeps what the save file's rules need and a plain JSON
// value loses: repeated keys, the kind of each number and where in the text each value stood.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::json {

// Deeper documents are refused rather than risk the stack.
inline constexpr std::size_t MAX_DEPTH = 128;

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};

struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t number = 0;      // Unsigned
  std::int64_t negative = 0;     // Negative
  double fraction = 0;           // Float
  std::string text;              // String
  std::vector<Node> items;       // array elements, or object values in the order written
  std::vector<std::string> keys; // object keys, parallel to items, repeats kept
  std::vector<Position> key_at;  // where each key was read
  Position at;                   // where the value was read

  std::string where() const;  // "line L column C"
};

// Reads exactly one document with nothing but white space around it. The error names the line
// and column where reading stopped.
std::expected<Node, std::string> parse(std::string_view text);

// How a value is described in an error: `string "x"`, `integer 5`, `map` and so on.
std::string describe(const Node& n);

// "{problem} at line L column C"
std::string fault(const Node& n, std::string_view problem);

}  // namespace kestrune::json
