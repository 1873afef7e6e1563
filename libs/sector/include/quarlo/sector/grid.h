// grid.h: the uniform grid over a built plan: per square cell, the lines and sectors whose boxes touch
// it; candidates for point location and collision, never exact answers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarlo/sector/geom.h"

namespace quarlo::sector {

struct SectorLine;

struct CellRange {
  size_t x0 = 0, x1 = 0;  // inclusive columns
  size_t y0 = 0, y1 = 0;  // inclusive rows
};

// Cell (i, j) covers x from origin.x + i * cell to origin.x + (i + 1) * cell (y likewise) and is entry
// j * nx + i of both cell tables (row-major, rows along y). The empty grid (no lines, or a plan whose
// extent is not finite) has no cells, origin (0, 0) and cell 0. Cell lists are ascending; each table
// is stored as one index list with per-cell starts.
class SectorGrid {
 public:
  static constexpr uint64_t kMaxCells = 0x100000;  // 1,048,576: a large plan gets larger cells instead

  PlanVec origin;  // the smallest x and y of all line end points
  double cell = 0;  // side of a cell, meters: 4, 8, 16, ...
  size_t nx = 0;    // cells across (x)
  size_t ny = 0;    // cells up (y)

  std::span<const uint32_t> line_cell(size_t index) const { return cell_list(line_start_, line_items_, index); }
  std::span<const uint32_t> sector_cell(size_t index) const {
    return cell_list(sector_start_, sector_items_, index);
  }

  // The inclusive cell ranges a box (lo <= hi) touches, clamped to the grid; none when the box lies
  // wholly outside it or a coordinate is NaN.
  std::optional<CellRange> cell_range(PlanVec lo, PlanVec hi) const;
  // The sectors of the cell holding p, ascending (a view of the cell); empty outside the grid.
  std::span<const uint32_t> sectors_at(PlanVec p) const;
  // The lines of every cell the box touches, ascending and without repeats.
  std::vector<uint32_t> lines_in_box(PlanVec lo, PlanVec hi) const;
  // The cells a sector's lines touch; none for a sector out of range or left out of the grid.
  std::optional<CellRange> sector_range(size_t sector) const {
    return sector < sector_ranges_.size() ? sector_ranges_[sector] : std::nullopt;
  }

 private:
  friend SectorGrid build_grid(std::span<const SectorLine> lines, std::span<const std::vector<size_t>> sector_lines);
  static std::span<const uint32_t> cell_list(const std::vector<size_t>& start, const std::vector<uint32_t>& items,
                                             size_t index) {
    return std::span<const uint32_t>(items).subspan(start[index], start[index + 1] - start[index]);
  }

  std::vector<size_t> line_start_;    // nx * ny + 1 offsets into line_items_
  std::vector<uint32_t> line_items_;
  std::vector<size_t> sector_start_;  // nx * ny + 1 offsets into sector_items_
  std::vector<uint32_t> sector_items_;
  std::vector<std::optional<CellRange>> sector_ranges_;  // per sector, the cells of its lines' box
};

// The grid of a split plan (lines and each sector's line indices, as split_edges gives them). Every
// line and sector index must be below 2^32.
SectorGrid build_grid(std::span<const SectorLine> lines, std::span<const std::vector<size_t>> sector_lines);

}  // namespace quarlo::sector
