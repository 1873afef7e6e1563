// wall_cuts.h: the heights at which a wall part's vertical edge is cut, so that walls meeting on one
// vertical line share their vertices there.
#pragma once

#include <cstddef>
#include <vector>

namespace quarlo::sector {

class SectorMap;

// The cuts of the edge of one wall part (bottom .. top, as meshed) of `line` at `end` (0: a, 1: b),
// ascending, written to `out`. A floor or ceiling of another sector with a wall on that vertical line
// (SectorMap::corner_sectors) cuts it where it lies strictly inside the part, once per height. Where that
// sector, or the line's own sector or the one behind it, may move (SectorMap::sector_moves), its floor and
// ceiling cut the edge always, held to the part's height, so the edge's cut count never changes with the
// heights and the mesh keeps its layout while the movers run.
void wall_cuts(const SectorMap& map, size_t line, int end, float bottom, float top, std::vector<float>& out);

}  // namespace quarlo::sector
