#include "quarlo/sector/wall_corners.h"

#include <algorithm>
#include <cmath>

#include "point_buckets.h"

// The walls standing on one plan point meet along one vertical line, each with vertices at its own
// bottom and top. A vertex of one wall inside another's edge is a T-junction, and the rasteriser leaves
// single pixels open along it; so every wall's edge there is cut at the heights of every sector that has
// a wall there. The sectors are found once per build, through point buckets over every line's ends; the
// heights are read when the mesh is made, so the cuts follow the movers.

namespace quarlo::sector {

WallCorners wall_corners(std::span<const SectorLine> lines) {
  std::vector<PlanVec> ends;
  ends.reserve(lines.size() * 2);
  for (const SectorLine& l : lines) {
    ends.push_back(l.a);
    ends.push_back(l.b);
  }
  const PointBuckets buckets(ends);
  WallCorners out;
  out.starts.reserve(ends.size() + 1);
  std::vector<size_t> found;
  for (size_t k = 0; k < ends.size(); ++k) {
    out.starts.push_back(out.sectors.size());
    const PlanVec p = ends[k];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    const SectorLine& line = lines[k / 2];
    found.clear();
    const PlanVec lo{p.x - MATCH_TOLERANCE, p.y - MATCH_TOLERANCE}, hi{p.x + MATCH_TOLERANCE, p.y + MATCH_TOLERANCE};
    buckets.visit_box(lo, hi, [&](size_t i) {
      const size_t s = lines[i / 2].sector;
      if (s == line.sector || (line.back && s == *line.back)) return;
      if (distance(ends[i], p) <= MATCH_TOLERANCE) found.push_back(s);
    });
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    out.sectors.insert(out.sectors.end(), found.begin(), found.end());
  }
  out.starts.push_back(out.sectors.size());
  return out;
}

}  // namespace quarlo::sector
