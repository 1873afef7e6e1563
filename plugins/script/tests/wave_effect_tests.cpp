// Tests of the wave engine's level operations, filters, reverb, mixing, 16-bit output and spectrum analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "ns/wave/filter.h"
#include "ns/wave/mixing.h"
#include "ns/wave/reverb.h"
#include "ns/wave/shaping.h"
#include "ns/wave/spectrum.h"
#include "ns/wave/voice.h"

namespace quarlo::script {
namespace {

constexpr float nan_sample = std::numeric_limits<float>::quiet_NaN();

// The buffer is made with the right frame count first, so replacing its samples keeps the count
// and the data in step. With one channel a sample is a frame.
WaveBuffer mono_of(uint32_t rate, std::vector<float> samples) {
  WaveBuffer b = WaveBuffer::make(rate, 1, static_cast<int64_t>(samples.size()));
  b.samples = std::move(samples);
  return b;
}

// Relies on a default patch being a sine. The start and end pitch are equal, so there is no glide,
// and the level is 1, which gives an RMS of about 0.707.
WaveBuffer sine(uint32_t rate, uint16_t channels, double hz, double seconds) {
  WaveBuffer b = WaveBuffer::silent(rate, channels, seconds);
  VoicePatch p;
  render_voice(b, p, hz, hz, 0, seconds, 1);
  return b;
}

// The bounds index samples, not frames, so they match frame numbers only for mono buffers. The
// range must not be empty, because its length is the divisor.
double rms(const WaveBuffer& b, int64_t from, int64_t to) {
  double sum = 0;
  for (int64_t i = from; i < to; ++i) sum += double(b.samples[i]) * b.samples[i];
  return std::sqrt(sum / double(to - from));
}

TEST(Shaping, GainClampNormalizeDrive) {
  WaveBuffer b = mono_of(8, {0.5f, -2.0f, 0.25f, 1.0f});
  apply_gain(b, 2);
  EXPECT_EQ(b.samples, (std::vector<float>{1, -4, 0.5f, 2}));
  apply_clamp(b);
  EXPECT_EQ(b.samples, (std::vector<float>{1, -1, 0.5f, 1}));

  WaveBuffer quiet = mono_of(8, {0.1f, -0.25f, 0.0f});
  // The largest magnitude is 0.25, from the negative sample, so everything is scaled by 4 and 0.1
  // becomes 0.4.
  apply_normalize(quiet, 1);
  EXPECT_EQ(quiet.samples, (std::vector<float>{0.4f, -1, 0}));
  // Silence has no peak to scale by, so it must come back as zeros and not as the result of a
  // division by zero.
  WaveBuffer silent = mono_of(8, {0, 0});
  apply_normalize(silent, 1);
  EXPECT_EQ(silent.samples, (std::vector<float>{0, 0}));

  // The drive curve keeps -1, 0 and 1 in place and lifts what lies between: 0.5 becomes tanh(0.5)
  // / tanh(1), about 0.6068.
  WaveBuffer driven = mono_of(8, {1, 0.5f, -1, 0});
  apply_drive(driven, 1);
  EXPECT_FLOAT_EQ(driven.samples[0], 1);
  EXPECT_NEAR(driven.samples[1], 0.60677, 1e-5);
  EXPECT_FLOAT_EQ(driven.samples[2], -1);
  EXPECT_EQ(driven.samples[3], 0);
}

TEST(Shaping, FadesAndLfo) {
  struct Case {
    const char* name;
    void (*op)(WaveBuffer&);
    std::vector<float> want;
  } cases[] = {
      {"fade in 1 s", [](WaveBuffer& b) { apply_fade_in(b, 1); }, {0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1}},
      {"fade out 1 s", [](WaveBuffer& b) { apply_fade_out(b, 1); }, {1, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0}},
      {"fade in 0 s", [](WaveBuffer& b) { apply_fade_in(b, 0); }, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"fade out -1 s", [](WaveBuffer& b) { apply_fade_out(b, -1); }, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"fade in past the end", [](WaveBuffer& b) { apply_fade_in(b, 4); },
       {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f}},
      {"lfo 1 Hz depth 1", [](WaveBuffer& b) { apply_lfo(b, 1, 1); }, {1, 0.5f, 0, 0.5f, 1, 0.5f, 0, 0.5f}},
      {"lfo 1 Hz depth 0.5", [](WaveBuffer& b) { apply_lfo(b, 1, 0.5); },
       {1, 0.75f, 0.5f, 0.75f, 1, 0.75f, 0.5f, 0.75f}},
      {"envelope over 1..2 s", [](WaveBuffer& b) { envelope_level(b, Envelope{0.5, 0, 1, 0, {}}, 1, 2); },
       {1, 1, 1, 1, 0, 0.5f, 1, 1}},
  };
  for (const Case& c : cases) {
    // Eight frames of ones at 4 Hz make a clip of 2 s, so each result is the gain curve itself. A
    // 1 s fade covers 4 frames in steps of 0.25. A 4 s fade is held to the clip's 8 frames, which
    // is why its steps are 1/8 and not 1/16. The LFO starts at full level and dips to 1 minus the
    // depth half a cycle later. The envelope leaves the frames before its range alone.
    WaveBuffer b = mono_of(4, std::vector<float>(8, 1.0f));
    c.op(b);
    for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(b.samples[i], c.want[i], 1e-6) << c.name << " frame " << i;
  }
}

TEST(Shaping, ShiftRotatesFrames) {
  WaveBuffer b = WaveBuffer::make(4, 2, 4);
  b.samples = {1, -1, 2, -2, 3, -3, 4, -4};
  const std::vector<float> original = b.samples;
  apply_shift(b, 1);  // one clip length
  EXPECT_EQ(b.samples, original);
  // The shifts add up, since each works on the result of the one before. At 4 Hz, -0.25 s moves
  // everything one frame earlier and the first frame wraps to the end; 0.5 s then moves that
  // result two frames later. Left and right samples stay paired.
  apply_shift(b, -0.25);
  EXPECT_EQ(b.samples, (std::vector<float>{2, -2, 3, -3, 4, -4, 1, -1}));
  apply_shift(b, 0.5);
  EXPECT_EQ(b.samples, (std::vector<float>{4, -4, 1, -1, 2, -2, 3, -3}));
  apply_shift(b, 1e300);  // saturates, stays a rotation
  EXPECT_EQ(b.samples.size(), 8u);
}

TEST(Filter, OnePoleAndDelay) {
  WaveBuffer step = mono_of(1000, std::vector<float>(2000, 1.0f));
  apply_onepole_lowpass(step, 10);
  // The filter's coefficient, about 0.061. Starting from rest, the first output for a step of 1 is
  // exactly this value.
  const float b = static_cast<float>(1 - std::exp(-2 * std::numbers::pi * 10 / 1000));
  EXPECT_FLOAT_EQ(step.samples[0], b);
  EXPECT_NEAR(step.samples[1999], 1, 1e-4);

  WaveBuffer click = mono_of(10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // 0.3 s at 10 Hz is 3 frames. The first echo has the mix level 0.8 and each later one is halved
  // by the feedback of 0.5: 0.8, 0.4, 0.2. The dry click keeps its level.
  apply_delay(click, 0.3, 0.5, 0.8);
  EXPECT_EQ(click.samples, (std::vector<float>{1, 0, 0, 0.8f, 0, 0, 0.4f, 0, 0, 0.2f}));
  WaveBuffer once = mono_of(10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  apply_delay(once, 0.3, 0, 0.5);
  EXPECT_EQ(once.samples, (std::vector<float>{1, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0}));
  WaveBuffer long_delay = mono_of(10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // A delay as long as the clip puts the first echo just past the end, and the buffer does not
  // grow to hold it.
  apply_delay(long_delay, 1, 0.5, 1);
  EXPECT_EQ(long_delay.samples[0], 1);
  EXPECT_EQ(rms(long_delay, 1, 10), 0);
}

// At the cutoff the low and high pass have a gain equal to Q, so Q 4 gives 20 log10(4) = 12.04 dB
// and Q 0.7071 gives -3.01 dB, while the band pass stays at 0 dB. The last two cases sit well
// inside the pass band.
TEST(Filter, StateVariableResponseAtTheCutoff) {
  struct Case {
    FilterMode mode;
    double q, hz, db;
  } cases[] = {
      {FilterMode::lowpass, 0.7071067811865476, 1000, -3.01},
      {FilterMode::lowpass, 4, 1000, 12.04},
      {FilterMode::highpass, 0.7071067811865476, 1000, -3.01},
      {FilterMode::bandpass, 2, 1000, 0},
      {FilterMode::lowpass, 0.7071067811865476, 250, 0},
      {FilterMode::highpass, 0.7071067811865476, 8000, 0},
  };
  for (const Case& c : cases) {
    WaveBuffer b = sine(44100, 1, c.hz, 1);
    // Only the second half is measured, before and after, so the filter's settling at the start
    // does not disturb the level.
    const double before = rms(b, 22050, 44100);
    FilterOpts o;
    o.mode = c.mode;
    o.cutoff = 1000;
    o.resonance = c.q;
    svf_filter(b, o);
    EXPECT_NEAR(20 * std::log10(rms(b, 22050, 44100) / before), c.db, 0.1)
        << static_cast<int>(c.mode) << " Q " << c.q << " at " << c.hz;
  }
}

TEST(Filter, CutoffIsClampedAndModulatedPerBlock) {
  WaveBuffer high = sine(44100, 1, 5000, 0.2);
  // The filter works in place, so the second copy has to be taken before the first run.
  WaveBuffer top = high;
  FilterOpts o;
  o.cutoff = 30000;
  svf_filter(high, o);
  // The limit is 0.49 of the rate, here 21609 Hz. Asking for 30000 Hz must give the very same
  // samples as asking for the limit.
  o.cutoff = 0.49 * 44100;
  svf_filter(top, o);
  EXPECT_EQ(high.samples, top.samples);

  // A cutoff envelope falling four octaves darkens the end of a bright tone.
  WaveBuffer swept = sine(44100, 1, 2000, 1);
  FilterOpts env;
  env.cutoff = 4000;
  env.cutoff_env = CutoffEnvelope{Envelope{0, 1, 0, 0, EnvelopeCurve::linear}, 4};
  env.cutoff = 250;  // 250 × 2^4 = 4000 Hz at the start, 250 Hz at the end
  svf_filter(swept, env);
  // Early on the cutoff is still above 3000 Hz and the 2000 Hz tone passes almost whole, near
  // 0.707. At the end the tone lies about three octaves above the cutoff.
  EXPECT_GT(rms(swept, 2000, 4000), 0.6);
  EXPECT_LT(rms(swept, 42000, 44100), 0.05);
}

TEST(Reverb, DecayTimeFollowsSize) {
  WaveBuffer b = WaveBuffer::make(44100, 2, 44100 * 2);
  b.samples[0] = 1;
  b.samples[1] = 1;
  schroeder_reverb(b, 0.5, 0, 1);
  // Energy of 50 ms of the left channel, starting at t seconds. It is a sum and not a mean, which
  // is enough because only the difference between two equally long windows is used.
  const auto level_db = [&](double t) {
    const int64_t f = static_cast<int64_t>(t * 44100);
    double sum = 0;
    for (int64_t i = f; i < f + 2205; ++i) sum += double(b.samples[2 * i]) * b.samples[2 * i];
    return 10 * std::log10(sum);
  };
  // A size of 0.5 must lose about 60 dB in one second. The first window starts at 0.2 s, after the
  // onset.
  EXPECT_NEAR(level_db(0.2) - level_db(1.2), 60, 6);
  EXPECT_NE(b.samples[2 * 5000], b.samples[2 * 5000 + 1]);  // the right side's lines are longer

  WaveBuffer dry = sine(44100, 1, 300, 0.2);
  const std::vector<float> original = dry.samples;
  // A wet share of 0 must return the input bit for bit, whatever the other two settings are.
  schroeder_reverb(dry, 1, 1, 0);
  EXPECT_EQ(dry.samples, original);

  std::vector<double> store;
  // Lines are carved one after another from a shared store. 0.0297 s is 1309.77 samples, rounded
  // to 1310; the zero-length request still gets one sample, so the store ends at 1311. A line is
  // known by its offset, which stays valid when the store grows.
  const DelayLine a = alloc_delay_line(store, 0.0297, 44100);
  const DelayLine z = alloc_delay_line(store, 0, 44100);
  EXPECT_EQ(a.length, 1310u);
  EXPECT_EQ(z.offset, 1310u);
  EXPECT_EQ(z.length, 1u);
  EXPECT_EQ(store.size(), 1311u);
}

TEST(Mixing, PanOffsetsAndWrap) {
  const WaveBuffer src = mono_of(4, {1, 2});
  struct Case {
    const char* name;
    MixOpts opts;
    double at;
    std::vector<float> want;  // stereo destination of 4 frames
  } cases[] = {
      {"centre", {}, 0, {0.70710677f, 0.70710677f, 1.4142135f, 1.4142135f, 0, 0, 0, 0}},
      {"hard left", {-1.0, false}, 0.25, {0, 0, 1, 0, 2, 0, 0, 0}},
      {"past the end", {1.0, false}, 0.75, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"skipped start", {-1.0, false}, -0.25, {2, 0, 0, 0, 0, 0, 0, 0}},
      {"wrapped start", {-1.0, true}, -0.25, {2, 0, 0, 0, 0, 0, 1, 0}},
      {"beyond the clip", {-1.0, false}, 2, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    WaveBuffer dst = WaveBuffer::make(4, 2, 4);
    mix_clip_into(dst, src, c.opts, c.at, 1);
    for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(dst.samples[i], c.want[i], 1e-6) << c.name << " at " << i;
  }

  // A source longer than the destination goes round again; stereo into mono averages.
  WaveBuffer ring = WaveBuffer::make(4, 1, 2);
  // Samples 1, 3 and 5 land on frame 0 and 2 and 4 on frame 1, so at gain 0.5 the sums 9 and 6
  // become 4.5 and 3.
  mix_clip_into(ring, mono_of(4, {1, 2, 3, 4, 5}), {std::nullopt, true}, 0, 0.5);
  EXPECT_EQ(ring.samples, (std::vector<float>{4.5f, 3}));
  WaveBuffer stereo = WaveBuffer::make(4, 2, 1);
  stereo.samples = {1, 3};
  WaveBuffer mono = WaveBuffer::make(4, 1, 1);
  // The pan of 0.9 has no effect on a mono destination: the average of 1 and 3 is 2, and the gain
  // of 2 makes it 4.
  mix_clip_into(mono, stereo, {0.9, false}, 0, 2);
  EXPECT_EQ(mono.samples[0], 4);
}

TEST(Pcm16, RoundsHalfAwayAndSaturates) {
  struct Case {
    float in;
    int16_t out;
  } cases[] = {{1.0f, 32767},  {-1.0f, -32767}, {2.0f, 32767}, {-5.0f, -32767}, {0.5f, 16384},
               {-0.5f, -16384}, {0, 0},          {nan_sample, 0}, {std::numeric_limits<float>::infinity(), 32767}};
  // The scale is 32767 in both directions, so -1 gives -32767 and not -32768. 0.5 scales to
  // 16383.5, which rounds away from zero to 16384. NaN becomes silence.
  for (const Case& c : cases) EXPECT_EQ(pcm16_sample(c.in), c.out) << c.in;

  WaveBuffer b = WaveBuffer::make(8000, 2, 1);
  b.samples = {1.0f, -1.0f};
  const std::vector<int16_t> pcm = b.to_pcm16();
  unsigned char bytes[4];
  // 32767 is 0x7FFF and -32767 is 0x8001, each stored low byte first.
  std::memcpy(bytes, pcm.data(), 4);  // little-endian host
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0x7F);
  EXPECT_EQ(bytes[2], 0x01);
  EXPECT_EQ(bytes[3], 0x80);

  // Converting a double outside the int64 range is undefined in C++, so the helper has to catch
  // these values before the cast.
  EXPECT_EQ(saturate_i64(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(saturate_i64(-1e300), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(saturate_i64(std::nan("")), 0);
  EXPECT_EQ(round_to_i64(-2.5), -3);
}

TEST(Spectrum, TransformSizeAndFrameCount) {
  struct Case {
    int64_t frames;
    // The size is a power of two from 64 to 1024 in these cases: 10 frames are raised to 64 and
    // 100 to 128. One second holds 43 whole blocks of 1024; ten seconds would hold 430 but stop at
    // 48.
    int size, transforms;
  } cases[] = {{44100, 1024, 43}, {441000, 1024, 48}, {10, 64, 1}, {100, 128, 1}, {1024, 1024, 1}, {2048, 1024, 2}};
  for (const Case& c : cases) {
    const std::vector<float> samples(static_cast<size_t>(c.frames), 0.0f);
    const PowerSpectrum s = spectrum_of(samples.data(), samples.size(), 1, 44100);
    EXPECT_EQ(s.size, c.size) << c.frames;
    EXPECT_EQ(s.frames, c.transforms) << c.frames;
    // A real signal needs only the bins from 0 up to and including Nyquist, 513 for a size of
    // 1024.
    EXPECT_EQ(s.power.size(), static_cast<size_t>(c.size / 2 + 1));
  }
}

TEST(Spectrum, TransformMatchesADirectSum) {
  const size_t n = 64;
  std::vector<double> re(n);
  std::vector<double> im(n);
  // Both parts are filled with unrelated curves, so no symmetry in the input can hide a swapped or
  // mirrored bin.
  for (size_t i = 0; i < n; ++i) {
    re[i] = std::sin(0.37 * i * i) + 0.1 * i;
    im[i] = std::cos(1.3 * i);
  }
  // The transform overwrites its arguments, so the direct sum needs its own copy of the input.
  const std::vector<double> in_re = re;
  const std::vector<double> in_im = im;
  fft_radix2(re, im);
  for (size_t k = 0; k < n; ++k) {
    double sr = 0;
    double si = 0;
    for (size_t t = 0; t < n; ++t) {
      // Reducing k * t modulo n leaves the angle the same by periodicity but keeps it small, which
      // holds the rounding error under the tolerance.
      const double a = -2 * std::numbers::pi * double(k * t % n) / n;
      sr += in_re[t] * std::cos(a) - in_im[t] * std::sin(a);
      si += in_re[t] * std::sin(a) + in_im[t] * std::cos(a);
    }
    ASSERT_NEAR(re[k], sr, 1e-9) << k;
    ASSERT_NEAR(im[k], si, 1e-9) << k;
  }
}

TEST(Spectrum, SilenceAndTones) {
  const std::vector<float> silence(44100, 0.0f);
  const PowerSpectrum quiet = spectrum_of(silence.data(), silence.size(), 1, 44100);
  EXPECT_EQ(spectrum_peak_hz(quiet), 0);
  EXPECT_EQ(spectrum_centroid_hz(quiet), 0);
  const std::vector<SpectrumBand> bands = spectrum_bands(quiet);
  // The band edges double from 31.25 Hz up to 16000 Hz, and the last band is cut at Nyquist. At
  // 8000 Hz the edges stop at 4000, which leaves 8 bands. Silence reads as the floor of -120 dB.
  ASSERT_EQ(bands.size(), 11u);
  EXPECT_EQ(bands.back().lo, 16000);
  EXPECT_EQ(bands.back().hi, 22050);
  for (const SpectrumBand& b : bands) EXPECT_EQ(b.db, -120);
  const PowerSpectrum low_rate = spectrum_of(silence.data(), 8000, 1, 8000);
  EXPECT_EQ(spectrum_bands(low_rate).size(), 8u);
  EXPECT_EQ(spectrum_bands(low_rate).back().hi, 4000);

  // 468.75 Hz is bin 10 of a 1024-point transform at 48 kHz; a stereo clip analyses its channel sum.
  const WaveBuffer tone = sine(48000, 2, 468.75, 1);
  // The length passed is the number of samples over both channels, not the number of frames.
  const PowerSpectrum s = spectrum_of(tone.samples.data(), tone.samples.size(), 2, 48000);
  EXPECT_EQ(spectrum_peak_hz(s), 468.75);
  EXPECT_NEAR(spectrum_centroid_hz(s), 468.75, 5);
  // Band energy is relative to the whole spectrum, so the full range gives 0 dB. A band above
  // Nyquist holds no bins and reads as the floor.
  EXPECT_EQ(band_energy_db(s, 0, std::numeric_limits<double>::infinity()), 0);
  EXPECT_GT(band_energy_db(s, 400, 540), -0.1);  // bins 9..11: the window's main lobe
  EXPECT_EQ(band_energy_db(s, 30000, 40000), -120);
  EXPECT_EQ(spectrum_bands(s).front().db, -120);  // bin 1 is already above 31.25 Hz
}

}  // namespace
}  // namespace quarlo::script
