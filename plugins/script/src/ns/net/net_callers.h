// net_callers.h: calling the game's optional Game callbacks from the networked step, and the registry
// through which the step finds the Lua state running a script state.
#pragma once

#include "errors.h"
#include "quarlo/core/result.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

// Calls Game[field] (the table under registry reference `game_ref`; 0: none) with the `nargs` values on
// top of the stack, which it takes, and leaves one value: the first result, or nil when the field is nil
// (or, unless `strict`, not a function). `strict`: any other value fails with "Game.{} must be a
// function, got {}". A failing read or call returns its Lua error and leaves nothing.
[[nodiscard]] Result<void, ScriptError> call_game_fn(lua_State* L, int game_ref, const char* field, int nargs,
                                                     bool strict);

// Game.fixed_update(dt) and Game.predict(dt, input): the result is popped. The input is taken from the
// top of the stack.
[[nodiscard]] Result<void, ScriptError> call_game_fixed_update(lua_State* L, int game_ref, double dt);
[[nodiscard]] Result<void, ScriptError> call_game_predict(lua_State* L, int game_ref, double dt);
// Game.reconcile(snap) with the net.Snapshot record taken from the top of the stack: true when it
// returned true (keep the local prediction).
[[nodiscard]] Result<bool, ScriptError> call_game_reconcile(lua_State* L, int game_ref);

// The per-thread registry of script instances: a Lua state has no weak reference of its own, so each
// registered state carries a liveness token (dropped when the state closes) that the entry watches.
void register_script_instance(const StateHandle& state, lua_State* L);
// The live Lua state registered for `state`, or null.
lua_State* lookup_script_instance(const StateHandle& state);

}  // namespace quarlo::script
