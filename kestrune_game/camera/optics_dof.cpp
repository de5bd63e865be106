/*
 * Blurs a picture on the CPU by each pixel's distance from the focus, as a two-pass Gaussian or a
 * bokeh hexagon. lens() turns the camera's focus into constants, from which spread() gives each
 * pixel its blur radius. The pixel functions gather neighbours through a Sampler and weight each
 * by reach() of the neighbour's own spread, so a sharp neighbour lends nothing to a blurred pixel.
 * Later passes read the colours of earlier ones but still the distances of the first picture.
 */
#include "kestrune_game/camera/optics_dof.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune::optics {

namespace {

constexpr float LEAST_DIVISOR = 0.000001f;  // a focus inside the focal length
// The hexagon's three directions in pixels, y down.
constexpr std::array<float, 2> DOWN{0.0f, 1.0f};
// With DOWN these are unit vectors 120 degrees apart, so a tap's number is also its distance in
// pixels.
constexpr std::array<float, 2> RIGHT{0.8660254f, -0.5f};
constexpr std::array<float, 2> LEFT{-0.8660254f, -0.5f};

// Holds references only: picture, colours and lens must outlive it. `colour` may come from an
// earlier pass but needs one entry per pixel of `p`, since index() serves both.
struct Sampler {
  const Picture& p;
  const std::vector<Rgb>& colour;
  const Lens& lens;
  // The bokeh's slanted taps fall between texels: a filtered read there would blend in a
  // sharp neighbour that the reach has just kept out.
  bool nearest = false;

  std::size_t index(float x, float y) const {
    // Clamped while still a float, because casting a negative float to an unsigned type is
    // undefined.
    const auto cx = static_cast<std::size_t>(std::clamp(std::floor(x), 0.0f, static_cast<float>(p.width - 1)));
    const auto cy = static_cast<std::size_t>(std::clamp(std::floor(y), 0.0f, static_cast<float>(p.height - 1)));
    return cy * p.width + cx;
  }
  float spread_at(float x, float y) const {
    return spread(lens, p.distance[index(x, y)], static_cast<float>(p.height));
  }
  // A read at a point in pixels (pixel centres at +0.5), bilinear unless nearest, edges clamped.
  Rgb sample(float x, float y) const {
    if (nearest) return colour[index(x, y)];
    const float fx = x - 0.5f, fy = y - 0.5f;
    // Texel centres lie at +0.5: x = 7.0 gives fx = 6.5, so x0 = 6 and tx = 0.5, an even blend of
    // texels 6 and 7.
    const float x0 = std::floor(fx), y0 = std::floor(fy);
    const float tx = fx - x0, ty = fy - y0;
    Rgb out{};
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        const float weight = (i ? tx : 1.0f - tx) * (j ? ty : 1.0f - ty);
        if (weight == 0.0f) continue;
        const Rgb& c = colour[index(x0 + static_cast<float>(i) + 0.5f, y0 + static_cast<float>(j) + 0.5f)];
        for (std::size_t k = 0; k < 3; ++k) out[k] += weight * c[k];
      }
    return out;
  }
};

void add(Rgb& sum, const Rgb& c, float share) {
  for (std::size_t k = 0; k < 3; ++k) sum[k] += share * c[k];
}

Rgb scaled(Rgb c, float by) {
  for (auto& v : c) v *= by;
  return c;
}

Rgb mix(const Rgb& a, const Rgb& b) { return {0.5f * (a[0] + b[0]), 0.5f * (a[1] + b[1]), 0.5f * (a[2] + b[2])}; }

Rgb gaussian_pixel(const Sampler& s, float x, float y, std::array<float, 2> dir) {
  const float r = s.spread_at(x, y);
  Rgb sum = s.sample(x, y);
  if (r < 0.5f) return sum;
  float total = 1.0f;
  const float sigma = 0.5f * r;
  // A spread of 4 gives a sigma of 2 and a support of 3: i takes 1 and 3, which covers the texels
  // 1 to 4 pixels away on both sides.
  const int support = static_cast<int>(std::ceil(1.5f * sigma));
  for (int i = 1; i <= support; i += 2) {
    const float fi = static_cast<float>(i);
    const float away = fi + 0.5f;
    // One bilinear read midway between two texels stands for both, hence the doubled weight.
    const float weight = 2.0f * std::exp(-away * away / (2.0f * sigma * sigma));
    for (const float side : {-1.0f, 1.0f}) {
      const float nx = x + dir[0] * side * fi, ny = y + dir[1] * side * fi;
      const float fx = x + dir[0] * side * (fi + 1.0f), fy = y + dir[1] * side * (fi + 1.0f);
      // That read blends both texels evenly, so the lesser reach counts: one sharp texel shuts out
      // the pair.
      const float share = weight * std::min(reach(s.spread_at(nx, ny), fi), reach(s.spread_at(fx, fy), fi + 1.0f));
      add(sum, s.sample(0.5f * (nx + fx), 0.5f * (ny + fy)), share);
      total += share;
    }
  }
  return scaled(sum, 1.0f / total);
}

