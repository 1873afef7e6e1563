// test_load.h: a game loaded under test (quarlo.test.load) into the test file's own Lua state, every
// load starting from a fresh per-game state.
#pragma once

#include <string>
#include <string_view>

#include "errors.h"
#include "quarlo/core/result.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

// Puts the per-game part of the state back to its start (clocks, input, view, events, draws; the
// test input queues and held inputs dropped, the default bindings mirrored again), then a new module
// cache and the standard library installed again into the table at `quarlo_index`. Keeps the test
// clock, the config override, the window size, the pointer's UI flag, the seed and the save times.
// The error is the Lua error of the last two steps.
[[nodiscard]] Result<void, ScriptError> reset_for_test_load(lua_State* L, int quarlo_index, const StateHandle& state);

// Checks and compiles `entry` of the state's game directory, resets the state, runs the entry and its
// Game.load and reads Game.fixed_step. On success the game table is pushed; the error is the message
// the test fails with.
[[nodiscard]] Result<void, std::string> test_load_game(lua_State* L, int quarlo_index, const StateHandle& state,
                                                       std::string_view entry);

}  // namespace quarlo::script
