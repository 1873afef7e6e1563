// trace_walk.h: the hitscan walk from a start sector already located, shared by the trace and the
// occlusion bake (which locates each vertex's origin once for its 24 rays).
#pragma once

#include "quarlo/sector/map.h"

namespace quarlo::sector {

// SectorMap::trace from step 3 on, with s the sector holding (o.x, o.y).
Trace trace_from(const SectorMap& map, size_t s, MapPoint o, MapPoint direction, double max);

}  // namespace quarlo::sector
