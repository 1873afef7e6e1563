// mesh_draw.cpp: quarlo.draw3d.mesh. Every call records its prop; the first one asks the renderer for
// the mesh, and from the frame its answer arrives the call adds a placed world draw (never sunlit).
#include <lua.hpp>

#include "binding.h"
#include "ns/draw3d/material_desc.h"
#include "ns/draw3d/mesh_draw_opts.h"
#include "ns/draw3d/scene_calls.h"
#include "ns/mesh/mesh.h"

namespace quarlo::script {
namespace {

ArgResult<int> mesh(lua_State* L) {
  CallArgs args(L, "quarlo.draw3d.mesh");
  auto* m = static_cast<Mesh*>(cached_userdata(args, 1, kUpMeshType, kMeshType));
  if (!m) {
    auto checked = arg_mesh(args, 1, "m");  // the message; never a Mesh here
    if (!checked) return err(checked.error());
    m = *checked;
  }
  MeshDrawOpts opts;
  auto read = read_mesh_draw_opts(args, 2, opts);
  if (!read) return err(read.error());
  ScriptState& s = script_state(L);  // taken only now: the options' metamethods may call quarlo.*
  const render::Place& p = opts.place;
  s.scene.props.push_back({p.x, p.y, p.z, p.yaw, p.pitch, p.roll, p.scale,
                           static_cast<uint32_t>(mesh_triangle_count(mesh_data(*m))), opts.light, opts.view});
  std::optional<render::MeshHandle> handle = queue_mesh_upload(s, *m);
  if (!handle) return 0;
  render::World3dFrame& frame = s.draw.frame.world3d;
  frame.push_world(*handle, {});
  for (const Material& material : opts.materials.items()) frame.push_draw_material(material_desc(s.assets, material));
  render::WorldDraw& d = frame.draws.back();
  d.model = render::place_matrix(p);
  d.light = opts.light;
  d.sunlit = 0;
  d.view = opts.view ? 1 : 0;
  return 0;
}

}  // namespace

int draw3d_mesh(lua_State* L) { return lua_entry<mesh>(L); }

}  // namespace quarlo::script
