// geometry.cpp: the script icons' geometry and the signed distances the atlas renders them by.
//
// Each icon is a union of 2-unit strokes (polylines and arcs) and fills. The star and the bolt are
// written as unions of convex pieces because the polygon inside test holds for convex shapes only.
#include "quarlo/ui_components/icons/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quarlo::ui {
namespace {

using Line = std::vector<Vec2>;

IconFill circle(Vec2 c, float r) { return IconFill{IconFillKind::Circle, r, c, {}, {}}; }
IconFill rounded(float x0, float y0, float x1, float y1, float r) {
  return IconFill{IconFillKind::RoundedRect, r, {}, Rect{{x0, y0}, {x1, y1}}, {}};
}
IconFill polygon(std::vector<Vec2> points) { return IconFill{IconFillKind::Polygon, 0, {}, {}, std::move(points)}; }

std::array<IconShape, kScriptIconCount + 1> build_shapes() {
  std::array<IconShape, kScriptIconCount + 1> s;
  auto at = [&](ScriptIcon i) -> IconShape& { return s[static_cast<uint8_t>(i)]; };
  using I = ScriptIcon;
  at(I::ChevronUp).polylines = {Line{{6, 15}, {12, 9}, {18, 15}}};
  at(I::ChevronDown).polylines = {Line{{6, 9}, {12, 15}, {18, 9}}};
  at(I::ChevronLeft).polylines = {Line{{15, 6}, {9, 12}, {15, 18}}};
  at(I::ChevronRight).polylines = {Line{{9, 6}, {15, 12}, {9, 18}}};
  at(I::Plus).polylines = {Line{{5, 12}, {19, 12}}, Line{{12, 5}, {12, 19}}};
  at(I::Minus).polylines = {Line{{5, 12}, {19, 12}}};
  at(I::X).polylines = {Line{{6, 6}, {18, 18}}, Line{{18, 6}, {6, 18}}};
  at(I::Check).polylines = {Line{{4.5f, 12.5f}, {9.5f, 17.5f}, {19.5f, 6.5f}}};
  at(I::ArrowUp).polylines = {Line{{12, 19}, {12, 5}}, Line{{5, 12}, {12, 5}, {19, 12}}};
  at(I::ArrowDown).polylines = {Line{{12, 5}, {12, 19}}, Line{{19, 12}, {12, 19}, {5, 12}}};
  at(I::ArrowLeft).polylines = {Line{{19, 12}, {5, 12}}, Line{{12, 19}, {5, 12}, {12, 5}}};
  at(I::ArrowRight).polylines = {Line{{5, 12}, {19, 12}}, Line{{12, 5}, {19, 12}, {12, 19}}};
  at(I::Dot).fills = {circle({12, 12}, 4)};
  at(I::Square).polylines = {Line{{5, 5}, {19, 5}, {19, 19}, {5, 19}, {5, 5}}};
  at(I::SquareFilled).fills = {rounded(4, 4, 20, 20, 3)};
  at(I::Play).polylines = {Line{{7, 4.5f}, {19, 12}, {7, 19.5f}, {7, 4.5f}}};
  at(I::Play).fills = {polygon({{7, 4.5f}, {19, 12}, {7, 19.5f}})};
  at(I::ChevronsUp).polylines = {Line{{7, 11}, {12, 6}, {17, 11}}, Line{{7, 18}, {12, 13}, {17, 18}}};
  at(I::Sliders).polylines = {Line{{21, 4}, {14, 4}},   Line{{10, 4}, {3, 4}},   Line{{21, 12}, {12, 12}},
                              Line{{8, 12}, {3, 12}},   Line{{21, 20}, {16, 20}}, Line{{12, 20}, {3, 20}},
                              Line{{14, 2}, {14, 6}},   Line{{8, 10}, {8, 14}},   Line{{16, 18}, {16, 22}}};
  at(I::Chart).polylines = {Line{{4, 20}, {4, 13}, {8, 13}, {8, 20}}, Line{{10, 20}, {10, 5}, {14, 5}, {14, 20}},
                            Line{{16, 20}, {16, 10}, {20, 10}, {20, 20}}, Line{{3, 20}, {21, 20}}};
  at(I::Power).polylines = {Line{{12, 2.5f}, {12, 11}}};
  at(I::Power).arcs = {IconArc{{12, 13}, 8, -55, 235}};
  at(I::Star).fills = {
      polygon({{14.98f, 8.4f}, {16.82f, 14.07f}, {12, 17.57f}, {7.18f, 14.07f}, {9.02f, 8.4f}}),
      polygon({{12, 3}, {14.29f, 9.35f}, {9.71f, 9.35f}}),
      polygon({{21.03f, 9.56f}, {15.71f, 13.71f}, {14.29f, 9.35f}}),
      polygon({{17.58f, 20.19f}, {12, 16.4f}, {15.71f, 13.71f}}),
      polygon({{6.42f, 20.19f}, {8.29f, 13.71f}, {12, 16.4f}}),
      polygon({{2.97f, 9.56f}, {9.71f, 9.35f}, {8.29f, 13.71f}})};
  at(I::Pause).fills = {rounded(6, 4.5f, 10, 19.5f, 1), rounded(14, 4.5f, 18, 19.5f, 1)};
  at(I::Restart).polylines = {Line{{4, 3.5f}, {4, 8.5f}, {9, 8.5f}}};
  at(I::Restart).arcs = {IconArc{{12, 12}, 8.5f, -145, 180}};
  at(I::Exit).polylines = {Line{{14, 4}, {19, 4}, {19, 20}, {14, 20}}, Line{{15, 12}, {4, 12}},
                           Line{{8, 8}, {4, 12}, {8, 16}}};
  at(I::Shield).polylines = {Line{{12, 21}, {6.5f, 18}, {4.5f, 14}, {4.5f, 6}, {12, 3}, {19.5f, 6}, {19.5f, 14},
                                  {17.5f, 18}, {12, 21}}};
  at(I::Volume).arcs = {IconArc{{13, 12}, 3.5f, -50, 50}, IconArc{{13, 12}, 7.5f, -50, 50}};
  at(I::Volume).fills = {rounded(3, 9, 8, 15, 1), polygon({{7, 9}, {12, 4.5f}, {12, 19.5f}, {7, 15}})};
  at(I::Monitor).polylines = {Line{{3, 4}, {21, 4}, {21, 16}, {3, 16}, {3, 4}}, Line{{12, 16}, {12, 20}},
                              Line{{8, 20}, {16, 20}}};
  at(I::Gamepad).polylines = {Line{{6.5f, 7}, {17.5f, 7}, {21, 15.5f}, {19, 18.5f}, {15.5f, 15.5f}, {8.5f, 15.5f},
                                   {5, 18.5f}, {3, 15.5f}, {6.5f, 7}},
                              Line{{8, 9.5f}, {8, 13}}, Line{{6.25f, 11.25f}, {9.75f, 11.25f}}};
  at(I::Gamepad).fills = {circle({15.5f, 10}, 1.25f), circle({17, 12.5f}, 1.25f)};
  at(I::Target).polylines = {Line{{12, 2}, {12, 6}}, Line{{12, 18}, {12, 22}}, Line{{2, 12}, {6, 12}},
                             Line{{18, 12}, {22, 12}}};
  at(I::Target).arcs = {IconArc{{12, 12}, 7.5f, 0, 360}};
  at(I::Target).fills = {circle({12, 12}, 1.5f)};
  at(I::Clock).polylines = {Line{{12, 7}, {12, 12}, {15.5f, 14}}};
  at(I::Clock).arcs = {IconArc{{12, 12}, 9, 0, 360}};
  at(I::Flame).polylines = {Line{{12, 2.5f}, {16.5f, 8}, {18.5f, 13}, {17.5f, 17.5f}, {14.5f, 20.5f}, {9.5f, 20.5f},
                                 {6.5f, 17.5f}, {5.5f, 13.5f}, {7.5f, 9}, {10, 12}, {12, 2.5f}}};
  at(I::Bolt).fills = {polygon({{13.5f, 2.5f}, {5, 13.5f}, {12.5f, 13.5f}}),
                       polygon({{11.5f, 10.5f}, {19, 10.5f}, {10.5f, 21.5f}})};
  at(I::Enter).polylines = {Line{{19, 5}, {19, 13}, {6, 13}}, Line{{10, 9}, {6, 13}, {10, 17}}};
  return s;
}

float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float cross(Vec2 u, Vec2 v) { return u.x * v.y - u.y * v.x; }
Vec2 sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }

}  // namespace

