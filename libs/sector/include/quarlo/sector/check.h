// check.h: the map check: every authoring problem of a definition, errors first, in a fixed order
// (sectors, walls, overlaps, things, reachability). It never fails and never stops early.
#pragma once

#include <vector>

#include "quarlo/sector/def.h"
#include "quarlo/sector/problem.h"

namespace quarlo::sector {

std::vector<Problem> check_map(const MapDef& def);

}  // namespace quarlo::sector
