// platform_windowed.cpp: the windowed back end over SDL2 with an OpenGL 4.5 core surface. The video
// driver is picked once, here: x11 or wayland by their display variables, whatever SDL_VIDEODRIVER
// names when it is set (offscreen for tests); with no display start-up fails rather than open an
// invisible window. SDL is pumped by the platform only: once per frame without waiting and in the
// host's idle wait; controller events stay in SDL's queue for the gamepads. SDL has no scale-change
// event, so one is made whenever the drawable-to-window ratio changes. Text input is off until the UI
// asks for it; IME cursors arrive in characters and leave as byte offsets. Another thread wakes a
// wait through a registered user event.
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "gamepads_sdl.h"
#include "surface_config.h"
#include "quarlo/core/app_desc.h"
#include "quarlo/core/events.h"
#include "quarlo/core/number_text.h"
#include "quarlo/gpu/gl_backend.h"
#include "quarlo/log/log.h"
#include "quarlo/platform/platform.h"
#include "quarlo/platform/platform_backend.h"
#include "quarlo/platform/wake_signal.h"
#include "quarlo/render/surface_slot.h"
#include "quarlo/render/surface_state.h"
#include "window_intake.h"

namespace quarlo::platform {
namespace {

constexpr const char* kTarget = "quarlo_platform::windowed";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

Result<std::string> choose_video_driver() {
  if (std::string forced = env("SDL_VIDEODRIVER"); !forced.empty()) return forced;
  if (!env("DISPLAY").empty()) return std::string("x11");
  if (!env("WAYLAND_DISPLAY").empty()) return std::string("wayland");
  return err(
      "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); run with --headless");
}

uint16_t modifier_flags_of(uint16_t mod) {
  uint16_t f = 0;
  if (mod & KMOD_SHIFT) f |= 0x6;
  if (mod & KMOD_CTRL) f |= 0xC0;
  if (mod & KMOD_ALT) f |= 0x300;
  if (mod & KMOD_GUI) f |= 0xC00;
  return f;
}

// SDL key codes of character keys are the unshifted character; named keys carry the scancode mask.
uint32_t character_of(SDL_Keycode sym) {
  if (sym & SDLK_SCANCODE_MASK || sym == SDLK_DELETE || sym < 0) return 0;
  return static_cast<uint32_t>(sym);
}

// The GL context on the SDL window, handed to the GPU layer.
class SdlGlWindow final : public gpu::GlWindow {
 public:
  explicit SdlGlWindow(SDL_Window* w) : window_(w) {}
  ~SdlGlWindow() override { destroy_context(); }
  Result<void> create_context() override {
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) return err(std::string(SDL_GetError()));
    return {};
  }
  void destroy_context() {
    if (context_) SDL_GL_DeleteContext(context_);
    context_ = nullptr;
  }
  std::pair<uint32_t, uint32_t> drawable_size() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {static_cast<uint32_t>(std::max(w, 0)), static_cast<uint32_t>(std::max(h, 0))};
  }
  bool set_swap_interval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }
  int swap_interval() const override { return SDL_GL_GetSwapInterval(); }
  void swap() override { SDL_GL_SwapWindow(window_); }

 private:
  SDL_Window* window_;
  SDL_GLContext context_ = nullptr;
};

class WindowedBackend final : public PlatformBackend {
 public:
  WindowedBackend(SDL_Window* window, uint32_t wake_event, std::shared_ptr<WakeSignal> wake)
      : window_(window), window_id_(SDL_GetWindowID(window)), wake_event_(wake_event), wake_(std::move(wake)) {
    gamepads_ = Gamepads::create(monotonic_clock());
  }

  ~WindowedBackend() override {
    wake_->set_callback(nullptr);  // the host's Waker outlives SDL
    drop_surface();
    gamepads_.reset();
    if (gl_window_) gl_window_->destroy_context();
    gl_window_.reset();
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }

  std::string_view name() const override { return "windowed"; }
  // The size to give back when a window that started fullscreen leaves it.
  void remember_windowed_size(int w, int h) { windowed_w_ = w, windowed_h_ = h; }

  void pump(Platform& p, Bus& bus) override {
    refresh_window_metrics(p);
    pump_with_timeout(p, 0);
    InputList inputs = std::exchange(pending_, {});
    if (exit_) p.quit_requested = true;
    for (const WindowInput& in : inputs) p.on_window_event(bus, in);
    if (gamepads_) gamepads_->poll(bus);
  }

