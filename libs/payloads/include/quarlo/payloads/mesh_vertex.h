// mesh_vertex.h: the 32-byte vertex of every world, map and procedural mesh, the 8-byte skin vertex of
// skinned meshes, and their one encoder.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quarlo/math/vector_math.h"

namespace quarlo {

inline constexpr size_t mesh_vertex_size = 32;
inline constexpr size_t skin_vertex_size = 8;

// Little-endian on the wire: position (3 f32), normal (4 i8), tangent (4 i8), uv (2 f32), light (4 u8);
// shader locations 0..4.
struct MeshVertex {
  math::Vec3 position;                // mesh-space meters
  std::array<int8_t, 4> normal{};     // snorm8 x, y, z; the fourth byte unused
  std::array<int8_t, 4> tangent{};    // snorm8 x, y, z along +u; w >= 0: bitangent cross(n, t), else its negative
  math::Vec2 uv;
  std::array<uint8_t, 4> light{};     // unorm8: baked sector light, ambient occlusion, two crease distances
  friend bool operator==(const MeshVertex&, const MeshVertex&) = default;
};

void encode_mesh_vertex(const MeshVertex& v, std::vector<uint8_t>& out);
// The records of every vertex, in order, appended.
void encode_mesh_vertices(std::span<const MeshVertex> vertices, std::vector<uint8_t>& out);
// bytes holds at least 32 bytes; reads the first 32.
MeshVertex decode_mesh_vertex(std::span<const uint8_t> bytes);

// The second vertex stream of skinned meshes, one per vertex (8 bytes, locations 5 and 6).
struct SkinVertex {
  std::array<uint8_t, 4> joints{};   // relative to the instance's first joint in the palette
  std::array<uint8_t, 4> weights{};  // unorm8; the shader divides by their sum
  friend bool operator==(const SkinVertex&, const SkinVertex&) = default;
};

void encode_skin_vertex(const SkinVertex& v, std::vector<uint8_t>& out);
SkinVertex decode_skin_vertex(std::span<const uint8_t> bytes);

}  // namespace quarlo
