/*
 * Answers plan-view questions about a SectorMap: which sector holds a point, where a segment ends
 * after crossing lines, and what floor and ceiling surround a body. Point and circle lookups take
 * candidates from the map's grid and then test exact geometry. The movers reuse circle_sectors and
 * support_range to find bodies in their way.
 */
#include "quarlo/sector/locate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cell_search.h"
#include "crossing.h"
#include "even_odd.h"
#include "plan_ops.h"
#include "quarlo/sector/map.h"

namespace quarlo::sector {

bool point_in_sector(const SectorMap& map, size_t sector, PlanVec p) {
  if (map.sector_lines(sector).size() > kCellSearchLines)
    if (auto in = point_in_sector_by_row(map, sector, p)) return *in;
  bool inside = false;
  for (size_t l : map.sector_lines(sector)) {
    const SectorLine& line = map.lines()[l];
    if (even_odd_flip(p, line.a, line.b)) inside = !inside;
  }
  return inside;
}

std::optional<size_t> SectorMap::sector_at(PlanVec p) const {
  for (uint32_t s : grid_.sectors_at(p))
    if (point_in_sector(*this, s, p)) return s;
  return std::nullopt;
}

std::optional<Crossing> first_crossing(const SectorMap& map, size_t sector, PlanVec a, PlanVec b, double t_min) {
  return crossing_out(map, sector, a, b, t_min);
}

std::optional<size_t> follow_segment(const SectorMap& map, size_t sector, PlanVec a, PlanVec b) {
  double t_min = 0;
  // One step more than the map has lines ends the walk even if crossings repeat at one t. Running
  // out gives nullopt, as does a line with no back sector.
  for (size_t step = 0; step <= map.lines().size(); ++step) {
    auto crossing = first_crossing(map, sector, a, b, t_min);
    if (!crossing) return sector;
    const SectorLine& line = map.lines()[crossing->line];
    if (!line.back) return std::nullopt;
    sector = *line.back;
    t_min = crossing->t;
  }
  return std::nullopt;
}

std::vector<size_t> circle_sectors(const SectorMap& map, PlanVec center, std::optional<size_t> sector, double radius) {
  double r = radius > 0 ? radius : 0;  // NaN counts as 0
  std::vector<size_t> out;
  if (sector) out.push_back(*sector);
  for (uint32_t l : map.grid().lines_in_box({center.x - r, center.y - r}, {center.x + r, center.y + r})) {
    const SectorLine& line = map.lines()[l];
    // The strict test leaves out a line the circle only touches, so radius 0 returns just the
    // given sector, if any.
    if (!line.back || !(segment_distance(center, line.a, line.b) < r)) continue;
    out.push_back(line.sector);
    out.push_back(*line.back);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Support support_range(const SectorMap& map, const Body& body) {
  std::vector<size_t> sectors = circle_sectors(map, {body.x, body.y}, body.sector, body.radius);
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (sectors.empty()) return {body.z, inf};
  Support s{-inf, inf};
  for (size_t sector : sectors) {
    // Highest floor and lowest ceiling win: floors 0 and 24 with ceilings 128 and 96 give 24 to
    // 96.
    s.floor = std::fmax(s.floor, map.floor(sector));
    s.ceiling = std::fmin(s.ceiling, map.ceiling(sector));
  }
  return s;
}

}  // namespace quarlo::sector