float segment_distance_squared(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 e = sub(b, a);
  const Vec2 pa = sub(p, a);
  const float ee = e.x * e.x + e.y * e.y;
  const float t = ee <= 0 ? 0.0f : std::clamp((pa.x * e.x + pa.y * e.y) / ee, 0.0f, 1.0f);
  const float dx = pa.x - e.x * t;
  const float dy = pa.y - e.y * t;
  return dx * dx + dy * dy;
}

const IconShape& script_icon_shape(ScriptIcon icon) {
  static const std::array<IconShape, kScriptIconCount + 1> shapes = build_shapes();
  return shapes[std::min<uint32_t>(static_cast<uint8_t>(icon), kScriptIconCount)];
}

float segment_distance(Vec2 p, Vec2 a, Vec2 b) { return std::sqrt(segment_distance_squared(p, a, b)); }

float arc_distance(Vec2 p, const IconArc& arc) {
  const Vec2 v = sub(p, arc.centre);
  const float sweep = std::clamp(arc.end - arc.start, 0.0f, 360.0f);
  const float angle = std::atan2(v.y, v.x) * 57.29578f;
  float rel = std::fmod(angle - arc.start, 360.0f);
  if (rel < 0) rel += 360;
  if (sweep >= 360 || rel <= sweep) return std::fabs(length(v) - arc.radius);
  float best = 0;
  bool first = true;
  for (float a : {arc.start, arc.end}) {
    const float r = a * 0.017453292f;
    const Vec2 end{arc.centre.x + arc.radius * std::cos(r), arc.centre.y + arc.radius * std::sin(r)};
    const float d = length(sub(p, end));
    best = first ? d : std::min(best, d);
    first = false;
  }
  return best;
}

