/*
 * Loads a regular file whole into memory under a size cap and returns either its bytes or a short
 * error message. The file is opened first and examined through its descriptor, so the type and
 * size checks apply to the same file that is then read. UTF-8 validation comes last, over the
 * complete contents, and only when the caller asks for Content::text.
 */
#include "kestrune_game/core/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace kestrune::files {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07u;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte, so a lone 0xC3 at the end (0 + 1 >= 1)
    // is refused before the loop below can read past the view.
    if (i + extra >= s.size()) {
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) {
        return false;
      }
      cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Indexed by extra, this rejects overlong forms: C0 80 decodes to 0, below 0x80. The surrogate
    // test catches ED A0 80, which decodes to 0xD800.
    static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

namespace {

// Closes the descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string too_large(std::size_t limit) {
  // Only whole multiples are shown in MiB, so 1572864 is reported in bytes rather than rounded
  // down to 1 MiB.
  if (limit >= (std::size_t{1} << 20) && limit % (std::size_t{1} << 20) == 0) {
    return fmt::format("larger than {} MiB", limit >> 20);
  }
  return fmt::format("larger than {} bytes", limit);
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t limit,
                                                  Content content) {
  // Non-blocking, so that opening a pipe with no writer returns at once.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(std::string(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file"));
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    return std::unexpected(too_large(limit));
  }
  std::string text;
  std::array<char, 65536> chunk{};
  for (;;) {
    const ssize_t got = ::read(file.fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    if (got == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(got));
    // The size from fstat is not final: a file may grow while being read, or report 0 as many
    // under /proc do. Checking after each chunk keeps the overshoot within one chunk.
    if (text.size() > limit) {
      return std::unexpected(too_large(limit));
    }
  }
  if (content == Content::text && !valid_utf8(text)) {
    return std::unexpected(std::string("not UTF-8 text"));
  }
  return text;
}

}  // namespace kestrune::files
