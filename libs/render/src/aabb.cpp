#include "quarlo/render/aabb.h"

#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarlo::render {

void Aabb::include_point(math::Vec3 p) {
  if (p.x < min.x) min.x = p.x;
  if (p.y < min.y) min.y = p.y;
  if (p.z < min.z) min.z = p.z;
  if (p.x > max.x) max.x = p.x;
  if (p.y > max.y) max.y = p.y;
  if (p.z > max.z) max.z = p.z;
}

void Aabb::include_box(const Aabb& other) {
  if (other.is_empty()) return;
  include_point(other.min);
  include_point(other.max);
}

Aabb Aabb::transformed(const math::Mat4& m) const {
  Aabb out;
  if (is_empty()) return out;
  // Coordinate i of each corner is transform_point's sum ((0 + m(i,0) x + m(i,1) y) + m(i,2) z) + m(i,3) 1,
  // with the products of each bound taken once instead of once per corner.
  const float xs[2] = {min.x, max.x}, ys[2] = {min.y, max.y}, zs[2] = {min.z, max.z};
  float lo[3], hi[3];
  for (int i = 0; i < 3; ++i) {
    const float px[2] = {0.0f + m.at(i, 0) * xs[0], 0.0f + m.at(i, 0) * xs[1]};
    const float py[2] = {m.at(i, 1) * ys[0], m.at(i, 1) * ys[1]};
    const float pz[2] = {m.at(i, 2) * zs[0], m.at(i, 2) * zs[1]};
    const float pw = m.at(i, 3) * 1.0f;
#if defined(__SSE2__)
    // Corners 0..3 in the lanes of `low` (z from min), 4..7 in `high`; corner bits as corner(). A lane
    // folds as include_point does (min_ps(p, m) is `p < m ? p : m`, which skips NaN), and the lanes'
    // results, never NaN, then meet; only which zero of -0 and +0 survives can differ.
    const __m128 xy = _mm_add_ps(_mm_setr_ps(px[0], px[1], px[0], px[1]), _mm_setr_ps(py[0], py[0], py[1], py[1]));
    const __m128 low = _mm_add_ps(_mm_add_ps(xy, _mm_set1_ps(pz[0])), _mm_set1_ps(pw));
    const __m128 high = _mm_add_ps(_mm_add_ps(xy, _mm_set1_ps(pz[1])), _mm_set1_ps(pw));
    const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 mn = _mm_min_ps(high, _mm_min_ps(low, inf));
    __m128 mx = _mm_max_ps(high, _mm_max_ps(low, _mm_sub_ps(_mm_setzero_ps(), inf)));
    mn = _mm_min_ps(mn, _mm_shuffle_ps(mn, mn, _MM_SHUFFLE(1, 0, 3, 2)));
    mn = _mm_min_ps(mn, _mm_shuffle_ps(mn, mn, _MM_SHUFFLE(2, 3, 0, 1)));
    mx = _mm_max_ps(mx, _mm_shuffle_ps(mx, mx, _MM_SHUFFLE(1, 0, 3, 2)));
    mx = _mm_max_ps(mx, _mm_shuffle_ps(mx, mx, _MM_SHUFFLE(2, 3, 0, 1)));
    lo[i] = _mm_cvtss_f32(mn);
    hi[i] = _mm_cvtss_f32(mx);
#else
    lo[i] = std::numeric_limits<float>::infinity(), hi[i] = -lo[i];
    for (int c = 0; c < 8; ++c) {
      float v = ((px[c & 1] + py[(c >> 1) & 1]) + pz[(c >> 2) & 1]) + pw;
      if (v < lo[i]) lo[i] = v;
      if (v > hi[i]) hi[i] = v;
    }
#endif
  }
  out.min = {lo[0], lo[1], lo[2]};
  out.max = {hi[0], hi[1], hi[2]};
  return out;
}

}  // namespace quarlo::render
