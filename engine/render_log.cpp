// Filament 1.9 prints its log lines ("FEngine ... created at", "Using soft CircularBuffer")
// straight to the standard streams and offers no hook. This definition stands in for the
// library's own: the program's symbol is found before the shared library's, so the lines
// reach the structured logger at debug level and the standard streams carry only the
// program's messages.

#include <string_view>

#include <utils/Log.h>

#include "engine/log.hpp"

namespace utils::io {
ostream& LogStream::flush() noexcept {
  Buffer& buf = getBuffer();
  std::string_view text(buf.get() != nullptr ? buf.get() : "");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (!text.empty()) {
    try {
      LOG_DEBUG("render", "filament: {}", text);
    } catch (...) {
      // A log line is never worth ending the program for.
    }
  }
  buf.reset();
  return *this;
}
}  // namespace utils::io
