#include "engine/render.hpp"

#include <sys/sysinfo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <utils/Log.h>

#include "engine/gizmos.hpp"
#include "engine/log.hpp"
#include "engine/render/render_private.hpp"
#include "engine/scene.hpp"
#include "engine/window.hpp"

// Filament 1.9 prints its log lines ("FEngine ... created at", "Using soft CircularBuffer")
// straight to the standard streams and offers no hook. This definition stands in for the
// library's own: the program's symbol is found before the shared library's, so the lines
// reach the structured logger at debug level and the standard streams carry only the
// program's messages.
// It lives in this file because the linker takes an object out of the engine's archive only
// when something needs it, and this one is needed by everything that renders.
namespace utils::io {
ostream& LogStream::flush() noexcept {
  Buffer& buf = getBuffer();
  std::string_view text(buf.get() != nullptr ? buf.get() : "");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (!text.empty()) {
    try {
      LOG_DEBUG("render", "filament: {}", text);
    } catch (...) {
      // A log line is never worth ending the program for.
    }
  }
  buf.reset();
  return *this;
}
}  // namespace utils::io

namespace engine::render {
namespace {
// True on the thread that is making the renderer's engine, while it makes it.
thread_local bool making_engine = false;
}  // namespace
}  // namespace engine::render

// Filament sizes its pool of job threads from the processor count once, as its engine is
// made, pins each thread to a core and wakes them for the few jobs of every view it draws.
// A game frame is small (a few hundred drawables in a handful of views): the wake-ups cost
// more than the work they share out, many times over on a busy machine where the pinned
// cores are taken. So while the engine is made, on the thread that makes it, the count reads
// one, which leaves the pool its least, a single thread: the jobs mostly run on the thread
// that waits for them. Everywhere else the count is the library's own (the online processors, never negative).
// The definition stands in for the library's as the log stream's above does.
unsigned int std::thread::hardware_concurrency() noexcept {
  if (engine::render::making_engine) return 1;
  return static_cast<unsigned int>(std::max(get_nprocs(), 0));
}

