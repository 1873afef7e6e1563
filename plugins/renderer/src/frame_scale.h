// frame_scale.h: a recorded frame of one size resampled to another, for outputs whose frames all share
// the recording's first size (a GIF, an MP4) when the window was resized mid-recording: fitted inside
// it with its aspect kept, never stretched.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quarlo::renderer {

// Tight RGBA8 pixels of src_w x src_h resampled to dst_w x dst_h (every side at least 1) with a
// separable tent filter as wide as the scale, so a shrink averages what it covers and a stretch
// blends neighbours; the output is opaque.
std::vector<uint8_t> scale_rgba(std::span<const uint8_t> src, uint32_t src_w, uint32_t src_h, uint32_t dst_w,
                                uint32_t dst_h);

// Where a picture of src_w x src_h lies once fitted inside dst_w x dst_h with its aspect kept: scaled
// by the smaller of the two ratios (sides rounded, at least 1) and centred, the rest left as bars.
struct FitRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};
FitRect fit_rect(uint32_t src_w, uint32_t src_h, uint32_t dst_w, uint32_t dst_h);

// Tight RGBA8 pixels of src_w x src_h scaled into their fit_rect of a dst_w x dst_h picture whose bars
// are `bars` (red, green, blue); opaque.
std::vector<uint8_t> fit_rgba(std::span<const uint8_t> src, uint32_t src_w, uint32_t src_h, uint32_t dst_w,
                              uint32_t dst_h, std::array<uint8_t, 3> bars);

}  // namespace quarlo::renderer
