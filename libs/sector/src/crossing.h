// crossing.h: the step of every walk, inline so the walks' loops make no calls: the first line a plan
// segment leaves a sector by (first_crossing is this). A sector with many lines asks the grid cells along
// the segment first.
#pragma once

#include <optional>

#include "cell_search.h"
#include "plan_ops.h"
#include "quarlo/sector/locate.h"
#include "quarlo/sector/map.h"

namespace quarlo::sector {

[[gnu::always_inline]] inline std::optional<Crossing> crossing_out(const SectorMap& map, size_t sector, PlanVec a,
                                                                  PlanVec b, double t_min) {
  const std::span<const WalkLine> lines = map.walk_lines(sector);
  if (lines.size() > kCellSearchLines)
    if (auto found = crossing_out_in_cells(map, sector, a, b, t_min)) return *found;
  std::optional<Crossing> best;
  for (const WalkLine& line : lines) {
    if (!(plan::orient(line.a, line.b, a) >= 0) || !(plan::orient(line.a, line.b, b) < 0)) continue;
    auto hit = plan::line_intersection(a, b, line.a, line.b);
    if (!hit || !(hit->u >= 0 && hit->u <= 1) || hit->t < t_min) continue;
    if (!best || hit->t < best->t) best = Crossing{line.line, hit->t};
  }
  return best;
}

}  // namespace quarlo::sector
