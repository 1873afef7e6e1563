// lua_chunks.cpp: Lua states and binary chunks for tests.
#include "quarlo/testing/lua_chunks.h"

#include <lua.hpp>

#include <string>

namespace quarlo::testing {

void LuaCloser::operator()(lua_State* L) const { lua_close(L); }

LuaPtr new_lua_state() {
  LuaPtr L(luaL_newstate());
  luaL_openlibs(L.get());
  return L;
}

std::vector<std::uint8_t> compiled_chunk(std::string_view source, DebugInfo debug, std::string_view chunk_name) {
  LuaPtr L(luaL_newstate());
  std::vector<std::uint8_t> out;
  std::string name(chunk_name);
  if (luaL_loadbufferx(L.get(), source.data(), source.size(), name.c_str(), "t") != LUA_OK) return out;
  lua_dump(
      L.get(),
      [](lua_State*, const void* p, size_t n, void* ud) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(ud);
        bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
        return 0;
      },
      &out, debug == DebugInfo::Strip ? 1 : 0);
  return out;
}

}  // namespace quarlo::testing
