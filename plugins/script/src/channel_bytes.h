// channel_bytes.h: the byte encodings of colour channels (unorm8) and normals (snorm8) that frame
// records and mesh vertices carry.
#pragma once

#include <cstdint>

namespace quarlo::script {

// Clamped to 0..1, times 255, rounded half away from zero; NaN 0. Inline, without a call to round: a
// sprite batch packs four a sprite. x * 255 is rounded to a float first, then that float plus one half
// is exact in a double, so truncating it rounds half away from zero as std::round does (every float
// gives the same byte).
inline uint8_t unorm8_from_f32(float x) {
  if (!(x > 0.0f)) return 0;  // NaN, negatives and zero
  if (x >= 1.0f) return 255;
  return static_cast<uint8_t>(static_cast<int>(static_cast<double>(x * 255.0f) + 0.5));
}
// Clamped to -1..1, times 127, rounded half away from zero; NaN 0; never below -127.
int8_t snorm8_from_f32(float x);
float snorm8_to_f32(int8_t b);  // b / 127, unclamped

}  // namespace quarlo::script
