// aabb.h: axis-aligned boxes bounding mesh ranges, quads and maps, and the point-to-box distance.
#pragma once

#include <limits>

#include "quarlo/math/vector_math.h"

namespace quarlo::render {

// The empty box has min +inf and max -inf, so including any point makes it that point.
struct Aabb {
  math::Vec3 min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                 std::numeric_limits<float>::infinity()};
  math::Vec3 max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                 -std::numeric_limits<float>::infinity()};

  // min > max on some axis; NaN bounds do not make a box empty.
  bool is_empty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
  // A NaN coordinate leaves that bound unchanged.
  void include_point(math::Vec3 p);
  // Nothing for an empty box.
  void include_box(const Aabb& other);
  // The box around the 8 corners mapped through an affine matrix; an empty box stays empty.
  Aabb transformed(const math::Mat4& m) const;
  // Corner i takes x from max when bit 0 of i is set, y when bit 1 is, z when bit 2 is.
  math::Vec3 corner(int i) const {
    return {(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
  }
};

// The gap along one axis, squared: the largest of lo - v, v - hi and 0, the first kept on a tie or NaN.
inline float sq_axis_gap(float lo, float hi, float v) {
  float a = lo - v, b = v - hi;
  float d = a < b ? b : a;
  d = d < 0.0f ? 0.0f : d;
  return d * d;
}

// Squared distance from p to the box; 0 inside. Inline: light picking runs it for every draw and light.
inline float sq_distance_to_box(const Aabb& box, math::Vec3 p) {
  return sq_axis_gap(box.min.x, box.max.x, p.x) + sq_axis_gap(box.min.y, box.max.y, p.y) +
         sq_axis_gap(box.min.z, box.max.z, p.z);
}

}  // namespace quarlo::render
