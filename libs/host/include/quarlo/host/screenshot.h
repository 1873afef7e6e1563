// screenshot.h: the host's screenshot driver: after a chosen frame has run it asks the renderer to
// save the next one as a PNG, waits for the answer and lets the run end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quarlo {
class Bus;
}

namespace quarlo::host {

inline constexpr uint64_t kScreenshotDefaultFrame = 60;   // -screenshot-frame= absent or unparsable
inline constexpr uint64_t kScreenshotAnswerFrames = 30;   // frames the renderer has to answer

// Present only when -screenshot= gave a non-empty path.
struct ScreenshotSession {
  enum State : uint8_t { Failed = 0, Written = 1, Pending = 2 };

  bool requested = false;     // renderer.screenshot has been published
  uint64_t requested_at = 0;  // frames_run when it was published
  std::string path;           // from -screenshot=
  uint64_t frame = kScreenshotDefaultFrame;  // from -screenshot-frame=; the request follows this frame
  uint8_t state = Pending;

  bool is_pending() const { return state == Pending; }
  // After every frame's tick, with frames_run counting the frame that just ran.
  void on_frame(uint64_t frames_run, Bus& bus);
  // At the top of every loop iteration while pending: the first 12-byte renderer.screenshot_done in
  // the queue decides.
  void poll(const Bus& bus);
};

// -screenshot=PATH and -screenshot-frame=N, a later argument replacing an earlier one.
std::optional<ScreenshotSession> parse_screenshot_args(std::span<const std::string> args);

}  // namespace quarlo::host
