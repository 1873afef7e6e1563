#include "quarlo/render/world3d.h"

#include <algorithm>
#include <cmath>

namespace quarlo::render {

LightSet LightSet::from_indices(std::span<const uint32_t> list) {
  LightSet s;
  size_t n = std::min<size_t>(list.size(), max_draw_lights);
  for (size_t i = 0; i < n; ++i) s.indices[i] = static_cast<uint16_t>(list[i]);
  s.count = static_cast<uint8_t>(n);
  return s;
}

void World3dFrame::reset() {
  camera.reset();
  draws.clear();
  materials.clear();
  lights.clear();
  skinned.clear();
  palette.clear();
  billboards.clear();
  decals.clear();
  environment = Environment{};
  quality = no_quality_tier;
  viewport.reset();
}

bool World3dFrame::push_light(const FrameLight& light) {
  if (lights.size() >= max_frame_lights) return false;
  lights.push_back(light);
  return true;
}

void World3dFrame::push_world(MeshHandle mesh, std::span<const MaterialDesc> slots) {
  WorldDraw& d = draws.emplace_back();
  d.mesh = mesh;
  d.materials = {static_cast<uint32_t>(materials.size()), static_cast<uint32_t>(slots.size())};
  materials.insert(materials.end(), slots.begin(), slots.end());
}

void World3dFrame::push_draw_material(const MaterialDesc& m) {
  materials.push_back(m);
  draws.back().materials.count += 1;
}

std::optional<SpotCone> light_spot(const FrameLight& light) {
  float len = math::length(light.direction);
  if (light.cone > 0 && light.cone < 3.14159274f && len > 0)
    return SpotCone{light.direction / len, std::cos(light.cone)};
  return std::nullopt;
}

}  // namespace quarlo::render
