// flat_outline.h: a sector's floor and ceiling outline as its walls cut it, with every split point a
// corner of the flat too, so a flat's edges and its walls' edges share their vertices exactly.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "quarlo/sector/def.h"
#include "quarlo/sector/split.h"
#include "quarlo/sector/triangulate.h"

namespace quarlo::sector {

struct FlatOutline {
  static constexpr size_t kNoEdge = std::numeric_limits<size_t>::max();

  std::vector<PlanVec> points;      // the outline's points, then each hole's, hole by hole, authored order
  std::vector<size_t> ring_starts;  // where each ring starts in `points`, then the point count
  std::vector<size_t> edges;        // per point: the definition edge of the segment it starts; kNoEdge
                                    // for a gap no line covers (an edge of 1 mm or less)
  std::vector<Triangle> triangles;  // indices into `points`: the rings' corners triangulated, each side
                                    // along a split edge fanned through its split points
};

// The flat of sector `def` whose lines (split_edges' pieces, in their order) are `lines`. A ring that
// has lines is walked through them: each piece's start, and its end too where the next piece does not
// start there. A ring without lines (one that is not a valid ring) keeps its authored points. No
// triangle has all three corners on one edge, and every segment of the rings is a side of exactly one.
FlatOutline flat_outline(const SectorDef& def, std::span<const SectorLine> all_lines,
                         std::span<const size_t> sector_lines);

}  // namespace quarlo::sector
