// mesh.h: the steps of meshing a map: packing, texture coordinates, the wall parts of a line, and the
// builder one sector at a time is meshed into.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "quarlo/math/vector_math.h"
#include "quarlo/sector/def.h"
#include "quarlo/sector/map.h"

namespace quarlo::sector {

// All rounding is half away from zero.
uint8_t light_byte(float light);  // round(clamp(light, 0, 1) * 255); not finite: 255
int8_t pack_snorm8(float x);      // round(clamp(x, -1, 1) * 127); NaN: 0
std::array<int8_t, 4> pack_normal(math::Vec3 v);
// pack_normal(t) with w = 127 when dot(cross(n, t), r) >= 0, else -127; r is the direction v grows.
std::array<int8_t, 4> pack_tangent(math::Vec3 n, math::Vec3 t, math::Vec3 r);

math::Vec2 flat_uv(const Surface& surface, float x, float y);
math::Vec2 wall_uv(const Surface& surface, float u, float z, float anchor);
float peg_anchor(Peg peg, float bottom, float top);  // 0, top or bottom

// One quad of wall on one line.
struct WallPart {
  Surface surface;
  double bottom = 0;
  double top = 0;
  bool floor_crease = false;    // the bottom meets this sector's floor
  bool ceiling_crease = false;  // the top meets this sector's drawn ceiling
};
struct WallParts {
  std::array<WallPart, 3> parts;
  size_t count = 0;
};
// One part for a one-sided line; lower, middle (only for a WallDef with middle) and upper (unless both
// sides are sky) for a portal. Parts of zero or negative height are kept.
WallParts wall_parts(const SectorMap& map, size_t line);

// A vertex cutting a wall part's vertical edge, and the part's corners at the bottom and the top of that
// edge: builder vertex indices. A cut takes its edge's occlusion, blended between the two by height.
struct WallCut {
  uint32_t vertex = 0;
  uint32_t bottom = 0;
  uint32_t top = 0;
};

// Working state while meshing.
class MeshBuilder {
 public:
  std::vector<MeshVertex> vertices;
  std::vector<math::Vec3> samples;  // per vertex: the centre of its face, for the occlusion bake
  std::vector<WallCut> cuts;        // every cut vertex, in vertex order
  uint32_t current_sector = 0;

  // The winding test for flats: swaps i1 and i2 when the triangle faces away from the normal.
  void add_triangle(uint32_t i0, uint32_t i1, uint32_t i2, math::Vec3 normal, uint32_t material);
  void push_triangle(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t material);
  // Overwrites the occlusion byte of vertex i with ao[start + i] while such an entry exists.
  void apply_ao(std::span<const uint8_t> ao, size_t start);
  // The groups sorted by (material, sector) and their indices back to back.
  void finish(std::vector<uint32_t>& indices, std::vector<DrawGroup>& groups);

 private:
  struct Entry {
    uint32_t material = 0;
    uint32_t sector = 0;
    std::vector<uint32_t> indices;
  };
  std::vector<Entry> entries_;                    // in order of first use
  std::unordered_map<uint64_t, size_t> lookup_;  // (material, sector) -> entry
};

// Appends one sector's vertices, samples and triangles; nothing for an outline that is not a valid ring.
// The sector's vertices of the plain mesh come first (flats, then four corners per wall part), its cut
// vertices after them, so a sector's own vertices keep their places whatever its walls are cut at.
void mesh_sector(const SectorMap& map, size_t sector, MeshBuilder& builder);

// Writes the occlusion byte of every cut, ao[cut.vertex], blended by height between ao[cut.bottom] and
// ao[cut.top]; `ao` is indexed like the vertices the cuts name.
void blend_cut_ao(std::span<const MeshVertex> vertices, std::span<const WallCut> cuts, std::span<uint8_t> ao);

struct AoMesh {
  std::vector<MeshVertex> vertices;
  std::vector<math::Vec3> samples;
  std::vector<WallCut> cuts;     // the cut vertices, which the bake blends instead of tracing
  std::vector<uint64_t> counts;  // per sector, its vertices
};
// Every sector meshed in order into a fresh builder, without ambient occlusion.
AoMesh mesh_for_ao(const SectorMap& map);

}  // namespace quarlo::sector
