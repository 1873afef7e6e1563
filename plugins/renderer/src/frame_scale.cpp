// frame_scale.cpp: a fitted frame is the scaled picture pasted centred over bars. The scaling: two
// passes, rows then columns, each output sample a normalised tent of the source
// samples around its centre. The tent's radius is one source pixel for a stretch and the scale for a
// shrink; taps that fall outside the picture are left out and the rest renormalised, so edges keep
// their colour. The centre always lies within half a pixel of a source pixel, so no tent is empty.
#include "frame_scale.h"

#include <algorithm>
#include <cmath>

#include "quarlo/core/check.h"

namespace quarlo::renderer {
namespace {

struct Taps {
  uint32_t first = 0;          // source index of weights[0]
  std::vector<float> weights;  // sum 1
};

std::vector<Taps> tent_taps(uint32_t src, uint32_t dst) {
  double scale = static_cast<double>(src) / dst;
  double radius = std::max(1.0, scale);
  std::vector<Taps> out(dst);
  for (uint32_t d = 0; d < dst; ++d) {
    double centre = (d + 0.5) * scale - 0.5;
    auto lo = static_cast<int64_t>(std::ceil(centre - radius));
    auto hi = static_cast<int64_t>(std::floor(centre + radius));
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, int64_t{src} - 1);
    Taps& t = out[d];
    t.first = static_cast<uint32_t>(lo);
    double sum = 0;
    for (int64_t s = lo; s <= hi; ++s) {
      double w = std::max(0.0, 1.0 - std::abs(static_cast<double>(s) - centre) / radius);
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    for (float& w : t.weights) w = static_cast<float>(w / sum);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> scale_rgba(std::span<const uint8_t> src, uint32_t src_w, uint32_t src_h, uint32_t dst_w,
                                uint32_t dst_h) {
  QUARLO_CHECK(src_w > 0 && src_h > 0 && dst_w > 0 && dst_h > 0, "frames to scale have sides of at least 1");
  QUARLO_CHECK(src.size() == size_t{src_w} * src_h * 4, "tight RGBA8 of the given size");
  std::vector<Taps> across = tent_taps(src_w, dst_w), down = tent_taps(src_h, dst_h);
  std::vector<float> rows(size_t{dst_w} * src_h * 3);
  for (uint32_t y = 0; y < src_h; ++y)
    for (uint32_t x = 0; x < dst_w; ++x) {
      const Taps& t = across[x];
      float acc[3] = {0, 0, 0};
      for (size_t i = 0; i < t.weights.size(); ++i) {
        const uint8_t* p = src.data() + (size_t{y} * src_w + t.first + i) * 4;
        for (int c = 0; c < 3; ++c) acc[c] += t.weights[i] * p[c];
      }
      std::copy(acc, acc + 3, rows.begin() + (size_t{y} * dst_w + x) * 3);
    }
  std::vector<uint8_t> out(size_t{dst_w} * dst_h * 4);
  for (uint32_t y = 0; y < dst_h; ++y) {
    const Taps& t = down[y];
    for (uint32_t x = 0; x < dst_w; ++x) {
      float acc[3] = {0, 0, 0};
      for (size_t i = 0; i < t.weights.size(); ++i) {
        const float* p = rows.data() + ((t.first + i) * size_t{dst_w} + x) * 3;
        for (int c = 0; c < 3; ++c) acc[c] += t.weights[i] * p[c];
      }
      uint8_t* o = out.data() + (size_t{y} * dst_w + x) * 4;
      for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
      o[3] = 255;
    }
  }
  return out;
}

FitRect fit_rect(uint32_t src_w, uint32_t src_h, uint32_t dst_w, uint32_t dst_h) {
  QUARLO_CHECK(src_w > 0 && src_h > 0 && dst_w > 0 && dst_h > 0, "frames to fit have sides of at least 1");
  const double scale = std::min(static_cast<double>(dst_w) / src_w, static_cast<double>(dst_h) / src_h);
  auto side = [&](uint32_t s, uint32_t limit) {
    return static_cast<uint32_t>(std::clamp<int64_t>(std::llround(s * scale), 1, limit));
  };
  FitRect r;
  r.width = side(src_w, dst_w);
  r.height = side(src_h, dst_h);
  r.x = (dst_w - r.width) / 2;
  r.y = (dst_h - r.height) / 2;
  return r;
}

std::vector<uint8_t> fit_rgba(std::span<const uint8_t> src, uint32_t src_w, uint32_t src_h, uint32_t dst_w,
                              uint32_t dst_h, std::array<uint8_t, 3> bars) {
  const FitRect r = fit_rect(src_w, src_h, dst_w, dst_h);
  std::vector<uint8_t> inner = scale_rgba(src, src_w, src_h, r.width, r.height);
  std::vector<uint8_t> out(size_t{dst_w} * dst_h * 4);
  for (size_t i = 0; i < out.size(); i += 4) {
    std::copy(bars.begin(), bars.end(), out.begin() + static_cast<ptrdiff_t>(i));
    out[i + 3] = 255;
  }
  for (uint32_t y = 0; y < r.height; ++y)
    std::copy_n(inner.begin() + static_cast<ptrdiff_t>(size_t{y} * r.width * 4), size_t{r.width} * 4,
                out.begin() + static_cast<ptrdiff_t>((size_t{r.y + y} * dst_w + r.x) * 4));
  return out;
}

}  // namespace quarlo::renderer
