// mesh_data.h: a procedural mesh as the script keeps it (vertices in the upload format, indices, slot
// ranges) and the release queue its Lua handles push to when they are collected.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quarlo/payloads/mesh_vertex.h"
#include "quarlo/render/mesh_payload.h"

namespace quarlo::script {

struct MeshData {
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;            // three per triangle, counter-clockwise seen from outside
  std::vector<render::MeshRange> ranges;    // slot counted from 0; a shape has one range over all
};

// Upload ids of collected handles, in collection order; shared by an upload table and every handle
// it gave out. Main thread only.
using ReleaseQueue = std::vector<uint64_t>;
using SharedReleases = std::shared_ptr<ReleaseQueue>;

}  // namespace quarlo::script
