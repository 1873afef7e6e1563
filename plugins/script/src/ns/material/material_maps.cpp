// material_maps.cpp: pure passes over RGBA8 bytes and f32 maps, each output allocated once at its final
// size. Height images are taken to tile, so every neighbour lookup wraps to the opposite edge; the
// normal's slope scale follows the image's width so relief looks alike at any resolution.
#include "ns/material/material_maps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ns/image/canvas.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarlo::script {
namespace {

struct Vec3 {
  float x, y, z;
};

Vec3 normalize_or_up(Vec3 v) {
  float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(len > 0)) return {0, 0, 1};
  return {v.x / len, v.y / len, v.z / len};
}

// Index i + reach holds the column (or row) i wrapped into 0..n-1, for i in -reach..n-1+reach.
std::vector<uint32_t> wrapped_indices(uint32_t n, int reach) {
  std::vector<uint32_t> out(n + 2 * size_t(reach));
  for (int64_t i = -reach; i < int64_t{n} + reach; ++i) {
    int64_t r = i % int64_t{n};
    out[i + reach] = static_cast<uint32_t>(r < 0 ? r + n : r);
  }
  return out;
}

void put_normal(uint8_t* out, Vec3 n) {
  out[0] = encode_normal_component(n.x);
  out[1] = encode_normal_component(n.y);
  out[2] = encode_normal_component(n.z);
  out[3] = 255;
}

}  // namespace

FloatMap luminance_map(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  FloatMap m{width, height, std::vector<float>(size_t{width} * height)};
  size_t i = 0;
#if defined(__SSE2__)
  // Four texels at a time: their bytes widened to floats and turned into R, G, B vectors, then the
  // scalar sums in the scalar order.
  const __m128i zero = _mm_setzero_si128();
  const __m128 wr = _mm_set1_ps(0.299f), wg = _mm_set1_ps(0.587f), wb = _mm_set1_ps(0.114f);
  const __m128 b255 = _mm_set1_ps(255.0f);
  for (; i + 4 <= m.values.size(); i += 4) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&rgba[i * 4]));
    __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
    __m128 t0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), t1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
    __m128 t2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), t3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3);  // t0 red, t1 green, t2 blue
    __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wr, t0), _mm_mul_ps(wg, t1)), _mm_mul_ps(wb, t2));
    _mm_storeu_ps(&m.values[i], _mm_div_ps(sum, b255));
  }
#endif
  for (; i < m.values.size(); ++i) {
    const uint8_t* p = &rgba[i * 4];
    m.values[i] = (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
  }
  return m;
}

FloatMap emissive_mask_map(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  FloatMap m = luminance_map(width, height, rgba);
  for (size_t i = 0; i < m.values.size(); ++i) m.values[i] *= rgba[i * 4 + 3] / 255.0f;
  return m;
}

uint8_t encode_normal_component(float c) { return unit_to_byte(std::clamp(c, -1.0f, 1.0f) * 0.5f + 0.5f); }

