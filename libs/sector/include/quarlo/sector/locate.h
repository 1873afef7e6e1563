// locate.h: point location on a built map: the sector holding a point, the line a segment leaves a
// sector by, the sector a segment ends in, the sectors a circle overlaps and the heights around a body.
#pragma once

#include <optional>
#include <vector>

#include "quarlo/sector/body.h"
#include "quarlo/sector/geom.h"

namespace quarlo::sector {

class SectorMap;

// The even-odd test over the segments of all the sector's lines (outline and holes); false for a sector
// out of range. Allocates nothing.
bool point_in_sector(const SectorMap& map, size_t sector, PlanVec p);

struct Crossing {
  size_t line = 0;
  double t = 0;  // along a -> b
};
// The first of the sector's lines that a -> b leaves it by (a inside or on it, b strictly outside), at
// or after t_min; ties keep the earlier line of the sector's list. Allocates nothing.
std::optional<Crossing> first_crossing(const SectorMap& map, size_t sector, PlanVec a, PlanVec b, double t_min);

// The sector holding b, walking from `sector` (which holds a) through the portals a -> b crosses; none
// when it meets a one-sided wall. No height tests.
std::optional<size_t> follow_segment(const SectorMap& map, size_t sector, PlanVec a, PlanVec b);

// Ascending distinct sectors the circle overlaps: the given sector and both sides of every portal line
// strictly nearer than the radius (negative or NaN: 0).
std::vector<size_t> circle_sectors(const SectorMap& map, PlanVec center, std::optional<size_t> sector, double radius);

struct Support {
  double floor = 0;    // the highest current floor under the circle
  double ceiling = 0;  // the lowest current ceiling over it
};
// (body z, +infinity) when the circle is in no sector.
Support support_range(const SectorMap& map, const Body& body);

}  // namespace quarlo::sector
