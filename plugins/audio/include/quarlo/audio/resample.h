// resample.h: the windowed-sinc resampler: one stereo frame of a clip at a fractional position.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "quarlo/audio/decoded_sound.h"

namespace quarlo::audio {

inline constexpr int kResamplerPhases = 64;
inline constexpr int kResamplerTaps = 16;

// The kernel: a sinc with its cutoff at 0.92 of the source Nyquist frequency under a Kaiser window of
// half-width 8 (beta 7.5); `t` in source frames.
double kaiser_sinc(double t);
double bessel_i0(double x);
// The 16 taps h(k - 7 - p/64), k = 0..15, normalised to sum 1; p = 0..64.
std::array<double, kResamplerTaps> resampler_phase_taps(int p);

// The process-wide tables, built once and read-only afterwards. The output device builds them before
// its stream starts, so the stream thread never does.
class Resampler {
 public:
  static const Resampler& shared();

  // The clip's (left, right) at `position` (frames) when `step` source frames pass per output frame:
  // an exact copy at step 1 and an integer position; the 16-tap polyphase filter up to step 1; above it
  // the kernel widened by min(step, 4), so it also low-passes. Outside the clip a looping clip wraps and a
  // one-shot clip repeats its first or last frame.
  std::pair<float, float> sample_at(const DecodedSound& clip, bool looping, double position, double step) const;

  // The kernel at `t` source frames, read from the tables (linear between phases); 0 outside (-8, 8).
  float kernel_at(double t) const;

  struct Tables {
    float mono_taps[kResamplerPhases][kResamplerTaps];
    float mono_deltas[kResamplerPhases][kResamplerTaps];      // phase p + 1 minus phase p
    float stereo_taps[kResamplerPhases][2 * kResamplerTaps];  // each tap twice: left, right
    float stereo_deltas[kResamplerPhases][2 * kResamplerTaps];
  };
  const Tables& tables() const { return tables_; }

 private:
  Resampler();
  Tables tables_;
};

}  // namespace quarlo::audio
