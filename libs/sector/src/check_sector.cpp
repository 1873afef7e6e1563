#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "check_steps.h"
#include "quarlo/core/number_text.h"
#include "quarlo/core/stop_flag.h"

// A sector's own tests. Each ring reports at most its first problem (too few points, zero area, a
// zero-length edge, a crossing); a sector with a value that is not finite reports that alone. Holes are
// then tested against the outline and the rings before them, each pair once, reported on the later ring.
// Two edges (or rings) whose boxes lie more than 1 mm apart cannot cross or touch, so only pairs whose
// boxes come that near are tested: found by a sweep over the edges sorted by their west side, and the
// first crossing pair in (i, j) order is the one reported, as a plain double loop would find it.

namespace quarlo::sector {
namespace {

constexpr double kTol = MATCH_TOLERANCE;

PlanVec first_of(Ring ring) { return ring.empty() ? PlanVec{} : ring[0]; }

bool all_finite(const SectorDef& sector) {
  if (!std::isfinite(sector.floor) || !std::isfinite(sector.ceiling)) return false;
  for (Ring ring : sector.rings())
    for (PlanVec p : ring)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

// Two edges meeting at one end cross only when one folds back onto the other.
std::optional<PlanVec> adjacent_edges_cross(Edge ei, Edge ej) {
  PlanVec p, s, q;
  if (distance(ei.b, ej.a) <= kTol) {
    p = ei.a, s = ei.b, q = ej.b;
  } else {  // edge 0 with the closing edge
    p = ej.a, s = ej.b, q = ei.b;
  }
  if (segment_distance(q, p, s) <= kTol) return q;
  if (segment_distance(p, s, q) <= kTol) return p;
  return std::nullopt;
}

// A box widened by the tolerance and a margin far above the rounding of the crossing tests: boxes of
// two edges or rings that do not meet cannot hold a crossing or a touch.
struct NearBox {
  PlanVec lo, hi;
  bool meets(const NearBox& o) const { return lo.x <= o.hi.x && o.lo.x <= hi.x && lo.y <= o.hi.y && o.lo.y <= hi.y; }
};

NearBox near_box(std::span<const PlanVec> points) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  NearBox b{{inf, inf}, {-inf, -inf}};
  for (PlanVec p : points) {
    b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y)};
    b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y)};
  }
  const double pad = 0.5 * kTol + 1e-9 * (1 + std::max({std::fabs(b.lo.x), std::fabs(b.lo.y), std::fabs(b.hi.x), std::fabs(b.hi.y)}));
  b.lo = {b.lo.x - pad, b.lo.y - pad};
  b.hi = {b.hi.x + pad, b.hi.y + pad};
  return b;
}

// The first pair (i < j, in that order) of the ring's edges that crosses, with its point. Adjacent
// pairs are always tested; the others only when their boxes meet.
std::optional<std::tuple<size_t, size_t, PlanVec>> first_crossing_pair(Ring ring) {
  const size_t n = ring.size();
  std::optional<std::tuple<size_t, size_t, PlanVec>> best;
  auto offer = [&](size_t i, size_t j) {
    if (best && std::pair(i, j) >= std::pair(std::get<0>(*best), std::get<1>(*best))) return;
    Edge ei = ring_edge(ring, i), ej = ring_edge(ring, j);
    bool adjacent = j == i + 1 || (i == 0 && j == n - 1);
    auto at = adjacent ? adjacent_edges_cross(ei, ej) : edges_cross(ei.a, ei.b, ej.a, ej.b);
    if (at) best = std::tuple(i, j, *at);
  };
  StopPoll poll(16);
  for (size_t i = 0; i + 1 < n; ++i) offer(i, i + 1);
  if (n > 2) offer(0, n - 1);
  std::vector<NearBox> boxes(n);
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) {
    Edge e = ring_edge(ring, i);
    const PlanVec ends[2] = {e.a, e.b};
    boxes[i] = near_box(ends);
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return boxes[a].lo.x < boxes[b].lo.x; });
  for (size_t k = 0; k < n; ++k, poll()) {
    const NearBox& a = boxes[order[k]];
    for (size_t m = k + 1; m < n && boxes[order[m]].lo.x <= a.hi.x; ++m) {
      const size_t i = std::min(order[k], order[m]), j = std::max(order[k], order[m]);
      bool adjacent = j == i + 1 || (i == 0 && j == n - 1);
      if (!adjacent && a.meets(boxes[order[m]])) offer(i, j);
    }
  }
  return best;
}

