// mesh_store.cpp: mesh messages and the meshes' lazy GPU buffers. Creation is checked by the payload's
// own validation and always answered; updates rewrite whole vertices in place (a mesh never changes
// size) and only collect dirty byte ranges, which the next drawing writes with one buffer write each.
// A destroyed mesh's slot is reused first, its generation raised.
#include "mesh_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "quarlo/core/events.h"
#include "quarlo/log/log.h"

namespace quarlo::renderer {
namespace {

constexpr std::string_view kTarget = "quarlo_plugin_renderer::meshes";

void publish_created(Bus& bus, const render::MeshCreated& m) {
  std::array<uint8_t, 21> bytes = render::encode_mesh_created(m);
  bus.publish("renderer.mesh_created", bytes);
}

gpu::BufferRef filled_buffer(gpu::Device& device, const char* label, uint32_t usage, std::span<const uint8_t> bytes,
                             uint64_t at_least) {
  gpu::BufferRef b = device.create_buffer({label, std::max<uint64_t>(bytes.size(), at_least), usage | gpu::BufferUsage::CopyDst});
  device.write_buffer(*b, 0, bytes);
  return b;
}

}  // namespace

MeshRecord MeshRecord::make(std::span<const uint8_t> vertices, std::span<const uint8_t> indices,
                            std::vector<render::MeshRange> ranges) {
  MeshRecord r;
  r.vertex_bytes.assign(vertices.begin(), vertices.end());
  r.index_bytes.assign(indices.begin(), indices.end());
  r.ranges = std::move(ranges);
  r.recompute_bounds();
  return r;
}

void MeshRecord::recompute_bounds() {
  constexpr float inf = std::numeric_limits<float>::infinity();
  range_bounds.assign(ranges.size(), Bounds{inf, inf, inf, -inf, -inf, -inf});
  for (size_t i = 0; i < ranges.size(); ++i) {
    Bounds& b = range_bounds[i];
    for (uint64_t at = ranges[i].first; at < uint64_t{ranges[i].first} + ranges[i].count; ++at) {
      if ((at + 1) * 4 > index_bytes.size()) break;
      uint32_t index = 0;
      std::memcpy(&index, index_bytes.data() + at * 4, 4);
      uint64_t base = uint64_t{index} * render::mesh_vertex_size;
      if (base + 12 > vertex_bytes.size()) continue;
      float p[3];
      std::memcpy(p, vertex_bytes.data() + base, 12);
      for (int c = 0; c < 3; ++c) {
        b[c] = std::min(b[c], p[c]);
        b[c + 3] = std::max(b[c + 3], p[c]);
      }
    }
  }
}

Result<std::pair<uint64_t, uint64_t>> MeshRecord::update_vertices(uint32_t first_vertex, std::span<const uint8_t> bytes) {
  uint64_t start = uint64_t{first_vertex} * render::mesh_vertex_size, end = start + bytes.size();
  if (bytes.size() % render::mesh_vertex_size != 0 || end > vertex_bytes.size())
    return err(fmt::format("{} bytes at vertex {} of a {}-vertex mesh", bytes.size(), first_vertex, vertex_count()));
  if (bytes.empty()) return std::pair{start, start};
  std::copy(bytes.begin(), bytes.end(), vertex_bytes.begin() + static_cast<std::ptrdiff_t>(start));
  ++revision;
  recompute_bounds();
  add_dirty_range(dirty, start, end);
  return std::pair{start, end};
}

void add_dirty_range(std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t start, uint64_t end) {
  ranges.emplace_back(start, end);
  std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<uint64_t, uint64_t>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && merged.back().second >= r.first)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  ranges = std::move(merged);
}

