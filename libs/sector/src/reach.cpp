#include "quarlo/sector/reach.h"

#include <algorithm>

#include "quarlo/sector/map.h"

// A flood from the light's sector through portals whose opening has height and lies strictly within
// the radius of the light itself (plan distance to the portal segment and height off its span). The
// distance is never summed along the way, so the order the stack is worked in does not matter.

namespace quarlo::sector {

std::optional<std::vector<size_t>> light_reach(const SectorMap& map, double x, double y, double z, double radius) {
  auto s0 = map.sector_at({x, y});
  if (!s0) return std::nullopt;
  std::vector<uint8_t> reached(map.sector_count(), 0);
  std::vector<size_t> stack{*s0};
  reached[*s0] = 1;
  const double r2 = radius * radius;
  while (!stack.empty()) {
    const size_t s = stack.back();
    stack.pop_back();
    for (size_t l : map.sector_lines(s)) {
      const SectorLine& line = map.lines()[l];
      if (!line.back || reached[*line.back]) continue;
      auto open = map.opening(l);
      if (!open || open->bottom >= open->top) continue;
      const double d2 = segment_distance2({x, y}, line.a, line.b);
      const double dz = std::max({open->bottom - z, z - open->top, 0.0});
      if (r2 > d2 + dz * dz) {
        reached[*line.back] = 1;
        stack.push_back(*line.back);
      }
    }
  }
  std::vector<size_t> out;
  for (size_t s = 0; s < reached.size(); ++s)
    if (reached[s]) out.push_back(s);
  return out;
}

}  // namespace quarlo::sector
