// voice.cpp: voices as naive waveform cycles plus band-limited corrections at each edge crossed.
//
// Each partial keeps a phase in [0, 1). When an advance crosses one of the waveform's edges (a jump in
// value, or a corner: a jump in slope), the residual of a band-limited step (or ramp) against the ideal one
// is added over the 17 frames round the crossing. Corrections may land ahead of the frame being computed;
// since everything is added, the order does not matter. A looping voice runs one step past its end so that
// an edge at the seam is smoothed across both ends, its corrections wrapping round the range.
#include "ns/wave/voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ns/wave/blep.h"

namespace quarlo::script {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

struct VoiceEdge {
  double phase;   // 0..1
  double height;  // jump in value, or for a corner jump in slope per cycle
  bool corner;
};

// A jump in value at a position of the cycle (the corners of the triangle are built with corner set).
VoiceEdge waveform_step_edge(double phase, double height) { return VoiceEdge{phase, height, false}; }

struct Shape {
  Waveform wave;
  double width;  // pulse width (0.5 for the square)
  double scale;  // pulse scale e
  VoiceEdge edges[2];
  int edge_count;
};

Shape make_shape(const VoicePatch& p) {
  Shape s{p.wave, 0.5, 1.0, {}, 0};
  if (p.wave == Waveform::pulse) {
    s.width = p.width;
    s.scale = 1.0 / (1.0 + std::abs(2 * p.width - 1));
  }
  if (p.aliased) return s;
  switch (p.wave) {
    case Waveform::square:
    case Waveform::pulse:
      s.edges[0] = waveform_step_edge(0.0, 2 * s.scale);
      s.edges[1] = waveform_step_edge(s.width, -2 * s.scale);
      s.edge_count = 2;
      break;
    case Waveform::saw:
      s.edges[0] = waveform_step_edge(0.5, -2.0);
      s.edge_count = 1;
      break;
    case Waveform::triangle:
      s.edges[0] = {0.25, -8.0, true};
      s.edges[1] = {0.75, 8.0, true};
      s.edge_count = 2;
      break;
    case Waveform::sine:
      break;
  }
  return s;
}

// sin(2π × cycles) for any cycle count: the fraction is folded into a quarter turn, where an odd Taylor
// series to the 15th power is within 1e-11 of the exact value; about a third of std::sin's cost here.
inline double sin_cycle(double cycles) {
  double r = cycles;  // brought into -0.5 .. 0.5; phases mostly lie in 0 .. 1 already
  if (r >= 0.5) r -= 1;
  if (r < -0.5 || r >= 0.5) r -= std::floor(r + 0.5);
  if (r > 0.25) {
    r = 0.5 - r;
  } else if (r < -0.25) {
    r = -0.5 - r;
  }
  const double x = two_pi * r;  // -π/2 .. π/2
  const double x2 = x * x;
  double p = -1.0 / 1307674368000.0;
  p = p * x2 + 1.0 / 6227020800.0;
  p = p * x2 - 1.0 / 39916800.0;
  p = p * x2 + 1.0 / 362880.0;
  p = p * x2 - 1.0 / 5040.0;
  p = p * x2 + 1.0 / 120.0;
  p = p * x2 - 1.0 / 6.0;
  return x + x * x2 * p;
}

double naive(const Shape& s, double phi) {
  switch (s.wave) {
    case Waveform::sine:
      return sin_cycle(phi);
    case Waveform::square:
    case Waveform::pulse:
      return ((phi < s.width ? 1.0 : -1.0) - (2 * s.width - 1)) * s.scale;
    case Waveform::saw: {
      double p = phi + 0.5;
      if (p >= 1) p -= 1;
      return 2 * p - 1;
    }
    case Waveform::triangle: {
      double p = phi + 0.25;
      if (p >= 1) p -= 1;
      return 1 - 4 * std::abs(p - 0.5);
    }
  }
  return 0;
}

double wrap01(double phi) { return (phi < 0 || phi >= 1) ? phi - std::floor(phi) : phi; }

double frac(double v) { return v - std::floor(v); }

// The range a voice writes into and adds its corrections to.
struct Span {
  WaveBuffer& buf;
  int64_t start;
  int64_t n;
  bool loop;

  void add(int64_t frame, double v) const {
    float* f = buf.samples.data() + static_cast<size_t>(frame) * buf.channels;
    for (uint16_t c = 0; c < buf.channels; ++c) f[c] += static_cast<float>(v);
  }
};

void correct_crossing(const Span& sp, const VoiceEdge& e, double c, double phi, double a, int64_t k, double amp) {
  const BlepTable& t = blep_table();
  const double pos = static_cast<double>(k - 1) + (c - phi) / a;
  const double h = e.corner ? e.height * std::abs(a) : (a < 0 ? -e.height : e.height);
  const int64_t first = static_cast<int64_t>(std::ceil(pos - 8));
  const int64_t last = static_cast<int64_t>(std::floor(pos + 8));
  for (int64_t j = first; j <= last; ++j) {
    const double x = static_cast<double>(j) - pos;
    if (std::abs(x) >= 8) continue;
    const double residual = e.corner ? t.ramp_at(x) - std::max(x, 0.0) : t.step_at(x) - (j >= k ? 1.0 : 0.0);
    int64_t target = j;
    if (j < sp.start || j >= sp.start + sp.n) {
      if (!sp.loop) continue;
      target = sp.start + (((j - sp.start) % sp.n) + sp.n) % sp.n;
    }
    sp.add(target, amp * h * residual);
  }
}

// Corrects every edge crossed by the advance a from phase phi, for the sample at absolute frame k.
void correct_edges(const Span& sp, const Shape& s, double phi, double a, int64_t k, double amp) {
  for (int i = 0; i < s.edge_count; ++i) {
    const VoiceEdge& e = s.edges[i];
    if (a >= 0 && a < 1) {
      const double c = phi < e.phase ? e.phase : e.phase + 1;
      if (phi + a >= c) correct_crossing(sp, e, c, phi, a, k, amp);
      continue;
    }
    const double lo = std::min(phi, phi + a);
    const double hi = std::max(phi, phi + a);
    for (double c = std::floor(lo - e.phase) + 1 + e.phase; c <= hi; c += 1) {
      if (c > lo) correct_crossing(sp, e, c, phi, a, k, amp);
    }
  }
}

double fade_for(const VoicePatch& p, double pd) {
  if (p.aliased || pd <= 0.45) return 1.0;
  return std::max((0.5 - pd) / (0.5 - 0.45), 0.0);
}

}  // namespace

