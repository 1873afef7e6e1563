// map_line.h: a line of a built map as the queries report it, seen from one of its sides.
#pragma once

#include <cstdint>
#include <optional>

namespace quarlo::sector {

struct MapLine {
  size_t sector = 0;
  size_t edge = 0;
  std::optional<size_t> back;  // none for a one-sided wall
  int64_t tag = 0;             // this side's WallDef tag when not 0, else the other side's, else 0
  size_t line = 0;             // index in lines(); for the library's own use
  friend bool operator==(const MapLine&, const MapLine&) = default;
};

}  // namespace quarlo::sector
