// blep.cpp: a Blackman-Harris windowed sinc (cutoff 0.4 of the rate) integrated once into a step and a ramp.
#include "ns/wave/blep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarlo::script {
namespace {

constexpr int n = BlepTable::points;
constexpr double dx = 1.0 / 256.0;
constexpr double fc = 0.4;

double lookup(const std::array<double, n>& t, double x) {
  const double u = (x + 8.0) * 256.0;
  const int i = std::clamp(static_cast<int>(std::floor(std::max(u, 0.0))), 0, n - 2);
  return t[i] + (t[i + 1] - t[i]) * (u - i);
}

}  // namespace

double BlepTable::step_at(double x) const { return lookup(step, x); }
double BlepTable::ramp_at(double x) const { return lookup(ramp, x); }

BlepTable build_blep_table() {
  constexpr double pi = std::numbers::pi;
  std::array<double, n> kernel{};
  for (int i = 0; i < n; ++i) {
    const double x = i / 256.0 - 8.0;
    const double d = i / 4096.0;
    const double w = 0.35875 - 0.48829 * std::cos(2 * pi * d) + 0.14128 * std::cos(4 * pi * d) -
                     0.01168 * std::cos(6 * pi * d);
    const double arg = 2 * pi * fc * x;
    const double s = x == 0.0 ? 1.0 : std::sin(arg) / arg;
    kernel[i] = 2 * fc * s * w;
  }
  BlepTable t;
  for (int i = 1; i < n; ++i) t.step[i] = t.step[i - 1] + (kernel[i - 1] + kernel[i]) * dx / 2;
  const double last = t.step[n - 1];
  for (double& v : t.step) v /= last;
  for (int i = 1; i < n; ++i) t.ramp[i] = t.ramp[i - 1] + (t.step[i - 1] + t.step[i]) * dx / 2;
  return t;
}

const BlepTable& blep_table() {
  static const BlepTable table = build_blep_table();  // initialised once, thread-safe
  return table;
}

}  // namespace quarlo::script
