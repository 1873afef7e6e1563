#include "lua_harness.h"

#include <lua.hpp>


#include "quarlo/teal/teal_sources.h"

namespace quarlo::teal::testing {

LuaPtr tl_state() {
  LuaPtr lua = quarlo::testing::new_lua_state();
  std::string_view src = compiler_source();
  if (luaL_loadbufferx(lua.get(), src.data(), src.size(), "@tl.lua", "t") != LUA_OK ||
      lua_pcall(lua.get(), 0, 1, 0) != LUA_OK) {
    return nullptr;
  }
  lua_setglobal(lua.get(), "tl");
  return lua;
}

std::string eval(lua_State* lua, std::string_view code) {
  std::string out;
  if (luaL_loadbufferx(lua, code.data(), code.size(), "=eval", "t") != LUA_OK || lua_pcall(lua, 0, 1, 0) != LUA_OK) {
    out = std::string("error: ") + lua_tostring(lua, -1);
  } else {
    out = luaL_tolstring(lua, -1, nullptr);
    lua_pop(lua, 1);
  }
  lua_settop(lua, 0);
  return out;
}

namespace {

int captured_print(lua_State* lua) {
  std::string* out = static_cast<std::string*>(lua_touserdata(lua, lua_upvalueindex(1)));
  int n = lua_gettop(lua);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) *out += '\t';
    *out += luaL_tolstring(lua, i, nullptr);
    lua_pop(lua, 1);
  }
  *out += '\n';
  return 0;
}

}  // namespace

std::string run_program(std::string_view code, std::string_view chunk_name) {
  std::string out;
  LuaPtr lua = quarlo::testing::new_lua_state();
  lua_pushlightuserdata(lua.get(), &out);
  lua_pushcclosure(lua.get(), captured_print, 1);
  lua_setglobal(lua.get(), "print");
  std::string name = "@" + std::string(chunk_name);
  if (luaL_loadbufferx(lua.get(), code.data(), code.size(), name.c_str(), "t") != LUA_OK ||
      lua_pcall(lua.get(), 0, 0, 0) != LUA_OK) {
    out += std::string("error: ") + lua_tostring(lua.get(), -1);
  }
  return out;
}

}  // namespace quarlo::teal::testing