GpuMesh create_mesh_buffers(const GpuContext& gpu, std::span<const uint8_t> vertices, std::span<const uint8_t> indices,
                            std::span<const uint8_t> skin) {
  GpuMesh m;
  m.vertices = filled_buffer(*gpu.device, "quarlo.mesh.vb", gpu::BufferUsage::Vertex, vertices, 32);
  m.indices = filled_buffer(*gpu.device, "quarlo.mesh.ib", gpu::BufferUsage::Index, indices, 4);
  if (!skin.empty()) m.skin = filled_buffer(*gpu.device, "quarlo.mesh.skin", gpu::BufferUsage::Vertex, skin, 0);
  return m;
}

void flush_mesh_vertices(const GpuContext& gpu, GpuMesh& mesh, std::span<const uint8_t> vertices,
                         std::span<const std::pair<uint64_t, uint64_t>> dirty) {
  for (auto [start, end] : dirty) {
    if (start > end || end > vertices.size()) continue;
    gpu.device->write_buffer(*mesh.vertices, start, vertices.subspan(start, end - start));
  }
}

void prepare_mesh_for_drawing(const GpuContext& gpu, MeshRecord& record) {
  if (!record.gpu)
    record.gpu = create_mesh_buffers(gpu, record.vertex_bytes, record.index_bytes, record.skin_bytes);
  else
    flush_mesh_vertices(gpu, *record.gpu, record.vertex_bytes, record.dirty);
  record.dirty.clear();
}

void MeshStore::handle_event(Bus& bus, const BusEvent& e) {
  if (e.is("renderer.create_mesh"))
    create(bus, e);
  else if (e.is("renderer.update_mesh"))
    update(e);
  else if (e.is("renderer.destroy_mesh"))
    destroy(e);
}

void MeshStore::create(Bus& bus, const BusEvent& e) {
  std::optional<render::CreateMesh> m = render::decode_create_mesh(e.payload());
  if (!m) {
    QLOG(Error, kTarget, "[renderer] create_mesh: undecodable payload");
    return;
  }
  if (!render::validate_mesh(*m)) {
    QLOG(Error, kTarget, "[renderer] create_mesh rejected: {} vertex bytes, {} index bytes, {} ranges (tag {})",
         m->vertex_bytes.size(), m->index_bytes.size(), m->ranges.size(), m->tag);
    publish_created(bus, {false, m->tag, 0, 0, 0});
    return;
  }
  MeshRecord r = MeshRecord::make(m->vertex_bytes, m->index_bytes, m->ranges);
  r.skin_bytes.assign(m->skin_bytes.begin(), m->skin_bytes.end());
  uint32_t vertices = r.vertex_count();
  auto triangles = static_cast<uint32_t>(m->index_bytes.size() / 12);
  SlotHandle h = table_.insert(std::move(r));
  publish_created(bus, {true, m->tag, h.index, h.generation, triangles});
  QLOG(Info, kTarget, "[renderer] mesh created: {} vertices, {} triangles, {} ranges (tag {})", vertices, triangles,
       m->ranges.size(), m->tag);
}

void MeshStore::update(const BusEvent& e) {
  std::optional<render::UpdateMesh> m = render::decode_update_mesh(e.payload());
  if (!m) {
    QLOG(Error, kTarget, "[renderer] update_mesh: undecodable payload");
    return;
  }
  MeshRecord* r = table_.get_mut({m->slot_index, m->generation});
  if (!r) {
    QLOG(Warn, kTarget, "[renderer] update_mesh for a stale handle ({},{})", m->slot_index, m->generation);
    return;
  }
  Result<std::pair<uint64_t, uint64_t>> written = r->update_vertices(m->first_vertex, m->vertex_bytes);
  if (!written) QLOG(Error, kTarget, "[renderer] update_mesh rejected: {}", written.error());
}

void MeshStore::destroy(const BusEvent& e) {
  std::optional<render::MeshHandle> h = render::decode_destroy_mesh(e.payload());
  if (!h) {
    QLOG(Error, kTarget, "[renderer] destroy_mesh: undecodable payload");
    return;
  }
  if (!table_.remove({h->index, h->generation}))
    QLOG(Warn, kTarget, "[renderer] destroy_mesh for a stale handle ({},{})", h->index, h->generation);
}

}  // namespace quarlo::renderer
