// filter.cpp: one-pole low-pass, delay line and the zero-delay-feedback state-variable filter.
#include "ns/wave/filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quarlo::script {

void apply_onepole_lowpass(WaveBuffer& buf, double cutoff_hz) {
  const double a = std::exp(-2.0 * std::numbers::pi * cutoff_hz / buf.rate);
  const auto b = static_cast<float>(1.0 - a);
  for (uint16_t c = 0; c < buf.channels; ++c) {
    float y = 0;
    // Samples are interleaved, so starting at c and stepping by the channel count visits one
    // channel; y must restart at 0 per channel, or the end of one would leak into the start of the
    // next.
    for (size_t i = c; i < buf.samples.size(); i += buf.channels) {
      y = y + b * (buf.samples[i] - y);
      buf.samples[i] = y;
    }
  }
}

void apply_delay(WaveBuffer& buf, double seconds, double feedback, double mix) {
  // At least one frame, since d is both the line's length and the divisor of t % d below.
  const int64_t d = std::max<int64_t>(round_to_i64(seconds * buf.rate), 1);
  const int64_t frames = buf.frames();
  if (d >= frames) return;
  const auto fb = static_cast<float>(feedback);
  const auto mx = static_cast<float>(mix);
  std::vector<float> line(static_cast<size_t>(d));
  for (uint16_t c = 0; c < buf.channels; ++c) {
    std::fill(line.begin(), line.end(), 0.0f);
    for (int64_t t = 0; t < frames; ++t) {
      float& x = buf.samples[static_cast<size_t>(t) * buf.channels + c];
      // The slot at t % d was last written d frames earlier, so reading it before overwriting it
      // gives the delayed signal, or 0 during the first d frames.
      float& slot = line[static_cast<size_t>(t % d)];
      const float w = slot;
      // x refers to the buffer's own sample, so the line must take the dry input before the next
      // statement adds the echo. With feedback 0.5 and mix 0.4, an impulse of 1 gives 0.4 after d
      // frames and 0.2 after 2d.
      slot = x + w * fb;
      x = x + w * mx;
    }
  }
}

namespace {

struct SvfCoefficients {
  double a1, a2, a3;
};

SvfCoefficients svf_coefficients(const FilterOpts& o, double k, double t, double dur, double rate) {
  // Both modulations add up in octaves before one exp2: a cutoff of 500 Hz with a 2-octave
  // envelope at level 0.5 gives 1000 Hz, at level 1 gives 2000 Hz.
  double oct = 0;
  if (o.cutoff_env) oct += o.cutoff_env->octaves * envelope_at(o.cutoff_env->env, t, dur);
  if (o.cutoff_lfo) oct += o.cutoff_lfo->octaves * std::sin(2.0 * std::numbers::pi * o.cutoff_lfo->rate * t);
  // The upper bound stays below half the rate, where the tangent on the next line has its pole.
  const double fc = std::clamp(o.cutoff * std::exp2(oct), 10.0, 0.49 * rate);
  const double g = std::tan(std::numbers::pi * fc / rate);
  const double a1 = 1.0 / (1.0 + g * (g + k));
  const double a2 = g * a1;
  return {a1, a2, g * a2};
}

}  // namespace

void svf_filter(WaveBuffer& buf, const FilterOpts& o) {
  const int64_t frames = buf.frames();
  const double rate = buf.rate;
  const double k = 1.0 / o.resonance;
  const double dur = static_cast<double>(frames) / rate;
  const bool modulated = o.cutoff_env || o.cutoff_lfo;
  // Without modulation the coefficients are constant, so one block spans the clip and they are
  // computed once.
  const int64_t block = modulated ? 16 : std::max<int64_t>(frames, 1);
  const uint16_t ch = buf.channels;
  // The two integrator states of each channel live outside the block loop: a new block changes the
  // coefficients, while the states carry on.
  std::vector<double> ic1(ch, 0.0);
  std::vector<double> ic2(ch, 0.0);
  for (int64_t f0 = 0; f0 < frames; f0 += block) {
    const SvfCoefficients cf = svf_coefficients(o, k, static_cast<double>(f0) / rate, dur, rate);
    const int64_t f1 = std::min(f0 + block, frames);
    for (int64_t f = f0; f < f1; ++f) {
      for (uint16_t c = 0; c < ch; ++c) {
        float& s = buf.samples[static_cast<size_t>(f) * ch + c];
        const double x = s;
        const double v = x - ic2[c];
        const double band = cf.a1 * ic1[c] + cf.a2 * v;
        const double low = ic2[c] + cf.a2 * ic1[c] + cf.a3 * v;
        ic1[c] = 2 * band - ic1[c];
        ic2[c] = 2 * low - ic2[c];
        double out = low;
        // The input splits as x = low + k * band + high, so the high-pass is what remains.
        // Multiplying band by k makes the band-pass gain 1 at the cutoff, whatever the resonance.
        if (o.mode == FilterMode::highpass) out = x - k * band - low;
        if (o.mode == FilterMode::bandpass) out = k * band;
        s = static_cast<float>(out);
      }
    }
  }
}

}  // namespace quarlo::script
