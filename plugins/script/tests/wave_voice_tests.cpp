// Tests of the wave engine's buffer, envelopes, edge table, voices and noise, measured on rendered samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "ns/wave/blep.h"
#include "ns/wave/voice.h"

namespace quarlo::script {
namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Power of one frequency over a buffer's first channel (a single DFT bin).
double tone_power(const WaveBuffer& b, double hz) {
  // The sum is not divided by the length, so results compare only between buffers with the same
  // number of frames. A frequency that completes whole cycles in the buffer does not leak into
  // others that also do.
  double re = 0;
  double im = 0;
  const double w = 2 * std::numbers::pi * hz / b.rate;
  for (int64_t i = 0; i < b.frames(); ++i) {
    const double s = b.samples[static_cast<size_t>(i) * b.channels];
    re += s * std::cos(w * i);
    im -= s * std::sin(w * i);
  }
  return re * re + im * im;
}

float peak_of(const WaveBuffer& b) {
  // Looks at all channels and at both signs; an empty buffer gives 0.
  float p = 0;
  for (float s : b.samples) p = std::max(p, std::abs(s));
  return p;
}

// Everything but the waveform stays at its default, so each test sets only the options it is
// about.
VoicePatch patch_of(Waveform wave) {
  VoicePatch p;
  p.wave = wave;
  return p;
}

TEST(WaveBuffer, FrameRangesRoundHalvesAwayAndStayInsideTheBuffer) {
  const WaveBuffer b = WaveBuffer::make(4, 1, 8);  // 2 s at 4 Hz
  struct Case {
    double from, to;
    int64_t start, end;
  } cases[] = {
      {0.125, 0.375, 1, 2},  // 0.5 and 1.5 frames round away from zero
      {0, 2, 0, 8},
      {-1, 1, 0, 4},
      {nan_value, nan_value, 0, 0},
      {1, 0.5, 4, 4},  // to before from: empty
      {1, 1e300, 4, 8},
      {1e300, 1e301, 8, 8},
  };
  for (const Case& c : cases) {
    // Both ends are limited to the buffer's 8 frames, and an end before the start is moved up to
    // it, so the length is never negative.
    EXPECT_EQ(b.frame_range(c.from, c.to), std::make_pair(c.start, c.end)) << c.from << " .. " << c.to;
  }
  // The seconds are those of the rounded range: frames 1 to 2 are one frame, 0.25 s at 4 Hz.
  EXPECT_DOUBLE_EQ(b.range_seconds(0.125, 0.375), 0.25);
  EXPECT_EQ(sample_index_at(0.5, 44100, 1u << 20), 22050u);
  EXPECT_EQ(sample_index_at(-0.5, 44100, 1u << 20), 0u);
  // 30 s would be sample 1323000, so the given limit of 1048576 is returned instead.
  EXPECT_EQ(sample_index_at(30, 44100, 1u << 20), 1u << 20);
  EXPECT_EQ(sample_index_at(1e300, 44100, UINT64_MAX), UINT64_MAX);  // saturates instead of wrapping
}

TEST(WaveBuffer, SilentHasAtLeastOneFrame) {
  // A nanosecond is far less than half a frame and would round to 0, so the length is raised to 1.
  EXPECT_EQ(WaveBuffer::silent(44100, 2, 1e-9).frames(), 1);
  EXPECT_EQ(WaveBuffer::silent(44100, 2, 1.0).samples.size(), 88200u);
  EXPECT_EQ(WaveBuffer::silent(8000, 1, 0.5).frames(), 4000);
}

TEST(WaveBuffer, WholeCycles) {
  struct Case {
    double hz, seconds, want;
  } cases[] = {{110.3, 8, 110.25}, {440, 1, 440}, {0.3, 1, 0}, {123.4, 0, 123.4}, {5, -1, 5}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(whole_cycles(c.hz, c.seconds), c.want) << c.hz;
}

TEST(Envelope, StagesAndCurves) {
  const Envelope attack{0.01, 0, 1, 0, EnvelopeCurve::linear};
  EXPECT_EQ(envelope_at(attack, 0, 1), 0);
  EXPECT_DOUBLE_EQ(envelope_at(attack, 0.005, 1), 0.5);

  const Envelope decay{0.1, 0.2, 0.25, 0, EnvelopeCurve::exp};
  // Halfway through the attack the exponential curve is already at about 0.92. The divisor scales
  // it so that it reaches exactly 1 at the end of the stage.
  EXPECT_NEAR(envelope_at(decay, 0.05, 1), (1 - std::exp(-2.5)) / (1 - std::exp(-5.0)), 1e-12);
  // Attack and decay end at 0.1 + 0.2 = 0.3 s. The value just before and the value at that point
  // must meet at the sustain level, or the voice would click.
  EXPECT_NEAR(envelope_at(decay, 0.3 - 1e-12, 1), 0.25, 1e-9);
  EXPECT_DOUBLE_EQ(envelope_at(decay, 0.3, 1), 0.25);

  // A release longer than the span already scales the first frame.
  const Envelope release{0, 0, 1, 2, EnvelopeCurve::linear};
  // With a 2 s release and only 1 s left, the first frame is already at half level, so the release
  // still ends at 0 together with the span.
  EXPECT_DOUBLE_EQ(envelope_at(release, 0, 1), 1 - (1 - 1.0 / 2.0));
  EXPECT_DOUBLE_EQ(envelope_at(release, 1, 1), 0);
}

TEST(Blep, TableEndsAndOneSharedInstance) {
  const BlepTable& t = blep_table();
  EXPECT_EQ(t.step.front(), 0);
  EXPECT_EQ(t.step.back(), 1);
  EXPECT_EQ(t.ramp.front(), 0);
  // The middle of the table is the centre of the edge, where a smoothed step is halfway up.
  EXPECT_NEAR(t.step_at(0), 0.5, 1e-9);
  // The ramp's integral of a settled step grows by one per sample.
  EXPECT_NEAR(t.ramp_at(7.5) - t.ramp_at(6.5), 1.0, 1e-3);
  const BlepTable* other = nullptr;
  // The join comes before the comparison, so the pointer is written by the time it is read. An
  // equal address shows that threads share one table and do not each build their own.
  std::thread([&] { other = &blep_table(); }).join();
  EXPECT_EQ(other, &t);
}

TEST(Voice, SawAliasesStayFarBelowTheFundamental) {
  // A whole number of looped cycles makes the buffer periodic, so every component sits on a whole hertz.
  const auto alias_db = [](bool aliased) {
    WaveBuffer b = WaveBuffer::make(22050, 1, 22050);
    VoicePatch p = patch_of(Waveform::saw);
    p.aliased = aliased;
    p.loop = true;
    render_voice(b, p, 440, 440, 0, 1, 0.5);
    double worst = 0;
    // At 22050 Hz Nyquist is 11025, so harmonic 26 at 11440 Hz is the first one above it and folds
    // back to 10610 Hz. The loop finds the strongest of these folded tones.
    for (int k = 26; k < 120; ++k) {
      const double folded = std::fmod(440.0 * k, 22050.0);
      const double hz = folded > 11025 ? 22050 - folded : folded;
      worst = std::max(worst, tone_power(b, hz));
    }
    return 10 * std::log10(tone_power(b, 440) / worst);
  };
  EXPECT_GT(alias_db(false), 50);
  // A saw's harmonics fall as 1/k, so the naive version's strongest alias is about 20 log10(26) =
  // 28 dB down.
  EXPECT_NEAR(alias_db(true), 28, 4);
}

TEST(Voice, BandLimitedEdgesOvershoot) {
  struct Case {
    Waveform wave;
    double peak;
  } cases[] = {{Waveform::saw, 1.14}, {Waveform::square, 1.15}};
  for (const Case& c : cases) {
    WaveBuffer b = WaveBuffer::make(44100, 1, 44100);
    render_voice(b, patch_of(c.wave), 110, 110, 0, 1, 1);
    // Both peaks lie above the level of 1 because a band-limited edge overshoots. The voice must
    // pass that on unclipped.
    EXPECT_NEAR(peak_of(b), c.peak, 0.02) << static_cast<int>(c.wave);
  }
}

TEST(Voice, FirstFrameAndStartingSlope) {
  struct Case {
    Waveform wave;
    float first;
    bool rises;
  } cases[] = {{Waveform::square, 0.5f, false}, {Waveform::saw, 0, true}, {Waveform::triangle, 0, true},
               {Waveform::sine, 0, true}};
  // The square starts at its full level, not at the midpoint of a smoothed edge, and the other
  // shapes start at 0. At 441 frames a cycle, frames 1 and 3 are well inside the first rise.
  for (const Case& c : cases) {
    WaveBuffer b = WaveBuffer::make(44100, 1, 100);
    render_voice(b, patch_of(c.wave), 100, 100, 0, 1, 0.5);
    EXPECT_EQ(b.samples[0], c.first) << static_cast<int>(c.wave);
    if (c.rises) EXPECT_GT(b.samples[3], b.samples[1]) << static_cast<int>(c.wave);
  }
}

TEST(Voice, PulseIsCentredAndScaled) {
  WaveBuffer naive = WaveBuffer::make(44100, 1, 4410);
  VoicePatch p = patch_of(Waveform::pulse);
  p.width = 0.2;
  p.aliased = true;
  render_voice(naive, p, 441, 441, 0, 1, 1);
  // A width of 0.2 swings between 1 and -0.25, so the mean is 0.2 * 1 - 0.8 * 0.25 = 0. The
  // aliased form is used here because its levels are exact, with no overshoot.
  EXPECT_EQ(*std::max_element(naive.samples.begin(), naive.samples.end()), 1.0f);
  EXPECT_EQ(*std::min_element(naive.samples.begin(), naive.samples.end()), -0.25f);

  WaveBuffer smooth = WaveBuffer::make(44100, 1, 4400);  // 44 whole cycles
  p.aliased = false;
  p.loop = true;
  render_voice(smooth, p, 441, 441, 0, 1, 1);
  // The mean is only meaningful over whole cycles; a part of a cycle would add an offset of its
  // own.
  double mean = 0;
  for (float s : smooth.samples) mean += s;
  EXPECT_NEAR(mean / 4400, 0, 1e-4);
}

TEST(Voice, FadesNearNyquist) {
  struct Case {
    double fraction;
    bool aliased;
    float peak;
  } cases[] = {{0.5, false, 0}, {0.6, false, 0}, {0.475, false, 0.5f}, {0.25, false, 1.0f}, {0.475, true, 1.0f}};
  // A tone at or above half the rate is silent, one at 0.475 of the rate is halfway through the
  // fade, and one at 0.25 is untouched. An aliased voice skips the fade.
  for (const Case& c : cases) {
    WaveBuffer b = WaveBuffer::make(8000, 1, 8000);
    VoicePatch p = patch_of(Waveform::sine);
    p.aliased = c.aliased;
    render_voice(b, p, c.fraction * 8000, c.fraction * 8000, 0, 1, 1);
    EXPECT_NEAR(peak_of(b), c.peak, 0.01) << c.fraction;
  }
}

TEST(Voice, LoopedToneIsSeamless) {
  // 441 Hz at 44100 Hz: 100 frames a cycle, ten cycles in the span.
  for (Waveform wave : {Waveform::square, Waveform::saw, Waveform::triangle}) {
    WaveBuffer b = WaveBuffer::make(44100, 1, 1000);
    VoicePatch p = patch_of(wave);
    // Looping makes the first cycle equal to the later ones. Without it the start is treated as an
    // onset, as the square's first frame above shows.
    p.loop = true;
    render_voice(b, p, 441, 441, 0, 1, 1);
    for (size_t i = 0; i + 100 < b.samples.size(); ++i) {
      ASSERT_NEAR(b.samples[i], b.samples[i + 100], 1e-5) << static_cast<int>(wave) << " frame " << i;
    }
    ASSERT_NEAR(b.samples[999], b.samples[899], 1e-5);
  }
}

TEST(Voice, SinglePartialLoopMatchesTheGeneralLoop) {
  struct Case {
    Waveform wave;
    double multiple, gain, f0, f1;
    bool loop;
  } cases[] = {
      {Waveform::saw, 1, 1, 880, 220, false},    {Waveform::square, 2, 0.5, 300, 300, false},
      {Waveform::triangle, 1.5, 0.7, 100, 3000, false}, {Waveform::pulse, 1, 1, 441, 441, true},
      {Waveform::sine, 3, 0.25, 20000, 20000, false},
  };
  for (const Case& c : cases) {
    VoicePatch p = patch_of(c.wave);
    p.width = 0.3;
    // One partial is what the single-partial path handles, and the general path must give the same
    // result for it. The cases cover glides, loops and a tone at 3 * 20000 Hz, above Nyquist, so
    // both paths have to treat such a tone alike.
    p.partials = {{c.multiple, c.gain}};
    p.env = Envelope{0.01, 0.02, 0.6, 0.03, EnvelopeCurve::exp};
    p.loop = c.loop;
    WaveBuffer single = WaveBuffer::make(44100, 2, 4410);
    WaveBuffer general = single;
    render_voice_single(single, p, c.f0, c.f1, 0, 0.1, 0.8);
    render_voice_general(general, p, c.f0, c.f1, 0, 0.1, 0.8);
    for (size_t i = 0; i < single.samples.size(); ++i) {
      ASSERT_NEAR(single.samples[i], general.samples[i], 1e-6) << static_cast<int>(c.wave) << " at " << i;
    }
  }
}

TEST(Voice, PartialsAndFmAddUp) {
  // Two sine partials equal the sum of two single voices.
  VoicePatch both = patch_of(Waveform::sine);
  both.partials = {{1, 0.5}, {3, 0.25}};
  WaveBuffer a = WaveBuffer::make(8000, 1, 800);
  render_voice(a, both, 100, 100, 0, 1, 1);
  WaveBuffer b = WaveBuffer::make(8000, 1, 800);
  // Each call adds to what is in the buffer, so the two voices sum up in b.
  for (auto [m, g] : both.partials) render_voice(b, patch_of(Waveform::sine), 100 * m, 100 * m, 0, 1, g);
  for (size_t i = 0; i < a.samples.size(); ++i) ASSERT_NEAR(a.samples[i], b.samples[i], 1e-5);

  // FM with index 0 leaves the carrier as it was; a real index moves energy into the side bands.
  VoicePatch fm = patch_of(Waveform::sine);
  fm.fm = FmOpts{2, 0, std::nullopt};
  WaveBuffer plain = WaveBuffer::make(8000, 1, 8000);
  WaveBuffer zero = plain;
  render_voice(plain, patch_of(Waveform::sine), 400, 400, 0, 1, 1);
  render_voice(zero, fm, 400, 400, 0, 1, 1);
  for (size_t i = 0; i < plain.samples.size(); ++i) ASSERT_NEAR(plain.samples[i], zero.samples[i], 1e-5);
  // With a carrier of 400 Hz and a modulator at twice that, the first upper side band is at 400 +
  // 800 = 1200 Hz, the frequency measured below.
  fm.fm->index = 2;
  WaveBuffer modulated = WaveBuffer::make(8000, 1, 8000);
  render_voice(modulated, fm, 400, 400, 0, 1, 1);
  EXPECT_LT(tone_power(plain, 1200), 1e-6 * tone_power(plain, 400));
  EXPECT_GT(tone_power(modulated, 1200), 0.01 * tone_power(plain, 400));
}

TEST(Voice, AddsToEveryChannelAndLeavesEmptyRangesAlone) {
  WaveBuffer b = WaveBuffer::make(8000, 2, 800);
  // A nonzero background shows both an unwanted write and a clearing of the range.
  std::fill(b.samples.begin(), b.samples.end(), 0.25f);
  // One range has equal ends and the next ends before it starts; both must write nothing.
  render_voice(b, patch_of(Waveform::saw), 200, 200, 0.05, 0.05, 1);
  render_noise(b, 3, std::nullopt, 0.06, 0.01, 1);
  EXPECT_TRUE(std::all_of(b.samples.begin(), b.samples.end(), [](float s) { return s == 0.25f; }));
  render_voice(b, patch_of(Waveform::saw), 200, 200, 0, 0.05, 1);
  for (int64_t f = 0; f < b.frames(); ++f) ASSERT_EQ(b.samples[2 * f], b.samples[2 * f + 1]);
  EXPECT_EQ(b.samples[2 * 400], 0.25f);  // past the range
}

TEST(Noise, SeededWhiteNoise) {
  const auto noise = [](uint32_t seed) {
    WaveBuffer b = WaveBuffer::make(8000, 2, 4000);
    render_noise(b, seed, std::nullopt, 0, 1, 1);
    return b;
  };
  const WaveBuffer one = noise(1);
  // Xorshift can never leave a state of 0, so seed 0 has to be replaced; it gives the same noise
  // as seed 1.
  EXPECT_EQ(noise(0).samples, one.samples);
  EXPECT_NE(noise(2).samples, one.samples);
  double mean = 0;
  for (int64_t f = 0; f < one.frames(); ++f) {
    const float s = one.samples[2 * f];
    ASSERT_EQ(s, one.samples[2 * f + 1]);
    ASSERT_GE(s, -1.0f);
    ASSERT_LT(s, 1.0f);
    mean += s;
  }
  EXPECT_NEAR(mean / one.frames(), 0, 0.05);
  // The first xorshift step from state 1.
  EXPECT_FLOAT_EQ(one.samples[0], static_cast<float>((270369u >> 8) / 8388608.0 - 1.0));

  WaveBuffer shaped = WaveBuffer::make(8000, 1, 100);
  render_noise(shaped, 1, Envelope{0.01, 0, 1, 0, EnvelopeCurve::linear}, 0, 1, 1);
  // The attack starts at 0, so the first sample, which would otherwise be close to -1, is
  // silenced.
  EXPECT_EQ(shaped.samples[0], 0);
}

}  // namespace
}  // namespace quarlo::script
