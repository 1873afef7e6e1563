#include "quarlo/payloads/mesh_vertex.h"

#include <bit>

#include "quarlo/core/byte_order.h"
#include "quarlo/core/check.h"
#include "quarlo/core/payload.h"

namespace quarlo {
namespace {

template <class Byte>
void store_bytes4(uint8_t* p, const std::array<Byte, 4>& b) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(b[i]);
}
template <class Byte>
std::array<Byte, 4> load_bytes4(const uint8_t* p) {
  return {static_cast<Byte>(p[0]), static_cast<Byte>(p[1]), static_cast<Byte>(p[2]), static_cast<Byte>(p[3])};
}

}  // namespace

// Sized once and stored in place: meshes of many thousand vertices go through here.
void encode_mesh_vertex(const MeshVertex& v, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + mesh_vertex_size);
  uint8_t* p = out.data() + at;
  le::store_f32(p, v.position.x);
  le::store_f32(p + 4, v.position.y);
  le::store_f32(p + 8, v.position.z);
  store_bytes4(p + 12, v.normal);
  store_bytes4(p + 16, v.tangent);
  le::store_f32(p + 20, v.uv.x);
  le::store_f32(p + 24, v.uv.y);
  store_bytes4(p + 28, v.light);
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
  const size_t at = out.size();
  out.resize(at + skin_vertex_size);
  store_bytes4(out.data() + at, v.joints);
  store_bytes4(out.data() + at + 4, v.weights);
}

SkinVertex decode_skin_vertex(std::span<const uint8_t> b) {
  QUARLO_CHECK(b.size() >= skin_vertex_size, "skin vertex needs 8 bytes");
  return {load_bytes4<uint8_t>(&b[0]), load_bytes4<uint8_t>(&b[4])};
}

}  // namespace quarlo
