// check_steps.h: the steps of the map check, each appending its problems to one list.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "quarlo/sector/def.h"
#include "quarlo/sector/problem.h"
#include "quarlo/sector/split.h"

namespace quarlo::sector {

// The box of a sector's first `rings` rings (1: the outline alone), from +infinity and -infinity.
struct Bounds {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
};
Bounds ring_bounds(const SectorDef& sector, size_t rings);

// The outline's first point, or (0, 0) without one.
PlanVec first_point(const SectorDef& sector);

// "sectors[{s + 1}].points" for the outline (k = 0), "sectors[{s + 1}].holes[{k}]" for hole k.
std::string ring_label(size_t sector, size_t ring);

// A sector's own tests (finite values, each ring, its holes, ceiling against floor). Returns whether the
// sector is usable: finite, with an outline that gave no problem.
bool check_sector(const MapDef& def, size_t sector, std::vector<Problem>& out);

// Whether two edges cross, and where; the ring tests and the hole tests use them.
std::optional<PlanVec> edges_cross(PlanVec a, PlanVec b, PlanVec c, PlanVec d);

void check_walls(const MapDef& def, std::vector<Problem>& out);
void check_overlaps(const MapDef& def, const std::vector<bool>& usable, std::vector<Problem>& out);
// Returns the start sector: where the first well-placed player thing stands.
std::optional<size_t> check_things(const MapDef& def, const std::vector<bool>& usable, const SplitEdges& split,
                                   std::vector<Problem>& out);
void check_reachability(const MapDef& def, const std::vector<bool>& usable, const SplitEdges& split,
                        std::optional<size_t> start, std::vector<Problem>& out);

}  // namespace quarlo::sector