namespace engine {
Color Color::srgb(float r, float g, float b, float a) {
  auto lin = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
  return {lin(r), lin(g), lin(b), a};
}

Entity request_screenshot(World& w, std::filesystem::path path) {
  return w.commands().spawn(ScreenshotRequest{std::move(path)});
}

namespace render {

OwnedEngine::OwnedEngine(bool draw) {
  struct Making {
    Making() { making_engine = true; }
    ~Making() { making_engine = false; }
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;
  } making;
  if (!draw) {
    engine_ = fl::Engine::create(fl::Engine::Backend::NOOP);
    if (!engine_) throw std::runtime_error("cannot start the renderer (no-op backend)");
    return;
  }
  // The OpenGL backend draws through GLX, headless or not, and ends the process when it
  // finds no X server; tell the caller instead.
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) throw std::runtime_error("cannot start the renderer: no X display (DISPLAY is not set)");
  engine_ = fl::Engine::create(fl::Engine::Backend::OPENGL);
  if (!engine_) throw std::runtime_error("cannot start the renderer (OpenGL)");
}

OwnedEngine::~OwnedEngine() { fl::Engine::destroy(&engine_); }

Renderer::Renderer(const RenderSettings& s, bool draw)
    : engine_holder_(draw), engine_(engine_holder_.get()), settings_(s) {
  renderer_ = {engine_, engine_->createRenderer()};
  scene_ = {engine_, engine_->createScene()};
  if (s.headless) swap_ = {engine_, engine_->createSwapChain(s.width, s.height, fl::SwapChain::CONFIG_READABLE)};
}

// The members go in reverse order, users before what they use; the GPU must be done with
// all of them first.
Renderer::~Renderer() { engine_->flushAndWait(); }

void Renderer::frame(World& w) {
  auto start = std::chrono::steady_clock::now();
  update_window(w);
  release_gone(w);
  sync_drawables(w);
  sync_lights(w);
  draw_gizmos(w);
  std::vector<std::pair<int, std::pair<fl::View*, Target*>>> offscreen;
  auto onscreen = sync_cameras(w, offscreen);
  if (surface_w_ > 0 && surface_h_ > 0) layout_ui(w);

  std::vector<Entity> new_shots;
  for (auto [e, req] : w.query<ScreenshotRequest>()) {
    bool queued = std::any_of(shots_.begin(), shots_.end(), [&](auto& s) { return s.first == e; });
    if (!queued) new_shots.push_back(e);
  }
  std::vector<Handle<Image>> new_readbacks;
  for (auto& r : w.reader<ReadbackRequest>().read()) new_readbacks.push_back(r.image);

  bool drew = false;
  if (swap_ && surface_w_ > 0 && surface_h_ > 0) {
    fl::Renderer::ClearOptions clear;
    clear.clear = true;
    clear.clearColor = clear_color_;
    renderer_->setClearOptions(clear);
    // Frames are never skipped: the game's picture follows its state one frame to one.
    renderer_->beginFrame(swap_.get());
    for (auto& [order, vt] : offscreen) renderer_->render(vt.first);
    for (auto& [order, view] : onscreen) renderer_->render(view);
    if (ui_visible_) renderer_->render(ui_camera_.view.get());
    for (auto e : new_shots) shots_.push_back({e, read_back(renderer_.get(), surface_w_, surface_h_, nullptr)});
    for (auto h : new_readbacks) {
      auto it = targets_.find(h.id);
      if (it != targets_.end())
        readbacks_.push_back(
            {h, read_back(renderer_.get(), it->second.width, it->second.height, it->second.rt.get(), it->second.half)});
    }
    renderer_->endFrame();
    drew = true;
    for (auto& wm : warming_)
      if (!wm.fence) wm.fence = {engine_, engine_->createFence()};
  }
  if (!shots_.empty() || !readbacks_.empty()) {
    // Read-backs are for tests and pictures, not for every frame: wait for them now so
    // the caller sees the picture on the frame it asked for.
    engine_->flushAndWait();
  }
  retired_textures_.clear();
  count_pending();
  deliver(w);
  if (auto* g = w.try_res_mut<Gizmos>()) g->clear();
  auto& stats = w.res_mut<RenderStats>();
  stats.pending_pipelines = warming_.size();
  if (drew) ++stats.frames;
  stats.last_frame_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace render

namespace {

struct RendererHandle {
  std::shared_ptr<render::Renderer> r;
};

}  // namespace

void render_plugin(App& app) {
  // Mesa's software rasteriser advertises framebuffer fetch, which the renderer's shaders
  // cannot use there; hide it before the first context is made, unless the user chose.
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent",
         0);
  auto& w = app.world();
  // The drawing context belongs to the renderer's own thread, out of the window layer's
  // reach; the primary window's presentation is asked of the GL drivers that read it from
  // the environment (Mesa, NVIDIA). Where none does, the driver's default stands.
  if (auto* ws = w.try_res<WindowSettings>(); ws && ws->primary) {
    bool sync = ws->primary->present == PresentMode::AutoVsync;
    setenv("vblank_mode", sync ? "1" : "0", 0);
    // Mesa announces on standard error that the environment set an option, unless told to
    // keep quiet; the user's own MESA_DEBUG stands.
    setenv("MESA_DEBUG", "silent", 0);
    setenv("__GL_SYNC_TO_VBLANK", sync ? "1" : "0", 0);
  }
  const auto& settings = w.init_resource(RenderSettings{});
  w.init_resource(RenderStats{});
  if (!w.has_resource<Assets<Mesh>>()) add_asset<Mesh>(app);
  if (!w.has_resource<Assets<Material>>()) add_asset<Material>(app);
  if (!w.has_resource<Assets<Image>>()) add_asset<Image>(app);
  if (!w.has_resource<Assets<Font>>()) add_asset<Font>(app);
  if (auto* server = w.try_res_mut<AssetServer>())
    server->register_loader<Font>(
        [](const std::vector<std::uint8_t>& b, const std::string& path) { return decode_font(b, path); });
  w.init_resource(Gizmos{});
  w.init_resource(UiScale{});
  app.add_message<ScreenshotDone>().add_message<ReadbackRequest>().add_message<ReadbackDone>();
  w.insert_resource(RendererHandle{std::make_shared<render::Renderer>(settings, !w.has_resource<DrawNothing>())});
  app.add_system(Stage::Render, "engine::render", [](World& world) { world.res<RendererHandle>().r->frame(world); });
  app.on_shutdown([](World& world) {
    if (world.has_resource<RendererHandle>()) world.remove_resource<RendererHandle>();
  });
}

void default_plugins(App& app) {
  app.add_system(Stage::PostUpdate, "engine::propagate_transforms", propagate_transforms);
  asset_plugin(app);
  scene_plugin(app);
  bool headless = app.world().init_resource(RenderSettings{}).headless;
  if (!headless) window_plugin(app);
  render_plugin(app);
}

}  // namespace engine
