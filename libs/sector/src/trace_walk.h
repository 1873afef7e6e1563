// trace_walk.h: the hitscan walk from a start sector already located, shared by the trace and the
// occlusion bake (which locates each vertex's origin once for its 24 rays and needs only the points).
#pragma once

#include <cstddef>
#include <limits>

#include "quarlo/sector/map.h"

namespace quarlo::sector {

// Where a walk stopped, the line hit as an index in lines() (kNoLine for planes and open ends).
struct TraceStop {
  static constexpr size_t kNoLine = std::numeric_limits<size_t>::max();
  size_t sector = 0;
  size_t line = kNoLine;
  MapPoint at;
  TraceKind kind = TraceKind::None;
};

// SectorMap::trace from step 3 on, with s the sector holding (o.x, o.y).
TraceStop walk_trace(const SectorMap& map, size_t s, MapPoint o, MapPoint direction, double max);
// The walk itself, along d: the direction already scaled to the trace's length (`trace_reach`), so
// rays sharing a direction scale it once.
TraceStop walk_along(const SectorMap& map, size_t s, MapPoint o, MapPoint d);
// direction * (max / its length); none for a zero or non-finite length or a bad max.
std::optional<MapPoint> trace_reach(MapPoint direction, double max);
Trace trace_from(const SectorMap& map, size_t s, MapPoint o, MapPoint direction, double max);

}  // namespace quarlo::sector
