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

}  // namespace quarlo
