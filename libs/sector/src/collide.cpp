#include "quarlo/sector/collide.h"

#include <algorithm>
#include <cmath>

#include "quarlo/sector/locate.h"
#include "quarlo/sector/map.h"

// A move is at most four sweeps: each stops 1e-6 m short of the contact and slides the rest along the
// line, unless the slide runs into a line hit earlier (a corner) or against the requested direction.
// Gravity is never applied here; fall never moves in the plan.

namespace quarlo::sector {
namespace {

constexpr double kGap = 1e-6;
constexpr double kApproach = -1e-12;
constexpr double kHeightTolerance = 1e-9;
constexpr int kMaxSweeps = 4;

}  // namespace

std::optional<SegmentContact> sweep_circle_segment(PlanVec p, PlanVec d, PlanVec a, PlanVec b, double r) {
  std::optional<SegmentContact> kept;
  auto offer = [&](double t, PlanVec n) {
    if (!kept || t < kept->t) kept = SegmentContact{t, n};
  };
  const PlanVec e = b - a;
  const double len = length(e);
  if (len > 0) {
    PlanVec n{-e.y / len, e.x / len};
    double dist = dot(p - a, n);
    if (dist < 0) {
      n = n * -1.0;
      dist = -dist;
    }
    const double vn = dot(d, n);
    if (vn < kApproach) {
      const double t = r >= dist ? 0.0 : (dist - r) / (-vn);
      if (t <= 1) {
        const PlanVec c = p + d * t;
        const double s = dot(c - a, e) / (len * len);
        if (s >= 0 && s <= 1) offer(t, n);
      }
    }
  }
  for (PlanVec q : {a, b}) {
    const PlanVec m = p - q;
    const double f = dot(d, m);
    if (!(f < kApproach)) continue;
    const double c0 = dot(m, m) - r * r;
    if (c0 <= 0) {
      const double g = length(m);
      if (g > 0) offer(0, m * (1 / g));
      continue;
    }
    const double g = dot(d, d);
    const double disc = f * f - g * c0;
    if (disc < 0) continue;
    const double t = (-f - std::sqrt(disc)) / g;
    if (!(t >= 0 && t <= 1)) continue;
    const PlanVec nv = (p + d * t) - q;
    const double h = length(nv);
    if (h > 0) offer(t, nv * (1 / h));
  }
  return kept;
}

bool line_blocks_body(const SectorMap& map, size_t l, const Body& body) {
  const SectorLine& line = map.lines()[l];
  if (!line.back) return true;
  if (map.line_blocking(l)) return true;
  const double bottom = std::max(map.floor(line.sector), map.floor(*line.back));
  const double top = std::min(map.ceiling(line.sector), map.ceiling(*line.back));
  if (bottom - body.z > body.step + kHeightTolerance) return true;
  return body.height - kHeightTolerance > top - std::max(body.z, bottom);
}

std::optional<SweepHit> sweep_circle(const SectorMap& map, const Body& body, PlanVec p, PlanVec d) {
  const double r = body.radius > 0 ? body.radius : 0.0;  // NaN counts as 0
  const double margin = r + kGap;
  const PlanVec q = p + d;
  const PlanVec lo{std::min(p.x, q.x) - margin, std::min(p.y, q.y) - margin};
  const PlanVec hi{std::max(p.x, q.x) + margin, std::max(p.y, q.y) + margin};
  std::optional<SweepHit> best;
  for (uint32_t l : map.grid().lines_in_box(lo, hi)) {
    if (!line_blocks_body(map, l, body)) continue;
    const SectorLine& line = map.lines()[l];
    auto contact = sweep_circle_segment(p, d, line.a, line.b, r);
    if (contact && (!best || contact->t < best->t)) best = SweepHit{contact->normal, contact->t, l};
  }
  return best;
}

MapLine facing_map_line(const SectorMap& map, size_t l, PlanVec p) {
  const SectorLine& line = map.lines()[l];
  if (line.twin && orient(line.a, line.b, p) < 0) return map.map_line(*line.twin);
  return map.map_line(l);
}

void SectorMap::place(Body& body, double x, double y) const {
  body.x = x;
  body.y = y;
  body.sector = sector_at({x, y});
  body.vz = 0;
  if (body.sector) {
    body.z = support_range(*this, body).floor;
    body.on_ground = true;
  }
}

std::optional<MapLine> SectorMap::move_body(Body& body, double dx, double dy) const {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
  if (!body.sector) body.sector = sector_at({body.x, body.y});
  const PlanVec start{body.x, body.y};
  const PlanVec wish{dx, dy};
  PlanVec pos = start;
  PlanVec rem = wish;
  std::optional<MapLine> first;
  std::array<PlanVec, kMaxSweeps> normals;
  size_t normal_count = 0;
  for (int k = 0; k < kMaxSweeps; ++k) {
    if (dot(rem, rem) <= 0) break;
    auto hit = sweep_circle(*this, body, pos, rem);
    if (!hit) {
      pos = pos + rem;
      break;
    }
    if (!first) first = facing_map_line(*this, hit->line, pos);
    pos = pos + rem * std::max(hit->t - kGap / length(rem), 0.0);
    if (k == kMaxSweeps - 1) break;
    PlanVec slide = rem * (1 - hit->t);
    const double into = dot(slide, hit->normal);
    if (into < 0) slide = slide - hit->normal * into;
    bool corner = false;
    for (size_t i = 0; i < normal_count; ++i) corner = corner || dot(slide, normals[i]) < kApproach;
    if (corner) break;
    if (dot(slide, wish) <= 0) break;
    normals[normal_count++] = hit->normal;
    rem = slide;
  }
  body.x = pos.x;
  body.y = pos.y;
  std::optional<size_t> s;
  if (body.sector) s = follow_segment(*this, *body.sector, start, pos);
  if (!s) s = sector_at(pos);
  if (s) body.sector = s;
  const double floor = support_range(*this, body).floor;
  if (floor > body.z) {
    body.z = floor;
    body.vz = std::max(body.vz, 0.0);
    body.on_ground = true;
  }
  return first;
}

void SectorMap::fall(Body& body, double dt, double gravity) const {
  if (!body.sector) body.sector = sector_at({body.x, body.y});
  if (!body.sector) return;
  double h = std::isfinite(dt) ? dt : 0.0;
  h = std::max(h, 0.0);
  const Support support = support_range(*this, body);
  if (body.on_ground && body.vz <= 0 && body.z - support.floor <= body.step + kHeightTolerance) {
    body.z = support.floor;
    body.vz = 0;
  } else {
    body.vz = body.vz - gravity * h;
    body.z = body.z + body.vz * h;
    if (support.floor >= body.z) {
      body.z = support.floor;
      body.vz = std::max(body.vz, 0.0);
      body.on_ground = true;
    } else {
      body.on_ground = false;
    }
  }
  if (body.z + body.height > support.ceiling) {
    body.z = std::max(support.ceiling - body.height, support.floor);
    body.vz = std::min(body.vz, 0.0);
  }
}

}  // namespace quarlo::sector
