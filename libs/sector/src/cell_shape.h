// cell_shape.h: the size and count of the square cells over a plan box, in checked integer arithmetic,
// and the clamped cell coordinate every cell index of the library uses.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "quarlo/sector/geom.h"

namespace quarlo::sector {

struct CellShape {
  double cell = 0;  // meters
  uint64_t nx = 0;
  uint64_t ny = 0;
};

// Cells of side `start`, doubled while more than `max_cells` would cover min .. max. None when a bound
// or the extent (max - min) is not finite: no cell count can be given for it.
std::optional<CellShape> cell_shape(PlanVec min, PlanVec max, double start, uint64_t max_cells);

// floor((v - origin) / cell) clamped to 0 .. n - 1 (saturating, never an undefined conversion). The
// mapping never decreases as v grows, so a box's cell range holds every cell of the points inside it.
inline uint64_t cell_coord(double v, double origin, double cell, uint64_t n) {
  double f = std::floor((v - origin) / cell);
  if (!(f >= 0)) return 0;                          // below the origin, or NaN
  if (f >= 18446744073709551616.0) return n - 1;  // beyond any u64
  uint64_t c = static_cast<uint64_t>(f);
  return c < n - 1 ? c : n - 1;
}

}  // namespace quarlo::sector
