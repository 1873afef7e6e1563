// canvas.cpp: the painters. Every shape is a coverage function sampled once at each pixel centre of its
// bounding box (grown by one pixel for the anti-aliased edge, clipped to the canvas), then blended with
// straight alpha. The crisp rectangle takes the exact pixel area instead. Colours are clamped into 0..1
// at paint time; arithmetic is f32 throughout so a repaint gives the same bits.
#include "ns/image/canvas.h"

#include <algorithm>
#include <cmath>

#include "ns/image/ellipse_distance.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarlo::script {
namespace {

constexpr float kTurn = 6.2831855f;  // 2 pi as f32

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }  // NaN stays NaN

// A lower span bound from a floor or ceiling: NaN and negatives give 0, values past `limit` give limit.
uint32_t span_bound(float v, uint32_t limit) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<float>(limit)) return limit;
  return static_cast<uint32_t>(v);
}

[[gnu::always_inline]] inline float coverage_at(float d, float soft) {
  if (soft > 0) return smoothstep(clamp01(d / soft));
  return clamp01(d + 0.5f);
}

[[gnu::always_inline]] inline void blend(Pixel& d, const Pixel& c, bool atop, float coverage) {
  float a = clamp01(coverage * c[3]);
  if (!(a > 0)) return;  // also a NaN coverage: the pixel keeps its value
  if (atop) {
    for (int i = 0; i < 3; ++i) d[i] = c[i] * a + d[i] * (1 - a);
    return;
  }
  float out = d[3] * (1 - a) + a;
  if (out <= 0) {
    d = {0, 0, 0, 0};
    return;
  }
  for (int i = 0; i < 3; ++i) d[i] = (c[i] * a + d[i] * d[3] * (1 - a)) / out;
  d[3] = out;
}

template <class Coverage>
void rasterize_shape(Canvas& canvas, float left, float top, float right, float bottom, const ShapeStyle& style,
                     Coverage coverage) {
  PixelSpan s = canvas_pixel_span(canvas, left, top, right, bottom);
  Pixel c = color_to_pixel(style.color);
  for (uint32_t y = s.y0; y < s.y1; ++y) {
    float py = static_cast<float>(y) + 0.5f;
    Pixel* row = &canvas.at(0, y);
    for (uint32_t x = s.x0; x < s.x1; ++x) blend(row[x], c, style.atop, coverage(static_cast<float>(x) + 0.5f, py));
  }
}

// Up to two column ranges of a row, left to right, as pixel-centre x bounds.
struct RowRanges {
  int count = 0;
  double lo[2], hi[2];
};

// Like rasterize_shape, but each row visits only the ranges `row_ranges(py)` gives (found in double,
// with a pixel to spare on each side). They must hold every pixel of the row whose coverage can be
// above 0: the others would blend nothing. A pixel in both ranges is visited once.
template <class Coverage, class Ranges>
void rasterize_rows(Canvas& canvas, float left, float top, float right, float bottom, const ShapeStyle& style,
                    Coverage coverage, Ranges row_ranges) {
  PixelSpan s = canvas_pixel_span(canvas, left, top, right, bottom);
  Pixel c = color_to_pixel(style.color);
  for (uint32_t y = s.y0; y < s.y1; ++y) {
    float py = static_cast<float>(y) + 0.5f;
    Pixel* row = &canvas.at(0, y);
    RowRanges ranges = row_ranges(static_cast<double>(py));
    uint32_t done = s.x0;
    for (int k = 0; k < ranges.count; ++k) {
      // Columns x whose centre x + 0.5 lies in lo..hi, and one more on each side; NaN bounds give all.
      double lo = ranges.lo[k] - 1.5, hi = ranges.hi[k] + 1.5;
      uint32_t x0 = done, x1 = s.x1;
      if (lo > x0) x0 = lo >= x1 ? x1 : static_cast<uint32_t>(lo);
      if (hi < x1) x1 = hi <= x0 ? x0 : static_cast<uint32_t>(hi);
      for (uint32_t x = x0; x < x1; ++x) blend(row[x], c, style.atop, coverage(static_cast<float>(x) + 0.5f, py));
      done = std::max(done, x1);
    }
  }
}

// Half the chord of a circle of radius r at height dy from its centre; negative when the row misses it.
double half_chord(double r, double dy) { return r * r > dy * dy ? std::sqrt(r * r - dy * dy) : -1; }

// The row ranges of a band outer > dist > inner around (cx, cy); inner <= 0 leaves no hole. Bounds that
// are not finite give the whole row.
RowRanges band_ranges(double cx, double cy, double outer, double inner, double py) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(outer) || !std::isfinite(inner)) {
    return {1, {-HUGE_VAL, 0}, {HUGE_VAL, 0}};
  }
  double o = half_chord(outer, py - cy), i = inner > 0 ? half_chord(inner, py - cy) : -1;
  if (o < 0) return {};
  if (i < 0) return {1, {cx - o, 0}, {cx + o, 0}};
  return {2, {cx - o, cx + i}, {cx - i, cx + o}};
}

