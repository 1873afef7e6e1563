// reach.h: the sectors a point light reaches through open portals that pass within its radius.
#pragma once

#include <optional>
#include <vector>

namespace quarlo::sector {

class SectorMap;

// Ascending sector indices holding at least the light's own sector; none when the light is outside
// every sector (or in a pillar). Each portal is measured from the light itself.
std::optional<std::vector<size_t>> light_reach(const SectorMap& map, double x, double y, double z, double radius);

}  // namespace quarlo::sector
