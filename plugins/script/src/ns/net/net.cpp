// net.cpp: registering quarlo.net. The session is made first and kept in the Lua state's app-data
// slot; every function that reads or writes it holds a further handle in its one upvalue (a userdata
// released by its __gc), the field types and the generator functions hold nothing. A test's next load
// empties that same session in place, so the functions keep their handles.
#include "ns/net/net.h"

#include <lua.hpp>

#include <span>
#include <utility>

#include "ns/net/net_api.h"
#include "ns/net/net_callers.h"
#include "ns/net/net_rng.h"
#include "ns/net/net_tables.h"
#include "ns/net/net_types.h"
#include "ns/test/net/test_net_api.h"
#include "quarlo/core/check.h"

namespace quarlo::script {
namespace {

// ORDER net functions: the registration order of the fields after the field types; the generator's
// three sit between interest and schema.
constexpr ApiFunction kBeforeRng[] = {
    {"start", lua_entry<net_start>},         {"host", lua_entry<net_host>},
    {"join", lua_entry<net_join>},           {"leave", lua_entry<net_leave>},
    {"role", lua_entry<net_role>},           {"me", lua_entry<net_me>},
    {"room", lua_entry<net_room>},           {"is_server", lua_entry<net_is_server>},
    {"peers", lua_entry<net_peers>},         {"stats", lua_entry<net_stats>},
    {"time", lua_entry<net_time>},           {"tick", lua_entry<net_tick>},
    {"replaying", lua_entry<net_replaying>}, {"input", lua_entry<net_input>},
    {"input_of", lua_entry<net_input_of>},   {"interest", lua_entry<net_interest>},
};
constexpr ApiFunction kAfterRng[] = {
    {"schema", lua_entry<net_schema>}, {"replicate", lua_entry<net_replicate>}, {"touch", lua_entry<net_touch>},
    {"rpc", lua_entry<net_rpc>},       {"call", lua_entry<net_call>},
};

void set_session_functions(lua_State* L, int net_index, int handle_index, std::span<const ApiFunction> functions) {
  for (const ApiFunction& f : functions) {
    lua_pushvalue(L, handle_index);
    lua_pushcclosure(L, f.fn, 1);
    lua_setfield(L, net_index, f.name);
  }
}

}  // namespace

SessionCell& held_session(lua_State* L) {
  auto* handle = static_cast<NetSessionHandle*>(lua_touserdata(L, lua_upvalueindex(1)));
  QUARLO_CHECK(handle != nullptr && *handle, "a quarlo.net function without its session");
  return **handle;
}

void restart_net_session(lua_State* L) {
  NetSessionHandle handle = net_state_of(L);
  if (!handle) return;
  NetSession old, fresh;
  {
    auto s = handle->write();
    old = std::exchange(*s, std::move(fresh));
    s->endpoint = old.endpoint;
    s->replaced = true;
    if (old.role != net::NetRole::Offline) push_net_command(*s, net::command::Leave{});
  }
  for (auto& [name, table] : old.tables) {
    release_dirty_cache(L, table.dirty_state);
    for (int ref : {table.table_ref, table.visible.function_ref}) {
      if (ref != 0) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }
  }
  for (const auto& [name, rpc] : old.rpcs) {
    if (rpc.handler_ref != 0) luaL_unref(L, LUA_REGISTRYINDEX, rpc.handler_ref);
  }
  for (const auto& [id, ref] : old.pending_replies) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void register_net_namespace(lua_State* L, int quarlo_index, const char* field, const StateHandle& state) {
  quarlo_index = lua_absindex(L, quarlo_index);
  NetSessionHandle session = new_net_session(0);
  set_net_state(L, session);
  register_script_instance(state, L);  // the fixed-step driver finds this state's Lua state through it
  lua_createtable(L, 0, 31);
  int net_index = lua_gettop(L);
  register_net_types(L, net_index);
  push_session_handle(L, session);
  int handle_index = lua_gettop(L);
  set_session_functions(L, net_index, handle_index, kBeforeRng);
  for (const ApiFunction& f : net_rng_functions()) {
    lua_pushcfunction(L, f.fn);
    lua_setfield(L, net_index, f.name);
  }
  set_session_functions(L, net_index, handle_index, kAfterRng);
  lua_pop(L, 1);  // the handle
  lua_setfield(L, quarlo_index, field);
  if (state->test) register_test_net_api(L, quarlo_index, state);  // quarlo.test.net, test mode only
}

}  // namespace quarlo::script
