// frame_scale.h: a recorded frame of one size resampled to another, for outputs whose frames all share
// the recording's first size (a GIF, an MP4) when the window was resized mid-recording.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quarlo::renderer {

// Tight RGBA8 pixels of src_w x src_h resampled to dst_w x dst_h (every side at least 1) with a
// separable tent filter as wide as the scale, so a shrink averages what it covers and a stretch
// blends neighbours; the output is opaque.
std::vector<uint8_t> scale_rgba(std::span<const uint8_t> src, uint32_t src_w, uint32_t src_h, uint32_t dst_w,
                                uint32_t dst_h);

}  // namespace quarlo::renderer
