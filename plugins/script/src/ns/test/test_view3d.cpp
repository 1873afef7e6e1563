// test_view3d.cpp: picks, the view flood and billboard checks over the last frame's 3D view.
//
// Everything is computed in double precision from the frame's single-precision camera and billboards,
// against the maps as they stand now (after the frame's movers). The flood walks sectors through open
// portals, narrowing a window of horizontal view tangents; a sector may be entered more than once, so
// the walk stops after a fixed number of visits and repeated parts are dropped at the end.
#include "ns/test/test_view3d.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame.h"
#include "ns/map/mesh_sync.h"
#include "quarlo/render/billboard3d.h"
#include "quarlo/render/view3d.h"
#include "quarlo/render/world3d.h"
#include "quarlo/sector/map.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

using sector::MapPoint;

constexpr double kHeightEps = 1e-9;     // meters: heights closer than this are equal
constexpr double kNearDepth = 0.05;     // meters: the flood cuts lines nearer than this to the eye plane
constexpr size_t kMaxFloodVisits = 4096;

MapPoint wide(math::Vec3 v) { return {double{v.x}, double{v.y}, double{v.z}}; }
MapPoint add(MapPoint a, MapPoint b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MapPoint sub(MapPoint a, MapPoint b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MapPoint scaled(MapPoint a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(MapPoint a, MapPoint b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
MapPoint cross(MapPoint a, MapPoint b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(MapPoint a) { return std::sqrt(dot(a, a)); }

MapPoint eye_of(const render::Camera3D& c) { return {double{c.x}, double{c.y}, double{c.z}}; }

bool sky_ceiling(const sector::SectorMap& map, size_t sector) {
  return sector < map.def().sectors.size() && map.def().sectors[sector].sky;
}

// The part of a line a hit at height z lands on, against the line's opening.
std::string_view hit_part(const sector::SectorMap& map, size_t line, double z) {
  std::optional<sector::Opening> o = map.opening(line);
  if (!o) return "middle";
  if (z < o->bottom - kHeightEps) return "lower";
  if (z > o->top + kHeightEps) return "upper";
  return "middle";
}

// Distance along the ray to the billboard's quad, or none.
std::optional<double> quad_hit(const PickRay& ray, const render::QuadCorners& q) {
  MapPoint c0 = wide(q[0]);
  MapPoint e1 = sub(wide(q[1]), c0), e2 = sub(wide(q[3]), c0);
  MapPoint n = cross(e1, e2);
  double facing = dot(n, ray.dir);
  if (std::abs(facing) < 1e-12) return std::nullopt;
  double s = dot(n, sub(c0, ray.eye)) / facing;
  if (!(s > 0)) return std::nullopt;
  MapPoint rel = sub(add(ray.eye, scaled(ray.dir, s)), c0);
  double u = dot(rel, e1) / dot(e1, e1), v = dot(rel, e2) / dot(e2, e2);
  if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) return std::nullopt;
  return s;
}

struct Window {
  size_t sector = 0;
  double lo = 0, hi = 0;  // tangents of the horizontal view, right positive
};

// One map's flood from the eye's sector.
void flood_map(const sector::SectorMap& map, const TestView& view, std::vector<WallPart>& out) {
  MapPoint eye = eye_of(view.camera);
  std::optional<size_t> start = map.sector_at({eye.x, eye.y});
  if (!start) return;
  double yaw = double{view.camera.yaw};
  double fx = std::cos(yaw), fy = std::sin(yaw);
  double rx = fy, ry = -fx;
  double half = std::tan(double{render::fov_or_default(view.camera)} / 2) * double{view.screen.x} /
                double{view.screen.y};
  std::vector<Window> stack{{*start, -half, half}};
  size_t visits = 0;
  while (!stack.empty() && visits < kMaxFloodVisits) {
    Window w = stack.back();
    stack.pop_back();
    ++visits;
    for (size_t index : map.sector_lines(w.sector)) {
      const sector::SectorLine& line = map.lines()[index];
      sector::PlanVec a = line.a, b = line.b;
      if ((b.x - a.x) * (eye.y - a.y) - (b.y - a.y) * (eye.x - a.x) <= 0) continue;
      double side_a = (a.x - eye.x) * rx + (a.y - eye.y) * ry, depth_a = (a.x - eye.x) * fx + (a.y - eye.y) * fy;
      double side_b = (b.x - eye.x) * rx + (b.y - eye.y) * ry, depth_b = (b.x - eye.x) * fx + (b.y - eye.y) * fy;
      if (depth_a < kNearDepth && depth_b < kNearDepth) continue;
      if (depth_a < kNearDepth || depth_b < kNearDepth) {
        double k = (kNearDepth - depth_a) / (depth_b - depth_a);
        double side_cut = side_a + (side_b - side_a) * k;
        if (depth_a < kNearDepth) side_a = side_cut, depth_a = kNearDepth;
        else side_b = side_cut, depth_b = kNearDepth;
      }
      double s_a = side_a / depth_a, s_b = side_b / depth_b;
      double lo = std::max(std::min(s_a, s_b), w.lo), hi = std::min(std::max(s_a, s_b), w.hi);
      if (hi <= lo) continue;
      for (std::string_view part : wall_parts_of_line(map, index))
        out.push_back({line.sector, line.edge, line.back, part});
      if (!line.back) continue;
      std::optional<sector::Opening> o = map.opening(index);
      if (o && o->top - o->bottom > kHeightEps) stack.push_back({*line.back, lo, hi});
    }
  }
}

// Whether the eye sees the point through every drawn map; a map the eye stands outside hides nothing.
bool seen_through_maps(const TestView& view, MapPoint target) {
  MapPoint eye = eye_of(view.camera);
  for (const auto& map : view.maps) {
    if (!map->sector_at({eye.x, eye.y})) continue;
    if (!map->sight(eye, target)) return false;
  }
  return true;
}

}  // namespace

std::optional<TestView> make_test_view(const ScriptState& s) {
  const auto& camera = s.draw.frame.world3d.camera;
  if (!camera) return std::nullopt;
  TestView view;
  view.camera = *camera;
  std::vector<int64_t> seen;
  for (int64_t id : s.scene.maps) {
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    if (auto map = mesh_sync::map_of(s.map, id)) view.maps.push_back(std::move(map));
  }
  const render::ClipRect r = view3d_rect(s);
  view.origin = {static_cast<float>(r.x), static_cast<float>(r.y)};
  view.screen = {std::max(static_cast<float>(r.width), 1.0f), std::max(static_cast<float>(r.height), 1.0f)};
  view.world = world_view(s);
  return view;
}

PickRay pick_ray(const TestView& view, double x, double y) {
  double px = x, py = y;
  if (view.world.valid_scale()) {
    math::Vec2 d = view.world.to_device({static_cast<float>(x), static_cast<float>(y)});
    px = double{d.x};
    py = double{d.y};
  }
  px -= double{view.origin.x};
  py -= double{view.origin.y};
  double w = double{view.screen.x}, h = double{view.screen.y};
  double ndc_x = px / w * 2 - 1, ndc_y = 1 - py / h * 2;
  double t = std::tan(double{render::fov_or_default(view.camera)} / 2);
  MapPoint forward = wide(render::view_forward(view.camera)), right = wide(render::view_right(view.camera));
  MapPoint up = cross(right, forward);
  MapPoint dir = add(forward, add(scaled(right, ndc_x * t * (w / h)), scaled(up, ndc_y * t)));
  return {eye_of(view.camera), scaled(dir, 1 / length(dir))};
}

PickHit pick_hit(const TestView& view, std::span<const render::Billboard> billboards, double x, double y) {
  PickRay ray = pick_ray(view, x, y);
  PickHit best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const auto& map : view.maps) {
    sector::Trace t = map->trace(ray.eye, ray.dir, kPickReach);
    if (t.kind == sector::TraceKind::None) continue;
    MapPoint point{t.x, t.y, t.z};
    double d = length(sub(point, ray.eye));
    if (!(d < best_distance)) continue;
    best_distance = d;
    best = PickHit{PickHit::Surface, t, std::nullopt, 0, point, d};
    if (t.line) best.part = hit_part(*map, t.line->line, t.z);
  }
  for (size_t i = 0; i < billboards.size(); ++i) {
    std::optional<double> s = quad_hit(ray, render::billboard_corners(billboards[i], view.camera));
    if (!s || !(*s < best_distance)) continue;
    best_distance = *s;
    best = PickHit{PickHit::Sprite, {}, std::nullopt, i, add(ray.eye, scaled(ray.dir, *s)), *s};
  }
  return best;
}

std::vector<std::string_view> wall_parts_of_line(const sector::SectorMap& map, size_t line) {
  const sector::SectorLine& l = map.lines()[line];
  if (!l.back) return {"middle"};
  size_t near = l.sector, far = *l.back;
  std::vector<std::string_view> parts;
  if (map.floor(far) > map.floor(near) + kHeightEps) parts.push_back("lower");
  if (map.wall_def(near, l.edge)) parts.push_back("middle");
  if (map.ceiling(far) < map.ceiling(near) - kHeightEps && !(sky_ceiling(map, near) && sky_ceiling(map, far)))
    parts.push_back("upper");
  return parts;
}

std::vector<WallPart> view_walls(const TestView& view) {
  std::vector<WallPart> all;
  for (const auto& map : view.maps) flood_map(*map, view, all);
  std::vector<WallPart> out;
  for (const WallPart& p : all) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  }
  return out;
}

SpriteView sprite_view_check(const TestView& view, const render::Billboard& b) {
  SpriteView result;
  auto on_screen = [&](math::Vec3 p) {
    std::optional<math::Vec2> d = render::project_to_screen(view.camera, p, view.screen);
    return d && d->x >= 0 && d->x <= view.screen.x && d->y >= 0 && d->y <= view.screen.y;
  };
  math::Vec3 middle{b.x, b.y, b.z + b.h * 0.5f};
  if (std::optional<math::Vec2> d = render::project_to_screen(view.camera, middle, view.screen)) {
    const math::Vec2 device = *d + view.origin;
    result.screen = view.world.valid_scale() ? view.world.to_logical(device) : device;
  }
  render::QuadCorners corners = render::billboard_corners(b, view.camera);
  bool shown = on_screen(middle) || std::any_of(corners.begin(), corners.end(), on_screen);
  if (!shown) return result;
  double base = double{b.z}, height = double{b.h};
  for (double share : {0.5, 0.9, 0.1}) {
    if (seen_through_maps(view, {double{b.x}, double{b.y}, base + height * share})) {
      result.visible = true;
      break;
    }
  }
  return result;
}

}  // namespace quarlo::script
