// mesh_sync.h: keeping the renderer's copy of each map's mesh in step with the map: the upload at
// build, the answer that makes it live, changed sectors afterwards, a new upload when the mesh's layout
// changes, and the release of collected maps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "ns/map/map_side.h"
#include "quarlo/render/handles.h"
#include "quarlo/sector/mesh_types.h"

namespace quarlo {
class BusEvent;
}

namespace quarlo::script {

struct ScriptState;

// The tag of map id's renderer.create_mesh.
inline constexpr uint64_t kMapMeshTagBase = 0x5c213d0000000000ull;

namespace mesh_sync {

// Registers the map and queues its renderer.create_mesh; the new map id (1, 2, ... per state).
int64_t upload(ScriptState& state, const sector::MapMesh& mesh, const std::shared_ptr<sector::SectorMap>& map);
// Takes the map's dirty sectors: sent when the mesh is live, held back while an upload is unanswered,
// dropped when it was refused. When the map's mesh layout changed since the last upload (a sector moved
// for the first time), the whole mesh is uploaded again instead, to replace the live one.
void sync(ScriptState& state, int64_t id, sector::SectorMap& map);
// renderer.mesh_created for a map record: the answer to its upload or to its replacement (which then
// destroys the mesh it replaces); every other event is ignored.
void on_mesh_created(ScriptState& state, const BusEvent& event);

const MapGpuRecord* record(const MapSide& side, int64_t id);
// The renderer's handle of a live map; none while pending, after a refusal, or once released.
std::optional<render::MeshHandle> gpu_mesh(const MapSide& side, int64_t id);

struct MapForMesh {
  std::shared_ptr<sector::SectorMap> map;
  std::span<const GroupBox> group_boxes;
};
// The first live record with that handle whose map is still alive.
std::optional<MapForMesh> map_for_mesh(const MapSide& side, render::MeshHandle handle);

// The test mode's readers: the map of an id while it is alive, and the triangle count of an id (0
// when the id names no record).
std::shared_ptr<sector::SectorMap> map_of(const MapSide& side, int64_t id);
uint32_t triangles_of(const MapSide& side, int64_t id);

// A collected Map's finaliser: its id waits for the next drain.
void release(ScriptState& state, int64_t id);
// Once a frame, before the engine messages go out: each released map's live mesh gets one
// renderer.destroy_mesh; a pending one is destroyed when its answer arrives.
void drain_releases(ScriptState& state);

}  // namespace mesh_sync
}  // namespace quarlo::script
