// raster.cpp: the icon rasteriser. Each pixel centre takes the distance to the nearest stroke capsule or
// fill edge (negative inside a fill), and coverage falls from full to none across one pixel around it.
// Stroke segments are culled per row by their widened vertical extent and per pixel by their widened
// horizontal extent; fill edges are measured at every pixel. Nothing is allocated per pixel.
#include "quarlo/ui_components/icons/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarlo::ui {

namespace {

// The body of `point_segment_distance`, kept in this file so the pixel loop inlines it.
inline float segment_distance_at(Vec2 p, Vec2 a, Vec2 b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float dd = dx * dx + dy * dy;
  const float t = dd > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / dd, 0.0f, 1.0f) : 0.0f;
  const float ex = p.x - (a.x + dx * t), ey = p.y - (a.y + dy * t);
  return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

float point_segment_distance(Vec2 p, Vec2 a, Vec2 b) { return segment_distance_at(p, a, b); }

int winding_number(Vec2 p, std::span<const Segment> segments) {
  int w = 0;
  for (const Segment& s : segments) {
    const float cross = (s.b.x - s.a.x) * (p.y - s.a.y) - (p.x - s.a.x) * (s.b.y - s.a.y);
    if (s.a.y <= p.y && p.y < s.b.y && cross > 0) {
      ++w;
    } else if (s.b.y <= p.y && p.y < s.a.y && cross < 0) {
      --w;
    }
  }
  return w;
}

void polyline_segments(std::vector<Segment>& out, std::span<const Polyline> polylines, float scale, Vec2 offset,
                       bool force_close, float half_width) {
  const float grow = half_width + 0.5f;
  auto map = [&](Vec2 p) { return Vec2{p.x * scale + offset.x, p.y * scale + offset.y}; };
  auto add = [&](Vec2 a, Vec2 b) {
    out.push_back(Segment{a, b, half_width, std::min(a.y, b.y) - grow, std::max(a.y, b.y) + grow});
  };
  for (const Polyline& line : polylines) {
    const auto& pts = line.points;
    for (size_t i = 1; i < pts.size(); ++i) add(map(pts[i - 1]), map(pts[i]));
    if ((force_close || line.closed) && pts.size() > 2) add(map(pts.back()), map(pts.front()));
  }
}

std::vector<uint8_t> rasterize_path_icon(const PathIcon& icon, uint32_t size) {
  std::vector<uint8_t> out(size_t(size) * size, 0);
  if (size == 0) return out;
  const ViewBox& vb = icon.view_box;
  const float n = float(size);
  const float s = n / std::max(std::max(vb.width, vb.height), 1e-6f);
  const Vec2 offset{(n - vb.width * s) * 0.5f - vb.x * s, (n - vb.height * s) * 0.5f - vb.y * s};

  std::vector<Segment> strokes;
  for (const PathStroke& st : icon.strokes)
    polyline_segments(strokes, st.polylines, s, offset, false, std::max(st.width * s, 1.5f) * 0.5f);
  std::vector<std::vector<Segment>> fills;
  for (const auto& fill : icon.fills) {
    fills.emplace_back();
    polyline_segments(fills.back(), fill, s, offset, true, 0);
  }

  // A row's candidates carry their widened horizontal extent, so the per-pixel cull is two compares.
  struct Candidate {
    const Segment* seg;
    float x_min;
    float x_max;
  };
  std::vector<Candidate> row;
  for (uint32_t y = 0; y < size; ++y) {
    const float yc = float(y) + 0.5f;
    row.clear();
    for (const Segment& sg : strokes) {
      if (!(sg.y_min <= yc && yc <= sg.y_max)) continue;
      const float reach = sg.half_width + 0.5f;
      row.push_back(Candidate{&sg, std::min(sg.a.x, sg.b.x) - reach, std::max(sg.a.x, sg.b.x) + reach});
    }
    for (uint32_t x = 0; x < size; ++x) {
      const float xc = float(x) + 0.5f;
      const Vec2 p{xc, yc};
      float d = std::numeric_limits<float>::max();
      for (const Candidate& c : row) {
        if (c.x_min > xc || c.x_max < xc) continue;
        d = std::min(d, segment_distance_at(p, c.seg->a, c.seg->b) - c.seg->half_width);
      }
      for (const auto& outline : fills) {
        if (outline.empty()) continue;
        float e = std::numeric_limits<float>::max();
        for (const Segment& sg : outline) e = std::min(e, segment_distance_at(p, sg.a, sg.b));
        if (winding_number(p, outline) != 0) e = -e;
        d = std::min(d, e);
      }
      const float cov = std::clamp(0.5f - d, 0.0f, 1.0f);
      out[size_t(y) * size + x] = uint8_t(std::clamp(std::round(cov * 255), 0.0f, 255.0f));
    }
  }
  return out;
}

}  // namespace quarlo::ui
