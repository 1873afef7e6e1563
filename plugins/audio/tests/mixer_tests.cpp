#include "quarlo/audio/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "clips.h"
#include "quarlo/audio/resample.h"

namespace quarlo::audio {
namespace {

using testing::constant_clip;
using testing::impulse_clip;

// A mixer as the plugin leaves it after load: full master and music gain, a 48 kHz device.
Mixer ready_mixer(uint32_t rate = 48000) {
  Mixer m;
  m.device_rate = rate;
  m.master_gain = 1.0f;
  m.set_music_volume(1.0f, 0.0f);
  return m;
}

std::vector<float> mix_block(Mixer& m, size_t frames) {
  std::vector<float> out(2 * frames, 0.0f);
  m.mix(out.data(), out.size());
  return out;
}

TEST(Mixer, EqualPowerPanGainAndPitchRules) {
  struct Case {
    const char* name;
    float pan;
    float pitch;
    float left, right;
  };
  const float c = std::sqrt(0.5f);
  const Case cases[] = {
      {"centre", 0.0f, 1.0f, c, c},          {"left", -1.0f, 1.0f, 1.0f, 0.0f},
      {"right", 1.0f, 1.0f, 0.0f, 1.0f},     {"clamped", 7.0f, 1.0f, 0.0f, 1.0f},
      {"pitch 0 is 1", 0.0f, 0.0f, c, c},    {"negative pitch is 1", 0.0f, -2.0f, c, c},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Mixer m = ready_mixer();
    m.voices[0] = Voice::one_shot(constant_clip(0.5f, 100, 1, 48000), 2.0f, k.pitch, k.pan);
    std::vector<float> out = mix_block(m, 10);
    EXPECT_NEAR(out[0], 2.0f * 0.5f * k.left, 1e-6);
    EXPECT_NEAR(out[1], 2.0f * 0.5f * k.right, 1e-6);
    EXPECT_DOUBLE_EQ(m.voices[0].position, 10.0);  // pitch 1 at the clip's own rate
  }
}

TEST(Mixer, AddsIntoTheBufferAndKeepsThePeak) {
  Mixer m = ready_mixer();
  m.voices[0] = Voice::one_shot(constant_clip(0.5f, 100, 1, 48000), 1.0f, 1.0f, -1.0f);
  std::vector<float> out(20, 0.25f);
  m.mix(out.data(), out.size());
  EXPECT_FLOAT_EQ(out[0], 0.75f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
  EXPECT_FLOAT_EQ(m.peak, 0.75f);
  m.voices[0].gain = 0.1f;
  (void)mix_block(m, 10);
  EXPECT_FLOAT_EQ(m.peak, 0.75f);  // kept until taken

  for (size_t len : {0u, 1u}) {
    std::vector<float> tiny(1, 0.0f);
    uint64_t before = m.frames_mixed;
    double position = m.voices[0].position;
    m.mix(tiny.data(), len);
    EXPECT_EQ(m.frames_mixed, before);
    EXPECT_EQ(m.voices[0].position, position);
    EXPECT_EQ(tiny[0], 0.0f);
  }
}

TEST(Mixer, OneShotsEndAndCountEmptyClipsDoNot) {
  Mixer m = ready_mixer();
  m.voices[3] = Voice::one_shot(constant_clip(1.0f, 5, 1, 48000), 1.0f, 1.0f, 0.0f);
  m.voices[4] = Voice::one_shot(constant_clip(1.0f, 0, 1, 48000), 1.0f, 1.0f, 0.0f);
  std::vector<float> out = mix_block(m, 8);
  EXPECT_FALSE(m.voices[3].active);
  EXPECT_FALSE(m.voices[4].active);
  EXPECT_EQ(m.voices_finished, 1u);
  EXPECT_GT(out[2 * 4], 0.0f);     // the fifth frame is the clip's last
  EXPECT_EQ(out[2 * 5], 0.0f);     // the rest of the block is left alone
  EXPECT_EQ(m.frames_mixed, 8u);
}

TEST(Mixer, MutedDeviceAdvancesVoicesInSilenceButARecordingIsNeverMuted) {
  Mixer m = ready_mixer();
  m.muted = true;
  m.voices[0] = Voice::one_shot(constant_clip(1.0f, 100, 1, 48000), 1.0f, 1.0f, 0.0f);
  m.loop_channels[1].push_back(Voice::looping_from(constant_clip(1.0f, 50, 1, 48000), 0, 1.0f, 0.0f));
  std::vector<float> out = mix_block(m, 64);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_DOUBLE_EQ(m.voices[0].position, 64.0);
  EXPECT_DOUBLE_EQ(m.loop_channels[1][0].position, 14.0);  // wrapped
  m.record_rate = 48000;
  EXPECT_GT(mix_block(m, 4)[0], 0.0f);
}

TEST(Mixer, LowpassOffAtZeroNyquistAndNonFinite) {
  struct Case {
    const char* name;
    float hz;
    bool filtered;
  };
  const Case cases[] = {{"none", 0.0f, false},     {"at nyquist", 24000.0f, false}, {"above", 30000.0f, false},
                        {"nan", NAN, false},       {"inf", INFINITY, false},       {"negative", -5.0f, false},
                        {"1 kHz", 1000.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mixer m = ready_mixer();
    m.voices[0] = Voice::one_shot(constant_clip(1.0f, 100, 1, 48000), 1.0f, 1.0f, -1.0f).with_lowpass(c.hz);
    std::vector<float> out = mix_block(m, 4);
    // Unfiltered, DC is there from the first frame; the one-pole filter rises toward it.
    if (c.filtered)
      EXPECT_NEAR(out[0], 1.0f - std::exp(-2.0f * 3.14159265f * 1000.0f / 48000.0f), 1e-6);
    else
      EXPECT_EQ(out[0], 1.0f);
  }
}

TEST(Mixer, MusicRampIsStraightInsideEachBlockAndStops) {
  Mixer m = ready_mixer();
  m.loop_channels[0].push_back(Voice::looping_from(constant_clip(1.0f, 1000, 1, 48000), 0, 1.0f, 0.0f));
  m.set_music_volume(0.4f, 0.25f);
  EXPECT_FLOAT_EQ(m.music_step, 2.4f);
  const float centre = std::sqrt(0.5f);
  std::vector<float> levels;
  for (int block = 0; block < 30; ++block) {
    std::vector<float> out = mix_block(m, 512);
    for (size_t i = 0; i < 512; ++i) levels.push_back(out[2 * i] / centre);
  }
  // 2.4 per second is 0.00005 per frame, reached after 12000 frames (0.25 s), then flat.
  for (size_t i = 0; i < 12000; i += 997) EXPECT_NEAR(levels[i], 1.0f - 0.00005f * i, 2e-5) << i;
  for (size_t i = 12000; i < levels.size(); i += 501) EXPECT_NEAR(levels[i], 0.4f, 1e-6) << i;
  // Straight inside a block: equal steps frame to frame.
  for (size_t i = 1025; i < 1535; ++i) EXPECT_NEAR(levels[i + 1] - levels[i], levels[i] - levels[i - 1], 1e-6);
  EXPECT_EQ(m.music_step, 0.0f);
  m.set_music_volume(0.8f, 0.0f);
  EXPECT_NEAR(mix_block(m, 2)[0] / centre, 0.8f, 1e-6);  // jumps before the next block
}

TEST(Mixer, FadesEndLoopsAfterTheirTime) {
  struct Case {
    const char* name;
    float fade_in;
    size_t frames_before_stop;
    size_t frames_to_silence;
  };
  // A full loop fades out over 0.3 s; one halfway through a 0.3 s fade-in needs only 0.15 s.
  const Case cases[] = {{"full level", 0.0f, 0, 14400}, {"halfway in", 0.3f, 7200, 7200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mixer m = ready_mixer();
    m.loop_channels[2].push_back(Voice::looping_from(constant_clip(1.0f, 480, 1, 48000), 0, 1.0f, c.fade_in));
    if (c.frames_before_stop) (void)mix_block(m, c.frames_before_stop);
    EXPECT_NEAR(m.loop_channels[2][0].fade, c.fade_in > 0 ? 0.5f : 1.0f, 1e-3);
    m.loop_channels[2][0].fade_out(0.3f);
    (void)mix_block(m, c.frames_to_silence - 10);
    EXPECT_TRUE(m.loop_channels[2][0].active);
    (void)mix_block(m, 20);
    EXPECT_FALSE(m.loop_channels[2][0].active);
    EXPECT_FALSE(m.channel_voice(2));
  }
  Voice cut = Voice::looping_from(constant_clip(1.0f, 10, 1, 48000), 0, 1.0f, 0.0f);
  cut.fade_out(0.0f);
  EXPECT_FALSE(cut.active);
}

TEST(Mixer, RetargetRampsGainAndLoopStartsWrapInSeconds) {
  Mixer m = ready_mixer();
  // A loop started at 3.5 s of a clip 2 s long begins 1.5 s in.
  Voice v = Voice::looping_at_seconds(constant_clip(1.0f, 96000, 1, 48000), 1.0f, 0.0f, 3.5);
  EXPECT_DOUBLE_EQ(v.position_seconds(), 1.5);
  EXPECT_DOUBLE_EQ(Voice::looping_at_seconds(v.clip, 1.0f, 0.0f, -2.0).position, 0.0);
  m.loop_channels[0].push_back(v);
  m.channel_voice(0)->retarget(true, 0.0f, false, 0.0f, 0.5f);  // 1 -> 0 over 0.5 s
  (void)mix_block(m, 12000);
  EXPECT_NEAR(m.channel_voice(0)->gain, 0.5f, 1e-3);
  (void)mix_block(m, 12100);  // a few frames more than 0.5 s: float steps add up short
  EXPECT_EQ(m.channel_voice(0)->gain, 0.0f);
  EXPECT_EQ(m.channel_voice(0)->gain_step, 0.0f);
  m.channel_voice(0)->retarget(true, 0.7f, true, 800.0f, 0.0f);
  EXPECT_EQ(m.channel_voice(0)->gain, 0.7f);
  EXPECT_EQ(m.channel_voice(0)->lowpass_hz, 800.0f);
  EXPECT_FALSE(m.channel_voice(8));
}

TEST(Mixer, ClipsAtAnotherRateAdvanceByTheirRatio) {
  Mixer m = ready_mixer();
  m.voices[0] = Voice::one_shot(impulse_clip(1000, 500, 24000), 1.0f, 1.0f, 0.0f);
  m.voices[1] = Voice::one_shot(impulse_clip(1000, 500, 96000), 1.0f, 1.5f, 0.0f);
  (void)mix_block(m, 100);
  EXPECT_DOUBLE_EQ(m.voices[0].position, 50.0);
  EXPECT_DOUBLE_EQ(m.voices[1].position, 300.0);
}

TEST(Mixer, BlockReadsMatchTheResamplerFrameByFrame) {
  // Whatever path a steady voice takes inside the mixer, each output frame is the resampler's value at
  // the voice's position, through the one-pole filter, times gain and pan.
  struct Case {
    const char* name;
    uint32_t rate, channels;
    bool looping;
    float lowpass;
  };
  const Case cases[] = {
      {"exact mono", 48000, 1, false, 0.0f},      {"exact stereo filtered", 48000, 2, true, 3000.0f},
      {"upsampled mono", 44100, 1, true, 0.0f},   {"upsampled stereo filtered", 22050, 2, false, 5000.0f},
      {"downsampled", 96000, 2, true, 2000.0f},   {"six channels", 44100, 6, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedSound clip = testing::noise_clip(700, c.channels, c.rate);
    Mixer m = ready_mixer();
    Voice v = c.looping ? Voice::looping_from(clip, 650, 0.5f, 0.0f) : Voice::one_shot(clip, 0.5f, 1.0f, 0.3f);
    v = v.with_lowpass(c.lowpass);
    Voice reference = v;
    if (c.looping)
      m.loop_channels[0].push_back(v);
    else
      m.voices[0] = v;
    std::vector<float> out = mix_block(m, 1000);  // past the one-shot's end, across the loop's wrap
    const double step = c.rate / 48000.0;
    const double angle = (0.3 * !c.looping + 1.0) * 3.14159265358979323846 / 4.0;
    const float k = lowpass_coefficient(c.lowpass, 48000.0);
    float fl = 0.0f, fr = 0.0f;
    double pos = reference.position;
    for (size_t i = 0; i < 1000; ++i) {
      if (!c.looping && pos >= 700.0) {
        EXPECT_EQ(out[2 * i], 0.0f) << i;
        continue;
      }
      auto [l, r] = Resampler::shared().sample_at(*clip, c.looping, pos, step);
      if (k > 0.0f) {
        fl += k * (l - fl);
        fr += k * (r - fr);
        l = fl;
        r = fr;
      }
      ASSERT_FLOAT_EQ(out[2 * i], 0.5f * l * static_cast<float>(std::cos(angle))) << i;
      ASSERT_FLOAT_EQ(out[2 * i + 1], 0.5f * r * static_cast<float>(std::sin(angle))) << i;
      pos += step;
      if (c.looping && pos >= 700.0) pos = std::fmod(pos, 700.0);
    }
  }
}

TEST(Mixer, ManyVoicesAddInVoiceOrderEachAsItMixesAlone) {
  // A full mixer's block is, sample for sample, the voices' own blocks added in voice order: one-shots
  // filtered or not, ending inside the block, fading out or ramping their gain and cut-off, and loops
  // under a music ramp, over a block that is no whole number of the mixer's inner stretches.
  std::vector<SharedSound> clips = {testing::noise_clip(900, 1, 48000), testing::noise_clip(5000, 2, 48000),
                                    testing::noise_clip(3000, 1, 44100), testing::noise_clip(4000, 2, 22050)};
  std::vector<Voice> one_shots;
  for (size_t i = 0; i < kOneShotVoices; ++i) {
    Voice v = Voice::one_shot(clips[i % clips.size()], 0.3f + 0.02f * i, i % 5 == 4 ? 1.3f : 1.0f, -1.0f + i / 12.0f);
    if (i % 3 != 2) v = v.with_lowpass(1000.0f + 300.0f * i);
    if (i == 7) v.fade_out(0.01f);
    if (i == 9) v.retarget(true, 0.9f, true, 200.0f, 0.015f);
    one_shots.push_back(v);
  }
  std::vector<Voice> loops;
  for (size_t ch = 0; ch < kLoopChannels; ++ch)
    loops.push_back(Voice::looping_from(clips[ch % clips.size()], 37 * ch, 0.4f, ch == 3 ? 0.01f : 0.0f)
                        .with_lowpass(ch % 4 == 1 ? 0.0f : 2000.0f + 500.0f * ch));
  auto prepared = [](Mixer m) {
    m.set_music_volume(0.3f, 0.05f);
    return m;
  };
  Mixer all = prepared(ready_mixer());
  for (size_t i = 0; i < one_shots.size(); ++i) all.voices[i] = one_shots[i];
  for (size_t ch = 0; ch < loops.size(); ++ch) all.loop_channels[ch].push_back(loops[ch]);
  constexpr size_t kFrames = 1000;
  std::vector<float> mixed = mix_block(all, kFrames);
  std::vector<float> summed(2 * kFrames, 0.0f);
  auto add_alone = [&](auto place) {
    Mixer m = prepared(ready_mixer());
    place(m);
    std::vector<float> own = mix_block(m, kFrames);
    for (size_t j = 0; j < own.size(); ++j) summed[j] += own[j];
  };
  for (size_t i = 0; i < one_shots.size(); ++i) add_alone([&](Mixer& m) { m.voices[i] = one_shots[i]; });
  for (size_t ch = 0; ch < loops.size(); ++ch) add_alone([&](Mixer& m) { m.loop_channels[ch].push_back(loops[ch]); });
  for (size_t j = 0; j < mixed.size(); ++j) ASSERT_EQ(mixed[j], summed[j]) << "sample " << j;
  EXPECT_GT(all.voices_finished, 0u);
}

}  // namespace
}  // namespace quarlo::audio
