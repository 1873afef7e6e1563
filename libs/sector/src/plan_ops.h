// plan_ops.h: the plan primitives the walks call for every line they test, inline so the walks' inner
// loops make no calls (kept inside the library, so it is always compiled without contracted
// multiply-adds); geom.cpp's orient and line_intersection are these.
#pragma once

#include <cmath>
#include <optional>

#include "quarlo/sector/geom.h"

namespace quarlo::sector::plan {

inline bool finite(PlanVec p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline double cross(PlanVec a, PlanVec b) { return a.x * b.y - a.y * b.x; }
inline double orient(PlanVec a, PlanVec b, PlanVec c) { return plan::cross(b - a, c - a); }

inline std::optional<LineHit> line_intersection(PlanVec p0, PlanVec p1, PlanVec q0, PlanVec q1) {
  PlanVec r = p1 - p0;
  PlanVec s = q1 - q0;
  double den = plan::cross(r, s);
  if (den == 0) return std::nullopt;
  PlanVec w = q0 - p0;
  return LineHit{plan::cross(w, s) / den, plan::cross(w, r) / den};
}

}  // namespace quarlo::sector::plan
