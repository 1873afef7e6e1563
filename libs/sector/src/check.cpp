#include "quarlo/sector/check.h"

#include <algorithm>

#include "check_steps.h"

// The order of the check is fixed: every sector (which also decides which sectors are usable), the
// walls, the overlaps, then the things and the reachability over the lines the build would make. Only
// the last two steps warn, and the thing step adds its warning after its errors, so every error comes
// before every warning without sorting.

namespace quarlo::sector {

Bounds ring_bounds(const SectorDef& sector, size_t rings) {
  Bounds b;
  for (size_t k = 0; k < rings; ++k)
    for (PlanVec p : sector.ring(k)) {
      b.min_x = std::min(b.min_x, p.x), b.min_y = std::min(b.min_y, p.y);
      b.max_x = std::max(b.max_x, p.x), b.max_y = std::max(b.max_y, p.y);
    }
  return b;
}

PlanVec first_point(const SectorDef& sector) { return sector.points.empty() ? PlanVec{} : sector.points[0]; }

std::vector<Problem> check_map(const MapDef& def) {
  std::vector<Problem> out;
  std::vector<bool> usable(def.sectors.size());
  for (size_t s = 0; s < def.sectors.size(); ++s) usable[s] = check_sector(def, s, out);
  check_walls(def, out);
  check_overlaps(def, usable, out);
  SplitEdges split = split_edges(def);
  std::optional<size_t> start = check_things(def, usable, split, out);
  check_reachability(def, usable, split, start, out);
  return out;
}

}  // namespace quarlo::sector
