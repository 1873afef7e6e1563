#include "quarlo/sector/ao.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "quarlo/core/stop_flag.h"
#include "quarlo/sector/map.h"
#include "quarlo/sector/mesh.h"
#include "trace_walk.h"

// Each vertex casts 24 rays of 3 m over the hemisphere around its normal, from an origin lifted 0.25 m
// off the surface and slid towards its face's centre. The rays are a cosine-weighted golden-angle set;
// in the tangent frame they are the same for every vertex, so their coefficients are computed once per
// bake. A hit at distance D darkens by (1 - D/3)^2; the result never falls below 0.4. cos and sin come
// from the platform's libm, so the bytes are exact only where that libm is. A vertex cutting a wall's
// edge casts no rays: it takes the edge's bytes blended by height, as the edge showed them uncut.

namespace quarlo::sector {
namespace {

constexpr int kRays = 24;
constexpr double kRayLength = 3;
constexpr double kLift = 0.25;
constexpr double kSlide = 0.25;
constexpr float kFloor = 0.4f;
constexpr double kLowestSector = 0.3;

// Per ray: the factors of t, b and n.
struct RayCoefficients {
  double t = 0, b = 0, n = 0;
};
using RaySet = std::array<RayCoefficients, kRays>;

RaySet ray_set() {
  const double g = std::numbers::pi * (3 - std::sqrt(5.0));
  RaySet rays;
  for (int i = 0; i < kRays; ++i) {
    const double r = std::sqrt((i + 0.5) / kRays);
    const double phi = i * g;
    rays[i] = {r * std::cos(phi), r * std::sin(phi), std::sqrt(1 - r * r)};
  }
  return rays;
}

MapPoint add(MapPoint a, MapPoint b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MapPoint scale(MapPoint a, double s) { return {a.x * s, a.y * s, a.z * s}; }
MapPoint cross(MapPoint a, MapPoint b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(MapPoint a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
MapPoint normalize(MapPoint a) {
  const double len = length(a);
  return len > 0 ? MapPoint{a.x / len, a.y / len, a.z / len} : MapPoint{0, 0, 1};
}

// The rays of one normal, each scaled to the ray length (none where a direction has no length). They
// depend on the normal alone.
struct RayFan {
  MapPoint normal;
  std::array<std::optional<MapPoint>, kRays> reach;

  void aim(MapPoint n, const RaySet& rays) {
    const MapPoint h = std::fabs(n.z) < 0.9 ? MapPoint{0, 0, 1} : MapPoint{1, 0, 0};
    const MapPoint t = normalize(cross(h, n));
    const MapPoint b = cross(n, t);
    for (int i = 0; i < kRays; ++i) {
      const MapPoint dir = add(add(scale(t, rays[i].t), scale(b, rays[i].b)), scale(n, rays[i].n));
      reach[i] = trace_reach(dir, kRayLength);
    }
    normal = n;
  }
};

// The fans of the last few normals met: a map has few distinct normals (floors, ceilings and each wall
// direction), so most vertices find theirs here.
class RayFans {
 public:
  explicit RayFans(const RaySet& rays) : rays_(rays) {}
  const RayFan& of(MapPoint n) {
    for (size_t i = 0; i < used_; ++i)
      if (fans_[i].normal == n) return fans_[i];
    RayFan& fan = fans_[next_];
    next_ = (next_ + 1) % fans_.size();
    used_ = std::min(used_ + 1, fans_.size());
    fan.aim(n, rays_);
    return fan;
  }

 private:
  const RaySet& rays_;
  std::array<RayFan, 8> fans_;
  size_t used_ = 0, next_ = 0;
};

float ao_with_rays(const SectorMap& map, MapPoint o, const RayFan& fan) {
  auto s = map.sector_at({o.x, o.y});
  if (!s) return 1.0f;
  double total = 0;
  for (const std::optional<MapPoint>& reach : fan.reach) {
    if (!reach) continue;  // a direction without length meets nothing
    const TraceStop hit = walk_along(map, *s, o, *reach);
    if (hit.kind == TraceKind::None || hit.kind == TraceKind::Sky) continue;
    const double dx = hit.at.x - o.x, dy = hit.at.y - o.y, dz = hit.at.z - o.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double k = std::max(1 - d / kRayLength, 0.0);
    total += k * k;
  }
  return std::max(1.0f - static_cast<float>(total) / kRays, kFloor);
}

}  // namespace

float ao_at_vertex(const SectorMap& map, MapPoint origin, MapPoint normal) {
  RayFan fan;
  fan.aim(normal, ray_set());
  return ao_with_rays(map, origin, fan);
}

std::vector<uint8_t> bake_ao(const SectorMap& map) { return bake_ao(map, mesh_for_ao(map)); }

std::vector<uint8_t> bake_ao(const SectorMap& map, const AoMesh& mesh) {
  std::vector<uint8_t> out(mesh.vertices.size(), 255);
  std::vector<uint8_t> is_cut(mesh.vertices.size(), 0);
  for (const WallCut& c : mesh.cuts)
    if (c.vertex < is_cut.size()) is_cut[c.vertex] = 1;
  const RaySet rays = ray_set();
  RayFans fans(rays);
  StopPoll poll(16);
  for (size_t s = 0; s < map.sector_count(); ++s) {
    if (map.ceiling(s) - map.floor(s) < kLowestSector) continue;
    const VertexRange range = map.vertex_range(s);
    const size_t end = std::min({size_t{range.first} + range.count, mesh.vertices.size(), mesh.samples.size()});
    for (size_t i = range.first; i < end; ++i, poll()) {
      if (is_cut[i]) continue;
      const MeshVertex& v = mesh.vertices[i];
      const MapPoint p{v.position.x, v.position.y, v.position.z};
      const MapPoint n = normalize({v.normal[0] / 127.0, v.normal[1] / 127.0, v.normal[2] / 127.0});
      const MapPoint d{mesh.samples[i].x - p.x, mesh.samples[i].y - p.y, mesh.samples[i].z - p.z};
      const double len = length(d);
      const double k = len > 0 ? std::min(kSlide, len * 0.5) / len : 0.0;
      const MapPoint origin = add(add(p, scale(d, k)), scale(n, kLift));
      const float a = ao_with_rays(map, origin, fans.of(n));
      out[i] = static_cast<uint8_t>(std::clamp(std::round(a * 255.0f), 0.0f, 255.0f));
    }
  }
  blend_cut_ao(mesh.vertices, mesh.cuts, out);
  return out;
}

}  // namespace quarlo::sector
