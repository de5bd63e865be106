#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::files {

// No data file, save or text table comes near this; a larger one is a mistake.
inline constexpr std::size_t MAX_BYTES = std::size_t{16} << 20;

enum class Content { bytes, text };

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s);

// Reads a whole file from outside the program. Anything but a regular file is refused
// before a byte is read, so a named pipe cannot block and a device cannot fill the memory;
// the read stays bounded for a file that grows while it is read. The error is the reason
// alone; callers put the path in front in their own way.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t limit = MAX_BYTES,
                                                  Content content = Content::text);

}  // namespace kestrune::files
