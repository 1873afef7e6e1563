// triangulate.h: flat polygons with holes cut into counter-clockwise triangles (holes bridged into the
// outline, then ear clipping); used for floors, ceilings, the map check and procedural caps.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quarlo/sector/geom.h"

namespace quarlo::sector {

// The most points one ring may have where the engine triangulates it (map outlines and holes,
// extruded outlines): ear clipping's cost grows with the square of them.
inline constexpr size_t kMaxRingPoints = 4096;

// Three indices into the combined point list: the outline's points, then each hole's, hole by hole.
using Triangle = std::array<uint32_t, 3>;

// Either winding for the outline and the holes. Empty for an outline of fewer than 3 points or zero
// area; a hole of fewer than 3 points, zero area or no bridge is left out but keeps its index slots.
std::vector<Triangle> triangulate_with_holes(std::span<const PlanVec> outline,
                                             std::span<const std::vector<PlanVec>> holes);
std::vector<Triangle> triangulate_polygon(std::span<const PlanVec> points);

// The steps, for tests and callers with their own rings.
// Splices a clockwise hole ring into the counter-clockwise outline ring when a bridge is found.
void bridge_hole(std::span<const PlanVec> points, std::vector<uint32_t>& ring, std::span<const uint32_t> hole);
std::vector<Triangle> ear_clip(std::span<const PlanVec> points, std::vector<uint32_t> ring);
bool is_ear(std::span<const PlanVec> points, std::span<const uint32_t> ring, uint32_t a, uint32_t b, uint32_t c);
// Inside or on an edge of the counter-clockwise triangle a, b, c.
bool point_in_triangle(PlanVec a, PlanVec b, PlanVec c, PlanVec p);
// Whether p lies in the interior angle at b of the corner a -> b -> c.
bool corner_contains(PlanVec a, PlanVec b, PlanVec c, PlanVec p);
// The greatest x of the hole's points; NaN coordinates are ignored, minus infinity for none.
double ring_max_x(std::span<const PlanVec> points, std::span<const uint32_t> hole);

}  // namespace quarlo::sector