float fill_distance(Vec2 p, const IconFill& f) {
  switch (f.kind) {
    case IconFillKind::Circle: return length(sub(p, f.centre)) - f.radius;
    case IconFillKind::RoundedRect: {
      const Vec2 m{(f.box.min.x + f.box.max.x) / 2, (f.box.min.y + f.box.max.y) / 2};
      const Vec2 h{f.box.width() / 2 - f.radius, f.box.height() / 2 - f.radius};
      const Vec2 w{std::fabs(p.x - m.x) - h.x, std::fabs(p.y - m.y) - h.y};
      return length({std::max(w.x, 0.0f), std::max(w.y, 0.0f)}) + std::min(std::max(w.x, w.y), 0.0f) - f.radius;
    }
    case IconFillKind::Polygon: break;
  }
  const std::vector<Vec2>& pts = f.points;
  const size_t n = pts.size();
  if (n == 0) return 3.4028235e38f;
  float area = 0;
  for (size_t i = 0; i < n; ++i) area += cross(pts[i], pts[(i + 1) % n]);
  const float o = area > 0 ? 1.0f : area < 0 ? -1.0f : 0.0f;
  float d2 = 3.4028235e38f;  // the root of the smallest square is the smallest distance
  bool inside = true;
  for (size_t i = 0; i < n; ++i) {
    const Vec2 a = pts[i];
    const Vec2 b = pts[i + 1 == n ? 0 : i + 1];
    d2 = std::min(d2, segment_distance_squared(p, a, b));
    if (cross(sub(b, a), sub(p, a)) * o < 0) inside = false;
  }
  const float d = std::sqrt(d2);
  return inside ? -d : d;
}

}  // namespace quarlo::ui
