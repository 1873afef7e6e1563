// bindings.cpp: bound fields. A bound read that has the wrong type lists, sorted, the fields of the
// table that would have fitted; that list is built only on the error path.
#include "ns/ui/bindings.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quarlo::script {
namespace {

bool fits(lua_State* L, int at, std::string_view word) {
  int t = lua_type(L, at);
  if (word == "number") return t == LUA_TNUMBER;
  if (word == "string") return t == LUA_TSTRING;
  return t == LUA_TBOOLEAN;
}

// The string keys of the table whose values have the wanted type, byte order, joined; "none" if none.
std::string bound_field_candidates(lua_State* L, int table, std::string_view word) {
  std::vector<std::string> names;
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && fits(L, -1, word)) {
      size_t len = 0;
      const char* s = lua_tolstring(L, -2, &len);
      names.emplace_back(s, len);
    }
    lua_pop(L, 1);
  }
  if (names.empty()) return "none";
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& s : names) out += (out.empty() ? "" : ", ") + s;
  return out;
}

ScriptError bound_type_error(const Binding& b, const CallArgs& args, std::string_view word) {
  return arg_error(args, b.n + 1, "field",
                   fmt::format("\"{}\" is not a {} field of argument {} (has: {})", b.field, word, b.n,
                               bound_field_candidates(args.lua(), b.table, word)));
}

void store(const Binding& b, lua_State* L) {  // value on top
  lua_pushlstring(L, b.field.data(), b.field.size());
  lua_insert(L, -2);
  lua_rawset(L, b.table);
}

}  // namespace

ArgResult<Binding> read_binding(const CallArgs& args, int n) {
  if (args.type(n) != LUA_TTABLE) {
    return err(arg_error(args, n, "t", fmt::format("expected a table to bind, got {}", lua_type_name(args.lua(), arg_value(args, n)))));
  }
  auto field = arg_string(args, n + 1, "field");
  if (!field) return err(field.error());
  return Binding{std::move(*field), args.index(n), n};
}

int push_bound_value(const Binding& b, lua_State* L) {
  lua_pushlstring(L, b.field.data(), b.field.size());
  return lua_rawget(L, b.table);
}

ArgResult<double> read_bound_number(const Binding& b, const CallArgs& args) {
  lua_State* L = args.lua();
  int t = push_bound_value(b, L);
  double v = lua_tonumber(L, -1);
  lua_pop(L, 1);
  if (t != LUA_TNUMBER) return err(bound_type_error(b, args, "number"));
  return v;
}

ArgResult<std::string> read_bound_string(const Binding& b, const CallArgs& args) {
  lua_State* L = args.lua();
  int t = push_bound_value(b, L);
  std::string out;
  if (t == LUA_TSTRING) {
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    out.assign(s, len);
  }
  lua_pop(L, 1);
  if (t != LUA_TSTRING && t != LUA_TNIL) return err(bound_type_error(b, args, "string"));
  return out;
}

ArgResult<bool> read_bound_bool(const Binding& b, const CallArgs& args) {
  lua_State* L = args.lua();
  int t = push_bound_value(b, L);
  bool v = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  if (t != LUA_TBOOLEAN) return err(bound_type_error(b, args, "boolean"));
  return v;
}

void bind_write(const Binding& b, lua_State* L) { store(b, L); }

void bind_write_string(const Binding& b, lua_State* L, std::string_view value) {
  lua_pushlstring(L, value.data(), value.size());
  store(b, L);
}

void bind_write_bool(const Binding& b, lua_State* L, bool value) {
  lua_pushboolean(L, value);
  store(b, L);
}

void bind_write_index(const Binding& b, lua_State* L, size_t index) {
  lua_pushinteger(L, static_cast<lua_Integer>(index));
  store(b, L);
}

void bind_write_number(const Binding& b, lua_State* L, double value, bool integers) {
  if (integers && std::trunc(value) == value && std::fabs(value) < 9e15) {
    lua_pushinteger(L, static_cast<lua_Integer>(value));
  } else {
    lua_pushnumber(L, value);
  }
  store(b, L);
}

}  // namespace quarlo::script
