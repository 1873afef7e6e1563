#include "quarlo/sector/geom.h"

#include <cmath>

#include "even_odd.h"
#include "plan_ops.h"
#include "quarlo/sector/def.h"

// Every function here is a plain formula in + - * / and square roots, in the written order of
// operations; the target is built without contracted multiply-adds, so results agree bit for bit.

namespace quarlo::sector {

double dot(PlanVec a, PlanVec b) { return a.x * b.x + a.y * b.y; }
double cross(PlanVec a, PlanVec b) { return plan::cross(a, b); }
double length(PlanVec v) { return std::sqrt(dot(v, v)); }
double distance(PlanVec a, PlanVec b) { return length(a - b); }

double orient(PlanVec a, PlanVec b, PlanVec c) { return plan::orient(a, b, c); }

namespace {

// Clamps to 0 .. 1; NaN stays NaN, so callers' range tests fail on it.
double clamp01(double t) {
  if (t < 0) return 0;
  if (t > 1) return 1;
  return t;
}

}  // namespace

SegmentPoint closest_on_segment(PlanVec p, PlanVec a, PlanVec b) {
  PlanVec d = b - a;
  double dd = dot(d, d);
  if (dd <= 0) return {0, a};
  double t = clamp01(dot(p - a, d) / dd);
  return {t, a + d * t};
}

double segment_distance(PlanVec p, PlanVec a, PlanVec b) {
  return distance(p, closest_on_segment(p, a, b).point);
}

double segment_distance2(PlanVec p, PlanVec a, PlanVec b) {
  PlanVec d = b - a;
  double c = dot(d, d);
  double t = c > 0 ? clamp01(dot(p - a, d) / c) : 0;
  double ex = a.x + d.x * t - p.x;
  double ey = a.y + d.y * t - p.y;
  return ex * ex + ey * ey;
}

std::optional<LineHit> line_intersection(PlanVec p0, PlanVec p1, PlanVec q0, PlanVec q1) {
  return plan::line_intersection(p0, p1, q0, q1);
}

PlanVec point_at(PlanVec a, PlanVec b, double t) {
  if (t == 0) return a;
  if (t == 1) return b;
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

Edge ring_edge(std::span<const PlanVec> ring, size_t i) { return {ring[i], ring[(i + 1) % ring.size()]}; }

double signed_area2(std::span<const PlanVec> ring) {
  double sum = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    Edge e = ring_edge(ring, i);
    sum += e.a.x * e.b.y - e.b.x * e.a.y;
  }
  return sum;
}

bool is_valid_ring(std::span<const PlanVec> ring) { return ring.size() > 2 && signed_area2(ring) != 0; }

bool point_in_ring(PlanVec p, std::span<const PlanVec> ring) {
  bool inside = false;
  for (size_t i = 0; i < ring.size(); ++i) {
    Edge e = ring_edge(ring, i);
    if (even_odd_flip(p, e.a, e.b)) inside = !inside;
  }
  return inside;
}

bool point_in_sector_def(PlanVec p, const SectorDef& sector) {
  bool inside = false;
  for (Ring ring : sector.rings())
    if (point_in_ring(p, ring)) inside = !inside;
  return inside;
}

}  // namespace quarlo::sector
