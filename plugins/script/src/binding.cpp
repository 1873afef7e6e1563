// binding.cpp: CallArgs, the argument and field readers, the error builders, namespace tables.
#include "binding.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <new>

#include "quarlo/core/number_text.h"
#include "quarlo/core/stop_flag.h"
#include "quarlo/core/utf8.h"

namespace quarlo::script {
namespace {

// A number field's detail names the field; nil and wrong kinds alike.
ScriptError field_error(const CallArgs& args, int n, std::string_view name, const char* field, lua_State* L, int at) {
  return arg_error(args, n, name, fmt::format("field {} expected number, got {}", field, lua_type_name(L, at)));
}

int raw_get_field(lua_State* L) {  // (table, key) -> table[key], in a protected call
  lua_gettable(L, 1);
  return 1;
}

// Pushes table[field]; a table with a metatable is read in a protected call, and a failed read
// pushes nil.
void push_field_or_nil(lua_State* L, int table, const char* field) {
  if (!lua_getmetatable(L, table)) {
    lua_pushstring(L, field);
    lua_rawget(L, table);
    return;
  }
  lua_pop(L, 1);
  lua_pushcfunction(L, raw_get_field);
  lua_pushvalue(L, table);
  lua_pushstring(L, field);
  if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
}

}  // namespace

std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return number_text(v);
}

CallArgs::CallArgs(lua_State* L, const char* name) : CallArgs(L, name, 1) {}
CallArgs CallArgs::method(lua_State* L, const char* name) { return CallArgs(L, name, 2); }
CallArgs::CallArgs(lua_State* L, const char* name, int first)
    : L_(L), name_(name), first_(first), count_(std::max(0, lua_gettop(L) - first + 1)) {}

int CallArgs::index(int n) const {
  QUARLO_CHECK(n >= 1, "argument positions start at 1");
  return n <= count_ ? first_ + n - 1 : 0;
}

int CallArgs::type(int n) const {
  int at = index(n);
  return at ? lua_type(L_, at) : LUA_TNIL;
}

ScriptError error_at_caller(const CallArgs& args, std::string message) {
  CallerLocation at = caller_location(args.lua());
  return ScriptError{std::move(at.file), at.line, args.name(), std::move(message)};
}

ScriptError arg_error(const CallArgs& args, int n, std::string_view name, std::string_view detail) {
  return error_at_caller(args, fmt::format("argument {} ({}) {}", n, name, detail));
}

ScriptError arg_type_error(const CallArgs& args, int n, std::string_view name, std::string_view expected) {
  int at = args.index(n);
  std::string_view got = at ? lua_type_name(args.lua(), at) : std::string_view("nil");
  return arg_error(args, n, name, fmt::format("expected {}, got {}", expected, got));
}

ScriptError call_error(const CallArgs& args, std::string message) { return error_at_caller(args, std::move(message)); }

ScriptError call_error_from_script_error(const CallArgs& args, const ScriptError& e) {
  return call_error(args, to_string(e));
}

bool arg_present(const CallArgs& args, int n) { return args.type(n) != LUA_TNIL; }

int arg_value(const CallArgs& args, int n) { return args.index(n); }

ArgResult<double> arg_number(const CallArgs& args, int n, std::string_view name) {
  if (args.type(n) != LUA_TNUMBER) return err(arg_type_error(args, n, name, "number"));
  return static_cast<double>(lua_tonumber(args.lua(), args.index(n)));
}

ArgResult<double> arg_opt_number(const CallArgs& args, int n, std::string_view name, double fallback) {
  if (args.type(n) == LUA_TNIL) return fallback;
  return arg_number(args, n, name);
}

ArgResult<int64_t> arg_integer(const CallArgs& args, int n, std::string_view name) {
  lua_State* L = args.lua();
  int at = args.index(n);
  if (args.type(n) == LUA_TNUMBER) {
    if (lua_isinteger(L, at)) return static_cast<int64_t>(lua_tointeger(L, at));
    double v = lua_tonumber(L, at);
    if (std::isfinite(v) && std::trunc(v) == v) {
      if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
      if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(v);
    }
  }
  return err(arg_type_error(args, n, name, "integer"));
}

ArgResult<std::string> arg_string(const CallArgs& args, int n, std::string_view name) {
  lua_State* L = args.lua();
  int at = args.index(n);
  switch (args.type(n)) {
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, at, &len);
      std::span bytes(reinterpret_cast<const uint8_t*>(s), len);
      if (utf8::valid(bytes)) return std::string(s, len);
      return utf8::decode_lossy(bytes);
    }
    case LUA_TNUMBER:
      if (lua_isinteger(L, at)) return fmt::format("{}", static_cast<int64_t>(lua_tointeger(L, at)));
      return float_text(lua_tonumber(L, at));
    default: return err(arg_type_error(args, n, name, "string"));
  }
}

