// screenshot.cpp: the screenshot driver. The request goes out once, right after the chosen frame, so
// the file shows the frame after it; an answer decides the state, and so does silence for 30 frames.
#include "quarlo/host/screenshot.h"

#include <charconv>
#include <string_view>

#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/renderer_messages.h"

namespace quarlo::host {
namespace {

constexpr const char* kTarget = "quarlo_host::screenshot";

uint64_t parse_frame(std::string_view text) {
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return kScreenshotDefaultFrame;
  return v;
}

}  // namespace

std::optional<ScreenshotSession> parse_screenshot_args(std::span<const std::string> args) {
  constexpr std::string_view path_flag = "-screenshot=", frame_flag = "-screenshot-frame=";
  std::string path;
  uint64_t frame = kScreenshotDefaultFrame;
  for (std::string_view a : args) {
    if (a.starts_with(path_flag)) path = std::string(a.substr(path_flag.size()));
    else if (a.starts_with(frame_flag)) frame = parse_frame(a.substr(frame_flag.size()));
  }
  if (path.empty()) return std::nullopt;
  ScreenshotSession s;
  s.path = std::move(path);
  s.frame = frame;
  return s;
}

void ScreenshotSession::on_frame(uint64_t frames_run, Bus& bus) {
  if (!is_pending()) return;
  if (requested) {
    if (requested_at + kScreenshotAnswerFrames < frames_run) {
      QLOG(Error, kTarget, "[host] screenshot: the renderer did not answer in {} frames (is it built with -DQUARLO_WINDOWED=ON?)",
           kScreenshotAnswerFrames);
      state = Failed;
    }
    return;
  }
  if (frames_run < frame) return;
  requested = true;
  requested_at = frames_run;
  bus.publish(kRendererScreenshot, std::string_view(path));
  QLOG(Info, kTarget, "[host] screenshot: frame {} ran, capturing the next", frames_run);
}

void ScreenshotSession::poll(const Bus& bus) {
  if (!requested || !is_pending()) return;
  std::optional<ScreenshotDone> answer;
  for (const BusEvent& e : bus.pending()) {
    if (!e.is(ScreenshotDone::kKind)) continue;
    if (auto d = decode_screenshot_done(e.payload())) {
      answer = *d;
      break;
    }
  }
  if (!answer) return;
  if (answer->written) {
    QLOG(Info, kTarget, "[host] screenshot: {}x{} written to {}", answer->width, answer->height, path);
    state = Written;
  } else {
    QLOG(Error, kTarget, "[host] screenshot: the renderer could not capture the frame");
    state = Failed;
  }
}

}  // namespace quarlo::host
