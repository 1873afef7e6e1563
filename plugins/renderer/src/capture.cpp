// capture.cpp: capture targets and read-back rows.
#include "capture.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quarlo/core/check.h"
#include "srgb.h"

namespace quarlo::renderer {

Result<CaptureTarget> make_capture_target(gpu::Device& device, gpu::TextureFormat format, uint32_t width,
                                          uint32_t height) {
  gpu::TextureDesc d;
  d.label = "quarlo.screenshot";
  d.width = std::max(width, 1u);
  d.height = std::max(height, 1u);
  d.format = format;
  d.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc;
  Result<gpu::TextureRef> made = device.create_texture(d);
  if (!made) return err(made.error());
  CaptureTarget t;
  t.texture = *made;
  t.view = t.texture->create_view({});
  t.width = d.width;
  t.height = d.height;
  t.bgra = format == gpu::TextureFormat::Bgra8Unorm || format == gpu::TextureFormat::Bgra8UnormSrgb;
  return t;
}

std::array<uint8_t, 3> clear_bytes(const std::array<float, 4>& color, gpu::TextureFormat format) {
  const bool srgb = format == gpu::TextureFormat::Rgba8UnormSrgb || format == gpu::TextureFormat::Bgra8UnormSrgb;
  std::array<uint8_t, 3> out{};
  for (int c = 0; c < 3; ++c) {
    float v = std::clamp(std::isfinite(color[c]) ? color[c] : 0.0f, 0.0f, 1.0f);
    if (srgb) v = linear_to_srgb(v);
    out[c] = static_cast<uint8_t>(std::lround(v * 255.0f));
  }
  return out;
}

uint64_t bytes_per_row(uint32_t width) { return (uint64_t{width} * 4 + 255) / 256 * 256; }

std::string no_memory_for_frame(std::string_view what, uint32_t width, uint32_t height, uint64_t bytes) {
  return fmt::format("{} of a {}x{} frame needs {} MiB, which could not be had", what, width, height,
                     (bytes + (1u << 20) - 1) >> 20);
}

std::vector<uint8_t> tight_rgba(std::span<const uint8_t> padded, uint64_t pitch, uint32_t width, uint32_t height,
                                bool bgra) {
  QUARLO_CHECK(padded.size() >= pitch * height && pitch >= uint64_t{width} * 4, "read-back rows shorter than their pitch");
  std::vector<uint8_t> out;
  out.reserve(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = padded.data() + y * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + x * 4;
      out.push_back(bgra ? p[2] : p[0]);
      out.push_back(p[1]);
      out.push_back(bgra ? p[0] : p[2]);
      out.push_back(255);
    }
  }
  return out;
}

}  // namespace quarlo::renderer
