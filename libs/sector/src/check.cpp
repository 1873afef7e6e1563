#include "quarlo/sector/check.h"

#include "check_steps.h"

// The order of the check is fixed: every sector (which also decides which sectors are usable), the
// walls, the overlaps, then the things and the reachability over the lines the build would make. Only
// the last two steps warn, and the thing step adds its warning after its errors, so every error comes
// before every warning without sorting.

namespace quarlo::sector {

std::vector<Problem> check_map(const MapDef& def) {
  std::vector<Problem> out;
  std::vector<bool> usable(def.sectors.size());
  for (size_t s = 0; s < def.sectors.size(); ++s) usable[s] = check_sector(def, s, out);
  check_walls(def, out);
  check_overlaps(def, usable, out);
  SplitEdges split = split_edges(def);
  std::optional<size_t> start = check_things(def, usable, split, out);
  check_reachability(def, usable, split, start, out);
  return out;
}

}  // namespace quarlo::sector
