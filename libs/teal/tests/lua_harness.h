// lua_harness.h: Lua states for the compiler's tests: one with `tl` loaded, one that runs a program.
#pragma once

#include <string>
#include <string_view>

#include "quarlo/testing/files.h"
#include "quarlo/testing/lua_chunks.h"

namespace quarlo::teal::testing {

using quarlo::testing::LuaPtr;
using quarlo::testing::read_file;

// A state with the standard libraries and the embedded compiler as the global `tl`.
LuaPtr tl_state();

// Runs `code` (a chunk that returns one value) and gives tostring of that value, or "error: ..." text.
std::string eval(lua_State* lua, std::string_view code);

// Runs `code` as chunk `chunk_name` in a fresh state whose print writes into the returned text; a
// run-time error ends the text with "error: " and its message.
std::string run_program(std::string_view code, std::string_view chunk_name);

}  // namespace quarlo::teal::testing
