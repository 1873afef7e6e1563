// spectrum.h: the frame-summed power spectrum of a sound's mono mix and the totals read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarlo::script {

struct PowerSpectrum {
  std::vector<double> power;  // bins 0..size/2, summed over the analysed frames
  double sample_rate = 0;     // Hz
  int size = 64;              // transform size, a power of two 64..1024
  int frames = 0;             // transforms summed, 1..48
};

struct SpectrumBand {
  double lo = 0;    // Hz
  double hi = 0;    // Hz, cut at Nyquist for the last band
  double db = -120;  // share of the energy, 0 all of it, -120 none
};

// Hann-windowed transforms of up to 48 frames spread over the sound, summed per bin.
PowerSpectrum spectrum_of(const float* samples, std::size_t count, uint16_t channels, uint32_t rate);

// In-place iterative radix-2 transform; both arrays have the same power-of-two length.
void fft_radix2(std::vector<double>& re, std::vector<double>& im);

// Bin 0, the constant part, is left out of every total below.
double spectrum_bin_hz(const PowerSpectrum& s, std::size_t bin);
double spectrum_peak_hz(const PowerSpectrum& s);      // 0 for silence; the lowest bin on a tie
double spectrum_centroid_hz(const PowerSpectrum& s);  // power-weighted mean frequency
// 10 log10 of the share of the energy in bins with lo <= f < hi, at least -120.
double band_energy_db(const PowerSpectrum& s, double lo, double hi);
// Octave bands from 0-31.25 Hz up to Nyquist; the last takes the Nyquist bin too.
std::vector<SpectrumBand> spectrum_bands(const PowerSpectrum& s);

}  // namespace quarlo::script
