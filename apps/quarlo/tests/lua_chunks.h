// lua_chunks.h: Lua for the tests: evaluating a string literal, and compiling a chunk to bytecode.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/testing/lua_chunks.h"

namespace quarlo::player::testing {

// The value of `expression` when it evaluates to a string, else none.
inline std::optional<std::string> lua_string_value(std::string_view expression) {
  lua_State* L = luaL_newstate();
  std::string chunk = "return " + std::string(expression);
  std::optional<std::string> out;
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=test", "t") == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK &&
      lua_type(L, -1) == LUA_TSTRING) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    out = std::string(s, n);
  }
  lua_close(L);
  return out;
}

// The source compiled to a binary chunk with its debug information, or empty when it does not compile.
inline std::vector<uint8_t> lua_bytecode(std::string_view source) {
  return quarlo::testing::compiled_chunk(source, quarlo::testing::DebugInfo::Keep, "=main.lua");
}

}  // namespace quarlo::player::testing
