// math.cpp: transform math of the animation library. Everything is f32 and follows the formulas
// exactly (no fused shortcuts), so skinning, sampling and the import agree on every value.
#include "quarlo/anim/math.h"

#include <algorithm>
#include <cmath>

namespace quarlo::anim {

float length3(Vec3 v) { return std::sqrt(dot3(v, v)); }

Transform Transform::lerp(const Transform& a, const Transform& b, float t) {
  return {anim::quat_nlerp(a.rotation, b.rotation, t), lerp3(a.translation, b.translation, t), lerp3(a.scale, b.scale, t)};
}

Affine Affine::from_transform(const Transform& t) {
  const float x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
  const float sx = t.scale.x, sy = t.scale.y, sz = t.scale.z;
  Affine r;
  r.m = {(1 - 2 * (y * y + z * z)) * sx, 2 * (x * y - w * z) * sy,       2 * (x * z + w * y) * sz,       t.translation.x,
         2 * (x * y + w * z) * sx,       (1 - 2 * (x * x + z * z)) * sy, 2 * (y * z - w * x) * sz,       t.translation.y,
         2 * (x * z - w * y) * sx,       2 * (y * z + w * x) * sy,       (1 - 2 * (x * x + y * y)) * sz, t.translation.z};
  return r;
}

Affine Affine::from_column_major(const std::array<float, 16>& m) {
  Affine r;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) r.at(row, col) = m[col * 4 + row];
  return r;
}

Affine Affine::mul(const Affine& a, const Affine& b) {
  Affine r;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) {
      float v = a.at(row, 0) * b.at(0, col) + a.at(row, 1) * b.at(1, col) + a.at(row, 2) * b.at(2, col);
      if (col == 3) v += a.at(row, 3);
      r.at(row, col) = v;
    }
  return r;
}

Affine Affine::inverse(const Affine& a) {
  const float m00 = a.at(0, 0), m01 = a.at(0, 1), m02 = a.at(0, 2);
  const float m10 = a.at(1, 0), m11 = a.at(1, 1), m12 = a.at(1, 2);
  const float m20 = a.at(2, 0), m21 = a.at(2, 1), m22 = a.at(2, 2);
  const float det = m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) + m02 * (m10 * m21 - m11 * m20);
  if (std::fabs(det) < 1e-12f) return Affine{};
  const float s = 1.0f / det;
  const float i[3][3] = {
      {(m11 * m22 - m12 * m21) * s, (m02 * m21 - m01 * m22) * s, (m01 * m12 - m02 * m11) * s},
      {(m12 * m20 - m10 * m22) * s, (m00 * m22 - m02 * m20) * s, (m02 * m10 - m00 * m12) * s},
      {(m10 * m21 - m11 * m20) * s, (m01 * m20 - m00 * m21) * s, (m00 * m11 - m01 * m10) * s}};
  Affine r;
  for (int row = 0; row < 3; ++row) {
    r.at(row, 0) = i[row][0];
    r.at(row, 1) = i[row][1];
    r.at(row, 2) = i[row][2];
    r.at(row, 3) = -(i[row][0] * a.at(0, 3) + i[row][1] * a.at(1, 3) + i[row][2] * a.at(2, 3));
  }
  return r;
}

Vec3 Affine::transform_point(Vec3 p) const {
  return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
          at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
          at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

Vec3 Affine::transform_vector(Vec3 v) const {
  return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z, at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
          at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
}

Quat quat_normalize(Quat q) {
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(len > 0)) return Quat{};
  return {q.x / len, q.y / len, q.z / len, q.w / len};
}

namespace {
float quat_dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
}  // namespace

Quat quat_nlerp(Quat a, Quat b, float t) {
  const float s = quat_dot(a, b) < 0 ? -1.0f : 1.0f;
  return anim::quat_normalize({a.x + (s * b.x - a.x) * t, a.y + (s * b.y - a.y) * t, a.z + (s * b.z - a.z) * t,
                         a.w + (s * b.w - a.w) * t});
}

Quat quat_slerp(Quat a, Quat b, float t) {
  float d = quat_dot(a, b);
  if (d < 0) {
    d = -d;
    b = {-b.x, -b.y, -b.z, -b.w};
  }
  if (d > 0.9995f) return anim::quat_nlerp(a, b, t);
  const float theta = std::acos(std::clamp(d, -1.0f, 1.0f));
  const float s = std::sin(theta);
  const float wa = std::sin((1 - t) * theta) / s;
  const float wb = std::sin(t * theta) / s;
  return anim::quat_normalize({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

}  // namespace quarlo::anim
