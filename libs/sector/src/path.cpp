#include "quarlo/sector/path.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <queue>

#include "quarlo/sector/map.h"

// Dijkstra's search over directed portal sides: a node is a line whose back sector is the sector it
// leads into, weighted by the plan distance between successive portal midpoints (from the start
// sector's point average to the first). The goal is tested when a line is popped. Queue entries order
// by the bit pattern of their non-negative distance, then by line index; stale entries are skipped.

namespace quarlo::sector {

bool line_passable(const SectorMap& map, size_t l) {
  if (map.line_blocking(l)) return false;
  auto open = map.opening(l);
  return open && open->top - open->bottom > 1e-9;
}

PlanVec sector_point_average(const SectorMap& map, size_t s) {
  const auto& points = map.def().sectors[s].points;
  PlanVec sum{0, 0};
  for (PlanVec p : points) sum = sum + p;
  const double n = static_cast<double>(std::max<size_t>(points.size(), 1));
  return {sum.x / n, sum.y / n};
}

PlanVec line_midpoint(const SectorLine& line) { return {(line.a.x + line.b.x) * 0.5, (line.a.y + line.b.y) * 0.5}; }

std::optional<std::vector<PlanVec>> SectorMap::path(size_t from, size_t to) const {
  if (from >= sector_count() || to >= sector_count()) return std::nullopt;
  if (from == to) return std::vector<PlanVec>{};
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> dist(lines_.size(), inf);
  std::vector<size_t> prev(lines_.size(), SIZE_MAX);
  using Entry = std::pair<uint64_t, size_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  auto order = [](double d) { return std::bit_cast<uint64_t>(d); };
  const PlanVec start = sector_point_average(*this, from);
  for (size_t l : sector_lines(from)) {
    if (!line_passable(*this, l)) continue;
    const double c = distance(start, line_midpoint(lines_[l]));
    if (c < dist[l]) {
      dist[l] = c;
      queue.push({order(c), l});
    }
  }
  while (!queue.empty()) {
    const auto [key, l] = queue.top();
    queue.pop();
    if (key != order(dist[l])) continue;
    const SectorLine& line = lines_[l];
    const size_t t = *line.back;
    if (t == to) {
      std::vector<PlanVec> route;
      for (size_t at = l; at != SIZE_MAX; at = prev[at]) route.push_back(line_midpoint(lines_[at]));
      std::reverse(route.begin(), route.end());
      return route;
    }
    const PlanVec m = line_midpoint(line);
    for (size_t e : sector_lines(t)) {
      if (line.twin && e == *line.twin) continue;
      if (!line_passable(*this, e)) continue;
      const double nd = dist[l] + distance(m, line_midpoint(lines_[e]));
      if (nd < dist[e]) {
        dist[e] = nd;
        prev[e] = l;
        queue.push({order(nd), e});
      }
    }
  }
  return std::nullopt;
}

}  // namespace quarlo::sector