void render_voice_general(WaveBuffer& buf, const VoicePatch& p, double f0, double f1, double from, double to,
                          double gain) {
  const auto [start, end] = buf.frame_range(from, to);
  const int64_t n = end - start;
  if (n <= 0) return;
  const Span sp{buf, start, n, p.loop};
  const Shape shape = make_shape(p);
  const double rate = buf.rate;
  const double dur = static_cast<double>(n) / rate;
  const auto dphi = [&](int64_t d) { return (f0 + (f1 - f0) / static_cast<double>(n) * d) / rate; };
  std::vector<double> phases(p.partials.size(), 0.0);
  double theta = 0;
  double prev_mod = 0;
  double prev_step = 0;  // dphi(d - 1)
  const int64_t steps = p.loop ? n + 1 : n;
  for (int64_t d = 0; d < steps; ++d) {
    const double t = static_cast<double>(d) / rate;
    const double step = dphi(d);
    const double level = gain * (p.env ? envelope_at(*p.env, t, dur) : 1.0);
    double mod = 0;
    if (p.fm) {
      const double idx = p.fm->index * (p.fm->env ? envelope_at(*p.fm->env, t, dur) : 1.0);
      mod = idx * sin_cycle(theta) / two_pi;
      theta = frac(theta + step * p.fm->ratio);
    }
    const int64_t k = start + d;
    double sum = 0;
    for (size_t i = 0; i < p.partials.size(); ++i) {
      const auto [m, g] = p.partials[i];
      const double fade = fade_for(p, step * m);
      double& phi = phases[i];
      if (d == 0) {
        phi = frac(m * mod);
      } else {
        double a = (prev_step + mod - prev_mod) * m;
        if (p.loop && d == n) {
          const double diff = frac(m * mod) - (phi + a);
          const double dist = diff - std::round(diff);
          if (std::abs(dist) < 1e-6) a += dist;
        }
        if (shape.edge_count > 0 && fade > 0) correct_edges(sp, shape, phi, a, k, g * level * fade);
        phi = wrap01(phi + a);
      }
      sum += g * fade * naive(shape, phi);
    }
    if (d < n) sp.add(k, level * sum);
    prev_mod = mod;
    prev_step = step;
  }
}

void render_voice_single(WaveBuffer& buf, const VoicePatch& p, double f0, double f1, double from, double to,
                         double gain) {
  const auto [start, end] = buf.frame_range(from, to);
  const int64_t n = end - start;
  if (n <= 0) return;
  const Span sp{buf, start, n, p.loop};
  const Shape shape = make_shape(p);
  const auto [m, g] = p.partials.front();
  const double rate = buf.rate;
  const double dur = static_cast<double>(n) / rate;
  const auto dphi = [&, m = m](int64_t d) { return (f0 + (f1 - f0) / static_cast<double>(n) * d) / rate * m; };
  double phi = 0;
  const int64_t steps = p.loop ? n + 1 : n;
  for (int64_t d = 0; d < steps; ++d) {
    const double t = static_cast<double>(d) / rate;
    const double level = gain * (p.env ? envelope_at(*p.env, t, dur) : 1.0);
    const double fade = fade_for(p, dphi(d));
    const int64_t k = start + d;
    if (d > 0) {
      double a = dphi(d - 1);
      if (p.loop && d == n && std::abs(phi + a - 1.0) < 1e-6) a = 1.0 - phi;
      if (shape.edge_count > 0 && fade > 0) correct_edges(sp, shape, phi, a, k, g * level * fade);
      phi = wrap01(phi + a);
    }
    if (d < n) sp.add(k, level * (g * fade * naive(shape, phi)));
  }
}

void render_voice(WaveBuffer& buf, const VoicePatch& p, double f0, double f1, double from, double to,
                  double gain) {
  if (p.partials.size() == 1 && !p.fm) {
    render_voice_single(buf, p, f0, f1, from, to, gain);
  } else {
    render_voice_general(buf, p, f0, f1, from, to, gain);
  }
}

void render_noise(WaveBuffer& buf, uint32_t seed, const std::optional<Envelope>& env, double from, double to,
                  double gain) {
  const auto [start, end] = buf.frame_range(from, to);
  const double rate = buf.rate;
  const double dur = static_cast<double>(end - start) / rate;
  uint32_t state = std::max<uint32_t>(seed, 1);
  for (int64_t f = start; f < end; ++f) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const double value = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    const double level = env ? envelope_at(*env, static_cast<double>(f - start) / rate, dur) : 1.0;
    float* frame = buf.samples.data() + static_cast<size_t>(f) * buf.channels;
    const auto v = static_cast<float>(value * gain * level);
    for (uint16_t c = 0; c < buf.channels; ++c) frame[c] += v;
  }
}

}  // namespace quarlo::script
