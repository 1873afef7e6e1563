// world_draw.cpp: quarlo.draw3d.world. A map's sky fills the frame's sky only when no environment call
// of the frame named one (ready or loading), whichever call comes first, and no earlier map gave one.
// The mesh draws once the renderer has answered its upload; until then (and after a refusal) the
// call only records the map.
#include <lua.hpp>

#include "binding.h"
#include "ns/draw3d/material_desc.h"
#include "ns/draw3d/scene_calls.h"
#include "ns/map/map_object.h"
#include "ns/map/mesh_sync.h"

namespace quarlo::script {
namespace {

ArgResult<int> world(lua_State* L) {
  CallArgs args(L, "quarlo.draw3d.world");
  auto block = arg_userdata(args, 1, "m", kMapType);
  if (!block) return err(block.error());
  const MapObject& map = *static_cast<const MapObject*>(*block);
  if (!map.alive) return err(call_error(args, "the map was collected"));
  ScriptState& s = script_state(L);
  s.scene.maps.push_back(map.id);
  render::Environment& env = s.draw.frame.world3d.environment;
  if (map.sky && !s.scene.sky_named && !env.sky) {
    ReadyTexture ready = ready_texture(s.assets, *map.sky);
    if (ready.size) env.sky = TextureHandle{ready.id.index, ready.id.generation};
  }
  std::optional<render::MeshHandle> mesh = mesh_sync::gpu_mesh(s.map, map.id);
  if (!mesh) return 0;
  render::World3dFrame& frame = s.draw.frame.world3d;
  frame.push_world(*mesh, {});
  for (const Material& m : map.materials) frame.push_draw_material(material_desc(s.assets, m));
  frame.draws.back().sunlit = map.has_sky ? 1 : 0;
  return 0;
}

}  // namespace

int draw3d_world(lua_State* L) { return lua_entry<world>(L); }

}  // namespace quarlo::script
