// ui_shape.cpp: the CPU twins of shaders_2d.cpp's UI functions; any change there is made here too.
#include "ui_shape.h"

#include <algorithm>
#include <cmath>

namespace quarlo::renderer {
namespace {

float saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }

float gaussian(float x, float sigma) {
  constexpr float pi = 3.141592653589793f;
  return std::exp(-(x * x) / (2 * sigma * sigma)) / (std::sqrt(2 * pi) * sigma);
}

float blur_along_x(float x, float y, float sigma, math::Vec2 half, float radius) {
  float delta = std::min(half.y - radius - std::fabs(y), 0.0f);
  float curved = half.x - radius + std::sqrt(std::max(0.0f, radius * radius - delta * delta));
  float k = std::sqrt(0.5f) / sigma;
  float e0 = 0.5f + 0.5f * erf_approx((x - curved) * k), e1 = 0.5f + 0.5f * erf_approx((x + curved) * k);
  return e1 - e0;
}

}  // namespace

float pick_corner_radius(math::Vec2 p, const Vec4& r) {
  if (p.x < 0) return p.y < 0 ? r[0] : r[3];
  return p.y < 0 ? r[1] : r[2];
}

float rounded_box_sdf(math::Vec2 p, math::Vec2 half, float r) {
  float qx = std::fabs(p.x) - half.x + r, qy = std::fabs(p.y) - half.y + r;
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

float erf_approx(float v) {
  float s = v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f;
  float a = std::fabs(v);
  float r1 = 1 + (0.278393f + (0.230389f + (0.000972f + 0.078108f * a) * a) * a) * a;
  float r2 = r1 * r1;
  return s - s / (r2 * r2);
}

Vec4 gradient_color(const UiQuadInstance& q, math::Vec2 l) {
  math::Vec2 size{std::max(q.bounds[2], 0.001f), std::max(q.bounds[3], 0.001f)};
  float t;
  if (q.gradient[0] < 1.5f) {
    float a = q.gradient[1];
    math::Vec2 dir{std::sin(a), -std::cos(a)};
    float len = std::max(std::fabs(size.x * std::sin(a)) + std::fabs(size.y * std::cos(a)), 0.001f);
    t = ((l.x - size.x * 0.5f) * dir.x + (l.y - size.y * 0.5f) * dir.y) / len + 0.5f;
  } else {
    float rx = std::max(q.gradient_geom[2], 0.0001f), ry = std::max(q.gradient_geom[3], 0.0001f);
    t = std::hypot((l.x / size.x - q.gradient_geom[0]) / rx, (l.y / size.y - q.gradient_geom[1]) / ry);
  }
  float stop0 = q.gradient[2], span = q.gradient[3] - stop0;
  float k = span > 0.00001f ? saturate((t - stop0) / span) : (t >= stop0 ? 1.0f : 0.0f);
  const Vec4 &c0 = q.gradient_color0, &c1 = q.gradient_color1;
  Vec4 m;
  for (int i = 0; i < 3; ++i) m[i] = c0[i] * c0[3] + (c1[i] * c1[3] - c0[i] * c0[3]) * k;
  m[3] = c0[3] + (c1[3] - c0[3]) * k;
  if (m[3] <= 0) return {0, 0, 0, 0};
  return {m[0] / m[3], m[1] / m[3], m[2] / m[3], m[3]};
}

float shadow_alpha(const UiShadowInstance& s, math::Vec2 f) {
  math::Vec2 half{s.bounds[2] * 0.5f, s.bounds[3] * 0.5f};
  math::Vec2 p{f.x - (s.bounds[0] + half.x), f.y - (s.bounds[1] + half.y)};
  float radius = std::min(pick_corner_radius(p, s.corner_radii), std::min(half.x, half.y));
  float sigma = s.params[0];
  if (sigma <= 0) return saturate(0.5f - rounded_box_sdf(p, half, radius));
  float low = p.y - half.y, high = p.y + half.y;
  float start = std::clamp(-3 * sigma, low, high), end = std::clamp(3 * sigma, low, high);
  float dy = (end - start) / 4, y = start + dy / 2, alpha = 0;
  for (int i = 0; i < 4; ++i, y += dy) alpha += blur_along_x(p.x, p.y - y, sigma, half, radius) * gaussian(y, sigma) * dy;
  return saturate(alpha);
}

}  // namespace quarlo::renderer
