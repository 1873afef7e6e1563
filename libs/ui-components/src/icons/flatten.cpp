// flatten.cpp: polylines from path commands. Quadratics are raised to cubics; cubics split at their
// middle until their controls lie within the tolerance of the chord (and project onto it); arcs go
// through the endpoint-to-centre conversion and are stepped at the angle whose chord strays from the
// larger radius by the tolerance.
#include "quarlo/ui_components/icons/flatten.h"

#include <algorithm>
#include <cmath>

namespace quarlo::ui {
namespace {

Vec2 mid(Vec2 a, Vec2 b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

struct Flattener {
  std::vector<Polyline> out;
  Polyline poly;
  Vec2 current;
  Vec2 start;

  void finish() {
    if (poly.points.size() >= 2) {
      out.push_back(std::move(poly));
      poly = Polyline{};
    } else {
      poly.points.clear();
      poly.closed = false;
    }
  }
};

float chord_distance(Vec2 p, Vec2 p0, Vec2 p3) {
  const float ex = p3.x - p0.x, ey = p3.y - p0.y;
  const float len = std::sqrt(ex * ex + ey * ey);
  const float px = p.x - p0.x, py = p.y - p0.y;
  if (len < 1e-9f) return std::sqrt(px * px + py * py);
  return std::fabs(px * ey - py * ex) / len;
}

bool projects_within(Vec2 p, Vec2 p0, Vec2 p3) {
  const float ex = p3.x - p0.x, ey = p3.y - p0.y;
  const float ee = ex * ex + ey * ey;
  const float t = ee == 0 ? 0.0f : ((p.x - p0.x) * ex + (p.y - p0.y) * ey) / ee;
  return t >= -0.01f && t <= 1.01f;
}

float angle_between(Vec2 a, Vec2 b) {
  const float r = std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y);
  return std::isfinite(r) ? r : 0.0f;
}

}  // namespace

void flatten_cubic(std::vector<Vec2>& out, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int depth, float tol) {
  const bool flat = depth >= 16 || (std::max(chord_distance(p1, p0, p3), chord_distance(p2, p0, p3)) <= tol &&
                                    projects_within(p1, p0, p3) && projects_within(p2, p0, p3));
  if (flat) {
    out.push_back(p3);
    return;
  }
  const Vec2 m0 = mid(p0, p1), m1 = mid(p1, p2), m2 = mid(p2, p3);
  const Vec2 q0 = mid(m0, m1), q1 = mid(m1, m2);
  const Vec2 c = mid(q0, q1);
  flatten_cubic(out, p0, m0, q0, c, depth + 1, tol);
  flatten_cubic(out, c, q1, m2, p3, depth + 1, tol);
}

void flatten_arc(std::vector<Vec2>& out, Vec2 a, float rx, float ry, bool large_arc, bool sweep, Vec2 b,
                 float rotation, float tol) {
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx < 1e-6f || ry < 1e-6f || (a.x == b.x && a.y == b.y)) {
    out.push_back(b);
    return;
  }
  const float phi = rotation * 0.017453292f;
  const float s = std::sin(phi), c = std::cos(phi);
  const float dx = (a.x - b.x) / 2, dy = (a.y - b.y) / 2;
  const float x1 = c * dx + s * dy;
  const float y1 = -s * dx + c * dy;
  const float lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  if (lambda > 1) {
    const float k = std::sqrt(lambda);
    rx *= k;
    ry *= k;
  }
  const float rx2 = rx * rx, ry2 = ry * ry;
  const float num = std::max(rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1, 0.0f);
  const float den = rx2 * y1 * y1 + ry2 * x1 * x1;
  float k = den > 0 ? std::sqrt(num / den) : 0.0f;
  if (large_arc == sweep) k = -k;
  const float cx1 = k * rx * y1 / ry;
  const float cy1 = -k * ry * x1 / rx;
  const float cx = c * cx1 - s * cy1 + (a.x + b.x) / 2;
  const float cy = s * cx1 + c * cy1 + (a.y + b.y) / 2;
  const Vec2 u{(x1 - cx1) / rx, (y1 - cy1) / ry};
  const Vec2 v{(-x1 - cx1) / rx, (-y1 - cy1) / ry};
  const float theta1 = angle_between({1, 0}, u);
  float dtheta = angle_between(u, v);
  if (!sweep && dtheta > 0) dtheta -= 6.2831855f;
  if (sweep && dtheta < 0) dtheta += 6.2831855f;
  const float step = 2 * std::acos(1 - std::min(tol / std::max(rx, ry), 1.0f));
  uint32_t n = 1024;
  if (step > 1e-6f) {
    const float want = std::ceil(std::fabs(dtheta) / step);
    n = want >= 1024.0f ? 1024u : std::max(uint32_t(want), 1u);  // saturating, then 1..1024
  }
  for (uint32_t i = 1; i < n; ++i) {
    const float t = theta1 + dtheta * float(i) / float(n);
    const float ct = std::cos(t) * rx, st = std::sin(t) * ry;
    out.push_back({c * ct - s * st + cx, s * ct + c * st + cy});
  }
  out.push_back(b);
}

std::vector<Polyline> flatten_path(std::span<const PathCmd> commands, float tolerance) {
  const float tol = std::max(tolerance, 0.0001f);
  Flattener f;
  for (const PathCmd& cmd : commands) {
    std::vector<Vec2>& pts = f.poly.points;
    if (cmd.kind != PathCmdKind::MoveTo && pts.empty()) pts.push_back(f.current);
    switch (cmd.kind) {
      case PathCmdKind::MoveTo:
        f.finish();
        f.poly.points.push_back(cmd.to);
        f.current = f.start = cmd.to;
        break;
      case PathCmdKind::LineTo:
        pts.push_back(cmd.to);
        f.current = cmd.to;
        break;
      case PathCmdKind::CubicTo:
        flatten_cubic(pts, f.current, cmd.c1, cmd.c2, cmd.to, 0, tol);
        f.current = cmd.to;
        break;
      case PathCmdKind::QuadTo: {
        constexpr float k = 0.6666667f;
        const Vec2 p0 = f.current;
        const Vec2 c1{p0.x + (cmd.c1.x - p0.x) * k, p0.y + (cmd.c1.y - p0.y) * k};
        const Vec2 c2{cmd.to.x + (cmd.c1.x - cmd.to.x) * k, cmd.to.y + (cmd.c1.y - cmd.to.y) * k};
        flatten_cubic(pts, p0, c1, c2, cmd.to, 0, tol);
        f.current = cmd.to;
        break;
      }
      case PathCmdKind::ArcTo:
        flatten_arc(pts, f.current, cmd.rx, cmd.ry, cmd.large_arc, cmd.sweep, cmd.to, cmd.rotation, tol);
        f.current = cmd.to;
        break;
      case PathCmdKind::Close:
        f.poly.closed = true;
        if (pts.size() == 1) pts.push_back(f.start);
        f.finish();
        f.current = f.start;
        break;
    }
  }
  f.finish();
  return std::move(f.out);
}

}  // namespace quarlo::ui