  void wait(Platform& p, int64_t ms) override {
    pump_with_timeout(p, ms);
    p.wake_handle()->clear();
  }

  Result<void, PlatformError> create_surface(Platform& p, render::SurfaceSlot& slot) override;

  void drop_surface() override {
    if (!surface_) return;
    surface_->device->wait_idle();
    surface_.reset();
  }

  std::optional<double> refresh_rate() const override {
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) return std::nullopt;
    return static_cast<double>(mode.refresh_rate);
  }

  void present(bool vsync) override {
    if (!surface_) return;
    (void)surface_->present();  // a frame the renderer skipped presents nothing
    if (vsync == vsync_) return;
    vsync_ = vsync;
    surface_->config.present_mode = vsync ? gpu::PresentMode::Fifo : no_vsync_mode_;
    surface_->reconfigure();
    if (vsync) note_vsync_outcome();
    QLOG(Info, kTarget, "[platform] present mode -> {}{}", gpu::present_mode_name(surface_->config.present_mode),
         vsync ? " (vsync)" : "");
  }

  void apply_fullscreen(bool on) override {
    if (on) SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
      QLOG(Warn, kTarget, "[platform] fullscreen: {}", SDL_GetError());
      return;
    }
    // Without a window manager nothing gives the window its old size back.
    if (!on && windowed_w_ > 0 && windowed_h_ > 0) SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
  }

  void set_cursor_grab(bool on) override {
    if (on) {
      // Locked (relative mode) first, confined to the window if that is refused.
      if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) {
        std::string locked_error = SDL_GetError();
        SDL_SetWindowMouseGrab(window_, SDL_TRUE);
        if (!SDL_GetWindowMouseGrab(window_))
          QLOG(Warn, kTarget, "[platform] mouse capture: cursor grab unavailable ({})", locked_error);
      }
      SDL_ShowCursor(SDL_DISABLE);
    } else {
      if (SDL_GetRelativeMouseMode() && SDL_SetRelativeMouseMode(SDL_FALSE) != 0)
        QLOG(Warn, kTarget, "[platform] mouse release: {}", SDL_GetError());
      SDL_SetWindowMouseGrab(window_, SDL_FALSE);
      SDL_ShowCursor(SDL_ENABLE);
    }
  }

  void apply_ime(const TextInputRequest& r, bool was_on) override {
    if (r.wanted) {
      if (r.has_area) {
        double s = static_cast<double>(static_cast<float>(scale_of_window()));
        SDL_Rect rect{static_cast<int>(r.x / s), static_cast<int>(r.y / s), static_cast<int>(r.width / s),
                      static_cast<int>(r.height / s)};
        SDL_SetTextInputRect(&rect);
      }
      if (!was_on) SDL_StartTextInput();
    } else if (was_on) {
      SDL_StopTextInput();
    }
  }

  void rumble(const RumbleRequest& r) override {
    if (gamepads_) gamepads_->rumble(r);
  }

  void resize_surface(uint32_t w, uint32_t h) override {
    if (static_cast<int32_t>(w) <= 0 || static_cast<int32_t>(h) <= 0 || !surface_) return;
    if (surface_->config.width == w && surface_->config.height == h) return;
    surface_->config.width = w;
    surface_->config.height = h;
    surface_->reconfigure();
    QLOG(Info, kTarget, "[platform] surface resized to {}x{} px", w, h);
  }

  std::optional<WindowMetrics> window_metrics() const override {
    auto [w, h] = drawable_size();
    return WindowMetrics{w, h, scale_of_window()};
  }

  bool vsync_refused() const override { return vsync_refused_; }

  // After the surface was configured for vsync: an interval that reads back 0 was refused (SDL keeps
  // the old one, 0 where the window system has no swap control at all).
  void note_vsync_outcome() {
    vsync_refused_ = gl_window_ && gl_window_->swap_interval() == 0;
  }

 private:
  std::pair<uint32_t, uint32_t> drawable_size() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {static_cast<uint32_t>(std::max(w, 0)), static_cast<uint32_t>(std::max(h, 0))};
  }

  // Drawable pixels per window unit; 1 when the window has no size yet.
  double scale_of_window() const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    auto [dw, dh] = drawable_size();
    return ww > 0 ? static_cast<double>(dw) / ww : 1.0;
  }

  void refresh_window_metrics(Platform& p) {
    auto [w, h] = drawable_size();
    p.apply_window_metrics(w, h, scale_of_window());
    p.minimized = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
  }

  void pump_with_timeout(Platform& p, int64_t ms) {
    state_.window_width = p.window_width;
    state_.window_height = p.window_height;
    state_.scale = p.scale;
    state_.text_input = p.text_input;
    state_.mouse_captured = p.mouse_captured;
    if (ms > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max())));
    SDL_PumpEvents();
    SDL_Event ev;
    // Everything but the controller range, which the gamepads take.
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_CONTROLLERAXISMOTION - 1) > 0 ||
           SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FINGERDOWN, SDL_LASTEVENT) > 0)
      handle(ev);
  }

  void check_scale() {
    float s = static_cast<float>(scale_of_window());
    if (s != state_.scale) {
      state_.scale = s;
      pending_.push_back(input::ScaleChanged{});
    }
  }

  void handle(const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_QUIT: exit_ = true; break;
      case SDL_WINDOWEVENT:
        if (ev.window.windowID != window_id_) break;
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED: {
            auto [w, h] = drawable_size();
            pending_.push_back(input::Resized{w, h});
            check_scale();
            break;
          }
          case SDL_WINDOWEVENT_DISPLAY_CHANGED: check_scale(); break;
          case SDL_WINDOWEVENT_CLOSE: pending_.push_back(input::CloseRequested{}); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: pending_.push_back(input::FocusGained{}); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: pending_.push_back(input::FocusLost{}); break;
          default: break;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        intake_key(state_, pending_, ev.type == SDL_KEYDOWN, ev.key.repeat != 0,
                   static_cast<uint32_t>(ev.key.keysym.scancode), modifier_flags_of(ev.key.keysym.mod),
                   character_of(ev.key.keysym.sym));
        break;
      case SDL_TEXTINPUT: intake_text(state_, pending_, ev.text.text); break;
      case SDL_TEXTEDITING: intake_text_editing(pending_, ev.edit.text, ev.edit.start, ev.edit.length); break;
      case SDL_TEXTEDITING_EXT:
        if (ev.editExt.text) intake_text_editing(pending_, ev.editExt.text, ev.editExt.start, ev.editExt.length);
        SDL_free(ev.editExt.text);
        break;
      case SDL_MOUSEMOTION:
        if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
        intake_cursor_moved(state_, pending_, static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y));
        intake_raw_motion(state_, pending_, static_cast<float>(ev.motion.xrel), static_cast<float>(ev.motion.yrel));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (ev.button.which == SDL_TOUCH_MOUSEID) break;
        // SDL's button numbers are already left 1, middle 2, right 3, back 4, forward 5.
        intake_mouse_button(state_, pending_, ev.button.button, ev.type == SDL_MOUSEBUTTONDOWN);
        break;
      case SDL_MOUSEWHEEL: {
        if (ev.wheel.which == SDL_TOUCH_MOUSEID) break;
        double flip = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        intake_wheel(state_, pending_, WheelUnit::Lines, flip * ev.wheel.preciseX, flip * ev.wheel.preciseY);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        uint8_t phase = ev.type == SDL_FINGERDOWN ? 0 : ev.type == SDL_FINGERMOTION ? 1 : 2;
        intake_touch(pending_, phase, ev.tfinger.x, ev.tfinger.y, ev.tfinger.pressure,
                     static_cast<uint64_t>(ev.tfinger.fingerId));
        break;
      }
      case SDL_DROPFILE:
      case SDL_DROPTEXT: SDL_free(ev.drop.file); break;
      default: break;  // the wake event and everything else
    }
  }

  SDL_Window* window_;
  uint32_t window_id_;
  uint32_t wake_event_;
  std::shared_ptr<WakeSignal> wake_;
  std::unique_ptr<Gamepads> gamepads_;                   // none when the controller subsystem failed
  InputList pending_;                                    // collected, not yet handed to the platform
  TranslateState state_;
  std::shared_ptr<SdlGlWindow> gl_window_;               // the GL context, once a surface was made
  std::unique_ptr<render::SurfaceState> surface_;        // empty until create_surface succeeds
  gpu::PresentMode no_vsync_mode_ = gpu::PresentMode::AutoNoVsync;
  int windowed_w_ = 0, windowed_h_ = 0;                  // window units, before going fullscreen
  bool exit_ = false;                                    // SDL_QUIT was seen
  bool vsync_ = true;
  bool vsync_refused_ = false;  // the last vsync configuration was refused; kept while vsync is off
};

