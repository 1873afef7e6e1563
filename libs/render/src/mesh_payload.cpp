#include "quarlo/render/mesh_payload.h"

#include <algorithm>
#include <bit>

#include "quarlo/core/byte_order.h"
#include "quarlo/core/check.h"
#include "quarlo/core/payload.h"

namespace quarlo::render {
namespace {

// A huge range count in a short payload must not reserve a huge list.
constexpr uint32_t max_reserved_ranges = 1024;

void write_create_mesh(PayloadWriter& w, const CreateMesh& m) {
  w.u64(m.tag);
  w.bytes(m.vertex_bytes);
  w.bytes(m.index_bytes);
  QUARLO_CHECK(m.ranges.size() <= UINT32_MAX, "more mesh ranges than a u32 counts");
  w.u32(static_cast<uint32_t>(m.ranges.size()));
  for (const MeshRange& r : m.ranges) {
    w.u32(r.first);
    w.u32(r.count);
    w.u32(r.slot);
  }
  w.bytes(m.skin_bytes);
}

}  // namespace

size_t create_mesh_size(const CreateMesh& m) {
  return 24 + m.vertex_bytes.size() + m.index_bytes.size() + 12 * m.ranges.size() + m.skin_bytes.size();
}

void encode_create_mesh(const CreateMesh& m, std::vector<uint8_t>& out) {
  out.reserve(out.size() + create_mesh_size(m));
  PayloadWriter w(out);
  write_create_mesh(w, m);
}

void encode_create_mesh(const CreateMesh& m, std::span<uint8_t> out) {
  QUARLO_CHECK(out.size() == create_mesh_size(m), "create_mesh storage of the payload's size");
  PayloadWriter w(out);
  write_create_mesh(w, m);
}

std::optional<CreateMesh> decode_create_mesh(std::span<const uint8_t> payload) {
  PayloadReader c(payload);
  CreateMesh m;
  std::optional<uint64_t> tag = c.u64();
  if (!tag) return std::nullopt;
  m.tag = *tag;
  std::optional<std::span<const uint8_t>> vertices = c.bytes();
  if (!vertices) return std::nullopt;
  std::optional<std::span<const uint8_t>> indices = c.bytes();
  if (!indices) return std::nullopt;
  std::optional<uint32_t> count = c.u32();
  if (!count) return std::nullopt;
  m.vertex_bytes = *vertices;
  m.index_bytes = *indices;
  m.ranges.reserve(std::min(*count, max_reserved_ranges));
  for (uint32_t i = 0; i < *count; ++i) {
    std::optional<uint32_t> first = c.u32();
    std::optional<uint32_t> n = c.u32();
    std::optional<uint32_t> slot = c.u32();
    if (!first || !n || !slot) return std::nullopt;
    m.ranges.push_back({*first, *n, *slot});
  }
  std::optional<std::span<const uint8_t>> skin = c.bytes();
  if (!skin) return std::nullopt;
  m.skin_bytes = *skin;
  return m;
}

void encode_update_mesh(const UpdateMesh& m, std::vector<uint8_t>& out) {
  out.reserve(out.size() + 16 + m.vertex_bytes.size());
  PayloadWriter w(out);
  w.u32(m.slot_index);
  w.u32(m.generation);
  w.u32(m.first_vertex);
  w.bytes(m.vertex_bytes);
}

std::optional<UpdateMesh> decode_update_mesh(std::span<const uint8_t> payload) {
  PayloadReader c(payload);
  std::optional<uint32_t> slot = c.u32();
  std::optional<uint32_t> generation = c.u32();
  std::optional<uint32_t> first = c.u32();
  if (!slot || !generation || !first) return std::nullopt;
  std::optional<std::span<const uint8_t>> bytes = c.bytes();
  if (!bytes) return std::nullopt;
  return UpdateMesh{*slot, *generation, *first, *bytes};
}

std::array<uint8_t, 8> encode_destroy_mesh(uint32_t slot_index, uint32_t generation) {
  std::array<uint8_t, 8> a{};
  le::store_u32(&a[0], slot_index);
  le::store_u32(&a[4], generation);
  return a;
}

std::optional<MeshHandle> decode_destroy_mesh(std::span<const uint8_t> payload) {
  PayloadReader c(payload);
  std::optional<uint32_t> slot = c.u32();
  std::optional<uint32_t> generation = c.u32();
  if (!slot || !generation) return std::nullopt;
  return MeshHandle{*slot, *generation};
}

std::array<uint8_t, 21> encode_mesh_created(const MeshCreated& m) {
  std::array<uint8_t, 21> a{};
  a[0] = m.ok ? 1 : 0;
  le::store_u64(&a[1], m.tag);
  le::store_u32(&a[9], m.slot_index);
  le::store_u32(&a[13], m.generation);
  le::store_u32(&a[17], m.triangles);
  return a;
}

std::optional<MeshCreated> decode_mesh_created(std::span<const uint8_t> payload) {
  PayloadReader c(payload);
  std::optional<uint8_t> ok = c.u8();
  if (!ok) return std::nullopt;
  std::optional<uint64_t> tag = c.u64();
  std::optional<uint32_t> slot = c.u32();
  std::optional<uint32_t> generation = c.u32();
  std::optional<uint32_t> triangles = c.u32();
  if (!tag || !slot || !generation || !triangles) return std::nullopt;
  return MeshCreated{*ok != 0, *tag, *slot, *generation, *triangles};
}

bool validate_mesh(const CreateMesh& m) {
  size_t v = m.vertex_bytes.size(), i = m.index_bytes.size(), s = m.skin_bytes.size();
  if (v % mesh_vertex_size != 0 || i % 4 != 0) return false;
  if (v == 0 || i == 0) return false;
  size_t vertices = v / mesh_vertex_size, indices = i / 4;
  if (s != 0 && s != vertices * skin_vertex_size) return false;
  for (const MeshRange& r : m.ranges) {
    if (r.count % 3 != 0) return false;
    if (static_cast<uint64_t>(r.first) + r.count > indices) return false;
  }
  // An index past the vertices would make the GPU read outside the vertex buffer.
  for (size_t k = 0; k < indices; ++k)
    if (le::load_u32(&m.index_bytes[k * 4]) >= vertices) return false;
  return true;
}

}  // namespace quarlo::render
