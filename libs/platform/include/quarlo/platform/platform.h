// platform.h: the engine's one window onto the desktop: a record of window, focus and request state,
// and a back end (headless, or windowed in its own file) behind a small interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quarlo/core/result.h"
#include "quarlo/platform/app_requests.h"
#include "quarlo/platform/window_input.h"

namespace quarlo {
class Bus;
struct AppDesc;
}  // namespace quarlo

namespace quarlo::render {
struct SurfaceSlot;
}

namespace quarlo::platform {

class PlatformBackend;
class WakeSignal;

// The error of Platform::init and Platform::create_surface.
struct PlatformError {
  enum class Kind : uint8_t { Init, Surface };
  Kind kind = Kind::Init;
  std::string message;
  // "platform init failed: {}" or "render surface init failed: {}".
  std::string text() const;
};

// Back end codes of `Platform::backend`.
enum class Backend : uint8_t { None = 0, Windowed = 1 };

// One per run, owned by the host. Main thread only, except the wake handle. The host reads the
// fields `quit_requested` and `backend` directly.
class Platform {
 public:
  // The windowed back end, its window made from `app`; fails with an init error.
  static Result<Platform, PlatformError> init(const AppDesc& app);
  // The headless back end: no window, always focused, never minimised. Never fails.
  static Platform headless(const AppDesc& app);
  // A record filled as `headless` does, driven by `backend`: for back ends built outside this library
  // (tests drive the host through one whose waits move a fake clock).
  static Platform with_backend(const AppDesc& app, std::unique_ptr<PlatformBackend> backend);
  // The record after shutdown: no window, not focused, a back end that does nothing.
  static Platform empty();

  Platform(Platform&& other) noexcept;
  Platform& operator=(Platform&& other) noexcept;
  ~Platform();

  // Windowed: creates the GPU surface and attaches the host's slot; headless: a surface error.
  Result<void, PlatformError> create_surface(render::SurfaceSlot& slot);
  // With a slot attached, its viewport becomes (0, 0, width, height). Once after create_surface.
  void reset_surface_viewport();
  // Once per loop iteration, first: the app requests, then the window system's events and gamepads.
  void frame(Bus& bus);
  // The request step of `frame`: applies app.quit, ui.text_input_wanted, app.capture_mouse,
  // app.fullscreen and platform.gamepad_rumble read in place from the queue.
  void handle_app_requests(Bus& bus);
  // The host's idle wait: `timeout_seconds` truncated to whole milliseconds; 0 ms or less returns at
  // once. Another thread ends it early through the wake handle.
  void wait_events(float timeout_seconds);
  std::shared_ptr<WakeSignal> wake_handle() const { return wake_signal_; }

  bool is_focused() const { return focused; }
  bool is_minimized() const { return minimized; }
  // A configured GPU surface is attached (a windowed run with a surface).
  bool has_window() const;
  // The display's refresh rate in Hz when the window system knows it; headless: none.
  std::optional<double> refresh_rate() const;
  // After every frame's tick: presents the drawn frame and applies a changed vsync choice.
  void present(bool vsync);
  // The window system refused vsync when it was last asked for (Xvfb, some virtual machines):
  // presenting with it does not pace frames. Headless: false.
  bool vsync_refused() const;

  void set_fullscreen(bool on);
  void set_mouse_captured(bool on);
  void update_cursor_grab();
  void set_text_input(const TextInputRequest& request);

  // Applies one collected window input (close, focus, size and scale first) and publishes its records.
  void on_window_event(Bus& bus, const WindowInput& in);
  // The slot's size, then the surface's.
  void set_surface_size(uint32_t width, uint32_t height);
  // The window's inner size (physical) and scale factor as the window system reports them now.
  void apply_window_metrics(uint32_t width, uint32_t height, double scale_factor);

  // Releases the surface (the slot is emptied first), drops the back end and logs "[platform] shut
  // down"; the record becomes `empty()`. Once, at the end of the run.
  void shutdown();

  render::SurfaceSlot* surface_slot = nullptr;  // attached by create_surface; not owned
  uint32_t window_width = 0, window_height = 0;  // inner size in physical pixels (= surface size)
  int32_t logical_width = 0, logical_height = 0;  // window size over the scale factor
  float scale = 1.0f;                              // display scale, kept inside (0.1, 16)
  Backend backend = Backend::None;
  bool quit_requested = false;  // app.quit, a close request or the event loop's exit; stays set
  bool text_input = false;      // text input (IME) is on
  bool mouse_captured = false;  // the game holds the mouse capture
  bool fullscreen = false;      // borderless fullscreen
  bool minimized = false;       // nothing sets it yet: no window event reports minimising
  bool focused = false;         // the window has keyboard focus

 private:
  Platform(std::unique_ptr<PlatformBackend> impl, std::shared_ptr<WakeSignal> wake);
  std::unique_ptr<PlatformBackend> impl_;      // never null
  std::shared_ptr<WakeSignal> wake_signal_;    // the host's Waker holds a second reference
};

// `width` / `height` over `scale_factor`, rounded half away from zero, clamped to i32; NaN gives 0.
std::pair<int32_t, int32_t> logical_size(uint32_t width, uint32_t height, double scale_factor);
// The scale factor as f32 when inside (0.1, 16), else 1.
float clamp_scale(double scale_factor);

// `timeout_seconds` x 1000 truncated toward zero, saturating; NaN gives 0.
int64_t wait_milliseconds(float timeout_seconds);

}  // namespace quarlo::platform
