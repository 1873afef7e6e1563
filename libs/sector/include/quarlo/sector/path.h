// path.h: the steps of the portal path search: which lines a route may cross and where it crosses them.
#pragma once

#include "quarlo/sector/geom.h"

namespace quarlo::sector {

class SectorMap;
struct SectorLine;

// Not blocking, and an opening taller than 1e-9 m; one-sided lines never are.
bool line_passable(const SectorMap& map, size_t line);
// The mean of the sector's outline points (holes not counted).
PlanVec sector_point_average(const SectorMap& map, size_t sector);
PlanVec line_midpoint(const SectorLine& line);

}  // namespace quarlo::sector
