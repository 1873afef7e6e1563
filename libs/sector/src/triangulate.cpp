#include "quarlo/sector/triangulate.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>

#include "ear_ring.h"
#include "quarlo/core/stop_flag.h"
// Holes are joined to the outline one by one, greatest x first: a ray from the hole's rightmost vertex M
// towards +x meets the nearest outline edge at H; the bridge goes to that edge's right end P unless a
// reflex vertex inside triangle M-H-P sees M at a smaller slope. Where the chosen point appears twice
// (earlier bridges repeat indices), the copy whose corner contains M is taken. The ring is then cut by
// ear clipping, always at the first ear from position 0; a ring with no ear left becomes a fan.

namespace quarlo::sector {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool total_less(double a, double b) { return std::strong_order(a, b) < 0; }

}  // namespace

bool point_in_triangle(PlanVec a, PlanVec b, PlanVec c, PlanVec p) {
  return orient(a, b, p) >= 0 && orient(b, c, p) >= 0 && orient(c, a, p) >= 0;
}

bool corner_contains(PlanVec a, PlanVec b, PlanVec c, PlanVec p) {
  bool g = orient(a, b, p) >= 0;
  bool k = orient(b, c, p) >= 0;
  return orient(a, b, c) > 0 ? g && k : g || k;
}

double ring_max_x(std::span<const PlanVec> points, std::span<const uint32_t> hole) {
  double m = -kInf;
  for (uint32_t i : hole) m = std::fmax(m, points[i].x);
  return m;
}

void bridge_hole(std::span<const PlanVec> points, std::vector<uint32_t>& ring, std::span<const uint32_t> hole) {
  const size_t n = ring.size();
  const size_t h = hole.size();
  if (n == 0 || h == 0) return;
  size_t s = 0;
  for (size_t k = 1; k < h; ++k)
    if (!total_less(points[hole[k]].x, points[hole[s]].x)) s = k;  // the latest of equal maxima
  const PlanVec m = points[hole[s]];

  std::optional<size_t> hit;
  double hit_x = 0;
  for (size_t i = 0; i < n; ++i) {
    PlanVec a = points[ring[i]];
    PlanVec b = points[ring[(i + 1) % n]];
    bool considered = (a.y > m.y) != (b.y > m.y) || a.y == m.y || b.y == m.y;
    if (!considered || a.y == b.y) continue;
    double t = (m.y - a.y) / (b.y - a.y);
    if (!(t >= 0 && t <= 1)) continue;
    double x = a.x + (b.x - a.x) * t;
    if (x < m.x) continue;
    if (!hit || x < hit_x) {
      hit = i;
      hit_x = x;
    }
  }
  if (!hit) return;  // no edge meets the ray: the hole is left out

  const size_t i = *hit;
  const PlanVec hp{hit_x, m.y};
  size_t c = points[ring[i]].x > points[ring[(i + 1) % n]].x ? i : (i + 1) % n;
  PlanVec p = points[ring[c]];
  if (!(p.x == hp.x && p.y == hp.y)) {
    PlanVec t0 = m, t1 = hp, t2 = p;
    if (!(orient(m, hp, p) > 0)) std::swap(t1, t2);
    double best = kInf;
    for (size_t u = 0; u < n; ++u) {
      if (u == c) continue;  // the candidate as it stands so far
      PlanVec q = points[ring[u]];
      if (m.x > q.x) continue;
      if (!(orient(points[ring[(u + n - 1) % n]], q, points[ring[(u + 1) % n]]) <= 0)) continue;
      if (!point_in_triangle(t0, t1, t2, q)) continue;
      double dx = q.x - m.x;
      double slope = dx > 0 ? std::fabs(q.y - m.y) / dx : kInf;
      if (slope < best) {
        best = slope;
        c = u;
      }
    }
  }
  for (size_t j = 0; j < n; ++j) {
    if (ring[j] != ring[c]) continue;
    if (corner_contains(points[ring[(j + n - 1) % n]], points[ring[j]], points[ring[(j + 1) % n]], m)) {
      c = j;
      break;
    }
  }

  std::vector<uint32_t> spliced;
  spliced.reserve(n + h + 2);
  spliced.insert(spliced.end(), ring.begin(), ring.begin() + c + 1);
  for (size_t k = 0; k <= h; ++k) spliced.push_back(hole[(s + k) % h]);
  spliced.insert(spliced.end(), ring.begin() + c, ring.end());
  ring = std::move(spliced);
}

