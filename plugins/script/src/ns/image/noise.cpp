// noise.cpp: value noise from an integer hash (no tables), interpolated with smoothstep and summed over
// octaves. With a period the lattice coordinates wrap by a Euclidean remainder, so an image whose size is
// a whole number of features repeats exactly. Coordinates convert to integers saturating, NaN giving 0,
// so no input can overflow.
#include "ns/image/noise.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quarlo/core/stop_flag.h"

namespace quarlo::script {
namespace {

int64_t saturate_i64(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720e18f) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720e18f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

int64_t round_i64(float v) { return saturate_i64(std::round(v)); }  // halves away from zero

int64_t rem_euclid(int64_t v, int64_t m) {
  if (v >= 0 && v < m) return v;  // the usual case inside a tiled image: no division
  int64_t r = v % m;
  return r < 0 ? r + m : r;
}

// A period shifted left by k, saturating: a huge period (a tiny feature) must not wrap to 0 or below.
int64_t shifted(int64_t p, uint32_t k) {
  if (p > (std::numeric_limits<int64_t>::max() >> k)) return std::numeric_limits<int64_t>::max();
  return p << k;
}

int64_t wrapping_next(int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v) + 1); }

}  // namespace

float noise_hash(uint32_t ix, uint32_t iy, uint32_t seed) {
  uint32_t h = (ix * 0x8DA6B343u) ^ (iy * 0xD8163841u) ^ (seed * 0xCB1AB31Fu);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h >> 8) / 16777216.0f;
}

float noise_lattice_value(int64_t ix, int64_t iy, uint32_t seed, const NoisePeriod& period) {
  if (period) {
    ix = rem_euclid(ix, period->first);
    iy = rem_euclid(iy, period->second);
  }
  return noise_hash(static_cast<uint32_t>(ix), static_cast<uint32_t>(iy), seed);
}

float value_noise(uint32_t seed, const NoisePeriod& period, float x, float y) {
  float fx = std::floor(x), fy = std::floor(y);
  int64_t ix = saturate_i64(fx), iy = saturate_i64(fy);
  float sx = smoothstep(x - fx), sy = smoothstep(y - fy);
  int64_t jx = wrapping_next(ix), jy = wrapping_next(iy);
  if (period) {  // reduce once: the neighbour of the last lattice column is the first
    ix = rem_euclid(ix, period->first);
    iy = rem_euclid(iy, period->second);
    jx = ix + 1 == period->first ? 0 : ix + 1;
    jy = iy + 1 == period->second ? 0 : iy + 1;
  }
  auto h = [seed](int64_t a, int64_t b) { return noise_hash(static_cast<uint32_t>(a), static_cast<uint32_t>(b), seed); };
  float h00 = h(ix, iy), h10 = h(jx, iy), h01 = h(ix, jy), h11 = h(jx, jy);
  float top = h00 + (h10 - h00) * sx;
  float bottom = h01 + (h11 - h01) * sx;
  return top + (bottom - top) * sy;
}

float fbm_noise(uint32_t seed, uint32_t octaves, const NoisePeriod& period, float x, float y) {
  uint32_t count = std::max(octaves, 1u);
  float sum = 0, total = 0, amplitude = 1, frequency = 1;
  for (uint32_t k = 0; k < count; ++k) {
    NoisePeriod p;
    if (period) p.emplace(shifted(period->first, k), shifted(period->second, k));
    sum += amplitude * value_noise(seed + k, p, x * frequency, y * frequency);
    total += amplitude;
    amplitude *= 0.5f;
    frequency *= 2;
  }
  return sum / total;
}

std::pair<int64_t, int64_t> tile_periods(uint32_t width, uint32_t height, float fw, float fh) {
  return {std::max<int64_t>(round_i64(static_cast<float>(width) / fw), 1),
          std::max<int64_t>(round_i64(static_cast<float>(height) / fh), 1)};
}

void paint_noise(Canvas& canvas, const NoiseParams& p) {
  Pixel colour = color_to_pixel(p.color);
  auto seed = static_cast<uint32_t>(p.seed);
  float fw = p.scale * p.stretch, fh = p.scale;
  NoisePeriod period;
  if (p.tile) {
    period = tile_periods(canvas.width, canvas.height, fw, fh);
    fw = static_cast<float>(canvas.width) / static_cast<float>(period->first);
    fh = static_cast<float>(canvas.height) / static_cast<float>(period->second);
  }
  StopPoll poll(16);
  for (uint32_t y = 0; y < canvas.height; ++y, poll()) {
    for (uint32_t x = 0; x < canvas.width; ++x) {
      if (canvas.at(x, y)[3] <= 0) continue;  // transparent pixels stay exactly as they are
      float sx = static_cast<float>(x) + 0.5f, sy = static_cast<float>(y) + 0.5f;
      if (p.warp != 0) {  // a NaN warp warps too
        float wx = value_noise(seed ^ 0x9E3779B9u, period, sx / fw, sy / fh);
        float wy = value_noise(seed ^ 0x7F4A7C15u, period, sx / fw, sy / fh);
        sx += (2 * wx - 1) * p.warp;
        sy += (2 * wy - 1) * p.warp;
      }
      float n = fbm_noise(seed, p.octaves, period, sx / fw, sy / fh);
      if (p.threshold) n = smoothstep(std::clamp((n - *p.threshold) / 0.04f, 0.0f, 1.0f));
      canvas_blend_pixel(canvas, x, y, colour, true, p.amount * n);
    }
  }
}

float pixel_step(const Pixel& a, const Pixel& b) {
  float m = 0;
  for (int i = 0; i < 4; ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

bool tileable_check(const Canvas& c, float tolerance) {
  float inner_x = 0, inner_y = 0, seam_x = 0, seam_y = 0;
  for (uint32_t y = 0; y < c.height; ++y) {
    for (uint32_t x = 0; x < c.width; ++x) {
      if (x + 1 < c.width) inner_x = std::max(inner_x, pixel_step(c.at(x, y), c.at(x + 1, y)));
      if (y + 1 < c.height) inner_y = std::max(inner_y, pixel_step(c.at(x, y), c.at(x, y + 1)));
    }
  }
  if (c.width >= 2) {
    for (uint32_t y = 0; y < c.height; ++y) seam_x = std::max(seam_x, pixel_step(c.at(c.width - 1, y), c.at(0, y)));
  }
  if (c.height >= 2) {
    for (uint32_t x = 0; x < c.width; ++x) seam_y = std::max(seam_y, pixel_step(c.at(x, c.height - 1), c.at(x, 0)));
  }
  return seam_x <= tolerance + inner_x && seam_y <= tolerance + inner_y;
}

}  // namespace quarlo::script
