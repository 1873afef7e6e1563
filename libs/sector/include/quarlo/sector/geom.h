// geom.h: plan vectors and the plan primitives (orientation, closest points, intersections, areas, the
// even-odd point test) in exact f64 with + - * / and square roots only.
#pragma once

#include <optional>
#include <span>

namespace quarlo::sector {

struct SectorDef;

// A plan point or vector, meters: x east, y north.
struct PlanVec {
  double x = 0;
  double y = 0;
  friend bool operator==(const PlanVec&, const PlanVec&) = default;
};

inline PlanVec operator+(PlanVec a, PlanVec b) { return {a.x + b.x, a.y + b.y}; }
inline PlanVec operator-(PlanVec a, PlanVec b) { return {a.x - b.x, a.y - b.y}; }
inline PlanVec operator*(PlanVec a, double s) { return {a.x * s, a.y * s}; }

double dot(PlanVec a, PlanVec b);    // a.x*b.x + a.y*b.y
double cross(PlanVec a, PlanVec b);  // a.x*b.y - a.y*b.x
double length(PlanVec v);
double distance(PlanVec a, PlanVec b);

// Two plan points match when they are at most this far apart (the bound included), meters.
inline constexpr double MATCH_TOLERANCE = 0.001;

// cross(b - a, c - a): above 0 when c lies left of a -> b, below 0 when right, 0 when collinear.
double orient(PlanVec a, PlanVec b, PlanVec c);

struct SegmentPoint {
  double t = 0;   // 0 .. 1 along a -> b
  PlanVec point;  // a + (b - a) * t
};
// The point of segment a-b nearest p; (0, a) for a zero-length segment.
SegmentPoint closest_on_segment(PlanVec p, PlanVec a, PlanVec b);
double segment_distance(PlanVec p, PlanVec a, PlanVec b);
double segment_distance2(PlanVec p, PlanVec a, PlanVec b);  // squared, without the square root

struct LineHit {
  double t = 0;  // along p0 -> p1
  double u = 0;  // along q0 -> q1
};
// Where the lines through p0-p1 and q0-q1 meet; none when parallel. Neither parameter is range-checked.
std::optional<LineHit> line_intersection(PlanVec p0, PlanVec p1, PlanVec q0, PlanVec q1);

// a when t == 0, b when t == 1 (bit for bit), else a + (b - a) * t.
PlanVec point_at(PlanVec a, PlanVec b, double t);

struct Edge {
  PlanVec a;
  PlanVec b;
};
// Edge i of a ring: ring[i] -> ring[(i + 1) mod n]; i must be below n.
Edge ring_edge(std::span<const PlanVec> ring, size_t i);

// Twice the signed area (shoelace): positive for a counter-clockwise ring.
double signed_area2(std::span<const PlanVec> ring);
// More than 2 points and a signed area that is not 0 (a NaN area passes).
bool is_valid_ring(std::span<const PlanVec> ring);

// The even-odd test, half-open: points on west and south sides of a box are inside, east and north out.
bool point_in_ring(PlanVec p, std::span<const PlanVec> ring);
// The even-odd test over the outline and every hole together: a point in a hole is outside.
bool point_in_sector_def(PlanVec p, const SectorDef& sector);

}  // namespace quarlo::sector
