// shaping.cpp: level operations; arithmetic on f32 samples unless a step needs f64.
#include "ns/wave/shaping.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarlo::script {
namespace {

// Scales all channels of one frame alike, which keeps the stereo balance; the frame must lie
// inside the buffer.
void scale_frame(WaveBuffer& buf, int64_t frame, float factor) {
  float* f = buf.samples.data() + static_cast<size_t>(frame) * buf.channels;
  for (uint16_t c = 0; c < buf.channels; ++c) f[c] *= factor;
}

}  // namespace

void apply_gain(WaveBuffer& buf, double g) {
  const auto gf = static_cast<float>(g);
  for (float& s : buf.samples) s *= gf;
}

void apply_clamp(WaveBuffer& buf) {
  for (float& s : buf.samples) s = std::clamp(s, -1.0f, 1.0f);
}

void apply_normalize(WaveBuffer& buf, double peak) {
  float peak_now = 0;
  for (float s : buf.samples) peak_now = std::max(peak_now, std::abs(s));
  // Silence is skipped, as it would divide by zero.
  if (peak_now > 0) apply_gain(buf, peak / peak_now);
}

void apply_drive(WaveBuffer& buf, double amount) {
  // Dividing by tanh(amount) maps 1 back to 1. With amount 2, a sample of 0.5 becomes 0.762 /
  // 0.964, about 0.79.
  const double c = 1.0 / std::tanh(amount);
  for (float& s : buf.samples) s = static_cast<float>(std::tanh(amount * s) * c);
}

void apply_fade_in(WaveBuffer& buf, double seconds) {
  const auto [start, n] = buf.frame_range(0, seconds);
  // The first frame of a range starting at 0 is silenced and full level is first met at frame n:
  // for n = 4 the factors are 0, 0.25, 0.5 and 0.75.
  for (int64_t i = start; i < n; ++i) scale_frame(buf, i, static_cast<float>(i) / static_cast<float>(n));
}

void apply_fade_out(WaveBuffer& buf, double seconds) {
  const double total = buf.seconds();
  const auto [s, e] = buf.frame_range(total - seconds, total);
  const int64_t n = e - s;
  for (int64_t i = 0; i < n; ++i) {
    // The i + 1 makes the last frame exactly 0: for n = 4 the factors are 0.75, 0.5, 0.25 and 0.
    scale_frame(buf, s + i, 1.0f - static_cast<float>(i + 1) / static_cast<float>(n));
  }
}

void envelope_level(WaveBuffer& buf, const Envelope& env, double from, double to) {
  const auto [s, e] = buf.frame_range(from, to);
  const double rate = buf.rate;
  // The length comes from the frames actually covered, not from to - from, so the release is
  // counted back from the range's real end.
  const double dur = static_cast<double>(e - s) / rate;
  for (int64_t i = 0; i < e - s; ++i) {
    scale_frame(buf, s + i, static_cast<float>(envelope_at(env, static_cast<double>(i) / rate, dur)));
  }
}

void apply_lfo(WaveBuffer& buf, double rate_hz, double depth) {
  const double rate = buf.rate;
  for (int64_t i = 0; i < buf.frames(); ++i) {
    const double phase = 2.0 * std::numbers::pi * rate_hz * static_cast<double>(i) / rate;
    // With depth 0.6 the level is 1 at the start, 0.7 after a quarter cycle and 0.4 after half.
    scale_frame(buf, i, static_cast<float>(1.0 - depth * (1.0 - std::cos(phase)) / 2.0));
  }
}

void apply_shift(WaveBuffer& buf, double seconds) {
  const int64_t frames = buf.frames();
  if (frames == 0) return;
  // Brings any shift into 0..frames - 1: -30 in 100 frames becomes 70 to the right, which is the
  // same as 30 to the left.
  const int64_t k = ((round_to_i64(seconds * buf.rate) % frames) + frames) % frames;
  // std::rotate turns to the left, so reverse iterators make it a right turn. Moving a multiple of
  // the channel count keeps each sample in its own channel.
  std::rotate(buf.samples.rbegin(), buf.samples.rbegin() + k * buf.channels, buf.samples.rend());
}

}  // namespace quarlo::script
