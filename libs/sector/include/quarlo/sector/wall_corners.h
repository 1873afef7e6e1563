// wall_corners.h: where walls of several sectors stand on one vertical line: per line end, the other
// sectors with a line ending there, whose floors and ceilings cut the wall's vertical edge.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "quarlo/sector/split.h"

namespace quarlo::sector {

// Line end k is end a of line k / 2 when k is even, end b when odd. Its sectors are
// sectors[starts[k] .. starts[k + 1]), ascending: every sector, other than the line's own and its back,
// with a line that has an end within 1 mm of it.
struct WallCorners {
  std::vector<size_t> starts;   // 2 x the line count + 1
  std::vector<size_t> sectors;

  std::span<const size_t> at(size_t line, int end) const {
    const size_t k = 2 * line + static_cast<size_t>(end);
    if (k + 1 >= starts.size()) return {};
    return std::span<const size_t>(sectors).subspan(starts[k], starts[k + 1] - starts[k]);
  }
};

WallCorners wall_corners(std::span<const SectorLine> lines);

}  // namespace quarlo::sector
