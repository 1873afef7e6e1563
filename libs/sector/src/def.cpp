#include "quarlo/sector/def.h"

#include <cmath>

namespace quarlo::sector {

float Surface::effective_scale() const { return scale > 0 && std::isfinite(scale) ? scale : 2.0f; }

size_t SectorDef::edge_count() const {
  size_t n = points.size();
  for (const auto& hole : holes) n += hole.size();
  return n;
}

std::optional<Edge> SectorDef::edge_points(size_t edge) const {
  size_t base = 0;
  for (Ring r : rings()) {
    if (edge < base + r.size()) {
      size_t i = edge - base;
      return Edge{r[i], r[(i + 1) % r.size()]};
    }
    base += r.size();
  }
  return std::nullopt;
}

bool MapDef::has_sky_sector() const {
  for (const SectorDef& s : sectors)
    if (s.sky) return true;
  return false;
}

const WallDef* find_wall_def(const MapDef& def, size_t sector, size_t edge) {
  for (size_t w = def.walls.size(); w-- > 0;) {
    const WallDef& wall = def.walls[w];
    if (wall.sector == sector && wall.edge == edge) return &wall;
  }
  return nullptr;
}

}  // namespace quarlo::sector
