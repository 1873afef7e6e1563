// map_side.h: the map namespace's part of the ScriptState: one mesh record per built map, in build
// order (a map's id is its position + 1), and the ids of collected maps waiting for their release.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quarlo/render/aabb.h"
#include "quarlo/render/handles.h"

namespace quarlo::sector {
class SectorMap;
}

namespace quarlo::script {

// Where the renderer's copy of a map's mesh stands. A record leaves Pending once, for Live or Rejected.
enum class MapMeshStatus : uint8_t { Pending, Live, Rejected };

// The box around one draw group's vertices, and the sector the group belongs to.
struct GroupBox {
  uint64_t sector = 0;
  render::Aabb box;
};

struct MapGpuRecord {
  std::vector<size_t> pending;          // sectors changed while Pending: ascending, no repeats
  std::vector<GroupBox> group_boxes;    // one per draw group of the mesh, in group order
  std::weak_ptr<sector::SectorMap> map; // the Map's own cell; does not keep it alive
  MapMeshStatus status = MapMeshStatus::Pending;
  render::MeshHandle handle;            // meaningful when Live
  uint32_t triangles = 0;               // at build
  bool released = false;                // the Map was collected: the record is inert
};

struct MapSide {
  std::vector<MapGpuRecord> meshes;  // map id i is meshes[i - 1]
  std::vector<int64_t> released;     // ids whose Map was collected, drained once a frame
};

}  // namespace quarlo::script
