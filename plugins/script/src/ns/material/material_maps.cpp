// material_maps.cpp: pure passes over RGBA8 bytes and f32 maps, each output allocated once at its final
// size. Height images are taken to tile, so every neighbour lookup wraps to the opposite edge; the
// normal's slope scale follows the image's width so relief looks alike at any resolution.
#include "ns/material/material_maps.h"

#include <algorithm>
#include <cmath>

#include "ns/image/canvas.h"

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
  for (size_t i = 0; i < m.values.size(); ++i) {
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
    for (uint32_t x = 1; x + 1 < w; ++x) texel(x, x - 1, x + 1);  // inside, neighbours need no wrapping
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

FloatMap box_blur_pass(const FloatMap& map, int dx, int dy) {
  FloatMap out{map.width, map.height, std::vector<float>(map.values.size())};
  const uint32_t w = map.width;
  std::vector<uint32_t> wrap = wrapped_indices(dx ? w : map.height, 2);
  // Every sum starts from 0 and adds the five taps in order, wrapped or not, so all paths agree.
  for (uint32_t y = 0; y < map.height; ++y) {
    float* row_out = &out.values[size_t{y} * w];
    if (dx) {
      const float* row = &map.values[size_t{y} * w];
      auto wrapped = [&](uint32_t x) {
        float sum = 0;
        for (int t = 0; t < 5; ++t) sum += row[wrap[x + t]];
        return sum / 5;
      };
      uint32_t x = 0;
      for (; x < w && x < 2; ++x) row_out[x] = wrapped(x);
      for (; x + 2 < w; ++x) row_out[x] = (0.0f + row[x - 2] + row[x - 1] + row[x] + row[x + 1] + row[x + 2]) / 5;
      for (; x < w; ++x) row_out[x] = wrapped(x);
    } else {
      const float* r[5];
      for (int t = 0; t < 5; ++t) r[t] = &map.values[size_t{wrap[y + t]} * w];
      for (uint32_t x = 0; x < w; ++x) row_out[x] = (0.0f + r[0][x] + r[1][x] + r[2][x] + r[3][x] + r[4][x]) / 5;
    }
  }
  return out;
}

FloatMap cavity_map(const FloatMap& heights) {
  FloatMap blurred = box_blur_pass(box_blur_pass(heights, 1, 0), 0, 1);
  for (size_t i = 0; i < blurred.values.size(); ++i) {
    blurred.values[i] = 1 - 0.5f * std::min(std::max(blurred.values[i] - heights.values[i], 0.0f) * 3, 1.0f);
  }
  return blurred;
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
  out.bytes.resize(size_t{out.width} * out.height * 4);
  // Channel by channel: a constant is one byte everywhere, a map takes its nearest texel per column.
  for (int k = 0; k < 4; ++k) {
    uint8_t* p = out.bytes.data() + k;
    const auto* m = std::get_if<FloatMap>(channels[k]);
    if (!m) {
      uint8_t b = unit_to_byte(std::get<float>(*channels[k]));
      for (size_t i = 0; i < out.bytes.size(); i += 4) p[i] = b;
      continue;
    }
    std::vector<uint32_t> columns(out.width);
    for (uint32_t x = 0; x < out.width; ++x) columns[x] = static_cast<uint32_t>(uint64_t{x} * m->width / out.width);
    for (uint32_t y = 0; y < out.height; ++y) {
      const float* row = &m->values[uint64_t{y} * m->height / out.height * m->width];
      for (uint32_t x = 0; x < out.width; ++x, p += 4) *p = unit_to_byte(row[columns[x]]);
    }
  }
  return out;
}

}  // namespace quarlo::script
