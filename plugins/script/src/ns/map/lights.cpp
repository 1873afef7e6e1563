// lights.cpp: per-frame light sets of map draw groups. light_reach runs once per light and map; each
// group then tests only its own sector's lights and the lights that stand in no sector.
#include "ns/map/lights.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "ns/map/mesh_sync.h"
#include "quarlo/sector/map.h"
#include "quarlo/sector/reach.h"

namespace quarlo::script::map_lights {
namespace {

// f32 total order as an integer key: negative values reversed below the positive ones.
int32_t total_order_key(float v) {
  auto bits = std::bit_cast<int32_t>(v);
  return bits < 0 ? static_cast<int32_t>(bits ^ INT32_MAX) : bits;
}

struct Candidate {
  float d2;
  uint32_t index;
};

}  // namespace

void assign_lights(std::span<const render::FrameLight> lights, const sector::SectorMap& map,
                   std::span<const GroupBox> boxes, std::vector<render::LightSet>& out) {
  out.clear();
  size_t count = std::min<size_t>(lights.size(), render::max_frame_lights);
  std::vector<std::vector<uint32_t>> per_sector(map.sector_count());
  std::vector<uint32_t> unplaced;
  for (size_t i = 0; i < count; ++i) {
    const render::FrameLight& l = lights[i];
    if (!(l.radius > 0 && l.intensity > 0)) continue;
    std::optional<std::vector<size_t>> reach = sector::light_reach(map, l.x, l.y, l.z, l.radius);
    if (!reach) {
      unplaced.push_back(static_cast<uint32_t>(i));
      continue;
    }
    for (size_t s : *reach) per_sector[s].push_back(static_cast<uint32_t>(i));
  }
  std::vector<Candidate> kept;
  std::vector<uint32_t> chosen;
  for (const GroupBox& g : boxes) {
    kept.clear();
    auto consider = [&](uint32_t i) {
      const render::FrameLight& l = lights[i];
      float d2 = render::sq_distance_to_box(g.box, {l.x, l.y, l.z});
      if (l.radius * l.radius > d2) kept.push_back({d2, i});
    };
    if (g.sector < per_sector.size())
      for (uint32_t i : per_sector[g.sector]) consider(i);
    for (uint32_t i : unplaced) consider(i);
    std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
      int32_t ka = total_order_key(a.d2), kb = total_order_key(b.d2);
      return ka != kb ? ka < kb : a.index < b.index;
    });
    chosen.clear();
    for (size_t k = 0; k < kept.size() && k < render::max_draw_lights; ++k) chosen.push_back(kept[k].index);
    out.push_back(render::LightSet::from_indices(chosen));
  }
}

void assign(const MapSide& side, std::span<const render::FrameLight> lights, std::span<render::WorldDraw> draws) {
  for (render::WorldDraw& draw : draws) {
    std::optional<mesh_sync::MapForMesh> found = mesh_sync::map_for_mesh(side, draw.mesh);
    if (!found) continue;
    assign_lights(lights, *found->map, found->group_boxes, draw.range_lights);
  }
}

}  // namespace quarlo::script::map_lights