float length(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

float cover(float p, float lo, float hi) { return clamp01(std::min(p + 1, hi) - std::max(p, lo)); }

// Alpha-weighted mix of two clamped colours; a transparent end fades without darkening.
Pixel premultiplied_mix(const Pixel& inner, const Pixel& outer, float t) {
  float alpha = inner[3] + (outer[3] - inner[3]) * t;
  if (alpha <= 0) return {0, 0, 0, 0};
  Pixel out{0, 0, 0, alpha};
  for (int i = 0; i < 3; ++i) {
    out[i] = (inner[i] * inner[3] + (outer[i] * outer[3] - inner[i] * inner[3]) * t) / alpha;
  }
  return out;
}

// The half-open range of source positions whose target position offset + s lies in 0..limit.
std::pair<uint32_t, uint32_t> blit_range(int64_t offset, uint32_t source, uint32_t limit) {
  __int128 lo = std::max<__int128>(0, -static_cast<__int128>(offset));
  __int128 hi = std::min<__int128>(source, static_cast<__int128>(limit) - offset);
  if (hi <= lo) return {0, 0};
  return {static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
}

}  // namespace

Pixel color_to_pixel(const render::Rgba& c) { return {clamp01(c[0]), clamp01(c[1]), clamp01(c[2]), clamp01(c[3])}; }

void units_to_bytes(const float* in, uint8_t* out, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // v x 255 clamped into 0..255 (max gives 0 for NaN), then rounded halves up as the truncation plus
  // one where the fraction is >= 0.5: the same byte as unit_to_byte's double sum, which is exact.
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  const __m128i one = _mm_set1_epi32(1);
  auto bytes = [&](const float* at) {
    __m128 p = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(at), top), zero), top);
    __m128i t = _mm_cvttps_epi32(p);
    __m128 up = _mm_cmpge_ps(_mm_sub_ps(p, _mm_cvtepi32_ps(t)), half);
    return _mm_add_epi32(t, _mm_and_si128(_mm_castps_si128(up), one));
  };
  for (; i + 16 <= n; i += 16) {
    __m128i lo = _mm_packs_epi32(bytes(in + i), bytes(in + i + 4));
    __m128i hi = _mm_packs_epi32(bytes(in + i + 8), bytes(in + i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) out[i] = unit_to_byte(in[i]);
}

float smoothstep(float t) { return t * t * (3 - 2 * t); }

float edge_coverage(float d, float soft) { return coverage_at(d, soft); }

void canvas_blend_pixel(Canvas& canvas, uint32_t x, uint32_t y, const Pixel& c, bool atop, float coverage) {
  blend(canvas.at(x, y), c, atop, coverage);
}

PixelSpan canvas_pixel_span(const Canvas& canvas, float left, float top, float right, float bottom) {
  PixelSpan s;
  s.x0 = span_bound(std::floor(left), canvas.width);
  s.x1 = std::max(span_bound(std::ceil(right), canvas.width), s.x0);
  s.y0 = span_bound(std::floor(top), canvas.height);
  s.y1 = std::max(span_bound(std::ceil(bottom), canvas.height), s.y0);
  return s;
}

void paint_set(Canvas& canvas, uint64_t x, uint64_t y, const render::Rgba& c) {
  canvas.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = color_to_pixel(c);
}

void paint_fill(Canvas& canvas, const render::Rgba& c) { std::fill(canvas.pixels.begin(), canvas.pixels.end(), color_to_pixel(c)); }

void paint_rect(Canvas& canvas, float x, float y, float w, float h, const ShapeStyle& style) {
  float soft = style.soft;
  if (soft > 0) {
    rasterize_shape(canvas, x - 1, y - 1, x + w + 1, y + h + 1, style, [&](float px, float py) {
      return coverage_at(std::min(std::min(px - x, x + w - px), std::min(py - y, y + h - py)), soft);
    });
    return;
  }
  rasterize_shape(canvas, x, y, x + w, y + h, style, [&](float px, float py) {
    float cx = px - 0.5f, cy = py - 0.5f;  // the pixel's integer corner
    return cover(cx, x, x + w) * cover(cy, y, y + h);
  });
}

void paint_circle(Canvas& canvas, float cx, float cy, float r, const ShapeStyle& style) {
  if (r <= 0) return;
  double outer = double{r} + 1.5;  // coverage needs dist < r + 0.5
  rasterize_rows(
      canvas, cx - (r + 1), cy - (r + 1), cx + (r + 1), cy + (r + 1), style,
      [&](float px, float py) { return coverage_at(r - length(px - cx, py - cy), style.soft); },
      [&](double py) { return band_ranges(cx, cy, outer, 0, py); });
}

void paint_ring(Canvas& canvas, float cx, float cy, float r, float width, const ShapeStyle& style) {
  if (r <= 0 || width <= 0) return;
  float half = width / 2, reach = r + half + 1;
  // Coverage is 0 unless |dist - r| < half + 0.5: a band, with a pixel's margin on either side.
  double outer = double{r} + half + 1.5, inner = double{r} - half - 1.5;
  rasterize_rows(
      canvas, cx - reach, cy - reach, cx + reach, cy + reach, style,
      [&](float px, float py) { return coverage_at(half - std::abs(length(px - cx, py - cy) - r), style.soft); },
      [&](double py) { return band_ranges(cx, cy, outer, inner, py); });
}

void paint_ellipse(Canvas& canvas, float cx, float cy, float rx, float ry, float rotation, const ShapeStyle& style) {
  if (rx <= 0 || ry <= 0) return;
  float s = std::sin(rotation), c = std::cos(rotation), reach = std::max(rx, ry) + 1;
  // The distance estimate is at most -(k0 - 1) min(rx, ry) outside (k0 the normalised radius), so
  // coverage needs k0 < 1 + 0.5 / min(rx, ry): inside the ellipse grown by that factor, here with
  // 0.5 / min(rx, ry) more to spare. Each row crosses it where a quadratic in dx is below 0.
  double grow = 1 + 1 / double{std::min(rx, ry)};
  double ia = 1 / (rx * grow * rx * grow), ib = 1 / (ry * grow * ry * grow);
  double qa = c * c * ia + s * s * ib, qb = 2.0 * c * s * (ia - ib), qc = s * s * ia + c * c * ib;
  rasterize_rows(
      canvas, cx - reach, cy - reach, cx + reach, cy + reach, style,
      [&](float px, float py) {
        float dx = px - cx, dy = py - cy;
        return coverage_at(ellipse_inside_distance(dx * c + dy * s, -dx * s + dy * c, rx, ry), style.soft);
      },
      [&](double py) -> RowRanges {
        double dy = py - cy, b = qb * dy, disc = b * b - 4 * qa * (qc * dy * dy - 1);
        if (!std::isfinite(disc) || !std::isfinite(cx) || !(qa > 0)) return {1, {-HUGE_VAL, 0}, {HUGE_VAL, 0}};
        if (disc < 0) return {};
        double root = std::sqrt(disc);
        return {1, {cx + (-b - root) / (2 * qa), 0}, {cx + (-b + root) / (2 * qa), 0}};
      });
}

void paint_arc(Canvas& canvas, float cx, float cy, float r, float a0, float a1, float width, const ShapeStyle& style) {
  float span = a1 - a0;
  if (width <= 0 || r <= 0 || span <= 0) return;
  float half = width / 2, reach = r + half + 1;
  double outer = double{r} + half + 1.5, inner = double{r} - half - 1.5;  // the ring's band, as above
  rasterize_rows(canvas, cx - reach, cy - reach, cx + reach, cy + reach, style, [&](float px, float py) {
    float dist = length(px - cx, py - cy);
    float g = coverage_at(half - std::abs(dist - r), style.soft);
    if (span >= kTurn || g <= 0) return g;
    float h = std::fmod(std::atan2(py - cy, px - cx) - a0, kTurn);
    if (h < 0) h += kTurn;
    float m = h <= span ? std::min(h, span - h) : -std::min(h - span, kTurn - h);
    return g * coverage_at(dist * m, style.soft);  // ends cut square across the band, by arc length
  }, [&](double py) { return band_ranges(cx, cy, outer, inner, py); });
}

void paint_line(Canvas& canvas, float x0, float y0, float x1, float y1, float width, const ShapeStyle& style) {
  if (width <= 0) return;
  float half = width / 2, dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  // Coverage needs a distance below half + 0.5 from the point it measures to, which lies on the
  // segment: rows visit the capsule of radius half + 1.5 around it, the union of its end discs and
  // the rectangle between them.
  double reach = double{half} + 1.5, length_d = std::sqrt(double{dx} * dx + double{dy} * dy);
  double nx = length_d > 0 ? -dy / length_d * reach : 0, ny = length_d > 0 ? dx / length_d * reach : 0;
  const double corners[4][2] = {{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}};
  bool finite = std::isfinite(reach) && std::isfinite(nx) && std::isfinite(ny);
  for (const auto& p : corners) finite = finite && std::isfinite(p[0]) && std::isfinite(p[1]);
  rasterize_rows(
      canvas, std::min(x0, x1) - half - 1, std::min(y0, y1) - half - 1, std::max(x0, x1) + half + 1,
      std::max(y0, y1) + half + 1, style,
      [&](float px, float py) {
        float t = len2 > 0 ? clamp01(((px - x0) * dx + (py - y0) * dy) / len2) : 0.0f;
        return coverage_at(half - length(px - (x0 + t * dx), py - (y0 + t * dy)), style.soft);
      },
      [&](double py) -> RowRanges {
        if (!finite) return {1, {-HUGE_VAL, 0}, {HUGE_VAL, 0}};
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        auto take = [&](double x) { lo = std::min(lo, x), hi = std::max(hi, x); };
        auto end_disc = [&](double ex, double ey) {
          double h = half_chord(reach, py - ey);
          if (h >= 0) take(ex - h), take(ex + h);
        };
        end_disc(x0, y0);
        end_disc(x1, y1);
        for (int k = 0; k < 4; ++k) {  // where the row crosses the rectangle's edges
          const double* a = corners[k];
          const double* b = corners[(k + 1) % 4];
          if ((a[1] - py) * (b[1] - py) > 0) continue;
          if (a[1] == b[1]) {
            take(a[0]), take(b[0]);
          } else {
            take(a[0] + (py - a[1]) / (b[1] - a[1]) * (b[0] - a[0]));
          }
        }
        if (lo > hi) return {};
        return {1, {lo, 0}, {hi, 0}};
      });
}

void paint_sphere(Canvas& canvas, float cx, float cy, float r, const render::Rgba& base, const SphereLighting& light,
                  bool atop) {
  if (r <= 0) return;
  Pixel b = color_to_pixel(base);
  const float* l = light.light;
  float hx = l[0], hy = l[1], hz = l[2] + 1;  // the light plus the view direction (0, 0, 1)
  float hl = std::sqrt(hx * hx + hy * hy + hz * hz);
  if (hl > 0) hx /= hl, hy /= hl, hz /= hl;
  PixelSpan s = canvas_pixel_span(canvas, cx - (r + 1), cy - (r + 1), cx + (r + 1), cy + (r + 1));
  for (uint32_t y = s.y0; y < s.y1; ++y) {
    for (uint32_t x = s.x0; x < s.x1; ++x) {
      float v = (static_cast<float>(x) + 0.5f - cx) / r, w = (static_cast<float>(y) + 0.5f - cy) / r;
      float A = std::sqrt(v * v + w * w);
      float k = clamp01(r - A * r + 0.5f);
      if (!(k > 0)) continue;
      float n[3] = {v, w, 0};
      if (A > 1) {
        n[0] = v / A, n[1] = w / A;  // rim pixels just outside the radius
      } else {
        n[2] = std::sqrt(1 - A * A);
      }
      float D = std::max(n[0] * l[0] + n[1] * l[1] + n[2] * l[2], 0.0f);
      float spec = 0;
      if (light.specular > 0 && D > 0) {
        spec = light.specular * std::pow(std::max(n[0] * hx + n[1] * hy + n[2] * hz, 0.0f), 32.0f);
      }
      float E = light.ambient + (1 - light.ambient) * D;
      Pixel c = color_to_pixel({E * b[0] + spec, E * b[1] + spec, E * b[2] + spec, b[3]});
      blend(canvas.at(x, y), c, atop, k);
    }
  }
}

void paint_gradient_radial(Canvas& canvas, float cx, float cy, float r, const render::Rgba& inner,
                           const render::Rgba& outer, bool atop) {
  if (r <= 0) return;
  Pixel in = color_to_pixel(inner), out = color_to_pixel(outer);
  PixelSpan s = canvas_pixel_span(canvas, cx - (r + 1), cy - (r + 1), cx + (r + 1), cy + (r + 1));
  for (uint32_t y = s.y0; y < s.y1; ++y) {
    for (uint32_t x = s.x0; x < s.x1; ++x) {
      float dist = length(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      float k = clamp01(r - dist + 0.5f);
      if (!(k > 0)) continue;
      blend(canvas.at(x, y), premultiplied_mix(in, out, std::min(dist / r, 1.0f)), atop, k);
    }
  }
}

void paint_blit(Canvas& canvas, const Canvas& source, int64_t x, int64_t y) {
  auto [sx0, sx1] = blit_range(x, source.width, canvas.width);
  auto [sy0, sy1] = blit_range(y, source.height, canvas.height);
  for (uint32_t sy = sy0; sy < sy1; ++sy) {
    auto ty = static_cast<uint32_t>(sy + y);
    for (uint32_t sx = sx0; sx < sx1; ++sx) {
      blend(canvas.at(static_cast<uint32_t>(sx + x), ty), source.at(sx, sy), false, 1.0f);
    }
  }
}

}  // namespace quarlo::script
