// png_decode.h: game PNG files to RGBA8 pixels: the first frame, palettes and transparency expanded,
// 16-bit channels stripped to 8, at most 64 MiB of decoded image; grey layouts refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarlo::renderer {

inline constexpr uint64_t kPngMemoryLimit = 64ull << 20;  // bytes of decoded image

struct DecodedImage {
  std::vector<uint8_t> pixels;  // RGBA8, rows from the top
  uint32_t width = 0, height = 0;
};

// None when the bytes are not a PNG this reads; a grey image also logs its layout at error level.
std::optional<DecodedImage> decode_png_rgba8(std::span<const uint8_t> file);

}  // namespace quarlo::renderer
