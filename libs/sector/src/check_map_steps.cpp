#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "check_steps.h"
#include "quarlo/core/number_text.h"
#include "quarlo/core/stop_flag.h"
#include "quarlo/sector/triangulate.h"

// The whole-map steps of the check. The overlap step compares every pair of usable sectors whose outline
// boxes overlap by more than 1 mm; the pairs are found by a sweep over the boxes sorted by their west
// side and then taken in (i, j) order, so the report order is that of the plain double loop.

namespace quarlo::sector {
namespace {

constexpr double kTol = MATCH_TOLERANCE;


std::string point_text(PlanVec p) { return fmt::format("({}, {})", number_text_nan(p.x), number_text_nan(p.y)); }

// ---- overlaps ----

bool strictly_inside(PlanVec p, const SectorDef& sector) {
  if (!point_in_sector_def(p, sector)) return false;
  for (Ring ring : sector.rings()) {
    for (size_t i = 0; i < ring.size(); ++i) {
      Edge e = ring_edge(ring, i);
      if (!(segment_distance(p, e.a, e.b) > kTol)) return false;
    }
  }
  return true;
}

std::optional<PlanVec> sectors_cross(const SectorDef& si, const SectorDef& sj) {
  StopPoll poll(16);
  for (Ring ri : si.rings()) {
    for (size_t i = 0; i < ri.size(); ++i, poll()) {
      Edge e = ring_edge(ri, i);
      double len1 = distance(e.a, e.b);
      for (Ring rj : sj.rings()) {
        for (size_t j = 0; j < rj.size(); ++j) {
          Edge f = ring_edge(rj, j);
          auto hit = line_intersection(e.a, e.b, f.a, f.b);
          if (!hit) continue;
          double len2 = distance(f.a, f.b);
          double t = hit->t, u = hit->u;
          if (t >= 0 && t <= 1 && u >= 0 && u <= 1 && t * len1 > kTol && (1 - t) * len1 > kTol && u * len2 > kTol &&
              (1 - u) * len2 > kTol)
            return PlanVec{e.a.x + (e.b.x - e.a.x) * t, e.a.y + (e.b.y - e.a.y) * t};
        }
      }
    }
  }
  return std::nullopt;
}

// The first of sector s's samples (edge starts and midpoints, then the centroids of its outline's
// triangles that fall inside it) lying strictly inside `other`.
std::optional<PlanVec> sample_inside(const SectorDef& s, const SectorDef& other) {
  for (Ring ring : s.rings()) {
    for (size_t i = 0; i < ring.size(); ++i) {
      Edge e = ring_edge(ring, i);
      if (strictly_inside(e.a, other)) return e.a;
      PlanVec mid{(e.a.x + e.b.x) * 0.5, (e.a.y + e.b.y) * 0.5};
      if (strictly_inside(mid, other)) return mid;
    }
  }
  for (const Triangle& tri : triangulate_polygon(s.points)) {
    PlanVec a = s.points[tri[0]], b = s.points[tri[1]], c = s.points[tri[2]];
    PlanVec centroid{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3};
    if (strictly_inside(centroid, s) && strictly_inside(centroid, other)) return centroid;
  }
  return std::nullopt;
}

bool boxes_overlap(const Bounds& a, const Bounds& b) {
  return !(a.min_x >= b.max_x - kTol || b.min_x >= a.max_x - kTol || a.min_y >= b.max_y - kTol ||
           b.min_y >= a.max_y - kTol);
}

}  // namespace

void check_walls(const MapDef& def, std::vector<Problem>& out) {
  for (size_t w = 0; w < def.walls.size(); ++w) {
    const WallDef& wall = def.walls[w];
    if (wall.sector >= def.sectors.size()) {
      out.push_back(Problem::error(wall.sector, wall.edge, {},
                                   fmt::format("walls[{}]: sector {} does not exist (the map has {})", w + 1,
                                               wall.sector + 1, def.sectors.size())));
      continue;
    }
    const SectorDef& sector = def.sectors[wall.sector];
    if (!sector.edge_points(wall.edge))
      out.push_back(Problem::error(wall.sector, wall.edge, first_point(sector),
                                   fmt::format("walls[{}]: sectors[{}] has no edge {} (it has {})", w + 1,
                                               wall.sector + 1, wall.edge + 1, sector.edge_count())));
  }
}

void check_overlaps(const MapDef& def, const std::vector<bool>& usable, std::vector<Problem>& out) {
  const size_t n = def.sectors.size();
  std::vector<Bounds> bounds(n);
  std::vector<size_t> order;
  for (size_t s = 0; s < n; ++s) {
    bounds[s] = ring_bounds(def.sectors[s], 1);
    if (usable[s]) order.push_back(s);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return bounds[a].min_x < bounds[b].min_x; });
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t k = 0; k < order.size(); ++k) {
    const Bounds& a = bounds[order[k]];
    for (size_t m = k + 1; m < order.size() && bounds[order[m]].min_x < a.max_x - kTol; ++m)
      if (boxes_overlap(a, bounds[order[m]]))
        pairs.emplace_back(std::min(order[k], order[m]), std::max(order[k], order[m]));
  }
  std::sort(pairs.begin(), pairs.end());
  for (auto [i, j] : pairs) {
    const SectorDef& si = def.sectors[i];
    const SectorDef& sj = def.sectors[j];
    std::optional<PlanVec> at = sectors_cross(si, sj);
    if (!at) at = sample_inside(si, sj);
    if (!at) at = sample_inside(sj, si);
    if (at)
      out.push_back(Problem::error(i, std::nullopt, *at,
                                   fmt::format("sectors[{}] and sectors[{}] overlap at {}", i + 1, j + 1, point_text(*at))));
  }
}

void check_reachability(const MapDef& def, const std::vector<bool>& usable, const SplitEdges& split,
                        std::optional<size_t> start, std::vector<Problem>& out) {
  if (!start) return;
  std::vector<bool> reached(def.sectors.size());
  std::vector<size_t> stack{*start};
  reached[*start] = true;
  while (!stack.empty()) {
    size_t s = stack.back();
    stack.pop_back();
    for (size_t l : split.sector_lines[s]) {
      const auto& back = split.lines[l].back;
      if (back && !reached[*back]) {
        reached[*back] = true;
        stack.push_back(*back);
      }
    }
  }
  for (size_t s = 0; s < def.sectors.size(); ++s)
    if (usable[s] && !reached[s])
      out.push_back(Problem::warning(s, first_point(def.sectors[s]),
                                     fmt::format("sectors[{}] is unreachable from the player (no portal path)", s + 1)));
}

}  // namespace quarlo::sector
