// test.h: the quarlo.test namespace (test mode only): the engine's primitives, handed to the embedded
// prelude "@quarlo/test.lua", which checks every argument and returns the public table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "binding.h"
#include "quarlo/core/result.h"
#include "quarlo/input/input_id.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

// Registers quarlo.test: the primitive table, the prelude run with it, its result as quarlo[field].
// Lua errors propagate.
void register_test_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// A press name as an input: the game's bindings first (an action's first bound input), then the
// input names of quarlo.input. The error is the message the test fails with.
[[nodiscard]] Result<input::InputId, std::string> resolve_press_name(const ScriptState& state, std::string_view name);

struct TestState;
// A press: the input held (until released without a frame count) and its down event queued, once.
void hold_input(TestState& t, input::InputId code, std::optional<uint32_t> frames);
// A release of a held input: its held entries dropped and its up event queued; else nothing.
void release_input(TestState& t, input::InputId code);

// The in_test primitive: whether the running code is the test function's own thread, the only one
// whose yields reach the runner (a coroutine the test made, a task or the file's top level is not).
int running_in_test_function(lua_State* L);

// The input primitives (test_input.cpp): press, release, pointer, mouse_delta, wheel, resize, touch,
// stick, in registration order; then type.
std::span<const ApiFunction> test_input_functions();
std::span<const ApiFunction> test_type_functions();

}  // namespace quarlo::script
