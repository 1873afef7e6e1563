// trace.h: the records of the walks through a map: a 3D point and where a hitscan trace stopped.
#pragma once

#include <cstdint>
#include <optional>

#include "quarlo/sector/map_line.h"

namespace quarlo::sector {

// A point or vector in the map, meters: x east, y north, z up.
struct MapPoint {
  double x = 0;
  double y = 0;
  double z = 0;
  friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

enum class TraceKind : uint8_t { None, Wall, Floor, Ceiling, Sky };

const char* trace_kind_word(TraceKind kind);  // "none", "wall", "floor", "ceiling", "sky"

struct Trace {
  std::optional<size_t> sector;  // the sector of the point (for a wall, the near side); none off the map
  std::optional<MapLine> line;   // the line hit, seen from the ray's side: walls and the sky gap only
  double x = 0;                  // on the surface hit, or where the ray ends for kind none
  double y = 0;
  double z = 0;
  TraceKind kind = TraceKind::None;
};

}  // namespace quarlo::sector
