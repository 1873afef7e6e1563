// gl_backend.cpp: the GPU layer over an OpenGL 4.5 core context. Instance, adapter, device and queue
// collapse into the one context the window owns. The surface hands out an RGBA8 frame texture of the
// configured size, rows from the top. When that size is the drawable's, the frame texture is the
// window's back buffer itself (passes draw straight into it, see gl_replay.cpp) and presenting is the
// swap alone; otherwise it is a texture of its own that presenting blits, flipped and scaled, to the
// window.
// Present modes map to swap intervals (Fifo 1, FifoRelaxed -1 where accepted, Immediate 0). A frame is
// Outdated when the drawable's size differs from the size it had when the surface was last configured,
// so a size change is noticed once and cured by configuring again.
#include "quarlo/gpu/gl_backend.h"

#include "gl_device.h"
#include "heap_reuse.h"

#include <epoxy/gl.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace quarlo::gpu {
namespace {

std::string gl_string(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : "";
}

bool is_software_renderer(const std::string& renderer) {
  for (const char* name : {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer"})
    if (renderer.find(name) != std::string::npos) return true;
  return false;
}

int swap_interval_of(PresentMode m) {
  switch (m) {
    case PresentMode::Fifo:
    case PresentMode::AutoVsync: return 1;
    case PresentMode::FifoRelaxed: return -1;
    case PresentMode::Immediate:
    case PresentMode::Mailbox:
    case PresentMode::AutoNoVsync: return 0;
  }
  return 1;
}

class GlContext final : public Context {
 public:
  GlContext(AdapterInfo info, Features features, std::shared_ptr<GlWindow> window)
      : info_(std::move(info)), features_(features), window_(std::move(window)), device_(make_gl_device()) {}
  ~GlContext() override { orphan_gl_objects(*device_); }
  const AdapterInfo& adapter_info() const override { return info_; }
  Features features() const override { return features_; }
  void wait_idle() override { glFinish(); }
  Device* device() override { return device_.get(); }

 private:
  AdapterInfo info_;
  Features features_;
  std::shared_ptr<GlWindow> window_;  // keeps the context alive as long as the device
  std::unique_ptr<Device> device_;
};

class GlSurface final : public Surface {
 public:
  explicit GlSurface(std::shared_ptr<GlWindow> window) : window_(std::move(window)) {}
  const std::shared_ptr<GlWindow>& window() const { return window_; }

  SurfaceCapabilities capabilities(Context&) override {
    SurfaceCapabilities caps;
    caps.formats.push_back(TextureFormat::Rgba8Unorm);
    GLint encoding = GL_LINEAR;
    glGetNamedFramebufferAttachmentParameteriv(0, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
    if (encoding == GL_SRGB) caps.formats.push_back(TextureFormat::Rgba8UnormSrgb);
    // Fifo is always offered, as every surface must; the others only where the window system takes
    // their interval. The probe leaves the interval as it found it.
    caps.present_modes.push_back(PresentMode::Fifo);
    int before = window_->swap_interval();
    if (window_->set_swap_interval(-1)) caps.present_modes.push_back(PresentMode::FifoRelaxed);
    if (window_->set_swap_interval(0)) caps.present_modes.push_back(PresentMode::Immediate);
    (void)window_->set_swap_interval(before);  // back to what it was; a refusal leaves it unchanged anyway
    caps.alpha_modes.push_back(CompositeAlphaMode::Opaque);
    return caps;
  }

  void configure(Context& context, const SurfaceConfiguration& config) override {
    std::pair<uint32_t, uint32_t> drawable = window_->drawable_size();
    bool fits = drawable == std::pair<uint32_t, uint32_t>{config.width, config.height};
    texture_ = nullptr;
    if (Device* device = context.device())
      texture_ = fits ? make_window_texture(config) : make_surface_texture(*device, config);
    int interval = swap_interval_of(config.present_mode);
    // A refused adaptive interval falls back to plain vsync; a refused interval otherwise stays as it
    // was (frames are paced by the host either way).
    if (!window_->set_swap_interval(interval) && interval == -1) (void)window_->set_swap_interval(1);
    config_ = config;
    configured_drawable_ = drawable;
  }

  AcquiredFrame acquire() override {
    if (window_->drawable_size() != configured_drawable_) return {SurfaceStatus::Outdated, std::nullopt};
    return {SurfaceStatus::Success, SurfaceTexture{texture_, config_.width, config_.height, config_.format}};
  }

  void present(const SurfaceTexture& frame) override {
    if (frame.texture && !is_window_texture(*frame.texture)) blit_flipped(*frame.texture, window_->drawable_size());
    window_->swap();
  }

 private:
  std::shared_ptr<GlWindow> window_;
  SurfaceConfiguration config_;
  std::pair<uint32_t, uint32_t> configured_drawable_{0, 0};  // drawable size at the last configure
  TextureRef texture_;  // the frame texture, remade at every configure; none without a device
};

}  // namespace

Result<std::unique_ptr<Surface>> Instance::create_surface(std::shared_ptr<GlWindow> window) {
  if (!window) return err("no window");
  if (Result<void> made = window->create_context(); !made) return err(made.error());
  keep_freed_heap_for_reuse();  // the driver's per-frame allocations, see heap_reuse.h
  return std::unique_ptr<Surface>(std::make_unique<GlSurface>(std::move(window)));
}

Result<Adapter> Instance::request_adapter(const AdapterOptions&, Surface& compatible_surface) {
  auto* gl = dynamic_cast<GlSurface*>(&compatible_surface);
  if (!gl) return err("the surface was not made by this instance");
  int version = epoxy_gl_version();
  if (epoxy_is_desktop_gl() == 0 || version < 45)
    return err(fmt::format("OpenGL 4.5 core is required, the context offers {} ({})", gl_string(GL_VERSION),
                           version));
  Adapter a;
  a.info.name = gl_string(GL_RENDERER);
  a.info.vendor = gl_string(GL_VENDOR);
  a.info.driver = gl_string(GL_VERSION);
  a.info.backend = Backend::Gl;
  a.info.device_type = is_software_renderer(a.info.name) ? DeviceType::Cpu : DeviceType::Other;
  // Timer queries are core since 3.3; format capabilities beyond the portable set are the driver's own.
  a.features = kTimestampQuery | kTextureAdapterSpecificFormatFeatures;
  a.window = gl->window();
  return a;
}

Result<std::shared_ptr<Context>> request_device(const Adapter& adapter, Features wanted) {
  if ((wanted & adapter.features) != wanted)
    return err(fmt::format("features {:#x} are not offered (adapter offers {:#x})", wanted, adapter.features));
  return std::shared_ptr<Context>(std::make_shared<GlContext>(adapter.info, wanted, adapter.window));
}

}  // namespace quarlo::gpu
