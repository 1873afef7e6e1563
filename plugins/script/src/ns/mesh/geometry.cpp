// geometry.cpp: the procedural shapes. Boxes, cylinders and extrusions stand on z = 0; boxes,
// cylinders and lathes are centred on the z axis. Every face is wound counter-clockwise seen from the
// side its normal points to, and texture coordinates are the mesh's own meters divided by the scale,
// with v = -z on the sides so textures stay upright. Hard edges have vertices of their own per face;
// round surfaces share one normal per ring entry. Vertices are packed by the map mesh's own packing.
#include "ns/mesh/geometry.h"

#include <algorithm>
#include <cmath>

#include "quarlo/sector/geom.h"
#include "quarlo/sector/mesh.h"
#include "quarlo/sector/triangulate.h"

namespace quarlo::script {
namespace {

using math::Vec2;
using math::Vec3;

constexpr float kTwoPi = 6.2831855f;

// The length of a profile segment or an outline edge; one of no length (a repeated point) adds nothing.
float step_length(Vec2 a, Vec2 c) { return std::sqrt((c.x - a.x) * (c.x - a.x) + (c.y - a.y) * (c.y - a.y)); }

}  // namespace

uint32_t add_vertex(MeshBuilder& b, Vec3 position, Vec3 normal, Vec3 tangent, Vec3 v_direction, Vec2 uv_meters) {
  b.poll();
  MeshVertex v;
  v.position = position;
  v.normal = sector::pack_normal(normal);
  v.tangent = sector::pack_tangent(normal, tangent, v_direction);
  v.uv = {uv_meters.x / b.scale, uv_meters.y / b.scale};
  v.light = {255, 255, 0, 0};
  b.vertices.push_back(v);
  return static_cast<uint32_t>(b.vertices.size() - 1);
}

void push_triangle(MeshBuilder& b, uint32_t a, uint32_t c, uint32_t d) {
  b.indices.insert(b.indices.end(), {a, c, d});
}

void add_planar_polygon(MeshBuilder& b, std::span<const Vec3> points, Vec3 normal, Vec3 tangent, Vec3 v_direction) {
  const size_t k = points.size();
  if (k < 3) return;
  const auto first = static_cast<uint32_t>(b.vertices.size());
  for (Vec3 p : points) add_vertex(b, p, normal, tangent, v_direction, {math::dot(p, tangent), math::dot(p, v_direction)});
  const bool flipped = math::dot(math::cross(points[1] - points[0], points[2] - points[0]), normal) < 0;
  for (uint32_t i = 1; i + 1 < k; ++i) {
    if (flipped)
      push_triangle(b, first, first + i + 1, first + i);
    else
      push_triangle(b, first, first + i, first + i + 1);
  }
}

std::vector<std::pair<float, float>> ring_steps(uint32_t sides) {
  std::vector<std::pair<float, float>> ring;
  ring.reserve(sides + 1);
  for (uint32_t i = 0; i <= sides; ++i) {
    const float angle = static_cast<float>(i) / static_cast<float>(sides) * kTwoPi;
    ring.emplace_back(std::sin(angle), std::cos(angle));
  }
  return ring;
}

uint32_t ring_around_z(MeshBuilder& b, std::span<const std::pair<float, float>> ring, Vec2 a, Vec2 c, float v_start,
                       float u_radius) {
  const float dr = c.x - a.x, dz = c.y - a.y;
  const float len = std::sqrt(dr * dr + dz * dz);
  const float nr = dz / len, nz = -dr / len;
  const auto first = static_cast<uint32_t>(b.vertices.size());
  const auto sides = ring.size() > 0 ? static_cast<uint32_t>(ring.size() - 1) : 0u;
  for (uint32_t i = 0; i < ring.size(); ++i) {
    const auto [s, co] = ring[i];
    const float angle = static_cast<float>(i) / static_cast<float>(sides) * kTwoPi;
    Vec3 normal{nr * co, nr * s, nz};
    if (float l = math::length(normal); l > 0) normal = normal / l;
    const Vec3 tangent{-s, co, 0};
    const Vec3 v_direction{-dr / len * co, -dr / len * s, -dz / len};
    const float u = angle * u_radius;
    add_vertex(b, {a.x * co, a.x * s, a.y}, normal, tangent, v_direction, {u, -v_start});
    add_vertex(b, {c.x * co, c.x * s, c.y}, normal, tangent, v_direction, {u, -(v_start + len)});
  }
  return first;
}

void band_between_rings(MeshBuilder& b, uint32_t first, uint32_t sides) {
  for (uint32_t i = 0; i < sides; ++i) {
    const uint32_t f = first + 2 * i;
    push_triangle(b, f, f + 2, f + 3);
    push_triangle(b, f, f + 3, f + 1);
  }
}

MeshData finish_mesh(MeshBuilder&& b) {
  MeshData data;
  data.vertices = std::move(b.vertices);
  data.indices = std::move(b.indices);
  data.ranges.push_back({0, static_cast<uint32_t>(data.indices.size()), 0});
  return data;
}

MeshData build_box(float w, float d, float h, float scale) {
  MeshBuilder b;
  b.scale = scale;
  const float hx = w / 2, hy = d / 2;
  const struct {
    Vec3 corners[4];
    Vec3 normal, tangent, v_direction;
  } faces[] = {
      {{{hx, -hy, 0}, {hx, hy, 0}, {hx, hy, h}, {hx, -hy, h}}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {{{-hx, hy, 0}, {-hx, -hy, 0}, {-hx, -hy, h}, {-hx, hy, h}}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
      {{{hx, hy, 0}, {-hx, hy, 0}, {-hx, hy, h}, {hx, hy, h}}, {0, 1, 0}, {-1, 0, 0}, {0, 0, -1}},
      {{{-hx, -hy, 0}, {hx, -hy, 0}, {hx, -hy, h}, {-hx, -hy, h}}, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{{-hx, -hy, h}, {hx, -hy, h}, {hx, hy, h}, {-hx, hy, h}}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
      {{{-hx, -hy, 0}, {-hx, hy, 0}, {hx, hy, 0}, {hx, -hy, 0}}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const auto& f : faces) add_planar_polygon(b, f.corners, f.normal, f.tangent, f.v_direction);
  return finish_mesh(std::move(b));
}

MeshData build_cylinder(float radius, float h, uint32_t sides, float scale) {
  MeshBuilder b;
  b.scale = scale;
  const auto ring = ring_steps(sides);
  band_between_rings(b, ring_around_z(b, ring, {radius, 0}, {radius, h}, 0, radius), sides);
  const struct {
    float z;
    Vec3 normal, v_direction;
  } caps[] = {{h, {0, 0, 1}, {0, -1, 0}}, {0, {0, 0, -1}, {0, 1, 0}}};
  std::vector<Vec3> rim(sides);
  for (const auto& cap : caps) {
    for (uint32_t i = 0; i < sides; ++i) rim[i] = {radius * ring[i].second, radius * ring[i].first, cap.z};
    add_planar_polygon(b, rim, cap.normal, {1, 0, 0}, cap.v_direction);
  }
  return finish_mesh(std::move(b));
}

MeshData build_lathe(std::span<const Vec2> profile, uint32_t sides, float scale) {
  MeshBuilder b;
  b.scale = scale;
  const auto ring = ring_steps(sides);
  float u_radius = 0;
  for (Vec2 p : profile) u_radius = std::max(u_radius, p.x);
  float v_start = 0;
  for (size_t i = 0; i + 1 < profile.size(); ++i) {
    const Vec2 a = profile[i], c = profile[i + 1];
    const float len = step_length(a, c);
    if (!(len > 0)) continue;
    band_between_rings(b, ring_around_z(b, ring, a, c, v_start, u_radius), sides);
    v_start += len;
  }
  return finish_mesh(std::move(b));
}

MeshData build_extrude(std::span<const Vec2> points, float h, float scale) {
  MeshBuilder b;
  b.scale = scale;
  std::vector<sector::PlanVec> plan;
  plan.reserve(points.size());
  for (Vec2 p : points) plan.push_back({p.x, p.y});
  std::vector<Vec2> q(points.begin(), points.end());
  if (sector::signed_area2(plan) < 0) std::reverse(q.begin(), q.end());

  const size_t n = q.size();
  float v_start = 0;
  for (size_t i = 0; i < n; ++i) {
    const Vec2 p0 = q[i], p1 = q[(i + 1) % n];
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    const float len = step_length(p0, p1);
    if (!(len > 0)) continue;
    const Vec3 normal{dy / len, -dx / len, 0}, tangent{dx / len, dy / len, 0}, v_direction{0, 0, -1};
    const uint32_t f = add_vertex(b, {p0.x, p0.y, 0}, normal, tangent, v_direction, {v_start, 0});
    add_vertex(b, {p1.x, p1.y, 0}, normal, tangent, v_direction, {v_start + len, 0});
    add_vertex(b, {p1.x, p1.y, h}, normal, tangent, v_direction, {v_start + len, -h});
    add_vertex(b, {p0.x, p0.y, h}, normal, tangent, v_direction, {v_start, -h});
    push_triangle(b, f, f + 1, f + 2);
    push_triangle(b, f, f + 2, f + 3);
    v_start += len;
  }

  // The triangulation is counter-clockwise from +z whatever the outline's winding.
  const std::vector<sector::Triangle> triangles = sector::triangulate_polygon(plan);
  const struct {
    float z;
    Vec3 normal, v_direction;
    bool flip;
  } caps[] = {{h, {0, 0, 1}, {0, -1, 0}, false}, {0, {0, 0, -1}, {0, 1, 0}, true}};
  for (const auto& cap : caps) {
    const auto first = static_cast<uint32_t>(b.vertices.size());
    for (Vec2 p : points)
      add_vertex(b, {p.x, p.y, cap.z}, cap.normal, {1, 0, 0}, cap.v_direction, {p.x, p.y * cap.v_direction.y});
    for (const sector::Triangle& t : triangles) {
      if (cap.flip)
        push_triangle(b, first + t[0], first + t[2], first + t[1]);
      else
        push_triangle(b, first + t[0], first + t[1], first + t[2]);
    }
  }
  return finish_mesh(std::move(b));
}

MeshSize extrude_size(std::span<const Vec2> points) {
  const uint64_t n = points.size();
  uint64_t sides = 0;
  for (size_t i = 0; i < n; ++i) sides += step_length(points[i], points[(i + 1) % n]) > 0 ? 1 : 0;
  const uint64_t cap = n >= 3 ? n - 2 : 0;
  return {4 * sides + 2 * n, 2 * sides + 2 * cap};
}

MeshSize lathe_size(std::span<const Vec2> profile, uint32_t sides) {
  uint64_t bands = 0;
  for (size_t i = 0; i + 1 < profile.size(); ++i) bands += step_length(profile[i], profile[i + 1]) > 0 ? 1 : 0;
  return {bands * 2 * (uint64_t{sides} + 1), bands * 2 * sides};
}

}  // namespace quarlo::script
