/*
 * Finds the width-to-height ratio of a camera's picture from one source: its target image, else
 * the headless settings, else the primary window.
 */
#include "kestrune_game/match/aspect.hpp"

#include <cstdint>

#include "engine/assets.hpp"
#include "engine/image.hpp"
#include "engine/window.hpp"

namespace kestrune::stage {

float aspect(engine::World& w, const engine::Camera& cam) {
  std::uint32_t width = 0, height = 0;
  if (cam.target) {
    // A target image that get does not find leaves the size at zero; there is no fallback to the
    // window.
    if (const auto* img = w.res<engine::Assets<engine::Image>>().get(*cam.target)) {
      width = img->width;
      height = img->height;
    }
  } else if (const auto* settings = w.try_res<engine::RenderSettings>(); settings && settings->headless) {
    width = settings->width;
    height = settings->height;
  } else {
    for (auto [e, native] : w.query<engine::NativeWindow>().with<engine::PrimaryWindow>()) {
      width = native.width;
      height = native.height;
    }
  }
  return height == 0 ? 0.0f : static_cast<float>(width) / static_cast<float>(height);
}

}  // namespace kestrune::stage
