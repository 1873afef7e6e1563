// scene_calls.h: the quarlo.draw3d calls that place the game's content in the 3D scene: world (a built
// sector map), mesh (a procedural mesh) and model (an animated character). Each is a lua_entry.
#pragma once

struct lua_State;

namespace quarlo::script {

int draw3d_world(lua_State* L);  // quarlo.draw3d.world(m)
int draw3d_mesh(lua_State* L);   // quarlo.draw3d.mesh(m, x, y, z, opts?)
int draw3d_model(lua_State* L);  // quarlo.draw3d.model(m, animator, x, y, z, opts?)

}  // namespace quarlo::script