std::optional<Problem> check_polygon(size_t s, size_t k, Ring ring, size_t offset) {
  const std::string label = ring_label(s, k);
  const size_t n = ring.size();
  const PlanVec p0 = first_of(ring);
  if (n < 3) return Problem::error(s, std::nullopt, p0, fmt::format("{}: expected at least 3 points, got {}", label, n));
  if (std::fabs(signed_area2(ring) * 0.5) < 1e-6)
    return Problem::error(s, std::nullopt, p0, fmt::format("{}: the outline has zero area", label));
  for (size_t i = 0; i < n; ++i) {
    Edge e = ring_edge(ring, i);
    if (distance(e.a, e.b) <= kTol)
      return Problem::error(s, offset + i, e.a,
                            fmt::format("{}: edge {} has zero length (points {} and {} coincide)", label,
                                        offset + i + 1, i + 1, (i + 1) % n + 1));
  }
  if (auto hit = first_crossing_pair(ring)) {
    auto [i, j, at] = *hit;
    return Problem::error(s, offset + i, at,
                          fmt::format("{}: edge {} crosses edge {} at ({}, {})", label, offset + i + 1, offset + j + 1,
                                      number_text_nan(at.x), number_text_nan(at.y)));
  }
  return std::nullopt;
}

// The edge offsets of a sector's rings: 0 for the outline, then the point counts so far.
std::vector<size_t> ring_offsets(const SectorDef& sector) {
  std::vector<size_t> offsets(sector.ring_count());
  for (size_t k = 1; k < offsets.size(); ++k) offsets[k] = offsets[k - 1] + sector.ring(k - 1).size();
  return offsets;
}

void check_holes(const SectorDef& sector, size_t s, const std::vector<size_t>& offsets, std::vector<Problem>& out) {
  Ring outline = sector.ring(0);
  if (!is_valid_ring(outline)) return;
  std::vector<NearBox> boxes(sector.ring_count());
  for (size_t k = 0; k < boxes.size(); ++k) boxes[k] = near_box(sector.ring(k));
  StopPoll poll(16);
  for (size_t k = 1; k < sector.ring_count(); ++k, poll()) {
    Ring hole = sector.ring(k);
    if (!is_valid_ring(hole)) continue;
    if (!point_in_ring(hole[0], outline)) {
      out.push_back(Problem::error(s, offsets[k], hole[0],
                                   fmt::format("{}: the hole lies outside the outline", ring_label(s, k))));
      continue;
    }
    bool touched = false;
    for (size_t m = 0; m < k && !touched; ++m) {
      if (!boxes[k].meets(boxes[m])) continue;
      Ring other = sector.ring(m);
      for (size_t e = 0; e < hole.size() && !touched; ++e) {
        Edge he = ring_edge(hole, e);
        for (size_t f = 0; f < other.size(); ++f) {
          Edge oe = ring_edge(other, f);
          auto at = edges_cross(he.a, he.b, oe.a, oe.b);
          if (!at) continue;
          out.push_back(Problem::error(s, offsets[k] + e, *at,
                                       fmt::format("{}: edge {} touches {} at ({}, {})", ring_label(s, k),
                                                   offsets[k] + e + 1, ring_label(s, m), number_text_nan(at->x),
                                                   number_text_nan(at->y))));
          touched = true;
          break;
        }
      }
    }
  }
}

}  // namespace

std::string ring_label(size_t sector, size_t ring) {
  if (ring == 0) return fmt::format("sectors[{}].points", sector + 1);
  return fmt::format("sectors[{}].holes[{}]", sector + 1, ring);
}

std::optional<PlanVec> edges_cross(PlanVec a, PlanVec b, PlanVec c, PlanVec d) {
  if (auto hit = line_intersection(a, b, c, d); hit && hit->t >= 0 && hit->t <= 1 && hit->u >= 0 && hit->u <= 1)
    return PlanVec{a.x + (b.x - a.x) * hit->t, a.y + (b.y - a.y) * hit->t};
  if (segment_distance(c, a, b) <= kTol) return c;
  if (segment_distance(d, a, b) <= kTol) return d;
  if (segment_distance(a, c, d) <= kTol) return a;
  if (segment_distance(b, c, d) <= kTol) return b;
  return std::nullopt;
}

bool check_sector(const MapDef& def, size_t s, std::vector<Problem>& out) {
  const SectorDef& sector = def.sectors[s];
  const PlanVec p0 = first_point(sector);
  if (!all_finite(sector)) {
    out.push_back(Problem::error(s, std::nullopt, p0, fmt::format("sectors[{}]: a coordinate or height is not finite", s + 1)));
    return false;
  }
  const std::vector<size_t> offsets = ring_offsets(sector);
  bool outline_sound = true;
  for (size_t k = 0; k < sector.ring_count(); ++k) {
    if (auto problem = check_polygon(s, k, sector.ring(k), offsets[k])) {
      if (k == 0) outline_sound = false;
      out.push_back(std::move(*problem));
    }
  }
  check_holes(sector, s, offsets, out);
  if (sector.floor > sector.ceiling)
    out.push_back(Problem::error(s, std::nullopt, p0,
                                 fmt::format("sectors[{}]: ceiling {} is below floor {}", s + 1,
                                             number_text_nan(sector.ceiling), number_text_nan(sector.floor))));
  return outline_sound;
}

}  // namespace quarlo::sector
