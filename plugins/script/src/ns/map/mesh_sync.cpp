// mesh_sync.cpp: the map mesh registry and its messages. Nothing is published here: every message joins
// the state's engine messages, published in order at the end of the frame.
#include "ns/map/mesh_sync.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine_queue.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/render/mesh_payload.h"
#include "quarlo/sector/map.h"
#include "script_state.h"

namespace quarlo::script::mesh_sync {
namespace {

MapGpuRecord* record_mut(MapSide& side, int64_t id) {
  if (id < 1 || static_cast<uint64_t>(id) > side.meshes.size()) return nullptr;
  return &side.meshes[static_cast<size_t>(id - 1)];
}

std::vector<GroupBox> group_boxes_of(const sector::MapMesh& mesh) {
  std::vector<GroupBox> boxes;
  boxes.reserve(mesh.groups.size());
  for (const sector::DrawGroup& g : mesh.groups) {
    GroupBox entry{g.sector, {}};
    for (uint64_t k = g.first; k < uint64_t{g.first} + g.count && k < mesh.indices.size(); ++k) {
      uint32_t v = mesh.indices[k];
      if (v >= mesh.vertices.size()) continue;
      entry.box.include_point(mesh.vertices[v].position);
    }
    boxes.push_back(entry);
  }
  return boxes;
}

void send_sectors(ScriptState& state, render::MeshHandle handle, const sector::SectorMap& map,
                  std::span<const size_t> sectors) {
  for (const sector::DirtyRange& range : map.dirty_ranges(sectors)) {
    if (range.vertices.empty()) continue;
    std::vector<uint8_t> vertex_bytes = sector::MapMesh::range_bytes(range.vertices);
    std::vector<uint8_t> payload;
    render::encode_update_mesh({handle.index, handle.generation, range.first, vertex_bytes}, payload);
    queue_engine_message(state, render::kRendererUpdateMesh, payload);
  }
}

void queue_destroy(ScriptState& state, render::MeshHandle handle) {
  auto payload = render::encode_destroy_mesh(handle.index, handle.generation);
  queue_engine_message(state, render::kRendererDestroyMesh, payload);
}

// Queues the renderer.create_mesh of map id's whole mesh, made in the map's current layout.
void queue_create(ScriptState& state, int64_t id, const sector::MapMesh& mesh) {
  std::vector<uint8_t> vertex_bytes = mesh.vertex_bytes(), index_bytes = mesh.index_bytes();
  render::CreateMesh create;
  create.tag = kMapMeshTagBase + static_cast<uint64_t>(id);
  create.vertex_bytes = vertex_bytes;
  create.index_bytes = index_bytes;
  create.ranges.reserve(mesh.groups.size());
  for (const sector::DrawGroup& g : mesh.groups) create.ranges.push_back({g.first, g.count, g.material});
  std::vector<uint8_t> payload;
  render::encode_create_mesh(create, payload);
  queue_engine_message(state, render::kRendererCreateMesh, payload);
}

// The renderer's mesh holds the vertex ranges of an older layout: the whole mesh goes again, with
// every change so far, and replaces it when answered.
void replace(ScriptState& state, MapGpuRecord& rec, int64_t id, const sector::SectorMap& map) {
  const sector::MapMesh mesh = map.mesh();
  rec.next_boxes = group_boxes_of(mesh);
  rec.layout = map.mesh_layout();
  rec.replacing = true;
  rec.pending.clear();
  queue_create(state, id, mesh);
}

}  // namespace

int64_t upload(ScriptState& state, const sector::MapMesh& mesh, const std::shared_ptr<sector::SectorMap>& map) {
  MapSide& side = state.map;
  auto id = static_cast<int64_t>(side.meshes.size() + 1);
  MapGpuRecord rec;
  rec.group_boxes = group_boxes_of(mesh);
  rec.map = map;
  rec.triangles = static_cast<uint32_t>(mesh.triangle_count());
  rec.layout = map->mesh_layout();
  side.meshes.push_back(std::move(rec));
  queue_create(state, id, mesh);
  return id;
}

void sync(ScriptState& state, int64_t id, sector::SectorMap& map) {
  std::vector<size_t> dirty = map.take_dirty();
  MapGpuRecord* rec = record_mut(state.map, id);
  if (rec == nullptr || rec->released || rec->status == MapMeshStatus::Rejected) return;
  if (rec->status == MapMeshStatus::Live && !rec->replacing) {
    if (map.mesh_layout() != rec->layout)
      replace(state, *rec, id, map);
    else
      send_sectors(state, rec->handle, map, dirty);
    return;
  }
  if (dirty.empty()) return;
  rec->pending.insert(rec->pending.end(), dirty.begin(), dirty.end());
  std::sort(rec->pending.begin(), rec->pending.end());
  rec->pending.erase(std::unique(rec->pending.begin(), rec->pending.end()), rec->pending.end());
}

void on_mesh_created(ScriptState& state, const BusEvent& event) {
  if (!event.is(render::kRendererMeshCreated)) return;
  std::optional<render::MeshCreated> reply = render::decode_mesh_created(event.payload());
  if (!reply || reply->tag <= kMapMeshTagBase) return;
  int64_t id = static_cast<int64_t>(reply->tag - kMapMeshTagBase);
  MapGpuRecord* rec = record_mut(state.map, id);
  if (rec == nullptr) return;
  const bool awaited = rec->status == MapMeshStatus::Pending || (rec->status == MapMeshStatus::Live && rec->replacing);
  if (!awaited) return;  // a repeated answer changes nothing
  // The mesh being replaced is the renderer's to free now (a collected map's was freed at its release).
  if (rec->replacing && !rec->released) queue_destroy(state, rec->handle);
  const bool replaced = rec->replacing;
  rec->replacing = false;
  if (!reply->ok) {
    rec->status = MapMeshStatus::Rejected;
    rec->pending.clear();
    QLOG(Error, "script", "[{}] quarlo.map: the engine rejected map {}'s mesh (it draws nothing)", state.entry_name, id);
    return;
  }
  if (replaced) rec->group_boxes = std::move(rec->next_boxes);
  rec->next_boxes.clear();
  rec->status = MapMeshStatus::Live;
  rec->handle = {reply->slot_index, reply->generation};
  std::vector<size_t> held = std::move(rec->pending);
  rec->pending.clear();
  if (rec->released) {  // collected while its upload was answered late: nothing can draw it
    queue_destroy(state, rec->handle);
    return;
  }
  std::shared_ptr<sector::SectorMap> map = rec->map.lock();
  if (!map) return;
  if (map->mesh_layout() != rec->layout)
    replace(state, *rec, id, *map);
  else
    send_sectors(state, rec->handle, *map, held);
}

const MapGpuRecord* record(const MapSide& side, int64_t id) {
  if (id < 1 || static_cast<uint64_t>(id) > side.meshes.size()) return nullptr;
  return &side.meshes[static_cast<size_t>(id - 1)];
}

std::optional<render::MeshHandle> gpu_mesh(const MapSide& side, int64_t id) {
  const MapGpuRecord* rec = record(side, id);
  if (rec == nullptr || rec->released || rec->status != MapMeshStatus::Live) return std::nullopt;
  return rec->handle;
}

std::optional<MapForMesh> map_for_mesh(const MapSide& side, render::MeshHandle handle) {
  for (const MapGpuRecord& rec : side.meshes) {
    if (rec.status != MapMeshStatus::Live || rec.released || rec.handle != handle) continue;
    std::shared_ptr<sector::SectorMap> map = rec.map.lock();
    if (!map) return std::nullopt;
    return MapForMesh{std::move(map), rec.group_boxes};
  }
  return std::nullopt;
}

std::shared_ptr<sector::SectorMap> map_of(const MapSide& side, int64_t id) {
  const MapGpuRecord* rec = record(side, id);
  return rec ? rec->map.lock() : nullptr;
}

uint32_t triangles_of(const MapSide& side, int64_t id) {
  const MapGpuRecord* rec = record(side, id);
  return rec ? rec->triangles : 0;
}

void release(ScriptState& state, int64_t id) { state.map.released.push_back(id); }

void drain_releases(ScriptState& state) {
  std::vector<int64_t> ids = std::move(state.map.released);
  state.map.released.clear();
  for (int64_t id : ids) {
    MapGpuRecord* rec = record_mut(state.map, id);
    if (rec == nullptr || rec->released) continue;
    rec->released = true;
    rec->pending.clear();
    if (rec->status == MapMeshStatus::Live) queue_destroy(state, rec->handle);
  }
}

}  // namespace quarlo::script::mesh_sync
