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

// Where the renderer's copy of a map's mesh stands. A record leaves Pending once, for Live or Rejected;
// a Live one turns Rejected when the renderer refuses the mesh meant to replace it.
enum class MapMeshStatus : uint8_t { Pending, Live, Rejected };

// The box around one draw group's vertices, and the sector the group belongs to.
struct GroupBox {
  uint64_t sector = 0;
  render::Aabb box;
};

// A Live record may be replacing its mesh: when the map's mesh layout changes (a sector's first move
// cuts the walls around it), the whole mesh is uploaded again under the same tag; the old one is drawn
// until the answer comes, then destroyed.
struct MapGpuRecord {
  std::vector<size_t> pending;          // sectors changed while an upload is unanswered: ascending, no repeats
  std::vector<GroupBox> group_boxes;    // one per draw group of the drawn mesh, in group order
  std::weak_ptr<sector::SectorMap> map; // the Map's own cell; does not keep it alive
  MapMeshStatus status = MapMeshStatus::Pending;
  render::MeshHandle handle;            // meaningful when Live
  uint32_t triangles = 0;               // at build
  bool released = false;                // the Map was collected: the record is inert
  uint64_t layout = 0;                  // the map's mesh layout in the last upload
  bool replacing = false;               // Live, with the upload of a new layout unanswered
  std::vector<GroupBox> next_boxes;     // the group boxes of that upload
};

struct MapSide {
  std::vector<MapGpuRecord> meshes;  // map id i is meshes[i - 1]
  std::vector<int64_t> released;     // ids whose Map was collected, drained once a frame
};

}  // namespace quarlo::script
