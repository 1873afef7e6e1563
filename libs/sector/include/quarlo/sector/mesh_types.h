// mesh_types.h: the records of a map's render mesh: vertex ranges per sector, draw groups, the whole
// mesh and one sector's re-meshed vertices.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quarlo/payloads/mesh_vertex.h"

namespace quarlo::sector {

// The renderer's 32-byte vertex record.
using MeshVertex = quarlo::MeshVertex;

// Where a sector's vertices lie in the map mesh: first .. first + count - 1.
struct VertexRange {
  uint32_t first = 0;
  uint32_t count = 0;
  friend bool operator==(const VertexRange&, const VertexRange&) = default;
};

// Indices first .. first + count - 1 of the mesh, all of one material slot and one sector.
struct DrawGroup {
  uint32_t first = 0;
  uint32_t count = 0;
  uint32_t material = 0;
  uint32_t sector = 0;
  friend bool operator==(const DrawGroup&, const DrawGroup&) = default;
};

// The whole map as one mesh. Every flat triangle and wall quad has its own vertices, and each sector's
// vertices form one contiguous range, so a changed sector is rewritten without touching the indices
// while the map's mesh layout stays (SectorMap::mesh_layout).
struct MapMesh {
  std::vector<MeshVertex> vertices;        // every sector's vertices, sectors in order
  std::vector<uint32_t> indices;           // three per triangle, grouped by draw group
  std::vector<DrawGroup> groups;           // ascending by material slot, then sector; back to back
  std::vector<VertexRange> vertex_ranges;  // one per sector, in sector order
  bool has_sky = false;                    // some sector of the definition is a sky sector

  size_t triangle_count() const { return indices.size() / 3; }
  std::vector<uint8_t> vertex_bytes() const { return range_bytes(vertices); }
  static std::vector<uint8_t> range_bytes(std::span<const MeshVertex> vertices);
  std::vector<uint8_t> index_bytes() const;  // each index as 4 little-endian bytes
};

// One dirty sector re-meshed from the current state, to be written over its vertex range.
struct DirtyRange {
  std::vector<MeshVertex> vertices;
  size_t sector = 0;
  uint32_t first = 0;  // the sector's first vertex in the map mesh
};

}  // namespace quarlo::sector
