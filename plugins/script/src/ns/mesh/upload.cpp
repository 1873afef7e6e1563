// upload.cpp: the upload tables' state machine.
//
// Per upload id: Requested -> Created (ok answer) or Rejected (refusal); Requested ->
// DroppedWhileRequested (collected first) -> Destroyed (the answer arrives; a made mesh is destroyed at
// once); Created -> Destroyed (collected; destroy sent); Rejected -> Destroyed (collected). Answers
// for any state but Requested and DroppedWhileRequested are late or repeated and change nothing.
// Everything runs on the main thread: draws and collections inside Lua calls, answers in the bus
// dispatch, the drain just before the frame's messages are published.
#include "ns/mesh/upload.h"

#include <fmt/format.h>

#include "engine_queue.h"
#include "quarlo/core/byte_order.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

UploadEntry* entry_of(MeshUploads& uploads, uint64_t id) {
  if (id == 0 || id > uploads.table.size()) return nullptr;
  return &uploads.table[id - 1];
}

void queue_destroy(ScriptState& state, render::MeshHandle h) {
  queue_engine_message(state, render::kRendererDestroyMesh, render::encode_destroy_mesh(h.index, h.generation));
}

}  // namespace

const UploadFamily kMeshUploads{&ScriptState::mesh_uploads, kMeshTagBase,
                                "[{}] quarlo.mesh: the engine rejected mesh {} (it draws nothing)"};

uint64_t send_upload(ScriptState& state, const UploadFamily& family, std::span<const uint8_t> vertex_bytes,
                     std::span<const uint8_t> index_bytes, std::span<const render::MeshRange> ranges,
                     std::span<const uint8_t> skin_bytes) {
  MeshUploads& uploads = state.*family.uploads;
  uploads.table.push_back({});
  const uint64_t id = uploads.table.size();
  render::CreateMesh m;
  m.tag = family.tag_base + id;
  m.vertex_bytes = vertex_bytes;
  m.index_bytes = index_bytes;
  m.ranges.assign(ranges.begin(), ranges.end());
  m.skin_bytes = skin_bytes;
  // Written straight into the message: a model's payload runs to megabytes.
  BusEvent::Draft draft = BusEvent::draft(render::kRendererCreateMesh, render::create_mesh_size(m));
  render::encode_create_mesh(m, draft.payload);
  state.engine_messages.push_back(std::move(draft.event));
  return id;
}

std::optional<render::MeshHandle> lookup_upload(const MeshUploads& uploads, uint64_t id) {
  if (id == 0 || id > uploads.table.size()) return std::nullopt;
  const UploadEntry& e = uploads.table[id - 1];
  if (e.state != UploadState::Created) return std::nullopt;
  return e.handle;
}

void on_upload_created(ScriptState& state, const UploadFamily& family, const BusEvent& event) {
  if (!event.is(render::kRendererMeshCreated)) return;
  std::optional<render::MeshCreated> reply = render::decode_mesh_created(event.payload());
  if (!reply || reply->tag < family.tag_base) return;
  UploadEntry* e = entry_of(state.*family.uploads, reply->tag - family.tag_base);
  if (!e) return;
  const render::MeshHandle made{reply->slot_index, reply->generation};
  if (e->state == UploadState::DroppedWhileRequested) {
    e->state = UploadState::Destroyed;
    if (reply->ok) queue_destroy(state, made);
    return;
  }
  if (e->state != UploadState::Requested) return;
  if (reply->ok) {
    e->state = UploadState::Created;
    e->handle = made;
    return;
  }
  e->state = UploadState::Rejected;
  QLOG(Error, "script", fmt::runtime(family.rejected_line), state.entry_name, reply->tag - family.tag_base);
}

void drain_releases(ScriptState& state, const UploadFamily& family) {
  MeshUploads& uploads = state.*family.uploads;
  // Taken whole before the loop: nothing below runs Lua, but a collection must never meet a half-read queue.
  const ReleaseQueue released = std::exchange(*uploads.release_queue, {});
  for (uint64_t id : released) {
    UploadEntry* e = entry_of(uploads, id);
    if (!e) continue;
    switch (e->state) {
      case UploadState::Requested:
        e->state = UploadState::DroppedWhileRequested;
        break;
      case UploadState::Created:
        e->state = UploadState::Destroyed;
        queue_destroy(state, e->handle);
        break;
      default:
        e->state = UploadState::Destroyed;
        break;
    }
  }
}

void release_upload(const SharedReleases& releases, uint64_t& upload_id) {
  if (upload_id != 0 && releases) releases->push_back(upload_id);
  upload_id = 0;
}

void serialise_mesh_vertices(std::span<const MeshVertex> vertices, std::vector<uint8_t>& out) {
  out.reserve(out.size() + vertices.size() * mesh_vertex_size);
  encode_mesh_vertices(vertices, out);
}

void serialise_indices(std::span<const uint32_t> indices, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + indices.size() * 4);
  for (size_t i = 0; i < indices.size(); ++i) le::store_u32(out.data() + at + 4 * i, indices[i]);
}

uint64_t send_mesh_create(ScriptState& state, const MeshData& data) {
  std::vector<uint8_t> vertex_bytes, index_bytes;
  serialise_mesh_vertices(data.vertices, vertex_bytes);
  serialise_indices(data.indices, index_bytes);
  return send_upload(state, kMeshUploads, vertex_bytes, index_bytes, data.ranges, {});
}

std::optional<render::MeshHandle> queue_mesh_upload(ScriptState& state, Mesh& mesh) {
  if (!mesh.data) return std::nullopt;  // collected
  if (mesh.upload_id == 0) mesh.upload_id = send_mesh_create(state, *mesh.data);
  return lookup_mesh_upload(state.mesh_uploads, mesh.upload_id);
}

std::optional<render::MeshHandle> lookup_mesh_upload(const MeshUploads& uploads, uint64_t id) {
  return lookup_upload(uploads, id);
}

void on_mesh_created(ScriptState& state, const BusEvent& event) { on_upload_created(state, kMeshUploads, event); }

void drain_mesh_releases(ScriptState& state) { drain_releases(state, kMeshUploads); }

}  // namespace quarlo::script
