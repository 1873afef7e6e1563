#include "quarlo/audio/resample.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "clips.h"
#include "resample_window.h"

namespace quarlo::audio {
namespace {

using testing::clip_of;
using testing::constant_clip;
using testing::impulse_clip;
using testing::noise_clip;
using testing::tone_clip;

const Resampler& rs() { return Resampler::shared(); }

TEST(Resampler, IdentityAtStepOneCopiesFrames) {
  for (uint32_t channels : {1u, 2u, 6u}) {
    SCOPED_TRACE(channels);
    SharedSound clip = noise_clip(64, channels, 48000);
    for (uint64_t f = 0; f < 64; ++f) {
      auto [l, r] = rs().sample_at(*clip, false, static_cast<double>(f), 1.0);
      EXPECT_EQ(l, clip->samples[f * channels]);
      EXPECT_EQ(r, clip->samples[f * channels + (channels == 1 ? 0 : 1)]);
    }
  }
}

TEST(Resampler, ConstantInConstantOutOnEveryPath) {
  struct Case {
    const char* name;
    uint32_t channels;
    bool looping;
    double step;
  };
  const Case cases[] = {
      {"polyphase mono", 1, false, 0.5},   {"polyphase stereo", 2, false, 0.75},
      {"polyphase loop", 2, true, 0.3},    {"polyphase 6 ch", 6, false, 0.9},
      {"wide mono", 1, false, 2.0},        {"wide stereo loop", 2, true, 3.3},
      {"wide capped", 2, false, 9.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedSound clip = constant_clip(0.25f, 40, c.channels, 48000);
    // Positions at the start, in the middle (the straight window) and at the end (clamped or wrapped).
    for (double pos : {0.0, 0.37, 3.5, 12.0625, 20.9, 38.2, 39.99}) {
      auto [l, r] = rs().sample_at(*clip, c.looping, pos, c.step);
      EXPECT_NEAR(l, 0.25f, 2e-6) << pos;
      EXPECT_NEAR(r, 0.25f, 2e-6) << pos;
    }
  }
}

TEST(Resampler, EdgesClampForOneShotsAndWrapForLoops) {
  // A step from 1 to 0 right after frame 0: half-way between frames 0 and 1 the symmetric kernel puts
  // half its weight on frames 0 and before. A one-shot repeats frame 0 before the start, so it reads 0.5.
  std::vector<float> step_edge(32, 0.0f);
  step_edge[0] = 1.0f;
  SharedSound clip = clip_of(step_edge, 1, 48000);
  EXPECT_NEAR(rs().sample_at(*clip, false, 0.5, 0.5).first, 0.5f, 1e-6);
  // A loop continues from its end: reading it near the start equals reading the clip twice over one
  // length later, which lies inside the straight window.
  SharedSound noise = noise_clip(32, 2, 48000);
  std::vector<float> twice(noise->samples);
  twice.insert(twice.end(), noise->samples.begin(), noise->samples.end());
  SharedSound doubled = clip_of(twice, 2, 48000);
  for (double pos : {0.5, 2.25, 30.75}) {
    auto wrapped = rs().sample_at(*noise, true, pos, 0.5);
    auto straight = rs().sample_at(*doubled, false, pos + (pos < 16 ? 32.0 : 0.0), 0.5);
    EXPECT_NEAR(wrapped.first, straight.first, 1e-6) << pos;
    EXPECT_NEAR(wrapped.second, straight.second, 1e-6) << pos;
  }
}

TEST(Resampler, HalfwayUpsamplingUsesPhase32Exactly) {
  // Position 8.5 puts frame 8 at tap 7 of the window starting at frame 1.
  SharedSound clip = impulse_clip(32, 8);
  EXPECT_EQ(rs().sample_at(*clip, false, 8.5, 0.5).first, rs().tables().mono_taps[32][7]);
  for (int p = 0; p < kResamplerPhases; ++p) {
    float sum = 0.0f;
    for (float t : rs().tables().mono_taps[p]) sum += t;
    EXPECT_NEAR(sum, 1.0f, 1e-6) << p;
  }
}

TEST(Resampler, StepSixReadsLikeStepFour) {
  SharedSound clip = noise_clip(200, 2, 48000);
  for (double pos : {0.0, 10.3, 99.5, 150.0, 199.7}) {
    EXPECT_EQ(rs().sample_at(*clip, false, pos, 6.0), rs().sample_at(*clip, false, pos, 4.0)) << pos;
    EXPECT_NE(rs().sample_at(*clip, false, pos, 3.0), rs().sample_at(*clip, false, pos, 4.0)) << pos;
  }
}

TEST(Resampler, MonoOnBothSidesAndOnlyTheFirstTwoOfSix) {
  SharedSound mono = noise_clip(40, 1, 48000);
  auto [ml, mr] = rs().sample_at(*mono, false, 17.3, 0.7);
  EXPECT_EQ(ml, mr);
  std::vector<float> six;
  for (int f = 0; f < 40; ++f)
    for (float v : {0.5f, -0.25f, 9.0f, 9.0f, 9.0f, 9.0f}) six.push_back(v);
  SharedSound clip = clip_of(six, 6, 48000);
  for (double step : {0.5, 2.0}) {
    auto [l, r] = rs().sample_at(*clip, false, 20.4, step);
    EXPECT_NEAR(l, 0.5f, 1e-6);
    EXPECT_NEAR(r, -0.25f, 1e-6);
  }
}

// RMS of a clip read at `step` from frame 64 on, in the steady part.
double read_rms(const DecodedSound& clip, double step, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    float v = Resampler::shared().sample_at(clip, false, 64.0 + i * step, step).first;
    sum += static_cast<double>(v) * v;
  }
  return std::sqrt(sum / count);
}

TEST(Resampler, PassesTheBandAndStopsAboveTheNyquistOfTheSlowerSide) {
  // Gain of a tone at a fraction of the slower side's Nyquist frequency: upsampling 24 kHz by 2 on the
  // polyphase path, downsampling 96 kHz by 2 on the wide path. The cutoff at 0.92 is the half-amplitude
  // point; above the output's Nyquist frequency the wide kernel stops the tone.
  struct Case {
    const char* name;
    double fraction;
    bool up;
    double want, tolerance;
  };
  const Case cases[] = {
      {"half band up", 0.5, true, 1.0, 0.01},    {"half band down", 0.5, false, 1.0, 0.01},
      {"cutoff up", 0.92, true, 0.5, 0.03},      {"cutoff down", 0.92, false, 0.5, 0.03},
      {"above nyquist", 1.2, false, 0.0, 0.005}, {"far above", 1.4, false, 0.0, 0.001},
  };
  const double amplitude_rms = 0.5 / std::sqrt(2.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedSound clip = c.up ? tone_clip(c.fraction * 12000.0, 24000, 8192) : tone_clip(c.fraction * 24000.0, 96000, 16384);
    EXPECT_NEAR(read_rms(*clip, c.up ? 0.5 : 2.0, 4000) / amplitude_rms, c.want, c.tolerance);
  }
}

TEST(Resampler, InteriorWindowsSumInTheirFixedOrder) {
  // The vector window against plain scalar sums: four partial sums per side over every fourth tap,
  // added pairwise, at positions spread over every phase, for mono and stereo clips.
  for (uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    SharedSound clip = noise_clip(64, channels, 44100, 11 + channels);
    const Resampler::Tables& t = rs().tables();
    for (int n = 0; n < 300; ++n) {
      const double position = 20.0 + n * 0.0797;
      const auto base = static_cast<int64_t>(position);
      const double q = (position - static_cast<double>(base)) * kResamplerPhases;
      const int p = std::min(static_cast<int>(q), kResamplerPhases - 1);
      const auto frac = static_cast<float>(q - p);
      float sums[2][4] = {};
      for (int k = 0; k < kResamplerTaps; ++k)
        for (uint32_t side = 0; side < 2; ++side) {
          const float tap = channels == 1 ? t.mono_taps[p][k] + frac * t.mono_deltas[p][k]
                                          : t.stereo_taps[p][2 * k + side] + frac * t.stereo_deltas[p][2 * k + side];
          const float x = clip->samples[(base - 7 + k) * channels + (channels == 1 ? 0 : side)];
          // Mono lanes take taps k % 4; stereo lanes take sample index (2k + side) % 4 of 8-wide steps.
          const int lane = channels == 1 ? k % 4 : (2 * k + static_cast<int>(side)) % 8 / 2;
          sums[side][lane] += tap * x;
        }
      auto [l, r] = rs().sample_at(*clip, false, position, 44100.0 / 48000.0);
      EXPECT_EQ(l, (sums[0][0] + sums[0][1]) + (sums[0][2] + sums[0][3])) << position;
      EXPECT_EQ(r, (sums[1][0] + sums[1][1]) + (sums[1][2] + sums[1][3])) << position;
    }
  }
}

#if defined(QUARLO_AUDIO_WIDE_WINDOW)
TEST(Resampler, WideWindowsEqualTheNarrowOnesToTheBit) {
  // The mixer reads through the 256-bit window where the processor has it; every phase and fraction must
  // give the very bits of the narrow window.
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX here";
  struct Case {
    const char* name;
    SharedSound clip;
  };
  const Case cases[] = {
      {"mono noise", noise_clip(40, 1, 44100, 5)},
      {"stereo noise", noise_clip(40, 2, 44100, 6)},
  };
  const Resampler::Tables& t = rs().tables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int start = 0; start + kResamplerTaps <= 40; start += 3)
      for (int p = 0; p < kResamplerPhases; ++p)
        for (float fraction : {0.0f, 0.25f, 0.5f, 0.999f}) {
          const float* s = c.clip->samples.data() + start * c.clip->channels;
          auto [nl, nr] = resample_window(t, s, c.clip->channels, p, fraction);
          auto [wl, wr] = resample_window_wide(t, s, c.clip->channels, p, fraction);
          ASSERT_EQ(std::bit_cast<uint32_t>(wl), std::bit_cast<uint32_t>(nl)) << start << " " << p << " " << fraction;
          ASSERT_EQ(std::bit_cast<uint32_t>(wr), std::bit_cast<uint32_t>(nr)) << start << " " << p << " " << fraction;
        }
  }
}
#endif

}  // namespace
}  // namespace quarlo::audio
