// audio_bench.cpp: the mixer's full load, 24 one-shots and 8 loops with pan and low-pass, mixed into
// 48 kHz stereo in 512-frame blocks from clips at the argument's rate: 48000 takes the exact-copy path,
// 44100 resamples every clip. x_realtime is seconds of sound mixed per second of CPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "quarlo/audio/mixer.h"
#include "quarlo/audio/resample.h"

namespace {

using quarlo::audio::DecodedSound;
using quarlo::audio::Mixer;
using quarlo::audio::SharedSound;
using quarlo::audio::Voice;

SharedSound noise(uint32_t rate, uint32_t channels, uint64_t frames, uint32_t seed) {
  auto c = std::make_shared<DecodedSound>();
  c->samples.resize(frames * channels);
  uint32_t x = seed;
  for (float& v : c->samples) {
    x = x * 1664525u + 1013904223u;
    v = (static_cast<float>(x >> 8) / 8388608.0f - 1.0f) * 0.1f;
  }
  c->frames = frames;
  c->channels = channels;
  c->sample_rate = rate;
  return c;
}

void BM_Mix32(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  (void)quarlo::audio::Resampler::shared();
  Mixer m;
  m.device_rate = 48000;
  m.master_gain = 0.8f;
  m.set_music_volume(0.9f, 0.0f);
  std::vector<SharedSound> clips;
  for (uint32_t i = 0; i < 4; ++i) clips.push_back(noise(rate, 1 + i % 2, 4 * rate, i + 1));
  auto arm = [&](size_t i) {
    m.voices[i] = Voice::one_shot(clips[i % clips.size()], 0.5f, 1.0f, -1.0f + static_cast<float>(i) / 12.0f)
                      .with_lowpass(i % 2 ? 4000.0f : 0.0f);
  };
  for (size_t i = 0; i < m.voices.size(); ++i) arm(i);
  for (size_t ch = 0; ch < m.loop_channels.size(); ++ch)
    m.loop_channels[ch].push_back(Voice::looping_from(clips[ch % clips.size()], 0, 0.4f, 0.0f).with_lowpass(6000.0f));
  std::vector<float> block(2 * 512);
  uint64_t frames = 0;
  for (auto _ : state) {
    std::fill(block.begin(), block.end(), 0.0f);
    m.mix(block.data(), block.size());
    benchmark::DoNotOptimize(block.data());
    frames += 512;
    for (size_t i = 0; i < m.voices.size(); ++i)
      if (!m.voices[i].active) arm(i);
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix32)->Arg(48000)->Arg(44100);

}  // namespace

BENCHMARK_MAIN();
