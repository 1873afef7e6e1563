// envelope.cpp: the ADSR level shared by voices, noise, the FM index, the envelope operation and the filter.
#include "ns/wave/patch.h"

#include <algorithm>
#include <cmath>

namespace quarlo::script {
namespace {

// 1 - e^-5: the exp curve's end value, so that the curve reaches exactly 1.
constexpr double exp_curve_end = 0.9932620530009145;

double shape(EnvelopeCurve curve, double u) {
  u = std::clamp(u, 0.0, 1.0);
  if (curve == EnvelopeCurve::exp) return (1.0 - std::exp(-5.0 * u)) / exp_curve_end;
  return u;
}

}  // namespace

double envelope_at(const Envelope& env, double t, double dur) {
  double base = env.sustain;
  if (t < env.attack) {
    base = shape(env.curve, t / env.attack);
  } else if (t < env.attack + env.decay) {
    base = 1.0 - (1.0 - env.sustain) * shape(env.curve, (t - env.attack) / env.decay);
  }
  const double rem = dur - t;
  if (env.release > 0 && rem < env.release) return base * (1.0 - shape(env.curve, 1.0 - rem / env.release));
  return base;
}

}  // namespace quarlo::script
