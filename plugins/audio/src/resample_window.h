// resample_window.h: the polyphase dot product over a window inside a mono or stereo clip, shared by
// the resampler and the mixer's steady loop so both compute the same value the same way.
#pragma once

#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUARLO_AUDIO_WIDE_WINDOW 1
#endif

#include "quarlo/audio/resample.h"

namespace quarlo::audio {

// `s` points at the window's first frame; `p` is the phase, `t` the fraction toward phase p + 1. Four
// partial sums per side, added pairwise at the end (the same order with and without SSE).
[[gnu::always_inline]] inline std::pair<float, float> resample_window(const Resampler::Tables& tables, const float* s,
                                                                      uint32_t channels, int p, float t) {
#if defined(__SSE2__)
  const __m128 tv = _mm_set1_ps(t);
  if (channels == 1) {
    const float* taps = tables.mono_taps[p];
    const float* deltas = tables.mono_deltas[p];
    __m128 acc = _mm_setzero_ps();
    for (int k = 0; k < kResamplerTaps; k += 4) {
      __m128 tap = _mm_add_ps(_mm_loadu_ps(taps + k), _mm_mul_ps(tv, _mm_loadu_ps(deltas + k)));
      acc = _mm_add_ps(acc, _mm_mul_ps(tap, _mm_loadu_ps(s + k)));
    }
    // (a0 + a1) + (a2 + a3) in registers: the sums of neighbours, then the high pair onto the low one.
    const __m128 pairs = _mm_add_ps(acc, _mm_shuffle_ps(acc, acc, _MM_SHUFFLE(2, 3, 0, 1)));
    float v = _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
    return {v, v};
  }
  const float* taps = tables.stereo_taps[p];
  const float* deltas = tables.stereo_deltas[p];
  __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
  for (int k = 0; k < 2 * kResamplerTaps; k += 8) {
    __m128 tap0 = _mm_add_ps(_mm_loadu_ps(taps + k), _mm_mul_ps(tv, _mm_loadu_ps(deltas + k)));
    __m128 tap1 = _mm_add_ps(_mm_loadu_ps(taps + k + 4), _mm_mul_ps(tv, _mm_loadu_ps(deltas + k + 4)));
    acc0 = _mm_add_ps(acc0, _mm_mul_ps(tap0, _mm_loadu_ps(s + k)));
    acc1 = _mm_add_ps(acc1, _mm_mul_ps(tap1, _mm_loadu_ps(s + k + 4)));
  }
  // (a0 + a2) + (a4 + a6) on the left and (a1 + a3) + (a5 + a7) on the right, in registers.
  const __m128 low = _mm_add_ps(acc0, _mm_movehl_ps(acc0, acc0));
  const __m128 high = _mm_add_ps(acc1, _mm_movehl_ps(acc1, acc1));
  const __m128 sum = _mm_add_ps(low, high);
  return {_mm_cvtss_f32(sum), _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(1, 1, 1, 1)))};
#else
  if (channels == 1) {
    const float* taps = tables.mono_taps[p];
    const float* deltas = tables.mono_deltas[p];
    float a[4] = {0, 0, 0, 0};
    for (int k = 0; k < kResamplerTaps; k += 4)
      for (int j = 0; j < 4; ++j) a[j] += (taps[k + j] + t * deltas[k + j]) * s[k + j];
    float v = (a[0] + a[1]) + (a[2] + a[3]);
    return {v, v};
  }
  const float* taps = tables.stereo_taps[p];
  const float* deltas = tables.stereo_deltas[p];
  float a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 2 * kResamplerTaps; k += 8)
    for (int j = 0; j < 8; ++j) a[j] += (taps[k + j] + t * deltas[k + j]) * s[k + j];
  return {(a[0] + a[2]) + (a[4] + a[6]), (a[1] + a[3]) + (a[5] + a[7])};
#endif
}

#if defined(QUARLO_AUDIO_WIDE_WINDOW)
// The same window in 256-bit vectors, for callers built for AVX (see wide_windows_available). Every
// lane does what resample_window's lane does, in the same order: stereo keeps its two accumulators as
// the low and high halves of one; mono makes all sixteen products at once and adds them into its four
// partial sums a quarter at a time, starting from 0 as the narrow loop does. No fused multiply-add.
[[gnu::target("avx")]] inline std::pair<float, float> resample_window_wide(const Resampler::Tables& tables,
                                                                           const float* s, uint32_t channels,
                                                                           int p, float t) {
  const __m256 tv = _mm256_set1_ps(t);
  if (channels == 1) {
    const float* taps = tables.mono_taps[p];
    const float* deltas = tables.mono_deltas[p];
    const __m256 low = _mm256_mul_ps(
        _mm256_add_ps(_mm256_loadu_ps(taps), _mm256_mul_ps(tv, _mm256_loadu_ps(deltas))), _mm256_loadu_ps(s));
    const __m256 high = _mm256_mul_ps(
        _mm256_add_ps(_mm256_loadu_ps(taps + 8), _mm256_mul_ps(tv, _mm256_loadu_ps(deltas + 8))),
        _mm256_loadu_ps(s + 8));
    __m128 acc = _mm_add_ps(_mm_setzero_ps(), _mm256_castps256_ps128(low));
    acc = _mm_add_ps(acc, _mm256_extractf128_ps(low, 1));
    acc = _mm_add_ps(acc, _mm256_castps256_ps128(high));
    acc = _mm_add_ps(acc, _mm256_extractf128_ps(high, 1));
    const __m128 pairs = _mm_add_ps(acc, _mm_shuffle_ps(acc, acc, _MM_SHUFFLE(2, 3, 0, 1)));
    float v = _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
    return {v, v};
  }
  const float* taps = tables.stereo_taps[p];
  const float* deltas = tables.stereo_deltas[p];
  __m256 acc = _mm256_setzero_ps();
  for (int k = 0; k < 2 * kResamplerTaps; k += 8) {
    __m256 tap = _mm256_add_ps(_mm256_loadu_ps(taps + k), _mm256_mul_ps(tv, _mm256_loadu_ps(deltas + k)));
    acc = _mm256_add_ps(acc, _mm256_mul_ps(tap, _mm256_loadu_ps(s + k)));
  }
  const __m128 acc0 = _mm256_castps256_ps128(acc), acc1 = _mm256_extractf128_ps(acc, 1);
  const __m128 low = _mm_add_ps(acc0, _mm_movehl_ps(acc0, acc0));
  const __m128 high = _mm_add_ps(acc1, _mm_movehl_ps(acc1, acc1));
  const __m128 sum = _mm_add_ps(low, high);
  return {_mm_cvtss_f32(sum), _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(1, 1, 1, 1)))};
}
#endif

}  // namespace quarlo::audio
