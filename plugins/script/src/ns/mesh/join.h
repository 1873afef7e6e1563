// join.h: quarlo.mesh.join, and the placement reader that the join, the mesh drawing call and the
// animator's Place share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "binding.h"
#include "ns/mesh/mesh_data.h"
#include "quarlo/math/vector_math.h"
#include "quarlo/render/view3d.h"

namespace quarlo::script {

using MeshPlacement = render::Place;

// The placement fields of the table at stack index `table` (argument n, named `name`), in the order x,
// y, z, scale, yaw, pitch, roll. `item` (1-based position in a list) prefixes every detail with "item
// {} "; a given `position` is taken instead of the table's x, y and z, which are then not read.
ArgResult<MeshPlacement> read_mesh_placement(const CallArgs& args, int n, std::string_view name, int table,
                                             std::optional<int64_t> item, std::optional<math::Vec3> position);

struct JoinPart {
  std::shared_ptr<const MeshData> data;  // the part's mesh, read only
  math::Mat4 matrix;                     // place_matrix of its placement
  std::optional<uint32_t> slot;          // the override, counted from 0; none keeps the part's slots
};

// One slot per triangle: 0, then each range's slot over its triangles (a later range wins).
std::vector<uint32_t> triangle_slots(const MeshData& data);
// Position through the matrix; normal and tangent turned by its upper 3x3 and renormalised (the
// tangent keeps its handedness byte); uv and light unchanged.
MeshVertex transform_vertex(const math::Mat4& m, const MeshVertex& v);
// Every vertex kept; triangles grouped by slot in ascending order, part order within a slot.
MeshData join_meshes(std::span<const JoinPart> parts);

ApiFunction join_function();

}  // namespace quarlo::script
