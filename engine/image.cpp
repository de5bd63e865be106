/*
 * Converts between picture files and Image through the stb libraries, and between 32-bit and
 * 16-bit floats for half-float texels. Loading and saving report failures as text that names the
 * file.
 */
#include "engine/image.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace engine {

// Copies the bits of the halves unchanged, two bytes each. The caller supplies values for all six
// faces, as the count is not checked here.
Image Image::cube(std::uint32_t size, const std::vector<std::uint16_t>& halves) {
  Image i;
  i.width = size;
  i.height = size;
  i.srgb = false;
  i.texels = Texels::Rgba16f;
  i.faces = 6;
  i.rgba.resize(halves.size() * 2);
  std::memcpy(i.rgba.data(), halves.data(), i.rgba.size());
  return i;
}

std::uint16_t to_half(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const std::uint32_t exponent = (bits >> 23) & 0xffu;
  std::uint32_t mantissa = bits & 0x7fffffu;
  // Infinity stays infinity, and a NaN stays a NaN because a mantissa bit is set.
  if (exponent == 0xffu) return static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u : 0u));
  // Moves the exponent from a bias of 127 to 15. For 65536 this gives 31, which is beyond the
  // largest half and becomes infinity.
  const int e = static_cast<int>(exponent) - 127 + 15;
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
  // Drops `shift` low bits of `m`, rounding to nearest with ties to even.
  const auto round = [](std::uint32_t m, int shift) {
    const std::uint32_t kept = m >> shift;
    const std::uint32_t rest = m & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1);
    return kept + ((rest > halfway || (rest == halfway && (kept & 1u))) ? 1u : 0u);
  };
  if (e <= 0) {
    // Less than half the smallest subnormal, 2^-24, so it rounds to a signed zero.
    if (e < -10) return sign;
    // Subnormals have no implied leading one, so it is written out before the shift.
    mantissa |= 0x800000u;
    return static_cast<std::uint16_t>(sign | round(mantissa, 14 - e));
  }
  // A carry out of the mantissa moves into the exponent, up to infinity, as it should.
  const std::uint32_t biased = (static_cast<std::uint32_t>(e) << 23) | mantissa;
  // For 1.0, 15 << 23 loses 13 bits and becomes 0x3C00. 65520 is a tie that rounds up to infinity,
  // 0x7C00.
  return static_cast<std::uint16_t>(sign | round(biased, 13));
}

float from_half(std::uint16_t half) {
  const std::uint32_t sign = (std::uint32_t{half} & 0x8000u) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1fu;
  const std::uint32_t mantissa = half & 0x3ffu;
  if (exponent == 0) {
    // Zero and subnormals count steps of 2^-24; negating afterwards preserves negative zero.
    const float v = std::ldexp(static_cast<float>(mantissa), -24);
    return sign ? -v : v;
  }
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
  // 112 is 127 - 15, the difference between the biases.
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

std::expected<Image, std::string> decode_image(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  int w = 0, h = 0, n = 0;
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
    return std::unexpected(fmt::format("{}: file too large", name));
  // The 4 asks for RGBA whatever the file holds, which the copy below depends on.
  stbi_uc* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (!px) return std::unexpected(fmt::format("{}: {}", name, stbi_failure_reason()));
  Image img;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  img.rgba.assign(px, px + std::size_t{img.width} * img.height * 4);
  // The pixels were copied above, so the decoder's buffer can go.
  stbi_image_free(px);
  return img;
}

std::expected<void, std::string> save_image(const Image& image, const std::filesystem::path& path) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() < std::size_t{image.width} * image.height * 4)
    return std::unexpected(fmt::format("{}: empty picture", path.string()));
  auto ext = path.extension().string();
  // Lower case lets .PNG match; unsigned char keeps tolower defined for bytes above 127.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto s = path.string();
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  int ok = 0;
  if (ext == ".png")
    ok = stbi_write_png(s.c_str(), w, h, 4, image.rgba.data(), w * 4);
  else if (ext == ".jpg" || ext == ".jpeg")
    ok = stbi_write_jpg(s.c_str(), w, h, 4, image.rgba.data(), 92);
  else if (ext == ".bmp")
    ok = stbi_write_bmp(s.c_str(), w, h, 4, image.rgba.data());
  else if (ext == ".tga")
    ok = stbi_write_tga(s.c_str(), w, h, 4, image.rgba.data());
  else
    return std::unexpected(fmt::format("{}: unknown picture format", s));
  if (!ok) return std::unexpected(fmt::format("cannot write {}", s));
  return {};
}

}  // namespace engine
