// even_odd.h: the one edge rule of every point test of the library (kept inside it, so it is always
// compiled without contracted multiply-adds).
#pragma once

#include "quarlo/sector/geom.h"

namespace quarlo::sector {

// Whether edge a-b flips the even-odd state of p: it straddles p's horizontal line (a.y > p.y differs
// from b.y > p.y, so horizontal edges never count) and meets it strictly east of p.
inline bool even_odd_flip(PlanVec p, PlanVec a, PlanVec b) {
  if ((a.y > p.y) == (b.y > p.y)) return false;
  double x = a.x + ((p.y - a.y) * (b.x - a.x)) / (b.y - a.y);
  return p.x < x;
}

}  // namespace quarlo::sector