Result<void, PlatformError> surface_error(std::string message) {
  return err(PlatformError{PlatformError::Kind::Surface, std::move(message)});
}

Result<void, PlatformError> WindowedBackend::create_surface(Platform& p, render::SurfaceSlot& slot) {
  uint32_t width = std::max<uint32_t>(p.window_width, 1), height = std::max<uint32_t>(p.window_height, 1);
  if (!window_) return surface_error("no window");
  auto gl_window = std::make_shared<SdlGlWindow>(window_);
  gpu::Instance instance;
  auto surface = instance.create_surface(gl_window);
  if (!surface) return surface_error(std::string(gpu::kLibraryName) + " surface: " + surface.error());
  auto adapter = instance.request_adapter({gpu::PowerPreference::HighPerformance, false}, **surface);
  if (!adapter) return surface_error(std::string(gpu::kLibraryName) + " adapter request: " + adapter.error());
  gpu::Features wanted = adapter->features & (gpu::kTimestampQuery | gpu::kTextureAdapterSpecificFormatFeatures);
  auto device = gpu::request_device(*adapter, wanted);
  if (!device) return surface_error(std::string(gpu::kLibraryName) + " device request: " + device.error());

  std::optional<SurfaceChoice> choice = choose_surface_config((*surface)->capabilities(**device), width, height);
  if (!choice) return surface_error("surface reports no formats");
  const gpu::SurfaceConfiguration& config = choice->config;
  gpu::PresentMode no_vsync = choice->no_vsync_mode;
  auto state = std::make_unique<render::SurfaceState>(std::move(*surface), *device, config);
  state->adapter = adapter->info;

  slot.viewport = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  slot.state = state.get();
  slot.width = width;
  slot.height = height;
  slot.configured = 1;
  slot.scale_factor = p.scale;
  slot.backend = render::backend_code(adapter->info.backend);
  slot.non_bgra_format = render::format_is_not_bgra(config.format) ? 1 : 0;

  drop_surface();
  surface_ = std::move(state);
  gl_window_ = std::move(gl_window);
  vsync_ = true;
  no_vsync_mode_ = no_vsync;
  note_vsync_outcome();
  QLOG(Info, kTarget, "[platform] {} surface ready: {}x{} px, {} via {} ({}), present Fifo (no-vsync: {})",
       gpu::kLibraryName, width, height, gpu::format_name(config.format), gpu::backend_name(adapter->info.backend),
       adapter->info.name, gpu::present_mode_name(no_vsync));
  return {};
}

