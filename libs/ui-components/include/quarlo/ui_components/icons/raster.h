// raster.h: a path icon rendered by signed distance into a square of 8-bit coverage values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quarlo/ui_components/icons/path_icon.h"

namespace quarlo::ui {

// In pixel space; y_min and y_max are the extent widened by half_width + 0.5.
struct Segment {
  Vec2 a;
  Vec2 b;
  float half_width = 0;
  float y_min = 0;
  float y_max = 0;
};

// size x size bytes, rows from the top: strokes as capsules no thinner than 1.5 pixels, fills by the
// non-zero rule (a contour inside another, wound the other way, is a hole).
std::vector<uint8_t> rasterize_path_icon(const PathIcon& icon, uint32_t size);

// Appends the segments of the polylines mapped by p * scale + offset; closed (or forced closed)
// polylines of more than two points get their closing segment.
void polyline_segments(std::vector<Segment>& out, std::span<const Polyline> polylines, float scale, Vec2 offset,
                       bool force_close, float half_width);

float point_segment_distance(Vec2 p, Vec2 a, Vec2 b);

// Crossing rule with half-open spans; non-zero is inside.
int winding_number(Vec2 p, std::span<const Segment> segments);

}  // namespace quarlo::ui
