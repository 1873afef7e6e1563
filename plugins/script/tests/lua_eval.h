// lua_eval.h: running Lua snippets in a game's Lua state for the tests, with results as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/testing/lua_chunks.h"

struct lua_State;

namespace quarlo::script::testing {

// Runs `code` as chunk "@main.tl" in L. "ok: " followed by the results' tostring texts joined by ", ",
// or "error: " followed by the ScriptError text of the failure.
std::string eval(lua_State* L, std::string_view code, std::string_view chunk = "main.tl");

// The source compiled to a Lua 5.4 binary chunk, debug information stripped (a packed game's form).
inline std::vector<uint8_t> compiled_chunk(std::string_view source) { return quarlo::testing::compiled_chunk(source); }

}  // namespace quarlo::script::testing
