// split.h: sector edges cut at the T-junctions of other sectors into lines with their sector on the
// left, and the coincident opposite lines of two sectors paired as the sides of one portal.
#pragma once

#include <optional>
#include <vector>

#include "quarlo/sector/def.h"
#include "quarlo/sector/geom.h"

namespace quarlo::sector {

// One piece of one sector edge, seen from that sector.
struct SectorLine {
  std::optional<size_t> back;  // the sector across the portal; none for a one-sided wall
  std::optional<size_t> twin;  // the back sector's line for the same piece; none for a one-sided wall
  size_t sector = 0;           // the sector this line bounds
  size_t edge = 0;             // the definition's edge this piece comes from (numbered across rings)
  PlanVec a;                   // start; the sector lies left of a -> b
  PlanVec b;                   // end
  double u_a = 0;              // meters along the authored ring from its first point to a
  double u_b = 0;              // the same for b
};

struct SplitEdges {
  // Sectors in order, then rings (outline, holes), edges in authored order, pieces by increasing
  // parameter along the authored edge.
  std::vector<SectorLine> lines;
  // Per sector its line indices, ascending; empty for a sector whose outline is not a valid ring.
  std::vector<std::vector<size_t>> sector_lines;
};

SplitEdges split_edges(const MapDef& def);

}  // namespace quarlo::sector
