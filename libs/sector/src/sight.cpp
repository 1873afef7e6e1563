#include <algorithm>
#include <cmath>

#include "crossing.h"
#include "quarlo/core/check.h"
#include "quarlo/sector/locate.h"
#include "quarlo/sector/map.h"
#include "trace_walk.h"

// The three walks follow a plan segment from sector to sector with crossing_out: the line a segment
// leaves by at the smallest parameter, ties to the earlier line of the sector's list, so at a vertex
// where a portal and a wall meet the earlier line decides. Each walk takes at most lines + 1 steps.

namespace quarlo::sector {
namespace {

constexpr double kHeightTolerance = 1e-9;

bool within_heights(const SectorMap& map, size_t s, double z) {
  return map.floor(s) - kHeightTolerance <= z && z <= map.ceiling(s) + kHeightTolerance;
}

size_t back_of(const SectorLine& line) {
  QUARLO_CHECK(line.back.has_value(), "a line with an opening has no back sector");
  return *line.back;
}

}  // namespace

const char* trace_kind_word(TraceKind kind) {
  switch (kind) {
    case TraceKind::None: return "none";
    case TraceKind::Wall: return "wall";
    case TraceKind::Floor: return "floor";
    case TraceKind::Ceiling: return "ceiling";
    case TraceKind::Sky: return "sky";
  }
  return "none";
}

bool SectorMap::sight(MapPoint p1, MapPoint p2) const {
  const PlanVec a{p1.x, p1.y}, b{p2.x, p2.y};
  auto start = sector_at(a);
  if (!start) return false;
  size_t s = *start;
  if (!within_heights(*this, s, p1.z)) return false;
  double t_min = 0;
  for (size_t step = 0; step <= lines_.size(); ++step) {
    auto c = crossing_out(*this, s, a, b, t_min);
    if (!c) return within_heights(*this, s, p2.z);
    // The opening and the opaque flag of the crossed line, as opening() and line_opaque() give them.
    const SectorLine& line = lines_[c->line];
    if (!line.back) return false;
    const size_t back = *line.back;
    const double bottom = std::max(floor(line.sector), floor(back));
    const double top = std::min(ceiling(line.sector), ceiling(back));
    const double z = p1.z + (p2.z - p1.z) * c->t;
    if ((line_walls_[c->line] & kLineOpaque) != 0) return false;
    if (z < bottom - kHeightTolerance || z > top + kHeightTolerance) return false;
    s = back;
    t_min = c->t;
  }
  return false;
}

Trace SectorMap::trace(MapPoint o, MapPoint d, double max) const {
  auto s = sector_at({o.x, o.y});
  if (!s) return Trace{std::nullopt, std::nullopt, o.x, o.y, o.z, TraceKind::None};
  return trace_from(*this, *s, o, d, max);
}

std::optional<MapPoint> trace_reach(MapPoint dir, double max) {
  const double len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  if (!(len > 0) || !(max > 0) || !std::isfinite(max)) return std::nullopt;
  const double scale = max / len;
  return MapPoint{dir.x * scale, dir.y * scale, dir.z * scale};
}

TraceStop walk_trace(const SectorMap& map, size_t s, MapPoint o, MapPoint dir, double max) {
  const std::optional<MapPoint> d = trace_reach(dir, max);
  if (!d) return TraceStop{s, TraceStop::kNoLine, o, TraceKind::None};
  return walk_along(map, s, o, *d);
}

TraceStop walk_along(const SectorMap& map, size_t s, MapPoint o, MapPoint d) {
  const PlanVec a{o.x, o.y}, b{o.x + d.x, o.y + d.y};
  double t_min = 0;
  for (size_t step = 0; step <= map.lines().size(); ++step) {
    auto c = crossing_out(map, s, a, b, t_min);
    const double t_exit = c ? c->t : 1;
    if (d.z != 0) {
      const bool down = d.z < 0;
      const double plane = down ? map.floor(s) : map.ceiling(s);
      const TraceKind kind = down ? TraceKind::Floor : map.def().sectors[s].sky ? TraceKind::Sky : TraceKind::Ceiling;
      double t_plane = (plane - o.z) / d.z;
      if (t_plane < t_min) t_plane = t_min;
      if (t_exit >= t_plane)
        return TraceStop{s, TraceStop::kNoLine, {o.x + d.x * t_plane, o.y + d.y * t_plane, plane}, kind};
    }
    if (!c) return TraceStop{s, TraceStop::kNoLine, {o.x + d.x, o.y + d.y, o.z + d.z}, TraceKind::None};
    const MapPoint p{o.x + d.x * c->t, o.y + d.y * c->t, o.z + d.z * c->t};
    auto open = map.opening(c->line);
    if (!open) return TraceStop{s, c->line, p, TraceKind::Wall};
    const size_t back = back_of(map.lines()[c->line]);
    const bool above = p.z > open->top + kHeightTolerance;
    if (above && map.def().sectors[s].sky && map.def().sectors[back].sky) return TraceStop{s, c->line, p, TraceKind::Sky};
    if (map.line_opaque(c->line) || p.z < open->bottom - kHeightTolerance || above)
      return TraceStop{s, c->line, p, TraceKind::Wall};
    s = back;
    t_min = c->t;
  }
  return TraceStop{s, TraceStop::kNoLine, o, TraceKind::None};
}

Trace trace_from(const SectorMap& map, size_t s, MapPoint o, MapPoint dir, double max) {
  const TraceStop stop = walk_trace(map, s, o, dir, max);
  std::optional<MapLine> line;
  if (stop.line != TraceStop::kNoLine) line = map.map_line(stop.line);
  return Trace{stop.sector, line, stop.at.x, stop.at.y, stop.at.z, stop.kind};
}

std::optional<MapLine> SectorMap::use_line(const Body& body, double angle, double reach) const {
  const PlanVec a{body.x, body.y};
  const PlanVec b = a + PlanVec{std::cos(angle), std::sin(angle)} * reach;
  auto start = body.sector ? body.sector : sector_at(a);
  if (!start) return std::nullopt;
  size_t s = *start;
  double t_min = 0;
  for (size_t step = 0; step <= lines_.size(); ++step) {
    auto c = crossing_out(*this, s, a, b, t_min);
    if (!c) return std::nullopt;
    MapLine line = map_line(c->line);
    auto open = opening(c->line);
    if (!open) return line;
    if (line.tag != 0) return line;
    if (open->top - open->bottom <= kHeightTolerance) return line;
    s = back_of(lines_[c->line]);
    t_min = c->t;
  }
  return std::nullopt;
}

}  // namespace quarlo::sector
