// runtime.cpp: building a game's Lua state, running its entry chunk and calling its callbacks.
//
// Everything that can raise a Lua error runs inside lua_pcall: the state's set-up in one protected
// function, and each callback through a small protected trampoline that reads the Game field and calls
// it. Outside those, the host side only pushes and pops plain values, so no Lua error ever reaches the
// panic handler in normal operation.
#include "runtime.h"

#include <lua.hpp>

#include <fmt/format.h>

#include "coroutine_lib.h"
#include "namespace_list.h"
#include "quarlo/core/check.h"
#include "quarlo/log/log.h"
#include "require.h"
#include "script_stdlib.h"
#include "stop_hook.h"

namespace quarlo::script {
namespace {

int on_panic(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  fatal("script", fmt::format("[script] Lua error outside a protected call: {}", text ? text : "(not a string)"));
}

// print: the held tostring converts each argument; the texts are joined by tabs and logged with the
// game's label.
int script_print(lua_State* L) {
  int n = lua_gettop(L);
  std::string text;
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    if (!s || lua_type(L, -1) != LUA_TSTRING) return luaL_error(L, "'tostring' must return a string to 'print'");
    if (i > 1) text += '\t';
    text.append(s, len);
    lua_pop(L, 1);
  }
  if (log::print_enabled("script")) log::write_print("script", fmt::format("[{}] {}", script_state(L).entry_name, text));
  return 0;
}

void install_print(lua_State* L) {
  lua_getglobal(L, "tostring");
  if (lua_type(L, -1) != LUA_TFUNCTION) luaL_error(L, "the global tostring is not a function");
  lua_pushcclosure(L, script_print, 1);
  lua_setglobal(L, "print");
}

int setup_state(lua_State* L) {
  const StateHandle& state = *static_cast<const StateHandle*>(lua_touserdata(L, 1));
  attach_script_state(L, state);
  watch_game_state(L);
  static const luaL_Reg libs[] = {
      {LUA_GNAME, luaopen_base},          {LUA_STRLIBNAME, luaopen_string}, {LUA_TABLIBNAME, luaopen_table},
      {LUA_MATHLIBNAME, luaopen_math},    {LUA_UTF8LIBNAME, luaopen_utf8},  {LUA_COLIBNAME, luaopen_coroutine},
  };
  for (const luaL_Reg& lib : libs) {
    luaL_requiref(L, lib.name, lib.func, 1);
    if (lib.func == luaopen_coroutine) install_watched_coroutines(L, -1);
    lua_pop(L, 1);
  }
  for (const char* name : {"dofile", "loadfile", "load"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_getglobal(L, "table");
  if (lua_type(L, -1) != LUA_TTABLE) luaL_error(L, "the global table is not a table");
  lua_getfield(L, -1, "unpack");
  lua_setglobal(L, "unpack");
  lua_pop(L, 1);

  lua_newtable(L);  // the quarlo table
  int quarlo = lua_gettop(L);
  register_namespaces(L, quarlo, state);
  install_require(L, quarlo, state);
  install_print(L);
  install_stdlib(L, quarlo, state);
  return 0;
}

void push_input_event(lua_State* L, const InputEvent& e) {
  lua_createtable(L, 0, 7);
  lua_pushlstring(L, e.kind.data(), e.kind.size());
  lua_setfield(L, -2, "kind");
  lua_pushlstring(L, e.key.data(), e.key.size());
  lua_setfield(L, -2, "key");
  lua_pushboolean(L, e.down);
  lua_setfield(L, -2, "down");
  lua_pushnumber(L, e.value);
  lua_setfield(L, -2, "value");
  lua_pushnumber(L, e.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, e.y);
  lua_setfield(L, -2, "y");
  lua_pushinteger(L, static_cast<lua_Integer>(e.id));
  lua_setfield(L, -2, "id");
}

// What the trampoline found at Game[name].
enum class Found { Missing, Called, NotAFunction };

struct CallbackCall {
  const char* name;
  const CallbackArg* arg;
  Found found = Found::Missing;
  const char* got = "";  // type name, for NotAFunction (a static text)
};

// (call record, Game table): reads the field and calls it with the argument; results are dropped.
int callback_trampoline(lua_State* L) {
  auto* call = static_cast<CallbackCall*>(lua_touserdata(L, 1));
  lua_getfield(L, 2, call->name);
  int type = lua_type(L, -1);
  if (type == LUA_TNIL) return 0;
  if (type != LUA_TFUNCTION) {
    call->found = Found::NotAFunction;
    call->got = lua_type_name(L, -1).data();
    return 0;
  }
  int nargs = 1;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) nargs = 0;
        else if constexpr (std::is_same_v<T, double>) lua_pushnumber(L, v);
        else if constexpr (std::is_same_v<T, bool>) lua_pushboolean(L, v);
        else if constexpr (std::is_same_v<T, std::string_view>) lua_pushlstring(L, v.data(), v.size());
        else push_input_event(L, *v);
      },
      *call->arg);
  call->found = Found::Called;
  lua_call(L, nargs, 0);
  return 0;
}

