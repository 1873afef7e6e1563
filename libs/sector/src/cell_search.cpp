#include "cell_search.h"

#include <algorithm>
#include <cmath>

#include "cell_shape.h"
#include "even_odd.h"
#include "plan_ops.h"
#include "quarlo/sector/map.h"

// A sector's lines are one ascending run of indices (split_edges makes them sector by sector), so the
// sector's own lines are told by index, "ties keep the earlier line" is "ties keep the lower index",
// and a line met in several cells is simply tested again with the same outcome. The even-odd count
// needs each line once: a line is counted in the first cell of the scanned row that holds it. The scan
// starts one column west of the point, because a crossing x rounded past a line's east end is still a
// flip. Segment boxes are widened by a margin far above the rounding of the crossing arithmetic.

namespace quarlo::sector {
namespace {

constexpr double kMarginScale = 1e-9;


size_t candidates(const SectorGrid& grid, const CellRange& r) {
  size_t total = 0;
  for (size_t j = r.y0; j <= r.y1; ++j)
    for (size_t i = r.x0; i <= r.x1; ++i) total += grid.line_cell(j * grid.nx + i).size();
  return total;
}

}  // namespace

std::optional<std::optional<Crossing>> crossing_out_in_cells(const SectorMap& map, size_t sector, PlanVec a,
                                                             PlanVec b, double t_min) {
  if (!plan::finite(a) || !plan::finite(b)) return std::nullopt;
  const SectorGrid& grid = map.grid();
  const double m = kMarginScale * (1 + std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)}));
  auto range = grid.cell_range({std::min(a.x, b.x) - m, std::min(a.y, b.y) - m},
                               {std::max(a.x, b.x) + m, std::max(a.y, b.y) + m});
  if (!range) return std::optional<Crossing>{};  // the segment misses every line of the map
  const size_t own = map.walk_lines(sector).size();
  const size_t cells = (range->x1 - range->x0 + 1) * (range->y1 - range->y0 + 1);
  if (cells > own / 4 || candidates(grid, *range) >= own) return std::nullopt;
  const std::span<const WalkLine> mine = map.walk_lines(sector);
  const size_t first = mine.front().line;
  const PlanVec lo{std::min(a.x, b.x) - m, std::min(a.y, b.y) - m}, hi{std::max(a.x, b.x) + m, std::max(a.y, b.y) + m};
  std::optional<Crossing> best;
  for (size_t j = range->y0; j <= range->y1; ++j)
    for (size_t i = range->x0; i <= range->x1; ++i)
      for (uint32_t l : grid.line_cell(j * grid.nx + i)) {
        if (l < first || l - first >= own) continue;  // another sector's line
        const WalkLine& line = mine[l - first];
        if (std::max(line.a.x, line.b.x) < lo.x || std::min(line.a.x, line.b.x) > hi.x ||
            std::max(line.a.y, line.b.y) < lo.y || std::min(line.a.y, line.b.y) > hi.y)
          continue;  // its box misses the segment's
        if (!(plan::orient(line.a, line.b, a) >= 0) || !(plan::orient(line.a, line.b, b) < 0)) continue;
        auto hit = plan::line_intersection(a, b, line.a, line.b);
        if (!hit || !(hit->u >= 0 && hit->u <= 1) || hit->t < t_min) continue;
        if (std::isnan(hit->t)) return std::nullopt;  // the list order decides what a NaN does
        if (!best || hit->t < best->t || (hit->t == best->t && l < best->line)) best = Crossing{l, hit->t};
      }
  return best;
}

std::optional<bool> point_in_sector_by_row(const SectorMap& map, size_t sector, PlanVec p) {
  const SectorGrid& grid = map.grid();
  auto own = grid.sector_range(sector);
  if (!plan::finite(p) || !own) return std::nullopt;
  const size_t row = cell_coord(p.y, grid.origin.y, grid.cell, grid.ny);
  if (row < own->y0 || row > own->y1) return false;  // no line of the sector reaches p's row
  size_t first = cell_coord(p.x, grid.origin.x, grid.cell, grid.nx);
  first = first > 0 ? first - 1 : 0;
  first = std::max(first, own->x0);
  if (first > own->x1) return false;
  size_t total = 0;
  for (size_t i = first; i <= own->x1; ++i) total += grid.line_cell(row * grid.nx + i).size();
  const std::span<const WalkLine> mine = map.walk_lines(sector);
  const size_t first_line = mine.front().line, own_lines = mine.size();
  if (total >= own_lines) return std::nullopt;
  bool in = false;
  for (size_t i = first; i <= own->x1; ++i)
    for (uint32_t l : grid.line_cell(row * grid.nx + i)) {
      if (l < first_line || l - first_line >= own_lines) continue;  // another sector's line
      const WalkLine& line = mine[l - first_line];
      const size_t x0 = cell_coord(std::min(line.a.x, line.b.x), grid.origin.x, grid.cell, grid.nx);
      if (std::max(x0, first) != i) continue;  // counted in an earlier cell of the row
      if (even_odd_flip(p, line.a, line.b)) in = !in;
    }
  return in;
}

}  // namespace quarlo::sector
