// geometry.h: building procedural meshes: the vertex packing, flat faces, turned bands and the four
// shapes of quarlo.mesh, with their arguments already checked.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ns/mesh/mesh_data.h"
#include "quarlo/core/stop_flag.h"
#include "quarlo/math/vector_math.h"

namespace quarlo::script {

// The most one mesh holds; a call whose mesh would pass either is refused before anything is built.
inline constexpr uint64_t kMaxMeshTriangles = 4194304;
inline constexpr uint64_t kMaxMeshVertices = 4194304;

// How much a mesh holds, or a call would make.
struct MeshSize {
  uint64_t vertices = 0;
  uint64_t triangles = 0;
};

struct MeshBuilder {
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;
  float scale = 1;  // meters per texture repeat
  StopPoll poll{4096};  // every vertex added polls: a due stop ends the shape with StopRequested
};

// Normal and tangent as snorm8; the tangent's w is +127 when cross(normal, tangent) runs along
// v_direction, else -127; uv is uv_meters / scale; light 255, 255, 0, 0. Returns the vertex's index.
uint32_t add_vertex(MeshBuilder& b, math::Vec3 position, math::Vec3 normal, math::Vec3 tangent,
                    math::Vec3 v_direction, math::Vec2 uv_meters);
void push_triangle(MeshBuilder& b, uint32_t a, uint32_t c, uint32_t d);
// A flat convex face as a fan, wound to face `normal`; nothing for fewer than 3 points.
void add_planar_polygon(MeshBuilder& b, std::span<const math::Vec3> points, math::Vec3 normal, math::Vec3 tangent,
                        math::Vec3 v_direction);

// (sin, cos) of sides + 1 angles from 0 to 2 pi; the first and last sit at the same place.
std::vector<std::pair<float, float>> ring_steps(uint32_t sides);
// The surface turned from profile point a = (r0, z0) to b = (r1, z1): two vertices per ring entry;
// returns the first one's index.
uint32_t ring_around_z(MeshBuilder& b, std::span<const std::pair<float, float>> ring, math::Vec2 a, math::Vec2 c,
                       float v_start, float u_radius);
void band_between_rings(MeshBuilder& b, uint32_t first, uint32_t sides);
// The data with one range over every index, slot 0.
MeshData finish_mesh(MeshBuilder&& b);

// The shapes; every size is > 0 and finite, sides 3..256.
MeshData build_box(float w, float d, float h, float scale);
MeshData build_cylinder(float radius, float h, uint32_t sides, float scale);
// At least 3 points with a non-zero area, either winding.
MeshData build_extrude(std::span<const math::Vec2> points, float h, float scale);
// At least 2 points (r, z), every r >= 0.
MeshData build_lathe(std::span<const math::Vec2> profile, uint32_t sides, float scale);

// What build_extrude and build_lathe make of their points, counted without building (an outline's
// caps counted as the n - 2 triangles each of a simple polygon).
MeshSize extrude_size(std::span<const math::Vec2> points);
MeshSize lathe_size(std::span<const math::Vec2> profile, uint32_t sides);

}  // namespace quarlo::script
