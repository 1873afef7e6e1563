#include "quarlo/payloads/mesh_vertex.h"

#include <bit>

#include "quarlo/core/byte_order.h"
#include "quarlo/core/check.h"
#include "quarlo/core/payload.h"

namespace quarlo {
namespace {

void write_f32(PayloadWriter& w, float v) { w.u32(std::bit_cast<uint32_t>(v)); }

template <class Byte>
void write_bytes4(PayloadWriter& w, const std::array<Byte, 4>& b) {
  for (Byte v : b) w.u8(static_cast<uint8_t>(v));
}
template <class Byte>
std::array<Byte, 4> load_bytes4(const uint8_t* p) {
  return {static_cast<Byte>(p[0]), static_cast<Byte>(p[1]), static_cast<Byte>(p[2]), static_cast<Byte>(p[3])};
}

}  // namespace

void encode_mesh_vertex(const MeshVertex& v, std::vector<uint8_t>& out) {
  PayloadWriter w(out);
  write_f32(w, v.position.x);
  write_f32(w, v.position.y);
  write_f32(w, v.position.z);
  write_bytes4(w, v.normal);
  write_bytes4(w, v.tangent);
  write_f32(w, v.uv.x);
  write_f32(w, v.uv.y);
  write_bytes4(w, v.light);
}

void encode_mesh_vertices(std::span<const MeshVertex> vertices, std::vector<uint8_t>& out) {
  out.reserve(out.size() + vertices.size() * mesh_vertex_size);
  for (const MeshVertex& v : vertices) encode_mesh_vertex(v, out);
}

MeshVertex decode_mesh_vertex(std::span<const uint8_t> b) {
  QUARLO_CHECK(b.size() >= mesh_vertex_size, "mesh vertex needs 32 bytes");
  MeshVertex v;
  v.position = {le::load_f32(&b[0]), le::load_f32(&b[4]), le::load_f32(&b[8])};
  v.normal = load_bytes4<int8_t>(&b[12]);
  v.tangent = load_bytes4<int8_t>(&b[16]);
  v.uv = {le::load_f32(&b[20]), le::load_f32(&b[24])};
  v.light = load_bytes4<uint8_t>(&b[28]);
  return v;
}

void encode_skin_vertex(const SkinVertex& v, std::vector<uint8_t>& out) {
  PayloadWriter w(out);
  write_bytes4(w, v.joints);
  write_bytes4(w, v.weights);
}

SkinVertex decode_skin_vertex(std::span<const uint8_t> b) {
  QUARLO_CHECK(b.size() >= skin_vertex_size, "skin vertex needs 8 bytes");
  return {load_bytes4<uint8_t>(&b[0]), load_bytes4<uint8_t>(&b[4])};
}

}  // namespace quarlo
