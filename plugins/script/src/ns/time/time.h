// time.h: the quarlo.time namespace: game time, frame index and dt, the fixed-step alpha, a monotonic
// clock and calendar time (fixed in test mode).
#pragma once

#include "script_state.h"

struct lua_State;

namespace quarlo::script {

void register_time_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

}  // namespace quarlo::script
