// light_pick.cpp: picking lights by squared distance to a box. The column tests run sq_distance_to_box's
// arithmetic four lights at a time (max(b, a) is `a < b ? b : a`, max(0, d) is `d < 0 ? 0 : d`), so
// they compute the same distances. Floating-point subtraction, squaring and addition are monotonic,
// so a box inside another is never nearer a light at a finite position; the others are always
// gathered and left to the exact test.
//
// The grid: along an axis, a light at c of radius r can only reach a box from lo to hi if lo < c + r
// and hi > c - r in exact arithmetic (otherwise the rounded gap is at least r, its rounded square at
// least the reach, and adding the other axes' squares keeps it there). Rounding is monotonic, so then
// lo <= fl(c + r) and hi >= fl(c - r); cells are a monotonic function of a coordinate, so a light
// binned over the cells from fl(c - r) to fl(c + r) shares a cell with every box it can reach.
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

#if defined(__SSE2__)
// take_nearest for a few lights given as distances (below a reach, so finite and not negative, never
// -0: a sum of squares) with their indices ascending: a light's rank counts the lights nearer, and
// the equally near ones before it, four at a time. The same order as the keys give.
void take_nearest_ranked(std::array<float, LightColumns::capacity>& dist,
                         const std::array<uint32_t, LightColumns::capacity>& index, size_t n,
                         std::vector<uint32_t>& out) {
  size_t take = std::min<size_t>(n, max_draw_lights);
  size_t blocks = (n + 3) / 4;
  for (size_t j = n; j < blocks * 4; ++j) dist[j] = INFINITY;  // nearer than none, equal to none
  std::array<uint32_t, max_draw_lights> placed;
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  for (size_t i = 0; i < n; ++i) {
    __m128 di = _mm_set1_ps(dist[i]);
    __m128i at = _mm_set1_epi32(static_cast<int>(i));
    __m128i count = _mm_setzero_si128();
    for (size_t b = 0; b < blocks; ++b) {
      __m128 dj = _mm_load_ps(&dist[b * 4]);
      __m128 before = _mm_castsi128_ps(_mm_cmplt_epi32(_mm_add_epi32(lanes, _mm_set1_epi32(static_cast<int>(b * 4))), at));
      __m128 ahead = _mm_or_ps(_mm_cmplt_ps(dj, di), _mm_and_ps(before, _mm_cmpeq_ps(dj, di)));
      count = _mm_sub_epi32(count, _mm_castps_si128(ahead));  // each true lane is -1
    }
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, _MM_SHUFFLE(1, 0, 3, 2)));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, _MM_SHUFFLE(2, 3, 0, 1)));
    auto rank = static_cast<size_t>(_mm_cvtsi128_si32(count));
    if (rank < take) placed[rank] = index[i];
  }
  out.insert(out.end(), placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(take));
}
#endif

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

// A box touching more cells than this tests every light: past it the masks cost more than the scan.
constexpr int kMostGridCells = 64;

// The grid cell of v along one axis, monotonic in v. NaN (only a zero scale times an infinity) lands
// in the first cell, as every value does at a zero scale.
int cell_of(float v, float origin, float scale) {
  float t = (v - origin) * scale;
  t = t >= 0 ? t : 0;
  t = t < LightGrid::side - 1 ? t : LightGrid::side - 1;
  return static_cast<int>(t);
}

// Cells per meter for centres from lo to hi: 0 (one cell) when they all coincide or spread past float.
float scale_of(float lo, float hi) {
  float scale = LightGrid::side / (hi - lo);
  return std::isfinite(scale) ? scale : 0;
}

void set_bit(LightGrid::Mask& m, size_t at) { m[at / 64] |= uint64_t{1} << (at % 64); }

