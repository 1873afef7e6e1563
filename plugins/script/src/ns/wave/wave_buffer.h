// wave_buffer.h: the synthesiser's interleaved f32 sample buffer, time-to-frame rounding and 16-bit output.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace quarlo::script {

// Saturating conversions: NaN gives 0, values past the type's range give its nearest end.
int64_t saturate_i64(double v);
int16_t saturate_i16(double v);

// round(v), half away from zero, saturated to a signed 64-bit count.
int64_t round_to_i64(double v);

// The frame index of t seconds at `rate` in a buffer of `length` frames: round(t × rate) half away from
// zero, negative and NaN giving 0, past the end giving `length`.
uint64_t sample_index_at(double t, uint32_t rate, uint64_t length);

// One sample as 16-bit PCM: clamped into -1..1, scaled by 32767, rounded half away from zero; NaN is 0.
int16_t pcm16_sample(float s);

// round(rate_hz × seconds) / seconds (half away from zero): the nearest rate with whole cycles in the span.
// A span of 0 s or less returns the rate unchanged.
double whole_cycles(double rate_hz, double seconds);

// Interleaved samples, frame after frame (a stereo frame is left then right). Always one frame or more
// when made by `silent`.
struct WaveBuffer {
  std::vector<float> samples;  // frames × channels values
  uint32_t rate = 44100;       // Hz
  uint16_t channels = 1;       // 1 or 2

  // A zeroed buffer of exactly `frames` frames.
  static WaveBuffer make(uint32_t rate, uint16_t channels, int64_t frames);
  // A zeroed buffer of max(round(seconds × rate), 1) frames.
  static WaveBuffer silent(uint32_t rate, uint16_t channels, double seconds);

  int64_t frames() const { return static_cast<int64_t>(samples.size()) / channels; }
  double seconds() const { return static_cast<double>(frames()) / rate; }
  WaveBuffer clone() const { return *this; }

  // round(s × rate) half away from zero; negative or NaN gives 0, past the end gives frames().
  int64_t seconds_to_frame(double s) const;
  // The half-open frame range [start, end) of a time range; end is never before start.
  std::pair<int64_t, int64_t> frame_range(double from, double to) const;
  // (end - start) / rate of frame_range(from, to).
  double range_seconds(double from, double to) const;

  // Every sample as 16-bit PCM, in the interleaved order.
  std::vector<int16_t> to_pcm16() const;
};

}  // namespace quarlo::script
