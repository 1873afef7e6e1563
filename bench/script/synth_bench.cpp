// Synthesiser rendering speed, counter x_realtime (seconds of sound per second of CPU): a typical 2 s
// effect (three FM tones with envelopes, a filter swept by its cutoff envelope, a reverb; target at least
// 200 on one core) and a 300 s stereo saw at 44.1 kHz.
#include <benchmark/benchmark.h>

#include <memory>

#include "ns/synth/recipe.h"

namespace {

using namespace quarlo::script;

void BM_RenderEffect(benchmark::State& state) {
  Envelope env{0.005, 0.3, 0.4, 0.5, EnvelopeCurve::exp};
  FilterOpts filter;
  filter.mode = FilterMode::lowpass;
  filter.cutoff = 600;
  filter.resonance = 2;
  filter.cutoff_env = CutoffEnvelope{Envelope{0.01, 0.8, 0.2, 0.5, EnvelopeCurve::linear}, 3};
  double seconds = 0;
  for (auto _ : state) {
    Clip clip = Clip::silent(44100, 1, false, 2.0);
    const double notes[] = {220, 277.18, 329.63};
    for (int i = 0; i < 3; ++i) {
      auto patch = std::make_shared<VoicePatch>();
      patch->wave = Waveform::sine;
      patch->env = env;
      patch->fm = FmOpts{2.0 + i, 3.0, Envelope{0, 0.6, 0.2, 0.3, EnvelopeCurve::exp}};
      clip.push_op(VoiceOp{notes[i], notes[i], 0.1 * i, 2.0, 0.3, std::move(patch)});
    }
    clip.push_op(FilterOp{filter});
    clip.push_op(ReverbOp{0.5, 0.5, 0.25});
    benchmark::DoNotOptimize(clip.render()->samples.data());
    seconds += clip.seconds();
  }
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderEffect)->Unit(benchmark::kMillisecond);

void BM_RenderLongSaw(benchmark::State& state) {
  auto patch = std::make_shared<VoicePatch>();
  patch->wave = Waveform::saw;
  double seconds = 0;
  for (auto _ : state) {
    Clip clip = Clip::silent(44100, 2, false, kMaxClipSeconds);
    clip.push_op(VoiceOp{110, 110, 0, kMaxClipSeconds, 0.5, patch});
    benchmark::DoNotOptimize(clip.render()->samples.data());
    seconds += clip.seconds();
  }
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderLongSaw)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
