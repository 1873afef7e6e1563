// spectrum.cpp: short-time power spectrum. Whatever the sound's length, at most 48 transforms of at most
// 1024 points are summed, spread evenly (overlapping when the sound is short).
#include "ns/wave/spectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace quarlo::script {

void fft_radix2(std::vector<double>& re, std::vector<double>& im) {
  const size_t n = re.size();
  size_t j = 0;
  // Reorders the input by bit-reversed index, as the passes below need. j counts upward with its
  // bits mirrored: for n = 8, i = 1 pairs with 4 and i = 3 with 6. The i < j test swaps a pair
  // once instead of swapping it back.
  for (size_t i = 1; i < n; ++i) {
    size_t bit = n / 2;
    while (j & bit) {
      j &= ~bit;
      bit /= 2;
    }
    j |= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  // Each pass joins pairs of transforms of length m / 2 into one of length m, until m reaches n.
  for (size_t m = 2; m <= n; m *= 2) {
    const double theta = -2.0 * std::numbers::pi / static_cast<double>(m);
    const double wr = std::cos(theta);
    const double wi = std::sin(theta);
    for (size_t b = 0; b < n; b += m) {
      double cr = 1;
      double ci = 0;
      for (size_t k = 0; k < m / 2; ++k) {
        const size_t p = b + k;
        const size_t q = p + m / 2;
        const double tr = re[q] * cr - im[q] * ci;
        const double ti = re[q] * ci + im[q] * cr;
        // The q half is written first, because it needs the old values of the p half.
        re[q] = re[p] - tr;
        im[q] = im[p] - ti;
        re[p] += tr;
        im[p] += ti;
        // Turns the factor by one more step of theta without calling cos and sin again; ci still
        // needs the old cr, hence the temporary.
        const double next_r = cr * wr - ci * wi;
        ci = cr * wi + ci * wr;
        cr = next_r;
      }
    }
  }
}

PowerSpectrum spectrum_of(const float* samples, size_t count, uint16_t channels, uint32_t rate) {
  const size_t c = std::max<size_t>(channels, 1);
  // Rounds up, so an incomplete last frame still gets an entry. Channels are summed, not averaged,
  // which cancels out in the shares and frequencies derived from the power.
  std::vector<double> mono((count + c - 1) / c, 0.0);
  for (size_t i = 0; i < count; ++i) mono[i / c] += samples[i];
  const size_t len = mono.size();
  size_t n = 64;
  while (n < len && n < 1024) n *= 2;
  const size_t extra = len > n ? len - n : 0;
  // 4096 mono frames give n = 1024, extra = 3072 and 4 transforms.
  const size_t frames = std::min<size_t>(extra / n + 1, 48);

  PowerSpectrum out;
  out.power.assign(n / 2 + 1, 0.0);
  out.sample_rate = rate;
  out.size = static_cast<int>(n);
  out.frames = static_cast<int>(frames);
  std::vector<double> window(n);
  for (size_t i = 0; i < n; ++i) {
    // Dividing by n rather than n - 1 gives the periodic form of the window, which starts at 0 and
    // peaks at 1 in the middle.
    window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
  }
  std::vector<double> re(n);
  std::vector<double> im(n);
  for (size_t k = 0; k < frames; ++k) {
    // Spreads the starts so that the last of several transforms ends with the sound: in the
    // 4096-frame case they are 0, 1024, 2048 and 3072. A lone transform starts at 0, and the test
    // also avoids dividing by zero.
    const size_t start = frames > 1 ? k * extra / (frames - 1) : 0;
    for (size_t i = 0; i < n; ++i) {
      re[i] = start + i < len ? mono[start + i] * window[i] : 0.0;
      // The transform works in place and leaves its result here, so the imaginary part is cleared
      // for every round.
      im[i] = 0;
    }
    fft_radix2(re, im);
    // For real input the bins above n / 2 mirror those below, so they are not kept.
    for (size_t b = 0; b <= n / 2; ++b) out.power[b] += re[b] * re[b] + im[b] * im[b];
  }
  return out;
}

double spectrum_bin_hz(const PowerSpectrum& s, size_t bin) {
  // At 44100 Hz and size 1024 the bins lie about 43.07 Hz apart, so bin 10 is about 430.7 Hz.
  return static_cast<double>(bin) * s.sample_rate / s.size;
}

namespace {

double total_power(const PowerSpectrum& s) {
  double total = 0;
  for (size_t i = 1; i < s.power.size(); ++i) total += s.power[i];
  return total;
}

}  // namespace

double spectrum_peak_hz(const PowerSpectrum& s) {
  size_t best = 0;
  double best_power = 0;
  for (size_t i = 1; i < s.power.size(); ++i) {
    if (s.power[i] > best_power) {
      best = i;
      best_power = s.power[i];
    }
  }
  return spectrum_bin_hz(s, best);
}

double spectrum_centroid_hz(const PowerSpectrum& s) {
  const double total = total_power(s);
  // Written as a negation so that a NaN total also returns 0.
  if (!(total > 0)) return 0;
  double weighted = 0;
  for (size_t i = 1; i < s.power.size(); ++i) weighted += s.power[i] * spectrum_bin_hz(s, i);
  return weighted / total;
}

double band_energy_db(const PowerSpectrum& s, double lo, double hi) {
  const double total = total_power(s);
  double band = 0;
  for (size_t i = 1; i < s.power.size(); ++i) {
    const double f = spectrum_bin_hz(s, i);
    // The range is half-open, so a bin on the border of two neighbouring bands counts in the upper
    // one alone.
    if (lo <= f && f < hi) band += s.power[i];
  }
  // Handles silence and empty bands before the division and logarithm. Otherwise half of the
  // energy reads as about -3 dB.
  if (!(total > 0) || !(band > 0)) return -120;
  return std::max(10.0 * std::log10(band / total), -120.0);
}

std::vector<SpectrumBand> spectrum_bands(const PowerSpectrum& s) {
  std::vector<SpectrumBand> bands;
  const double nyquist = s.sample_rate / 2;
  double lo = 0;
  double edge = 31.25;
  while (nyquist > lo) {
    const double hi = std::min(edge, nyquist);
    // The Nyquist bin would fail f < hi in the last band, so that band is measured with no upper
    // limit while its reported hi stays at Nyquist.
    const double top = hi >= nyquist ? std::numeric_limits<double>::infinity() : hi;
    bands.push_back({lo, hi, band_energy_db(s, lo, top)});
    // Once hi was cut to Nyquist this ends the loop. At 8000 Hz the edges run from 31.25 to 4000
    // Hz, giving 8 bands; a rate of 0 gives none.
    lo = hi;
    edge *= 2;
  }
  return bands;
}

}  // namespace quarlo::script
