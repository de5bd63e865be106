#pragma once

// The strict JSON reading that the save file and the bindings share: a parser that notes
// keys given twice, and readers whose messages name what they expected, e.g.
// "missing field `wins`", "duplicate field `tables` at line 3 column 11",
// "invalid type: string \"x\", expected struct Record".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json_read {

// No document of the game's comes near this nesting; a deeper one is damage or malice, and
// building it would take the reader seconds to minutes.
inline constexpr std::size_t MAX_DEPTH = 256;

// Parses one JSON document; only white space may surround it (no byte-order mark). A key
// given twice in one object keeps its later value, which is what a free-form map wants;
// the record readers refuse a repeated key of their own through `duplicate`. Arrays and
// objects nested deeper than MAX_DEPTH are refused where the limit is crossed.
std::expected<nlohmann::json, std::string> parse(std::string_view text);
// Where a JSON text, read by some other parser, first nests deeper than MAX_DEPTH, as a
// ready message; nothing when it does not. Strings are skipped; the text need not be valid.
std::optional<std::string> too_deep(std::string_view text);

// The first key of `fields` that the parsed object held twice, as a ready message.
std::optional<std::string> duplicate(const nlohmann::json& object, std::initializer_list<std::string_view> fields);
// The members of a parsed object without the bookkeeping `parse` adds.
bool bookkeeping(std::string_view key);

// Description of a value for error messages: "integer `5`", "map", ...
std::string describe(const nlohmann::json& value);
// "invalid type: {value}, expected {what}".
std::string invalid_type(const nlohmann::json& value, std::string_view what);

std::expected<std::uint32_t, std::string> read_u32(const nlohmann::json& value);
std::expected<std::string, std::string> read_string(const nlohmann::json& value);

}  // namespace json_read
