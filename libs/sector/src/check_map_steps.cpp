#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "check_steps.h"
#include "quarlo/core/number_text.h"
#include "quarlo/sector/grid.h"
#include "quarlo/sector/triangulate.h"

// The whole-map steps of the check. The overlap step compares every pair of usable sectors whose outline
// boxes overlap by more than 1 mm; the pairs are found by a sweep over the boxes sorted by their west
// side and then taken in (i, j) order, so the report order is that of the plain double loop. The thing
// step finds its wall line through the grid of the split lines, taking the lowest qualifying line index
// (the first in sector and line-list order), and its sectors through padded bounding boxes that can only
// drop sectors the even-odd test would refuse.

namespace quarlo::sector {
namespace {

constexpr double kTol = MATCH_TOLERANCE;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Bounds {
  double min_x = kInf, min_y = kInf, max_x = -kInf, max_y = -kInf;
  void add(PlanVec p) {
    min_x = std::min(min_x, p.x), min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x), max_y = std::max(max_y, p.y);
  }
};

Bounds ring_bounds(const SectorDef& sector, size_t rings) {
  Bounds b;
  for (size_t k = 0; k < rings; ++k)
    for (PlanVec p : sector.ring(k)) b.add(p);
  return b;
}

PlanVec first_point(const SectorDef& sector) { return sector.points.empty() ? PlanVec{} : sector.points[0]; }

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
  for (Ring ri : si.rings()) {
    for (size_t i = 0; i < ri.size(); ++i) {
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

// ---- things ----

// Whether p can lie inside a ring set with these bounds by the even-odd test: the straddle test on y
// is exact, and p.x must not lie east of every crossing (a margin covers the rounding of the crossing x;
// an extent that overflows can put crossings anywhere).
bool may_hold(const Bounds& b, PlanVec p) {
  if (!(p.y >= b.min_y && p.y <= b.max_y)) return false;
  if (!std::isfinite(b.max_x - b.min_x) || !std::isfinite(b.max_y - b.min_y)) return true;
  double margin = (std::fabs(b.min_x) + std::fabs(b.max_x)) * 1e-9 + 1e-9;
  return !(p.x > b.max_x + margin);
}

struct ThingIndex {
  std::vector<Bounds> all_rings;  // per sector, over the outline and holes
  std::vector<Bounds> outline;    // per sector, the outline alone
  SectorGrid grid;                // over the split lines
};

std::optional<size_t> wall_line_near(const SplitEdges& split, const SectorGrid& grid, PlanVec p) {
  auto qualifies = [&](size_t l) {
    const SectorLine& line = split.lines[l];
    return !line.back && segment_distance(p, line.a, line.b) <= kTol;
  };
  if (grid.nx == 0) {  // no lines, or a plan too wide for the grid: scan them all
    for (size_t l = 0; l < split.lines.size(); ++l)
      if (qualifies(l)) return l;
    return std::nullopt;
  }
  // The box is widened past 1 mm so that rounding in the distance cannot hide a line.
  constexpr double kReach = 2 * kTol;
  for (uint32_t l : grid.lines_in_box({p.x - kReach, p.y - kReach}, {p.x + kReach, p.y + kReach}))
    if (qualifies(l)) return l;
  return std::nullopt;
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

std::optional<size_t> check_things(const MapDef& def, const std::vector<bool>& usable, const SplitEdges& split,
                                   std::vector<Problem>& out) {
  const size_t n = def.sectors.size();
  ThingIndex index;
  index.all_rings.resize(n);
  index.outline.resize(n);
  for (size_t s = 0; s < n; ++s) {
    if (!usable[s]) continue;
    index.all_rings[s] = ring_bounds(def.sectors[s], def.sectors[s].ring_count());
    index.outline[s] = ring_bounds(def.sectors[s], 1);
  }
  if (!def.things.empty()) index.grid = build_grid(split.lines, split.sector_lines);

  bool player_seen = false;
  std::optional<size_t> start;
  for (size_t i = 0; i < def.things.size(); ++i) {
    const ThingDef& thing = def.things[i];
    const PlanVec p{thing.x, thing.y};
    const std::string label = fmt::format("things[{}] ({})", i + 1, thing.type);
    std::optional<size_t> holder;
    for (size_t s = 0; s < n && !holder; ++s)
      if (usable[s] && may_hold(index.all_rings[s], p) && point_in_sector_def(p, def.sectors[s])) holder = s;
    const bool is_player = thing.type == "player";
    if (is_player) player_seen = true;
    if (auto l = wall_line_near(split, index.grid, p)) {
      const SectorLine& line = split.lines[*l];
      out.push_back(Problem::error(line.sector, line.edge, p,
                                   fmt::format("{} is inside a wall (on edge {} of sectors[{}])", label, line.edge + 1,
                                               line.sector + 1)));
      continue;
    }
    if (holder) {
      if (is_player && !start) start = holder;
      continue;
    }
    std::optional<size_t> around;
    for (size_t s = 0; s < n && !around; ++s)
      if (usable[s] && may_hold(index.outline[s], p) && point_in_ring(p, def.sectors[s].points)) around = s;
    if (around)
      out.push_back(Problem::error(*around, std::nullopt, p,
                                   fmt::format("{} is inside a wall (a hole of sectors[{}])", label, *around + 1)));
    else
      out.push_back(Problem::error(std::nullopt, std::nullopt, p, fmt::format("{} is outside every sector", label)));
  }
  if (!player_seen) out.push_back(Problem::warning(std::nullopt, {}, "the map has no player thing"));
  return start;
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
