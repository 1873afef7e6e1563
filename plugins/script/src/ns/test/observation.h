// observation.h: what a test sees of the last stepped frame: its 2D draw calls, its 3D view and what a
// screen point hits there, each handed over as fresh Lua tables.
#pragma once

#include <span>

#include "binding.h"

struct lua_State;

namespace quarlo::script {

struct ScriptState;

// Pushes the Drawn table: rects, circles, sprites, texts and lines of the frame's quarlo.draw calls, and
// camera when the frame called quarlo.draw.camera.
void drawn_to_lua(lua_State* L, const ScriptState& s);
// Pushes the Drawn3D table of the frame's 3D part and its per-frame lists.
void draw3d_to_lua(lua_State* L, const ScriptState& s);
// Pushes what the screen point (logical units) hits, or nil when the frame set no 3D camera.
void test_pick(lua_State* L, const ScriptState& s, double x, double y);

// The query primitives drawn, draw3d and pick, in registration order.
std::span<const ApiFunction> test_view_functions();

}  // namespace quarlo::script
