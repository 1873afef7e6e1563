#include "quarlo/sector/grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cell_shape.h"
#include "quarlo/core/check.h"
#include "quarlo/sector/split.h"

// The grid is built once per map. Its cells start at 4 m and double until at most 1,048,576 cover the
// plan; the counts are computed in checked u64 arithmetic, and a plan whose extent is not finite (even
// with finite end points, such as x from -1e308 to 1e308) gets the empty grid. Each table is filled in
// two passes (count, then place) in ascending line and sector order, so every cell list is ascending.

namespace quarlo::sector {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Box {
  PlanVec lo{kInf, kInf};
  PlanVec hi{-kInf, -kInf};
  // fmin and fmax ignore a NaN operand.
  void add(PlanVec p) {
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y)};
  }
};

Box line_box(const SectorLine& line) {
  Box box;
  box.add(line.a);
  box.add(line.b);
  return box;
}

// Appends `item` to every cell of `range`, rows outer and columns inner; counts only when `items` is
// null (the first pass).
void place(const SectorGrid& grid, const CellRange& range, uint32_t item, std::vector<size_t>& start,
           std::vector<uint32_t>* items) {
  for (size_t j = range.y0; j <= range.y1; ++j)
    for (size_t i = range.x0; i <= range.x1; ++i) {
      size_t c = j * grid.nx + i;
      if (items)
        (*items)[start[c]++] = item;
      else
        ++start[c + 1];
    }
}

}  // namespace

std::optional<CellRange> SectorGrid::cell_range(PlanVec lo, PlanVec hi) const {
  if (nx == 0) return std::nullopt;
  if (std::isnan(lo.x) || std::isnan(lo.y) || std::isnan(hi.x) || std::isnan(hi.y)) return std::nullopt;
  if ((lo.x - origin.x) / cell >= double(nx) || (lo.y - origin.y) / cell >= double(ny)) return std::nullopt;
  if (origin.x > hi.x || origin.y > hi.y) return std::nullopt;
  return CellRange{cell_coord(lo.x, origin.x, cell, nx), cell_coord(hi.x, origin.x, cell, nx),
                   cell_coord(lo.y, origin.y, cell, ny), cell_coord(hi.y, origin.y, cell, ny)};
}

std::span<const uint32_t> SectorGrid::sectors_at(PlanVec p) const {
  auto range = cell_range(p, p);
  if (!range) return {};
  return sector_cell(range->y0 * nx + range->x0);
}

std::vector<uint32_t> SectorGrid::lines_in_box(PlanVec lo, PlanVec hi) const {
  std::vector<uint32_t> out;
  auto range = cell_range(lo, hi);
  if (!range) return out;
  for (size_t j = range->y0; j <= range->y1; ++j)
    for (size_t i = range->x0; i <= range->x1; ++i) {
      auto cell_lines = line_cell(j * nx + i);
      out.insert(out.end(), cell_lines.begin(), cell_lines.end());
    }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

SectorGrid build_grid(std::span<const SectorLine> lines, std::span<const std::vector<size_t>> sector_lines) {
  QUARLO_CHECK(lines.size() <= std::numeric_limits<uint32_t>::max() &&
                   sector_lines.size() <= std::numeric_limits<uint32_t>::max(),
               "grid indices are u32");
  SectorGrid grid;
  Box bounds;
  for (const SectorLine& line : lines) {
    bounds.add(line.a);
    bounds.add(line.b);
  }
  auto shape = cell_shape(bounds.lo, bounds.hi, 4.0, SectorGrid::kMaxCells);
  if (!shape) return grid;  // no lines, or bounds or extent not finite: the empty grid
  grid.origin = bounds.lo;
  grid.cell = shape->cell;
  grid.nx = shape->nx;
  grid.ny = shape->ny;
  const size_t cells = grid.nx * grid.ny;

  std::vector<std::optional<CellRange>> line_ranges(lines.size());
  for (size_t l = 0; l < lines.size(); ++l) {
    Box box = line_box(lines[l]);
    line_ranges[l] = grid.cell_range(box.lo, box.hi);
  }
  std::vector<std::optional<CellRange>> sector_ranges(sector_lines.size());
  for (size_t s = 0; s < sector_lines.size(); ++s) {
    if (sector_lines[s].empty()) continue;  // a sector without lines stays out of the grid
    Box box;
    for (size_t l : sector_lines[s]) {
      box.add(lines[l].a);
      box.add(lines[l].b);
    }
    sector_ranges[s] = grid.cell_range(box.lo, box.hi);
  }

  auto fill = [&](const std::vector<std::optional<CellRange>>& ranges, std::vector<size_t>& start,
                  std::vector<uint32_t>& items) {
    start.assign(cells + 1, 0);
    for (size_t k = 0; k < ranges.size(); ++k)
      if (ranges[k]) place(grid, *ranges[k], uint32_t(k), start, nullptr);
    for (size_t c = 0; c < cells; ++c) start[c + 1] += start[c];
    items.resize(start[cells]);
    std::vector<size_t> cursor(start.begin(), start.end() - 1);
    for (size_t k = 0; k < ranges.size(); ++k)
      if (ranges[k]) place(grid, *ranges[k], uint32_t(k), cursor, &items);
  };
  fill(line_ranges, grid.line_start_, grid.line_items_);
  fill(sector_ranges, grid.sector_start_, grid.sector_items_);
  grid.sector_ranges_ = std::move(sector_ranges);
  return grid;
}

}  // namespace quarlo::sector
