// crease.h: the contact-shadow bytes of the map mesh: distances from a vertex to the creases where
// walls meet floors and ceilings, chosen per wall part and per flat triangle.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarlo/sector/geom.h"
#include "quarlo/sector/triangulate.h"

namespace quarlo::sector {

class SectorMap;
struct SectorDef;

// 255 - min(round(max(d, 0) * 12), 254): 255 on the crease, 1 at 254/12 m or farther; never 0 (which
// means no crease). NaN counts as 0.
uint8_t crease_byte(float d);

// The two crease bytes of a wall vertex at height z of a part from bottom to top: the floor crease in
// slot 1 and the ceiling crease in slot 2, 0 where the part has none.
std::array<uint8_t, 2> wall_creases(bool floor_crease, bool ceiling_crease, float bottom, float top, float z);

// Per definition edge of the sector: whether at least half of its length has a wall against the plane
// (a one-sided line, or a neighbour floor above this floor / ceiling below this ceiling by 1e-6 m).
std::vector<bool> crease_edges(const SectorMap& map, size_t sector, bool ceiling);

// Where each ring of the sector (outline, then holes) starts in the combined point numbering, and the
// point count at the end: what the two calls below look a point's ring up in.
std::vector<size_t> ring_starts(const SectorDef& sector);

// The definition edge joining combined points a and b when they are neighbours on one ring.
std::optional<size_t> triangle_def_edge(const SectorDef& sector, uint32_t a, uint32_t b);
std::optional<size_t> triangle_def_edge(std::span<const size_t> ring_starts, uint32_t a, uint32_t b);

// Two bytes per corner: the distances to the two longest creased edges of the triangle (slot 1 the
// longest; equal lengths keep edge order), 0 in a slot with no edge. `flags` is indexed like the
// points: whether the ring segment starting at that point is creased.
std::array<std::array<uint8_t, 2>, 3> triangle_creases(const SectorDef& sector, const Triangle& triangle,
                                                       const std::array<PlanVec, 3>& corners,
                                                       const std::vector<bool>& flags);
std::array<std::array<uint8_t, 2>, 3> triangle_creases(std::span<const size_t> ring_starts, const Triangle& triangle,
                                                       const std::array<PlanVec, 3>& corners,
                                                       const std::vector<bool>& flags);

}  // namespace quarlo::sector
