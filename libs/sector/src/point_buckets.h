// point_buckets.h: plan points sorted into square cells, so that the points inside a box are found
// without scanning every point.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cell_shape.h"
#include "quarlo/sector/geom.h"

namespace quarlo::sector {

// Holds the indices of the finite points of a list. visit_box calls back every held point whose cell
// lies in the box's cell range: a superset of the points inside the box (callers make the exact test),
// in no particular order. When the points' extent is not finite every point shares one cell.
class PointBuckets {
 public:
  explicit PointBuckets(std::span<const PlanVec> points);

  // lo and hi must be finite.
  template <class Visit>
  void visit_box(PlanVec lo, PlanVec hi, Visit&& visit) const {
    find_in_box(lo, hi, [&](size_t i) {
      visit(i);
      return false;
    });
  }
  // The first held point, in cell order, of the box's cells for which `pred` holds; none when none does.
  template <class Pred>
  std::optional<size_t> find_in_box(PlanVec lo, PlanVec hi, Pred&& pred) const {
    if (items_.empty()) return std::nullopt;
    uint64_t x0 = cell_coord(lo.x, origin_.x, shape_.cell, shape_.nx);
    uint64_t x1 = cell_coord(hi.x, origin_.x, shape_.cell, shape_.nx);
    uint64_t y0 = cell_coord(lo.y, origin_.y, shape_.cell, shape_.ny);
    uint64_t y1 = cell_coord(hi.y, origin_.y, shape_.cell, shape_.ny);
    for (uint64_t j = y0; j <= y1; ++j)
      for (uint64_t i = x0; i <= x1; ++i) {
        size_t c = j * shape_.nx + i;
        for (size_t k = start_[c]; k < start_[c + 1]; ++k)
          if (pred(items_[k])) return items_[k];
      }
    return std::nullopt;
  }

 private:
  PlanVec origin_;
  CellShape shape_{1, 1, 1};
  std::vector<size_t> start_;  // per cell, the first of its entries in items_; one more at the end
  std::vector<size_t> items_;  // point indices, cell by cell
};

}  // namespace quarlo::sector
