// renderer_messages.h: the renderer.* message family. The texture payloads are in
// quarlo/core/texture_codec.h and the mesh payloads in quarlo/render/mesh_payload.h, where their owners
// keep them; renderer.record is in record_requests.h. This header holds the rest.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "quarlo/core/payload.h"

namespace quarlo {

// renderer.quality, 1 byte: the 3D quality tier the renderer runs at (render::QualityTier's byte).
struct QualityReport {
  static constexpr std::string_view kKind = "renderer.quality";
  static constexpr size_t kSize = 1;
  uint8_t tier = 0;
};

std::array<uint8_t, QualityReport::kSize> encode_quality_report(const QualityReport& r);
// Fails unless the payload is exactly one byte.
Decoded<QualityReport> decode_quality_report(std::span<const uint8_t> payload);

// renderer.screenshot carries the output path's UTF-8 bytes and nothing else (no length prefix).
inline constexpr std::string_view kRendererScreenshot = "renderer.screenshot";

// renderer.screenshot_done, 12 bytes: u8 written flag, 3 zero bytes, u32 width, u32 height (both 0
// unless written).
struct ScreenshotDone {
  static constexpr std::string_view kKind = "renderer.screenshot_done";
  static constexpr size_t kSize = 12;
  bool written = false;  // any non-zero byte reads as written
  uint32_t width = 0, height = 0;
};

std::array<uint8_t, ScreenshotDone::kSize> encode_screenshot_done(const ScreenshotDone& d);
// Fails unless the payload is exactly 12 bytes.
Decoded<ScreenshotDone> decode_screenshot_done(std::span<const uint8_t> payload);

// renderer.record_frame, 16 bytes: u64 frame number, f64 time in seconds (frame / fps).
struct RecordFrame {
  static constexpr std::string_view kKind = "renderer.record_frame";
  static constexpr size_t kSize = 16;
  uint64_t frame = 0;
  double time = 0.0;  // seconds
};

std::array<uint8_t, RecordFrame::kSize> encode_record_frame(const RecordFrame& f);
// Fails unless the payload is exactly 16 bytes.
Decoded<RecordFrame> decode_record_frame(std::span<const uint8_t> payload);

// renderer.record_done, 20 bytes: u8 written flag, 3 zero bytes, u32 frames written, u32 frames
// dropped, u32 width, u32 height (all 0 unless written).
struct RecordDone {
  static constexpr std::string_view kKind = "renderer.record_done";
  static constexpr size_t kSize = 20;
  bool written = false;  // any non-zero byte reads as written
  uint32_t frames = 0, dropped = 0, width = 0, height = 0;
};

std::array<uint8_t, RecordDone::kSize> encode_record_done(const RecordDone& d);
// Fails unless the payload is exactly 20 bytes.
Decoded<RecordDone> decode_record_done(std::span<const uint8_t> payload);

}  // namespace quarlo
