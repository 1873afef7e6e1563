// net_inbound.h: what each notice of a net.in batch does to one script instance.
#pragma once

#include <vector>

#include "errors.h"
#include "ns/net/net_session.h"
#include "quarlo/net/bus.h"

struct lua_State;

namespace quarlo::script {

// Runs every notice in batch order; a notice that fails adds its error and the next one still runs.
// `game_ref` is the registry reference of the table whose callbacks run (0: none); `now` the instance's
// game time when the batch was decoded.
std::vector<ScriptError> apply_notices(lua_State* L, SessionCell& cell, int game_ref,
                                       const std::vector<net::NetNotice>& notices, double now);
// One notice; never holds the session across game code.
[[nodiscard]] Result<void, ScriptError> handle_notice(lua_State* L, SessionCell& cell, int game_ref,
                                                      const net::NetNotice& notice, double now);

}  // namespace quarlo::script
