// reverb.cpp: per channel, four parallel combs with damping in their feedback, then two all-passes in series.
// The right channel's lines are slightly longer so that the two sides decorrelate.
#include "ns/wave/reverb.h"

#include <algorithm>
#include <cmath>

namespace quarlo::script {
namespace {

constexpr double comb_seconds[4] = {0.0297, 0.0371, 0.0411, 0.0437};
constexpr double allpass_seconds[2] = {0.005, 0.0017};
constexpr double right_spread = 23.0 / 44100.0;

}  // namespace

DelayLine alloc_delay_line(std::vector<double>& store, double seconds, uint32_t rate) {
  DelayLine line;
  // Kept as an offset, not a pointer, because a later resize may move the store.
  line.offset = store.size();
  line.length = static_cast<size_t>(std::max<int64_t>(round_to_i64(seconds * rate), 1));
  store.resize(store.size() + line.length, 0.0);
  return line;
}

void schroeder_reverb(WaveBuffer& buf, double size, double damp, double mix) {
  const double t60 = 0.2 * std::pow(25.0, size);
  // Keeps the smoothing factor at 0.4 or less for damp up to 1, so the low-pass in the feedback
  // path still passes signal.
  const double dmp = damp * 0.4;
  const double rate = buf.rate;
  const uint16_t ch = buf.channels;
  const int64_t frames = buf.frames();
  for (uint16_t c = 0; c < ch; ++c) {
    // Only the second channel is offset; any others use the same lengths as the first.
    const double spread = c == 1 ? right_spread : 0.0;
    std::vector<double> store;
    DelayLine combs[4];
    DelayLine passes[2];
    for (int i = 0; i < 4; ++i) combs[i] = alloc_delay_line(store, comb_seconds[i] + spread, buf.rate);
    for (int i = 0; i < 2; ++i) passes[i] = alloc_delay_line(store, allpass_seconds[i] + spread, buf.rate);
    double fb[4];
    double in[4];
    double lp[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      // One trip round the comb takes length / rate seconds, so this factor adds up to -60 dB
      // after t60 seconds. At size 0.5, t60 is 1 s and the 0.0297 s comb gets about 0.81.
      fb[i] = std::pow(10.0, -3.0 * static_cast<double>(combs[i].length) / (rate * t60));
      // An undamped comb's echoes have a total energy of 1 / (1 - fb²) per unit impulse; this
      // input gain cancels that, so combs of different lengths contribute alike.
      in[i] = std::sqrt(1.0 - fb[i] * fb[i]);
    }
    for (int64_t f = 0; f < frames; ++f) {
      float& s = buf.samples[static_cast<size_t>(f) * ch + c];
      const double x = s;
      double wet = 0;
      for (int i = 0; i < 4; ++i) {
        DelayLine& l = combs[i];
        double& slot = store[l.offset + l.pos];
        const double y = slot;
        // The low-pass has gain 1 for constant input, so the lowest frequencies keep the full
        // decay time while higher ones fade sooner.
        lp[i] = y * (1 - dmp) + dmp * lp[i];
        slot = x * in[i] + lp[i] * fb[i];
        if (++l.pos == l.length) l.pos = 0;
        wet += y;
      }
      wet *= 0.5;
      for (DelayLine& l : passes) {
        double& slot = store[l.offset + l.pos];
        const double b = slot;
        // Feeding back 0.6 and subtracting 0.6 * v below gives equal gain at all frequencies: the
        // pass smears echoes in time without colouring them. Both uses must share the same factor.
        const double v = wet + 0.6 * b;
        slot = v;
        if (++l.pos == l.length) l.pos = 0;
        wet = b - 0.6 * v;
      }
      s = static_cast<float>(x * (1 - mix) + mix * wet);
    }
  }
}

}  // namespace quarlo::script
