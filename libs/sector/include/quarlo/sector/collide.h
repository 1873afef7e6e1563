// collide.h: the steps of moving a body through the plan: the swept circle against lines, which lines
// stop a body, and which side of a line a body saw.
#pragma once

#include <optional>

#include "quarlo/sector/body.h"
#include "quarlo/sector/geom.h"
#include "quarlo/sector/map_line.h"

namespace quarlo::sector {

class SectorMap;

struct SweepHit {
  PlanVec normal;  // unit length, from the line towards the circle
  double t = 0;    // fraction of the move at which the circle touches, 0 .. 1
  size_t line = 0;
};

// The first line that stops the body met by its circle moving p -> p + d; equal t keeps the lower line.
std::optional<SweepHit> sweep_circle(const SectorMap& map, const Body& body, PlanVec p, PlanVec d);

struct SegmentContact {
  double t = 0;
  PlanVec normal;
};
// The earliest contact of a circle of radius r moving p -> p + d with segment a-b: the interior first,
// then the ends a and b; a later candidate wins only with a strictly smaller t.
std::optional<SegmentContact> sweep_circle_segment(PlanVec p, PlanVec d, PlanVec a, PlanVec b, double r);

// One-sided, blocking, a ledge higher than the step or an opening lower than the body.
bool line_blocks_body(const SectorMap& map, size_t line, const Body& body);

// The line's MapLine, or its twin's when p lies strictly on the right of the line.
MapLine facing_map_line(const SectorMap& map, size_t line, PlanVec p);

}  // namespace quarlo::sector
