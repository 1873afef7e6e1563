#include "quarlo/sector/split.h"

#include <algorithm>
#include <cmath>

#include "plan_ops.h"
#include "point_buckets.h"

// Edge splitting and portal pairing.
//
// Every point of every sector with a valid outline may cut the edges of the other sectors; an edge keeps
// the points inside its box widened by 1 mm, then cuts at those within 1 mm of it and more than 1 mm from
// both ends, and never leaves a piece of 1 mm or less. Pairing gives line i, in list order, the first
// later untwinned line of another sector running the opposite way with both ends within 1 mm.
//
// Both questions are answered through point buckets instead of a scan of every point or line. The
// buckets return a superset of the scan's candidates and the scan's exact tests then run on them, so
// the result is the scan's: the cut positions depend only on the set of kept points, and pairing takes
// the smallest qualifying index. Boxes and points that are not finite never match a finite test; an
// edge with such a box falls back to the scan.

namespace quarlo::sector {
namespace {

constexpr double kTol = MATCH_TOLERANCE;


struct SplitPoints {
  std::vector<PlanVec> points;
  std::vector<size_t> owner;  // the sector of each point
};

SplitPoints collect_split_points(const MapDef& def, const std::vector<bool>& valid) {
  SplitPoints sp;
  for (size_t s = 0; s < def.sectors.size(); ++s) {
    if (!valid[s]) continue;
    const SectorDef& sector = def.sectors[s];
    for (Ring ring : sector.rings())
      for (PlanVec p : ring) {
        sp.points.push_back(p);
        sp.owner.push_back(s);
      }
  }
  return sp;
}

// The parameters at which edge p -> q of sector s is cut, ascending, into `cuts`.
void edge_cuts(const SplitPoints& sp, const PointBuckets& buckets, size_t s, PlanVec p, PlanVec q, double len,
               std::vector<double>& cuts) {
  cuts.clear();
  PlanVec lo{std::min(p.x, q.x) - kTol, std::min(p.y, q.y) - kTol};
  PlanVec hi{std::max(p.x, q.x) + kTol, std::max(p.y, q.y) + kTol};
  auto consider = [&](size_t i) {
    if (sp.owner[i] == s) return;
    PlanVec c = sp.points[i];
    if (!(c.x >= lo.x && c.x <= hi.x && c.y >= lo.y && c.y <= hi.y)) return;
    SegmentPoint m = closest_on_segment(c, p, q);
    if (m.t * len > kTol && (1 - m.t) * len > kTol && distance(c, m.point) <= kTol) cuts.push_back(m.t);
  };
  if (plan::finite(lo) && plan::finite(hi))
    buckets.visit_box(lo, hi, consider);
  else
    for (size_t i = 0; i < sp.points.size(); ++i) consider(i);
  std::sort(cuts.begin(), cuts.end());  // the kept values are finite and above 0: plain order is total
}

void pair_portals(std::vector<SectorLine>& lines) {
  std::vector<PlanVec> starts(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) starts[i] = lines[i].a;
  PointBuckets buckets(starts);
  // The widening covers rounding in the distance: a start within 1 mm lies well inside the box.
  constexpr double kReach = 2 * kTol;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].twin) continue;
    PlanVec a = lines[i].a, b = lines[i].b;
    if (!plan::finite(a) || !plan::finite(b)) continue;  // a distance to a non-finite end is never within 1 mm
    size_t best = lines.size();
    buckets.visit_box({b.x - kReach, b.y - kReach}, {b.x + kReach, b.y + kReach}, [&](size_t j) {
      if (j <= i || j >= best) return;
      const SectorLine& o = lines[j];
      if (o.twin || o.sector == lines[i].sector) return;
      if (distance(o.a, b) <= kTol && distance(o.b, a) <= kTol) best = j;
    });
    if (best == lines.size()) continue;
    lines[i].back = lines[best].sector;
    lines[i].twin = best;
    lines[best].back = lines[i].sector;
    lines[best].twin = i;
  }
}

}  // namespace

SplitEdges split_edges(const MapDef& def) {
  const size_t n_sectors = def.sectors.size();
  std::vector<bool> valid(n_sectors);
  for (size_t s = 0; s < n_sectors; ++s) valid[s] = is_valid_ring(def.sectors[s].points);
  SplitPoints sp = collect_split_points(def, valid);
  PointBuckets buckets(sp.points);

  SplitEdges out;
  out.sector_lines.resize(n_sectors);
  out.lines.reserve(sp.points.size());  // one line per edge unless edges are cut
  std::vector<double> cuts;
  for (size_t s = 0; s < n_sectors; ++s) {
    if (!valid[s]) continue;
    const SectorDef& sector = def.sectors[s];
    out.sector_lines[s].reserve(sector.edge_count());
    size_t counter = 0;
    for (size_t k = 0; k < sector.ring_count(); ++k) {
      Ring ring = sector.ring(k);
      if (is_valid_ring(ring)) {
        double area2 = signed_area2(ring);
        bool reversed = k == 0 ? !(area2 > 0) : area2 > 0;  // outlines counter-clockwise, holes clockwise
        double run = 0;  // distance along the authored ring to this edge's start
        for (size_t e = 0; e < ring.size(); ++e) {
          Edge edge = ring_edge(ring, e);
          double len = distance(edge.a, edge.b);
          if (len > kTol) {
            edge_cuts(sp, buckets, s, edge.a, edge.b, len, cuts);
            double last = 0;
            auto emit = [&](double t0, double t1) {
              SectorLine line;
              line.sector = s;
              line.edge = counter + e;
              line.a = point_at(edge.a, edge.b, t0);
              line.b = point_at(edge.a, edge.b, t1);
              line.u_a = run + t0 * len;
              line.u_b = run + t1 * len;
              if (reversed) {
                std::swap(line.a, line.b);
                std::swap(line.u_a, line.u_b);
              }
              out.sector_lines[s].push_back(out.lines.size());
              out.lines.push_back(line);
            };
            for (double t : cuts) {
              if ((t - last) * len > kTol) {
                emit(last, t);
                last = t;
              }
            }
            emit(last, 1);
          }
          run += len;
        }
      }
      counter += ring.size();
    }
  }
  pair_portals(out.lines);
  return out;
}

}  // namespace quarlo::sector
