// math.h: the animation library's f32 joint transforms, 3x4 affine matrices and quaternion blends.
#pragma once

#include <array>

#include "quarlo/math/vector_math.h"

namespace quarlo::anim {

using math::Quat;
using math::Vec3;
using math::Vec4;

// A joint's local transform; applied as scale, then rotation, then translation.
struct Transform {
  Quat rotation;           // x, y, z, w; not normalised here
  Vec3 translation;        // meters
  Vec3 scale = {1, 1, 1};

  static Transform lerp(const Transform& a, const Transform& b, float t);
  friend bool operator==(const Transform&, const Transform&) = default;
};

// A 3x4 matrix, row-major; the fourth row (0, 0, 0, 1) is implied. Columns 0..2 are the linear part,
// column 3 the translation. Points are columns: A * B applies B first.
struct Affine {
  std::array<float, 12> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

  float& at(int row, int col) { return m[row * 4 + col]; }
  float at(int row, int col) const { return m[row * 4 + col]; }

  static Affine from_transform(const Transform& t);
  // A glTF matrix: 16 floats, element (row r, column c) at c * 4 + r; the fourth row is dropped.
  static Affine from_column_major(const std::array<float, 16>& m);
  static Affine mul(const Affine& a, const Affine& b);
  // The identity when |det| of the linear part is below 1e-12 (a NaN determinant does not take that exit).
  static Affine inverse(const Affine& a);
  Vec3 transform_point(Vec3 p) const;
  Vec3 transform_vector(Vec3 v) const;  // the linear part only

  friend bool operator==(const Affine&, const Affine&) = default;
};

inline Affine operator*(const Affine& a, const Affine& b) { return Affine::mul(a, b); }

// Call these as anim::quat_*: argument lookup also finds the shared math versions, whose edge rules differ.

// The identity rotation when the length is 0 or NaN; an infinite length divides like any other.
Quat quat_normalize(Quat q);
// Sign-corrected linear blend, normalised (a dot of exactly 0 keeps b).
Quat quat_nlerp(Quat a, Quat b, float t);
// Spherical blend along the shorter arc; nearly equal rotations take the nlerp path.
Quat quat_slerp(Quat a, Quat b, float t);

inline Vec3 lerp3(Vec3 a, Vec3 b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
inline float dot3(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 sub3(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float length3(Vec3 v);

}  // namespace quarlo::anim
