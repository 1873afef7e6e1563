// light_pick.cpp: picking lights by squared distance to a box. The column tests run sq_distance_to_box's
// arithmetic four lights at a time (max(b, a) is `a < b ? b : a`, max(0, d) is `d < 0 ? 0 : d`), so
// they compute the same distances. Floating-point subtraction, squaring and addition are monotonic,
// so a box inside another is never nearer a light at a finite position; the others are always
// gathered and left to the exact test.
#include "quarlo/render/light_pick.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarlo::render {
namespace {

bool lights_something(const FrameLight& l) { return l.radius > 0 && l.intensity > 0; }

// A light's sort key: the total-order key of its squared distance (made unsigned, order kept) above
// its index, so one comparison orders by distance, then index, and no two keys are equal.
using Kept = uint64_t;

Kept key_of(float sq_distance, uint32_t index) {
  auto key = static_cast<uint32_t>(math::total_order_key(sq_distance)) ^ 0x80000000u;
  return uint64_t{key} << 32 | index;
}

// Appends to out the indices of the max_draw_lights smallest of the first n keys, smallest first. A
// few keys (the usual case) are placed by their rank, counted without branches; more by a partial sort.
void take_nearest(std::array<Kept, max_frame_lights>& kept, size_t n, std::vector<uint32_t>& out) {
  size_t take = std::min<size_t>(n, max_draw_lights);
  if (n <= 2 * max_draw_lights) {
    std::array<uint32_t, max_draw_lights> placed;
    for (size_t i = 0; i < n; ++i) {
      size_t rank = 0;
      for (size_t j = 0; j < n; ++j) rank += kept[j] < kept[i] ? 1 : 0;
      if (rank < take) placed[rank] = static_cast<uint32_t>(kept[i]);
    }
    out.insert(out.end(), placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(take));
    return;
  }
  std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(take),
                    kept.begin() + static_cast<std::ptrdiff_t>(n));
  for (size_t i = 0; i < take; ++i) out.push_back(static_cast<uint32_t>(kept[i]));
}

// The squared distances of entries i..i + 3 to the box into d, and a bit (1 << k) for each entry
// i + k whose distance is below its reach.
inline int reach_mask4(const LightColumns& c, size_t i, const Aabb& box, float d[4]) {
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps();
  auto gap = [&](float lo, float hi, const float* v) {
    __m128 x = _mm_loadu_ps(v);
    __m128 g = _mm_max_ps(zero, _mm_max_ps(_mm_sub_ps(x, _mm_set1_ps(hi)), _mm_sub_ps(_mm_set1_ps(lo), x)));
    return _mm_mul_ps(g, g);
  };
  __m128 sum = _mm_add_ps(_mm_add_ps(gap(box.min.x, box.max.x, &c.x[i]), gap(box.min.y, box.max.y, &c.y[i])),
                          gap(box.min.z, box.max.z, &c.z[i]));
  _mm_storeu_ps(d, sum);
  return _mm_movemask_ps(_mm_cmplt_ps(sum, _mm_loadu_ps(&c.reach[i])));
#else
  int mask = 0;
  for (size_t k = 0; k < 4; ++k) {
    d[k] = sq_distance_to_box(box, {c.x[i + k], c.y[i + k], c.z[i + k]});
    if (d[k] < c.reach[i + k]) mask |= 1 << k;
  }
  return mask;
#endif
}

void clear(LightColumns& c) {
  c.count = c.padded = 0;
  c.any_always = false;
}

void push(LightColumns& c, float x, float y, float z, float reach, uint32_t index, uint8_t always) {
  size_t at = c.count++;
  c.x[at] = x, c.y[at] = y, c.z[at] = z, c.reach[at] = reach;
  c.index[at] = index;
  c.always[at] = always;
  c.any_always = c.any_always || always != 0;
}

// Entries that reach nothing (d < 0 never holds) up to a multiple of 4.
void pad(LightColumns& c) {
  c.padded = (c.count + 3) / 4 * 4;
  for (size_t at = c.count; at < c.padded; ++at) {
    c.x[at] = c.y[at] = c.z[at] = c.reach[at] = 0;
    c.index[at] = 0;
    c.always[at] = 0;
  }
}

}  // namespace

void pick_lights(std::span<const FrameLight> lights, const Aabb& box, std::vector<uint32_t>& out) {
  out.clear();
  if (box.is_empty()) return;
  std::array<Kept, max_frame_lights> kept;  // on the stack: picking runs for every draw of every frame
  size_t n = 0;
  size_t considered = std::min<size_t>(lights.size(), max_frame_lights);
  for (uint32_t i = 0; i < considered; ++i) {
    const FrameLight& l = lights[i];
    if (!lights_something(l)) continue;
    float d = sq_distance_to_box(box, {l.x, l.y, l.z});
    if (d < l.radius * l.radius) kept[n++] = key_of(d, i);
  }
  take_nearest(kept, n, out);
}

void LightReach::assign(std::span<const FrameLight> lights) {
  clear(lights_);
  size_t considered = std::min<size_t>(lights.size(), max_frame_lights);
  for (uint32_t i = 0; i < considered; ++i) {
    const FrameLight& l = lights[i];
    if (!lights_something(l)) continue;
    bool finite = std::isfinite(l.x) && std::isfinite(l.y) && std::isfinite(l.z);
    push(lights_, l.x, l.y, l.z, l.radius * l.radius, i, finite ? 0 : 1);
  }
  pad(lights_);
}

void LightReach::gather(const Aabb& box, LightColumns& out) const {
  clear(out);
  if (!box.is_empty()) {
    const LightColumns& c = lights_;
    float d[4];
    for (size_t i = 0; i < c.padded; i += 4) {
      int hits = reach_mask4(c, i, box, d);
      if (c.any_always) hits |= c.always[i] | c.always[i + 1] << 1 | c.always[i + 2] << 2 | c.always[i + 3] << 3;
      for (; hits != 0; hits &= hits - 1) {
        size_t at = i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
        if (at < c.count) push(out, c.x[at], c.y[at], c.z[at], c.reach[at], c.index[at], c.always[at]);
      }
    }
  }
  pad(out);
}

void pick_lights_among(const LightColumns& candidates, const Aabb& box, std::vector<uint32_t>& out) {
  out.clear();
  if (box.is_empty()) return;
  std::array<Kept, max_frame_lights> kept;  // candidates come from at most max_frame_lights lights
  size_t n = 0;
  float d[4];
  for (size_t i = 0; i < candidates.padded; i += 4) {
    for (int hits = reach_mask4(candidates, i, box, d); hits != 0; hits &= hits - 1) {
      auto k = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
      if (i + k < candidates.count) kept[n++] = key_of(d[k], candidates.index[i + k]);
    }
  }
  take_nearest(kept, n, out);
}

}  // namespace quarlo::render
