// noise.h: hashed value noise and its fractal sum, made periodic for tiling, and the painter of
// Image:noise.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "ns/image/canvas.h"

namespace quarlo::script {

// Lattice counts (px, py), both >= 1, after which the pattern repeats.
using NoisePeriod = std::optional<std::pair<int64_t, int64_t>>;

struct NoiseParams {
  std::optional<float> threshold;  // paint only above it, with a ramp 0.04 wide
  float scale = 1;                 // feature size in pixels, > 0
  int32_t seed = 0;
  float amount = 1;                // coverage at noise 1; no range test
  render::Rgba color{0, 0, 0, 1};
  uint32_t octaves = 1;            // 1..8
  float warp = 0;                  // pixels, >= 0
  float stretch = 1;               // features this many times wider than tall, > 0
  bool tile = false;               // repeat at the image's size
};

// In 0..1 (below 1), 24 bits; every step wraps in u32.
float noise_hash(uint32_t ix, uint32_t iy, uint32_t seed);
float noise_lattice_value(int64_t ix, int64_t iy, uint32_t seed, const NoisePeriod& period);
float value_noise(uint32_t seed, const NoisePeriod& period, float x, float y);
// Octave k uses seed + k, frequency 2^k, weight 2^-k and the period shifted left by k.
float fbm_noise(uint32_t seed, uint32_t octaves, const NoisePeriod& period, float x, float y);
// (max(round(width / fw), 1), max(round(height / fh), 1)).
std::pair<int64_t, int64_t> tile_periods(uint32_t width, uint32_t height, float fw, float fh);

// Tints every pixel with alpha above 0 towards the colour by amount x noise; alpha never changes.
void paint_noise(Canvas& canvas, const NoiseParams& params);

// The largest absolute channel difference between two pixels.
float pixel_step(const Pixel& a, const Pixel& b);
// True when the steps across the wrap-around seams are at most tolerance plus the largest step inside.
bool tileable_check(const Canvas& canvas, float tolerance);

}  // namespace quarlo::script
