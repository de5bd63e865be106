#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "kestrune_game/camera/optics.hpp"

// The depth-of-field blur as the game's own passes compute it, pixel by pixel on the CPU:
// the reference the GPU passes are held to.
namespace kestrune::optics {

// What the blur passes receive from the camera's focus.
struct Lens {
  float focal_distance = 10.0f;  // metres
  float focal_length = 0.05f;    // metres
  float coc_scale = 1.0f;        // depth difference to relative blur
  float largest_blur = 24.0f;    // pixels across
  float largest_depth = 40.0f;   // metres
};

// The thin lens of a camera with the focus's sensor and f-number and this vertical view.
Lens lens(const Focus& focus, float fov_y_degrees);

// Half the blur diameter, in pixels, of a point `distance` metres away in a picture
// `height` pixels tall: 0 in focus, never above half the largest blur.
float spread(const Lens& lens, float distance, float height);

// How much a neighbour `away` pixels off, whose own spread is `spread`, lends to the
// pixel being shaded: nothing once it reaches less than a pixel short of it.
float reach(float spread, float away);

// The pixels the bokeh's box blur takes along each direction: the spread rounded to the
// nearest whole number, halves to the even one.
int bokeh_taps(float spread);

using Rgb = std::array<float, 3>;

// A picture with each pixel's distance from the camera.
struct Picture {
  std::size_t width = 0, height = 0;
  std::vector<Rgb> colour;
  std::vector<float> distance;
};

// One Gaussian pass along x (`vertical` false) or y.
std::vector<Rgb> gaussian(const Picture& p, const Lens& lens, bool vertical);
// The Gaussian mode: along x, then along y over the first pass's colours.
std::vector<Rgb> gaussian_blur(const Picture& p, const Lens& lens);
// The bokeh mode: a hexagon made of three one-sided box blurs in two passes.
std::vector<Rgb> bokeh_blur(const Picture& p, const Lens& lens);

}  // namespace kestrune::optics
