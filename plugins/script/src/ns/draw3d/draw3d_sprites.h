// draw3d_sprites.h: quarlo.draw3d.sprite, sprites, decal and decals: textured quads standing in the 3D
// frame as billboards (with 8-view rotations and the view memory) or lying on surfaces as decals.
#pragma once

struct lua_State;

namespace quarlo::script {

// The calls as registered in quarlo.draw3d (each a lua_entry of its body).
int draw3d_sprite_entry(lua_State* L);
int draw3d_sprites_entry(lua_State* L);
int draw3d_decal_entry(lua_State* L);
int draw3d_decals_entry(lua_State* L);

}  // namespace quarlo::script
