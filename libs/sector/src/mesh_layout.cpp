// mesh_layout.cpp: what a sector's first move changes in the map mesh. The walls around a sector that
// never moved are cut only where a height falls inside them; once it moves they need a cut for each of
// its heights wherever they stand, so its neighbourhood is counted again, every later vertex range
// shifts, and the occlusion bytes shift with their vertices.
#include <algorithm>

#include "quarlo/core/check.h"
#include "quarlo/sector/map.h"
#include "quarlo/sector/mesh.h"

namespace quarlo::sector {

void SectorMap::start_moving(std::span<const size_t> sectors) {
  // The sectors whose wall cuts follow a moving sector's heights: the ones mark_dirty reaches.
  std::vector<uint8_t> recount(sector_count(), 0);
  for (size_t s : sectors) {
    moves_[s] = 1;
    recount[s] = 1;
    for (size_t l : sector_lines_[s]) {
      if (lines_[l].back) recount[*lines_[l].back] = 1;
      for (int end = 0; end < 2; ++end)
        for (size_t z : corners_.at(l, end)) recount[z] = 1;
    }
  }
  // The bytes are one per vertex of the old layout, or none (every vertex open).
  const bool baked = !ao_.empty();
  if (baked) {
    const VertexRange last = vertex_ranges_.empty() ? VertexRange{} : vertex_ranges_.back();
    QUARLO_CHECK(ao_.size() == size_t{last.first} + last.count, "one occlusion byte per mesh vertex");
  }
  std::vector<uint64_t> counts;
  counts.reserve(sector_count());
  std::vector<uint8_t> ao;
  ao.reserve(baked ? ao_.size() : 0);
  MeshBuilder b;
  for (size_t s = 0; s < sector_count(); ++s) {
    const VertexRange old = vertex_ranges_[s];
    const uint8_t* old_bytes = baked ? ao_.data() + old.first : nullptr;
    if (!recount[s]) {
      counts.push_back(old.count);
      if (baked) ao.insert(ao.end(), old_bytes, old_bytes + old.count);
      continue;
    }
    b = MeshBuilder();
    mesh_sector(*this, s, b);
    counts.push_back(b.vertices.size());
    if (!baked) continue;
    // The plain mesh's vertices keep their places at the front of the sector; the cuts follow them.
    const size_t plain = b.vertices.size() - b.cuts.size();
    QUARLO_CHECK(plain <= old.count, "a sector's plain mesh changed with its cuts");
    const size_t first = ao.size();
    ao.insert(ao.end(), old_bytes, old_bytes + static_cast<std::ptrdiff_t>(plain));
    ao.resize(first + b.vertices.size(), 255);
    blend_cut_ao(b.vertices, b.cuts, std::span<uint8_t>(ao).subspan(first));
  }
  set_vertex_ranges(counts);
  if (baked) ao_ = std::move(ao);
  ++mesh_layout_;
}

}  // namespace quarlo::sector
