// namespace_list.h: filling the quarlo table with every namespace, in its fixed order.
#pragma once

#include "script_state.h"

struct lua_State;

namespace quarlo::script {

// Calls each namespace's registration in order with the quarlo table at `quarlo_index`; a Lua error
// of one ends the installation there.
void register_namespaces(lua_State* L, int quarlo_index, const StateHandle& state);

}  // namespace quarlo::script
