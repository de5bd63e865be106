#include "engine/image.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <stb_image.h>
#include <stb_image_write.h>

namespace engine {

std::expected<Image, std::string> decode_image(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  int w = 0, h = 0, n = 0;
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::unexpected(fmt::format("{}: file too large", name));
  stbi_uc* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (!px) return std::unexpected(fmt::format("{}: {}", name, stbi_failure_reason()));
  Image img;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  img.rgba.assign(px, px + std::size_t{img.width} * img.height * 4);
  stbi_image_free(px);
  return img;
}

std::expected<void, std::string> save_image(const Image& image, const std::filesystem::path& path) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() < std::size_t{image.width} * image.height * 4)
    return std::unexpected(fmt::format("{}: empty picture", path.string()));
  auto ext = path.extension().string();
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
