// draw_calls.h: the quarlo.draw calls kept in their own files (sprites, lines, text), listed by the
// namespace's registration in draw.cpp.
#pragma once

#include "binding.h"

struct lua_State;

namespace quarlo::script {

ArgResult<int> draw_sprite(lua_State* L);   // sprites.cpp
ArgResult<int> draw_sprites(lua_State* L);
ArgResult<int> draw_line(lua_State* L);     // lines.cpp
ArgResult<int> draw_lines(lua_State* L);
ArgResult<int> draw_text(lua_State* L);     // text.cpp
ArgResult<int> draw_measure(lua_State* L);

}  // namespace quarlo::script
