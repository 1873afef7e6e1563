// png_decode.h: game PNG files to RGBA8 pixels: the first frame, every colour type and bit depth
// (grey, grey with alpha, palette, RGB, RGBA; 1 to 16 bits) expanded to 8-bit RGBA with the
// transparency chunk as alpha, no gamma applied; at most 64 MiB of decoded image.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quarlo/core/result.h"

namespace quarlo::renderer {

inline constexpr uint64_t kPngMemoryLimit = 64ull << 20;  // bytes of decoded image, RGB layouts and up

struct DecodedImage {
  std::vector<uint8_t> pixels;  // RGBA8, rows from the top
  uint32_t width = 0, height = 0;
};

// The image, or why the bytes are none: empty, not a PNG, truncated, damaged, too large or a layout
// the decoder does not support. The reason is a phrase for a message; nothing is logged here.
Result<DecodedImage> decode_png_rgba8(std::span<const uint8_t> file);

}  // namespace quarlo::renderer
