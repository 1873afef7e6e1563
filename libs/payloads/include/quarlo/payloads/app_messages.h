// app_messages.h: the app.* message family: what a game asks of the host and the platform (quit, the
// frame-rate cap, vsync, fullscreen, mouse capture).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "quarlo/core/payload.h"

namespace quarlo {

// app.quit, no payload: end the run after this frame. Read by the platform's request walk.
inline constexpr std::string_view kAppQuit = "app.quit";

// app.max_fps, 4 bytes: the host's frame-rate cap. The last one queued before a dispatch wins.
struct MaxFpsRequest {
  static constexpr std::string_view kKind = "app.max_fps";
  static constexpr size_t kSize = 4;
  uint32_t fps = 0;  // frames per second, 0..1000; 0: no cap
};

// app.vsync, app.fullscreen and app.capture_mouse, 4 bytes each: byte 0 non-zero is on, bytes 1..3 zero.
struct SwitchRequest {
  static constexpr size_t kSize = 4;
  bool on = false;
};
inline constexpr std::string_view kAppVsync = "app.vsync";
inline constexpr std::string_view kAppFullscreen = "app.fullscreen";
inline constexpr std::string_view kAppCaptureMouse = "app.capture_mouse";

std::array<uint8_t, MaxFpsRequest::kSize> encode_max_fps_request(const MaxFpsRequest& r);
std::array<uint8_t, SwitchRequest::kSize> encode_switch_request(const SwitchRequest& r);

// Each fails unless the payload is exactly the record's size.
Decoded<MaxFpsRequest> decode_max_fps_request(std::span<const uint8_t> payload);
Decoded<SwitchRequest> decode_switch_request(std::span<const uint8_t> payload);

}  // namespace quarlo
