// map.h: the quarlo.map namespace (build and check) and the Map userdata.
#pragma once

#include "script_state.h"

struct lua_State;

namespace quarlo::script {

void register_map_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

}  // namespace quarlo::script
