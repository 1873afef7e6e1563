// gif_sink.h: the program's side of GIF recordings: the fixed 252-colour palette, the ordered 4x4
// dither into it, and the centisecond frame delays. giflib writes the container.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quarlo::renderer {

// 252 red, green, blue triples: 6 levels of red and blue, 7 of green, red outermost, blue innermost.
std::array<uint8_t, 756> gif_palette();
// One palette index per pixel of tight RGBA8 rows `width` pixels wide; alpha is ignored.
std::vector<uint8_t> gif_quantize(std::span<const uint8_t> rgba, uint32_t width);
// The same into `out`, resized to one index per pixel (its storage kept from frame to frame).
void gif_quantize_into(std::span<const uint8_t> rgba, uint32_t width, std::vector<uint8_t>& out);
// The shortest delay written: players show 0 and 1 as a tenth of a second.
inline constexpr uint64_t kGifMinDelayCs = 2;
// The start of frame `n` (from 0) at `fps`, in whole centiseconds, rounded. A kept frame's delay is the
// next kept frame's start less its own; the last one's, the recording's end less its start.
uint64_t gif_start_cs(uint64_t n, uint32_t fps);

}  // namespace quarlo::renderer
