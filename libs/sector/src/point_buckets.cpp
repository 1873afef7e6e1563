#include "point_buckets.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plan_ops.h"

namespace quarlo::sector {

PointBuckets::PointBuckets(std::span<const PlanVec> points) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  PlanVec lo{inf, inf}, hi{-inf, -inf};
  size_t count = 0;
  for (PlanVec p : points) {
    if (!plan::finite(p)) continue;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    ++count;
  }
  if (count == 0) return;
  // About two cells per point, 1 m and up; an extent that overflows gets the single cell.
  if (auto shape = cell_shape(lo, hi, 1.0, std::max<uint64_t>(64, 2 * uint64_t(count)))) {
    shape_ = *shape;
    origin_ = lo;
  }
  size_t cells = shape_.nx * shape_.ny;
  std::vector<size_t> cell_of(points.size(), cells);
  start_.assign(cells + 1, 0);
  for (size_t i = 0; i < points.size(); ++i) {
    if (!plan::finite(points[i])) continue;
    uint64_t cx = cell_coord(points[i].x, origin_.x, shape_.cell, shape_.nx);
    uint64_t cy = cell_coord(points[i].y, origin_.y, shape_.cell, shape_.ny);
    cell_of[i] = cy * shape_.nx + cx;
    ++start_[cell_of[i] + 1];
  }
  for (size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
  items_.resize(count);
  std::vector<size_t> fill(start_.begin(), start_.end() - 1);
  for (size_t i = 0; i < points.size(); ++i)
    if (cell_of[i] < cells) items_[fill[cell_of[i]]++] = i;
}

}  // namespace quarlo::sector
