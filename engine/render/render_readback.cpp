/*
 * Brings pixels from the GPU back to the CPU without stalling: read_back starts a copy into a
 * shared Pixels, and the copy's callback marks it arrived. Later calls of deliver look for that
 * mark and turn finished copies into screenshots or refilled images, with their events. Fences of
 * warming materials are polled the same way.
 */
#include "engine/log.hpp"
#include "engine/render/render_private.hpp"

namespace engine::render {

// Swaps rows from both ends inwards: with h = 5, rows 0 and 4, then 1 and 3, while row 2 stays.
void flip_rows(std::span<std::uint8_t> px, std::uint32_t w, std::uint32_t h, std::size_t texel) {
  const std::size_t row = std::size_t{w} * texel;
  std::vector<std::uint8_t> tmp(row);
  for (std::uint32_t y = 0; y < h / 2; ++y) {
    auto* a = px.data() + y * row;
    auto* b = px.data() + (h - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
}

void Renderer::count_pending() {
  for (auto it = warming_.begin(); it != warming_.end();) {
    // A timeout of 0 only polls; an entry without a fence stays in the list.
    if (it->fence && it->fence->wait(fl::Fence::Mode::DONT_FLUSH, 0) == fl::backend::FenceStatus::CONDITION_SATISFIED) {
      it = warming_.erase(it);
    } else {
      ++it;
    }
  }
}

void Renderer::deliver(World& w) {
  for (auto it = shots_.begin(); it != shots_.end();) {
    auto& [request, px] = *it;
    if (!px->arrived) {
      ++it;
      continue;
    }
    Image img;
    img.width = px->width;
    img.height = px->height;
    img.rgba = std::move(px->data);
    if (flip_window_) flip_rows(img.rgba, img.width, img.height);
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;  // the window has no alpha
    std::filesystem::path path;
    if (auto* r = w.get<ScreenshotRequest>(request)) path = r->path;
    // The picture is a local, so an observer that wants it later must copy it.
    w.trigger(ScreenshotCaptured{request, &img});
    ScreenshotDone done{path, false, {}};
    // Without a path nothing is written, and the event reports saved as false with an empty error.
    if (!path.empty()) {
      auto saved = save_image(img, path);
      done.saved = saved.has_value();
      if (!saved) done.error = saved.error();
    }
    w.write(done);
    if (w.alive(request)) w.despawn(request);
    it = shots_.erase(it);
  }
  for (auto it = readbacks_.begin(); it != readbacks_.end();) {
    auto& [h, px] = *it;
    if (!px->arrived) {
      ++it;
      continue;
    }
    // The image may have left its store meanwhile; the events below are sent regardless.
    if (auto* img = w.res_mut<Assets<Image>>().get_mut(h)) {
      img->rgba = std::move(px->data);
      if (flip_targets_) flip_rows(img->rgba, img->width, img->height, img->texel_bytes());
    }
    w.trigger(ReadbackDone{h});
    w.write(ReadbackDone{h});
    it = readbacks_.erase(it);
  }
}

std::shared_ptr<Pixels> read_back(fl::Renderer* r, std::uint32_t width, std::uint32_t height, fl::RenderTarget* rt,
                                  bool half) {
  auto px = std::make_shared<Pixels>();
  px->width = width;
  px->height = height;
  // The copy writes here later, so the vector must not be resized before it arrives. 96 by 54
  // texels take 20736 bytes, or 41472 as half floats.
  px->data.resize(std::size_t{width} * height * (half ? 8 : 4));
  // The callback owns a reference until the copy has arrived.
  auto* keep = new std::shared_ptr<Pixels>(px);
  fl::backend::PixelBufferDescriptor pbd(
      px->data.data(), px->data.size(), fl::backend::PixelDataFormat::RGBA,
      half ? fl::backend::PixelDataType::HALF : fl::backend::PixelDataType::UBYTE,
      [](void*, size_t, void* user) {
        auto* p = static_cast<std::shared_ptr<Pixels>*>(user);
        (*p)->arrived = true;
        delete p;
      },
      keep);
  if (rt)
    r->readPixels(rt, 0, 0, width, height, std::move(pbd));
  else
    r->readPixels(0, 0, width, height, std::move(pbd));
  return px;
}

}  // namespace engine::render
