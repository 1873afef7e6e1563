// lights.h: the frame's lights assigned to each drawn map's draw groups, once a frame.
#pragma once

#include <span>
#include <vector>

#include "ns/map/map_side.h"
#include "quarlo/render/world3d.h"

namespace quarlo::sector {
class SectorMap;
}

namespace quarlo::script::map_lights {

// For every world draw of a live map: one light set per draw group, in group order. A light reaches a
// group through the map's open portals from its own sector, or by distance alone when it stands in no
// sector; the 16 nearest to the group's box win.
void assign(const MapSide& side, std::span<const render::FrameLight> lights, std::span<render::WorldDraw> draws);

// One map's sets into `out` (emptied first).
void assign_lights(std::span<const render::FrameLight> lights, const sector::SectorMap& map,
                   std::span<const GroupBox> boxes, std::vector<render::LightSet>& out);

}  // namespace quarlo::script::map_lights
