#include "cell_shape.h"

#include <cmath>
#include <limits>

namespace quarlo::sector {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// A quotient that is not negative, converted to u64 saturating at the largest value.
uint64_t saturating_u64(double q) {
  if (!(q >= 0)) return 0;
  if (q >= 18446744073709551616.0) return kMax;
  return static_cast<uint64_t>(q);
}

uint64_t count_for(double extent, double cell) {
  uint64_t n = saturating_u64(std::floor(extent / cell));
  return n == kMax ? kMax : n + 1;
}

}  // namespace

std::optional<CellShape> cell_shape(PlanVec min, PlanVec max, double start, uint64_t max_cells) {
  if (!std::isfinite(min.x) || !std::isfinite(min.y) || !std::isfinite(max.x) || !std::isfinite(max.y))
    return std::nullopt;
  double w = max.x - min.x;
  double h = max.y - min.y;
  if (!std::isfinite(w) || !std::isfinite(h)) return std::nullopt;  // finite ends, overflowing extent
  double cell = start;
  for (;;) {
    uint64_t nx = count_for(w, cell);
    uint64_t ny = count_for(h, cell);
    uint64_t total = 0;
    if (__builtin_mul_overflow(nx, ny, &total)) total = kMax;
    if (total <= max_cells) return CellShape{cell, nx, ny};
    cell *= 2;  // a finite extent over a growing cell reaches one cell long before cell overflows
  }
}

}  // namespace quarlo::sector
