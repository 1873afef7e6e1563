// resample.cpp: 64 phases of 16 taps with per-phase deltas, so a tap at any fraction is one multiply-add
// from the table. Every phase sums to 1, so DC passes unchanged on the polyphase path; the wide path
// divides by its weight sum for the same guarantee. The fast path reads a window that lies inside a mono
// or stereo clip straight from the samples; every other read goes through the index rule.
#include "quarlo/audio/resample.h"

#include "resample_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quarlo::audio {
namespace {

constexpr double kCutoff = 0.92;
constexpr double kHalfWidth = 8.0;
constexpr double kBeta = 7.5;

int64_t clip_frame_index(const DecodedSound& clip, bool looping, int64_t i) {
  auto frames = static_cast<int64_t>(clip.frames);
  if (looping) {
    int64_t m = i % frames;
    return m < 0 ? m + frames : m;
  }
  return std::clamp<int64_t>(i, 0, frames - 1);
}

std::pair<float, float> clip_frame(const DecodedSound& clip, int64_t frame) {
  auto sample = [&](uint64_t index) { return index < clip.samples.size() ? clip.samples[index] : 0.0f; };
  auto f = static_cast<uint64_t>(frame);
  if (clip.channels <= 1) {
    float v = sample(f);
    return {v, v};
  }
  return {sample(f * clip.channels), sample(f * clip.channels + 1)};
}

uint64_t saturating_floor(double position) {
  if (!(position > 0.0)) return 0;
  if (position >= 9.2e18) return std::numeric_limits<int64_t>::max();
  return static_cast<uint64_t>(position);
}

}  // namespace

double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k <= 63; ++k) {
    term *= (x / 2.0) / k;
    double sq = term * term;
    sum += sq;
    if (sq < 1e-17 * sum) break;
  }
  return sum;
}

double kaiser_sinc(double t) {
  double x = kCutoff * t;
  double s = std::abs(x) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
  double r = t / kHalfWidth;
  if (std::abs(r) >= 1.0) return 0.0;
  return kCutoff * s * bessel_i0(kBeta * std::sqrt(1.0 - r * r)) / bessel_i0(kBeta);
}

std::array<double, kResamplerTaps> resampler_phase_taps(int p) {
  std::array<double, kResamplerTaps> taps{};
  double sum = 0.0;
  for (int k = 0; k < kResamplerTaps; ++k) {
    taps[k] = kaiser_sinc(k - 7 - p / static_cast<double>(kResamplerPhases));
    sum += taps[k];
  }
  for (double& v : taps) v /= sum;
  return taps;
}

Resampler::Resampler() {
  std::array<double, kResamplerTaps> cur = resampler_phase_taps(0);
  for (int p = 0; p < kResamplerPhases; ++p) {
    std::array<double, kResamplerTaps> next = resampler_phase_taps(p + 1);
    for (int k = 0; k < kResamplerTaps; ++k) {
      auto tap = static_cast<float>(cur[k]);
      auto delta = static_cast<float>(next[k] - cur[k]);
      tables_.mono_taps[p][k] = tap;
      tables_.mono_deltas[p][k] = delta;
      tables_.stereo_taps[p][2 * k] = tables_.stereo_taps[p][2 * k + 1] = tap;
      tables_.stereo_deltas[p][2 * k] = tables_.stereo_deltas[p][2 * k + 1] = delta;
    }
    cur = next;
  }
}

const Resampler& Resampler::shared() {
  static const Resampler tables;
  return tables;
}

float Resampler::kernel_at(double t) const {
  if (t <= -kHalfWidth || t >= kHalfWidth) return 0.0f;
  double c = std::ceil(t);
  int k = static_cast<int>(c) + 7;
  double q = (c - t) * kResamplerPhases;
  int p = std::min(static_cast<int>(q), kResamplerPhases - 1);
  return tables_.mono_taps[p][k] + static_cast<float>(q - p) * tables_.mono_deltas[p][k];
}

std::pair<float, float> Resampler::sample_at(const DecodedSound& clip, bool looping, double position,
                                             double step) const {
  if (clip.frames == 0) return {0.0f, 0.0f};
  uint64_t base_u = saturating_floor(position);
  double frac = std::max(position, 0.0) - static_cast<double>(base_u);
  auto base = static_cast<int64_t>(base_u);
  if (step == 1.0 && frac == 0.0) return clip_frame(clip, clip_frame_index(clip, looping, base));

  if (step <= 1.0) {
    double q = frac * kResamplerPhases;
    int p = std::min(static_cast<int>(q), kResamplerPhases - 1);
    auto t = static_cast<float>(q - p);
    int64_t start = base - 7;
    if (start >= 0 && start + kResamplerTaps <= static_cast<int64_t>(clip.frames) && clip.channels <= 2 &&
        clip.samples.size() >= clip.frames * clip.channels) {
      return resample_window(tables_, clip.samples.data() + start * clip.channels, clip.channels, p, t);
    }
    // resample_window_wrapped
    float left = 0.0f, right = 0.0f;
    for (int k = 0; k < kResamplerTaps; ++k) {
      float tap = tables_.mono_taps[p][k] + t * tables_.mono_deltas[p][k];
      auto [l, r] = clip_frame(clip, clip_frame_index(clip, looping, start + k));
      left += tap * l;
      right += tap * r;
    }
    return {left, right};
  }

  double h = std::min(step, 4.0);
  auto n = static_cast<int64_t>(std::ceil(kHalfWidth * h));
  int64_t start = base - (n - 1);
  float left = 0.0f, right = 0.0f, weights = 0.0f;
  for (int64_t i = 0; i < 2 * n; ++i) {
    float w = kernel_at((static_cast<double>(start + i) - std::max(position, 0.0)) / h);
    if (w == 0.0f) continue;
    auto [l, r] = clip_frame(clip, clip_frame_index(clip, looping, start + i));
    left += w * l;
    right += w * r;
    weights += w;
  }
  if (weights == 0.0f) return {0.0f, 0.0f};
  return {left / weights, right / weights};
}

}  // namespace quarlo::audio