// The error of a failed protected call at the top of the stack, popped; the entry fills an empty file.
ScriptError take_error(ScriptRuntime& rt, int status) {
  lua_State* L = rt.lua();
  ScriptError e = with_default_file(script_error_from_lua(L, status, -1), rt.entry_name());
  lua_pop(L, 1);
  return e;
}

Result<void, ScriptError> run_then_load(ScriptRuntime& rt, std::span<const uint8_t> chunk, bool compiled,
                                        std::string_view name) {
  auto ran = run_entry_chunk(rt, chunk, compiled, name);
  if (!ran) return ran;
  auto loaded = call_game_callback(rt, "load");
  if (!loaded) return err(loaded.error());
  return {};
}

}  // namespace

ScriptRuntime::ScriptRuntime(std::string entry_name, lua_State* lua) : entry_name_(std::move(entry_name)), lua_(lua) {}

ScriptRuntime::~ScriptRuntime() {
  if (lua_) lua_close(lua_);
}

void ScriptRuntime::push_game() const {
  if (game_ref_) lua_rawgeti(lua_, LUA_REGISTRYINDEX, game_ref_);
  else lua_pushnil(lua_);
}

void ScriptRuntime::set_game_from_top() {
  if (game_ref_) luaL_unref(lua_, LUA_REGISTRYINDEX, game_ref_);
  game_ref_ = luaL_ref(lua_, LUA_REGISTRYINDEX);
}

ScriptError with_default_file(ScriptError e, std::string_view file) {
  if (e.file.empty()) e.file = std::string(file);
  return e;
}

Result<lua_State*, ScriptError> create_lua_state(const StateHandle& state) {
  lua_State* L = luaL_newstate();
  if (!L) return err(ScriptError{"", 0, "", "cannot create a Lua state (out of memory)"});
  lua_atpanic(L, on_panic);
  lua_pushcfunction(L, setup_state);
  lua_pushlightuserdata(L, const_cast<StateHandle*>(&state));
  int status = lua_pcall(L, 1, 0, 0);
  if (status != LUA_OK) {
    ScriptError e = script_error_from_lua(L, status, -1);
    lua_close(L);
    return err(std::move(e));
  }
  return L;
}

Result<std::unique_ptr<ScriptRuntime>, ScriptError> new_script_runtime(std::string entry_name, const StateHandle& state) {
  auto L = create_lua_state(state);
  if (!L) {
    ScriptError e = L.error();
    e.message = "script VM setup failed: " + e.message;
    return err(std::move(e));
  }
  return std::make_unique<ScriptRuntime>(std::move(entry_name), *L);
}

Result<void, ScriptError> run_entry_chunk(ScriptRuntime& rt, std::span<const uint8_t> chunk, bool compiled,
                                          std::string_view name) {
  lua_State* L = rt.lua();
  std::string chunk_name = fmt::format("@{}", name);
  int status = luaL_loadbufferx(L, reinterpret_cast<const char*>(chunk.data()), chunk.size(), chunk_name.c_str(),
                                compiled ? "b" : "t");
  if (status == LUA_OK) status = lua_pcall(L, 0, 1, 0);
  if (status != LUA_OK) return err(take_error(rt, status));
  if (lua_type(L, -1) != LUA_TTABLE) {
    std::string got(lua_type_name(L, -1));
    lua_pop(L, 1);
    return err(ScriptError{std::string(name), 0, "", fmt::format("the entry file must return the Game table, got {}", got)});
  }
  rt.set_game_from_top();
  return {};
}

Result<void, ScriptError> load_compiled_entry(ScriptRuntime& rt, std::span<const uint8_t> chunk, std::string_view name) {
  return run_then_load(rt, chunk, true, name);
}

Result<void, ScriptError> load_text_entry(ScriptRuntime& rt, std::span<const uint8_t> chunk, std::string_view name) {
  return run_then_load(rt, chunk, false, name);
}

Result<bool, ScriptError> call_game_callback(ScriptRuntime& rt, const char* name, CallbackArg arg) {
  if (!rt.has_game()) return false;
  return call_table_callback(rt, rt.game_ref(), name, arg);
}

bool game_has_function(const ScriptRuntime& rt, const char* name) {
  if (!rt.has_game()) return false;
  lua_State* L = rt.lua();
  int top = lua_gettop(L);
  rt.push_game();
  bool found = false;
  if (lua_type(L, -1) == LUA_TTABLE) {
    lua_pushstring(L, name);
    found = lua_rawget(L, -2) == LUA_TFUNCTION;
  }
  lua_settop(L, top);
  return found;
}

Result<bool, ScriptError> call_table_callback(ScriptRuntime& rt, int table_ref, const char* name, CallbackArg arg) {
  lua_State* L = rt.lua();
  CallbackCall call{name, &arg};
  lua_pushcfunction(L, callback_trampoline);
  lua_pushlightuserdata(L, &call);
  lua_rawgeti(L, LUA_REGISTRYINDEX, table_ref);
  int status = lua_pcall(L, 2, 0, 0);
  if (status != LUA_OK) return err(take_error(rt, status));
  if (call.found == Found::NotAFunction) {
    return err(ScriptError{rt.entry_name(), 0, "", fmt::format("Game.{} must be a function, got {}", name, call.got)});
  }
  return call.found == Found::Called;
}

}  // namespace quarlo::script
