// synth.h: the quarlo.synth namespace: sound synthesis and the music helpers.
#pragma once

#include "script_state.h"

struct lua_State;

namespace quarlo::script {

void register_synth_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

}  // namespace quarlo::script