Result<Platform, PlatformError> init_error(std::string message) {
  return err(PlatformError{PlatformError::Kind::Init, std::move(message)});
}

}  // namespace

bool windowed_backend_built() { return true; }

Result<Platform, PlatformError> Platform::init(const AppDesc& app_in) {
  AppDesc app = app_in.apply_defaults();
  auto driver = choose_video_driver();
  if (!driver) return init_error("SDL event loop: " + driver.error());
  SDL_SetHint(SDL_HINT_VIDEODRIVER, driver->c_str());
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches arrive as touches only
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return init_error(std::string("SDL event loop: ") + SDL_GetError());
  uint32_t wake_event = SDL_RegisterEvents(1);

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // No pass draws into the window with a depth or stencil attachment (3D passes have their own depth
  // textures), so its framebuffer has neither: a software rasteriser then takes its fast rectangle path.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN;
  if (app.window.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (app.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  std::string title = app.title.empty() ? "quarlo" : app.title;
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        static_cast<int>(app.window.width), static_cast<int>(app.window.height), flags);
  if (!window) {
    std::string e = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return init_error("window creation: " + e);
  }
  SDL_StopTextInput();  // on until the UI asks for it otherwise

  auto wake = std::make_shared<WakeSignal>();
  auto backend = std::make_unique<WindowedBackend>(window, wake_event, wake);
  if (app.fullscreen) backend->remember_windowed_size(static_cast<int>(app.window.width), static_cast<int>(app.window.height));
  std::optional<PlatformBackend::WindowMetrics> m = backend->window_metrics();
  Platform p(std::move(backend), wake);
  p.backend = Backend::Windowed;
  p.apply_window_metrics(m->width, m->height, m->scale_factor);
  p.scale = clamp_scale(m->scale_factor);
  p.fullscreen = app.fullscreen;
  p.focused = true;
  wake->set_callback([wake_event] {
    SDL_Event e{};
    e.type = wake_event;
    SDL_PushEvent(&e);
  });
  QLOG(Info, kTarget, "[platform] window created: \"{}\" {}x{} px, display scale {} (SDL {})", title, p.window_width,
       p.window_height, number_text(p.scale), *driver);
  return p;
}

}  // namespace quarlo::platform
