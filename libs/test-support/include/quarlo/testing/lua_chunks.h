// lua_chunks.h: plain Lua states for tests and Lua source compiled to a binary chunk.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

struct lua_State;

namespace quarlo::testing {

struct LuaCloser {
  void operator()(lua_State* L) const;
};
using LuaPtr = std::unique_ptr<lua_State, LuaCloser>;

// A new state with the standard libraries open.
LuaPtr new_lua_state();

enum class DebugInfo : bool { Keep, Strip };

// The source compiled under `chunk_name` to a Lua 5.4 binary chunk, or empty when it does not compile.
// A packed game's chunks are stripped.
std::vector<std::uint8_t> compiled_chunk(std::string_view source, DebugInfo debug = DebugInfo::Strip,
                                         std::string_view chunk_name = "=compiled");

}  // namespace quarlo::testing
