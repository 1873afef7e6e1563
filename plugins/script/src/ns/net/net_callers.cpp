// net_callers.cpp: the Game callback callers and the script-instance registry.
//
// A callback runs inside one protected call whose C function reads the field (a metamethod may run and
// raise) and calls it; the field name and the Game reference travel as its upvalues. The registry is
// a thread_local list of (weak script state, weak liveness token, Lua state); the token lives in a
// userdata of the Lua state's registry, so closing the state drops it and the entry reads as dead.
#include "ns/net/net_callers.h"

#include <lua.hpp>

#include <algorithm>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "ns/net/net_api.h"

namespace quarlo::script {
namespace {

// Upvalues: 1 the Game reference, 2 the field name, 3 strict. Arguments: the callback's.
int game_field_call(lua_State* L) {
  int nargs = lua_gettop(L);
  auto game_ref = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
  if (game_ref == 0 || lua_rawgeti(L, LUA_REGISTRYINDEX, game_ref) != LUA_TTABLE) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_gettable(L, -2);
  if (lua_type(L, -1) == LUA_TFUNCTION) {
    lua_insert(L, 1);
    lua_settop(L, nargs + 1);  // the Game table goes
    lua_call(L, nargs, 1);
    return 1;
  }
  if (lua_isnil(L, -1) || !lua_toboolean(L, lua_upvalueindex(3))) {
    lua_pushnil(L);
    return 1;
  }
  ScriptError e;
  e.message = fmt::format("Game.{} must be a function, got {}", lua_tostring(L, lua_upvalueindex(2)),
                          lua_type_name(L, -1));
  push_script_error(L, e);
  return lua_error(L);
}

struct Instance {
  std::weak_ptr<ScriptState> state;
  std::weak_ptr<void> alive;
  lua_State* lua = nullptr;
};

// Written by register_script_instance, read by lookup_script_instance; main thread only.
thread_local std::vector<Instance> g_instances;

constexpr const char* kTokenKey = "quarlo.net.alive";

int token_gc(lua_State* L) {
  if (auto* token = static_cast<std::shared_ptr<void>*>(lua_touserdata(L, 1))) token->reset();
  return 0;
}

std::shared_ptr<void> liveness_token(lua_State* L) {
  if (lua_getfield(L, LUA_REGISTRYINDEX, kTokenKey) == LUA_TUSERDATA) {
    std::shared_ptr<void> token = *static_cast<std::shared_ptr<void>*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (token) return token;
  } else {
    lua_pop(L, 1);
  }
  void* block = lua_newuserdatauv(L, sizeof(std::shared_ptr<void>), 0);
  auto* token = new (block) std::shared_ptr<void>(std::make_shared<char>(0));
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, token_gc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, kTokenKey);
  return *token;
}

}  // namespace

Result<void, ScriptError> call_game_fn(lua_State* L, int game_ref, const char* field, int nargs, bool strict) {
  lua_pushinteger(L, game_ref);
  lua_pushstring(L, field);
  lua_pushboolean(L, strict);
  lua_pushcclosure(L, game_field_call, 3);
  lua_insert(L, -(nargs + 1));
  return protected_call(L, nargs, 1);
}

Result<void, ScriptError> call_game_fixed_update(lua_State* L, int game_ref, double dt) {
  lua_pushnumber(L, dt);
  auto called = call_game_fn(L, game_ref, "fixed_update", 1, true);
  if (called) lua_pop(L, 1);
  return called;
}

Result<void, ScriptError> call_game_predict(lua_State* L, int game_ref, double dt) {
  lua_pushnumber(L, dt);
  lua_insert(L, -2);
  auto called = call_game_fn(L, game_ref, "predict", 2, true);
  if (called) lua_pop(L, 1);
  return called;
}

Result<bool, ScriptError> call_game_reconcile(lua_State* L, int game_ref) {
  auto called = call_game_fn(L, game_ref, "reconcile", 1, true);
  if (!called) return err(std::move(called).error());
  bool keep = lua_isboolean(L, -1) && lua_toboolean(L, -1);
  lua_pop(L, 1);
  return keep;
}

void register_script_instance(const StateHandle& state, lua_State* L) {
  std::erase_if(g_instances, [&](const Instance& e) {
    std::shared_ptr<ScriptState> held = e.state.lock();
    return !held || held == state;
  });
  g_instances.push_back({state, liveness_token(L), L});
}

lua_State* lookup_script_instance(const StateHandle& state) {
  for (const Instance& e : g_instances) {
    if (e.state.lock() != state) continue;
    return e.alive.expired() ? nullptr : e.lua;
  }
  return nullptr;
}

}  // namespace quarlo::script
