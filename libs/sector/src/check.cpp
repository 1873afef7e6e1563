#include "quarlo/sector/check.h"

#include <algorithm>

#include <fmt/format.h>

#include "check_steps.h"
#include "quarlo/sector/triangulate.h"

// The order of the check is fixed: every sector (which also decides which sectors are usable), the
// walls, the overlaps, then the things and the reachability over the lines the build would make. Only
// the last two steps warn, and the thing step adds its warning after its errors, so every error comes
// before every warning without sorting. Before all of them the map's size is checked: rings past
// kMaxRingPoints and a map past kMaxMapEdges are reported alone, at once, so a huge definition costs
// one pass over its points and never reaches the quadratic steps.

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

namespace {

// Every ring past the point limit, then the map past the edge limit; true when there was none.
bool check_size(const MapDef& def, std::vector<Problem>& out) {
  size_t edges = 0;
  for (size_t s = 0; s < def.sectors.size(); ++s) {
    const SectorDef& sector = def.sectors[s];
    for (size_t k = 0; k < sector.ring_count(); ++k) {
      Ring ring = sector.ring(k);
      if (ring.size() > kMaxRingPoints)
        out.push_back(Problem::error(s, std::nullopt, ring[0],
                                     fmt::format("{}: expected at most {} points, got {}", ring_label(s, k), kMaxRingPoints, ring.size())));
    }
    edges += sector.edge_count();
  }
  if (edges > kMaxMapEdges)
    out.push_back(Problem::error(std::nullopt, std::nullopt, PlanVec{},
                                 fmt::format("sectors: expected at most {} edges in all, got {}", kMaxMapEdges, edges)));
  return out.empty();
}

}  // namespace

std::vector<Problem> check_map(const MapDef& def) {
  std::vector<Problem> out;
  if (!check_size(def, out)) return out;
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
