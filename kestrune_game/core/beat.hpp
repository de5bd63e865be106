#pragma once
// The title music's loudness, apart from the sound systems that measure it: the title emblem
// pulses with it.

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::audio {

// The title music's loudness: one byte per 1/30 s, 0 silent to 255 loudest.
struct Beat {
  std::optional<double> position;  // seconds into the title music, for this frame only
  std::vector<std::uint8_t> data;
  float level = 0;  // 0 to 1
};

}  // namespace kestrune::audio