bool is_ear(std::span<const PlanVec> points, std::span<const uint32_t> ring, uint32_t a, uint32_t b, uint32_t c) {
  PlanVec pa = points[a], pb = points[b], pc = points[c];
  if (orient(pa, pb, pc) <= 0) return false;
  for (uint32_t idx : ring) {
    PlanVec p = points[idx];
    if (p == pa || p == pb || p == pc) continue;  // equal to a corner in both coordinates
    if (point_in_triangle(pa, pb, pc, p)) return false;
  }
  return true;
}

// Ear state is kept per ring position so that each corner is tested again only when something it
// depends on changed: its two neighbours, or the one ring point that last blocked it. Removing a point
// never blocks a corner, so the first position still in `unknown` after the cut is tested next; every
// position before it is known not to be an ear. The result is the same as restarting the search at
// position 0 after every cut.
std::vector<Triangle> ear_clip(std::span<const PlanVec> points, std::vector<uint32_t> ring) {
  std::vector<Triangle> out;
  const size_t n = ring.size();
  out.reserve(n > 2 ? n - 2 : 0);
  if (n < 3) return out;
  EarRing er(points, ring);
  StopPoll poll(64);
  while (er.alive > 3) {
    poll();
    if (er.unknown.empty()) {
      const uint32_t first = er.head;
      for (uint32_t k = er.next[first]; er.next[k] != first; k = er.next[k])
        out.push_back({ring[first], ring[k], ring[er.next[k]]});
      return out;
    }
    const uint32_t p = *er.unknown.begin();
    er.unknown.erase(er.unknown.begin());
    if (!er.test(p)) continue;
    out.push_back({ring[er.prev[p]], ring[p], ring[er.next[p]]});
    er.remove(p);
  }
  const uint32_t a = er.head, b = er.next[a], c = er.next[b];
  out.push_back({ring[a], ring[b], ring[c]});
  return out;
}

std::vector<Triangle> triangulate_with_holes(std::span<const PlanVec> outline,
                                             std::span<const std::vector<PlanVec>> holes) {
  if (outline.size() < 3) return {};
  double area2 = signed_area2(outline);
  if (area2 == 0) return {};
  std::vector<PlanVec> points(outline.begin(), outline.end());
  std::vector<uint32_t> ring(outline.size());
  std::iota(ring.begin(), ring.end(), 0u);
  if (!(area2 > 0)) std::reverse(ring.begin(), ring.end());

  struct HoleRing {
    std::vector<uint32_t> ring;
    double max_x;
  };
  std::vector<HoleRing> kept;
  for (const auto& hole : holes) {
    const uint32_t base = uint32_t(points.size());
    points.insert(points.end(), hole.begin(), hole.end());
    if (hole.size() < 3) continue;
    double hole_area2 = signed_area2(hole);
    if (hole_area2 == 0) continue;
    std::vector<uint32_t> hr(hole.size());
    std::iota(hr.begin(), hr.end(), base);
    if (hole_area2 > 0) std::reverse(hr.begin(), hr.end());  // NaN keeps the authored order
    kept.push_back({std::move(hr), 0});
  }
  for (HoleRing& hr : kept) hr.max_x = ring_max_x(points, hr.ring);
  std::stable_sort(kept.begin(), kept.end(),
                   [](const HoleRing& a, const HoleRing& b) { return total_less(b.max_x, a.max_x); });
  for (const HoleRing& hr : kept) bridge_hole(points, ring, hr.ring);
  return ear_clip(points, std::move(ring));
}

std::vector<Triangle> triangulate_polygon(std::span<const PlanVec> points) { return triangulate_with_holes(points, {}); }

}  // namespace quarlo::sector
