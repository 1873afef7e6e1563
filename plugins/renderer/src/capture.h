// capture.h: the off-screen texture a screenshot or a recorded frame is drawn into, the padded row
// pitch its read-back copies use, and the conversion of those rows to tight opaque RGBA8.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/gpu/device.h"

namespace quarlo::renderer {

// "quarlo.screenshot": max(width, 1) x max(height, 1), the surface format, render attachment and copy
// source; made anew for every capture.
struct CaptureTarget {
  gpu::TextureRef texture;
  gpu::TextureView view;
  uint32_t width = 0, height = 0;
  bool bgra = false;  // the 8-bit BGRA format, plain or sRGB: red and blue are swapped in read-backs
};

Result<CaptureTarget> make_capture_target(gpu::Device& device, gpu::TextureFormat format, uint32_t width,
                                          uint32_t height);

// ceil(width * 4 / 256) * 256: the smallest multiple of the copy alignment holding a row of texels.
uint64_t bytes_per_row(uint32_t width);

// "{what} of a {width}x{height} frame needs {n} MiB, which could not be had": the refusal of a frame
// too large for the memory left, `bytes` being what the step asked for.
std::string no_memory_for_frame(std::string_view what, uint32_t width, uint32_t height, uint64_t bytes);

// The bytes a clear of `color` (linear, as a render pass clears) leaves in a texture of `format`:
// red, green, blue, encoded to sRGB for the sRGB formats.
std::array<uint8_t, 3> clear_bytes(const std::array<float, 4>& color, gpu::TextureFormat format);

// The first width * 4 bytes of each of `height` rows `pitch` bytes apart, red first, alpha 255; the
// source alpha is never used. `padded` must hold pitch * height bytes.
std::vector<uint8_t> tight_rgba(std::span<const uint8_t> padded, uint64_t pitch, uint32_t width, uint32_t height,
                                bool bgra);

}  // namespace quarlo::renderer
