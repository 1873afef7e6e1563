// screens.h: the screen group of quarlo.ui: the screen stack over a game-owned nav list (screens, push,
// pop), fading transitions, and explicit identities (each, id).
#pragma once

struct lua_State;

namespace quarlo::script {

// Adds screens, push, pop, transition, each and id to the quarlo.ui table at `table_index`, and starts
// this Lua state's record of the routes each nav table was drawn with anew (empty).
void register_ui_screens(lua_State* L, int table_index);

}  // namespace quarlo::script
