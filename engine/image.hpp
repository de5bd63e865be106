#pragma once
// CPU-side pictures: decoded from files, written to files, read back from the renderer.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

// Leaves the room a vector grows by unwritten. A picture's bytes are always written whole by
// whoever makes room for them; zeroing a mip chain's megabytes first, on one thread, cost
// more than filtering them on all of them.
template <class T>
struct Unfilled : std::allocator<T> {
  Unfilled() = default;
  template <class U>
  explicit(false) Unfilled(const Unfilled<U>& /*other*/) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
// Texel bytes: resize() leaves new bytes as they were allocated; assign() and the
// constructors that take a value still fill.
using TexelBytes = std::vector<std::uint8_t, Unfilled<std::uint8_t>>;

struct Image {
  // How the texel bytes are laid out: four 8-bit channels, or four 16-bit half floats in
  // linear light (for light and other values beyond 1).
  enum class Texels : std::uint8_t { Rgba8, Rgba16f };

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TexelBytes rgba;  // the texels, rows from the top; the faces of a cube one after the other
  bool srgb = true;
  Texels texels = Texels::Rgba8;
  // 6 for a cube, faces in the order +X, -X, +Y, -Y, +Z, -Z.
  std::uint32_t faces = 1;
  // A camera may render into an image marked as a render target (Camera::target).
  bool render_target = false;
  // Mip levels held in `rgba`: level 0 first, each smaller level (half the size, at least
  // one texel) directly after the one before. One level: the renderer makes the rest.
  std::uint32_t levels = 1;
  // How the image is sampled when it says so itself; none: the renderer's default.
  struct Sampler {
    bool linear_mipmaps = false;   // blend between mip levels (else take the nearest)
    std::uint16_t anisotropy = 1;  // largest anisotropic filtering ratio
  };
  std::optional<Sampler> sampler;

  static Image target(std::uint32_t w, std::uint32_t h) {
    Image i;
    i.width = w;
    i.height = h;
    i.rgba.assign(std::size_t{w} * h * 4, 0);
    i.render_target = true;
    return i;
  }
  // A render target of four half floats a texel, for light beyond 1.
  static Image hdr_target(std::uint32_t w, std::uint32_t h) {
    Image i = target(w, h);
    i.texels = Texels::Rgba16f;
    i.srgb = false;
    i.rgba.assign(std::size_t{w} * h * 8, 0);
    return i;
  }
  // A cube of half-float faces `size` texels square; `halves` holds them in face order.
  static Image cube(std::uint32_t size, const std::vector<std::uint16_t>& halves);

  [[nodiscard]] std::size_t texel_bytes() const { return texels == Texels::Rgba16f ? 8 : 4; }
};

// A float as an IEEE half float: rounded to nearest with ties to even; magnitudes beyond the
// half range become infinity.
std::uint16_t to_half(float value);
float from_half(std::uint16_t half);

// PNG, JPEG, BMP, TGA and the other formats the decoder knows.
std::expected<Image, std::string> decode_image(const std::vector<std::uint8_t>& bytes, const std::string& name);
// Writes the picture in the format named by the file's extension (.png, .jpg/.jpeg, .bmp, .tga).
std::expected<void, std::string> save_image(const Image& image, const std::filesystem::path& path);

}  // namespace engine
