// check.h: the map check: every authoring problem of a definition, errors first, in a fixed order
// (sectors, walls, overlaps, things, reachability). It never fails and stops early only for a map past
// its size limits: then those are the only problems, since the later steps grow faster than the map.
#pragma once

#include <cstddef>
#include <vector>

#include "quarlo/sector/def.h"
#include "quarlo/sector/problem.h"

namespace quarlo::sector {

// The most edges all rings of all sectors of one map have together; each ring has at most
// kMaxRingPoints (triangulate.h).
inline constexpr size_t kMaxMapEdges = 65536;

std::vector<Problem> check_map(const MapDef& def);

}  // namespace quarlo::sector
