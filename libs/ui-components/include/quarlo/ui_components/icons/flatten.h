// flatten.h: path commands turned into polylines, curves and arcs subdivided within a tolerance.
#pragma once

#include <span>
#include <vector>

#include "quarlo/ui_components/icons/path.h"
#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

// Always two or more points.
struct Polyline {
  std::vector<Vec2> points;
  bool closed = false;  // the subpath ended with a close
};

// Polylines in the order their subpaths end; the tolerance is raised to at least 0.0001.
std::vector<Polyline> flatten_path(std::span<const PathCmd> commands, float tolerance);

// Points of one cubic after p0 (which the caller placed), by midpoint subdivision to depth 16.
void flatten_cubic(std::vector<Vec2>& out, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int depth, float tolerance);

// Points of one elliptical arc after its start, at most 1024, the last exactly `end`.
void flatten_arc(std::vector<Vec2>& out, Vec2 start, float rx, float ry, bool large_arc, bool sweep, Vec2 end,
                 float rotation, float tolerance);

}  // namespace quarlo::ui
