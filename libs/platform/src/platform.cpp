// platform.cpp: the platform record and the logic every back end shares. The back end does only what
// needs a window system or a GPU; flags, their log lines, request decoding and the slot's bookkeeping
// are decided here once.
#include "quarlo/platform/platform.h"

#include <cmath>
#include <limits>
#include <tuple>

#include "quarlo/core/app_desc.h"
#include "quarlo/core/events.h"
#include "quarlo/core/number_text.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/platform_events.h"
#include "quarlo/platform/platform_backend.h"
#include "quarlo/platform/translate.h"
#include "quarlo/platform/wake_signal.h"
#include "quarlo/render/surface_slot.h"

namespace quarlo::platform {
namespace {

constexpr const char* kTarget = "quarlo_platform";

int32_t clamp_i32(uint32_t v) {
  return v > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                         : static_cast<int32_t>(v);
}

int32_t round_to_i32(double v) {
  if (std::isnan(v)) return 0;
  v = std::round(v);  // halves away from zero
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

std::pair<int32_t, int32_t> logical_size(uint32_t width, uint32_t height, double scale_factor) {
  return {round_to_i32(width / scale_factor), round_to_i32(height / scale_factor)};
}

float clamp_scale(double scale_factor) {
  float s = static_cast<float>(scale_factor);
  return s > 0.1f && s < 16.0f ? s : 1.0f;
}

std::string PlatformError::text() const {
  return (kind == Kind::Init ? "platform init failed: " : "render surface init failed: ") + message;
}

Platform::Platform(std::unique_ptr<PlatformBackend> impl, std::shared_ptr<WakeSignal> wake)
    : impl_(std::move(impl)), wake_signal_(std::move(wake)) {}

Platform::Platform(Platform&& other) noexcept = default;
Platform& Platform::operator=(Platform&& other) noexcept = default;
Platform::~Platform() = default;

Platform Platform::with_backend(const AppDesc& app, std::unique_ptr<PlatformBackend> backend) {
  Platform p(std::move(backend), std::make_shared<WakeSignal>());
  p.window_width = app.window.width;
  p.window_height = app.window.height;
  p.logical_width = clamp_i32(app.window.width);
  p.logical_height = clamp_i32(app.window.height);
  p.fullscreen = app.fullscreen;
  p.focused = true;
  return p;
}

Platform Platform::empty() { return Platform(make_headless_backend(), std::make_shared<WakeSignal>()); }

Result<void, PlatformError> Platform::create_surface(render::SurfaceSlot& slot) {
  Result<void, PlatformError> made = impl_->create_surface(*this, slot);
  if (made) surface_slot = &slot;
  return made;
}

void Platform::reset_surface_viewport() {
  if (!surface_slot) return;
  surface_slot->viewport = {0, 0, clamp_i32(surface_slot->width), clamp_i32(surface_slot->height)};
}

void Platform::frame(Bus& bus) {
  handle_app_requests(bus);
  impl_->pump(*this, bus);
}

void Platform::handle_app_requests(Bus& bus) {
  AppRequests r = read_app_requests(bus);
  if (r.quit) {
    QLOG(Info, kTarget, "[platform] quit requested via app.quit");
    quit_requested = true;
  }
  if (r.text_input) set_text_input(*r.text_input);
  if (r.capture_mouse) set_mouse_captured(*r.capture_mouse);
  if (r.fullscreen) set_fullscreen(*r.fullscreen);
  for (const RumbleRequest& q : r.rumbles) impl_->rumble(q);
}

int64_t wait_milliseconds(float timeout_seconds) {
  double ms = std::trunc(static_cast<double>(timeout_seconds) * 1000.0);
  if (std::isnan(ms)) return 0;
  if (ms >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (ms <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}

void Platform::wait_events(float timeout_seconds) {
  int64_t ms = wait_milliseconds(timeout_seconds);
  if (ms <= 0) return;
  impl_->wait(*this, ms);
}

bool Platform::has_window() const { return surface_slot && surface_slot->has_surface(); }

std::optional<double> Platform::refresh_rate() const { return impl_->refresh_rate(); }

void Platform::present(bool vsync) { impl_->present(vsync); }
bool Platform::vsync_refused() const { return impl_->vsync_refused(); }

void Platform::set_fullscreen(bool on) {
  if (on == fullscreen) return;
  fullscreen = on;
  QLOG(Info, kTarget, "[platform] window {}", on ? "fullscreen (borderless)" : "windowed");
  impl_->apply_fullscreen(on);
}

void Platform::set_mouse_captured(bool on) {
  if (on == mouse_captured) return;
  mouse_captured = on;
  QLOG(Info, kTarget, "[platform] mouse {}", on ? "captured" : "released");
  update_cursor_grab();
}

void Platform::update_cursor_grab() { impl_->set_cursor_grab(mouse_captured && focused); }

void Platform::set_text_input(const TextInputRequest& request) {
  impl_->apply_ime(request, text_input);
  if (request.wanted && !text_input) {
    text_input = true;
    QLOG(Info, kTarget, "[platform] text input started");
  } else if (!request.wanted && text_input) {
    text_input = false;
    QLOG(Info, kTarget, "[platform] text input stopped");
  }
}

void Platform::apply_window_metrics(uint32_t width, uint32_t height, double scale_factor) {
  window_width = width;
  window_height = height;
  std::tie(logical_width, logical_height) = logical_size(width, height, scale_factor);
}

void Platform::set_surface_size(uint32_t width, uint32_t height) {
  if (surface_slot) {
    surface_slot->width = width;
    surface_slot->height = height;
  }
  impl_->resize_surface(width, height);
}

void Platform::on_window_event(Bus& bus, const WindowInput& in) {
  Translation t = translate_window_event(in, window_width, window_height, logical_width, logical_height);
  if (t.close_requested) quit_requested = true;
  if (t.focus != Translation::Focus::Unchanged) {
    focused = t.focus == Translation::Focus::Gained;
    if (mouse_captured) update_cursor_grab();
  }
  // The logical size follows the window's: pointer positions come in window units, scaled by the window's
  // pixels over its logical size, so a record after a resize (one in the same pump too) lands in the
  // new window's pixels.
  auto resize = [&](uint32_t w, uint32_t h) {
    apply_window_metrics(w, h, scale);
    set_surface_size(w, h);
    reset_surface_viewport();
  };
  if (t.new_size) resize(t.new_size->first, t.new_size->second);
  if (t.scale_changed) {
    auto m = impl_->window_metrics();
    scale = m ? clamp_scale(m->scale_factor) : 1.0f;
    if (surface_slot) surface_slot->scale_factor = scale;
    if (m && (m->width != window_width || m->height != window_height) && m->width > 0 && m->height > 0)
      resize(m->width, m->height);
    apply_window_metrics(window_width, window_height, scale);
    QLOG(Info, kTarget, "[platform] display scale changed -> {}", number_text(scale));
  }
  for (PlatformEvent& e : t.events) {
    if (auto* w = std::get_if<WindowEvent>(&e.record)) {
      w->width = window_width;
      w->height = window_height;
      w->scale = scale;
    }
    publish_platform_event(bus, e);
  }
}

void Platform::shutdown() {
  if (surface_slot) {
    *surface_slot = render::SurfaceSlot::empty();
    surface_slot = nullptr;
  }
  impl_->drop_surface();
  *this = empty();
  QLOG(Info, kTarget, "[platform] shut down");
}

}  // namespace quarlo::platform