Rgb box_pixel(const Sampler& s, float x, float y, std::array<float, 2> dir) {
  const int n = bokeh_taps(s.spread_at(x, y));
  Rgb sum = s.sample(x, y);
  float total = 1.0f;
  for (int i = 1; i <= n; ++i) {
    const float fi = static_cast<float>(i);
    const float tx = x + dir[0] * fi, ty = y + dir[1] * fi;
    const float share = reach(s.spread_at(tx, ty), fi);
    add(sum, s.sample(tx, ty), share);
    total += share;
  }
  // The pixel's own share of 1 keeps the total above zero even when every tap is refused.
  return scaled(sum, 1.0f / total);
}

template <class F>
std::vector<Rgb> each_pixel(const Picture& p, F&& f) {
  std::vector<Rgb> out(p.width * p.height);
  for (std::size_t y = 0; y < p.height; ++y)
    for (std::size_t x = 0; x < p.width; ++x)
      out[y * p.width + x] = f(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
  return out;
}

}  // namespace

Lens lens(const Focus& focus, float fov_y_degrees) {
  Lens l;
  const float half = 0.5f * fov_y_degrees * std::numbers::pi_v<float> / 180.0f;
  // A sensor of 0.01866 m and a view of 40 degrees give 0.00933 / tan 20°, about 0.0256 m.
  l.focal_length = 0.5f * focus.sensor / std::tan(half);
  l.focal_distance = focus.distance;
  // The circle of confusion relative to the sensor's height.
  l.coc_scale = l.focal_length * l.focal_length / (focus.sensor * std::max(focus.aperture, LEAST_DIVISOR));
  l.largest_blur = focus.largest_blur;
  l.largest_depth = focus.largest_depth;
  return l;
}

float spread(const Lens& lens, float distance, float height) {
  const float d = std::min(distance, lens.largest_depth);
  const float f = lens.focal_distance;
  const float w = lens.coc_scale * std::abs(d - f) / (d * std::max(f - lens.focal_length, LEAST_DIVISOR));
  return 0.5f * std::min(w * height, lens.largest_blur);
}

float reach(float spread, float away) { return std::clamp(spread - away + 1.0f, 0.0f, 1.0f); }

int bokeh_taps(float spread) {
  // Done by hand because std::round takes halves away from zero: 2.5 must give 2, and 3.5 must
  // give 4.
  const float below = std::floor(spread);
  const float rest = spread - below;
  auto n = static_cast<int>(below);
  if (rest > 0.5f || (rest == 0.5f && n % 2 != 0)) ++n;
  return n;
}

std::vector<Rgb> gaussian(const Picture& p, const Lens& lens, bool vertical) {
  const Sampler s{p, p.colour, lens};
  const std::array<float, 2> dir = vertical ? std::array{0.0f, 1.0f} : std::array{1.0f, 0.0f};
  return each_pixel(p, [&](float x, float y) { return gaussian_pixel(s, x, y, dir); });
}

std::vector<Rgb> gaussian_blur(const Picture& p, const Lens& lens) {
  // The copy keeps the distances, so the second pass judges spreads as the first did.
  Picture across = p;
  across.colour = gaussian(p, lens, false);
  return gaussian(across, lens, true);
}

std::vector<Rgb> bokeh_blur(const Picture& p, const Lens& lens) {
  const Sampler first{p, p.colour, lens, true};
  const auto vertical = each_pixel(p, [&](float x, float y) { return box_pixel(first, x, y, DOWN); });
  auto diagonal = each_pixel(p, [&](float x, float y) { return box_pixel(first, x, y, RIGHT); });
  // `vertical` stays whole, for the last step boxes it along RIGHT and the mix along LEFT.
  // Together they cover the hexagon's three rhombuses: down-right, down-left and right-left.
  for (std::size_t i = 0; i < diagonal.size(); ++i) diagonal[i] = mix(vertical[i], diagonal[i]);
  const Sampler a{p, vertical, lens, true}, b{p, diagonal, lens, true};
  return each_pixel(p, [&](float x, float y) { return mix(box_pixel(a, x, y, RIGHT), box_pixel(b, x, y, LEFT)); });
}

}  // namespace kestrune::optics
