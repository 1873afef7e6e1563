// net.h: the quarlo.net namespace: the session, field types, generator, session control, remote
// procedures and replicated tables of a game.
#pragma once

#include "script_state.h"

struct lua_State;

namespace quarlo::script {

// Creates the Lua state's NetSession (endpoint 0) in its app-data slot and sets quarlo.net with every
// field in its fixed order. Lua errors propagate.
void register_net_namespace(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// A fresh session in place of the Lua state's (when it has one), for the next game a test loads: the
// old one's session is left, and nothing it declared, bound or awaited survives.
void restart_net_session(lua_State* L);

}  // namespace quarlo::script
