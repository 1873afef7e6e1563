// wave_buffer.cpp: sample buffer sizes and the float-to-integer conversions the wave engine relies on.
// Every conversion saturates explicitly, since NaN and out-of-range values are undefined in a plain cast.
#include "ns/wave/wave_buffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarlo::script {

int64_t saturate_i64(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exactly representable; anything at or above it saturates.
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

int16_t saturate_i16(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<int16_t>(v);
}

int64_t round_to_i64(double v) { return saturate_i64(std::round(v)); }

int16_t pcm16_sample(float s) {
  if (std::isnan(s)) return 0;
  const double c = std::clamp(static_cast<double>(s), -1.0, 1.0);
  return saturate_i16(std::round(c * 32767.0));
}

double whole_cycles(double rate_hz, double seconds) {
  if (!(seconds > 0)) return rate_hz;
  return std::round(rate_hz * seconds) / seconds;
}

WaveBuffer WaveBuffer::make(uint32_t rate, uint16_t channels, int64_t frames) {
  WaveBuffer b;
  b.rate = rate;
  b.channels = channels;
  b.samples.assign(static_cast<size_t>(std::max<int64_t>(frames, 0)) * channels, 0.0f);
  return b;
}

WaveBuffer WaveBuffer::silent(uint32_t rate, uint16_t channels, double seconds) {
  return make(rate, channels, std::max<int64_t>(round_to_i64(seconds * rate), 1));
}

uint64_t sample_index_at(double t, uint32_t rate, uint64_t length) {
  const double x = std::round(t * rate);
  if (!(x > 0)) return 0;  // NaN too
  // 2^64 is exactly representable; anything at or above it saturates.
  const uint64_t i = x >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(x);
  return std::min(i, length);
}

int64_t WaveBuffer::seconds_to_frame(double s) const {
  return static_cast<int64_t>(sample_index_at(s, rate, static_cast<uint64_t>(frames())));
}

std::pair<int64_t, int64_t> WaveBuffer::frame_range(double from, double to) const {
  const int64_t start = seconds_to_frame(from);
  return {start, std::max(seconds_to_frame(to), start)};
}

double WaveBuffer::range_seconds(double from, double to) const {
  const auto [start, end] = frame_range(from, to);
  return static_cast<double>(end - start) / rate;
}

std::vector<int16_t> WaveBuffer::to_pcm16() const {
  std::vector<int16_t> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(), pcm16_sample);
  return out;
}

}  // namespace quarlo::script
