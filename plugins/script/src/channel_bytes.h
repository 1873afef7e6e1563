// channel_bytes.h: the byte encodings of colour channels (unorm8) and normals (snorm8) that frame
// records and mesh vertices carry.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// unorm8_from_f32 of four channels at once, the same byte for every float (all 2^32 checked): the
// clamp keeps NaN out (max gives its second operand when the first is NaN), x * 255 is the same float
// product, and the product's fraction (exact: the product less its whole part) of at least one half
// rounds up.
inline std::array<uint8_t, 4> unorm8x4_from_f32(const std::array<float, 4>& c) {
#if defined(__SSE2__)
  __m128 x = _mm_loadu_ps(c.data());
  x = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  x = _mm_mul_ps(x, _mm_set1_ps(255.0f));
  __m128i whole = _mm_cvttps_epi32(x);
  __m128 fraction = _mm_sub_ps(x, _mm_cvtepi32_ps(whole));
  __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)));  // all ones: -1
  __m128i bytes = _mm_sub_epi32(whole, up);
  bytes = _mm_packs_epi32(bytes, bytes);
  bytes = _mm_packus_epi16(bytes, bytes);
  uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
  std::array<uint8_t, 4> out;
  std::memcpy(out.data(), &packed, 4);
  return out;
#else
  return {unorm8_from_f32(c[0]), unorm8_from_f32(c[1]), unorm8_from_f32(c[2]), unorm8_from_f32(c[3])};
#endif
}
// Clamped to -1..1, times 127, rounded half away from zero; NaN 0; never below -127.
int8_t snorm8_from_f32(float x);
float snorm8_to_f32(int8_t b);  // b / 127, unclamped

}  // namespace quarlo::script
