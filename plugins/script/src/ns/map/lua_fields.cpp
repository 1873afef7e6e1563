// lua_fields.cpp: protected field reads.
#include "ns/map/lua_fields.h"

#include <lua.hpp>

#include <cmath>

#include <fmt/format.h>

#include "binding.h"

namespace quarlo::script {
namespace {

int index_of(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

// The table and the key are on the top of the stack; replaces them with the value.
void protected_get(lua_State* L) {
  lua_pushcfunction(L, index_of);
  lua_rotate(L, -3, 1);
  if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
}

}  // namespace

void push_field(lua_State* L, int table, const char* key) {
  table = lua_absindex(L, table);
  lua_pushvalue(L, table);
  lua_pushstring(L, key);
  protected_get(L);
}

void push_index(lua_State* L, int table, int64_t key) {
  table = lua_absindex(L, table);
  lua_pushvalue(L, table);
  lua_pushinteger(L, key);
  protected_get(L);
}

StackScope::StackScope(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
StackScope::~StackScope() { lua_settop(L_, top_); }

Result<double, std::string> finite_number(lua_State* L, int at, std::string_view path, std::optional<double> fallback) {
  if (lua_isnil(L, at) && fallback) return *fallback;
  if (lua_isinteger(L, at)) return static_cast<double>(lua_tointeger(L, at));
  if (lua_type(L, at) == LUA_TNUMBER) {
    double v = lua_tonumber(L, at);
    if (!std::isfinite(v)) return err(fmt::format("{} expected a finite number, got {}", path, float_text(v)));
    return v;
  }
  return err(fmt::format("{} expected number, got {}", path, lua_type_name(L, at)));
}

}  // namespace quarlo::script
