// Any argument list (arguments separated by NUL bytes): parsing gives options or one message,
// and the message goes to exactly one stream.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kestrune_game/core/cli.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  auto options = kestrune::cli::Options::parse(args);
  if (options) {
    if (options->mode != kestrune::cli::NO_MODE && options->direct) {
      std::abort();
    }
    return 0;
  }
  std::ostringstream out;
  std::ostringstream err;
  int code = kestrune::cli::answer(options.error(), out, err);
  bool printed_once = (code == 0) ? (err.str().empty() && !out.str().empty()) : (out.str().empty() && code == 2);
  if (!printed_once) {
    std::abort();
  }
  return 0;
}
