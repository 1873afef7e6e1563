// mesh_payload.h: the renderer.create_mesh / update_mesh / destroy_mesh / mesh_created payloads and the mesh vertex.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarlo/math/vector_math.h"
#include "quarlo/payloads/mesh_vertex.h"
#include "quarlo/render/handles.h"

namespace quarlo::render {

// Little-endian, no header, version or padding; a byte string is a u32 length then the bytes.
//
// renderer.create_mesh: u64 tag, vertex bytes (V), index bytes (I), u32 range count R, R ranges of
// three u32 (first index, index count, material slot), skin bytes (S). 24 + V + I + 12 R + S bytes.
// renderer.update_mesh: u32 slot index, u32 generation, u32 first vertex, vertex bytes.
// renderer.destroy_mesh: u32 slot index, u32 generation.
// renderer.mesh_created: u8 ok, u64 tag, u32 slot index, u32 generation, u32 triangles (21 bytes).

inline constexpr std::string_view kRendererCreateMesh = "renderer.create_mesh";
inline constexpr std::string_view kRendererUpdateMesh = "renderer.update_mesh";
inline constexpr std::string_view kRendererDestroyMesh = "renderer.destroy_mesh";
inline constexpr std::string_view kRendererMeshCreated = "renderer.mesh_created";

// The vertex records and their encoders live with the other payload records, where the sector library
// (which has no GPU) writes the same bytes.
using quarlo::decode_mesh_vertex;
using quarlo::encode_mesh_vertex;
using quarlo::encode_mesh_vertices;
using quarlo::mesh_vertex_size;
using quarlo::MeshVertex;
using quarlo::decode_skin_vertex;
using quarlo::encode_skin_vertex;
using quarlo::skin_vertex_size;
using quarlo::SkinVertex;

// Index `first` .. first + count - 1 drawn with material slot `slot`.
struct MeshRange {
  uint32_t first = 0;
  uint32_t count = 0;
  uint32_t slot = 0;
  friend bool operator==(const MeshRange&, const MeshRange&) = default;
};

// A decoded renderer.create_mesh: the byte strings borrow from the payload.
struct CreateMesh {
  uint64_t tag = 0;  // the sender's correlation value, echoed in renderer.mesh_created
  std::span<const uint8_t> vertex_bytes;
  std::span<const uint8_t> index_bytes;  // u32 indices, three per triangle
  std::vector<MeshRange> ranges;
  std::span<const uint8_t> skin_bytes;   // empty, or one SkinVertex per vertex
};

// A decoded renderer.update_mesh: whole vertices replacing the mesh's from first_vertex on.
struct UpdateMesh {
  uint32_t slot_index = 0;
  uint32_t generation = 0;
  uint32_t first_vertex = 0;
  std::span<const uint8_t> vertex_bytes;
};

struct MeshCreated {
  bool ok = false;
  uint64_t tag = 0;
  uint32_t slot_index = 0;   // 0 when rejected
  uint32_t generation = 0;   // 0 when rejected
  uint32_t triangles = 0;    // index bytes / 12; 0 when rejected
  friend bool operator==(const MeshCreated&, const MeshCreated&) = default;
};

// Appends the payload. Each byte string must be shorter than 4 GiB.
void encode_create_mesh(const CreateMesh& m, std::vector<uint8_t>& out);
// The payload's size, and the payload written into exactly that many bytes (a bus message's draft).
size_t create_mesh_size(const CreateMesh& m);
void encode_create_mesh(const CreateMesh& m, std::span<uint8_t> out);
// None when the bytes end before the last field; bytes after it are ignored.
std::optional<CreateMesh> decode_create_mesh(std::span<const uint8_t> payload);
void encode_update_mesh(const UpdateMesh& m, std::vector<uint8_t>& out);
std::optional<UpdateMesh> decode_update_mesh(std::span<const uint8_t> payload);
std::array<uint8_t, 8> encode_destroy_mesh(uint32_t slot_index, uint32_t generation);
std::optional<MeshHandle> decode_destroy_mesh(std::span<const uint8_t> payload);
std::array<uint8_t, 21> encode_mesh_created(const MeshCreated& m);
// Any non-zero ok byte reads as created.
std::optional<MeshCreated> decode_mesh_created(std::span<const uint8_t> payload);

// The check before upload: whole vertices and indices, both present; a skin stream empty or one record
// per vertex; every range a whole number of triangles inside the index data; every index naming a vertex.
bool validate_mesh(const CreateMesh& m);

}  // namespace quarlo::render
