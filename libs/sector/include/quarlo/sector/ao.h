// ao.h: ambient occlusion baked once per build by tracing 24 cosine-weighted rays of 3 m from just
// above each mesh vertex.
#pragma once

#include <cstdint>
#include <vector>

#include "quarlo/sector/trace.h"

namespace quarlo::sector {

class SectorMap;
struct AoMesh;

// One byte per vertex of the map mesh (255 = open, never below 102); sectors lower than 0.3 m stay 255.
// A wall's cut vertices take their edge's bytes blended by height (blend_cut_ao).
std::vector<uint8_t> bake_ao(const SectorMap& map);
// The same from the map's mesh made already (mesh_for_ao).
std::vector<uint8_t> bake_ao(const SectorMap& map, const AoMesh& mesh);
// 0.4 .. 1 from the 24 rays around the unit normal; exactly 1 when the origin is outside every sector.
float ao_at_vertex(const SectorMap& map, MapPoint origin, MapPoint normal);

}  // namespace quarlo::sector
