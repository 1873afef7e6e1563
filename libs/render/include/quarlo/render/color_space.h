// color_space.h: converting sRGB-encoded colour channels into linear light.
#pragma once

namespace quarlo::render {

// The channel clamped into 0..1 (NaN gives 0), then the sRGB decoding curve: c / 12.92 up to 0.04045,
// else ((c + 0.055) / 1.055) ^ 2.4.
float srgb_to_linear(float c);

}  // namespace quarlo::render
