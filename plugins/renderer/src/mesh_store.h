// mesh_store.h: every triangle mesh the script handed over: CPU copies of vertices, indices and skin,
// ranges with their bounds, merged dirty byte ranges and a revision; GPU buffers on first drawing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gpu_access.h"
#include "quarlo/core/result.h"
#include "quarlo/render/handles.h"
#include "quarlo/render/mesh_payload.h"
#include "slot_table.h"

namespace quarlo {
class Bus;
class BusEvent;
}  // namespace quarlo

namespace quarlo::renderer {

struct GpuMesh {
  gpu::BufferRef vertices;  // "quarlo.mesh.vb", at least 32 bytes
  gpu::BufferRef indices;   // "quarlo.mesh.ib", at least 4 bytes
  gpu::BufferRef skin;      // "quarlo.mesh.skin"; none without skin bytes
};

// Min x, y, z then max x, y, z; a range naming no vertex keeps min +inf and max -inf.
using Bounds = std::array<float, 6>;

struct MeshRecord {
  std::vector<uint8_t> vertex_bytes;  // 32 bytes a vertex, position first (three f32)
  std::vector<uint8_t> index_bytes;   // u32 indices, three per triangle
  std::vector<uint8_t> skin_bytes;    // empty, or 8 bytes a vertex
  std::vector<render::MeshRange> ranges;
  std::vector<Bounds> range_bounds;   // one per range
  std::vector<std::pair<uint64_t, uint64_t>> dirty;  // byte ranges of vertex_bytes, sorted and merged
  uint64_t revision = 0;              // +1 per accepted vertex update
  std::optional<GpuMesh> gpu;         // made when the mesh is first prepared for drawing

  static MeshRecord make(std::span<const uint8_t> vertices, std::span<const uint8_t> indices,
                         std::vector<render::MeshRange> ranges);
  uint32_t vertex_count() const { return static_cast<uint32_t>(vertex_bytes.size() / render::mesh_vertex_size); }
  // Whole vertices from `first_vertex` on, inside the mesh; the byte range written, or why not.
  Result<std::pair<uint64_t, uint64_t>> update_vertices(uint32_t first_vertex, std::span<const uint8_t> bytes);
  void recompute_bounds();
};

GpuMesh create_mesh_buffers(const GpuContext& gpu, std::span<const uint8_t> vertices, std::span<const uint8_t> indices,
                            std::span<const uint8_t> skin);
void flush_mesh_vertices(const GpuContext& gpu, GpuMesh& mesh, std::span<const uint8_t> vertices,
                         std::span<const std::pair<uint64_t, uint64_t>> dirty);
// The world pass's step for each drawn mesh: buffers made when missing, else dirty ranges written;
// the dirty list is cleared either way.
void prepare_mesh_for_drawing(const GpuContext& gpu, MeshRecord& record);

class MeshStore {
 public:
  // By exact kind: renderer.create_mesh, renderer.update_mesh, renderer.destroy_mesh.
  void handle_event(Bus& bus, const BusEvent& event);
  void create(Bus& bus, const BusEvent& event);
  void update(const BusEvent& event);
  void destroy(const BusEvent& event);

  const MeshRecord* get(render::MeshHandle h) const { return table_.get({h.index, h.generation}); }
  MeshRecord* get_mut(render::MeshHandle h) { return table_.get_mut({h.index, h.generation}); }
  size_t live_count() const { return table_.live_count(); }

 private:
  SlotTable<MeshRecord> table_;
};

// Appends (start, end) and keeps the list sorted by start with touching or overlapping ranges merged.
void add_dirty_range(std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t start, uint64_t end);

}  // namespace quarlo::renderer
