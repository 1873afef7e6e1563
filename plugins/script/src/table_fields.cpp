// table_fields.cpp: the field writers of the tables handed to scripts.
#include "table_fields.h"

#include <lua.hpp>

#include <cmath>

namespace quarlo::script {

void push_whole_number(lua_State* L, double v) {
  constexpr double kExact = 9007199254740992.0;  // 2^53: every integer up to it is a double
  if (std::trunc(v) == v && std::fabs(v) <= kExact) lua_pushinteger(L, static_cast<lua_Integer>(v));
  else lua_pushnumber(L, v);
}

void set_number_field(lua_State* L, const char* name, double v) {
  lua_pushnumber(L, v);
  lua_setfield(L, -2, name);
}

void set_integer_field(lua_State* L, const char* name, int64_t v) {
  lua_pushinteger(L, static_cast<lua_Integer>(v));
  lua_setfield(L, -2, name);
}

void set_bool_field(lua_State* L, const char* name, bool v) {
  lua_pushboolean(L, v);
  lua_setfield(L, -2, name);
}

void set_string_field(lua_State* L, const char* name, std::string_view v) {
  lua_pushlstring(L, v.data(), v.size());
  lua_setfield(L, -2, name);
}

void push_color_table(lua_State* L, float r, float g, float b, float a) {
  lua_createtable(L, 0, 4);
  set_number_field(L, "r", double{r});
  set_number_field(L, "g", double{g});
  set_number_field(L, "b", double{b});
  set_number_field(L, "a", double{a});
}

}  // namespace quarlo::script
