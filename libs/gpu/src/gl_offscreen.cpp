// gl_offscreen.cpp: the surfaceless EGL back end. The display comes from eglGetPlatformDisplayEXT
// with the surfaceless platform: the EGL 1.5 core entry would abort inside libepoxy before a display
// exists, and the default display needs a window system. Without a default framebuffer every pass
// draws into textures, which is what the layer does anyway.
#include "quarlo/gpu/offscreen.h"

#include <epoxy/egl.h>

#include <fmt/format.h>

#include "gl_device.h"

namespace quarlo::gpu {
namespace {

std::string gl_string(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : "";
}

class EglContext final : public Context {
 public:
  EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {
    info_.name = gl_string(GL_RENDERER);
    info_.vendor = gl_string(GL_VENDOR);
    info_.driver = gl_string(GL_VERSION);
    info_.backend = Backend::Gl;
    info_.device_type = DeviceType::Cpu;
    device_ = make_gl_device();
  }
  ~EglContext() override {
    orphan_gl_objects(*device_);
    device_.reset();
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  const AdapterInfo& adapter_info() const override { return info_; }
  Features features() const override { return kTimestampQuery | kTextureAdapterSpecificFormatFeatures; }
  void wait_idle() override { glFinish(); }
  Device* device() override { return device_.get(); }

 private:
  EGLDisplay display_;
  EGLContext context_;
  AdapterInfo info_;
  std::unique_ptr<Device> device_;
};

class OffscreenSurface final : public Surface {
 public:
  SurfaceCapabilities capabilities(Context&) override {
    return {{TextureFormat::Rgba8Unorm}, {PresentMode::Fifo, PresentMode::Immediate}, {CompositeAlphaMode::Opaque}};
  }
  void configure(Context& context, const SurfaceConfiguration& config) override {
    config_ = config;
    if (Device* device = context.device()) texture_ = make_surface_texture(*device, config);
  }
  AcquiredFrame acquire() override {
    if (!texture_) return {SurfaceStatus::Lost, std::nullopt};
    return {SurfaceStatus::Success, SurfaceTexture{texture_, config_.width, config_.height, config_.format}};
  }
  void present(const SurfaceTexture&) override {}

 private:
  SurfaceConfiguration config_;
  TextureRef texture_;
};

}  // namespace

Result<Offscreen> create_offscreen() {
  EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return err(fmt::format("EGL: no surfaceless display ({:#x})", eglGetError()));
  if (!eglInitialize(display, nullptr, nullptr)) return err(fmt::format("EGL: initialise failed ({:#x})", eglGetError()));
  if (!eglBindAPI(EGL_OPENGL_API)) return err(fmt::format("EGL: no OpenGL API ({:#x})", eglGetError()));
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return err(fmt::format("EGL: no OpenGL 4.5 core context ({:#x})", eglGetError()));
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    eglDestroyContext(display, context);
    return err(fmt::format("EGL: make current failed ({:#x})", eglGetError()));
  }
  Offscreen o;
  auto ctx = std::make_shared<EglContext>(display, context);
  o.adapter = ctx->adapter_info();
  o.context = std::move(ctx);
  o.surface = std::make_unique<OffscreenSurface>();
  return o;
}

}  // namespace quarlo::gpu