// Bins the columns' entries (entry i from lights[c.index[i]]).
void bin(LightGrid& g, const LightColumns& c, std::span<const FrameLight> lights) {
  g.cells.fill({});
  g.always = {};
  float lo_x = INFINITY, hi_x = -INFINITY, lo_y = INFINITY, hi_y = -INFINITY;
  for (size_t at = 0; at < c.count; ++at) {
    if (c.always[at]) continue;
    lo_x = std::min(lo_x, c.x[at]), hi_x = std::max(hi_x, c.x[at]);
    lo_y = std::min(lo_y, c.y[at]), hi_y = std::max(hi_y, c.y[at]);
  }
  g.origin_x = lo_x, g.origin_y = lo_y;
  g.scale_x = scale_of(lo_x, hi_x), g.scale_y = scale_of(lo_y, hi_y);
  for (size_t at = 0; at < c.count; ++at) {
    if (c.always[at]) {
      set_bit(g.always, at);
      continue;
    }
    float r = lights[c.index[at]].radius;  // the radius itself: the root of the reach may round below it
    int x0 = cell_of(c.x[at] - r, g.origin_x, g.scale_x), x1 = cell_of(c.x[at] + r, g.origin_x, g.scale_x);
    int y0 = cell_of(c.y[at] - r, g.origin_y, g.scale_y), y1 = cell_of(c.y[at] + r, g.origin_y, g.scale_y);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set_bit(g.cells[static_cast<size_t>(y * LightGrid::side + x)], at);
  }
}

bool finite_box(const Aabb& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
         std::isfinite(b.max.y) && std::isfinite(b.max.z);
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
  bin(grid_, lights_, lights);
}

bool LightReach::gather_from_grid(const Aabb& box, LightColumns& out) const {
  const LightGrid& g = grid_;
  if (!finite_box(box)) return false;
  int x0 = cell_of(box.min.x, g.origin_x, g.scale_x), x1 = cell_of(box.max.x, g.origin_x, g.scale_x);
  int y0 = cell_of(box.min.y, g.origin_y, g.scale_y), y1 = cell_of(box.max.y, g.origin_y, g.scale_y);
  if ((x1 - x0 + 1) * (y1 - y0 + 1) > kMostGridCells) return false;
  LightGrid::Mask near = g.always;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const LightGrid::Mask& cell = g.cells[static_cast<size_t>(y * LightGrid::side + x)];
      for (size_t w = 0; w < LightGrid::words; ++w) near[w] |= cell[w];
    }
  size_t tests = 0;
  for (uint64_t w : near) tests += static_cast<size_t>(__builtin_popcountll(w));
  if (2 * tests > lights_.count) return false;  // most lights: the four-wide scan is quicker
  const LightColumns& c = lights_;
  for (size_t w = 0; w < LightGrid::words; ++w)
    for (uint64_t bits = near[w]; bits != 0; bits &= bits - 1) {
      size_t at = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
      bool keep = c.always[at] || sq_distance_to_box(box, {c.x[at], c.y[at], c.z[at]}) < c.reach[at];
      // written whether kept or not (about half are), then counted: no branch to mispredict
      push(out, c.x[at], c.y[at], c.z[at], c.reach[at], c.index[at], c.always[at]);
      out.count -= keep ? 0 : 1;
    }
  return true;
}

void LightReach::gather(const Aabb& box, LightColumns& out) const {
  clear(out);
  if (!box.is_empty() && !gather_from_grid(box, out)) {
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
  // candidates come from at most max_frame_lights lights; the distances end padded with infinities
  alignas(16) std::array<float, LightColumns::capacity> dist;
  std::array<uint32_t, LightColumns::capacity> index;
  size_t n = 0;
  float d[4];
  for (size_t i = 0; i < candidates.padded; i += 4) {
    for (int hits = reach_mask4(candidates, i, box, d); hits != 0; hits &= hits - 1) {
      auto k = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
      if (i + k < candidates.count) dist[n] = d[k], index[n++] = candidates.index[i + k];
    }
  }
#if defined(__SSE2__)
  if (n <= 2 * max_draw_lights) {
    take_nearest_ranked(dist, index, n, out);
    return;
  }
#endif
  std::array<Kept, max_frame_lights> kept;
  for (size_t i = 0; i < n; ++i) kept[i] = key_of(dist[i], index[i]);
  take_nearest(kept, n, out);
}

}  // namespace quarlo::render
