#pragma once
// CPU-side pictures: decoded from files, written to files, read back from the renderer.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace engine {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // 8 bits per channel, rows from the top
  bool srgb = true;
  // A camera may render into an image marked as a render target (Camera::target).
  bool render_target = false;

  static Image target(std::uint32_t w, std::uint32_t h) {
    Image i;
    i.width = w;
    i.height = h;
    i.rgba.assign(std::size_t{w} * h * 4, 0);
    i.render_target = true;
    return i;
  }
};

// PNG, JPEG, BMP, TGA and the other formats the decoder knows.
std::expected<Image, std::string> decode_image(const std::vector<std::uint8_t>& bytes, const std::string& name);
// Writes the picture in the format named by the file's extension (.png, .jpg/.jpeg, .bmp, .tga).
std::expected<void, std::string> save_image(const Image& image, const std::filesystem::path& path);

}  // namespace engine
