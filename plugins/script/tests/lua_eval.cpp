// lua_eval.cpp: the snippet runner of the tests.
#include "lua_eval.h"

#include <lua.hpp>

#include "errors.h"

namespace quarlo::script::testing {

std::string eval(lua_State* L, std::string_view code, std::string_view chunk) {
  int base = lua_gettop(L);
  std::string name = "@" + std::string(chunk);
  int status = luaL_loadbufferx(L, code.data(), code.size(), name.c_str(), "t");
  if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  if (status != LUA_OK) {
    std::string text = "error: " + to_string(script_error_from_lua(L, status, -1));
    lua_settop(L, base);
    return text;
  }
  std::string out = "ok:";
  for (int i = base + 1; i <= lua_gettop(L); ++i) {
    out += i == base + 1 ? " " : ", ";
    out += luaL_tolstring(L, i, nullptr);
    lua_pop(L, 1);
  }
  lua_settop(L, base);
  return out;
}

}  // namespace quarlo::script::testing