std::vector<uint8_t> normal_map_from_height(const FloatMap& hm, float strength) {
  float k = strength * 3 * static_cast<float>(hm.width) / 128;
  const uint32_t w = hm.width;
  std::vector<uint8_t> out(size_t{w} * hm.height * 4);
  std::vector<uint32_t> cols = wrapped_indices(w, 1), rows = wrapped_indices(hm.height, 1);
  for (uint32_t y = 0; y < hm.height; ++y) {
    const float* up = &hm.values[size_t{rows[y]} * w];  // row y - 1
    const float* mid = &hm.values[size_t{y} * w];
    const float* down = &hm.values[size_t{rows[y + 2]} * w];  // row y + 1
    uint8_t* row_out = &out[size_t{y} * w * 4];
    auto texel = [&](uint32_t x, uint32_t l, uint32_t r) {  // columns x - 1 and x + 1
      float gx = up[r] + 2 * mid[r] + down[r] - up[l] - 2 * mid[l] - down[l];
      float gy = down[l] + 2 * down[x] + down[r] - up[l] - 2 * up[x] - up[r];
      put_normal(row_out + size_t{x} * 4, normalize_or_up({-k * gx * 0.125f, -k * gy * 0.125f, 1}));
    };
    texel(0, cols[0], cols[2]);
    uint32_t x = 1;  // inside, neighbours need no wrapping
#if defined(__SSE2__)
    // Four texels at a time: the scalar sums, scale and normalisation lane by lane (a NaN length
    // gives up, like normalize_or_up), then the encoding of each component through units_to_bytes.
    for (; x + 4 < w; x += 4) {
      auto at = [](const float* row, uint32_t i) { return _mm_loadu_ps(row + i); };
      const __m128 two = _mm_set1_ps(2.0f), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
      __m128 ul = at(up, x - 1), ux = at(up, x), ur = at(up, x + 1);
      __m128 ml = at(mid, x - 1), mr = at(mid, x + 1);
      __m128 dl = at(down, x - 1), dx = at(down, x), dr = at(down, x + 1);
      __m128 gx = _mm_add_ps(_mm_add_ps(ur, _mm_mul_ps(two, mr)), dr);
      gx = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(gx, ul), _mm_mul_ps(two, ml)), dl);
      __m128 gy = _mm_add_ps(_mm_add_ps(dl, _mm_mul_ps(two, dx)), dr);
      gy = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(gy, ul), _mm_mul_ps(two, ux)), ur);
      __m128 vx = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(-k), gx), _mm_set1_ps(0.125f));
      __m128 vy = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(-k), gy), _mm_set1_ps(0.125f));
      __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), one));
      __m128 ok = _mm_cmpgt_ps(len, _mm_setzero_ps());
      __m128 n[4] = {_mm_and_ps(ok, _mm_div_ps(vx, len)), _mm_and_ps(ok, _mm_div_ps(vy, len)),
                     _mm_or_ps(_mm_and_ps(ok, _mm_div_ps(one, len)), _mm_andnot_ps(ok, one)), one};
      for (int c = 0; c < 3; ++c) {  // clamp into -1..1 keeping a NaN, as std::clamp does, then x 0.5 + 0.5
        __m128 clamped = _mm_min_ps(one, _mm_max_ps(_mm_set1_ps(-1.0f), n[c]));
        n[c] = _mm_add_ps(_mm_mul_ps(clamped, half), half);
      }
      _MM_TRANSPOSE4_PS(n[0], n[1], n[2], n[3]);  // texel by texel; alpha 1 encodes as 255
      float texels[16];
      for (int t = 0; t < 4; ++t) _mm_storeu_ps(texels + 4 * t, n[t]);
      units_to_bytes(texels, row_out + size_t{x} * 4, 16);
    }
#endif
    for (; x + 1 < w; ++x) texel(x, x - 1, x + 1);
    if (w > 1) texel(w - 1, cols[w - 1], cols[w + 1]);
  }
  return out;
}

std::vector<uint8_t> convert_authored_normal_map(std::span<const uint8_t> rgba) {
  std::vector<uint8_t> out(rgba.size());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    auto c = [&](size_t k) { return rgba[i + k] / 255.0f * 2 - 1; };
    put_normal(&out[i], normalize_or_up({c(0), -c(1), std::max(c(2), 0.0f)}));
  }
  return out;
}

namespace {

// The five-tap means of one row along x (`wrap` from wrapped_indices(w, 2)) and of five rows down a
// column. Every sum starts from 0 and adds the taps in order, wrapped or not, so all paths agree.
void blur_row(const float* row, float* row_out, uint32_t w, const std::vector<uint32_t>& wrap) {
  auto wrapped = [&](uint32_t x) {
    float sum = 0;
    for (int t = 0; t < 5; ++t) sum += row[wrap[x + t]];
    return sum / 5;
  };
  uint32_t x = 0;
  for (; x < w && x < 2; ++x) row_out[x] = wrapped(x);
#if defined(__SSE2__)
  for (; x + 6 <= w; x += 4) {
    __m128 sum = _mm_setzero_ps();
    for (int t = -2; t <= 2; ++t) sum = _mm_add_ps(sum, _mm_loadu_ps(row + x + t));
    _mm_storeu_ps(row_out + x, _mm_div_ps(sum, _mm_set1_ps(5.0f)));
  }
#endif
  for (; x + 2 < w; ++x) row_out[x] = (0.0f + row[x - 2] + row[x - 1] + row[x] + row[x + 1] + row[x + 2]) / 5;
  for (; x < w; ++x) row_out[x] = wrapped(x);
}

void blur_rows(const float* const r[5], float* row_out, uint32_t w) {
  uint32_t x = 0;
#if defined(__SSE2__)
  for (; x + 4 <= w; x += 4) {
    __m128 sum = _mm_setzero_ps();
    for (int t = 0; t < 5; ++t) sum = _mm_add_ps(sum, _mm_loadu_ps(r[t] + x));
    _mm_storeu_ps(row_out + x, _mm_div_ps(sum, _mm_set1_ps(5.0f)));
  }
#endif
  for (; x < w; ++x) row_out[x] = (0.0f + r[0][x] + r[1][x] + r[2][x] + r[3][x] + r[4][x]) / 5;
}

}  // namespace

FloatMap box_blur_pass(const FloatMap& map, int dx, int) {
  FloatMap out{map.width, map.height, std::vector<float>(map.values.size())};
  const uint32_t w = map.width;
  std::vector<uint32_t> wrap = wrapped_indices(dx ? w : map.height, 2);
  for (uint32_t y = 0; y < map.height; ++y) {
    float* row_out = &out.values[size_t{y} * w];
    if (dx) {
      blur_row(&map.values[size_t{y} * w], row_out, w, wrap);
    } else {
      const float* r[5];
      for (int t = 0; t < 5; ++t) r[t] = &map.values[size_t{wrap[y + t]} * w];
      blur_rows(r, row_out, w);
    }
  }
  return out;
}

