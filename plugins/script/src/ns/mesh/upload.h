// upload.h: a mesh's way to the renderer on its first draw, the answers that settle it, and the
// release of meshes the game dropped. Meshes and models keep twin tables that differ only in their tag
// base, their vertex bytes and their log line; the machinery below serves both.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ns/mesh/mesh_data.h"
#include "ns/mesh/upload_table.h"
#include "quarlo/render/handles.h"
#include "quarlo/render/mesh_payload.h"

namespace quarlo {
class BusEvent;
}

namespace quarlo::script {

struct ScriptState;

inline constexpr uint64_t kMeshTagBase = 0x5C213E0000000000;
inline constexpr uint64_t kModelTagBase = 0x5C213F0000000000;

// One of the two upload tables: where it lives in the state, its tag base and its refusal line
// (fmt text filled with the script's log tag and the upload id).
struct UploadFamily {
  MeshUploads ScriptState::*uploads;
  uint64_t tag_base;
  const char* rejected_line;
};
extern const UploadFamily kMeshUploads;

// Appends a Requested entry and queues renderer.create_mesh with tag base + id; returns the id.
uint64_t send_upload(ScriptState& state, const UploadFamily& family, std::span<const uint8_t> vertex_bytes,
                     std::span<const uint8_t> index_bytes, std::span<const render::MeshRange> ranges,
                     std::span<const uint8_t> skin_bytes);
// The renderer's mesh of a Created entry; none for id 0, a missing entry or any other state.
std::optional<render::MeshHandle> lookup_upload(const MeshUploads& uploads, uint64_t id);
// Settles the entry a renderer.mesh_created answers; other kinds, bad payloads and other families'
// tags change nothing.
void on_upload_created(ScriptState& state, const UploadFamily& family, const BusEvent& event);
// Turns every released id into its state change, queuing renderer.destroy_mesh for created meshes.
void drain_releases(ScriptState& state, const UploadFamily& family);
// A collected handle's part: a non-zero id goes onto the release queue (once: the id is cleared).
void release_upload(const SharedReleases& releases, uint64_t& upload_id);

// The procedural mesh's side: its payload bytes, and the per-draw call.
// The block of a Mesh userdata.
struct Mesh {
  std::shared_ptr<const MeshData> data;  // shared with joins reading it; never changed
  SharedReleases releases;               // the mesh upload table's release queue
  uint64_t upload_id = 0;                // 0 until the first draw

  // What Lua's collection of the handle does: hands a non-zero upload id to the release queue.
  void drop() { release_upload(releases, upload_id); }
};
void serialise_mesh_vertices(std::span<const MeshVertex> vertices, std::vector<uint8_t>& out);
void serialise_indices(std::span<const uint32_t> indices, std::vector<uint8_t>& out);
uint64_t send_mesh_create(ScriptState& state, const MeshData& data);
// Called on every draw: the first one requests the upload; the handle once the renderer made it.
std::optional<render::MeshHandle> queue_mesh_upload(ScriptState& state, Mesh& mesh);
std::optional<render::MeshHandle> lookup_mesh_upload(const MeshUploads& uploads, uint64_t id);
void on_mesh_created(ScriptState& state, const BusEvent& event);
void drain_mesh_releases(ScriptState& state);

}  // namespace quarlo::script