ArgResult<std::string_view> arg_lua_string(const CallArgs& args, int n, std::string_view name) {
  if (args.type(n) != LUA_TSTRING) return err(arg_type_error(args, n, name, "string"));
  size_t len = 0;
  const char* s = lua_tolstring(args.lua(), args.index(n), &len);
  return std::string_view(s, len);
}

ArgResult<int> arg_table(const CallArgs& args, int n, std::string_view name) {
  if (args.type(n) != LUA_TTABLE) return err(arg_type_error(args, n, name, "table"));
  return args.index(n);
}

ArgResult<std::optional<int>> arg_opt_table(const CallArgs& args, int n, std::string_view name) {
  if (args.type(n) == LUA_TNIL) return std::optional<int>();
  if (args.type(n) != LUA_TTABLE) return err(arg_type_error(args, n, name, "table"));
  return std::optional<int>(args.index(n));
}

ArgResult<std::optional<int>> arg_opt_function(const CallArgs& args, int n, std::string_view name) {
  if (args.type(n) == LUA_TNIL) return std::optional<int>();
  if (args.type(n) != LUA_TFUNCTION) return err(arg_type_error(args, n, name, "function"));
  return std::optional<int>(args.index(n));
}

ArgResult<render::Rgba> arg_color(const CallArgs& args, int n, std::string_view name) {
  if (args.type(n) != LUA_TTABLE) return err(arg_type_error(args, n, name, "Color"));
  return read_color_table(args, n, name, args.index(n));
}

ArgResult<float> field_number(const CallArgs& args, int n, std::string_view name, int table, const char* field) {
  lua_State* L = args.lua();
  table = lua_absindex(L, table);
  lua_getfield(L, table, field);
  if (lua_type(L, -1) != LUA_TNUMBER) {
    ScriptError e = field_error(args, n, name, field, L, -1);
    lua_pop(L, 1);
    return err(std::move(e));
  }
  float v = static_cast<float>(lua_tonumber(L, -1));
  lua_pop(L, 1);
  return v;
}

ArgResult<double> field_opt_number(const CallArgs& args, int n, std::string_view name, int table, const char* field,
                                   double fallback) {
  lua_State* L = args.lua();
  push_field_or_nil(L, lua_absindex(L, table), field);
  int t = lua_type(L, -1);
  if (t == LUA_TNIL) {
    lua_pop(L, 1);
    return fallback;
  }
  if (t != LUA_TNUMBER) {
    ScriptError e = field_error(args, n, name, field, L, -1);
    lua_pop(L, 1);
    return err(std::move(e));
  }
  double v = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return v;
}

ArgResult<render::Rgba> read_color_table(const CallArgs& args, int n, std::string_view name, int table) {
  auto a = field_opt_number(args, n, name, table, "a", 1.0);
  if (!a) return err(a.error());
  auto r = field_number(args, n, name, table, "r");
  if (!r) return err(r.error());
  auto g = field_number(args, n, name, table, "g");
  if (!g) return err(g.error());
  auto b = field_number(args, n, name, table, "b");
  if (!b) return err(b.error());
  return render::Rgba{*r, *g, *b, static_cast<float>(*a)};
}

bool userdata_metatable(lua_State* L, const UserdataType& type) {
  if (!luaL_newmetatable(L, type.key)) return false;
  protect_metatable(L, -1);
  return true;
}

ArgResult<void*> arg_userdata(const CallArgs& args, int n, std::string_view name, const UserdataType& type,
                              std::string_view expected) {
  int at = args.index(n);
  void* block = at ? luaL_testudata(args.lua(), at, type.key) : nullptr;
  if (!block) return err(arg_type_error(args, n, name, expected.empty() ? std::string_view(type.expected) : expected));
  return block;
}

void raise_script_error(lua_State* L, const ScriptError& e) {
  push_script_error(L, e);
  lua_error(L);
  std::abort();  // lua_error does not return
}

ScriptError exception_error(lua_State* L, const std::exception& e) {
  CallerLocation at = caller_location(L);
  std::string message;
  if (dynamic_cast<const std::bad_alloc*>(&e)) message = "not enough memory";
  else if (dynamic_cast<const StopRequested*>(&e)) message = e.what();
  else message = fmt::format("internal error: {}", e.what());
  return ScriptError{std::move(at.file), at.line, "", std::move(message)};
}

void install_namespace(lua_State* L, int quarlo_index, const char* field, std::span<const ApiFunction> functions) {
  quarlo_index = lua_absindex(L, quarlo_index);
  lua_createtable(L, 0, static_cast<int>(functions.size()));
  for (const ApiFunction& f : functions) {
    lua_pushcfunction(L, f.fn);
    lua_setfield(L, -2, f.name);
  }
  lua_setfield(L, quarlo_index, field);
}

}  // namespace quarlo::script