FloatMap cavity_map(const FloatMap& heights) {
  // Both blur passes in one sweep: the five rows around y blurred along x are kept in a ring of five
  // (tap t of row y in slot (y + t) % 5), so each row is blurred along x once and the y pass reads
  // them as it would read the whole x-blurred map.
  const uint32_t w = heights.width, h = heights.height;
  FloatMap out{w, h, std::vector<float>(heights.values.size())};
  std::vector<uint32_t> cols = wrapped_indices(w, 2), rows = wrapped_indices(h, 2);
  std::vector<float> ring(size_t{w} * 5);
  auto slot = [&](uint32_t i) { return &ring[size_t{i % 5} * w]; };
  for (uint32_t t = 0; t < 4; ++t) blur_row(&heights.values[size_t{rows[t]} * w], slot(t), w, cols);
  for (uint32_t y = 0; y < h; ++y) {
    blur_row(&heights.values[size_t{rows[y + 4]} * w], slot(y + 4), w, cols);
    const float* r[5] = {slot(y), slot(y + 1), slot(y + 2), slot(y + 3), slot(y + 4)};
    float* blurred = &out.values[size_t{y} * w];
    const float* height = &heights.values[size_t{y} * w];
    blur_rows(r, blurred, w);
    uint32_t x = 0;
#if defined(__SSE2__)
    // max(0, v) and min(1, v) pick as std::max(v, 0) and std::min(v, 1) do, NaN and -0 included.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), three = _mm_set1_ps(3.0f);
    for (; x + 4 <= w; x += 4) {
      __m128 rise = _mm_sub_ps(_mm_loadu_ps(blurred + x), _mm_loadu_ps(height + x));
      __m128 v = _mm_min_ps(one, _mm_mul_ps(_mm_max_ps(zero, rise), three));
      _mm_storeu_ps(blurred + x, _mm_sub_ps(one, _mm_mul_ps(half, v)));
    }
#endif
    for (; x < w; ++x) blurred[x] = 1 - 0.5f * std::min(std::max(blurred[x] - height[x], 0.0f) * 3, 1.0f);
  }
  return out;
}

Rgba8Map build_rme_map(const MapChannel& roughness, const MapChannel& metal, const MapChannel& emissive,
                       const MapChannel& cavity) {
  const MapChannel* channels[4] = {&roughness, &metal, &emissive, &cavity};
  Rgba8Map out{1, 1, {}};
  for (const MapChannel* c : channels) {
    if (const auto* m = std::get_if<FloatMap>(c)) {
      out.width = std::max(out.width, m->width);
      out.height = std::max(out.height, m->height);
    }
  }
  // Row by row: each channel's bytes for the row (a constant once, a map through its nearest texel
  // per column, a full-size map straight along its row), then interleaved and appended, so the map's
  // storage is written once.
  struct Channel {
    const FloatMap* map = nullptr;
    std::vector<uint32_t> columns;  // map column of each output column, for a smaller map
    std::vector<uint8_t> row;
  };
  Channel lanes[4];
  for (int k = 0; k < 4; ++k) {
    Channel& c = lanes[k];
    c.row.resize(out.width);
    c.map = std::get_if<FloatMap>(channels[k]);
    if (!c.map) {
      std::fill(c.row.begin(), c.row.end(), unit_to_byte(std::get<float>(*channels[k])));
    } else if (c.map->width != out.width) {
      c.columns.resize(out.width);
      for (uint32_t x = 0; x < out.width; ++x) c.columns[x] = static_cast<uint32_t>(uint64_t{x} * c.map->width / out.width);
    }
  }
  out.bytes.reserve(size_t{out.width} * out.height * 4);
  std::vector<uint8_t> texels(size_t{out.width} * 4);
  for (uint32_t y = 0; y < out.height; ++y) {
    for (Channel& c : lanes) {
      if (!c.map) continue;
      const float* row = &c.map->values[uint64_t{y} * c.map->height / out.height * c.map->width];
      if (c.columns.empty()) {
        units_to_bytes(row, c.row.data(), out.width);
      } else {
        for (uint32_t x = 0; x < out.width; ++x) c.row[x] = unit_to_byte(row[c.columns[x]]);
      }
    }
    for (uint32_t x = 0; x < out.width; ++x) {
      for (int k = 0; k < 4; ++k) texels[size_t{x} * 4 + k] = lanes[k].row[x];
    }
    out.bytes.insert(out.bytes.end(), texels.begin(), texels.end());
  }
  return out;
}

}  // namespace quarlo::script
