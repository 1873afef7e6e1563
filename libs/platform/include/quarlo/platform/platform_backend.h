// platform_backend.h: the slots every platform back end fills; one implementation per back end file
// (platform_headless.cpp, and the windowed one). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "quarlo/core/result.h"

namespace quarlo {
class Bus;
}
namespace quarlo::render {
struct SurfaceSlot;
}

namespace quarlo::platform {

class Platform;
struct PlatformError;
struct TextInputRequest;
struct RumbleRequest;

// The logic every back end shares (request decoding, flag changes and their log lines, the wait's
// millisecond conversion, the slot's bookkeeping) lives in Platform, above this interface.
class PlatformBackend {
 public:
  virtual ~PlatformBackend() = default;

  // Short name for log lines ("headless").
  virtual std::string_view name() const = 0;
  // Pumps the window system once without waiting, applies and publishes what it collected, sets
  // `platform.quit_requested` when its event loop ended, polls the gamepads. Never fails.
  virtual void pump(Platform& platform, Bus& bus) = 0;
  // Blocks at most `ms` (> 0) milliseconds, returning early on window events or a wake through
  // `platform.wake_handle()`; leaves collected inputs for the next `pump`.
  virtual void wait(Platform& platform, int64_t ms) = 0;
  // Creates and configures the GPU surface and fills `slot`; on failure returns a surface error and
  // leaves the slot as it was.
  virtual Result<void, PlatformError> create_surface(Platform& platform, render::SurfaceSlot& slot) = 0;
  // Drops the surface state after waiting for the GPU; the slot was already emptied. No surface: nothing.
  virtual void drop_surface() = 0;
  // The refresh rate of the window's display in Hz, when known.
  virtual std::optional<double> refresh_rate() const = 0;
  // Presents the frame drawn this frame, if any; reconfigures on a vsync change.
  virtual void present(bool vsync) = 0;
  // Makes the window borderless fullscreen or a normal window again (the flag already changed).
  virtual void apply_fullscreen(bool on) = 0;
  // Grabs and hides the cursor, or frees and shows it.
  virtual void set_cursor_grab(bool on) = 0;
  // Moves the IME cursor area and allows or disallows IME input; `was_on` is the flag before.
  virtual void apply_ime(const TextInputRequest& request, bool was_on) = 0;
  // Hands one rumble request to its gamepad.
  virtual void rumble(const RumbleRequest& request) = 0;
  // The two slots below only matter with a window; their defaults are what a back end without one does.
  // Reconfigures the surface for a new size in physical pixels (> 0); no surface: nothing.
  virtual void resize_surface(uint32_t width, uint32_t height) {}
  // The window's inner size in physical pixels and its scale factor, when there is a window.
  struct WindowMetrics {
    uint32_t width = 0, height = 0;
    double scale_factor = 1.0;
  };
  virtual std::optional<WindowMetrics> window_metrics() const { return std::nullopt; }
  // True when the window system refused the vsync swap interval the last time the surface was set to
  // present with vsync, so presenting does not wait for the display.
  virtual bool vsync_refused() const { return false; }
};

// True in a build that carries the windowed back end.
bool windowed_backend_built();

// The headless back end (also what a record holds after shutdown).
std::unique_ptr<PlatformBackend> make_headless_backend();

}  // namespace quarlo::platform
