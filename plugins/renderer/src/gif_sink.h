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
// The delay of frame `n` (from 0) at `fps`: whole centiseconds of the frame's rounded start times,
// at least 2 and at most 65535.
uint16_t gif_delay_cs(uint64_t n, uint32_t fps);

}  // namespace quarlo::renderer
