// cell_search.h: the crossing and the even-odd test of one sector answered from the grid cells near the
// segment or the point, for sectors with many lines; the same answers as walking the sector's list.
#pragma once

#include <cstddef>
#include <optional>

#include "quarlo/sector/geom.h"
#include "quarlo/sector/locate.h"

namespace quarlo::sector {

class SectorMap;

// Sectors with more lines than this try the cells first.
inline constexpr size_t kCellSearchLines = 48;

// crossing_out from the cells the segment's box touches; none when the cells cannot decide more cheaply
// than the list (a long segment, a crowded box, a point that is not finite, a parameter that is NaN).
std::optional<std::optional<Crossing>> crossing_out_in_cells(const SectorMap& map, size_t sector, PlanVec a,
                                                             PlanVec b, double t_min);
// point_in_sector from the cells of p's row east of it; none when the cells cannot decide more cheaply.
std::optional<bool> point_in_sector_by_row(const SectorMap& map, size_t sector, PlanVec p);

}  // namespace quarlo::sector
