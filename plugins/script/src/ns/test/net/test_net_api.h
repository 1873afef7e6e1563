// test_net_api.h: quarlo.test.net: the harness's primitives, handed to the embedded module
// "@quarlo/test_net.lua", which checks every argument and sets quarlo.test.net.
#pragma once

#include "script_state.h"

struct lua_State;

namespace quarlo::script {

// In test mode (quarlo.test is a table) builds a fresh registry and the primitive table and runs the
// module with them and quarlo.test; otherwise installs nothing. Lua errors propagate.
void register_test_net_api(lua_State* L, int quarlo_index, const StateHandle& state);

}  // namespace quarlo::script
